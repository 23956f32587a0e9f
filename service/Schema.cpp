// The REST tables: every column the app reads or writes, with its rules.
#include "service/Schema.h"

#include "platform/Text.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace tandro::service {
namespace {

// Chained description of one column.
class C
{
public:
    // Every column starts with the plain Postgres type of its ColumnType; only shape() replaces it
    // later. The name goes through fromLatin1, so column names have to stay within Latin-1.
    C(const char *name, ColumnType type)
    {
        m_column.name = QString::fromLatin1(name);
        m_column.type = type;
        m_column.pgType = defaultPgType(type);
    }
    // Lets the column hold null, and by that also drops the NOT NULL that createStatements() would
    // write for it.
    C &null()
    {
        m_column.nullable = true;
        return *this;
    }
    // A fixed default. def(), now(), randomId(), orderedId() and stamped() all write the same
    // defaultKind, so the last one in a chain wins; a column has one kind of default, not several.
    C &def(const QJsonValue &value)
    {
        m_column.defaultKind = DefaultKind::value;
        m_column.defaultValue = value;
        return *this;
    }
    // Sets a default only: unlike stamped() it leaves the column open to writers, so a value sent
    // by the client is not ruled out here.
    C &now()
    {
        m_column.defaultKind = DefaultKind::now;
        return *this;
    }
    C &randomId()
    {
        m_column.defaultKind = DefaultKind::randomUuid;
        return *this;
    }
    C &orderedId()
    {
        m_column.defaultKind = DefaultKind::orderedUuid;
        return *this;
    }
    // The values the column may take. Calls append, so a second words() in a chain adds to the
    // list instead of replacing it.
    C &words(std::initializer_list<const char *> list)
    {
        for (const char *word : list) {
            m_column.words.append(QString::fromLatin1(word));
        }
        return *this;
    }
    // A separate list for changes, kept beside words(). A scheduled delegation's status, for
    // instance, knows five words, but its updateWords() names only "pending" and "canceled", so
    // "sending", "sent" and "failed" stay out of a client's patch.
    C &updateWords(std::initializer_list<const char *> list)
    {
        for (const char *word : list) {
            m_column.updateWords.append(QString::fromLatin1(word));
        }
        return *this;
    }
    // Takes the column out of readableColumn() and readableColumns() while leaving it writable.
    // agent_keys uses it for key_hash, which a client sends once and does not get back.
    C &hidden()
    {
        m_column.readable = false;
        return *this;
    }
    // Closes the column to client inserts and updates alike. It says nothing about the service's
    // own writes: last_used_at and push_sent_at are marked this way and still have to be filled by
    // someone.
    C &serverOnly()
    {
        m_column.insertable = false;
        m_column.updatable = false;
        return *this;
    }
    C &fixed() // set on insert, never changed
    {
        m_column.updatable = false;
        return *this;
    }
    // For updated_at: the time is the service's, on insert and on change, so the column is closed
    // to writers as with serverOnly() and also flagged for renewal. Dropping the closed flags
    // would let a client's own clock into the column.
    C &stamped()
    {
        m_column.stamped = true;
        m_column.defaultKind = DefaultKind::now;
        m_column.insertable = false;
        m_column.updatable = false;
        return *this;
    }
    // Only records the bound; nothing is cut or counted here.
    C &max(int characters)
    {
        m_column.maxLength = characters;
        return *this;
    }
    // Records that spaces and tabs come off the ends. checkFolder() counts on this having happened
    // first, since a folder with a leading space would match none of its accepted beginnings.
    C &trimmed()
    {
        m_column.trimSpacesAndTabs = true;
        return *this;
    }
    // Narrows a JSON column to one form of value. The type name can be replaced too: the text
    // lists of user_settings pass "_text", the Postgres name for an array of text, while other
    // shapes keep "jsonb".
    C &shape(JsonShape shape, const char *pgType = "jsonb")
    {
        m_column.shape = shape;
        m_column.pgType = QString::fromLatin1(pgType);
        return *this;
    }
    // Lets a finished chain stand directly in a table's column list, where a Column is expected.
    // It returns a copy because the builder is a temporary that is gone once the list is built.
    operator Column() const { return m_column; }

private:
    // The Postgres name of each type, as opposed to sqlType(), which gives the SQLite storage
    // type. A timestamp is "timestamptz" here and TEXT there; a new ColumnType needs an entry in
    // both.
    static QString defaultPgType(ColumnType type)
    {
        switch (type) {
        case ColumnType::uuid:
            return QStringLiteral("uuid");
        case ColumnType::text:
            return QStringLiteral("text");
        case ColumnType::number:
            return QStringLiteral("float8");
        case ColumnType::integer:
            return QStringLiteral("int8");
        case ColumnType::boolean:
            return QStringLiteral("bool");
        case ColumnType::timestamp:
            return QStringLiteral("timestamptz");
        case ColumnType::day:
            return QStringLiteral("date");
        case ColumnType::json:
            return QStringLiteral("jsonb");
        }
        return QStringLiteral("text");
    }

    Column m_column;
};

using T = ColumnType;

// The id is set on insert and never changed. No default is given here, so the writer brings the id
// unless a table chains randomId() or orderedId() onto it.
C id()
{
    return C("id", T::uuid).fixed();
}
// Every table has this column, and createStatements() relies on that when it indexes user_id for
// each one. support_requests is the one that chains null() onto it.
C userId()
{
    return C("user_id", T::uuid);
}
// A default and not a stamp: tables whose creation time must not come from the client add
// serverOnly(), as notifications and agent_keys do.
C createdAt()
{
    return C("created_at", T::timestamp).now();
}

// The row's status is one of `words`.
FilterNode statusIn(const QStringList &words)
{
    // Builds a single "in" condition, whose operands go in the list and not in a single value. For
    // {"pending", "failed"} it reads: status in (pending, failed). The update guards below return
    // it to limit which rows a patch may meet.
    FilterNode node;
    node.kind = FilterNode::Kind::condition;
    node.condition.column = QStringLiteral("status");
    node.condition.op = QStringLiteral("in");
    node.condition.list = words;
    return node;
}

// Turns literals into a name list for the keys and conflict targets. Nothing checks the names
// against the table's columns, so a misspelled one shows up only when it is used.
QStringList keys(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list) {
        result.append(QString::fromLatin1(name));
    }
    return result;
}

// Listener health: one malformed row would break the listener list on every device, so the keys the app's
// decoder requires are checked on write.
std::optional<QString> checkHealth(const QJsonObject &row)
{
    // A health value that is missing or not an object becomes an empty object here, and an empty
    // object passes every check below. That the value is an object at all is the business of the
    // column's JsonShape::object rule.
    const QJsonObject health = row.value(QStringLiteral("health")).toObject();
    // The first problem found ends the check, so a row with several gets one message. With
    // {"claude": {"installed": true, "auth": "ok", "models": []}} the first three tests pass and
    // the answer is "health.claude.discovery must be a word."
    for (const char *runner : {"claude", "codex"}) {
        const QJsonValue value = health.value(QLatin1StringView(runner));
        // A runner that is absent or null is fine, but one that is present must be complete: the
        // four keys below have no optional form.
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        if (!value.isObject()) {
            return QStringLiteral("health.%1 must be an object.").arg(QLatin1StringView(runner));
        }
        const QJsonObject cli = value.toObject();
        if (!cli.value(QStringLiteral("installed")).isBool()) {
            return QStringLiteral("health.%1.installed must be true or false.").arg(QLatin1StringView(runner));
        }
        // Only the type is checked, not the word itself, so a listener may report a state this
        // service has no list for.
        if (!cli.value(QStringLiteral("auth")).isString()) {
            return QStringLiteral("health.%1.auth must be a word.").arg(QLatin1StringView(runner));
        }
        if (!cli.value(QStringLiteral("models")).isArray()) {
            return QStringLiteral("health.%1.models must be a list.").arg(QLatin1StringView(runner));
        }
        if (!cli.value(QStringLiteral("discovery")).isString()) {
            return QStringLiteral("health.%1.discovery must be a word.").arg(QLatin1StringView(runner));
        }
        // Usage may be left out or null. Once present it needs both its limits list and the time
        // it was checked, because half a usage object would be as unreadable to the app's decoder
        // as a wrong type.
        const QJsonValue usage = cli.value(QStringLiteral("usage"));
        if (!usage.isUndefined() && !usage.isNull()) {
            if (!usage.isObject() || !usage.toObject().value(QStringLiteral("limits")).isArray() ||
                !usage.toObject().value(QStringLiteral("checked_at")).isString()) {
                return QStringLiteral("health.%1.usage needs limits and checked_at.").arg(QLatin1StringView(runner));
            }
        }
    }
    // This time belongs to the whole health report and is separate from the checked_at inside each
    // runner's usage. It may be absent or null; a text is not parsed as a date here.
    const QJsonValue checkedAt = health.value(QStringLiteral("checked_at"));
    if (!checkedAt.isUndefined() && !checkedAt.isNull() && !checkedAt.isString()) {
        return QStringLiteral("health.checked_at must be a timestamp text.");
    }
    return std::nullopt;
}

// A project folder: 1-500 characters, one line, "~", "~/..." or an absolute path (trimmed before this check).
std::optional<QString> checkFolder(const QJsonObject &row)
{
    // A missing or non-text folder reads as empty and is refused with the length message. The size
    // is counted in UTF-16 units, so a character outside the basic plane counts as two of the 500.
    const QString folder = row.value(QStringLiteral("folder")).toString();
    if (folder.isEmpty() || folder.size() > 500) {
        return QStringLiteral("A folder is 1 to 500 characters.");
    }
    if (folder.contains(u'\n') || folder.contains(u'\r')) {
        return QStringLiteral("A folder is one line.");
    }
    // "~" alone has to be named separately because it has no slash after it. "~/work" and
    // "/srv/app" pass, while "~work" and "src/app" are refused: neither says a place that is the
    // same whatever the current directory.
    if (folder != QStringLiteral("~") && !folder.startsWith(QStringLiteral("~/")) && !folder.startsWith(u'/')) {
        return QStringLiteral("A folder is \"~\", starts with \"~/\", or starts with \"/\".");
    }
    return std::nullopt;
}

// Checks the two parts of a key that are stored: a short readable prefix and the hash. The key
// itself is not a column, so these forms are all that can be checked on insert.
std::optional<QString> checkAgentKey(const QJsonObject &row)
{
    // Built on the first call and shared by later ones, which saves compiling the pattern for each
    // row. Upper-case digits do not match: the unique index on key_hash compares text exactly, so
    // one hash must have one spelling.
    static const QRegularExpression hash(QStringLiteral("^[0-9a-f]{64}$"));
    const QString prefix = row.value(QStringLiteral("key_prefix")).toString();
    // Eleven characters are the three of "bv_" and eight more of the key. A missing prefix reads
    // as empty and fails on its length.
    if (prefix.size() != 11 || !prefix.startsWith(QStringLiteral("bv_"))) {
        return QStringLiteral("key_prefix is the first 11 characters of the key, starting \"bv_\".");
    }
    const QJsonValue keyHash = row.value(QStringLiteral("key_hash"));
    if (!keyHash.isString() || !hash.match(keyHash.toString()).hasMatch()) {
        return QStringLiteral("key_hash is 64 lower-case hexadecimal digits.");
    }
    return std::nullopt;
}

// A stored object belongs to the account its path starts with (uploads are refused anywhere else), so a row naming
// a path outside its own user's folder would hand that user a link to someone else's file.
std::optional<QString> checkAttachmentObject(const QJsonObject &row)
{
    // A link has no stored object, so a null or absent path passes without looking at the user.
    const QJsonValue path = row.value(QStringLiteral("storage_path"));
    // section(u'/', 0, 0) is the text before the first slash. For "u1/photo.png" that is "u1",
    // which has to equal the row's user_id exactly, including case. The row handed in must
    // therefore carry user_id along with the path, or a proper path is refused.
    if (!path.isString() || path.toString().section(u'/', 0, 0) == row.value(QStringLiteral("user_id")).toString()) {
        return std::nullopt;
    }
    return QStringLiteral("An attachment can only name a file of its own account.");
}

// Checks the inside of each rule, which the column's objectArray shape does not describe. Keys it
// does not know are let through, so a newer client may store more than this names.
std::optional<QString> checkRolloverRules(const QJsonObject &row)
{
    // A missing or empty list passes: there is no rule to check, and the column's default is an
    // empty list.
    const QJsonArray rules = row.value(QStringLiteral("rollover_rules")).toArray();
    for (const QJsonValue &value : rules) {
        // An entry that is not an object turns into an empty one and is then refused for its
        // missing id.
        const QJsonObject rule = value.toObject();
        if (!rule.value(QStringLiteral("id")).isString()) {
            return QStringLiteral("Every rollover rule needs an id.");
        }
        // Absent and null both mean that the rule gives no days; an empty list is accepted too.
        const QJsonValue days = rule.value(QStringLiteral("skip_days"));
        if (!days.isUndefined() && !days.isNull()) {
            if (!days.isArray()) {
                return QStringLiteral("skip_days is a list of day numbers.");
            }
            for (const QJsonValue &day : days.toArray()) {
                const double number = day.toDouble(-1);
                // The order matters: the range is tested before the cast, so only a number from 1
                // to 7 is converted to qint64, where a huge one would have no defined result. 3
                // passes; 2.5 is in range but becomes 2 in the cast, differs and is refused; "3"
                // as text fails isDouble().
                if (!day.isDouble() || number < 1 || number > 7 || number != qint64(number)) {
                    return QStringLiteral("skip_days holds day numbers from 1 to 7.");
                }
            }
        }
        const QJsonValue projects = rule.value(QStringLiteral("project_ids"));
        if (!projects.isUndefined() && !projects.isNull() && !projects.isArray()) {
            return QStringLiteral("project_ids is a list of project ids.");
        }
    }
    return std::nullopt;
}

// Judges a trimmed copy and leaves the row as it was, so white space around an accepted message is
// not removed by this check.
std::optional<QString> checkSupportMessage(const QJsonObject &row)
{
    // Trimmed and counted as the form does (white space and line breaks off both ends, characters as a reader sees
    // them), so every message the form lets through is taken.
    const QString message = trimWhitespace(row.value(QStringLiteral("message")).toString());
    if (message.isEmpty()) {
        return QStringLiteral("The message is empty.");
    }
    // Counts graphemes, not units: a family emoji is one here though it takes eleven units. The
    // column's own max(100000) is wide enough not to refuse a message that this limit allows.
    if (graphemeCount(message) > 5000) {
        return QStringLiteral("The message is longer than 5,000 characters.");
    }
    return std::nullopt;
}

// Builds every table once, for Schema::tables(). Each block starts from a fresh Table and sets
// only what differs from its defaults, so a permission not mentioned in a block keeps the default.
// The order here is also the order of the CREATE statements.
std::vector<Table> makeTables()
{
    std::vector<Table> tables;

    {
        Table t;
        t.name = QStringLiteral("tasks");
        // The references to projects, other tasks and agent keys are plain uuids:
        // createStatements() writes no foreign keys, so the database itself does not stop a task
        // from pointing at a row that is gone.
        t.columns = {id(),
                     userId(),
                     C("project_id", T::uuid).null(),
                     C("title", T::text),
                     C("notes", T::text).def(QString()),
                     C("status", T::text).words({"backlog", "draft", "todo", "doing", "done"}),
                     C("position", T::number),
                     C("due_date", T::day).null(),
                     C("priority", T::text).null().words({"low", "medium", "high"}),
                     C("recurrence", T::text).null().words({"daily", "weekdays", "weekly", "monthly", "yearly"}),
                     C("remind_at", T::timestamp).null(),
                     C("reminder_kind", T::text).null().words({"notify", "alarm"}),
                     C("blocked_by", T::uuid).null(),
                     C("created_by", T::text).def(QStringLiteral("user")),
                     C("agent_key_id", T::uuid).null(),
                     C("agent_label", T::text).null(),
                     C("completed_at", T::timestamp).null(),
                     C("completion_note", T::text).null(),
                     createdAt(),
                     C("updated_at", T::timestamp).stamped()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("projects");
        t.columns = {id(),
                     userId(),
                     C("name", T::text),
                     C("color", T::text),
                     C("position", T::number),
                     createdAt(),
                     C("updated_at", T::timestamp).stamped()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("task_attachments");
        // One table holds links and files. The kind defaults to "link", and the columns that
        // describe a stored file are nullable because a link has none of them.
        t.columns = {id(),
                     userId(),
                     C("task_id", T::uuid),
                     C("url", T::text),
                     C("title", T::text),
                     C("favicon_url", T::text).null(),
                     C("kind", T::text).words({"link", "file"}).def(QStringLiteral("link")),
                     C("storage_path", T::text).null(),
                     C("content_type", T::text).null(),
                     C("byte_size", T::integer).null(),
                     C("width", T::integer).null(),
                     C("height", T::integer).null(),
                     C("created_by", T::text).def(QStringLiteral("user")),
                     createdAt(),
                     C("updated_at", T::timestamp).stamped()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // A check is a name and a function that returns the message of a refusal, or nothing when
        // the row is fine. The text in storage_path is what ties a row to a stored file, hence the
        // check on its owner.
        t.checks = {{QStringLiteral("task_attachments_storage_path_check"), checkAttachmentObject}};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("custom_filters");
        t.columns = {id(),
                     userId(),
                     C("name", T::text),
                     C("query", T::json).shape(JsonShape::object),
                     C("position", T::number),
                     createdAt(),
                     C("updated_at", T::timestamp).stamped()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("user_settings");
        // One row per account, with user_id as the whole key, so there is no id column. Most
        // columns have a default, so a row can be made from the few settings a client sends.
        t.columns = {userId(),
                     C("filter_order", T::json).shape(JsonShape::stringArray, "_text").def(QJsonArray()),
                     C("hidden_filters", T::json).shape(JsonShape::stringArray, "_text").def(QJsonArray()),
                     C("show_chains", T::boolean).def(true),
                     C("delete_done_files", T::boolean).def(true),
                     C("schedule_delegate", T::boolean).def(true),
                     C("completion_notes", T::boolean).def(true),
                     C("time_zone", T::text).null(),
                     C("rollover", T::boolean).def(false),
                     C("rollover_rules", T::json).shape(JsonShape::objectArray).def(QJsonArray())};
        t.primaryKey = keys({"user_id"});
        t.conflictTargets = {keys({"user_id"})};
        // The row can be changed but not removed by a client; going back to the defaults means
        // writing them.
        t.canDelete = false;
        t.checks = {{QStringLiteral("user_settings_rollover_rules_check"), checkRolloverRules}};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("activity");
        // A log entry names what it is about by entity and entity_id, and keeps the title with it,
        // so it can still be read after the task or project was deleted.
        t.columns = {id(),
                     userId(),
                     C("entity", T::text).words({"task", "project"}).def(QStringLiteral("task")),
                     C("entity_id", T::uuid),
                     C("title", T::text).def(QString()),
                     C("action", T::text).words({"created", "updated", "deleted", "restored"}),
                     C("field", T::text)
                         .null()
                         .words({"title", "notes", "status", "project", "due", "priority", "recurrence", "blocked",
                                 "reminder", "delegate", "link", "file", "name", "color"}),
                     C("old_value", T::text).null(),
                     C("new_value", T::text).null(),
                     C("actor", T::text).words({"user", "agent"}).def(QStringLiteral("user")),
                     C("device", T::text).null().words({"mac", "iphone", "ipad"}),
                     C("source", T::text).words({"app", "widget", "agent"}).def(QStringLiteral("app")),
                     C("agent_label", T::text).null(),
                     C("agent_key_id", T::uuid).null(),
                     createdAt()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // Entries can be added but neither changed nor removed by a client, which keeps the log a
        // record of what happened.
        t.canUpdate = false;
        t.canDelete = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("notifications");
        // The content is closed column by column, while read_at stays open so that a client can
        // mark a notification as read. A column added here without serverOnly() becomes writable
        // by a patch, because updates are allowed on this table.
        t.columns = {id().randomId().serverOnly(),
                     userId(),
                     C("activity_id", T::uuid).null().serverOnly(),
                     C("event", T::text).serverOnly(),
                     C("title", T::text).serverOnly(),
                     C("body", T::text).serverOnly(),
                     C("entity", T::text).serverOnly(),
                     C("entity_id", T::uuid).serverOnly(),
                     C("task_id", T::uuid).null().serverOnly(),
                     C("project_id", T::uuid).null().serverOnly(),
                     C("project_name", T::text).null().serverOnly(),
                     C("agent_label", T::text).null().serverOnly(),
                     C("agent_key_id", T::uuid).null().serverOnly(),
                     C("actor", T::text).serverOnly(),
                     C("device", T::text).null().serverOnly(),
                     C("source", T::text).serverOnly(),
                     C("push", T::boolean).def(false).serverOnly(),
                     C("push_sent_at", T::timestamp).null().serverOnly(),
                     C("read_at", T::timestamp).null(),
                     createdAt().serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // Rows are not made by clients, and a client cannot delete them either; setting read_at is
        // how it puts one aside.
        t.canInsert = false;
        t.canDelete = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("notification_rules");
        t.columns = {id().randomId(),
                     userId(),
                     C("event", T::text)
                         .words({"task.drafted", "task.created", "task.status_changed", "task.completed",
                                 "task.updated", "task.attached", "task.delegated", "task.deleted", "project.created",
                                 "project.updated", "project.deleted"}),
                     C("actor", T::text).words({"any", "agent", "user"}).def(QStringLiteral("any")),
                     C("enabled", T::boolean).def(true),
                     C("in_app", T::boolean).def(true),
                     C("push", T::boolean).def(true)};
        t.primaryKey = keys({"id"});
        // A rule can be met by its id or by its user and event. The second lets a client save a
        // rule without knowing the id made for it, and it needs the unique index
        // notification_rules_user_event that createStatements() adds; remove one and the other no
        // longer fits.
        t.conflictTargets = {keys({"id"}), keys({"user_id", "event"})};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("scheduled_delegations");
        // What was delegated, to whom and with which model is closed; the message, the time and
        // waiting for the blocker stay editable, within what the guard below allows.
        t.columns = {id().randomId().serverOnly(),
                     userId(),
                     C("task_id", T::uuid).serverOnly(),
                     C("webhook_id", T::uuid).serverOnly(),
                     C("message", T::text).def(QString()).max(4000),
                     C("send_at", T::timestamp),
                     C("status", T::text)
                         .words({"pending", "sending", "sent", "failed", "canceled"})
                         .updateWords({"pending", "canceled"})
                         .def(QStringLiteral("pending")),
                     C("attempts", T::integer).def(0).serverOnly(),
                     C("last_error", T::text).null(),
                     C("sent_at", T::timestamp).null().serverOnly(),
                     createdAt().serverOnly(),
                     C("wait_for_blocker", T::boolean).def(false),
                     C("model", T::text).null().serverOnly(),
                     C("effort", T::text).null().serverOnly(),
                     C("params", T::json).shape(JsonShape::stringMap).def(QJsonObject()).serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        t.canInsert = false; // rows come from the agent API only
        // A send that is going or gone is the runner's alone: changed again it could go out twice. A client
        // withdraws a pending send, and edits or re-arms a pending or failed one.
        t.updateGuard = [](const QJsonObject &patch) {
            // A patch with no status takes the second branch like any edit: {"message": "x"}
            // reaches pending and failed rows and leaves a "sending" or "sent" one alone.
            // {"status": "pending"} re-arms a failed row. {"status": "canceled"} meets pending
            // rows only, so a failed send is not turned into a canceled one.
            return patch.value(QStringLiteral("status")) == QStringLiteral("canceled")
                       ? statusIn({QStringLiteral("pending")})
                       : statusIn({QStringLiteral("pending"), QStringLiteral("failed")});
        };
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("webhooks");
        // Every column but user_id is serverOnly() as well, so the rules still hold if updates are
        // opened for the table later.
        t.columns = {id().randomId().serverOnly(),
                     userId(),
                     C("name", T::text).serverOnly(),
                     C("url", T::text).def(QString()).serverOnly(),
                     C("position", T::number).def(0).serverOnly(),
                     C("last_used_at", T::timestamp).null().serverOnly(),
                     createdAt().serverOnly(),
                     C("kind", T::text).words({"url", "mac"}).serverOnly(),
                     C("runner", T::text).null().words({"claude", "codex"}).serverOnly(),
                     C("model", T::text).null().serverOnly(),
                     C("effort", T::text).null().serverOnly(),
                     C("listener_id", T::uuid).null().serverOnly(),
                     C("params", T::json).shape(JsonShape::stringMap).def(QJsonObject()).serverOnly(),
                     C("secret_hint", T::text).null().serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        t.canInsert = false; // routes are made and changed through the agent API only
        // Deleting is not switched off here, unlike inserting and updating: a client may drop a
        // route but not make or alter one.
        t.canUpdate = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("agent_keys");
        // A client makes the key and sends its prefix and hash. The prefix can be read back to
        // tell keys apart; the hash is hidden.
        t.columns = {id().randomId(),
                     userId(),
                     C("name", T::text).max(200),
                     C("key_prefix", T::text),
                     C("key_hash", T::text).hidden(),
                     C("last_used_at", T::timestamp).null().serverOnly(),
                     createdAt().serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // A key cannot be changed once made; to replace one, a client adds a new key and deletes
        // the old.
        t.canUpdate = false;
        t.checks = {{QStringLiteral("agent_keys_key_check"), checkAgentKey}};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("agent_project_folders");
        // The folder is trimmed and then checked by checkFolder(), in that order: " ~/work" is
        // stored as "~/work" instead of being refused.
        t.columns = {C("project_id", T::uuid).fixed(), userId(), C("folder", T::text).trimmed()};
        t.primaryKey = keys({"user_id", "project_id"});
        // The conflict target names the project alone, while the primary key has the user in
        // front. The two lists are not the same thing and should not be swapped.
        t.conflictTargets = {keys({"project_id"})};
        t.checks = {{QStringLiteral("agent_project_folders_folder_check"), checkFolder}};
        // Left out of realtime, as are the per-device folders below and support requests.
        t.realtime = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("agent_project_device_folders");
        // The same folder rule as above, but held for each listener, so one project can lie in
        // different places on different machines.
        t.columns = {C("project_id", T::uuid).fixed(), C("listener_id", T::uuid).fixed(), userId(),
                     C("folder", T::text).trimmed()};
        t.primaryKey = keys({"user_id", "project_id", "listener_id"});
        t.conflictTargets = {keys({"project_id", "listener_id"})};
        t.checks = {{QStringLiteral("agent_project_device_folders_folder_check"), checkFolder}};
        t.realtime = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("delegate_listeners");
        t.columns = {id(),
                     userId(),
                     C("name", T::text).max(200),
                     C("enabled", T::boolean).def(true),
                     C("health", T::json).shape(JsonShape::object).def(QJsonObject()),
                     C("last_seen_at", T::timestamp).now()};
        // A Mac's listener id is stable across accounts: each account holds its own row for it.
        t.primaryKey = keys({"user_id", "id"});
        // An id alone may match one row in each account that holds it. Code that resolves a
        // conflict on this target has to add the user to find a single row.
        t.conflictTargets = {keys({"id"})};
        t.checks = {{QStringLiteral("delegate_listeners_health_check"), checkHealth}};
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("delegate_dispatches");
        // The order itself (task, model, prompt, params, expiry) is closed, and the columns left
        // open are those that report on the run. expires_at has no default and may not be null, so
        // whoever queues a dispatch has to give it.
        t.columns = {id().randomId().serverOnly(),
                     userId(),
                     C("webhook_id", T::uuid).serverOnly(),
                     C("task_id", T::uuid).null().serverOnly(),
                     C("source", T::text).def(QStringLiteral("delegate")).serverOnly(),
                     C("runner", T::text).words({"claude", "codex"}).serverOnly(),
                     C("model", T::text).null().serverOnly(),
                     C("effort", T::text).null().serverOnly(),
                     C("prompt", T::text).max(65536).serverOnly(),
                     C("params", T::json).shape(JsonShape::stringMap).def(QJsonObject()).serverOnly(),
                     C("status", T::text)
                         .words({"queued", "running", "done", "failed", "canceled", "expired"})
                         .updateWords({"running", "done", "failed", "canceled"})
                         .def(QStringLiteral("queued")),
                     C("stage", T::text).null().words({"received", "starting", "working", "waiting", "finishing"}),
                     C("listener_id", T::uuid).null(),
                     C("target_listener_id", T::uuid).null().serverOnly(),
                     C("run_model", T::text).null().max(200),
                     C("cli_version", T::text).null().max(40),
                     C("error", T::text).null().max(1000),
                     C("result", T::text).null().max(65536),
                     C("exit_code", T::integer).null(),
                     createdAt().serverOnly(),
                     C("claimed_at", T::timestamp).null(),
                     C("started_at", T::timestamp).null(),
                     C("finished_at", T::timestamp).null(),
                     C("expires_at", T::timestamp).serverOnly(),
                     C("cancel_requested_at", T::timestamp).null(),
                     C("summary_requested_at", T::timestamp).null(),
                     C("summarized_at", T::timestamp).null(),
                     C("progress_summary", T::text).null().max(65536),
                     C("summary_error", T::text).null().max(300),
                     C("waiting_on", T::text).null().max(500),
                     C("outcome", T::text).null().words({"blocked"}),
                     C("follow_up_of", T::uuid).null().serverOnly(),
                     C("follow_up_prompt", T::text).null().serverOnly(),
                     C("session_id", T::text).null().max(200),
                     C("continuation", T::text).null().words({"steered", "resumed", "fresh"}),
                     C("updated_at", T::timestamp).stamped()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        t.canInsert = false; // dispatches are queued by the agent API
        t.canDelete = false;
        // A run only moves forward: a claim takes queued work, an end closes queued or running work, and stage
        // and cancel requests reach running work only, so a finished run is never reopened. Its outcome is final
        // like its status: once it ended, only what sums it up may still be written. A summary request touches no
        // status, and a run a Mac took and finished may still be summed up, so it reaches any claimed run, never
        // one still queued or expired unclaimed. Without a move of status, each key of a patch narrows the statuses
        // it may meet.
        t.updateGuard = [](const QJsonObject &patch) -> std::optional<FilterNode> {
            // The runs that have not ended. Both an ending status and ordinary report columns are
            // held to these two.
            const QStringList open{QStringLiteral("queued"), QStringLiteral("running")};
            // The keys that may still be written after a run has ended. A new summary column must
            // be added here too, or writing it to a finished run will match no row.
            const QStringList summaryKeys{QStringLiteral("summary_requested_at"), QStringLiteral("summarized_at"),
                                          QStringLiteral("progress_summary"), QStringLiteral("summary_error")};
            // Unset means that no key has asked for a limit yet, which is not the same as an empty
            // list that would match nothing.
            std::optional<QStringList> allowed;
            // The first call sets the list and later ones keep only what both have. "running" is
            // in all three lists used below, so the result is never empty.
            const auto narrow = [&allowed](const QStringList &statuses) {
                if (!allowed) {
                    allowed = statuses;
                    return;
                }
                allowed->removeIf([&statuses](const QString &status) { return !statuses.contains(status); });
            };
            // A move of status is one transition, whatever else it writes.
            const QString status = patch.value(QStringLiteral("status")).toString();
            // The claim. It matches queued rows only, so when two listeners claim the same run,
            // the second finds it already running and changes nothing.
            if (status == u"running") {
                return statusIn({QStringLiteral("queued")});
            }
            // The remaining words a client may write are "done", "failed" and "canceled", and each
            // ends the run. Returning here matters: an end that also writes summary or stage
            // columns is judged as one step, not key by key. A null status reads as empty and
            // falls through to the keys below.
            if (!status.isEmpty()) {
                return statusIn(open);
            }
            // {"stage": "working"} is narrowed to running here and meets the open list in the loop
            // below: running of (queued, running) stays running.
            for (const char *key : {"stage", "cancel_requested_at"}) {
                if (patch.contains(QLatin1StringView(key))) {
                    narrow({QStringLiteral("running")});
                }
            }
            // Leaves out "queued" and "expired". Sent alone, this key allows the four statuses;
            // sent together with "stage", only running is left.
            if (patch.contains(QLatin1StringView("summary_requested_at"))) {
                narrow({QStringLiteral("running"), QStringLiteral("done"), QStringLiteral("failed"),
                        QStringLiteral("canceled")});
            }
            // Any key outside the summary list holds the patch to open runs: {"progress_summary":
            // "...", "result": "..."} is refused on a finished run because of result. Every key
            // counts, so a stamp put into the patch before the guard runs would narrow it as well.
            for (auto it = patch.begin(); it != patch.end(); ++it) {
                if (!summaryKeys.contains(it.key())) {
                    narrow(open);
                }
            }
            // Reached by an empty patch or one with only summarized_at, progress_summary or
            // summary_error. No status condition is added, so a summary can be written whatever
            // state the run is in.
            if (!allowed) {
                return std::nullopt;
            }
            return statusIn(*allowed);
        };
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("delegate_run_events");
        // Uses orderedId() where the other service-made ids use randomId(); it is the one table
        // that does.
        t.columns = {id().orderedId().serverOnly(),
                     userId(),
                     C("dispatch_id", T::uuid).serverOnly(),
                     C("kind", T::text)
                         .words({"queued", "received", "starting", "working", "waiting", "finishing", "completed",
                                 "blocked", "failed", "canceled", "expired"})
                         .serverOnly(),
                     C("runner", T::text).null().serverOnly(),
                     C("model", T::text).null().serverOnly(),
                     C("listener_id", T::uuid).null().serverOnly(),
                     C("message", T::text).null().serverOnly(),
                     createdAt().serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // Closed to inserts, changes and deletes, so for a client this is a history to read. Each
        // column but user_id is serverOnly() as well.
        t.canInsert = false;
        t.canUpdate = false;
        t.canDelete = false;
        tables.push_back(t);
    }
    {
        Table t;
        t.name = QStringLiteral("support_requests");
        // The form's rule is 5,000 characters as a reader sees them, and one of those may be many units (a family
        // emoji is eleven), so the message's bound here only keeps out what no form sends.
        t.columns = {id().randomId().serverOnly(),
                     C("email", T::text).max(320),
                     C("message", T::text).max(100000),
                     C("source", T::text).def(QStringLiteral("mac")).max(40),
                     C("app_version", T::text).null().max(80),
                     userId().null(),
                     createdAt().serverOnly()};
        t.primaryKey = keys({"id"});
        t.conflictTargets = {keys({"id"})};
        // Write only for clients: a message can be sent but not read back, changed or deleted.
        t.canSelect = false;
        t.canUpdate = false;
        t.canDelete = false;
        // A request can come from someone who is not signed in. That takes all three settings:
        // anonymous inserts allowed, the user optional, and user_id nullable in the column list so
        // that such a row can be stored.
        t.anonymousInsert = true;
        t.userOptional = true;
        t.realtime = false;
        t.checks = {{QStringLiteral("support_requests_message_check"), checkSupportMessage}};
        // The form sends one message; anything like a flood is refused before it reaches the table.
        t.insertLimit = InsertLimit{5, 10, std::chrono::minutes(10)};
        tables.push_back(t);
    }
    return tables;
}

// The SQLite storage type. Booleans are kept as integers, and uuids, times, days and JSON as text,
// so code that reads a row needs the ColumnType to turn a value back into its proper form.
QString sqlType(ColumnType type)
{
    switch (type) {
    case ColumnType::number:
        return QStringLiteral("REAL");
    case ColumnType::integer:
    case ColumnType::boolean:
        return QStringLiteral("INTEGER");
    case ColumnType::uuid:
    case ColumnType::text:
    case ColumnType::timestamp:
    case ColumnType::day:
    case ColumnType::json:
        return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

} // namespace

// The match is exact, including case, and an unknown name gives null. The pointer leads into this
// table's own column list and is good for as long as the table lives unchanged.
const Column *Table::column(QStringView wanted) const
{
    for (const Column &c : columns) {
        if (c.name == wanted) {
            return &c;
        }
    }
    return nullptr;
}

// A hidden column gives null just like an unknown one, so a caller that uses this for
// client-supplied names answers "key_hash" and a made-up name alike. Use column() where the
// service needs the hidden ones.
const Column *Table::readableColumn(QStringView wanted) const
{
    const Column *c = column(wanted);
    return c && c->readable ? c : nullptr;
}

// Keeps the order of the declaration. The pointers lead into the table, not to copies.
std::vector<const Column *> Table::readableColumns() const
{
    std::vector<const Column *> result;
    for (const Column &c : columns) {
        if (c.readable) {
            result.push_back(&c);
        }
    }
    return result;
}

const std::vector<Table> &Schema::tables()
{
    // Built on the first call, which C++ makes safe when several threads arrive at once, and
    // constant from then on. That is why table() and column() can hand out plain pointers that
    // stay good until the program ends.
    static const std::vector<Table> all = makeTables();
    return all;
}

// A linear search with an exact match; null for a name that is not in the schema. The check for
// null is the caller's, and it is what keeps unknown table names out of the SQL.
const Table *Schema::table(QStringView name)
{
    for (const Table &t : tables()) {
        if (t.name == name) {
            return &t;
        }
    }
    return nullptr;
}

// Puts the quotes around but does not double any inside, so the name must not contain one. That
// holds for the names in this schema; text from a client should first be looked up there.
QString Schema::quoted(const QString &name)
{
    return u'"' + name + u'"';
}

// Builds one script that can run at every start, since each statement says IF NOT EXISTS. For the
// same reason it does not alter a table that is already there: a column added to makeTables()
// reaches an existing database only by some other step.
QString Schema::createStatements()
{
    QString sql;
    for (const Table &t : tables()) {
        QStringList parts;
        for (const Column &c : t.columns) {
            // Only the type and NOT NULL go into the SQL. Defaults, word lists, lengths and checks
            // are not written as DEFAULT or CHECK, so a row has to be completed and checked before
            // it is inserted; SQLite will not do it.
            QString part = quoted(c.name) + u' ' + sqlType(c.type);
            // user_id may be null by either route, the column's null() or the table's
            // userOptional. support_requests sets both.
            if (!c.nullable && !(c.name == u"user_id" && t.userOptional)) {
                part += QStringLiteral(" NOT NULL");
            }
            parts.append(part);
        }
        QStringList key;
        for (const QString &k : t.primaryKey) {
            key.append(quoted(k));
        }
        // Written as a clause of the table and not on a column, because some keys span two or
        // three columns.
        parts.append(QStringLiteral("PRIMARY KEY (") + key.join(u", ") + u')');
        // STRICT makes SQLite hold values to the declared type, so a word in an INTEGER column is
        // an error instead of being stored as text.
        sql += QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(t.name) + QStringLiteral(" (") +
               parts.join(QStringLiteral(", ")) + QStringLiteral(") STRICT;\n");
        // One index per table for finding an account's rows, named after the table, such as
        // "tasks_user".
        sql += QStringLiteral("CREATE INDEX IF NOT EXISTS ") + quoted(t.name + QStringLiteral("_user")) +
               QStringLiteral(" ON ") + quoted(t.name) + QStringLiteral(" (\"user_id\");\n");
    }
    // These indexes are written by hand, so renaming a table or column above means changing it
    // here too. The two unique ones are rules and not just speed: one rule per user and event, and
    // no two agent keys with the same hash. The others serve lookups by user and time, or by the
    // task, project, blocker or dispatch a row points to.
    sql += QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS \"notification_rules_user_event\" ON \"notification_rules\" "
        "(\"user_id\", \"event\");\n"
        "CREATE UNIQUE INDEX IF NOT EXISTS \"agent_keys_key_hash\" ON \"agent_keys\" (\"key_hash\");\n"
        "CREATE INDEX IF NOT EXISTS \"tasks_user_updated\" ON \"tasks\" (\"user_id\", \"updated_at\");\n"
        "CREATE INDEX IF NOT EXISTS \"task_attachments_user_updated\" ON \"task_attachments\" "
        "(\"user_id\", \"updated_at\");\n"
        "CREATE INDEX IF NOT EXISTS \"task_attachments_task\" ON \"task_attachments\" (\"task_id\");\n"
        "CREATE INDEX IF NOT EXISTS \"tasks_blocked_by\" ON \"tasks\" (\"blocked_by\");\n"
        "CREATE INDEX IF NOT EXISTS \"tasks_project\" ON \"tasks\" (\"project_id\");\n"
        "CREATE INDEX IF NOT EXISTS \"activity_user_created\" ON \"activity\" (\"user_id\", \"created_at\");\n"
        "CREATE INDEX IF NOT EXISTS \"delegate_run_events_dispatch\" ON \"delegate_run_events\" "
        "(\"dispatch_id\");\n");
    return sql;
}

} // namespace tandro::service
