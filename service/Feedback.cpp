// The board's tables and procedures. Each request's counts follow its vote and comment rows through triggers, so a
// removed account's votes stop counting the moment its rows go.
#include "service/Feedback.h"

#include "service/Database.h"
#include "service/EmailAddress.h"
#include "service/JsonText.h"
#include "service/RestError.h"
#include "service/Timestamp.h"

#include "model/FeedbackLimits.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <optional>

namespace tandro::service {
namespace {

const QStringList StatusWords{QStringLiteral("open"), QStringLiteral("planned"), QStringLiteral("in_progress"),
                              QStringLiteral("shipped")};

// The columns of a post as answered, for the caller bound twice (voted, then mine).
const QString PostColumns =
    QStringLiteral("p.id, p.title, p.body, p.status, p.votes, p.comments, "
                   "EXISTS (SELECT 1 FROM feedback_votes v WHERE v.post_id = p.id AND v.user_id = ?1) AS voted, "
                   "p.author_id = ?1 AS mine, p.created_at, p.status_changed_at");

// The columns of a comment as answered, for the caller (?1) and the team's addresses as a JSON array (?3): the badge
// follows the address the author's account holds now.
const QString CommentColumns = QStringLiteral("c.id, c.body, c.author_id = ?1 AS mine, "
                                              "EXISTS (SELECT 1 FROM auth_users u WHERE u.id = c.author_id AND "
                                              "u.email IN (SELECT value FROM json_each(?3))) AS team, c.created_at");

QJsonValue answerTime(const QVariant &stored)
{
    if (stored.isNull()) {
        return QJsonValue::Null;
    }
    const auto instant = parseTimestamp(stored.toString());
    return instant ? QJsonValue(answerTimestamp(*instant)) : QJsonValue::Null;
}

QJsonObject postObject(const SqlRow &row)
{
    return QJsonObject{
        {QStringLiteral("id"), row[0].toString()},           {QStringLiteral("title"), row[1].toString()},
        {QStringLiteral("body"), row[2].toString()},         {QStringLiteral("status"), row[3].toString()},
        {QStringLiteral("votes"), row[4].toLongLong()},      {QStringLiteral("comments"), row[5].toLongLong()},
        {QStringLiteral("voted"), row[6].toLongLong() != 0}, {QStringLiteral("mine"), row[7].toLongLong() != 0},
        {QStringLiteral("created_at"), answerTime(row[8])},  {QStringLiteral("status_changed_at"), answerTime(row[9])}};
}

QByteArrayView columnText(sqlite3_stmt *statement, int index)
{
    return QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(statement, index)),
                          sqlite3_column_bytes(statement, index));
}

void appendInteger(JsonBuffer &json, qint64 value)
{
    char *out = json.room(24);
    json.advance(std::to_chars(out, out + 24, value).ptr - out);
}

void appendAnswerTime(JsonBuffer &json, sqlite3_stmt *statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
        json.put("null");
        return;
    }
    const QByteArrayView stored = columnText(statement, index);
    char *out = json.room(AnswerTimestampMax + 2);
    const qsizetype written = answerTimestampFromStored(stored, out + 1);
    if (written >= 0) {
        out[0] = '"';
        out[written + 1] = '"';
        json.advance(written + 2);
        return;
    }
    const QJsonValue slow = answerTime(QString::fromUtf8(stored));
    if (slow.isString()) {
        appendJsonString(json, slow.toString().toUtf8());
    } else {
        json.put("null");
    }
}

// `key` (",\"title\":" and the like), then the column's text as a JSON string, from the row's bytes as they are.
void appendText(JsonBuffer &json, QByteArrayView key, sqlite3_stmt *statement, int index)
{
    json.put(key);
    appendJsonString(json, columnText(statement, index));
}

void appendFlag(JsonBuffer &json, QByteArrayView key, sqlite3_stmt *statement, int index)
{
    json.put(key);
    json.put(sqlite3_column_int64(statement, index) != 0 ? QByteArrayView("true") : QByteArrayView("false"));
}

// A request as answered, from a row of PostColumns.
void appendPost(JsonBuffer &json, sqlite3_stmt *statement)
{
    appendText(json, "{\"id\":", statement, 0);
    appendText(json, ",\"title\":", statement, 1);
    appendText(json, ",\"body\":", statement, 2);
    appendText(json, ",\"status\":", statement, 3);
    json.put(",\"votes\":");
    appendInteger(json, sqlite3_column_int64(statement, 4));
    json.put(",\"comments\":");
    appendInteger(json, sqlite3_column_int64(statement, 5));
    appendFlag(json, ",\"voted\":", statement, 6);
    appendFlag(json, ",\"mine\":", statement, 7);
    json.put(",\"created_at\":");
    appendAnswerTime(json, statement, 8);
    json.put(",\"status_changed_at\":");
    appendAnswerTime(json, statement, 9);
    json.put('}');
}

// A comment as answered, from a row of CommentColumns.
void appendComment(JsonBuffer &json, sqlite3_stmt *statement)
{
    appendText(json, "{\"id\":", statement, 0);
    appendText(json, ",\"body\":", statement, 1);
    appendFlag(json, ",\"mine\":", statement, 2);
    appendFlag(json, ",\"team\":", statement, 3);
    json.put(",\"created_at\":");
    appendAnswerTime(json, statement, 4);
    json.put('}');
}

QJsonObject commentObject(const SqlRow &row)
{
    return QJsonObject{{QStringLiteral("id"), row[0].toString()},
                       {QStringLiteral("body"), row[1].toString()},
                       {QStringLiteral("mine"), row[2].toLongLong() != 0},
                       {QStringLiteral("team"), row[3].toLongLong() != 0},
                       {QStringLiteral("created_at"), answerTime(row[4])}};
}

RestError badArgument(const QString &sentence)
{
    return RestError(400, QStringLiteral("22023"), sentence);
}

RestError notAllowed(const QString &sentence)
{
    return RestError(403, QStringLiteral("42501"), sentence);
}

QString textArgument(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    if (!value.isString()) {
        throw badArgument(QStringLiteral("The argument %1 must be text.").arg(key));
    }
    return value.toString();
}

QString uuidArgument(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    const auto id = value.isString() ? parseUuid(value.toString()) : std::nullopt;
    if (!id) {
        throw rest::invalidInput(QStringLiteral("uuid"), value.toString());
    }
    return uuidTextLower(*id);
}

// Text as the app limits it: trimmed, counted in user-perceived characters and bounded in bytes.
QString limitedText(const QJsonObject &arguments, const QString &key, const FeedbackTextLimit &limit)
{
    const QString text = textArgument(arguments, key).trimmed();
    if (const auto problem = feedbackTextProblem(text, limit)) {
        throw badArgument(*problem);
    }
    return text;
}

QSet<QString> normalizedAddresses(const QStringList &addresses)
{
    QSet<QString> normalized;
    for (const QString &address : addresses) {
        if (const QString stored = normalizedEmail(address); !stored.isEmpty()) {
            normalized.insert(stored);
        }
    }
    return normalized;
}

// A place on a view: the sort values of the last request a page listed, then its id (among a request's comments: the
// last comment's time and id). The caller passes the text back unread, so it only has to be one the service wrote;
// anything else is refused before it reaches a statement.
struct BoardPlace
{
    qint64 votes = 0;        // top
    QString statusChangedAt; // shipped; empty when the request has no stamp
    QString createdAt;
    QString id;
};

enum class BoardView { top, newest, shipped };

QString placeText(BoardView view, const BoardPlace &place)
{
    switch (view) {
    case BoardView::top:
        return QStringLiteral("%1|%2|%3").arg(place.votes).arg(place.createdAt, place.id);
    case BoardView::newest:
        return QStringLiteral("%1|%2").arg(place.createdAt, place.id);
    case BoardView::shipped:
        return QStringLiteral("%1|%2|%3").arg(place.statusChangedAt, place.createdAt, place.id);
    }
    return QString();
}

std::optional<QString> storedTime(const QString &text)
{
    const auto instant = parseTimestamp(text);
    return instant ? std::optional<QString>(storedTimestamp(*instant)) : std::nullopt;
}

// A place's last two parts (of two or more), "<created_at>|<id>", into `place` in their stored forms; false for
// anything else.
bool readTimeAndId(const QStringList &parts, BoardPlace &place)
{
    const auto id = parseUuid(parts.back());
    const auto created = storedTime(parts[parts.size() - 2]);
    if (!id || !created) {
        return false;
    }
    place.id = uuidTextLower(*id);
    place.createdAt = *created;
    return true;
}

BoardPlace parsePlace(BoardView view, const QString &text)
{
    const RestError refused =
        badArgument(QStringLiteral("The argument p_after isn't a place on this view of the board; load it again."));
    const QStringList parts = text.split(u'|');
    BoardPlace place;
    if (parts.size() != (view == BoardView::newest ? 2 : 3) || !readTimeAndId(parts, place)) {
        throw refused;
    }
    if (view == BoardView::top) {
        bool ok = false;
        place.votes = parts[0].toLongLong(&ok);
        if (!ok) {
            throw refused;
        }
    } else if (view == BoardView::shipped && !parts[0].isEmpty()) {
        const auto changed = storedTime(parts[0]);
        if (!changed) {
            throw refused;
        }
        place.statusChangedAt = *changed;
    }
    return place;
}

// A place among a request's comments, "<created_at>|<id>" of the last comment a page listed; none when the caller
// names none.
std::optional<BoardPlace> commentPlace(const QJsonObject &arguments)
{
    const QJsonValue after = arguments.value(QStringLiteral("p_after"));
    if (after.isUndefined() || after.isNull()) {
        return std::nullopt;
    }
    const QStringList parts = after.toString().split(u'|');
    BoardPlace place;
    if (!after.isString() || parts.size() != 2 || !readTimeAndId(parts, place)) {
        throw badArgument(
            QStringLiteral("The argument p_after isn't a place among this request's comments; load it again."));
    }
    return place;
}

// A page as its rows are written: it takes rows until it holds `size` or its text has passed the budget, and the row
// after those (the statement asks for one past the page) says that another page follows.
struct PageFill
{
    explicit PageFill(int size)
        : size(size)
    {}

    int size;
    int listed = 0;
    bool more = false;

    // Whether the row goes on the page; writes the comma before any row but the first.
    bool admits(JsonBuffer &json)
    {
        if (more) {
            return false;
        }
        if (listed == size || json.size() > Feedback::PageTextBudget) {
            more = true;
            return false;
        }
        if (listed++ > 0) {
            json.put(',');
        }
        return true;
    }
    // Closes the answer with "next": the place after the last row listed, or null on the last page.
    void end(JsonBuffer &json, const QString &place) const
    {
        json.put(",\"next\":");
        if (more) {
            appendJsonString(json, place.toUtf8());
        } else {
            json.put("null");
        }
        json.put('}');
    }
};

int pageSize(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(QStringLiteral("p_limit"));
    if (value.isUndefined() || value.isNull()) {
        return Feedback::PageSize;
    }
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number != std::floor(number) || number < 1) {
        throw badArgument(QStringLiteral("The argument p_limit must be a whole number of at least 1."));
    }
    return int(std::min<double>(number, Feedback::MaxPageSize));
}

} // namespace

Feedback::Feedback(Database &database, BoardStaff staff)
    : m_db(database)
    , m_admins(normalizedAddresses(staff.admins))
    , m_team(normalizedAddresses(staff.admins + staff.team))
{
    m_teamAddresses =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(QStringList(m_team.begin(), m_team.end())))
                              .toJson(QJsonDocument::Compact));
}

QString Feedback::createStatements()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS feedback_posts (id TEXT PRIMARY KEY, author_id TEXT NOT NULL, "
        "title TEXT NOT NULL, body TEXT NOT NULL, status TEXT NOT NULL, created_at TEXT NOT NULL, "
        "status_changed_at TEXT) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS feedback_posts_author ON feedback_posts (author_id);\n"
        "CREATE INDEX IF NOT EXISTS feedback_posts_status ON feedback_posts (status, created_at);\n"
        // The Shipped view's order, so a page of it reads its rows from the index instead of sorting the view.
        "CREATE INDEX IF NOT EXISTS feedback_posts_shipped ON feedback_posts "
        "(status, coalesce(status_changed_at, '') DESC, created_at DESC, id);\n"
        "CREATE TABLE IF NOT EXISTS feedback_votes (post_id TEXT NOT NULL, user_id TEXT NOT NULL, "
        "PRIMARY KEY (post_id, user_id)) STRICT, WITHOUT ROWID;\n"
        "CREATE INDEX IF NOT EXISTS feedback_votes_user ON feedback_votes (user_id);\n"
        "CREATE TABLE IF NOT EXISTS feedback_comments (id TEXT PRIMARY KEY, post_id TEXT NOT NULL, "
        "author_id TEXT NOT NULL, body TEXT NOT NULL, created_at TEXT NOT NULL) STRICT;\n"
        // A request's comments in their order, ties by id, so a page of them starts on the index at its place.
        "DROP INDEX IF EXISTS feedback_comments_post;\n"
        "CREATE INDEX IF NOT EXISTS feedback_comments_order ON feedback_comments (post_id, created_at, id);\n"
        "CREATE INDEX IF NOT EXISTS feedback_comments_author ON feedback_comments (author_id);\n"
        "CREATE TABLE IF NOT EXISTS feedback_staff (user_id TEXT PRIMARY KEY, is_admin INTEGER NOT NULL, "
        "is_team INTEGER NOT NULL) STRICT;\n");
}

QString Feedback::countStatements()
{
    return QStringLiteral(
        "ALTER TABLE feedback_posts ADD COLUMN votes INTEGER NOT NULL DEFAULT 0;\n"
        "ALTER TABLE feedback_posts ADD COLUMN comments INTEGER NOT NULL DEFAULT 0;\n"
        "UPDATE feedback_posts SET "
        "votes = (SELECT count(*) FROM feedback_votes v WHERE v.post_id = feedback_posts.id), "
        "comments = (SELECT count(*) FROM feedback_comments c WHERE c.post_id = feedback_posts.id);\n"
        "CREATE TRIGGER IF NOT EXISTS feedback_vote_added AFTER INSERT ON feedback_votes BEGIN "
        "UPDATE feedback_posts SET votes = votes + 1 WHERE id = NEW.post_id; END;\n"
        "CREATE TRIGGER IF NOT EXISTS feedback_vote_removed AFTER DELETE ON feedback_votes BEGIN "
        "UPDATE feedback_posts SET votes = votes - 1 WHERE id = OLD.post_id; END;\n"
        "CREATE TRIGGER IF NOT EXISTS feedback_comment_added AFTER INSERT ON feedback_comments BEGIN "
        "UPDATE feedback_posts SET comments = comments + 1 WHERE id = NEW.post_id; END;\n"
        "CREATE TRIGGER IF NOT EXISTS feedback_comment_removed AFTER DELETE ON feedback_comments BEGIN "
        "UPDATE feedback_posts SET comments = comments - 1 WHERE id = OLD.post_id; END;\n"
        "CREATE INDEX IF NOT EXISTS feedback_posts_top ON feedback_posts (votes DESC, created_at DESC, id);\n"
        "CREATE INDEX IF NOT EXISTS feedback_posts_new ON feedback_posts (created_at DESC, id);\n");
}

Feedback::Staffing Feedback::staffing(const Caller &caller)
{
    if (m_team.isEmpty()) {
        return {};
    }
    // The address the account holds now, as sign-up stored it; a token's copy may be older.
    const auto rows = m_db.query(QStringLiteral("SELECT email FROM auth_users WHERE id = ?"), {caller.userId});
    if (rows.empty()) {
        return {};
    }
    const QString email = rows.front()[0].toString();
    return Staffing{m_admins.contains(email), m_team.contains(email)};
}

QJsonObject Feedback::post(const QString &postId, const QString &userId)
{
    const auto rows = m_db.query(QStringLiteral("SELECT %1 FROM feedback_posts p WHERE p.id = ?2").arg(PostColumns),
                                 {userId, postId});
    if (rows.empty()) {
        throw RestError(404, QStringLiteral("P0002"), QStringLiteral("This request is no longer on the board."));
    }
    return postObject(rows.front());
}

QJsonObject Feedback::comment(const QString &commentId, const QString &userId)
{
    const auto rows =
        m_db.query(QStringLiteral("SELECT %1 FROM feedback_comments c WHERE c.id = ?2").arg(CommentColumns),
                   {userId, commentId, m_teamAddresses});
    return commentObject(rows.front());
}

QString Feedback::existingPost(const QJsonObject &arguments, const QString &key)
{
    const QString id = uuidArgument(arguments, key);
    if (m_db.query(QStringLiteral("SELECT 1 FROM feedback_posts WHERE id = ?"), {id}).empty()) {
        throw RestError(404, QStringLiteral("P0002"), QStringLiteral("This request is no longer on the board."));
    }
    return id;
}

void Feedback::checkLimit(RateLimiter &limiter, const Caller &caller, const QString &what)
{
    const Micros now = nowMicros();
    if (const qint64 wait = limiter.secondsUntilAllowed(caller.userId, now); wait > 0) {
        throw RestError(
            429, QStringLiteral("PT429"),
            QStringLiteral("You've sent a lot of %1 lately; try again in %2 minutes.").arg(what).arg((wait + 59) / 60));
    }
    limiter.note(caller.userId, now);
}

QByteArray Feedback::boardText(const Caller &caller, const QJsonObject &arguments)
{
    const QString viewWord = textArgument(arguments, QStringLiteral("p_view"));
    BoardView view = BoardView::top;
    if (viewWord == u"top") {
        view = BoardView::top;
    } else if (viewWord == u"new") {
        view = BoardView::newest;
    } else if (viewWord == u"shipped") {
        view = BoardView::shipped;
    } else {
        throw badArgument(QStringLiteral("The board has no view named \"%1\".").arg(viewWord));
    }
    const int size = pageSize(arguments);
    const QJsonValue after = arguments.value(QStringLiteral("p_after"));
    std::optional<BoardPlace> from;
    if (after.isString()) {
        from = parsePlace(view, after.toString());
    } else if (!after.isUndefined() && !after.isNull()) {
        throw badArgument(QStringLiteral("The argument p_after must be text."));
    }

    // Each view's order is its sort values and then the id, so a place names one spot between two requests and a
    // page after it starts on an index at that spot (?2 … ?5 are the place's values).
    QString filter;
    QString order;
    switch (view) {
    case BoardView::top:
        filter = QStringLiteral("p.status <> 'shipped'");
        if (from) {
            // As row values the two sort columns seek in the index together, however many requests share a count.
            filter += QStringLiteral(" AND (p.votes, p.created_at) <= (?2, ?4) AND "
                                     "((p.votes, p.created_at) < (?2, ?4) OR p.id > ?5)");
        }
        order = QStringLiteral("p.votes DESC, p.created_at DESC, p.id");
        break;
    case BoardView::newest:
        filter = QStringLiteral("p.status <> 'shipped'");
        if (from) {
            filter += QStringLiteral(" AND p.created_at <= ?4 AND (p.created_at < ?4 OR p.id > ?5)");
        }
        order = QStringLiteral("p.created_at DESC, p.id");
        break;
    case BoardView::shipped:
        filter = QStringLiteral("p.status = 'shipped'");
        if (from) {
            filter += QStringLiteral(" AND coalesce(p.status_changed_at, '') <= ?3 AND "
                                     "(coalesce(p.status_changed_at, '') < ?3 OR p.created_at < ?4 OR "
                                     "(p.created_at = ?4 AND p.id > ?5))");
        }
        order = QStringLiteral("coalesce(p.status_changed_at, '') DESC, p.created_at DESC, p.id");
        break;
    }
    const BoardPlace place = from.value_or(BoardPlace());
    const bool admin = staffing(caller).admin;

    JsonBuffer json;
    json.put("{\"posts\":[");
    PageFill page(size);
    BoardPlace last;
    m_db.eachRow(
        QStringLiteral("SELECT %1 FROM feedback_posts p WHERE %2 ORDER BY %3 LIMIT ?6").arg(PostColumns, filter, order),
        {caller.userId, place.votes, place.statusChangedAt, place.createdAt, place.id, size + 1},
        [&](sqlite3_stmt *statement) {
            if (!page.admits(json)) {
                return;
            }
            appendPost(json, statement);
            last.id = QString::fromUtf8(columnText(statement, 0));
            last.votes = sqlite3_column_int64(statement, 4);
            last.createdAt = QString::fromUtf8(columnText(statement, 8));
            last.statusChangedAt = sqlite3_column_type(statement, 9) == SQLITE_NULL
                                       ? QString()
                                       : QString::fromUtf8(columnText(statement, 9));
        });
    json.put("],\"is_admin\":");
    json.put(admin ? QByteArrayView("true") : QByteArrayView("false"));
    page.end(json, placeText(view, last));
    return json.take();
}

QByteArray Feedback::postText(const Caller &caller, const QJsonObject &arguments)
{
    const QString id = uuidArgument(arguments, QStringLiteral("p_post_id"));
    const int size = pageSize(arguments);
    const std::optional<BoardPlace> from = commentPlace(arguments);

    JsonBuffer json;
    json.put("{\"post\":");
    bool found = false;
    m_db.eachRow(QStringLiteral("SELECT %1 FROM feedback_posts p WHERE p.id = ?2").arg(PostColumns),
                 {caller.userId, id}, [&](sqlite3_stmt *statement) {
                     found = true;
                     appendPost(json, statement);
                 });
    if (!found) {
        throw RestError(404, QStringLiteral("P0002"), QStringLiteral("This request is no longer on the board."));
    }
    json.put(",\"comments\":[");
    PageFill page(size);
    BoardPlace last;
    // As a row value the place seeks in the comments' index, however many comments share a time.
    const BoardPlace place = from.value_or(BoardPlace());
    m_db.eachRow(QStringLiteral("SELECT %1 FROM feedback_comments c WHERE c.post_id = ?2%2 "
                                "ORDER BY c.created_at, c.id LIMIT ?6")
                     .arg(CommentColumns, from ? QStringLiteral(" AND (c.created_at, c.id) > (?4, ?5)") : QString()),
                 {caller.userId, id, m_teamAddresses, place.createdAt, place.id, size + 1},
                 [&](sqlite3_stmt *statement) {
                     if (!page.admits(json)) {
                         return;
                     }
                     appendComment(json, statement);
                     last.id = QString::fromUtf8(columnText(statement, 0));
                     last.createdAt = QString::fromUtf8(columnText(statement, 4));
                 });
    json.put(']');
    page.end(json, placeText(BoardView::newest, last));
    return json.take();
}

void Feedback::install(const std::function<void(const QString &, Procedure)> &add,
                       const std::function<void(const QString &, TextProcedure)> &addText)
{
    // feedback_board {"p_view": "top" | "new" | "shipped", "p_limit"?: 1 … 100, "p_after"?: text}
    // answers {"posts": [Post], "is_admin": bool, "next": text or null}: one page of the view in its order (Top by
    // votes, New by age, Shipped by when they shipped; ties by id), at most p_limit requests (50 when it is not
    // given, 100 when it asks for more) and fewer once the page's text passes PageTextBudget. "next" is null on the
    // last page; otherwise sent back as "p_after" it gives the page that follows. A caller that sends p_view alone
    // gets the first page, shaped as the whole board was.
    addText(QStringLiteral("feedback_board"),
            [this](const Caller &caller, const QJsonObject &arguments) { return boardText(caller, arguments); });
    // feedback_post {"p_post_id": uuid, "p_limit"?: 1 … 100, "p_after"?: text} answers {"post": Post,
    // "comments": [Comment], "next": text or null}: the request as it is now and one page of its comments, oldest
    // first (ties by id), paged as the board is: at most p_limit comments (50 when it is not given, 100 when it asks
    // for more), fewer once the page's text passes PageTextBudget, and "next", sent back as "p_after", for the page
    // that follows. A caller that sends p_post_id alone gets the first page, shaped as the whole request was.
    addText(QStringLiteral("feedback_post"),
            [this](const Caller &caller, const QJsonObject &arguments) { return postText(caller, arguments); });
    add(QStringLiteral("create_feedback_post"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString title = limitedText(arguments, QStringLiteral("p_title"), FeedbackTitleLimit);
        const QString body = limitedText(arguments, QStringLiteral("p_body"), FeedbackBodyLimit);
        checkLimit(m_posts, caller, QStringLiteral("requests"));
        const QString id = uuidTextLower(QUuid::createUuid());
        m_db.execute(QStringLiteral("INSERT INTO feedback_posts (id, author_id, title, body, status, created_at) "
                                    "VALUES (?, ?, ?, ?, 'open', ?)"),
                     {id, caller.userId, title, body, storedTimestamp(nowMicros())});
        return QJsonValue(post(id, caller.userId));
    });
    add(QStringLiteral("add_feedback_comment"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString postId = existingPost(arguments, QStringLiteral("p_post_id"));
        const QString body = limitedText(arguments, QStringLiteral("p_body"), FeedbackCommentLimit);
        checkLimit(m_comments, caller, QStringLiteral("comments"));
        const QString id = uuidTextLower(QUuid::createUuid());
        m_db.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {id, postId, caller.userId, body, storedTimestamp(nowMicros())});
        return QJsonValue(comment(id, caller.userId));
    });
    add(QStringLiteral("delete_feedback_comment"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString id = uuidArgument(arguments, QStringLiteral("p_comment_id"));
        const auto rows = m_db.query(QStringLiteral("SELECT author_id FROM feedback_comments WHERE id = ?"), {id});
        if (rows.empty()) {
            throw RestError(404, QStringLiteral("P0002"), QStringLiteral("This comment is no longer on the board."));
        }
        if (rows.front()[0].toString() != caller.userId && !staffing(caller).admin) {
            throw notAllowed(QStringLiteral("Only the comment's author or the board's team can delete it."));
        }
        m_db.execute(QStringLiteral("DELETE FROM feedback_comments WHERE id = ?"), {id});
        return QJsonValue(QJsonValue::Undefined);
    });
    add(QStringLiteral("set_feedback_vote"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString postId = existingPost(arguments, QStringLiteral("p_post_id"));
        const QJsonValue voted = arguments.value(QStringLiteral("p_voted"));
        if (!voted.isBool()) {
            throw badArgument(QStringLiteral("The argument p_voted must be true or false."));
        }
        checkLimit(m_votes, caller, QStringLiteral("votes"));
        if (voted.toBool()) {
            m_db.execute(QStringLiteral("INSERT OR IGNORE INTO feedback_votes (post_id, user_id) VALUES (?, ?)"),
                         {postId, caller.userId});
        } else {
            m_db.execute(QStringLiteral("DELETE FROM feedback_votes WHERE post_id = ? AND user_id = ?"),
                         {postId, caller.userId});
        }
        return QJsonValue(post(postId, caller.userId));
    });
    add(QStringLiteral("set_feedback_status"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString postId = existingPost(arguments, QStringLiteral("p_post_id"));
        const QString status = textArgument(arguments, QStringLiteral("p_status"));
        if (!StatusWords.contains(status)) {
            throw badArgument(QStringLiteral("A request's status can't be \"%1\".").arg(status));
        }
        if (!staffing(caller).admin) {
            throw notAllowed(QStringLiteral("Only the board's team can change a status."));
        }
        m_db.execute(QStringLiteral("UPDATE feedback_posts SET status = ?1, status_changed_at = ?2 "
                                    "WHERE id = ?3 AND status <> ?1"),
                     {status, storedTimestamp(nowMicros()), postId});
        return QJsonValue(post(postId, caller.userId));
    });
    add(QStringLiteral("delete_feedback_post"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString postId = existingPost(arguments, QStringLiteral("p_post_id"));
        const auto rows = m_db.query(QStringLiteral("SELECT author_id FROM feedback_posts WHERE id = ?"), {postId});
        if (rows.front()[0].toString() != caller.userId && !staffing(caller).admin) {
            throw notAllowed(QStringLiteral("Only the request's author or the board's team can delete it."));
        }
        m_db.transaction([&] {
            m_db.execute(QStringLiteral("DELETE FROM feedback_votes WHERE post_id = ?"), {postId});
            m_db.execute(QStringLiteral("DELETE FROM feedback_comments WHERE post_id = ?"), {postId});
            m_db.execute(QStringLiteral("DELETE FROM feedback_posts WHERE id = ?"), {postId});
        });
        return QJsonValue(QJsonValue::Undefined);
    });
}

void Feedback::removeUser(const QString &userId)
{
    const QString ownPosts = QStringLiteral("(SELECT id FROM feedback_posts WHERE author_id = ?)");
    m_db.execute(QStringLiteral("DELETE FROM feedback_votes WHERE user_id = ? OR post_id IN %1").arg(ownPosts),
                 {userId, userId});
    m_db.execute(QStringLiteral("DELETE FROM feedback_comments WHERE author_id = ? OR post_id IN %1").arg(ownPosts),
                 {userId, userId});
    m_db.execute(QStringLiteral("DELETE FROM feedback_posts WHERE author_id = ?"), {userId});
    // Written by earlier versions, which kept the staff in a table; it is read no more.
    m_db.execute(QStringLiteral("DELETE FROM feedback_staff WHERE user_id = ?"), {userId});
    m_posts.forget(userId);
    m_comments.forget(userId);
    m_votes.forget(userId);
}

void Feedback::pruneLimits()
{
    const Micros now = nowMicros();
    m_posts.prune(now);
    m_comments.prune(now);
    m_votes.prune(now);
}

} // namespace tandro::service
