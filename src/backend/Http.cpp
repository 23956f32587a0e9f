// Requests on the calling thread's network manager, with time-outs, cancellation and HTTP dates.
#include "backend/Http.h"

#include "backend/BackendErrors.h"
#include "platform/ReplySignals.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadStorage>

#include <array>
#include <cctype>
#include <map>

Q_LOGGING_CATEGORY(lcHttp, "tandro.backend.http")

namespace tandro {
namespace {

// One request under way, as its time-out, its token's cancellation and the end of its Http reach it. Both the
// time-out and the cancellation abort through the reply's own event loop, never inline on the caller's stack: an
// inline abort would resume the sending coroutine in the middle of whoever cancelled. A token may be cancelled on
// another thread, so the reply is reached through a lock and cleared before it goes.
struct Flight
{
    QMutex mutex;
    QNetworkReply *reply = nullptr;
    bool timedOut = false;

    void abort()
    {
        QMutexLocker locker(&mutex);
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
    void timeOut()
    {
        {
            QMutexLocker locker(&mutex);
            timedOut = true;
        }
        abort();
    }
};

NetworkError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return NetworkError::Kind::unreachable;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return NetworkError::Kind::timedOut;
    default:
        return NetworkError::Kind::failed;
    }
}

bool isTwoDigits(QByteArrayView text, qsizetype at)
{
    return text.size() >= at + 2 && std::isdigit(static_cast<unsigned char>(text[at])) &&
           std::isdigit(static_cast<unsigned char>(text[at + 1]));
}

int twoDigits(QByteArrayView text, qsizetype at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

} // namespace

QNetworkAccessManager &threadNetworkManager()
{
    static QThreadStorage<QNetworkAccessManager *> managers;
    if (!managers.hasLocalData()) {
        auto *manager = new QNetworkAccessManager();
        // Connections are reused across requests; nothing is cached to disk.
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        managers.setLocalData(manager);
    }
    return *managers.localData();
}

// The sends under way of one Http, with the id of each one's time-out on the Http's clock. A send that resumes
// takes itself out under the lock, so it either finds the Http alive (and the clock with it) for as long as it
// holds the lock, or finds it gone and touches neither.
struct Http::Sends
{
    QMutex mutex;
    bool isGone = false;
    quint64 nextId = 1;
    std::map<quint64, std::pair<std::shared_ptr<Flight>, quint64>> flights; // send id -> (flight, time-out id)
};

Http::Http(SteadyClock &clock)
    : m_clock(&clock)
    , m_sends(std::make_shared<Sends>())
{}

Http::~Http()
{
    QMutexLocker locker(&m_sends->mutex);
    m_sends->isGone = true;
    for (const auto &[id, flight] : m_sends->flights) {
        m_clock->unschedule(flight.second);
        flight.first->abort();
    }
    m_sends->flights.clear();
}

QByteArray encodeQueryComponent(QStringView text)
{
    return QUrl::toPercentEncoding(text.toString(), QByteArrayLiteral(",():*!$'@/"));
}

QUrl withQuery(QUrl url, const QueryItems &items)
{
    QByteArray query;
    for (const auto &[key, value] : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += encodeQueryComponent(key) + '=' + encodeQueryComponent(value);
    }
    if (items.isEmpty()) {
        url.setQuery(QString());
    } else {
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QByteArray headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    headers.removeIf([&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

std::optional<QDateTime> HttpResponse::date() const
{
    return parseHttpDate(header("Date"));
}

std::optional<QDateTime> parseHttpDate(QByteArrayView text)
{
    // "Tue, 01 Sep 2026 10:00:00 GMT": fixed width, so every field sits at a known offset.
    static constexpr std::array<const char *, 7> Weekdays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<const char *, 12> Months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    text = text.trimmed();
    if (text.size() != 29 || text.sliced(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.sliced(25) != " GMT") {
        return std::nullopt;
    }
    int weekday = 0;
    while (weekday < 7 && text.first(3) != QByteArrayView(Weekdays[weekday])) {
        ++weekday;
    }
    int month = 0;
    while (month < 12 && text.sliced(8, 3) != QByteArrayView(Months[month])) {
        ++month;
    }
    if (weekday == 7 || month == 12 || !isTwoDigits(text, 5) || !isTwoDigits(text, 12) || !isTwoDigits(text, 14) ||
        !isTwoDigits(text, 17) || !isTwoDigits(text, 20) || !isTwoDigits(text, 23)) {
        return std::nullopt;
    }
    const QDate date(twoDigits(text, 12) * 100 + twoDigits(text, 14), month + 1, twoDigits(text, 5));
    const QTime time(twoDigits(text, 17), twoDigits(text, 20), twoDigits(text, 23));
    if (!date.isValid() || !time.isValid() || date.dayOfWeek() != weekday + 1) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

QCoro::Task<HttpResponse> Http::send(HttpRequest request, CancelToken token) const
{
    return send(std::move(request), std::move(token), UploadProgress());
}

QCoro::Task<HttpResponse> Http::send(HttpRequest request, CancelToken token, UploadProgress uploadProgress) const
{
    token.throwIfCancelled();
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkAccessManager &manager = threadNetworkManager();
    QNetworkReply *reply = nullptr;
    if (request.method == "GET") {
        reply = manager.get(networkRequest);
    } else if (request.method == "HEAD") {
        reply = manager.head(networkRequest);
    } else {
        reply = manager.sendCustomRequest(networkRequest, request.method, request.body);
    }
    if (uploadProgress) {
        ReplySignals &replySignals = ReplySignals::of(reply);
        QObject::connect(&replySignals, &ReplySignals::uploadProgress, &replySignals, std::move(uploadProgress));
    }
    QElapsedTimer elapsed;
    elapsed.start();

    // Everything the send needs after its wait is held by its frame: the Http may be gone by then.
    const std::shared_ptr<Sends> sends = m_sends;
    SteadyClock *const clock = m_clock;
    auto flight = std::make_shared<Flight>();
    flight->reply = reply;
    quint64 sendId = 0;
    {
        QMutexLocker locker(&sends->mutex);
        sendId = sends->nextId++;
        const quint64 timer = clock->schedule(clock->now() + request.timeout, [flight] { flight->timeOut(); });
        sends->flights.emplace(sendId, std::pair(flight, timer));
    }
    const quint64 cancelCallback = token.onCancel([flight] { flight->abort(); });

    co_await ReplyFinished{reply};

    token.removeCallback(cancelCallback);
    bool isGone = false;
    {
        QMutexLocker locker(&sends->mutex);
        isGone = sends->isGone;
        if (!isGone) {
            clock->unschedule(sends->flights.at(sendId).second);
            sends->flights.erase(sendId);
        }
    }
    bool timedOut = false;
    {
        QMutexLocker locker(&flight->mutex);
        flight->reply = nullptr;
        timedOut = flight->timedOut;
    }
    reply->deleteLater();
    if (isGone) {
        throw CancelledError(); // its Http went; nobody waits for this answer any more
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The path only: queries can hold signed tokens, and headers hold keys.
    const QString where = QString::fromLatin1(request.method) + u' ' + request.url.path();
    if (token.isCancelled()) {
        qCDebug(lcHttp).noquote() << where << "cancelled";
        throw CancelledError();
    }
    // The time-out may have come due while the answer was on its way in: an answer that arrived whole wins.
    if (timedOut && reply->error() == QNetworkReply::OperationCanceledError) {
        qCInfo(lcHttp).noquote() << where << "timed out after" << elapsed.elapsed() << "ms";
        throw NetworkError(NetworkError::Kind::timedOut, QStringLiteral("no answer in time"));
    }
    // Errors below 200 are the transport's (connection, proxy); a status with one of them is a broken answer.
    const int transportError = static_cast<int>(reply->error());
    if (!statusAttribute.isValid() || (transportError > 0 && transportError < 200)) {
        qCInfo(lcHttp).noquote() << where << "failed:" << reply->errorString();
        throw NetworkError(kindOf(reply->error()), reply->errorString());
    }

    HttpResponse response;
    response.status = statusAttribute.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    qCDebug(lcHttp).noquote() << where << response.status << elapsed.elapsed() << "ms";
    co_return response;
}

} // namespace tandro
