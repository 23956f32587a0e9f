// File storage under /storage/v1 in the storage API's wire form: the private bucket "task-files-locked", uploads,
// downloads, signed download and upload URLs with expiry, listing and deletion. Objects belong to the user whose
// id is their first path segment; files live under the data folder named by object id, so no request text ever
// becomes a file system path.
#pragma once

#include "service/Database.h"
#include "service/HttpRouter.h"
#include "service/HttpServer.h"
#include "service/Rows.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tandro::service {

class Secrets;

class Storage
{
public:
    // The largest object: 25 MiB.
    static constexpr qint64 MaxObjectBytes = 26214400;
    static constexpr qint64 SignedUploadLifetimeSeconds = 7200;

    // `accountExists` tells whether an account is still there: nothing is stored for one that is gone.
    Storage(Database &database, const Secrets &secrets, const QString &dataFolder,
            std::function<bool(const QString &userId)> accountExists);

    static QString createStatements();
    // Creates the objects folder (0700). Throws AppError.
    void prepare();

    // Adds the routes under /storage/v1. Uploads are checked from their head (credentials, signature, object name,
    // content type) and their bodies streamed to disk.
    void addRoutes(HttpRouter &router);

    // Forgets every object `userId` owns (the account is being deleted): the rows now, inside the caller's
    // transaction; the files by the function returned, to be run once that transaction is committed.
    std::function<void()> removeOwner(const QString &userId);

    // A refusal in the storage API's error form.
    class Failure;

    // What the agent API needs to know of one object of the bucket.
    struct ObjectInfo
    {
        QString owner;
        QString contentType;
        qint64 size = 0;
        bool confirmed = true;
    };
    // The object `name` of the bucket, if stored.
    std::optional<ObjectInfo> objectInfo(const QString &name) const;
    // A one-shot upload URL (path and query under this service's address) for the new object `name` of `owner`: one
    // PUT of at most `maxBytes`, stored as `contentType` and unconfirmed until markConfirmed().
    QString ticketUploadPath(const QString &owner, const QString &name, qint64 maxBytes,
                             const QString &contentType) const;
    void markConfirmed(const QString &name);
    // Deletes the objects of `owner` that no name in `referenced` names and that were last written before
    // `writtenBefore`; the rows now, the files once the rows are gone. Returns how many went.
    int sweep(const QString &owner, const QSet<QString> &referenced, Micros writtenBefore);
    // The bytes of object `name` as an answer to `request`, when `owner` owns it; else not found.
    HttpResponse serve(const HttpRequest &request, const QString &name, const QString &owner);

private:
    struct Object;
    struct Target;
    struct Ticket;

    // The objects whose row meets `condition` (SQL over storage_objects' columns, values bound).
    std::vector<Object> objects(const QString &condition, const SqlValues &values) const;
    std::optional<Object> find(const QString &bucket, const QString &name) const;

    // Route handlers and head checks; they throw Failure.
    HttpResponse downloadOwn(const RouteRequest &request);
    HttpResponse remove(const RouteRequest &request);
    void admitUpload(RouteRequest &head);
    HttpResponse upload(const RouteRequest &request);
    HttpResponse sign(const RouteRequest &request);
    void admitSignedDownload(RouteRequest &head);
    HttpResponse signedDownload(const RouteRequest &request);
    HttpResponse signUpload(const RouteRequest &request);
    void admitSignedUpload(RouteRequest &head);
    HttpResponse signedUpload(const RouteRequest &request);
    HttpResponse list(const RouteRequest &request);

    // The bucket and object a route names; throws for another bucket, a malformed name, or no name unless
    // `wholeBucket` allows one.
    Target target(const RouteRequest &request, bool wholeBucket) const;
    // The head checks of an upload: its content type and cache directives when they come as headers, and whether
    // the object may be written.
    void checkUploadHead(RouteRequest &head, const Target &target, const QString &owner, bool upsert,
                         bool mustExist) const;
    void checkReplace(const std::optional<Object> &existing, const QString &owner, bool upsert, bool mustExist) const;
    // Stores the streamed body as the object and answers its id; with a ticket, marks it used in the same
    // transaction.
    QString store(const RouteRequest &request, const Target &target, const QString &owner, bool upsert, bool mustExist,
                  const Ticket *ticket);
    HttpResponse download(const HttpRequest &request, const Object &object);
    HttpResponse signMany(const RouteRequest &request, const QString &bucket);
    // A signed download URL of an object, valid for `expiresIn` seconds.
    QString downloadUrl(const QString &bucket, const QString &name, qint64 expiresIn) const;
    HttpResponse removeMany(const RouteRequest &request, const QString &bucket);
    HttpResponse removeOne(const Caller &caller, const QString &bucket, const QString &name);
    QString filePath(const QString &objectId) const;
    QJsonObject objectJson(const Object &object) const;
    QJsonObject metadataJson(const Object &object) const;

    Database &m_db;
    const Secrets &m_secrets;
    QString m_folder;
    std::function<bool(const QString &userId)> m_accountExists;
};

// Whether an object name is acceptable: 1-1024 bytes, no leading slash, no empty, "." or ".." segment, no
// backslash or control character.
bool isValidObjectName(const QString &name);

} // namespace tandro::service
