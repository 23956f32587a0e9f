// Storage requests: upload, signed URLs, and the service's error body.
#include "backend/StorageBucket.h"

#include "platform/Json.h"
#include "platform/JsonKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

// Builds the HTTP requests for one bucket, sends them and turns the answers into objects, URLs or
// typed errors. Each call makes its request with the matching request method and awaits send(),
// which throws on a failing status, so the decoding after it sees successful answers only.
// encodedBase() underlies both the request addresses and the signed URLs handed back. The calls
// change no member, but they use the raw sender pointer and may read the storage base after
// waiting, so sender and bucket must outlive a running call.
Q_LOGGING_CATEGORY(lcStorage, "tandro.backend.storage")

namespace tandro {
namespace {

constexpr QLatin1StringView KeyStatusCode("statusCode");
// JSON member lookup is case-sensitive, so the capitals here matter.
constexpr QLatin1StringView KeyObjectKey("Key");
constexpr QLatin1StringView KeyObjectId("Id");
constexpr QLatin1StringView KeyLinkExpiresIn("expiresIn");
constexpr QLatin1StringView KeyPaths("paths");
constexpr QLatin1StringView KeySignedURL("signedURL");

// Takes text or a number, so "404" and 404 both give "404". A missing member or another type gives
// an empty string, which storageErrorFromResponse() treats as absent.
QString textOf(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return QString::number(value.toInteger());
    }
    return QString();
}

QCoro::Task<HttpResponse> send(RequestSender *sender, HttpRequest request, CancelToken token)
{
    HttpResponse response = co_await sender->sendAuthorized(std::move(request), token);
    // Comes before the status test, so a call cancelled while waiting ends as cancelled even when
    // the answer is an error.
    token.throwIfCancelled();
    if (!response.isSuccess()) {
        StorageError error = storageErrorFromResponse(response);
        qCInfo(lcStorage).noquote() << "refused:" << error.status() << error.statusCode() << error.code();
        throw error;
    }
    co_return response;
}

// The storage base as encoded text without trailing slashes, for appending paths that are already encoded.
QByteArray encodedBase(const QUrl &storageBase)
{
    QByteArray base = storageBase.toEncoded();
    while (base.endsWith('/')) {
        base.chop(1);
    }
    return base;
}

// The service answers signed URLs relative to /storage/v1, already percent-encoded.
QUrl absoluteSignedURL(const QUrl &storageBase, const QString &relative)
{
    // Joined as text because resolving a path with a leading slash would replace the base's own
    // path: ".../storage/v1" plus "/object/sign/docs/a.png" must keep "/storage/v1". No slash is
    // added, so the relative part has to bring its own.
    return QUrl::fromEncoded(encodedBase(storageBase) + relative.toUtf8());
}

} // namespace

// The HTTP status and the body's statusCode are kept apart, as they can differ: HTTP 400 with
// {"statusCode":"404"} gives 400 and "404". With an unreadable body and HTTP 502, statusCode
// becomes "502" and the code and message stay empty.
StorageError storageErrorFromResponse(const HttpResponse &response)
{
    // Not the service's body gives an empty object: the status is all there is.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    QString message = textOf(body, KeyMessage);
    if (message.isEmpty()) {
        message = textOf(body, KeyError);
    }
    QString statusCode = textOf(body, KeyStatusCode);
    if (statusCode.isEmpty()) {
        statusCode = QString::number(response.status);
    }
    return StorageError(response.status, statusCode, textOf(body, KeyCode), message);
}

StorageBucket::StorageBucket(RequestSender *sender, QUrl storageBase, QString bucket, std::chrono::milliseconds timeout)
    : m_sender(sender)
    , m_storageBase(std::move(storageBase))
    , m_bucket(std::move(bucket))
    , m_timeout(timeout)
{}

// For prefix "object", bucket "docs" and path "/a b/c#1.png" the result ends in
// "/object/docs/a%20b/c%231.png". Pass paths unescaped: a "%" already in one becomes "%25".
QUrl StorageBucket::objectURL(const QString &prefix, const QString &path) const
{
    // Each segment is escaped on its own, so a name with spaces, "#" or "?" stays one object name.
    QByteArray encoded = encodedBase(m_storageBase) + '/' + prefix.toUtf8() + '/' + QUrl::toPercentEncoding(m_bucket);
    // An empty path leaves the address of the bucket itself, which batch signing posts to.
    if (!path.isEmpty()) {
        QString trimmed = path;
        while (trimmed.startsWith(u'/')) {
            trimmed.remove(0, 1);
        }
        // The slash is exempt from escaping, so it still separates folders.
        encoded += '/' + QUrl::toPercentEncoding(trimmed, "/");
    }
    return QUrl::fromEncoded(encoded);
}

HttpRequest StorageBucket::uploadRequest(const QString &path, const QByteArray &data, const QString &contentType,
                                         const UploadOptions &options) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectURL(QStringLiteral("object"), path);
    request.timeout = m_timeout;
    request.body = data;
    request.setHeader("Content-Type",
                      contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8());
    request.setHeader("cache-control", options.cacheControl.toUtf8());
    request.setHeader("x-upsert", options.upsert ? "true" : "false");
    return request;
}

HttpRequest StorageBucket::signRequest(const QString &path, int expiresIn) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectURL(QStringLiteral("object/sign"), path);
    request.timeout = m_timeout;
    request.body = json::compact(QJsonObject{{KeyLinkExpiresIn, expiresIn}});
    request.setHeader("Content-Type", "application/json");
    return request;
}

HttpRequest StorageBucket::signManyRequest(const QStringList &paths, int expiresIn) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = objectURL(QStringLiteral("object/sign"), QString());
    request.timeout = m_timeout;
    // The paths travel as JSON text exactly as given, without the escaping and the removal of
    // leading slashes that objectURL() does.
    request.body =
        json::compact(QJsonObject{{KeyLinkExpiresIn, expiresIn}, {KeyPaths, QJsonArray::fromStringList(paths)}});
    request.setHeader("Content-Type", "application/json");
    return request;
}

QCoro::Task<StoredObject> StorageBucket::upload(QString path, QByteArray data, QString contentType,
                                                UploadOptions options, CancelToken token) const
{
    HttpRequest request = uploadRequest(path, data, contentType, options);
    const HttpResponse response = co_await send(m_sender, std::move(request), token);
    const QJsonObject body = json::parseObject(response.body);
    StoredObject object;
    // The service has already reported success here, so a decoding failure does not mean that
    // nothing was stored.
    object.key = json::requiredString(body, KeyObjectKey);
    object.id = json::lenientString(body, KeyObjectId);
    co_return object;
}

QCoro::Task<QUrl> StorageBucket::createSignedUrl(QString path, int expiresIn, CancelToken token) const
{
    HttpRequest request = signRequest(path, expiresIn);
    const HttpResponse response = co_await send(m_sender, std::move(request), token);
    const QJsonObject body = json::parseObject(response.body);
    co_return absoluteSignedURL(m_storageBase, json::requiredString(body, KeySignedURL));
}

// Entries keep the order of the answer; nothing here matches them to `paths` or compares the
// counts.
QCoro::Task<QList<SignedObjectURL>> StorageBucket::createSignedUrls(QStringList paths, int expiresIn,
                                                                    CancelToken token) const
{
    HttpRequest request = signManyRequest(paths, expiresIn);
    const HttpResponse response = co_await send(m_sender, std::move(request), token);
    const QJsonArray entries = json::parseArray(response.body);
    QList<SignedObjectURL> result;
    result.reserve(entries.size());
    for (const QJsonValue entry : entries) {
        if (!entry.isObject()) {
            // One entry of the wrong type fails the whole batch, unlike an entry that merely lacks
            // its URL.
            throw DecodeError(QStringLiteral("The storage service sent a signed URL entry that isn't an object."));
        }
        const QJsonObject object = entry.toObject();
        SignedObjectURL signedURL;
        signedURL.path = json::lenientString(object, KeyPath, QString());
        // Without a relative URL the entry stays in the list with `url` unset, so one refused path
        // does not cost the others their links.
        if (const std::optional<QString> relative = json::lenientString(object, KeySignedURL)) {
            signedURL.url = absoluteSignedURL(m_storageBase, *relative);
        }
        signedURL.error = json::lenientString(object, KeyError);
        result.append(signedURL);
    }
    co_return result;
}

} // namespace tandro
