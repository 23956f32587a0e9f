// Row security and column rules over SQLite: every statement names the caller's user id as a bound value, every
// identifier comes from the schema, every value is bound.
#include "service/Rows.h"

#include "service/Database.h"
#include "service/JsonText.h"
#include "service/LikePattern.h"
#include "service/RestError.h"

#include "platform/Text.h"

#include <QJsonDocument>
#include <QLocale>
#include <QUuid>

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tandro::service {
namespace {

// The largest answer buffer kept for reuse between reads.
constexpr qsizetype MaxReusedAnswerBytes = 8 * 1024 * 1024;
// The most an answer reserves from its first row: a limit is the client's and rows may be large, so past this the
// buffer grows as rows actually come.
constexpr qint64 MaxExpectedAnswerBytes = 64 * 1024 * 1024;

// Gives the position of a column in table.columns. The same number indexes Stored::values, and
// plus one it is the column's place in a SELECT row, where rowid comes first. An unknown name
// gives -1, so callers that cast the result straight to size_t depend on the schema having the
// column.
int columnIndex(const Table &table, QStringView name)
{
    for (int i = 0; i < int(table.columns.size()); ++i) {
        if (table.columns[size_t(i)].name == name) {
            return i;
        }
    }
    return -1;
}

// Precondition: the name is in the schema. It comes from server code and not from a request, so an
// unknown one is a programming error and is caught by an assertion instead of a REST error.
const Table &tableNamed(const QString &name)
{
    const Table *table = Schema::table(name);
    Q_ASSERT_X(table, "Rows", "server-side write to a table outside the schema");
    return *table;
}

// Wraps the text in brackets so that a bare scalar parses as well: 5 becomes [5], and the first
// element is the value. Empty text becomes [] and broken text gives no document, and both come
// back as null.
QJsonValue parseJsonText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[" + text.toUtf8() + "]"));
    if (!document.isArray() || document.array().isEmpty()) {
        return QJsonValue::Null;
    }
    return document.array().first();
}

// A JSON string gives its bare characters and anything else its compact JSON. Besides error
// messages, storedValue() uses this for text columns, so a number 5 sent to a text column is
// stored as the text 5.
QString literal(const QJsonValue &value)
{
    return value.isString() ? value.toString() : jsonText(value);
}

RestError unknownKey(const Table &table, const QString &key)
{
    return RestError(400, QStringLiteral("PGRST204"),
                     QStringLiteral("Could not find the '%1' column of '%2' in the schema cache").arg(key, table.name));
}

RestError columnDenied(const Table &table, const QString &column, bool anonymous)
{
    return RestError(anonymous ? 401 : 403, QStringLiteral("42501"),
                     QStringLiteral("permission denied for column %1 of table %2").arg(column, table.name));
}

// UUIDs whose text sorts by creation: 48 bits of milliseconds, then random bits (the layout of UUID version 7).
QString orderedUuid(Micros now)
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    const quint64 millis = quint64(now / 1000);
    // Most significant byte first: i = 0 takes bits 40 to 47 and i = 5 the lowest eight. Any other
    // byte order would break the sorting of the text by time.
    for (int i = 0; i < 6; ++i) {
        bytes[i] = static_cast<unsigned char>(millis >> (40 - 8 * i));
    }
    // The microseconds within the millisecond as a fraction of 4096 in the 12 bits after the version, so rows
    // written within one millisecond (a run's events, one after another) still sort in the order they were made.
    const quint64 fraction = quint64(now % 1000) * 4096 / 1000;
    // The fraction is at most 999 * 4096 / 1000 = 4091, so it fits in 12 bits and cannot spill
    // into the version digit 7. At 500 microseconds it is 2048, or 0x800, which gives the bytes
    // 0x78 and 0x00.
    bytes[6] = static_cast<unsigned char>(0x70 | (fraction >> 8));
    bytes[7] = static_cast<unsigned char>(fraction & 0xFF);
    // The top two bits become the variant 10 and the other six stay random. Two ids made from the
    // same `now` differ only in the random bits from here on, so their order among themselves is
    // left to chance.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16)).toString(QUuid::WithoutBraces);
}

// The PostgreSQL names of the types, for error messages only; nothing here reaches the SQL. Every
// JSON column is called jsonb, whatever shape it demands.
QString typeName(const Column &column)
{
    switch (column.type) {
    case ColumnType::uuid:
        return QStringLiteral("uuid");
    case ColumnType::text:
        return QStringLiteral("text");
    case ColumnType::number:
        return QStringLiteral("double precision");
    case ColumnType::integer:
        return QStringLiteral("bigint");
    case ColumnType::boolean:
        return QStringLiteral("boolean");
    case ColumnType::timestamp:
        return QStringLiteral("timestamp with time zone");
    case ColumnType::day:
        return QStringLiteral("date");
    case ColumnType::json:
        return QStringLiteral("jsonb");
    }
    return QStringLiteral("text");
}

// Reads the boolean words without regard to case or surrounding spaces. Anything else, the empty
// text included, gives nullopt, which filterValue() and storedValue() turn into an invalid-input
// error.
std::optional<bool> booleanText(const QString &text)
{
    const QString lower = text.trimmed().toLower();
    if (lower == u"true" || lower == u"t" || lower == u"yes" || lower == u"on" || lower == u"1") {
        return true;
    }
    if (lower == u"false" || lower == u"f" || lower == u"no" || lower == u"off" || lower == u"0") {
        return false;
    }
    return std::nullopt;
}

// A filter literal in the column's stored form. Throws the error PostgreSQL gives for the same text.
QVariant filterValue(const Column &column, const QString &text)
{
    switch (column.type) {
    case ColumnType::uuid: {
        const auto uuid = parseUuid(text);
        if (!uuid) {
            throw rest::invalidInput(typeName(column), text);
        }
        // SQLite compares the stored text, so the literal must take the same form storedValue()
        // writes. An id typed in capitals would otherwise match no row.
        return uuidTextLower(*uuid);
    }
    case ColumnType::text:
        return text;
    case ColumnType::number: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok) {
            throw rest::invalidInput(typeName(column), text);
        }
        return number;
    }
    case ColumnType::integer: {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (!ok) {
            throw rest::invalidInput(typeName(column), text);
        }
        return number;
    }
    case ColumnType::boolean: {
        const auto value = booleanText(text);
        if (!value) {
            throw rest::invalidInput(typeName(column), text);
        }
        return qint64(*value ? 1 : 0);
    }
    case ColumnType::timestamp: {
        // Comparisons run on the stored text, so the literal goes through the same
        // normalizedTimestamp() as a written value. A filter in another notation for the same
        // instant then still matches.
        const auto stored = normalizedTimestamp(text);
        if (!stored) {
            throw rest::invalidInput(typeName(column), text);
        }
        return *stored;
    }
    case ColumnType::day:
        if (!isDayText(text)) {
            throw rest::invalidInput(typeName(column), text);
        }
        return text;
    case ColumnType::json:
        // Reached for eq and the other comparisons and for the items of an in list. The is
        // operator never comes here, because condition() answers it without converting a value.
        throw RestError(404, QStringLiteral("42883"), QStringLiteral("operator does not exist: jsonb = unknown"),
                        QJsonValue::Null, QStringLiteral("JSON columns can only be filtered with is.null."));
    }
    return text;
}

// Turns a filter tree into an SQL condition and collects the values for its placeholders. No text
// from the request enters the SQL: column names come from the schema and values become question
// marks. With allowHidden the filter may also name columns a client cannot read, which server code
// and the internal lookups need.
class WhereCompiler
{
public:
    WhereCompiler(const Table &table, bool allowHidden)
        : m_table(table)
        , m_allowHidden(allowHidden)
    {}

    // Appends values in the order the question marks appear, so the caller must already have
    // pushed those for earlier placeholders. A group of a = 1 and a nested "b = 2 or c = 3" gives
    // (a = ? AND (b = ? OR c = ?)) and appends 1, 2, 3.
    QString compile(const FilterNode &node, SqlValues &values) const
    {
        QString sql;
        switch (node.kind) {
        case FilterNode::Kind::condition:
            sql = condition(node.condition, values);
            break;
        case FilterNode::Kind::all:
        case FilterNode::Kind::any: {
            // An empty group has no parts to join, and bare parentheses would not be valid SQL. It
            // becomes the neutral constant instead: "all of nothing" is true and "any of nothing"
            // is false.
            if (node.children.empty()) {
                sql = node.kind == FilterNode::Kind::all ? QStringLiteral("1") : QStringLiteral("0");
                break;
            }
            QStringList parts;
            for (const FilterNode &child : node.children) {
                parts.append(compile(child, values));
            }
            // The parentheses carry the row security. selectSql() joins this text to the user_id
            // test with AND, and an OR without them would bind looser than that AND and match rows
            // of other users.
            sql = u'(' +
                  parts.join(node.kind == FilterNode::Kind::all ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                  u')';
            break;
        }
        }
        // A single condition needs no parentheses here, since NOT in SQLite binds looser than
        // comparisons, IS and IN.
        return node.negated ? QStringLiteral("NOT ") + sql : sql;
    }

private:
    // A column the client may not read gets the same answer as one that does not exist, so the
    // error does not reveal that it is there.
    const Column &column(const QString &name) const
    {
        const Column *c = m_allowHidden ? m_table.column(name) : m_table.readableColumn(name);
        if (!c) {
            throw rest::unknownColumn(m_table.name, name);
        }
        return *c;
    }

    // Builds the SQL for one test. Comparisons follow SQL's rules for null: on a null column they
    // are neither true nor false, so the row is left out both with and without a negation. Only
    // the is operator finds such rows.
    QString condition(const Condition &condition, SqlValues &values) const
    {
        const Column &c = column(condition.column);
        const QString name = Schema::quoted(c.name);
        QString sql;
        if (condition.op == u"is") {
            const QString word = condition.value.toLower();
            if (word == u"null" || word == u"unknown") {
                sql = name + QStringLiteral(" IS NULL");
            } else if (word == u"not_null") {
                sql = name + QStringLiteral(" IS NOT NULL");
            } else if ((word == u"true" || word == u"false") && c.type == ColumnType::boolean) {
                // Booleans are stored as 1 and 0. IS is used instead of = because it gives a plain
                // false on null, so "not is.true" matches rows holding 0 and rows holding null
                // alike.
                sql = name + (word == u"true" ? QStringLiteral(" IS 1") : QStringLiteral(" IS 0"));
            } else if (word == u"true" || word == u"false") {
                throw RestError(400, QStringLiteral("42804"),
                                QStringLiteral("argument of IS %1 must be type boolean, not type %2")
                                    .arg(word.toUpper(), typeName(c)));
            } else {
                throw rest::parse(QStringLiteral("\"failed to parse filter (is.%1)\"").arg(condition.value),
                                  QStringLiteral("is takes null, not_null, true, false or unknown."));
            }
        } else if (condition.op == u"in") {
            if (condition.list.isEmpty()) {
                // An empty list matches no row, and its negation, NOT (0), matches every row the
                // user has.
                sql = QStringLiteral("0");
            } else {
                QStringList marks;
                // Each item is converted on its own and gets its own question mark, so the two
                // counts stay equal. One item that does not fit the column's type refuses the
                // whole filter.
                for (const QString &item : condition.list) {
                    values.push_back(filterValue(c, item));
                    marks.append(QStringLiteral("?"));
                }
                sql = name + QStringLiteral(" IN (") + marks.join(u',') + u')';
            }
        } else if (condition.op == u"like" || condition.op == u"ilike") {
            if (c.type != ColumnType::text && c.type != ColumnType::day) {
                throw RestError(404, QStringLiteral("42883"),
                                QStringLiteral("operator does not exist: %1 ~~ unknown").arg(typeName(c)));
            }
            QString pattern = condition.value;
            // The star stands for the percent sign, which is awkward in a URL: a*b becomes a%b.
            // This comes before the check below, so that what is checked is the pattern that will
            // run.
            pattern.replace(u'*', u'%');
            // Matching is linear in the text, but a pattern is outside input: keep it small.
            if (const auto problem = LikePattern::problem(pattern)) {
                throw rest::parse(*problem, QStringLiteral("The filter on %1 was refused.").arg(c.name));
            }
            values.push_back(pattern);
            // pg_like is not built into SQLite, so the connection must have it registered. Its
            // last argument is 1 for ilike and 0 for like.
            sql = QStringLiteral("pg_like(") + name + QStringLiteral(", ?, ") +
                  (condition.op == u"ilike" ? QStringLiteral("1)") : QStringLiteral("0)"));
        } else {
            static const QHash<QString, QString> comparisons = {
                {QStringLiteral("eq"), QStringLiteral(" = ?")}, {QStringLiteral("neq"), QStringLiteral(" <> ?")},
                {QStringLiteral("gt"), QStringLiteral(" > ?")}, {QStringLiteral("gte"), QStringLiteral(" >= ?")},
                {QStringLiteral("lt"), QStringLiteral(" < ?")}, {QStringLiteral("lte"), QStringLiteral(" <= ?")},
            };
            // The operator must be one of the six in the table by now: value() gives empty text
            // for any other, which would leave a bound value with no question mark.
            values.push_back(filterValue(c, condition.value));
            sql = name + comparisons.value(condition.op);
        }
        // This flag is separate from FilterNode::negated, which compile() applies around the
        // result. When both are set they cancel out.
        return condition.negated ? QStringLiteral("NOT (") + sql + u')' : sql;
    }

    const Table &m_table;
    bool m_allowHidden;
};

// Builds the ORDER BY clause from readable columns only, as the order of the rows would otherwise
// tell something about values the client may not see.
QString orderSql(const Table &table, const std::vector<OrderItem> &order)
{
    QStringList parts;
    for (const OrderItem &item : order) {
        const Column *c = table.readableColumn(item.column);
        if (!c) {
            throw rest::unknownColumn(table.name, item.column);
        }
        // Nulls go last unless the caller asks otherwise: the app's lists rely on it in both directions.
        const bool nullsFirst = item.nullsFirst.value_or(false);
        // The null order is always spelled out, because SQLite's own default depends on the
        // direction: nulls come first when ascending and last when descending.
        parts.append(Schema::quoted(c->name) + (item.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
                     (nullsFirst ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST")));
    }
    // The rowid settles ties and makes the order complete, so successive LIMIT and OFFSET pages
    // over unchanged rows neither repeat nor skip one. With no order asked for, rows come in rowid
    // order.
    parts.append(QStringLiteral("rowid ASC"));
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
}

// PostgreSQL's unique-violation answer for the key SQLite names ("UNIQUE constraint failed: t.a, t.b"). Values of
// write-only columns are left out of the details.
RestError duplicateOf(const Table &table, const std::vector<QVariant> &values, const SqlError &error)
{
    const QString message = QString::fromUtf8(error.what());
    const qsizetype at = message.indexOf(QStringLiteral("failed: "));
    QStringList names;
    QStringList shown;
    bool hidden = false;
    // The 8 skips the length of "failed: ". From "failed: notes.user_id, notes.slug" the loop
    // drops user_id, which the client did not choose as part of the key, and keeps slug, so the
    // constraint is named notes_slug_key. A message without that marker yields no names and ends
    // in pkey.
    for (const QString &qualified : message.mid(at < 0 ? message.size() : at + 8).split(QStringLiteral(", "))) {
        const QString name = qualified.section(u'.', -1).trimmed();
        const int index = columnIndex(table, name);
        if (index < 0 || name == u"user_id") {
            continue;
        }
        names.append(name);
        // One unreadable column in the key is enough to leave out all of its values, not just its
        // own.
        hidden = hidden || !table.columns[size_t(index)].readable;
        shown.append(values[size_t(index)].toString());
    }
    const QString constraint =
        table.name + u'_' + (names.isEmpty() ? QStringLiteral("pkey") : names.join(u'_') + QStringLiteral("_key"));
    const QString details = hidden ? QStringLiteral("Key (%1) already exists.").arg(names.join(QStringLiteral(", ")))
                                   : QStringLiteral("Key (%1)=(%2) already exists.")
                                         .arg(names.join(QStringLiteral(", ")), shown.join(QStringLiteral(", ")));
    return rest::duplicate(constraint, details);
}

// The answer JSON of the stored value in column `index` of the statement's row: answerValue(), written as text.
void appendAnswerJson(JsonBuffer &json, const Column &column, sqlite3_stmt *statement, int index)
{
    // The type must be asked for first: after sqlite3_column_text() has converted a value, SQLite
    // no longer defines what sqlite3_column_type() returns for it.
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
        json.put("null");
        return;
    }
    const auto text = [&] {
        // The text is fetched before its length because the fetch may convert the value and so
        // change the byte count. The view points into SQLite's memory and lasts only until the
        // next step or conversion, so it has to be used at once.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, index));
        return QByteArrayView(bytes, sqlite3_column_bytes(statement, index));
    };
    switch (column.type) {
    case ColumnType::uuid:
    case ColumnType::text:
    case ColumnType::day:
        appendJsonString(json, text());
        return;
    case ColumnType::number: {
        const double number = sqlite3_column_double(statement, index);
        // The shortest digits that read back as the same double. JSON has no way to write infinity
        // or NaN, so they are answered as null.
        json.put(std::isfinite(number) ? QByteArray::number(number, 'g', QLocale::FloatingPointShortest)
                                       : QByteArray("null"));
        return;
    }
    case ColumnType::integer:
        json.put(QByteArray::number(qint64(sqlite3_column_int64(statement, index))));
        return;
    case ColumnType::boolean:
        json.put(sqlite3_column_int64(statement, index) != 0 ? "true" : "false");
        return;
    case ColumnType::timestamp: {
        const QByteArrayView stored = text();
        // Reserves the text and its two quotes, and writes the text from the second byte on. With
        // 24 characters written, the quotes go to positions 0 and 25 and the buffer advances by
        // 26. On failure nothing is advanced, so the other branch starts from an unchanged buffer.
        char *out = json.room(AnswerTimestampMax + 2);
        const qsizetype written = answerTimestampFromStored(stored, out + 1);
        if (written >= 0) {
            out[0] = '"';
            out[written + 1] = '"';
            json.advance(written + 2);
        } else {
            // Not in the stored form (never written by this service): the slow path, as answerValue() does it.
            const QJsonValue value = Rows::answerValue(column, QString::fromUtf8(stored));
            appendJsonString(json, value.toString().toUtf8());
        }
        return;
    }
    case ColumnType::json: {
        // Stored as compact JSON text by jsonText(): already the answer's form.
        const QByteArrayView stored = text();
        // Empty text would leave a key without a value and break the whole answer, so it becomes
        // null, as parseJsonText() has it too.
        json.put(stored.isEmpty() ? QByteArrayView("null") : stored);
        return;
    }
    }
    json.put("null");
}

// Brings conflict targets to one form so that they can be compared as lists: "slug,user_id" and
// "slug" both become just slug. The argument is a copy, so the caller's list keeps its order.
QStringList normalizedTarget(QStringList columns)
{
    columns.removeAll(QStringLiteral("user_id"));
    columns.sort();
    columns.removeDuplicates();
    return columns;
}

} // namespace

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Gives the compact JSON text of any value. JSON columns are stored in this form, and
// appendAnswerJson() copies the stored text into answers without parsing it, so the result must
// always be valid JSON by itself.
QString jsonText(const QJsonValue &value)
{
    if (value.isObject()) {
        return QString::fromUtf8(compactJson(QJsonDocument(value.toObject())));
    }
    if (value.isArray()) {
        return QString::fromUtf8(compactJson(QJsonDocument(value.toArray())));
    }
    // Scalars: wrap to serialise, then unwrap.
    const QByteArray wrapped = compactJson(QJsonDocument(QJsonArray{value}));
    // Cuts off the two brackets: 5 was written as [5] and comes back as 5, and a string keeps its
    // quotes.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString changeTypeWord(ChangeEvent::Type type)
{
    switch (type) {
    case ChangeEvent::Type::insert:
        return QStringLiteral("INSERT");
    case ChangeEvent::Type::update:
        return QStringLiteral("UPDATE");
    case ChangeEvent::Type::remove:
        return QStringLiteral("DELETE");
    }
    return QString();
}

// The publisher may be empty; write() then drops the events after the commit.
Rows::Rows(Database &database, Publisher publisher)
    : m_db(database)
    , m_publish(std::move(publisher))
{}

// The same conversion as appendAnswerJson(), but into a QJsonValue, for rows returned by writes,
// change events and table checks. The two must change together, or a row would look different when
// read than when written.
QJsonValue Rows::answerValue(const Column &column, const QVariant &stored)
{
    if (stored.isNull()) {
        return QJsonValue::Null;
    }
    switch (column.type) {
    case ColumnType::uuid:
    case ColumnType::text:
    case ColumnType::day:
        return stored.toString();
    case ColumnType::number:
        return stored.toDouble();
    case ColumnType::integer:
        return stored.toLongLong();
    case ColumnType::boolean:
        return stored.toLongLong() != 0;
    case ColumnType::timestamp: {
        const auto instant = parseTimestamp(stored.toString());
        // Text that does not parse as a timestamp is handed out as it stands instead of failing
        // the whole read.
        return instant ? QJsonValue(answerTimestamp(*instant)) : QJsonValue(stored.toString());
    }
    case ColumnType::json:
        return parseJsonText(stored.toString());
    }
    return QJsonValue::Null;
}

// Checks one sent value against its column and gives the form that is stored. The form must match
// what filterValue() makes of the same value, or equality filters would miss the row. Null passes
// for every type here; whether the column allows it is decided later by checkRow(), once defaults
// are filled in.
QVariant Rows::storedValue(const Table &table, const Column &column, const QJsonValue &value) const
{
    if (value.isNull() || value.isUndefined()) {
        return QVariant();
    }
    switch (column.type) {
    case ColumnType::uuid: {
        const auto uuid = value.isString() ? parseUuid(value.toString()) : std::nullopt;
        if (!uuid) {
            throw rest::invalidInput(typeName(column), literal(value));
        }
        return uuidTextLower(*uuid);
    }
    case ColumnType::text: {
        QString text = literal(value);
        // Trimming comes first, so surrounding spaces count neither against the length nor in the
        // comparison with the allowed words. A maxLength of 0 means no limit, and an empty word
        // list allows any text.
        if (column.trimSpacesAndTabs) {
            text = trimSpacesAndTabs(text);
        }
        if (column.maxLength > 0 && text.size() > column.maxLength) {
            throw RestError(400, QStringLiteral("22001"),
                            QStringLiteral("value too long for type character varying(%1)").arg(column.maxLength),
                            QStringLiteral("%1 is longer than %2 characters.").arg(column.name).arg(column.maxLength));
        }
        if (!column.words.isEmpty() && !column.words.contains(text)) {
            throw rest::checkViolation(
                table.name, table.name + u'_' + column.name + QStringLiteral("_check"),
                QStringLiteral("%1 must be one of: %2.").arg(column.name, column.words.join(QStringLiteral(", "))));
        }
        return text;
    }
    case ColumnType::number: {
        if (value.isDouble()) {
            return value.toDouble();
        }
        bool ok = false;
        const double number = value.isString() ? value.toString().toDouble(&ok) : 0;
        if (!ok || !std::isfinite(number)) {
            throw rest::invalidInput(typeName(column), literal(value));
        }
        return number;
    }
    case ColumnType::integer: {
        if (value.isDouble()) {
            const double number = value.toDouble();
            // A whole number is accepted even when written as 3.0, while 3.5 falls through to the
            // error. The bound lies just under 2^63, about 9.22e18, so the conversion to qint64
            // cannot overflow. toInteger() keeps large integers exact where the double would have
            // rounded them.
            if (std::floor(number) == number && std::abs(number) < 9.2e18) {
                return value.toInteger(qint64(number));
            }
        } else if (value.isString()) {
            bool ok = false;
            const qint64 number = value.toString().toLongLong(&ok);
            if (ok) {
                return number;
            }
        }
        throw rest::invalidInput(typeName(column), literal(value));
    }
    case ColumnType::boolean: {
        if (value.isBool()) {
            return qint64(value.toBool() ? 1 : 0);
        }
        // Strings such as "yes" or "0" are accepted, but the JSON numbers 1 and 0 are not.
        const auto parsed = value.isString() ? booleanText(value.toString()) : std::nullopt;
        if (!parsed) {
            throw rest::invalidInput(typeName(column), literal(value));
        }
        return qint64(*parsed ? 1 : 0);
    }
    case ColumnType::timestamp: {
        const auto stored = value.isString() ? normalizedTimestamp(value.toString()) : std::nullopt;
        if (!stored) {
            throw rest::invalidInput(typeName(column), literal(value));
        }
        return *stored;
    }
    case ColumnType::day:
        if (!value.isString() || !isDayText(value.toString())) {
            throw rest::invalidInput(typeName(column), literal(value));
        }
        return value.toString();
    case ColumnType::json: {
        // Only builds the error; each caller throws it. The constraint is named after table and
        // column, so column title of table notes gives notes_title_check.
        const auto refuse = [&](const QString &sentence) {
            return rest::checkViolation(table.name, table.name + u'_' + column.name + QStringLiteral("_check"),
                                        sentence);
        };
        switch (column.shape) {
        case JsonShape::any:
            break;
        case JsonShape::object:
            if (!value.isObject()) {
                throw refuse(QStringLiteral("%1 must be a JSON object.").arg(column.name));
            }
            break;
        case JsonShape::array:
            if (!value.isArray()) {
                throw refuse(QStringLiteral("%1 must be a JSON array.").arg(column.name));
            }
            break;
        // A list of strings answers with PostgreSQL's malformed-array error instead of a check
        // violation, so clients see a different code here than for the other shapes.
        case JsonShape::stringArray:
            if (!value.isArray()) {
                throw RestError(400, QStringLiteral("22P02"),
                                QStringLiteral("malformed array literal: \"%1\"").arg(literal(value)));
            }
            for (const QJsonValue &item : value.toArray()) {
                if (!item.isString()) {
                    throw RestError(400, QStringLiteral("22P02"),
                                    QStringLiteral("malformed array literal: \"%1\"").arg(literal(value)));
                }
            }
            break;
        case JsonShape::objectArray:
            if (!value.isArray()) {
                throw refuse(QStringLiteral("%1 must be a JSON array of objects.").arg(column.name));
            }
            for (const QJsonValue &item : value.toArray()) {
                if (!item.isObject()) {
                    throw refuse(QStringLiteral("%1 must be a JSON array of objects.").arg(column.name));
                }
            }
            break;
        case JsonShape::stringMap: {
            if (!value.isObject()) {
                throw refuse(QStringLiteral("%1 must be an object of texts.").arg(column.name));
            }
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isString()) {
                    throw refuse(QStringLiteral("%1 must be an object of texts.").arg(column.name));
                }
            }
            break;
        }
        }
        return jsonText(value);
    }
    }
    return QVariant();
}

// Converts the schema's default directly, without the trimming, length and word checks of
// storedValue(), so a default must already be in the stored form. With no default the value is
// null, and checkRow() refuses it where the column does not allow null.
QVariant Rows::defaultValue(const Column &column, Micros now) const
{
    switch (column.defaultKind) {
    case DefaultKind::none:
        return QVariant();
    case DefaultKind::value:
        if (column.type == ColumnType::json) {
            return jsonText(column.defaultValue);
        }
        if (column.type == ColumnType::boolean) {
            return qint64(column.defaultValue.toBool() ? 1 : 0);
        }
        if (column.type == ColumnType::number) {
            return column.defaultValue.toDouble();
        }
        if (column.type == ColumnType::integer) {
            return column.defaultValue.toInteger();
        }
        return column.defaultValue.toString();
    case DefaultKind::now:
        // `now` is the time of the whole write, so default times match the stamped columns of the
        // same row and of all rows written with it.
        return storedTimestamp(now);
    case DefaultKind::randomUuid:
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    case DefaultKind::orderedUuid:
        return orderedUuid(now);
    }
    return QVariant();
}

// Includes the columns a client may not read. It serves the table checks, the delete effects and
// serverSelect(), and must not be used for an answer; answerJson() is for that. row.values must
// have one entry for each schema column, in the same order.
QJsonObject Rows::fullJson(const Table &table, const Stored &row) const
{
    QJsonObject json;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        json.insert(table.columns[i].name, answerValue(table.columns[i], row.values[i]));
    }
    return json;
}

// Leaves out unreadable columns. Change events are built from this as well as answers, so
// write-only values do not reach the publisher either.
QJsonObject Rows::answerJson(const Table &table, const Stored &row) const
{
    QJsonObject json;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (table.columns[i].readable) {
            json.insert(table.columns[i].name, answerValue(table.columns[i], row.values[i]));
        }
    }
    return json;
}

// Judges a complete row just before it is stored, first for nulls and then by the table's own
// checks. It has to run after defaults, stamps and the user id are in place, and again on a merged
// row.
void Rows::checkRow(const Table &table, const Stored &row) const
{
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns[i];
        // Tables that take anonymous rows may have no user, even though the column is otherwise
        // not nullable.
        const bool optionalUser = column.name == u"user_id" && table.userOptional;
        if (!column.nullable && !optionalUser && row.values[i].isNull()) {
            throw rest::notNull(table.name, column.name);
        }
    }
    // Returns before building the JSON, which is wasted work for a table without checks.
    if (table.checks.empty()) {
        return;
    }
    const QJsonObject json = fullJson(table, row);
    for (const auto &[name, check] : table.checks) {
        if (const auto problem = check(json)) {
            throw rest::checkViolation(table.name, name, *problem);
        }
    }
}

// Inside write() this is the one time fixed at its start, so every row and event of a transaction
// carries the same time. Outside it is the current time.
Micros Rows::writeTime()
{
    return m_writeDepth > 0 ? m_writeTime : nowMicros();
}

// Runs the work in one transaction and publishes its change events only after the commit, so
// nobody hears of a change that was undone. A nested call, such as a serverInsert() from an
// effect, joins the running transaction: its failure travels up and undoes everything, unless the
// code in between catches it.
void Rows::write(const std::function<void()> &work)
{
    if (m_writeDepth > 0) {
        work();
        return;
    }
    m_writeDepth = 1;
    m_pending.clear();
    m_writeTime = nowMicros();
    try {
        m_db.transaction(work);
    } catch (...) {
        // Without this reset the next write would take itself for a nested one and run without a
        // transaction. The collected events go too, as the changes they describe were rolled back.
        m_writeDepth = 0;
        m_pending.clear();
        throw;
    }
    // The depth is cleared and the events are moved out before publishing, so a publisher that
    // writes in turn starts a transaction of its own and does not mix its events with these.
    m_writeDepth = 0;
    std::vector<ChangeEvent> events;
    events.swap(m_pending);
    if (!events.empty() && m_publish) {
        m_publish(events);
    }
}

// Must be called inside write(): it relies on the time and the event list set up there.
void Rows::record(const Table &table, ChangeEvent::Type type, const QString &userId, const QJsonObject &record,
                  const QJsonObject &oldRecord)
{
    ChangeEvent event;
    event.table = table.name;
    event.type = type;
    event.userId = userId;
    event.record = record;
    event.oldRecord = oldRecord;
    event.commitTime = m_writeTime;
    // Queued before the effect runs, so events caused by the effect follow the one that caused
    // them. An effect that writes to its own table comes back through here and must end that chain
    // itself.
    m_pending.push_back(event);
    // Deletions are left out, as removeRows() runs their effect once for all rows together.
    if (type != ChangeEvent::Type::remove) {
        if (const auto effect = m_changeEffects.value(table.name)) {
            effect(*this, event);
        }
    }
}

// Builds the read shared by all row lookups. It selects every column, unreadable ones included, so
// leaving those out of an answer is up to the caller.
QString Rows::selectSql(const Table &table, const QString &userId, const FilterNode &where,
                        const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset,
                        bool allowHidden, SqlValues &values)
{
    QStringList names;
    for (const Column &c : table.columns) {
        names.append(Schema::quoted(c.name));
    }
    // Every read is one user's: no statement here reaches across accounts (CrossUser holds the few that must).
    values = {userId};
    // Assigning values anew dropped whatever the caller had in it. From here the order is fixed:
    // user id, filter values, limit, offset, matching the question marks from left to right. The
    // rowid comes first in each result row, so column i of the schema is at i + 1.
    QString sql = QStringLiteral("SELECT rowid, ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                  Schema::quoted(table.name) + QStringLiteral(" WHERE \"user_id\" = ?");
    if (!where.isEmpty()) {
        sql += QStringLiteral(" AND ") + WhereCompiler(table, allowHidden).compile(where, values);
    }
    sql += orderSql(table, order);
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    // SQLite takes a negative limit as no limit. The clause is always written because OFFSET
    // cannot stand without LIMIT.
    values.push_back(limit ? *limit : qint64(-1));
    values.push_back(offset);
    return sql;
}

// Reads all matching rows into memory before returning, so callers can update or delete them while
// looping without disturbing a running statement.
std::vector<Rows::Stored> Rows::selectStored(const Table &table, const QString &userId, const FilterNode &where,
                                             const std::vector<OrderItem> &order, std::optional<qint64> limit,
                                             qint64 offset, bool allowHidden)
{
    SqlValues values;
    const QString sql = selectSql(table, userId, where, order, limit, offset, allowHidden, values);
    std::vector<Stored> rows;
    for (SqlRow &sqlRow : m_db.query(sql, values)) {
        Stored row;
        row.rowid = sqlRow.front().toLongLong();
        // Skips the rowid, so that values[i] belongs to table.columns[i] again.
        row.values.assign(std::make_move_iterator(sqlRow.begin() + 1), std::make_move_iterator(sqlRow.end()));
        rows.push_back(std::move(row));
    }
    return rows;
}

QByteArray Rows::selectJson(const Table &table, const Caller &caller, const FilterNode &where,
                            const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset,
                            const std::vector<AnswerKey> &keys, qint64 *rowCount)
{
    // A table closed to reading and a caller without an account are both refused before any SQL is
    // built.
    if (!table.canSelect || caller.isAnonymous()) {
        throw rest::permissionDenied(table.name, caller.isAnonymous());
    }
    // Each key's opening text ("{"key":" or ","key":"), made once for every row.
    std::vector<QByteArray> openings;
    for (size_t i = 0; i < keys.size(); ++i) {
        JsonBuffer opening;
        opening.put(i == 0 ? '{' : ',');
        appendJsonString(opening, keys[i].key.toUtf8());
        opening.put(':');
        openings.push_back(opening.take());
    }
    SqlValues values;
    const QString sql = selectSql(table, caller.userId, where, order, limit, offset, false, values);
    // Takes the kept buffer and leaves an empty one behind. If the read throws, the buffer is
    // simply lost and the next answer starts with a new one.
    JsonBuffer json(std::exchange(m_answerBuffer, QByteArray()));
    json.put('[');
    qint64 rows = 0;
    m_db.eachRow(sql, values, [&](sqlite3_stmt *statement) {
        if (rows++ > 0) {
            json.put(',');
        }
        // The opening brace is normally part of the first key's opening text. With no keys it has
        // to be written here, and each row becomes {}.
        if (keys.empty()) {
            json.put('{');
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            json.put(openings[i]);
            // The plus one steps over the rowid. The key's column is an index into table.columns
            // and is used as given, so the caller must have settled that it is valid and readable.
            appendAnswerJson(json, table.columns[size_t(keys[i].column)], statement, keys[i].column + 1);
        }
        json.put('}');
        // With 201 bytes after the first row and a limit of 100, this expects 201 * 100 * 5 / 4 +
        // 1024 = 26149 bytes. The limit counts as at most 100000 here, which keeps a huge one from
        // overflowing the product.
        if (rows == 1 && limit) {
            // The first row tells about how long the answer gets; a little more is kept for longer rows.
            json.expect(
                std::min(json.size() * std::min<qint64>(*limit, 100000) * 5 / 4 + 1024, MaxExpectedAnswerBytes));
        }
    });
    json.put(']');
    if (rowCount) {
        *rowCount = rows;
    }
    QByteArray answer = json.take();
    // Kept for the next answer unless it is unusually large; the copy shares it until this answer is sent.
    m_answerBuffer = answer.capacity() <= MaxReusedAnswerBytes ? answer : QByteArray();
    return answer;
}

// The object form of selectJson(), with the same permission test and the same ban on filtering by
// unreadable columns.
std::vector<QJsonObject> Rows::select(const Table &table, const Caller &caller, const FilterNode &where,
                                      const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset)
{
    if (!table.canSelect || caller.isAnonymous()) {
        throw rest::permissionDenied(table.name, caller.isAnonymous());
    }
    std::vector<QJsonObject> result;
    for (const Stored &row : selectStored(table, caller.userId, where, order, limit, offset, false)) {
        result.push_back(answerJson(table, row));
    }
    return result;
}

// Counts what select() would find without limit and offset. The filter is compiled by the same
// class, so both agree. count(*) always gives exactly one row, which makes the two front() calls
// valid.
qint64 Rows::count(const Table &table, const Caller &caller, const FilterNode &where)
{
    if (!table.canSelect || caller.isAnonymous()) {
        throw rest::permissionDenied(table.name, caller.isAnonymous());
    }
    SqlValues values{caller.userId};
    QString sql =
        QStringLiteral("SELECT count(*) FROM ") + Schema::quoted(table.name) + QStringLiteral(" WHERE \"user_id\" = ?");
    if (!where.isEmpty()) {
        sql += QStringLiteral(" AND ") + WhereCompiler(table, false).compile(where, values);
    }
    return m_db.query(sql, values).front().front().toLongLong();
}

// Names every column, so null is written as null and defaults declared in the database never
// apply; defaultValue() is their only source. Sets row.rowid on success. A unique violation
// becomes the client's duplicate error, and other SQL errors pass through unchanged.
void Rows::insertStored(const Table &table, Stored &row)
{
    QStringList names;
    QStringList marks;
    SqlValues values;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        names.append(Schema::quoted(table.columns[i].name));
        marks.append(QStringLiteral("?"));
        values.push_back(row.values[i]);
    }
    try {
        m_db.execute(QStringLiteral("INSERT INTO ") + Schema::quoted(table.name) + QStringLiteral(" (") +
                         names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(u',') + u')',
                     values);
    } catch (const SqlError &error) {
        if (error.isUniqueViolation()) {
            throw duplicateOf(table, row.values, error);
        }
        throw;
    }
    row.rowid = m_db.lastInsertRowId();
}

// Writes all columns back by rowid alone, without a test on the user. The row must therefore come
// from selectStored(), which has already limited it to one user.
void Rows::updateStored(const Table &table, const Stored &row)
{
    QStringList sets;
    SqlValues values;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        sets.append(Schema::quoted(table.columns[i].name) + QStringLiteral(" = ?"));
        values.push_back(row.values[i]);
    }
    values.push_back(row.rowid);
    try {
        m_db.execute(QStringLiteral("UPDATE ") + Schema::quoted(table.name) + QStringLiteral(" SET ") +
                         sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ?"),
                     values);
    } catch (const SqlError &error) {
        if (error.isUniqueViolation()) {
            throw duplicateOf(table, row.values, error);
        }
        throw;
    }
}

// Inserts a client's objects, with optional upsert. For each object it collects the allowed
// values, fills defaults and stamps, checks the row, then inserts it, skips it or merges it into
// an existing one. All objects share one transaction, so one bad object undoes the whole request.
Rows::InsertResult Rows::insert(const Table &table, const Caller &caller, const std::vector<QJsonObject> &objects,
                                const std::optional<QStringList> &columns, Resolution resolution,
                                const QStringList &onConflict)
{
    const bool anonymous = caller.isAnonymous();
    if (!table.canInsert || (anonymous && !table.anonymousInsert)) {
        throw rest::permissionDenied(table.name, anonymous);
    }
    // The listed names are checked even if no object uses them. Later, keys of an object that are
    // not listed are ignored without an error.
    if (columns) {
        for (const QString &name : *columns) {
            if (!table.column(name)) {
                throw unknownKey(table, name);
            }
        }
    }
    // The conflict target, checked against the table's keys; user_id is always part of it implicitly.
    QStringList target = table.conflictTargets.front();
    if (!onConflict.isEmpty()) {
        const QStringList wanted = normalizedTarget(onConflict);
        bool found = false;
        for (const QStringList &candidate : table.conflictTargets) {
            if (normalizedTarget(candidate) == wanted) {
                target = candidate;
                found = true;
                break;
            }
        }
        // An unknown column is reported as such; only a list of existing columns that form no key
        // gets the missing-constraint error.
        if (!found) {
            for (const QString &name : onConflict) {
                if (!table.readableColumn(name)) {
                    throw rest::unknownColumn(table.name, name);
                }
            }
            throw RestError(400, QStringLiteral("42P10"),
                            QStringLiteral("there is no unique or exclusion constraint matching the ON CONFLICT "
                                           "columns"));
        }
    }
    const QStringList targetColumns = normalizedTarget(target);
    const int userIndex = columnIndex(table, u"user_id");

    InsertResult result;
    write([&] {
        const Micros now = writeTime();
        for (const QJsonObject &object : objects) {
            Stored row;
            row.values.resize(table.columns.size());
            QStringList given;
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (columns && !columns->contains(it.key())) {
                    continue;
                }
                const Column *column = table.column(it.key());
                if (!column) {
                    throw unknownKey(table, it.key());
                }
                if (column->stamped) {
                    continue; // the server's time wins over a sent value
                }
                if (column->name == u"user_id") {
                    const QVariant sent = storedValue(table, *column, it.value());
                    // With a signed-in caller an explicit null is refused and so is another user's
                    // id; the caller's own id passes, and leaving the key out is fine. An
                    // anonymous caller may send null. The value itself is not kept, because the
                    // row's user id is set from the caller further down.
                    if (sent.isNull() ? !anonymous : sent.toString() != caller.userId) {
                        throw rest::rowSecurity(table.name, anonymous);
                    }
                    continue;
                }
                if (!column->insertable) {
                    throw columnDenied(table, column->name, anonymous);
                }
                // column points into table.columns, so the pointer difference is its index.
                row.values[size_t(column - table.columns.data())] = storedValue(table, *column, it.value());
                given.append(column->name);
            }
            for (size_t i = 0; i < table.columns.size(); ++i) {
                const Column &column = table.columns[i];
                if (column.stamped) {
                    row.values[i] = storedTimestamp(now);
                } else if (!given.contains(column.name) && column.name != u"user_id") {
                    row.values[i] = defaultValue(column, now);
                }
            }
            row.values[size_t(userIndex)] = anonymous ? QVariant() : QVariant(caller.userId);
            // This runs before looking for an existing row, so an upsert must carry every required
            // column without a default even if it ends up as a merge.
            checkRow(table, row);

            std::optional<Stored> existing;
            // Anonymous rows have no owner to search by, so they are always plain inserts,
            // whatever resolution was asked for.
            if (resolution != Resolution::none && !anonymous) {
                std::vector<FilterNode> keyConditions;
                bool complete = true;
                for (const QString &name : targetColumns) {
                    const QVariant &value = row.values[size_t(columnIndex(table, name))];
                    // As in SQL unique keys, a null in the key conflicts with nothing, so the
                    // lookup is skipped and the row is inserted.
                    if (value.isNull()) {
                        complete = false;
                        break;
                    }
                    keyConditions.push_back(equals(name, value.toString()));
                }
                if (complete) {
                    // Unreadable columns are allowed because the names come from the schema's key
                    // and not from the client. The user id is added by selectSql(), so another
                    // user's row with the same key is never merged into.
                    auto found = selectStored(table, caller.userId, allOf(keyConditions), {}, 1, 0, true);
                    if (!found.empty()) {
                        existing = std::move(found.front());
                    }
                }
            }
            if (!existing) {
                // Only the chosen target was looked up. A clash on a different unique key still
                // surfaces here as a duplicate error and undoes the whole request.
                insertStored(table, row);
                ++result.inserted;
                const QJsonObject json = answerJson(table, row);
                record(table, ChangeEvent::Type::insert, caller.userId, json, QJsonObject());
                result.rows.push_back(json);
                continue;
            }
            if (resolution == Resolution::ignore) {
                // A skipped object leaves no row in the result and no event.
                continue;
            }
            // Merge: only the columns the request gave change; keys and fixed columns stay.
            Stored merged = *existing;
            for (size_t i = 0; i < table.columns.size(); ++i) {
                const Column &column = table.columns[i];
                if (column.stamped) {
                    merged.values[i] = storedTimestamp(now);
                } else if (given.contains(column.name) && column.updatable && !targetColumns.contains(column.name)) {
                    // A given value for a fixed column is passed over in silence here, whereas
                    // updateRows() refuses it if it differs.
                    merged.values[i] = row.values[i];
                }
            }
            // The merged row mixes old and new values, a combination the earlier check has not
            // seen.
            checkRow(table, merged);
            updateStored(table, merged);
            const QJsonObject json = answerJson(table, merged);
            record(table, ChangeEvent::Type::update, caller.userId, json, answerJson(table, *existing));
            result.rows.push_back(json);
        }
    });
    return result;
}

// Shared by client and server updates. The patch is checked and converted once, before the
// transaction, so a bad value is an error even if no row matches. With asServer the column
// permissions and updateWords are skipped, but types, row checks and stamps still apply; caller is
// null then.
std::vector<QJsonObject> Rows::updateRows(const Table &table, const QString &userId, const FilterNode &where,
                                          const QJsonObject &patch, bool asServer, const Caller *caller)
{
    const bool anonymous = caller && caller->isAnonymous();
    struct Change
    {
        size_t index;
        QVariant value;
        bool mustEqual; // a fixed column may be "changed" only to the value it has
    };
    std::vector<Change> changes;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const Column *column = table.column(it.key());
        if (!column) {
            throw unknownKey(table, it.key());
        }
        const size_t index = size_t(column - table.columns.data());
        if (column->stamped && !asServer) {
            continue;
        }
        QVariant value = storedValue(table, *column, it.value());
        if (!asServer) {
            if (column->name == u"user_id") {
                if (value.toString() != userId) {
                    throw rest::rowSecurity(table.name, anonymous);
                }
                continue;
            }
            // A column that can be inserted but not updated passes this test and is marked
            // mustEqual below, so a client may send back a whole object it has read as long as the
            // fixed values are unchanged.
            if (!column->insertable && !column->updatable) {
                throw columnDenied(table, column->name, anonymous);
            }
            if (!column->updateWords.isEmpty() && !value.isNull() && !column->updateWords.contains(value.toString())) {
                throw rest::checkViolation(table.name, table.name + u'_' + column->name + QStringLiteral("_check"),
                                           QStringLiteral("%1 can only be set to %2.")
                                               .arg(column->name, column->updateWords.join(QStringLiteral(" or "))));
            }
            changes.push_back(Change{index, value, !column->updatable});
        } else {
            changes.push_back(Change{index, value, false});
        }
    }

    std::vector<QJsonObject> result;
    write([&] {
        const Micros now = writeTime();
        for (Stored &row : selectStored(table, userId, where, {}, std::nullopt, 0, asServer)) {
            Stored updated = row;
            for (const Change &change : changes) {
                if (change.mustEqual) {
                    // Both sides are in the stored form, so the same instant or id written
                    // differently still counts as equal. A mismatch in a later row undoes the rows
                    // already updated.
                    if (updated.values[change.index] != change.value) {
                        throw columnDenied(table, table.columns[change.index].name, anonymous);
                    }
                    continue;
                }
                updated.values[change.index] = change.value;
            }
            // Runs after the changes, so the write's time also replaces a stamped value sent by
            // server code. Every matched row is stamped, even when the patch changes nothing.
            for (size_t i = 0; i < table.columns.size(); ++i) {
                if (table.columns[i].stamped) {
                    updated.values[i] = storedTimestamp(now);
                }
            }
            checkRow(table, updated);
            updateStored(table, updated);
            const QJsonObject json = answerJson(table, updated);
            record(table, ChangeEvent::Type::update, userId, json, answerJson(table, row));
            result.push_back(json);
        }
    });
    return result;
}

// A table's updateGuard may answer a patch with an extra condition. It is joined to the client's
// filter with AND, so rows that do not meet it are simply not matched and the client gets fewer
// rows instead of an error.
std::vector<QJsonObject> Rows::update(const Table &table, const Caller &caller, const FilterNode &where,
                                      const QJsonObject &patch)
{
    if (!table.canUpdate || caller.isAnonymous()) {
        throw rest::permissionDenied(table.name, caller.isAnonymous());
    }
    if (table.updateGuard) {
        if (std::optional<FilterNode> guard = table.updateGuard(patch)) {
            std::vector<FilterNode> conditions{std::move(*guard)};
            if (!where.isEmpty()) {
                conditions.push_back(where);
            }
            return updateRows(table, caller.userId, allOf(std::move(conditions)), patch, false, &caller);
        }
    }
    return updateRows(table, caller.userId, where, patch, false, &caller);
}

// Deletes by rowid after reading the rows, as their contents are still needed for the result, the
// events and the effect. The filter may name unreadable columns here, which is why remove() tests
// a client's filter beforehand.
std::vector<QJsonObject> Rows::removeRows(const Table &table, const QString &userId, const FilterNode &where)
{
    std::vector<QJsonObject> result;
    write([&] {
        const std::vector<Stored> rows = selectStored(table, userId, where, {}, std::nullopt, 0, true);
        std::vector<QJsonObject> deleted;
        for (const Stored &row : rows) {
            m_db.execute(QStringLiteral("DELETE FROM ") + Schema::quoted(table.name) +
                             QStringLiteral(" WHERE rowid = ?"),
                         {row.rowid});
            const QJsonObject json = answerJson(table, row);
            record(table, ChangeEvent::Type::remove, userId, QJsonObject(), json);
            result.push_back(json);
            deleted.push_back(fullJson(table, row));
        }
        // The effect runs once for the whole batch, after all rows are gone but in the same
        // transaction, so its failure brings them back. It receives full rows, unreadable columns
        // included.
        if (!deleted.empty()) {
            if (const auto effect = m_deleteEffects.value(table.name)) {
                effect(*this, userId, deleted);
            }
        }
    });
    return result;
}

std::vector<QJsonObject> Rows::remove(const Table &table, const Caller &caller, const FilterNode &where)
{
    if (!table.canDelete || caller.isAnonymous()) {
        throw rest::permissionDenied(table.name, caller.isAnonymous());
    }
    // Validate the filter's columns against what a client may see before running it with hidden columns allowed.
    SqlValues ignored;
    if (!where.isEmpty()) {
        WhereCompiler(table, false).compile(where, ignored);
    }
    return removeRows(table, caller.userId, where);
}

// Inserts one row on the server's behalf. Permission flags of table and columns are not consulted,
// but value types, defaults, row checks, events and change effects work as for a client. The
// result holds readable columns only.
QJsonObject Rows::serverInsert(const QString &tableName, const QString &userId, const QJsonObject &values)
{
    const Table &table = tableNamed(tableName);
    QJsonObject result;
    write([&] {
        const Micros now = writeTime();
        Stored row;
        row.values.resize(table.columns.size());
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const Column &column = table.columns[i];
            const auto it = values.constFind(column.name);
            if (column.stamped) {
                row.values[i] = storedTimestamp(now);
            } else if (it != values.constEnd()) {
                row.values[i] = storedValue(table, column, it.value());
            } else {
                row.values[i] = defaultValue(column, now);
            }
        }
        // The loop above walks the schema's columns and would pass over a misspelled key without
        // notice; this one catches it before anything is stored.
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (!table.column(it.key())) {
                throw unknownKey(table, it.key());
            }
        }
        // The argument overrides any user_id in values. An empty id is stored as null, which
        // checkRow() accepts only where the table allows it, and the user-bound reads here do not
        // find such a row, since a comparison with null is never true.
        row.values[size_t(columnIndex(table, u"user_id"))] = userId.isEmpty() ? QVariant() : QVariant(userId);
        checkRow(table, row);
        insertStored(table, row);
        result = answerJson(table, row);
        record(table, ChangeEvent::Type::insert, userId, result, QJsonObject());
    });
    return result;
}

std::vector<QJsonObject> Rows::serverUpdate(const QString &tableName, const QString &userId, const FilterNode &where,
                                            const QJsonObject &values)
{
    return updateRows(tableNamed(tableName), userId, where, values, true, nullptr);
}

std::vector<QJsonObject> Rows::serverRemove(const QString &tableName, const QString &userId, const FilterNode &where)
{
    return removeRows(tableNamed(tableName), userId, where);
}

// Returns unreadable columns as well, so the result is for server code and must be reduced before
// any of it goes to a client.
std::vector<QJsonObject> Rows::serverSelect(const QString &tableName, const QString &userId, const FilterNode &where)
{
    const Table &table = tableNamed(tableName);
    std::vector<QJsonObject> result;
    for (const Stored &row : selectStored(table, userId, where, {}, std::nullopt, 0, true)) {
        result.push_back(fullJson(table, row));
    }
    return result;
}

// Keeps one effect per table: setting another replaces the first. It runs inside the deleting
// transaction, so what it writes through the given Rows is committed or undone together with the
// deletion.
void Rows::setDeleteEffect(const QString &tableName, DeleteEffect effect)
{
    m_deleteEffects.insert(tableName, std::move(effect));
}

// Called once for each inserted or updated row, from record() and thus inside the transaction. A
// later call for the same table replaces the effect.
void Rows::setChangeEffect(const QString &tableName, ChangeEffect effect)
{
    m_changeEffects.insert(tableName, std::move(effect));
}

// The value is always text and is converted to the column's type when compiled, so "true" or "12"
// works for boolean and integer columns. A null cannot be matched this way; isNull() is for that.
FilterNode Rows::equals(const QString &column, const QString &value)
{
    FilterNode node;
    node.kind = FilterNode::Kind::condition;
    node.condition.column = column;
    node.condition.op = QStringLiteral("eq");
    node.condition.value = value;
    return node;
}

// An empty list is allowed and matches no row, so callers need no special case for it.
FilterNode Rows::in(const QString &column, const QStringList &values)
{
    FilterNode node;
    node.kind = FilterNode::Kind::condition;
    node.condition.column = column;
    node.condition.op = QStringLiteral("in");
    node.condition.list = values;
    return node;
}

FilterNode Rows::isNull(const QString &column)
{
    FilterNode node;
    node.kind = FilterNode::Kind::condition;
    node.condition.column = column;
    node.condition.op = QStringLiteral("is");
    node.condition.value = QStringLiteral("null");
    return node;
}

FilterNode Rows::allOf(std::vector<FilterNode> conditions)
{
    FilterNode node;
    node.kind = FilterNode::Kind::all;
    node.children = std::move(conditions);
    return node;
}

} // namespace tandro::service
