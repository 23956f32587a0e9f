// The typed PostgREST query builder: reads with column lists, filters, order, limits and exact counts; inserts,
// updates, upserts and deletes; procedure calls. It produces the protocol's URLs, headers and bodies, and reads
// back rows, the exact count from Content-Range and the server's Date.
#pragma once

#include "backend/BackendErrors.h"
#include "backend/Http.h"
#include "platform/Async.h"
#include "platform/Errors.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <optional>

namespace tandro {

// Sends a request with the client's key and the signed-in user's bearer added. Implemented by BackendClient.
class RequestSender
{
public:
    virtual ~RequestSender() = default;
    virtual QCoro::Task<HttpResponse> sendAuthorized(HttpRequest request, CancelToken token) = 0;
};

// A value in a filter, written as PostgREST reads it: text as is, numbers in C locale, booleans as true/false,
// UUIDs in upper-case hyphenated form, instants as "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC. Pass text for any other
// form (such as a lower-case UUID).
class FilterValue
{
public:
    FilterValue(const QString &text)
        : m_text(text)
    {}
    FilterValue(const char *text)
        : m_text(QString::fromUtf8(text))
    {}
    FilterValue(QLatin1StringView text)
        : m_text(text)
    {}
    FilterValue(int number)
        : m_text(QString::number(number))
    {}
    FilterValue(qint64 number)
        : m_text(QString::number(number))
    {}
    FilterValue(double number);
    FilterValue(bool value)
        : m_text(value ? QStringLiteral("true") : QStringLiteral("false"))
    {}
    FilterValue(const QUuid &uuid);
    FilterValue(const QDateTime &instant);

    const QString &text() const { return m_text; }

private:
    QString m_text;
};

enum class SortOrder { ascending, descending };
// Without a nulls option the database's default applies (last when ascending, first when descending).
enum class NullsOrder { unspecified, first, last };

// The parts of a filter inside or=(...): each gives "column.op.value".
namespace condition {
QString eq(const QString &column, const FilterValue &value);
QString neq(const QString &column, const FilterValue &value);
QString gt(const QString &column, const FilterValue &value);
QString gte(const QString &column, const FilterValue &value);
QString lt(const QString &column, const FilterValue &value);
QString lte(const QString &column, const FilterValue &value);
QString in(const QString &column, const QList<FilterValue> &values);
QString isNull(const QString &column);
QString isNotNull(const QString &column);
} // namespace condition

// A value inside a list ("in.(...)" or "or=(...)") double-quoted when it holds a delimiter of the grammar (",", "(",
// ")", '"', "\", or surrounding spaces), with '"' and "\" escaped.
QString quotedListValue(const QString &value);

// The total after the slash of a Content-Range header ("0-999/2500" gives 2500, "*/0" gives 0); nothing for "*"
// or a header of another form.
std::optional<qint64> parseContentRangeTotal(QStringView header);

// One REST answer that succeeded (2xx).
struct RestResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    std::optional<qint64> count;   // the exact count, when one was asked for and the answer carries it
    std::optional<QDateTime> date; // the server's clock from the Date header

    // The body as JSON (null for an empty body); DecodeError when it is not JSON.
    QJsonValue json() const;
    // The body as an array of row objects / as one object; DecodeError otherwise.
    QJsonArray rows() const;
    QJsonObject object() const;

    // Rows decoded with the record's strict decoder; the first row that fails fails the whole answer.
    template <typename T>
    QList<T> decodeRows() const
    {
        QList<T> result;
        const QJsonArray array = rows();
        result.reserve(array.size());
        for (const QJsonValue value : array) {
            if (!value.isObject()) {
                throw DecodeError(QStringLiteral("The server sent a row that isn't an object."));
            }
            result.append(T::fromJson(value.toObject()));
        }
        return result;
    }
    template <typename T>
    T decodeObject() const
    {
        return T::fromJson(object());
    }
};

// A request under construction: filters, order, limit and the form of the answer. Every builder call returns the
// query itself, so calls chain. execute() sends it and gives the answer, or throws PostgrestError (a refusal, with
// the server's code such as "42703"), NetworkError, DecodeError or CancelledError.
class RestQuery
{
public:
    RestQuery(RequestSender *sender, HttpRequest request);

    RestQuery &eq(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("eq"), value);
    }
    RestQuery &neq(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("neq"), value);
    }
    RestQuery &gt(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("gt"), value);
    }
    RestQuery &gte(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("gte"), value);
    }
    RestQuery &lt(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("lt"), value);
    }
    RestQuery &lte(const QString &column, const FilterValue &value)
    {
        return filter(column, QStringLiteral("lte"), value);
    }
    RestQuery &in(const QString &column, const QList<FilterValue> &values);
    RestQuery &notIn(const QString &column, const QList<FilterValue> &values);
    RestQuery &isNull(const QString &column);
    RestQuery &isNotNull(const QString &column);
    // "column=not.<op>.<value>", e.g. notFilter("status", "eq", "done").
    RestQuery &notFilter(const QString &column, const QString &op, const FilterValue &value);
    // "or=(a,b,...)" from conditions made with the `condition` helpers.
    RestQuery &orFilter(const QStringList &conditions);
    // "column=<op>.<value>" for any other operator of the grammar.
    RestQuery &filter(const QString &column, const QString &op, const FilterValue &value);

    RestQuery &order(const QString &column, SortOrder order = SortOrder::ascending,
                     NullsOrder nulls = NullsOrder::unspecified);
    RestQuery &limit(int count);
    // Answer with one bare object: no row or several rows fail with code "PGRST116".
    RestQuery &single();
    // Writes: answer with the written rows ("return=representation"), with `columns` when given.
    RestQuery &returning(const QString &columns = QStringLiteral("*"));
    RestQuery &timeout(std::chrono::milliseconds timeout);

    // The request as it will go out, before the sender adds the key and the bearer.
    HttpRequest request() const;
    QCoro::Task<RestResponse> execute(CancelToken token) const;

private:
    friend class RestTable;

    RequestSender *m_sender;
    HttpRequest m_base;   // method, endpoint, body, time-out
    QueryItems m_leading; // select, columns, on_conflict
    QueryItems m_filters;
    QStringList m_order;
    std::optional<int> m_limit;
    QString m_resolution;
    bool m_returning = false;
    bool m_countExact = false;
    bool m_single = false;
};

struct SelectOptions
{
    bool countExact = false; // "Prefer: count=exact": the total comes back in RestResponse::count
    bool head = false;       // a HEAD request: the count without any rows
};

struct UpsertOptions
{
    QString onConflict;            // conflict target columns, "a,b"; empty: the primary key
    bool ignoreDuplicates = false; // keep existing rows untouched instead of merging
};

// One table of the REST interface.
class RestTable
{
public:
    RestTable(RequestSender *sender, QUrl endpoint, std::chrono::milliseconds timeout);

    RestQuery select(const QString &columns = QStringLiteral("*"), SelectOptions options = {}) const;
    // One row (an object) or several (an array).
    RestQuery insert(const QJsonValue &rows) const;
    RestQuery update(const QJsonObject &patch) const;
    RestQuery upsert(const QJsonValue &rows, UpsertOptions options = {}) const;
    RestQuery remove() const;

private:
    RestQuery make(QByteArray method, const QJsonValue &body) const;

    RequestSender *m_sender;
    QUrl m_endpoint;
    std::chrono::milliseconds m_timeout;
};

// The error of a REST answer with a failing status.
PostgrestError postgrestErrorFromResponse(const HttpResponse &response);

} // namespace tandro
