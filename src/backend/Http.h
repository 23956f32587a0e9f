// HTTP on QNetworkAccessManager: one request, one answer, with a time-out on the steady clock and cancellation
// that aborts the request. Every status is an answer; only a missing answer is an error.
#pragma once

#include "platform/Async.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tandro {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

using QueryItems = QList<std::pair<QString, QString>>;

// `url` with its query replaced by `items` in order, each key and value percent-encoded except for the unreserved
// characters and ",():*!$'@/" (which PostgREST's grammar uses and which need no escaping in a query). "+", "&",
// "=", "#", "%" and spaces are always escaped, so no server can read a value differently.
QUrl withQuery(QUrl url, const QueryItems &items);
QByteArray encodeQueryComponent(QStringView text);

// The value of the first header named `name` (compared without regard to case); empty when there is none.
QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name);

struct HttpRequest
{
    static constexpr std::chrono::milliseconds DefaultTimeout{60000};

    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers; // in the order they are sent
    QByteArray body;
    std::chrono::milliseconds timeout = DefaultTimeout;

    // Replaces every header of that name (case-insensitive) by one with this value.
    void setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }

    bool operator==(const HttpRequest &) const = default;
};

struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    QByteArray header(QByteArrayView name) const { return headerValue(headers, name); }
    // The server's clock from the "Date" header; nothing when it is missing or not an HTTP date.
    std::optional<QDateTime> date() const;
};

// An HTTP date in the IMF-fixdate form ("Tue, 01 Sep 2026 10:00:00 GMT") as a UTC instant; nothing for any other
// text, ISO-8601 included.
std::optional<QDateTime> parseHttpDate(QByteArrayView text);

// The calling thread's network manager, made on its first use there: every request of that thread goes through it.
QNetworkAccessManager &threadNetworkManager();

// Sends requests on a network manager of the calling thread (one per thread, made on first use), so any thread with
// an event loop may send; the coroutine resumes on that thread.
//
// send() answers every HTTP status as an HttpResponse. It throws NetworkError when no answer came (refused
// connection, broken transfer, or no complete answer within the request's time-out, measured on `clock`), and
// CancelledError when `token` was cancelled: the request is aborted then, and never reported as a failure. An
// answer that has fully arrived is an answer, even when the time-out came due while it was on its way in.
//
// `clock` must outlive the Http. The Http may go while its sends are under way (their awaiting tasks are owned
// elsewhere): it then aborts their requests, and each send ends with CancelledError, touching neither the Http nor
// its clock again.
class Http
{
public:
    explicit Http(SteadyClock &clock = SteadyClock::system());
    ~Http();
    Http(const Http &) = delete;
    Http &operator=(const Http &) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token) const;
    // The same, reporting the request body's bytes sent so far and in all (0 or less: unknown) as they go, on the
    // calling thread.
    using UploadProgress = std::function<void(qint64 sent, qint64 total)>;
    QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken token, UploadProgress uploadProgress) const;

    SteadyClock &clock() const { return *m_clock; }

private:
    struct Sends;

    SteadyClock *m_clock;
    // Shared with every send under way, which may outlive this object.
    std::shared_ptr<Sends> m_sends;
};

} // namespace tandro
