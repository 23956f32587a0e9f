// PostgREST's answers: Content-Range, statuses, Preference-Applied, singular objects and error bodies.
#include "service/RestApi.h"

#include "service/JsonText.h"
#include "service/Procedures.h"
#include "service/RestError.h"

#include <QJsonDocument>

#include <map>
#include <optional>

namespace tandro::service {
namespace {

// The media type does two jobs: it is what wantsSingular looks for in the Accept header, and what
// rowsAnswer writes back as the Content-Type of a single object.
constexpr QByteArrayView SingularType("application/vnd.pgrst.object+json");

// Matches by substring, so the type is found within a longer Accept list or with parameters after
// it.
bool wantsSingular(const HttpRequest &request)
{
    return request.header("accept").contains(SingularType);
}

// Both headers are checked whatever the method is. An absent or empty header passes, and any
// schema other than public is refused before the path is looked at.
void checkProfile(const HttpRequest &request)
{
    for (const char *name : {"accept-profile", "content-profile"}) {
        const QByteArray profile = request.header(name);
        if (!profile.isEmpty() && profile != "public") {
            throw RestError(406, QStringLiteral("PGRST106"),
                            QStringLiteral("The schema must be one of the following: public"));
        }
    }
}

// Gives a value the form of a text cast: null stays a JSON null rather than becoming the word, a
// string is kept without added quotes, and anything else becomes its JSON text, so the number 5
// becomes the string "5".
QJsonValue textOf(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined()) {
        return QJsonValue::Null;
    }
    if (value.isString()) {
        return value;
    }
    return jsonText(value);
}

// The answer's columns: checked against the table before anything runs.
void checkSelect(const Table &table, const std::vector<SelectItem> &select)
{
    for (const SelectItem &item : select) {
        if (item.column == u"*") {
            continue;
        }
        const Column *column = table.readableColumn(item.column);
        if (!column) {
            throw rest::unknownColumn(table.name, item.column);
        }
        // A path can only be walked inside a json column. Refusing others here means project never
        // has to tell a wrongly typed column from a json value that merely lacks the step.
        if (!item.jsonPath.isEmpty() && column->type != ColumnType::json) {
            throw RestError(404, QStringLiteral("42883"),
                            QStringLiteral("operator does not exist: %1 -> unknown").arg(column->pgType));
        }
    }
}

// Builds one answer object by running the select items in order. Items that end on the same key
// overwrite each other, so the last one wins; plainKeys has to keep the same rule for both routes
// to give equal answers.
QJsonObject project(const QJsonObject &row, const std::vector<SelectItem> &select)
{
    if (select.empty()) {
        return row;
    }
    QJsonObject result;
    for (const SelectItem &item : select) {
        if (item.column == u"*") {
            for (auto it = row.begin(); it != row.end(); ++it) {
                result.insert(it.key(), it.value());
            }
            continue;
        }
        QJsonValue value = row.value(item.column);
        QString key = item.column;
        // Each step goes one level deeper and also becomes the answer's key. With a column data
        // holding {"tags":["x","y"]}, the path tags, 1 first yields the array, then "y", under the
        // key "1" unless an alias is given. A step that leads nowhere turns the value into null,
        // and it stays null for the steps that follow.
        for (const QString &step : item.jsonPath) {
            bool isIndex = false;
            const int index = step.toInt(&isIndex);
            // A numeric step is an index only when the value at hand is an array; on an object the
            // same text is looked up as a member name. An index past the end gives null.
            if (value.isArray() && isIndex) {
                value = index < value.toArray().size() ? value.toArray().at(index) : QJsonValue(QJsonValue::Null);
            } else if (value.isObject()) {
                value = value.toObject().contains(step) ? value.toObject().value(step) : QJsonValue(QJsonValue::Null);
            } else {
                value = QJsonValue::Null;
            }
            key = step;
        }
        if (!item.jsonPath.isEmpty() && item.lastAsText) {
            value = textOf(value);
        }
        // Running after the path's own text conversion does no harm, since textOf returns strings
        // and null unchanged.
        if (item.cast == u"text") {
            value = textOf(value);
        }
        result.insert(item.alias.isEmpty() ? key : item.alias, value);
    }
    return result;
}

// The answer keys of a column list made only of plain columns ("*", "col", "alias:col"), as the answer objects
// hold them: sorted, a repeated key shown once with its last column. Nothing when an item needs the object path
// (a JSON path or a cast).
std::optional<std::vector<Rows::AnswerKey>> plainKeys(const Table &table, const std::vector<SelectItem> &select)
{
    std::map<QString, int> keys;
    // Unlike the object path, which copies whatever keys a row holds, this goes through the
    // table's definition and so must leave out unreadable columns itself.
    const auto addAll = [&] {
        for (int i = 0; i < int(table.columns.size()); ++i) {
            if (table.columns[size_t(i)].readable) {
                keys[table.columns[size_t(i)].name] = i;
            }
        }
    };
    // An absent select means the same as "*", matching project's early return of the whole row.
    if (select.empty()) {
        addAll();
    }
    for (const SelectItem &item : select) {
        if (item.column == u"*") {
            addAll();
            continue;
        }
        // Returning nothing sends read to the slower route through project, which can walk paths
        // and cast.
        if (!item.jsonPath.isEmpty() || !item.cast.isEmpty()) {
            return std::nullopt;
        }
        // The pointer is used without a null check, so checkSelect must have passed the same list
        // first. The subtraction turns it into an index and relies on readableColumn pointing into
        // table.columns itself, not at a copy.
        const Column *column = table.readableColumn(item.column);
        keys[item.alias.isEmpty() ? item.column : item.alias] = int(column - table.columns.data());
    }
    // The map is already ordered by key and holds each key once. For "name:id,name" the alias is
    // stored first and then overwritten, leaving one key, name, that points at the column name.
    std::vector<Rows::AnswerKey> result;
    for (const auto &[key, column] : keys) {
        result.push_back(Rows::AnswerKey{key, column});
    }
    return result;
}

QJsonArray projectAll(const std::vector<QJsonObject> &rows, const std::vector<SelectItem> &select)
{
    QJsonArray array;
    for (const QJsonObject &row : rows) {
        array.append(project(row, select));
    }
    return array;
}

// Parses the body into row objects. With allowArray false the result always holds exactly one
// object, which is why update and call can take front() unchecked. With it true, an empty array
// gives an empty list.
std::vector<QJsonObject> bodyObjects(const HttpRequest &request, bool allowArray)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), error.errorString());
    }
    std::vector<QJsonObject> objects;
    if (document.isObject()) {
        objects.push_back(document.object());
    } else if (document.isArray() && allowArray) {
        for (const QJsonValue &value : document.array()) {
            if (!value.isObject()) {
                throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("All object keys must match"),
                                QStringLiteral("Every element of the array must be an object."));
            }
            objects.push_back(value.toObject());
        }
    } else {
        throw RestError(400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"));
    }
    return objects;
}

// Folds the Range header into the query's own limit and offset. "items=10-19" becomes first 10 and
// limit 10; if the query already asked for offset 2 and limit 5, the offsets add up to 12 and the
// smaller limit, 5, wins.
void applyRangeHeader(const HttpRequest &request, RestQuery &query)
{
    QByteArray range = request.header("range").trimmed();
    if (range.isEmpty()) {
        return;
    }
    if (range.startsWith("items=")) {
        range = range.mid(6);
    }
    const qsizetype dash = range.indexOf('-');
    bool okFirst = false;
    const qint64 first = range.left(dash).toLongLong(&okFirst);
    // A range such as "-5" lands here too: the text before the dash is empty and doesn't parse as
    // a number.
    if (dash < 0 || !okFirst || first < 0) {
        return; // PostgREST ignores a range it cannot read
    }
    const QByteArray lastText = range.mid(dash + 1);
    std::optional<qint64> limit;
    // An open range such as "10-" only moves the offset. Once a last position is given it must be
    // a number no smaller than the first, so "9-3" is refused instead of ignored.
    if (!lastText.isEmpty()) {
        bool okLast = false;
        const qint64 last = lastText.toLongLong(&okLast);
        if (!okLast || last < first) {
            throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"));
        }
        limit = last - first + 1;
    }
    query.offset += first;
    if (limit) {
        query.limit = query.limit ? std::min(*query.limit, *limit) : *limit;
    }
}

QByteArray contentRange(qint64 offset, qint64 count, std::optional<qint64> total)
{
    const QByteArray totalText = total ? QByteArray::number(*total) : QByteArray("*");
    if (count == 0) {
        return "*/" + totalText;
    }
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + count - 1) + '/' + totalText;
}

// Throws when a singular answer is asked for and there isn't exactly one row. The writing methods
// therefore call it inside their write block, where the exception can still undo the change.
HttpResponse rowsAnswer(int status, const HttpRequest &request, const QJsonArray &rows)
{
    if (wantsSingular(request)) {
        if (rows.size() != 1) {
            throw RestError(406, QStringLiteral("PGRST116"),
                            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                            QStringLiteral("The result contains %1 rows").arg(rows.size()));
        }
        HttpResponse response = HttpResponse::json(status, rows.first().toObject());
        response.setHeader("Content-Type", SingularType.toByteArray() + "; charset=utf-8");
        return response;
    }
    return HttpResponse::json(status, rows);
}

void setApplied(HttpResponse &response, const Preferences &preferences)
{
    if (!preferences.applied.isEmpty()) {
        response.setHeader("Preference-Applied", preferences.applied.join(QStringLiteral(", ")).toUtf8());
    }
}

} // namespace

RestApi::RestApi(Rows &rows, Procedures &procedures)
    : m_rows(rows)
    , m_procedures(procedures)
{
    // Only tables with an insert limit get a limiter; checkInsertLimit takes a missing entry to
    // mean unlimited.
    for (const Table &table : Schema::tables()) {
        if (table.insertLimit) {
            m_insertLimits.emplace(table.name,
                                   RateLimiter(table.insertLimit->rowsPerWindow, table.insertLimit->window));
        }
    }
}

void RestApi::pruneLimits()
{
    const Micros now = nowMicros();
    for (auto &[table, limiter] : m_insertLimits) {
        limiter.prune(now);
    }
}

// Counts rows, not requests, against the limiter of the table. insert calls it before writing, so
// rows stay counted even if the insert itself then fails.
void RestApi::checkInsertLimit(const HttpRequest &request, const Table &table, int rows)
{
    const auto limited = m_insertLimits.find(table.name);
    if (!table.insertLimit || limited == m_insertLimits.end()) {
        return;
    }
    // The size cap comes first, so an oversized batch gets a 400 and uses up none of the sender's
    // allowance.
    if (rows > table.insertLimit->rowsPerRequest) {
        throw RestError(400, QStringLiteral("PT400"),
                        QStringLiteral("At most %1 rows of %2 can be sent at once.")
                            .arg(table.insertLimit->rowsPerRequest)
                            .arg(table.name));
    }
    RateLimiter &limiter = limited->second;
    // The key is the peer address, not the caller, so everyone behind one address shares the same
    // allowance for a table.
    const QString client = request.peer.toString();
    const Micros now = nowMicros();
    if (const qint64 wait = limiter.secondsUntilAllowed(client, now, rows); wait > 0) {
        throw RestError(429, QStringLiteral("PT429"),
                        QStringLiteral("Too many rows of %1 came from this address; try again in %2 seconds.")
                            .arg(table.name)
                            .arg(wait));
    }
    // Reached only when the whole batch is allowed: a refused batch isn't noted and doesn't
    // lengthen the wait. The check and the note use the same moment.
    limiter.note(client, now, rows);
}

// Shapes a RestError as PostgREST would, with the error code repeated in Proxy-Status so that a
// client can read it without the body, as after a HEAD.
HttpResponse RestApi::errorResponse(const RestError &error)
{
    HttpResponse response = HttpResponse::json(error.status, error.body());
    response.setHeader("Proxy-Status", "PostgREST; error=" + error.code.toUtf8());
    if (error.status == 401) {
        response.setHeader("WWW-Authenticate", "Bearer");
    }
    return response;
}

// Routes by path first and by method second. The methods below throw RestError freely and rely on
// the catch here to turn it into an answer; any other exception type passes through to whoever
// called handle.
HttpResponse RestApi::handle(const HttpRequest &request, const QString &path, const Caller &caller)
{
    try {
        checkProfile(request);
        if (path.startsWith(QStringLiteral("/rpc/"))) {
            if (request.method != "POST" && request.method != "GET") {
                throw RestError(405, QStringLiteral("PGRST101"),
                                QStringLiteral("Only GET and POST are allowed for functions"));
            }
            return call(request, path.mid(5), caller);
        }
        const QString name = path.mid(1);
        // A name with a slash is never looked up, so deeper paths end in the same 404 as an
        // unknown table.
        const Table *table = name.contains(u'/') ? nullptr : Schema::table(name);
        if (!table) {
            throw RestError(404, QStringLiteral("PGRST205"),
                            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name));
        }
        const QByteArray &method = request.method;
        if (method == "GET" || method == "HEAD") {
            return read(request, *table, caller);
        }
        if (method == "POST") {
            return insert(request, *table, caller);
        }
        if (method == "PATCH") {
            return update(request, *table, caller);
        }
        if (method == "DELETE") {
            return remove(request, *table, caller);
        }
        throw RestError(405, QStringLiteral("PGRST117"),
                        QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
    } catch (const RestError &error) {
        return errorResponse(error);
    }
}

// Chooses among three routes: count only, stored values straight to text, or row objects through
// project. Each must leave the same count behind, because the status and Content-Range are worked
// out from it afterwards. checkSelect has to run before plainKeys, which trusts the column names.
HttpResponse RestApi::read(const HttpRequest &request, const Table &table, const Caller &caller)
{
    RestQuery query = parseRestQuery(request.rawQuery);
    applyRangeHeader(request, query);
    checkSelect(table, query.select);
    const Preferences preferences = parsePreferences(request.headerValues("prefer"));
    // A HEAD with an exact count is the app's cheap question of how many rows a table holds: its range follows from
    // the count, and reading every row only to drop it cost a tenth of a second per thousand rows. An order and a
    // singular answer are still checked by reading, as their GET would.
    const bool rangeFromCount =
        preferences.countExact && request.method == "HEAD" && query.order.empty() && !wantsSingular(request);
    // Plain column lists, the app's every read, go from the stored values straight to the answer's text.
    const auto keys = rangeFromCount || wantsSingular(request) ? std::nullopt : plainKeys(table, query.select);
    std::vector<QJsonObject> rows;
    QByteArray text;
    qint64 count = 0;
    if (keys) {
        text = m_rows.selectJson(table, caller, query.where, query.order, query.limit, query.offset, *keys, &count);
    } else if (!rangeFromCount) {
        rows = m_rows.select(table, caller, query.where, query.order, query.limit, query.offset);
        count = qint64(rows.size());
    }
    std::optional<qint64> total;
    // The count takes the filter but neither limit nor offset, so it is the number of all matching
    // rows.
    if (preferences.countExact) {
        total = m_rows.count(table, caller, query.where);
        if (query.offset > 0 && query.offset >= *total) {
            throw RestError(416, QStringLiteral("PGRST103"), QStringLiteral("Requested range not satisfiable"),
                            QStringLiteral("An offset of %1 was requested, but there are only %2 rows.")
                                .arg(query.offset)
                                .arg(*total));
        }
    }
    if (rangeFromCount) {
        // Works out how many rows a read would have returned. With 25 matching rows, offset 20 and
        // limit 10, the remaining 5 are within the limit, so count is 5 and the range "20-24/25".
        count = qBound(qint64(0), *total - query.offset, query.limit.value_or(*total));
    }
    // Partial content can only be claimed when the total is known. Ten rows from offset 0 of 25
    // give 206; all 25 give 200, and so does every read without an exact count.
    const bool partial = total && (query.offset > 0 || query.offset + count < *total);
    HttpResponse response;
    if (keys) {
        response.status = partial ? 206 : 200;
        response.body = std::move(text);
        response.setHeader("Content-Type", "application/json; charset=utf-8");
    } else {
        // On the count-only route rows is empty, so the body is an empty array while the range
        // below still describes the counted rows.
        response = rowsAnswer(partial ? 206 : 200, request, projectAll(rows, query.select));
    }
    response.setHeader("Content-Range", contentRange(query.offset, count, total));
    response.setHeader("Content-Location", "/" + table.name.toUtf8() +
                                               (request.rawQuery.isEmpty() ? QByteArray() : "?" + request.rawQuery));
    response.setHeader("Range-Unit", "items");
    setApplied(response, preferences);
    return response;
}

// Everything that can be refused without the database, namely the select list, the body and the
// insert limit, is checked before the write begins.
HttpResponse RestApi::insert(const HttpRequest &request, const Table &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(request.rawQuery);
    checkSelect(table, query.select);
    const Preferences preferences = parsePreferences(request.headerValues("prefer"));
    const std::vector<QJsonObject> objects = bodyObjects(request, true);
    checkInsertLimit(request, table, int(objects.size()));
    Rows::Resolution resolution = Rows::Resolution::none;
    if (preferences.resolution == Preferences::Resolution::mergeDuplicates) {
        resolution = Rows::Resolution::merge;
    } else if (preferences.resolution == Preferences::Resolution::ignoreDuplicates) {
        resolution = Rows::Resolution::ignore;
    }
    // A table that can't be selected from never returns its rows, even when asked to. The answer
    // is then an empty 201, and the singular check is skipped with it.
    const bool representation = preferences.returning == Preferences::Return::representation && table.canSelect;
    Rows::InsertResult result;
    HttpResponse response;
    m_rows.write([&] {
        result = m_rows.insert(table, caller, objects, query.columns, resolution, query.onConflict);
        if (representation) {
            // A singular answer that doesn't hold exactly one row undoes the write, as PostgREST does.
            response = rowsAnswer(201, request, projectAll(result.rows, query.select));
        }
    });
    if (!representation) {
        response = HttpResponse::empty(201);
    }
    // A merge that only changed existing rows created nothing, so it answers 200. One new row
    // among them is enough to keep 201.
    if (resolution == Rows::Resolution::merge && result.inserted == 0 && !result.rows.empty()) {
        response.status = 200;
    }
    response.setHeader("Content-Range",
                       "*/" + (preferences.countExact ? QByteArray::number(qint64(result.rows.size())) : "*"));
    setApplied(response, preferences);
    return response;
}

HttpResponse RestApi::update(const HttpRequest &request, const Table &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(request.rawQuery);
    checkSelect(table, query.select);
    const Preferences preferences = parsePreferences(request.headerValues("prefer"));
    const std::vector<QJsonObject> objects = bodyObjects(request, false);
    // Without this check, a request that carries no filter would change every row the caller can
    // reach.
    if (query.where.isEmpty()) {
        throw RestError(400, QStringLiteral("21000"), QStringLiteral("UPDATE requires a WHERE clause"));
    }
    const bool representation = preferences.returning == Preferences::Return::representation;
    std::vector<QJsonObject> rows;
    HttpResponse response = HttpResponse::empty(204);
    m_rows.write([&] {
        rows = m_rows.update(table, caller, query.where, objects.front());
        // A singular request is checked even when no rows are to be returned: the answer is built
        // only so that rowsAnswer can throw and undo the write, and is then dropped, leaving the
        // 204.
        if (representation || wantsSingular(request)) {
            const HttpResponse answer = rowsAnswer(200, request, projectAll(rows, query.select));
            if (representation) {
                response = answer;
            }
        }
    });
    const qint64 count = qint64(rows.size());
    response.setHeader("Content-Range", (count == 0 ? QByteArray("*") : "0-" + QByteArray::number(count - 1)) + "/" +
                                            (preferences.countExact ? QByteArray::number(count) : QByteArray("*")));
    setApplied(response, preferences);
    return response;
}

HttpResponse RestApi::remove(const HttpRequest &request, const Table &table, const Caller &caller)
{
    const RestQuery query = parseRestQuery(request.rawQuery);
    checkSelect(table, query.select);
    const Preferences preferences = parsePreferences(request.headerValues("prefer"));
    if (query.where.isEmpty()) {
        throw RestError(400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"));
    }
    const bool representation = preferences.returning == Preferences::Return::representation;
    std::vector<QJsonObject> rows;
    HttpResponse response = HttpResponse::empty(204);
    m_rows.write([&] {
        // The removed rows come back from the delete itself, because afterwards there is nothing
        // left to read for the answer or the count.
        rows = m_rows.remove(table, caller, query.where);
        if (representation || wantsSingular(request)) {
            const HttpResponse answer = rowsAnswer(200, request, projectAll(rows, query.select));
            if (representation) {
                response = answer;
            }
        }
    });
    response.setHeader("Content-Range",
                       "*/" + (preferences.countExact ? QByteArray::number(qint64(rows.size())) : QByteArray("*")));
    setApplied(response, preferences);
    return response;
}

// Collects the arguments, runs the procedure in a write block whether it came by GET or POST, and
// picks the answer's form from the kind of value returned.
HttpResponse RestApi::call(const HttpRequest &request, const QString &name, const Caller &caller)
{
    QJsonObject arguments;
    // A POST with a blank body is a call without arguments, not a parse error.
    if (request.method == "POST" && !request.body.trimmed().isEmpty()) {
        arguments = bodyObjects(request, false).front();
    } else if (request.method == "GET") {
        for (const QByteArray &pair : request.rawQuery.split('&')) {
            const qsizetype equals = pair.indexOf('=');
            // Pairs without "=" or with an empty name are skipped. Values arrive as strings
            // whatever they look like, and a repeated name keeps its last value.
            if (equals > 0) {
                arguments.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                                 textFromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1))));
            }
        }
    }
    // These procedures hand over finished JSON text, which becomes the body as it is, without
    // being parsed and written again.
    if (m_procedures.answersText(name)) {
        HttpResponse response;
        m_rows.write([&] { response.body = m_procedures.callText(name, caller, arguments); });
        response.setHeader("Content-Type", "application/json; charset=utf-8");
        return response;
    }
    QJsonValue result;
    m_rows.write([&] { result = m_procedures.call(name, caller, arguments); });
    // Undefined means the procedure has nothing to return. A JSON null is a value of its own and
    // goes on to the last branch with the plain strings, numbers and booleans.
    if (result.isUndefined()) {
        return HttpResponse::empty(204);
    }
    if (result.isObject()) {
        return HttpResponse::json(200, result.toObject());
    }
    if (result.isArray()) {
        return HttpResponse::json(200, result.toArray());
    }
    HttpResponse response;
    response.body = jsonText(result).toUtf8();
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    return response;
}

} // namespace tandro::service
