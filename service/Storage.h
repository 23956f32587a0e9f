// File storage under /storage/v1 in the storage API's wire form: the private bucket "task-files-locked", uploads,
// downloads, signed download and upload URLs with expiry, listing and deletion. Objects belong to the user whose
// id is their first path segment; files live under the data folder named by object id, so no request text ever
// becomes a file system path.
#pragma once

#include "service/Database.h"
#include "service/HttpServer.h"
#include "service/Rows.h"

#include <QString>

#include <optional>
#include <vector>

namespace tandro::service {

class Auth;
class Secrets;

class Storage
{
public:
    // The largest object: 25 MiB.
    static constexpr qint64 MaxObjectBytes = 26214400;
    static constexpr qint64 SignedUploadLifetimeSeconds = 7200;

    Storage(Database &database, const Secrets &secrets, const Auth &auth, const QString &dataFolder);

    static QString createStatements();
    // Creates the objects folder (0700). Throws AppError.
    void prepare();

    // `path` is the rest after /storage/v1.
    HttpResponse handle(const HttpRequest &request, const QString &path);
    // The largest body a request to `path` may carry.
    static qint64 bodyLimit(const HttpRequest &head, const QString &path);
    static HttpResponse tooLarge();

    // A refusal in the storage API's error form.
    class Failure;

private:
    struct Object;

    // The objects whose row meets `condition` (SQL over storage_objects' columns, values bound).
    std::vector<Object> objects(const QString &condition, const SqlValues &values) const;
    std::optional<Object> find(const QString &bucket, const QString &name) const;
    HttpResponse upload(const HttpRequest &request, const QString &bucket, const QString &name, const QString &owner,
                        bool upsert, bool mustExist);
    HttpResponse download(const HttpRequest &request, const Object &object);
    HttpResponse sign(const HttpRequest &request, const Caller &caller, const QString &bucket, const QString &name);
    HttpResponse signMany(const HttpRequest &request, const Caller &caller, const QString &bucket);
    // A signed download URL of an object, valid for `expiresIn` seconds.
    QString downloadUrl(const QString &bucket, const QString &name, qint64 expiresIn) const;
    HttpResponse signedDownload(const HttpRequest &request, const QString &bucket, const QString &name);
    HttpResponse signUpload(const HttpRequest &request, const Caller &caller, const QString &bucket,
                            const QString &name);
    HttpResponse signedUpload(const HttpRequest &request, const QString &bucket, const QString &name);
    HttpResponse list(const HttpRequest &request, const Caller &caller, const QString &bucket);
    HttpResponse removeMany(const HttpRequest &request, const Caller &caller, const QString &bucket);
    HttpResponse removeOne(const Caller &caller, const QString &bucket, const QString &name);
    Caller requireCaller(const HttpRequest &request) const;
    QString filePath(const QString &objectId) const;
    QJsonObject objectJson(const Object &object) const;
    QJsonObject metadataJson(const Object &object) const;

    Database &m_db;
    const Secrets &m_secrets;
    const Auth &m_auth;
    QString m_folder;
};

// Whether an object name is acceptable: 1-1024 bytes, no leading slash, no empty, "." or ".." segment, no
// backslash or control character.
bool isValidObjectName(const QString &name);

} // namespace tandro::service
