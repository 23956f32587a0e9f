// URLs, headers and bodies of PostgREST requests, and the reading of their answers.
#include "backend/RestQuery.h"

#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

// Turns chained builder calls into one PostgREST request, and its response into rows, an object, a
// count or an error. RestTable::make() fixes method, endpoint, body and time-out; the builder
// calls then only collect query items and flags in the RestQuery, and request() assembles the URL
// and headers from them. execute() hands the result to run(), which sends it through the
// RequestSender, throws PostgrestError on a failing status and otherwise fills a RestResponse.
// Values are quoted where they go into a list or an or-condition; filter() writes its value as is.
Q_LOGGING_CATEGORY(lcRest, "tandro.backend.rest")

namespace tandro {
namespace {

constexpr QLatin1StringView KeyDetails("details");

// Quotes each item on its own, so a comma inside a value can't split it: 1 and "a,b" give
// (1,"a,b"). An empty list gives "()".
QString listOf(const QList<FilterValue> &values)
{
    QStringList items;
    items.reserve(values.size());
    for (const FilterValue &value : values) {
        items.append(quotedListValue(value.text()));
    }
    return u'(' + items.join(u',') + u')';
}

// Quotes the value because a comma or parenthesis in it would otherwise end the condition inside
// or=(...): name, eq and "a,b" give name.eq."a,b".
QString conditionText(const QString &column, QLatin1StringView op, const FilterValue &value)
{
    return column + u'.' + op + u'.' + quotedListValue(value.text());
}

// A free coroutine that takes its request by value, so the RestQuery it came from need not outlive
// the task. The sender is a plain pointer and must stay alive until the task ends.
QCoro::Task<RestResponse> run(RequestSender *sender, HttpRequest request, bool countRequested, CancelToken token)
{
    HttpResponse response = co_await sender->sendAuthorized(std::move(request), token);
    // Checked before the status, so a cancelled call ends as cancelled even when the server
    // refused it.
    token.throwIfCancelled();
    if (!response.isSuccess()) {
        PostgrestError error = postgrestErrorFromResponse(response);
        qCInfo(lcRest).noquote() << "refused:" << error.status() << error.code();
        throw error;
    }
    RestResponse answer;
    answer.status = response.status;
    answer.date = response.date();
    // A missing or unreadable Content-Range leaves the count empty and doesn't fail the answer.
    if (countRequested) {
        answer.count = parseContentRangeTotal(QString::fromLatin1(response.header("Content-Range")));
    }
    // Must come after the Date and Content-Range reads above, since it empties the response's
    // headers.
    answer.headers = std::move(response.headers);
    answer.body = std::move(response.body);
    co_return answer;
}

} // namespace

FilterValue::FilterValue(double number)
    : m_text(QString::number(number, 'g', 17))
{}

FilterValue::FilterValue(const QUuid &uuid)
    : m_text(uuidText(uuid))
{}

FilterValue::FilterValue(const QDateTime &instant)
    : m_text(instant.toUTC().toString(Qt::ISODateWithMs))
{}

namespace condition {

QString eq(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("eq"), value);
}
QString neq(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("neq"), value);
}
QString gt(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("gt"), value);
}
QString gte(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("gte"), value);
}
QString lt(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("lt"), value);
}
QString lte(const QString &column, const FilterValue &value)
{
    return conditionText(column, QLatin1StringView("lte"), value);
}
QString in(const QString &column, const QList<FilterValue> &values)
{
    // Bypasses conditionText(), which would see the list's own parentheses and quote the whole
    // list as a single value.
    return column + QStringLiteral(".in.") + listOf(values);
}
QString isNull(const QString &column)
{
    return column + QStringLiteral(".is.null");
}
QString isNotNull(const QString &column)
{
    // The negation stands between column and operator, as it does in RestQuery::isNotNull().
    return column + QStringLiteral(".not.is.null");
}

} // namespace condition

QString quotedListValue(const QString &value)
{
    // The empty check has to come first: front() and back() need at least one character. An empty
    // value is written as "" so that it still counts as an item.
    const bool needsQuotes = value.isEmpty() || value.contains(u',') || value.contains(u'(') || value.contains(u')') ||
                             value.contains(u'"') || value.contains(u'\\') || value.front().isSpace() ||
                             value.back().isSpace();
    if (!needsQuotes) {
        return value;
    }
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // for a quote would be doubled too. The value a"b\c ends up as "a\"b\\c".
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

std::optional<qint64> parseContentRangeTotal(QStringView header)
{
    const qsizetype slash = header.lastIndexOf(u'/');
    if (slash < 0) {
        return std::nullopt;
    }
    const QStringView range = header.first(slash).trimmed();
    // "*" means that no range of rows was returned, so only the total is checked. Any other range
    // must be two numbers in ascending order: "0-999" passes, while "5-2" and "-5" make the whole
    // header unreadable.
    if (range != u"*") {
        const qsizetype dash = range.indexOf(u'-');
        bool firstOk = false;
        bool lastOk = false;
        if (dash < 0) {
            return std::nullopt;
        }
        const qint64 first = range.first(dash).toLongLong(&firstOk);
        const qint64 last = range.sliced(dash + 1).toLongLong(&lastOk);
        if (!firstOk || !lastOk || first > last) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 total = header.sliced(slash + 1).trimmed().toLongLong(&ok);
    if (!ok || total < 0) {
        return std::nullopt;
    }
    return total;
}

QJsonValue RestResponse::json() const
{
    // An empty body becomes null, so json() accepts it while rows() and object() throw DecodeError
    // for it.
    if (body.trimmed().isEmpty()) {
        return QJsonValue(QJsonValue::Null);
    }
    QJsonParseError error;
    // Wrapped in an array so that scalar answers of procedures parse too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    // The size check rejects bodies that are valid only because of the added brackets: 42 becomes
    // [42] and passes, but "1,2" becomes a list of two and is refused.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        throw DecodeError(QStringLiteral("The server's answer isn't valid JSON."));
    }
    return document.array().first();
}

QJsonArray RestResponse::rows() const
{
    const QJsonValue value = json();
    if (!value.isArray()) {
        throw DecodeError(QStringLiteral("The server's answer isn't a list of rows."));
    }
    return value.toArray();
}

QJsonObject RestResponse::object() const
{
    const QJsonValue value = json();
    if (!value.isObject()) {
        throw DecodeError(QStringLiteral("The server's answer isn't a single row."));
    }
    return value.toObject();
}

PostgrestError postgrestErrorFromResponse(const HttpResponse &response)
{
    // Not the REST service's body (a gateway page, or nothing at all): empty, and the status is all there is.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    // A key the body lacks falls back to an empty string, so the error can be built from any body.
    const auto text = [&body](QLatin1StringView key) { return json::lenientString(body, key, QString()); };
    return PostgrestError(response.status, text(KeyCode), text(KeyMessage), text(KeyDetails), text(KeyHint));
}

RestQuery::RestQuery(RequestSender *sender, HttpRequest request)
    : m_sender(sender)
    , m_base(std::move(request))
{}

// Items are appended and not keyed by column, so gte and lt on the same column both go out and
// form a range. The value isn't quoted here, which lets in() and notIn() pass a list already
// written by listOf().
RestQuery &RestQuery::filter(const QString &column, const QString &op, const FilterValue &value)
{
    m_filters.append({column, op + u'.' + value.text()});
    return *this;
}

RestQuery &RestQuery::in(const QString &column, const QList<FilterValue> &values)
{
    return filter(column, QStringLiteral("in"), listOf(values));
}

RestQuery &RestQuery::notIn(const QString &column, const QList<FilterValue> &values)
{
    return filter(column, QStringLiteral("not.in"), listOf(values));
}

RestQuery &RestQuery::isNull(const QString &column)
{
    return filter(column, QStringLiteral("is"), QStringLiteral("null"));
}

RestQuery &RestQuery::isNotNull(const QString &column)
{
    return filter(column, QStringLiteral("not.is"), QStringLiteral("null"));
}

RestQuery &RestQuery::notFilter(const QString &column, const QString &op, const FilterValue &value)
{
    return filter(column, QStringLiteral("not.") + op, value);
}

// The conditions are joined as they are, so each must already carry its own quoting. For example,
// a.eq.1 and b.is.null give or=(a.eq.1,b.is.null).
RestQuery &RestQuery::orFilter(const QStringList &conditions)
{
    m_filters.append({QStringLiteral("or"), u'(' + conditions.join(u',') + u')'});
    return *this;
}

// Terms add up over several calls, the first being the primary sort key. A descending column with
// nulls last gives "column.desc.nullslast".
RestQuery &RestQuery::order(const QString &column, SortOrder order, NullsOrder nulls)
{
    QString term = column + (order == SortOrder::ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    switch (nulls) {
    case NullsOrder::unspecified:
        break;
    case NullsOrder::first:
        term += QStringLiteral(".nullsfirst");
        break;
    case NullsOrder::last:
        term += QStringLiteral(".nullslast");
        break;
    }
    m_order.append(term);
    return *this;
}

RestQuery &RestQuery::limit(int count)
{
    m_limit = count;
    return *this;
}

RestQuery &RestQuery::single()
{
    m_single = true;
    return *this;
}

RestQuery &RestQuery::returning(const QString &columns)
{
    m_returning = true;
    // Drops the select of an earlier call, so the last call decides the columns. For "*" none is
    // added and only the Prefer header asks for the rows.
    m_leading.removeIf([](const auto &item) { return item.first == QLatin1String("select"); });
    QString compactColumns = columns;
    compactColumns.remove(u' ');
    if (compactColumns != QLatin1String("*")) {
        m_leading.prepend({QStringLiteral("select"), compactColumns});
    }
    return *this;
}

RestQuery &RestQuery::timeout(std::chrono::milliseconds timeout)
{
    // Replaces the table's time-out that make() put into the base request, for this query only.
    m_base.timeout = timeout;
    return *this;
}

// Works on a copy of the base request and changes no member, so it can be called repeatedly, for
// instance before execute().
HttpRequest RestQuery::request() const
{
    HttpRequest request = m_base;
    QueryItems items = m_leading;
    items.append(m_filters);
    if (!m_order.isEmpty()) {
        items.append({QStringLiteral("order"), m_order.join(u',')});
    }
    // Tests whether a limit was set, not its value, so limit(0) is sent as well.
    if (m_limit) {
        items.append({QStringLiteral("limit"), QString::number(*m_limit)});
    }
    request.url = withQuery(request.url, items);

    // All preferences share one header. An upsert that returns its rows sends
    // "resolution=merge-duplicates, return=representation".
    QList<QByteArray> prefer;
    if (!m_resolution.isEmpty()) {
        prefer.append("resolution=" + m_resolution.toLatin1());
    }
    if (m_returning) {
        prefer.append("return=representation");
    }
    if (m_countExact) {
        prefer.append("count=exact");
    }
    if (!prefer.isEmpty()) {
        request.setHeader("Prefer", prefer.join(", "));
    }
    if (m_single) {
        request.setHeader("Accept", "application/vnd.pgrst.object+json");
    }
    return request;
}

QCoro::Task<RestResponse> RestQuery::execute(CancelToken token) const
{
    return run(m_sender, request(), m_countExact, std::move(token));
}

RestTable::RestTable(RequestSender *sender, QUrl endpoint, std::chrono::milliseconds timeout)
    : m_sender(sender)
    , m_endpoint(std::move(endpoint))
    , m_timeout(timeout)
{}

// An undefined body stands for a request without one: neither body nor Content-Type is set, as
// select() and remove() need.
RestQuery RestTable::make(QByteArray method, const QJsonValue &body) const
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = m_endpoint;
    request.timeout = m_timeout;
    if (body.isObject()) {
        request.body = json::compact(body.toObject());
    } else if (body.isArray()) {
        request.body = json::compact(body.toArray());
    }
    if (!body.isUndefined()) {
        request.setHeader("Content-Type", "application/json");
    }
    return RestQuery(m_sender, std::move(request));
}

// The count flag travels with the query: request() turns it into a preference and run() then reads
// the total. With head there is no body to decode, so use count and not rows().
RestQuery RestTable::select(const QString &columns, SelectOptions options) const
{
    RestQuery query = make(options.head ? "HEAD" : "GET", QJsonValue(QJsonValue::Undefined));
    QString compactColumns = columns;
    compactColumns.remove(u' ');
    query.m_leading.append({QStringLiteral("select"), compactColumns});
    query.m_countExact = options.countExact;
    return query;
}

namespace {

// The union of the keys of several rows, in order of first appearance, as "a","b" (missing keys become null).
QString columnsOf(const QJsonArray &rows)
{
    QStringList columns;
    QSet<QString> seen;
    for (const QJsonValue row : rows) {
        const QJsonObject object = row.toObject();
        // QJsonObject iterates its keys in sorted order, so rows {"b","a"} and {"c","a"} give
        // "a","b","c".
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                columns.append(u'"' + it.key() + u'"');
            }
        }
    }
    return columns.join(u',');
}

} // namespace

RestQuery RestTable::insert(const QJsonValue &rows) const
{
    RestQuery query = make("POST", rows);
    // Only an array needs the column list, because its rows may differ in their keys; a single
    // object names its own columns.
    if (rows.isArray()) {
        query.m_leading.append({QStringLiteral("columns"), columnsOf(rows.toArray())});
    }
    return query;
}

// Adds no filter itself: the caller has to chain one to restrict which rows are changed. The same
// holds for remove().
RestQuery RestTable::update(const QJsonObject &patch) const
{
    return make("PATCH", patch);
}

RestQuery RestTable::upsert(const QJsonValue &rows, UpsertOptions options) const
{
    RestQuery query = make("POST", rows);
    if (!options.onConflict.isEmpty()) {
        query.m_leading.append({QStringLiteral("on_conflict"), options.onConflict});
    }
    if (rows.isArray()) {
        query.m_leading.append({QStringLiteral("columns"), columnsOf(rows.toArray())});
    }
    // Set in both cases, since this preference is what makes the POST an upsert and not a plain
    // insert.
    query.m_resolution =
        options.ignoreDuplicates ? QStringLiteral("ignore-duplicates") : QStringLiteral("merge-duplicates");
    return query;
}

RestQuery RestTable::remove() const
{
    return make("DELETE", QJsonValue(QJsonValue::Undefined));
}

} // namespace tandro
