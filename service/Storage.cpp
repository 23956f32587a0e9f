// Storage objects: rows in SQLite, bytes in files named by object id, signed tokens for URLs.
#include "service/Storage.h"

#include "service/Auth.h"
#include "service/Database.h"
#include "service/Secrets.h"
#include "service/Timestamp.h"

#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

namespace tandro::service {
namespace {

const QString Bucket = QStringLiteral("task-files-locked");
constexpr qint64 MultipartOverhead = 64 * 1024;

// "bucket/name" split at the first slash.
std::pair<QString, QString> bucketAndName(QStringView rest)
{
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0) {
        return {rest.toString(), QString()};
    }
    return {rest.left(slash).toString(), rest.mid(slash + 1).toString()};
}

struct Upload
{
    QByteArray bytes;
    QString contentType;
    QString cacheControl;
};

// The file part of a multipart/form-data body (the part with a file name, else the unnamed one).
std::optional<Upload> parseMultipart(const QByteArray &body, const QByteArray &contentType)
{
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) {
        return std::nullopt;
    }
    QByteArray boundary = contentType.mid(at + 9);
    if (const qsizetype semicolon = boundary.indexOf(';'); semicolon >= 0) {
        boundary = boundary.left(semicolon);
    }
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2) {
        boundary = boundary.mid(1, boundary.size() - 2);
    }
    const QByteArray delimiter = "--" + boundary;
    Upload result;
    bool found = false;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        qsizetype start = position + delimiter.size();
        if (body.mid(start, 2) == "--") {
            break;
        }
        start = body.indexOf("\r\n", start);
        if (start < 0) {
            break;
        }
        start += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", start);
        if (headEnd < 0) {
            break;
        }
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
        if (next < 0) {
            break;
        }
        const QByteArray head = body.mid(start, headEnd - start);
        const QByteArray content = body.mid(headEnd + 4, next - headEnd - 4);
        QByteArray disposition;
        QByteArray partType;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:")) {
                disposition = trimmed.mid(20).trimmed();
            } else if (trimmed.toLower().startsWith("content-type:")) {
                partType = trimmed.mid(13).trimmed();
            }
        }
        if (disposition.contains("name=\"cacheControl\"")) {
            result.cacheControl = QString::fromUtf8(content);
        } else if (disposition.contains("filename=") || disposition.contains("name=\"\"")) {
            result.bytes = content;
            result.contentType = QString::fromUtf8(partType);
            found = true;
        }
        position = next + 2;
    }
    if (!found) {
        return std::nullopt;
    }
    return result;
}

} // namespace

struct Storage::Object
{
    QString id;
    QString bucket;
    QString name;
    QString owner;
    QString contentType;
    qint64 size = 0;
    QString etag;
    QString cacheControl;
    Micros createdAt = 0;
    Micros updatedAt = 0;
    std::optional<Micros> lastAccessedAt;
};

class Storage::Failure
{
public:
    Failure(const char *statusCode, const char *code, const char *error, QString message)
        : statusCode(QString::fromLatin1(statusCode))
        , code(QString::fromLatin1(code))
        , error(QString::fromLatin1(error))
        , message(std::move(message))
    {}
    HttpResponse response() const
    {
        const int semantic = statusCode.toInt();
        // The storage API answers every client error with HTTP 400 and puts the real status in the body.
        const int status = semantic == 416 || semantic == 429 || semantic >= 500 ? semantic : 400;
        return HttpResponse::json(status, QJsonObject{{QStringLiteral("statusCode"), statusCode},
                                                      {QStringLiteral("code"), code},
                                                      {QStringLiteral("error"), error},
                                                      {QStringLiteral("message"), message}});
    }
    QString statusCode;
    QString code;
    QString error;
    QString message;
};

namespace {

Storage::Failure notFound()
{
    return {"404", "NoSuchKey", "not_found", QStringLiteral("Object not found")};
}

Storage::Failure denied()
{
    return {"403", "AccessDenied", "Unauthorized", QStringLiteral("new row violates row-level security policy")};
}

Storage::Failure duplicate()
{
    return {"409", "Duplicate", "Duplicate", QStringLiteral("The resource already exists")};
}

Storage::Failure tooLargeFailure()
{
    return {"413", "EntityTooLarge", "Payload too large",
            QStringLiteral("The object exceeded the maximum allowed size")};
}

// The address of a signed URL under `route` ("/object/sign/", "/object/upload/sign/") carrying `token`.
QString signedUrl(const QString &route, const QString &bucket, const QString &name, const QByteArray &token)
{
    return route + bucket + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name, "/")) + QStringLiteral("?token=") +
           QString::fromLatin1(token);
}

// The claims of a signed URL's token: signed here for `scope` ("download", "upload"), unexpired, and for the object
// `bucket`/`name` the request names. Throws Failure otherwise.
QJsonObject signedUrlClaims(const Secrets &secrets, QByteArrayView token, QStringView scope, const QString &bucket,
                            const QString &name)
{
    const auto claims = secrets.verify(Secrets::Purpose::storageUrl, token);
    if (!claims || claims->value(QStringLiteral("scope")).toString() != scope) {
        throw Storage::Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("jwt malformed"));
    }
    if (claims->value(QStringLiteral("exp")).toInteger() <= nowMicros() / 1000000) {
        throw Storage::Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("jwt expired"));
    }
    if (claims->value(QStringLiteral("url")).toString() != bucket + u'/' + name) {
        throw Storage::Failure("400", "InvalidSignature", "InvalidSignature",
                               QStringLiteral("The url do not match the signature"));
    }
    return *claims;
}

} // namespace

bool isValidObjectName(const QString &name)
{
    if (name.isEmpty() || name.toUtf8().size() > 1024 || name.startsWith(u'/') || name.contains(u'\\')) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
    }
    for (const QStringView segment : QStringView(name).split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") {
            return false;
        }
    }
    return true;
}

Storage::Storage(Database &database, const Secrets &secrets, const Auth &auth, const QString &dataFolder)
    : m_db(database)
    , m_secrets(secrets)
    , m_auth(auth)
    , m_folder(QDir(dataFolder).filePath(QStringLiteral("storage")))
{}

QString Storage::createStatements()
{
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS storage_objects ("
        " id TEXT PRIMARY KEY, bucket_id TEXT NOT NULL, name TEXT NOT NULL, owner TEXT NOT NULL,"
        " content_type TEXT NOT NULL, byte_size INTEGER NOT NULL, etag TEXT NOT NULL, cache_control TEXT,"
        " confirmed INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
        " last_accessed_at TEXT, UNIQUE (bucket_id, name)) STRICT;\n"
        "CREATE INDEX IF NOT EXISTS storage_objects_owner ON storage_objects (owner);\n"
        "CREATE TABLE IF NOT EXISTS storage_used_tokens (token_hash TEXT PRIMARY KEY, used_at TEXT NOT NULL) "
        "STRICT;\n");
}

void Storage::prepare()
{
    QDir dir;
    if (!dir.mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw AppError(QStringLiteral("The storage folder %1 can't be created.").arg(m_folder));
    }
}

qint64 Storage::bodyLimit(const HttpRequest &head, const QString &path)
{
    const bool isUpload =
        (head.method == "POST" || head.method == "PUT") && path.startsWith(QStringLiteral("/object/")) &&
        !path.startsWith(QStringLiteral("/object/sign/")) && !path.startsWith(QStringLiteral("/object/list/")) &&
        !(head.method == "POST" && path.startsWith(QStringLiteral("/object/upload/sign/")));
    return isUpload ? MaxObjectBytes + MultipartOverhead : 1024 * 1024;
}

HttpResponse Storage::tooLarge()
{
    return tooLargeFailure().response();
}

QString Storage::filePath(const QString &objectId) const
{
    return QDir(m_folder).filePath(objectId);
}

std::vector<Storage::Object> Storage::objects(const QString &condition, const SqlValues &values) const
{
    std::vector<Object> objects;
    for (const SqlRow &r :
         m_db.query(QStringLiteral("SELECT id, bucket_id, name, owner, content_type, byte_size, etag, cache_control, "
                                   "created_at, updated_at, last_accessed_at FROM storage_objects WHERE ") +
                        condition,
                    values)) {
        Object object;
        object.id = r[0].toString();
        object.bucket = r[1].toString();
        object.name = r[2].toString();
        object.owner = r[3].toString();
        object.contentType = r[4].toString();
        object.size = r[5].toLongLong();
        object.etag = r[6].toString();
        object.cacheControl = r[7].toString();
        object.createdAt = parseTimestamp(r[8].toString()).value_or(0);
        object.updatedAt = parseTimestamp(r[9].toString()).value_or(0);
        if (!r[10].isNull()) {
            object.lastAccessedAt = parseTimestamp(r[10].toString());
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

std::optional<Storage::Object> Storage::find(const QString &bucket, const QString &name) const
{
    auto found = objects(QStringLiteral("bucket_id = ? AND name = ?"), {bucket, name});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

Caller Storage::requireCaller(const HttpRequest &request) const
{
    const TokenCheck check = m_auth.verifyBearer(Auth::bearerOf(request));
    switch (check.status) {
    case TokenCheck::Status::valid:
        return check.caller;
    case TokenCheck::Status::expired:
        throw Failure("403", "InvalidJWT", "Unauthorized", QStringLiteral("\"exp\" claim timestamp check failed"));
    case TokenCheck::Status::invalid:
        throw Failure("403", "InvalidJWT", "Unauthorized", QStringLiteral("invalid signature"));
    case TokenCheck::Status::sessionEnded:
        throw Failure("403", "InvalidJWT", "Unauthorized", QStringLiteral("The session of this token has ended."));
    case TokenCheck::Status::missing:
    case TokenCheck::Status::anonymous:
        throw denied();
    }
    throw denied();
}

QJsonObject Storage::metadataJson(const Object &object) const
{
    return QJsonObject{{QStringLiteral("eTag"), QString(u'"' + object.etag + u'"')},
                       {QStringLiteral("size"), object.size},
                       {QStringLiteral("mimetype"), object.contentType},
                       {QStringLiteral("cacheControl"), object.cacheControl},
                       {QStringLiteral("lastModified"), answerTimestamp(object.updatedAt)},
                       {QStringLiteral("contentLength"), object.size},
                       {QStringLiteral("httpStatusCode"), 200}};
}

QJsonObject Storage::objectJson(const Object &object) const
{
    return QJsonObject{
        {QStringLiteral("name"), object.name},
        {QStringLiteral("bucket_id"), object.bucket},
        {QStringLiteral("owner"), object.owner},
        {QStringLiteral("id"), object.id},
        {QStringLiteral("updated_at"), answerTimestamp(object.updatedAt)},
        {QStringLiteral("created_at"), answerTimestamp(object.createdAt)},
        {QStringLiteral("last_accessed_at"),
         object.lastAccessedAt ? QJsonValue(answerTimestamp(*object.lastAccessedAt)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("metadata"), metadataJson(object)},
    };
}

HttpResponse Storage::handle(const HttpRequest &request, const QString &path)
{
    try {
        const QByteArray &method = request.method;
        QStringView rest(path);
        if (!rest.startsWith(u"/object/")) {
            throw Failure("404", "NotFound", "not_found", QStringLiteral("Not found."));
        }
        rest = rest.mid(8);
        enum class Route { sign, uploadSign, list, authenticated, plain };
        Route route = Route::plain;
        for (const auto &[prefix, kind] :
             {std::pair{u"sign/", Route::sign}, std::pair{u"upload/sign/", Route::uploadSign},
              std::pair{u"list/", Route::list}, std::pair{u"authenticated/", Route::authenticated}}) {
            if (rest.startsWith(QStringView(prefix))) {
                route = kind;
                rest = rest.mid(QStringView(prefix).size());
                break;
            }
        }
        const auto [bucket, name] = bucketAndName(rest);
        if (bucket != Bucket) {
            throw Failure("404", "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found"));
        }
        const bool wholeBucket = name.isEmpty();
        if (!wholeBucket && !isValidObjectName(name)) {
            throw Failure("400", "InvalidKey", "Invalid Input", QStringLiteral("Invalid key: %1").arg(name));
        }
        switch (route) {
        case Route::sign:
            if (method == "GET" && !wholeBucket) {
                return signedDownload(request, bucket, name);
            }
            if (method == "POST") {
                const Caller caller = requireCaller(request);
                return wholeBucket ? signMany(request, caller, bucket) : sign(request, caller, bucket, name);
            }
            break;
        case Route::uploadSign:
            if (wholeBucket) {
                break;
            }
            if (method == "POST") {
                return signUpload(request, requireCaller(request), bucket, name);
            }
            if (method == "PUT") {
                return signedUpload(request, bucket, name);
            }
            break;
        case Route::list:
            if (method == "POST" && wholeBucket) {
                return list(request, requireCaller(request), bucket);
            }
            break;
        case Route::authenticated:
        case Route::plain: {
            if (wholeBucket) {
                if (method == "DELETE" && route == Route::plain) {
                    return removeMany(request, requireCaller(request), bucket);
                }
                break;
            }
            const Caller caller = requireCaller(request);
            if (method == "GET" || method == "HEAD") {
                const auto object = find(bucket, name);
                if (!object || object->owner != caller.userId) {
                    throw notFound();
                }
                return download(request, *object);
            }
            if (route == Route::authenticated) {
                break;
            }
            if (method == "POST" || method == "PUT") {
                if (name.section(u'/', 0, 0) != caller.userId) {
                    throw denied();
                }
                const bool upsert = method == "PUT" || request.header("x-upsert").toLower() == "true";
                return upload(request, bucket, name, caller.userId, upsert, method == "PUT");
            }
            if (method == "DELETE") {
                return removeOne(caller, bucket, name);
            }
            break;
        }
        }
        throw Failure("405", "MethodNotAllowed", "Method Not Allowed", QStringLiteral("Method not allowed."));
    } catch (const Failure &failure) {
        return failure.response();
    }
}

HttpResponse Storage::upload(const HttpRequest &request, const QString &bucket, const QString &name,
                             const QString &owner, bool upsert, bool mustExist)
{
    Upload content;
    const QByteArray type = request.header("content-type");
    if (type.toLower().startsWith("multipart/form-data")) {
        const auto parsed = parseMultipart(request.body, type);
        if (!parsed) {
            throw Failure("400", "InvalidRequest", "Invalid Input", QStringLiteral("The upload has no file part."));
        }
        content = *parsed;
    } else {
        content.bytes = request.body;
        content.contentType = QString::fromUtf8(type);
        content.cacheControl = QString::fromUtf8(request.header("cache-control"));
    }
    if (content.contentType.isEmpty()) {
        content.contentType = QStringLiteral("application/octet-stream");
    }
    if (content.cacheControl.isEmpty()) {
        content.cacheControl = QStringLiteral("max-age=3600");
    } else if (!content.cacheControl.contains(u'=')) {
        content.cacheControl = QStringLiteral("max-age=") + content.cacheControl;
    }
    if (content.bytes.size() > MaxObjectBytes) {
        throw tooLargeFailure();
    }
    const auto existing = find(bucket, name);
    if (existing && !upsert) {
        throw duplicate();
    }
    if (!existing && mustExist) {
        throw notFound();
    }
    if (existing && existing->owner != owner) {
        throw denied();
    }
    const QString id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The bytes go to disk first, replacing the old ones atomically; the row follows. A failure in between leaves
    // at worst the old row with the new bytes of the same object, never a row without its file.
    QSaveFile file(filePath(id));
    if (!file.open(QIODevice::WriteOnly) || file.write(content.bytes) != content.bytes.size()) {
        throw Failure("500", "InternalError", "Internal", QStringLiteral("The object couldn't be stored."));
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (!file.commit()) {
        throw Failure("500", "InternalError", "Internal", QStringLiteral("The object couldn't be stored."));
    }
    const QString etag = QString::fromLatin1(QCryptographicHash::hash(content.bytes, QCryptographicHash::Md5).toHex());
    const QString now = storedTimestamp(nowMicros());
    if (existing) {
        m_db.execute(QStringLiteral("UPDATE storage_objects SET content_type = ?, byte_size = ?, etag = ?, "
                                    "cache_control = ?, updated_at = ? WHERE id = ?"),
                     {content.contentType, qint64(content.bytes.size()), etag, content.cacheControl, now, id});
    } else {
        try {
            m_db.execute(QStringLiteral("INSERT INTO storage_objects (id, bucket_id, name, owner, content_type, "
                                        "byte_size, etag, cache_control, created_at, updated_at) VALUES "
                                        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                         {id, bucket, name, owner, content.contentType, qint64(content.bytes.size()), etag,
                          content.cacheControl, now, now});
        } catch (const SqlError &) {
            QFile::remove(filePath(id));
            throw;
        }
    }
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("Id"), id}, {QStringLiteral("Key"), QString(bucket + u'/' + name)}});
}

HttpResponse Storage::download(const HttpRequest &request, const Object &object)
{
    QFile file(filePath(object.id));
    if (!file.open(QIODevice::ReadOnly)) {
        throw notFound();
    }
    HttpResponse response;
    response.body = file.readAll(); // a HEAD answer keeps the length; the server leaves the bytes out
    response.setHeader("Content-Type", object.contentType.toUtf8());
    response.setHeader("ETag", '"' + object.etag.toLatin1() + '"');
    response.setHeader("Last-Modified", httpDate(object.updatedAt));
    response.setHeader("Cache-Control", object.cacheControl.toUtf8());
    if (const auto name = request.queryValue(u"download")) {
        QString fileName = name->isEmpty() ? object.name.section(u'/', -1) : *name;
        fileName.remove(u'"').remove(u'\r').remove(u'\n');
        response.setHeader("Content-Disposition", "attachment; filename=\"" + fileName.toUtf8() +
                                                      "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(fileName));
    }
    return response;
}

HttpResponse Storage::sign(const HttpRequest &request, const Caller &caller, const QString &bucket, const QString &name)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const qint64 expiresIn = body.value(QStringLiteral("expiresIn")).toInteger(0);
    if (expiresIn < 1) {
        throw Failure("400", "InvalidRequest", "Invalid Input", QStringLiteral("expiresIn must be 1 or more."));
    }
    const auto object = find(bucket, name);
    if (!object || object->owner != caller.userId) {
        throw notFound();
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("signedURL"), downloadUrl(bucket, name, expiresIn)}});
}

QString Storage::downloadUrl(const QString &bucket, const QString &name, qint64 expiresIn) const
{
    const qint64 now = nowMicros() / 1000000;
    const QByteArray token =
        m_secrets.sign(Secrets::Purpose::storageUrl, QJsonObject{{QStringLiteral("url"), QString(bucket + u'/' + name)},
                                                                 {QStringLiteral("scope"), QStringLiteral("download")},
                                                                 {QStringLiteral("iat"), now},
                                                                 {QStringLiteral("exp"), now + expiresIn}});
    return signedUrl(QStringLiteral("/object/sign/"), bucket, name, token);
}

HttpResponse Storage::signMany(const HttpRequest &request, const Caller &caller, const QString &bucket)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const qint64 expiresIn = body.value(QStringLiteral("expiresIn")).toInteger(0);
    const QJsonArray paths = body.value(QStringLiteral("paths")).toArray();
    if (expiresIn < 1 || paths.isEmpty() || paths.size() > 1000) {
        throw Failure("400", "InvalidRequest", "Invalid Input",
                      QStringLiteral("Give expiresIn (1 or more) and 1 to 1,000 paths."));
    }
    QJsonArray answers;
    for (const QJsonValue &value : paths) {
        const QString name = value.toString();
        QJsonObject entry{{QStringLiteral("path"), name}};
        const auto object = isValidObjectName(name) ? find(bucket, name) : std::nullopt;
        if (!object || object->owner != caller.userId) {
            entry.insert(QStringLiteral("error"),
                         QStringLiteral("Either the object does not exist or you do not have access to it"));
            entry.insert(QStringLiteral("signedURL"), QJsonValue::Null);
        } else {
            entry.insert(QStringLiteral("error"), QJsonValue::Null);
            entry.insert(QStringLiteral("signedURL"), downloadUrl(bucket, name, expiresIn));
        }
        answers.append(entry);
    }
    return HttpResponse::json(200, answers);
}

HttpResponse Storage::signedDownload(const HttpRequest &request, const QString &bucket, const QString &name)
{
    const QByteArray token = request.queryValue(u"token").value_or(QString()).toLatin1();
    signedUrlClaims(m_secrets, token, u"download", bucket, name);
    const auto object = find(bucket, name);
    if (!object) {
        throw notFound();
    }
    return download(request, *object);
}

HttpResponse Storage::signUpload(const HttpRequest &request, const Caller &caller, const QString &bucket,
                                 const QString &name)
{
    if (name.section(u'/', 0, 0) != caller.userId) {
        throw denied();
    }
    const bool upsert = request.header("x-upsert").toLower() == "true";
    if (!upsert && find(bucket, name)) {
        throw duplicate();
    }
    const qint64 now = nowMicros() / 1000000;
    const QByteArray token = m_secrets.sign(Secrets::Purpose::storageUrl,
                                            QJsonObject{{QStringLiteral("url"), QString(bucket + u'/' + name)},
                                                        {QStringLiteral("owner"), caller.userId},
                                                        {QStringLiteral("upsert"), upsert},
                                                        {QStringLiteral("scope"), QStringLiteral("upload")},
                                                        {QStringLiteral("jti"), QString::fromLatin1(randomToken(16))},
                                                        {QStringLiteral("iat"), now},
                                                        {QStringLiteral("exp"), now + SignedUploadLifetimeSeconds}});
    const QString url = signedUrl(QStringLiteral("/object/upload/sign/"), bucket, name, token);
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("token"), QString::fromLatin1(token)}});
}

HttpResponse Storage::signedUpload(const HttpRequest &request, const QString &bucket, const QString &name)
{
    const QByteArray token = request.queryValue(u"token").value_or(QString()).toLatin1();
    const QJsonObject claims = signedUrlClaims(m_secrets, token, u"upload", bucket, name);
    const QString tokenHash = sha256Hex(token);
    if (!m_db.query(QStringLiteral("SELECT 1 FROM storage_used_tokens WHERE token_hash = ?"), {tokenHash}).empty()) {
        throw Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("This upload URL was already used."));
    }
    HttpResponse response = upload(request, bucket, name, claims.value(QStringLiteral("owner")).toString(),
                                   claims.value(QStringLiteral("upsert")).toBool(), false);
    m_db.execute(QStringLiteral("INSERT INTO storage_used_tokens (token_hash, used_at) VALUES (?, ?)"),
                 {tokenHash, storedTimestamp(nowMicros())});
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("Key"), QString(bucket + u'/' + name)}});
}

HttpResponse Storage::list(const HttpRequest &request, const Caller &caller, const QString &bucket)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QString prefix = body.value(QStringLiteral("prefix")).toString();
    while (prefix.endsWith(u'/')) {
        prefix.chop(1);
    }
    const qint64 limit = std::clamp<qint64>(body.value(QStringLiteral("limit")).toInteger(100), 1, 1000);
    const qint64 offset = std::max<qint64>(body.value(QStringLiteral("offset")).toInteger(0), 0);
    const QString search = body.value(QStringLiteral("search")).toString();
    const QJsonObject sortBy = body.value(QStringLiteral("sortBy")).toObject();
    const bool descending = sortBy.value(QStringLiteral("order")).toString().toLower() == u"desc";

    QStringList folders;
    std::vector<Object> files;
    const QString lead = prefix.isEmpty() ? QString() : prefix + u'/';
    for (Object &object : objects(QStringLiteral("bucket_id = ? AND owner = ?"), {bucket, caller.userId})) {
        const QString &name = object.name;
        if (!name.startsWith(lead)) {
            continue;
        }
        const QString relative = name.mid(lead.size());
        const QString first = relative.section(u'/', 0, 0);
        if (!search.isEmpty() && !first.startsWith(search, Qt::CaseInsensitive)) {
            continue;
        }
        if (relative.contains(u'/')) {
            if (!folders.contains(first)) {
                folders.append(first);
            }
        } else {
            files.push_back(std::move(object));
        }
    }
    QList<std::pair<QString, QJsonObject>> entries;
    for (const QString &folder : folders) {
        entries.append({folder, QJsonObject{{QStringLiteral("name"), folder},
                                            {QStringLiteral("id"), QJsonValue::Null},
                                            {QStringLiteral("updated_at"), QJsonValue::Null},
                                            {QStringLiteral("created_at"), QJsonValue::Null},
                                            {QStringLiteral("last_accessed_at"), QJsonValue::Null},
                                            {QStringLiteral("metadata"), QJsonValue::Null}}});
    }
    for (const Object &object : files) {
        QJsonObject json = objectJson(object);
        const QString relative = object.name.mid(lead.size());
        json.insert(QStringLiteral("name"), relative);
        json.remove(QStringLiteral("bucket_id"));
        json.remove(QStringLiteral("owner"));
        entries.append({relative, json});
    }
    std::sort(entries.begin(), entries.end(), [descending](const auto &a, const auto &b) {
        return descending ? a.first > b.first : a.first < b.first;
    });
    QJsonArray answer;
    for (qint64 i = offset; i < entries.size() && i < offset + limit; ++i) {
        answer.append(entries[i].second);
    }
    return HttpResponse::json(200, answer);
}

HttpResponse Storage::removeMany(const HttpRequest &request, const Caller &caller, const QString &bucket)
{
    const QJsonArray names = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("prefixes")).toArray();
    if (names.size() > 1000) {
        throw Failure("400", "InvalidRequest", "Invalid Input",
                      QStringLiteral("Delete at most 1,000 objects at once."));
    }
    QJsonArray deleted;
    QStringList files;
    m_db.transaction([&] {
        for (const QJsonValue &value : names) {
            const QString name = value.toString();
            const auto object = isValidObjectName(name) ? find(bucket, name) : std::nullopt;
            if (!object || object->owner != caller.userId) {
                continue;
            }
            m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {object->id});
            deleted.append(objectJson(*object));
            files.append(object->id);
        }
    });
    for (const QString &id : files) {
        QFile::remove(filePath(id));
    }
    return HttpResponse::json(200, deleted);
}

HttpResponse Storage::removeOne(const Caller &caller, const QString &bucket, const QString &name)
{
    const auto object = find(bucket, name);
    if (!object || object->owner != caller.userId) {
        throw notFound();
    }
    m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {object->id});
    QFile::remove(filePath(object->id));
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
}

} // namespace tandro::service
