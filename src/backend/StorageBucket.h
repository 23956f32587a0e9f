// One bucket of the storage service: uploads and signed download URLs, one at a time or in a batch.
#pragma once

#include "backend/RestQuery.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace tandro {

struct StoredObject
{
    QString key; // "<bucket>/<path>"
    std::optional<QString> id;

    bool operator==(const StoredObject &) const = default;
};

// One entry of a batch of signed URLs, in the order of the requested paths.
struct SignedObjectURL
{
    QString path;
    std::optional<QUrl> url;      // absolute; none when the object is missing or not the caller's
    std::optional<QString> error; // the service's text for a missing URL

    bool operator==(const SignedObjectURL &) const = default;
};

struct UploadOptions
{
    bool upsert = false; // replace an existing object instead of failing with statusCode "409"
    QString cacheControl = QStringLiteral("max-age=3600");
};

// Requests go through the client's sender (key and bearer added). Failures: StorageError (with the service's
// statusCode such as "404"), NetworkError, DecodeError, CancelledError.
class StorageBucket
{
public:
    StorageBucket(RequestSender *sender, QUrl storageBase, QString bucket, std::chrono::milliseconds timeout);

    QString name() const { return m_bucket; }

    QCoro::Task<StoredObject> upload(QString path, QByteArray data, QString contentType, UploadOptions options,
                                     CancelToken token) const;
    // A URL that downloads the object without credentials for `expiresIn` seconds.
    QCoro::Task<QUrl> createSignedUrl(QString path, int expiresIn, CancelToken token) const;
    QCoro::Task<QList<SignedObjectURL>> createSignedUrls(QStringList paths, int expiresIn, CancelToken token) const;

    // The request of each call, before the key and bearer are added (the tests pin them).
    HttpRequest uploadRequest(const QString &path, const QByteArray &data, const QString &contentType,
                              const UploadOptions &options) const;
    HttpRequest signRequest(const QString &path, int expiresIn) const;
    HttpRequest signManyRequest(const QStringList &paths, int expiresIn) const;

private:
    QUrl objectURL(const QString &prefix, const QString &path) const;

    RequestSender *m_sender;
    QUrl m_storageBase; // .../storage/v1
    QString m_bucket;
    std::chrono::milliseconds m_timeout;
};

// The error of a storage answer with a failing status.
StorageError storageErrorFromResponse(const HttpResponse &response);

} // namespace tandro
