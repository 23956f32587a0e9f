// Storage objects: rows in SQLite, bytes in files named by object id, signed tokens for URLs.
#include "service/Storage.h"

#include "service/Database.h"
#include "service/HttpHeaders.h"
#include "service/Secrets.h"
#include "service/Timestamp.h"

#include "platform/Errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace tandro::service {
namespace {

// Keeps users' objects as a database row plus a file named by the row's id, and serves them over
// HTTP. A request goes through an admit step on its head, where its route has one, and then a
// handler. Both resolve the address with target() and throw Failure, which the route wrappers turn
// into the answer. The two kinds of upload meet in store(), the downloads in download(). A file is
// put in place before its row is written and removed after its row is deleted, so that a row isn't
// left without its file.
constexpr QLatin1StringView Bucket("task-files-locked");
constexpr QLatin1StringView Prefix("/storage/v1");
// Room for the boundaries and part headers of a form: 65,536 bytes on top of the object's own
// limit.
constexpr qint64 MultipartOverhead = 64 * 1024;
constexpr QLatin1StringView DefaultContentType("application/octet-stream");
constexpr QLatin1StringView DefaultCacheControl("max-age=3600");

// Compares in lower case because media types ignore case, and only the start because the boundary
// parameter follows the type.
bool isMultipart(QByteArrayView contentType)
{
    return contentType.toByteArray().toLower().startsWith("multipart/form-data");
}

// Where an upload's object lies in its body, and the type and cache directives it came with.
struct Upload
{
    // Offset and size index the body the object was found in, so they mean nothing without that
    // body. A raw upload leaves the offset at 0 and takes the whole body as its size.
    qsizetype offset = 0;
    qsizetype size = 0;
    QByteArray contentType;
    QByteArray cacheControl;
};

// The file part of a multipart/form-data body (the part with a file name, else the unnamed one), located in `body`
// rather than copied out of it.
std::optional<Upload> parseMultipart(const QByteArray &body, const QByteArray &contentType)
{
    // The boundary is cut out in steps. When the header ends in boundary="ab"; x=1, the text after
    // the 9 characters of "boundary=" is "ab"; x=1, the cut at the semicolon leaves "ab" in its
    // quotes, and dropping those gives ab. Parts are then separated by --ab.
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
    // Each turn handles one part, with `position` on the delimiter before it. Say the body starts
    // with the delimiter --ab, the part's head is one byte and its content is "hi". The line break
    // after the delimiter is at 4, the head at 6, the blank line at 7, the content at 11 and the
    // line break before the next delimiter at 13. The size is 13 - 11 = 2 and the next turn starts
    // at 15.
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        qsizetype start = position + delimiter.size();
        // Two more dashes after the delimiter mark the end of the form; what follows them is
        // ignored.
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
        // The line break before the next delimiter belongs to the delimiter, so it isn't counted
        // as content. A part with no delimiter after it was cut short and is dropped, while parts
        // read before it still count.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
        if (next < 0) {
            break;
        }
        const QByteArray head = body.mid(start, headEnd - start);
        const qsizetype contentStart = headEnd + 4;
        const qsizetype contentSize = next - contentStart;
        QByteArray disposition;
        QByteArray partType;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off. Header names are compared in lower case but the value is cut from the line as it
        // came; 20 and 13 are the lengths of the two names with their colons.
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:")) {
                disposition = trimmed.mid(20).trimmed();
            } else if (trimmed.toLower().startsWith("content-type:")) {
                partType = trimmed.mid(13).trimmed();
            }
        }
        if (disposition.contains("name=\"cacheControl\"")) {
            // Anything longer is no cache directive; it is refused without being copied.
            result.cacheControl = body.mid(contentStart, std::min<qsizetype>(contentSize, 1024));
            if (contentSize > 1024) {
                result.cacheControl += '\n';
            }
        } else if (disposition.contains("filename=") || disposition.contains("name=\"\"")) {
            result.offset = contentStart;
            result.size = contentSize;
            result.contentType = partType;
            found = true;
        }
        // Steps over the two bytes of the line break, so that `position` is on the delimiter
        // itself as the next turn expects.
        position = next + 2;
    }
    if (!found) {
        return std::nullopt;
    }
    return result;
}

} // namespace

// One row of storage_objects, as objects() reads it. The id also names the file, and the etag is
// held without quotes. A created or updated time that can't be parsed is read as 0.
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

struct Storage::Target
{
    QString bucket;
    QString name; // empty: the whole bucket
};

// What a signed upload URL allows, worked out from the head.
struct Storage::Ticket
{
    // The account the object will belong to. The PUT has no signed-in caller, so this comes from
    // the token's claims.
    QString owner;
    bool upsert = false;
    QString key; // the used-ticket key: the same for every spelling of the token
    // Set for the agent API's upload tickets: the most bytes the one PUT may carry, the type the object is stored
    // with whatever the PUT says, and that it stays unconfirmed until the attachment is made.
    qint64 maxBytes = -1;
    QString contentType;
    bool unconfirmed = false;
};

// An error in the storage API's form, thrown by handlers and admit steps and caught in
// answering(), admitting() and serve(); storageError() answers with one directly. The status is
// kept as text because the body carries it as a string.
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
        // "404" goes out as HTTP 400 with "404" in the body, while "416", "429" and "500" keep
        // their own status. A client has to read statusCode from the body to tell a missing object
        // from a refused request.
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

// The download, sign and delete paths give this answer for another owner's object too, so the
// caller can't tell it from one that doesn't exist.
Storage::Failure notFound()
{
    return {"404", "NoSuchKey", "not_found", QStringLiteral("Object not found")};
}

// Used when a name doesn't start with the caller's id, when the object to replace has another
// owner, and when a request comes without a token.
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

// An upload for an account deleted since its URL was signed or its head arrived.
Storage::Failure accountGone()
{
    return {"403", "AccessDenied", "Unauthorized", QStringLiteral("This upload's account no longer exists.")};
}

Storage::Failure invalidInput(const QString &message)
{
    return {"400", "InvalidRequest", "Invalid Input", message};
}

Storage::Failure internalFailure(const QString &message)
{
    return {"500", "InternalError", "Internal", message};
}

Storage::Failure methodNotAllowed()
{
    return {"405", "MethodNotAllowed", "Method Not Allowed", QStringLiteral("Method not allowed.")};
}

// The router's own answers under /storage/v1, in the storage API's form.
HttpResponse storageError(const RouteError &error)
{
    // Errors the router finds itself don't pass through answering(), so they are put in the same
    // form here. The four token and session cases all carry 403 in the body and so go out as HTTP
    // 400.
    switch (error.kind) {
    case RouteError::Kind::notFound:
        return Storage::Failure("404", "NotFound", "not_found", QStringLiteral("Not found.")).response();
    case RouteError::Kind::methodNotAllowed:
        return methodNotAllowed().response();
    case RouteError::Kind::missingToken:
        return denied().response();
    case RouteError::Kind::invalidToken:
        return Storage::Failure("403", "InvalidJWT", "Unauthorized", QStringLiteral("invalid signature")).response();
    case RouteError::Kind::expiredToken:
        return Storage::Failure("403", "InvalidJWT", "Unauthorized",
                                QStringLiteral("\"exp\" claim timestamp check failed"))
            .response();
    case RouteError::Kind::endedSession:
        return Storage::Failure("403", "InvalidJWT", "Unauthorized", error.message).response();
    case RouteError::Kind::badJson:
        return invalidInput(error.message).response();
    case RouteError::Kind::tooLarge:
        return tooLargeFailure().response();
    case RouteError::Kind::databaseFailed:
    case RouteError::Kind::failed:
        return internalFailure(error.message).response();
    }
    // Reached only for a value outside the kinds above. The switch has no default, so a compiler
    // can warn when a new kind is added without an answer.
    return internalFailure(error.message).response();
}

// A stored content type or cache directive checked again before it goes out: rows written before these values were
// checked on upload may hold anything.
QByteArray servedContentType(const QString &stored)
{
    // A stored value that fails the check costs the object its type, not the download: it goes out
    // under the default.
    const QByteArray value = stored.toUtf8();
    return isMediaType(value) ? value : QByteArray(DefaultContentType.data(), DefaultContentType.size());
}

// Whether a browser would run a file of this type, or render it as a page that may run scripts: HTML, SVG and
// other XML, and scripts. Opened from a link of the service's own origin, such a file would act for that origin.
bool isPageType(const QByteArray &contentType)
{
    // Parameters are cut off and case is dropped before the comparison, so "Text/HTML;
    // charset=utf-8" is looked up as "text/html". The "+xml" ending and the script words also
    // catch types the list doesn't name, such as "application/atom+xml".
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray essence = (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower();
    static const QByteArrayList pages{
        "text/html", "application/xhtml+xml", "image/svg+xml",  "text/xml", "application/xml",
        "text/xsl",  "application/xslt+xml",  "text/livescript"};
    return pages.contains(essence) || essence.endsWith("+xml") || essence.contains("javascript") ||
           essence.contains("ecmascript") || essence.contains("jscript");
}

QByteArray servedCacheControl(const QString &stored)
{
    const QByteArray value = stored.toUtf8();
    return isCacheControl(value) ? value : QByteArray(DefaultCacheControl.data(), DefaultCacheControl.size());
}

// An upload's content type and cache directives as stored: checked (a refusal names which is wrong), defaulted, and
// a bare number of seconds read as max-age, as the storage client sends it in forms.
std::pair<QString, QString> storedHeaders(QByteArray contentType, QByteArray cacheControl)
{
    contentType = contentType.trimmed();
    cacheControl = cacheControl.trimmed();
    // A missing type isn't an error, as it gets the default below; only a type that was given and
    // is malformed is refused.
    if (!contentType.isEmpty() && !isMediaType(contentType)) {
        throw invalidInput(QStringLiteral("The upload's content type isn't a valid media type."));
    }
    // "3600" becomes "max-age=3600" here, while "no-cache" has letters and stays as it is. This
    // comes before the check so that the check sees the text that will be stored.
    if (!cacheControl.isEmpty() && !cacheControl.contains('=') &&
        std::all_of(cacheControl.begin(), cacheControl.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        cacheControl = "max-age=" + cacheControl;
    }
    if (!cacheControl.isEmpty() && !isCacheControl(cacheControl)) {
        throw invalidInput(QStringLiteral("The upload's cache control isn't valid."));
    }
    return {contentType.isEmpty() ? DefaultContentType : QString::fromLatin1(contentType),
            cacheControl.isEmpty() ? DefaultCacheControl : QString::fromLatin1(cacheControl)};
}

// The address of a signed URL under `route` ("/object/sign/", "/object/upload/sign/") carrying `token`.
QString signedUrl(const QString &route, const QString &bucket, const QString &name, const QByteArray &token)
{
    // Slashes stay as they are and the rest of the name is encoded: u1/a b.txt becomes
    // u1/a%20b.txt. The result starts below /storage/v1, so a caller that needs the full path puts
    // Prefix before it, as ticketUploadPath() does.
    return route + bucket + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name, "/")) + QStringLiteral("?token=") +
           QString::fromLatin1(token);
}

// The claims of a signed URL's token: signed here for `scope` ("download", "upload"), unexpired, and for the object
// `bucket`/`name` the request names. Throws Failure otherwise.
QJsonObject signedUrlClaims(const Secrets &secrets, QByteArrayView token, QStringView scope, const QString &bucket,
                            const QString &name)
{
    // Claims are used only once verify() has accepted the token. The scope keeps a download link
    // from working for an upload and the other way round, since both are signed for the same
    // purpose.
    const auto claims = secrets.verify(Secrets::Purpose::storageUrl, token);
    if (!claims || claims->value(QStringLiteral("scope")).toString() != scope) {
        throw Storage::Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("jwt malformed"));
    }
    // Both times are in whole seconds, and the second named by exp is already too late: with exp
    // at 1,060 a token works through 1,059.
    if (claims->value(QStringLiteral("exp")).toInteger() <= nowMicros() / 1000000) {
        throw Storage::Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("jwt expired"));
    }
    // A token holds for one bucket and name. The claim carries the name unencoded, as it was
    // signed, and is compared with the name that target() returned.
    if (claims->value(QStringLiteral("url")).toString() != bucket + u'/' + name) {
        throw Storage::Failure("400", "InvalidSignature", "InvalidSignature",
                               QStringLiteral("The url do not match the signature"));
    }
    return *claims;
}

// The key under which a used upload URL is remembered. The signature is compared decoded, so other spellings of it
// (padding, unused trailing bits) pass verification: the key is made from its one canonical spelling, so no
// spelling gets a second use.
QString ticketKey(QByteArrayView token)
{
    // A token has three parts joined by dots, the last being the signature in base64url. "QQ==",
    // "QQ" and "QR" all decode to the one byte 0x41, and encoding that again gives "QQ" each time,
    // so all three lead to the same key.
    const QList<QByteArray> parts = token.toByteArray().split('.');
    if (parts.size() != 3) {
        return sha256Hex(token);
    }
    const QByteArray signature = QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding);
    const QByteArray canonical = parts[0] + '.' + parts[1] + '.' +
                                 signature.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return sha256Hex(canonical);
}

// A handler for a route of this API: Failure becomes its answer.
template <typename Method>
RouteHandler answering(Storage *storage, Method method)
{
    // Holds a bare pointer, so the Storage has to outlive the routes it adds. Only Failure becomes
    // an answer here; other exceptions pass through.
    return answerAtOnce([storage, method](const RouteRequest &request) {
        try {
            return (storage->*method)(request);
        } catch (const Storage::Failure &failure) {
            return failure.response();
        }
    });
}

// The counterpart for admit steps, where returning nothing lets the request go on. The method gets
// a mutable head because it may lower bodyLimit and leave a Ticket in `context` for the handler.
template <typename Method>
std::function<std::optional<HttpResponse>(RouteRequest &)> admitting(Storage *storage, Method method)
{
    return [storage, method](RouteRequest &head) -> std::optional<HttpResponse> {
        try {
            (storage->*method)(head);
            return std::nullopt;
        } catch (const Storage::Failure &failure) {
            return failure.response();
        }
    };
}

} // namespace

bool isValidObjectName(const QString &name)
{
    // The length is counted in UTF-8 bytes, not characters, so 1,024 letters of two bytes each are
    // too long.
    if (name.isEmpty() || name.toUtf8().size() > 1024 || name.startsWith(u'/') || name.contains(u'\\')) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
    }
    // Empty segments rule out a//b and a trailing slash. Dot segments are refused because URL
    // handling resolves them, and such a name couldn't be addressed dependably.
    for (const QStringView segment : QStringView(name).split(u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u"..") {
            return false;
        }
    }
    return true;
}

// Touches neither the database nor the disk: the tables from createStatements() and the folder
// from prepare() have to exist before an object is stored. `accountExists` is asked at the head of
// a signed upload and again inside the transaction in store().
Storage::Storage(Database &database, const Secrets &secrets, const QString &dataFolder,
                 std::function<bool(const QString &userId)> accountExists)
    : m_db(database)
    , m_secrets(secrets)
    , m_folder(QDir(dataFolder).filePath(QStringLiteral("storage")))
    , m_accountExists(std::move(accountExists))
{}

// IF NOT EXISTS lets these statements run again on a database that has the tables. UNIQUE
// (bucket_id, name) is why find() can meet at most one row, and it refuses a second insert of a
// name even when an earlier check let it through. The primary key of storage_used_tokens does the
// same for a second use of an upload link.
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
    // mkpath() also succeeds when the folder is already there, so this can be repeated. The folder
    // is opened to its owner only, and failing to set that is an error just like failing to create
    // it.
    QDir dir;
    if (!dir.mkpath(m_folder) ||
        !QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        throw AppError(QStringLiteral("The storage folder %1 can't be created.").arg(m_folder));
    }
}

void Storage::addRoutes(HttpRouter &router)
{
    // The most a streamed body may carry to begin with. checkUploadHead() lowers it for a raw
    // upload; a form keeps it, because its file part can't be told from the rest until the body is
    // parsed.
    constexpr qint64 UploadLimit = MaxObjectBytes + MultipartOverhead;
    // Routes made with `plain` have their body in memory, as the JSON handlers read it. Those made
    // with `upload` stream it to a file, which store() needs.
    const auto plain = [](const char *method, const char *path, RouteAuth auth, RouteHandler handler,
                          std::function<std::optional<HttpResponse>(RouteRequest &)> admit = {}) {
        return Route{.method = method,
                     .path = QString::fromLatin1(path),
                     .auth = auth,
                     .body = RouteBody::bytes,
                     .admit = std::move(admit),
                     .handler = std::move(handler)};
    };
    const auto upload = [](const char *method, const char *path, RouteAuth auth,
                           std::function<std::optional<HttpResponse>(RouteRequest &)> admit, RouteHandler handler) {
        return Route{.method = method,
                     .path = QString::fromLatin1(path),
                     .auth = auth,
                     .body = RouteBody::stream,
                     .bodyLimit = UploadLimit,
                     .admit = std::move(admit),
                     .handler = std::move(handler)};
    };
    const RouteAuth user = RouteAuth::user;
    // Specific routes first: "{bucket}" would also take "sign", "list" and the rest. Signed URLs carry their own
    // credential, checked from the head like the bearer of the others.
    router.table(Prefix, storageError)
        .add(plain("GET", "/object/sign/{bucket}/**", RouteAuth::none, answering(this, &Storage::signedDownload),
                   admitting(this, &Storage::admitSignedDownload)))
        .add(plain("POST", "/object/sign/{bucket}/**", user, answering(this, &Storage::sign)))
        .add(plain("POST", "/object/upload/sign/{bucket}/**", user, answering(this, &Storage::signUpload)))
        .add(upload("PUT", "/object/upload/sign/{bucket}/**", RouteAuth::none,
                    admitting(this, &Storage::admitSignedUpload), answering(this, &Storage::signedUpload)))
        .add(plain("POST", "/object/list/{bucket}", user, answering(this, &Storage::list)))
        .add(plain("GET", "/object/authenticated/{bucket}/**", user, answering(this, &Storage::downloadOwn)))
        .add(plain("GET", "/object/{bucket}/**", user, answering(this, &Storage::downloadOwn)))
        .add(plain("DELETE", "/object/{bucket}/**", user, answering(this, &Storage::remove)))
        .add(upload("POST", "/object/{bucket}/**", user, admitting(this, &Storage::admitUpload),
                    answering(this, &Storage::upload)))
        .add(upload("PUT", "/object/{bucket}/**", user, admitting(this, &Storage::admitUpload),
                    answering(this, &Storage::upload)));
}

// The file is named by the object's id and not by its name, so slashes and odd characters in names
// never reach the file system.
QString Storage::filePath(const QString &objectId) const
{
    return QDir(m_folder).filePath(objectId);
}

// `condition` is joined into the SQL as it stands, so it has to be fixed text with a ? for each
// value; whatever comes from a request belongs in `values`. The indexes r[0] to r[10] follow the
// order of the selected columns, so a change to one needs the same change to the other.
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

// Finds the object whoever owns it, so a caller acting for a user has to compare the owner itself.
std::optional<Storage::Object> Storage::find(const QString &bucket, const QString &name) const
{
    auto found = objects(QStringLiteral("bucket_id = ? AND name = ?"), {bucket, name});
    if (found.empty()) {
        return std::nullopt;
    }
    return std::move(found.front());
}

Storage::Target Storage::target(const RouteRequest &request, bool wholeBucket) const
{
    // Handlers and admit steps take their address from here, which keeps the bucket and name rules
    // the same for all of them. One leading slash is taken off: /u1/a.txt becomes u1/a.txt, while
    // //u1 still starts with a slash afterwards and is refused as a key.
    Target target;
    target.bucket = request.param(QStringLiteral("bucket"));
    const QString rest = request.param(QStringLiteral("**"));
    target.name = rest.startsWith(u'/') ? rest.mid(1) : rest;
    if (target.bucket != Bucket) {
        throw Failure("404", "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found"));
    }
    // A bucket without a name makes sense only where the request's body says which objects are
    // meant, as for deleting or signing many and for listing.
    if (target.name.isEmpty()) {
        if (!wholeBucket) {
            throw methodNotAllowed();
        }
        return target;
    }
    if (!isValidObjectName(target.name)) {
        throw Failure("400", "InvalidKey", "Invalid Input", QStringLiteral("Invalid key: %1").arg(target.name));
    }
    return target;
}

QJsonObject Storage::metadataJson(const Object &object) const
{
    // The quotes around the etag are added here, as download() adds them for its header, because
    // the stored value has none.
    return QJsonObject{{QStringLiteral("eTag"), QString(u'"' + object.etag + u'"')},
                       {QStringLiteral("size"), object.size},
                       {QStringLiteral("mimetype"), object.contentType},
                       {QStringLiteral("cacheControl"), object.cacheControl},
                       {QStringLiteral("lastModified"), answerTimestamp(object.updatedAt)},
                       {QStringLiteral("contentLength"), object.size},
                       {QStringLiteral("httpStatusCode"), 200}};
}

// Gives the full name, counted from the bucket. removeMany() returns this as it is; list()
// shortens the name and takes out the bucket and the owner.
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

HttpResponse Storage::downloadOwn(const RouteRequest &request)
{
    const Target at = target(request, false);
    const auto object = find(at.bucket, at.name);
    if (!object || object->owner != request.caller.userId) {
        throw notFound();
    }
    return download(request.http, *object);
}

HttpResponse Storage::remove(const RouteRequest &request)
{
    // An empty name means the delete was sent to the bucket itself, with the names in its body.
    const Target at = target(request, true);
    return at.name.isEmpty() ? removeMany(request, at.bucket) : removeOne(request.caller, at.bucket, at.name);
}

void Storage::checkReplace(const std::optional<Object> &existing, const QString &owner, bool upsert,
                           bool mustExist) const
{
    // The order decides the answer. Without upsert an existing object gives 409 whoever owns it;
    // only an upsert gets as far as the owner check, so replacing an object can't change its
    // owner.
    if (existing && !upsert) {
        throw duplicate();
    }
    if (!existing && mustExist) {
        throw notFound();
    }
    if (existing && existing->owner != owner) {
        throw denied();
    }
}

void Storage::checkUploadHead(RouteRequest &head, const Target &target, const QString &owner, bool upsert,
                              bool mustExist) const
{
    // Refuses what the head alone shows to be wrong, before the body is taken. A form carries its
    // type and cache directives inside the body, so here only its boundary is looked for and
    // store() checks the rest.
    const QByteArray type = head.http.header("content-type");
    if (isMultipart(type)) {
        if (!type.contains("boundary=")) {
            throw invalidInput(QStringLiteral("The upload has no file part."));
        }
    } else {
        // Called for its checks alone; store() works the values out again when the body is there.
        storedHeaders(type, head.http.header("cache-control"));
        head.bodyLimit = MaxObjectBytes; // no form around the bytes: the object's own limit applies as it streams
    }
    // Another upload may create or remove the object while this body streams in, so store()
    // repeats this check and its result is the one that counts.
    checkReplace(find(target.bucket, target.name), owner, upsert, mustExist);
}

void Storage::admitUpload(RouteRequest &head)
{
    const Target at = target(head, false);
    // The first segment of a name is its owner's id: u1/docs/a.txt can be written only by u1.
    if (at.name.section(u'/', 0, 0) != head.caller.userId) {
        throw denied();
    }
    // PUT needs an existing object and replaces it, so it implies upsert. POST creates, and
    // replaces only with x-upsert: true. upload() derives the same values again, so a change here
    // has to be made there too.
    const bool upsert = head.http.method == "PUT" || head.http.header("x-upsert").toLower() == "true";
    checkUploadHead(head, at, head.caller.userId, upsert, head.http.method == "PUT");
}

HttpResponse Storage::upload(const RouteRequest &request)
{
    // The first-segment check isn't repeated here, so a route that leads to this handler needs
    // admitUpload() as its admit step.
    const Target at = target(request, false);
    const bool upsert = request.http.method == "PUT" || request.http.header("x-upsert").toLower() == "true";
    const QString id = store(request, at, request.caller.userId, upsert, request.http.method == "PUT", nullptr);
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("Id"), id}, {QStringLiteral("Key"), QString(at.bucket + u'/' + at.name)}});
}

// Stores a body that has fully arrived and returns the object's id; `ticket` is null for a
// signed-in upload. Type, size and the replace rules are checked before the transaction opens. The
// account and the ticket are checked inside it, so that they hold at the moment the row is
// written.
QString Storage::store(const RouteRequest &request, const Target &target, const QString &owner, bool upsert,
                       bool mustExist, const Ticket *ticket)
{
    const std::shared_ptr<BodyFile> &body = request.http.bodyFile;
    if (!body) {
        throw internalFailure(QStringLiteral("The object couldn't be stored."));
    }
    // The body is read through a mapping, so a 25 MiB object is never copied into memory.
    QFile received(body->path());
    if (!received.open(QIODevice::ReadOnly)) {
        throw internalFailure(QStringLiteral("The object couldn't be stored."));
    }
    // An empty file can't be mapped. Size 0 therefore gives a null pointer and an empty object,
    // and only a null pointer for a larger file counts as a failure.
    const uchar *mapped = received.size() > 0 ? received.map(0, received.size()) : nullptr;
    if (received.size() > 0 && !mapped) {
        throw internalFailure(QStringLiteral("The object couldn't be stored."));
    }
    // fromRawData() doesn't copy: `bytes`, and `object` taken from it below, are views of the
    // mapping and can be read only while it lasts.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), mapped ? qsizetype(received.size()) : 0);
    const QByteArray type = request.http.header("content-type");
    Upload content;
    if (isMultipart(type)) {
        const auto parsed = parseMultipart(bytes, type);
        if (!parsed) {
            throw invalidInput(QStringLiteral("The upload has no file part."));
        }
        content = *parsed;
    } else {
        content.size = bytes.size();
        content.contentType = type;
        content.cacheControl = request.http.header("cache-control");
    }
    // For a form this is the first check of these values, as they were out of reach while only the
    // head was there.
    const std::pair<QString, QString> headers = storedHeaders(content.contentType, content.cacheControl);
    // The ticket's type wins over the upload's. The upload's own type has been checked by then, so
    // a malformed one is refused even where it wouldn't have been stored.
    const QString &contentType = ticket && !ticket->contentType.isEmpty() ? ticket->contentType : headers.first;
    const QString &cacheControl = headers.second;
    // Measures the file part alone. A form with short part headers doesn't need all of its extra
    // room, so an object somewhat over the limit can get past the body limit and is caught here.
    if (content.size > MaxObjectBytes) {
        throw tooLargeFailure();
    }
    const auto existing = find(target.bucket, target.name);
    checkReplace(existing, owner, upsert, mustExist);
    // A replacement keeps the id, so the new bytes take over the old file's name and no old file
    // is left to remove.
    const QString id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArrayView object(bytes.constData() + content.offset, content.size);
    // True for a raw upload, where the received file is the object and can simply be moved. A
    // form's file part lies behind its part headers, so its offset is above 0 and it has to be
    // written to a file of its own.
    const bool wholeBody = content.offset == 0 && content.size == bytes.size();
    // A whole body was hashed as it arrived; only a multipart's file part is read here.
    const QByteArray digest = wholeBody ? body->md5() : QCryptographicHash::hash(object, QCryptographicHash::Md5);
    // The same bytes give the same etag, whether they came raw or in a form.
    const QString etag = QString::fromLatin1(digest.toHex());
    const QString now = storedTimestamp(nowMicros());
    // Declared outside the transaction because the catch below has to know whether the file had
    // been put in place.
    bool placed = false;
    try {
        m_db.transaction([&] {
            // The account may have gone while the body streamed in: asked here, in the transaction that writes the
            // row, an object never outlives its account.
            if (!m_accountExists(owner)) {
                throw accountGone();
            }
            // Marking the ticket used is the first write: a second upload on the same ticket fails here, whichever
            // spelling of it came, and a failure later on leaves the ticket unused.
            if (ticket &&
                m_db.execute(QStringLiteral("INSERT OR IGNORE INTO storage_used_tokens (token_hash, used_at) VALUES "
                                            "(?, ?)"),
                             {ticket->key, now}) == 0) {
                throw Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("This upload URL was already used."));
            }
            // The bytes go to disk first, replacing the old ones atomically; the row follows. A failure in between
            // leaves at worst the old row with the new bytes of the same object, never a row without its file.
            if (wholeBody) {
                // The mapping ends before the file is moved. From here on `bytes` and `object`
                // must not be read, which is why the digest is taken earlier.
                received.unmap(const_cast<uchar *>(mapped));
                placed = body->moveTo(filePath(id));
            } else {
                // QSaveFile writes to a temporary file and renames it on commit(), so a failed or
                // short write leaves an old file as it was. The permissions are set before the
                // commit, so the file doesn't appear under its final name without them.
                QSaveFile file(filePath(id));
                placed = file.open(QIODevice::WriteOnly) && file.write(object.data(), object.size()) == object.size();
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
                placed = placed && file.commit();
            }
            if (!placed) {
                throw internalFailure(QStringLiteral("The object couldn't be stored."));
            }
            // Owner, creation time and the confirmed mark stay as they were. A ticket from
            // ticketUploadPath() doesn't get here: it is signed with upsert false, so
            // checkReplace() has already refused an existing object.
            if (existing) {
                m_db.execute(QStringLiteral("UPDATE storage_objects SET content_type = ?, byte_size = ?, etag = ?, "
                                            "cache_control = ?, updated_at = ? WHERE id = ?"),
                             {contentType, qint64(content.size), etag, cacheControl, now, id});
            } else {
                m_db.execute(QStringLiteral("INSERT INTO storage_objects (id, bucket_id, name, owner, content_type, "
                                            "byte_size, etag, cache_control, confirmed, created_at, updated_at) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {id, target.bucket, target.name, owner, contentType, qint64(content.size), etag,
                              cacheControl, ticket && ticket->unconfirmed ? 0 : 1, now, now});
            }
        });
    } catch (...) {
        // Only a new object's file is removed. After a failed replacement the old row still stands
        // and needs the file, which has the same id.
        if (placed && !existing) {
            QFile::remove(filePath(id));
        }
        throw;
    }
    return id;
}

HttpResponse Storage::download(const HttpRequest &request, const Object &object)
{
    // A row whose file can't be opened is answered like a missing object.
    QFile file(filePath(object.id));
    if (!file.open(QIODevice::ReadOnly)) {
        throw notFound();
    }
    HttpResponse response;
    response.body = file.readAll(); // a HEAD answer keeps the length; the server leaves the bytes out
    const QByteArray contentType = servedContentType(object.contentType);
    response.setHeader("Content-Type", contentType);
    response.setHeader("ETag", '"' + object.etag.toLatin1() + '"');
    response.setHeader("Last-Modified", httpDate(object.updatedAt));
    response.setHeader("Cache-Control", servedCacheControl(object.cacheControl));
    // Whatever a user stored is shown as data, never run: no guessing at a type, no script, no access to the
    // service's origin should a browser render it anyway; and a page is handed over as a download.
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Content-Security-Policy", "sandbox");
    const auto name = request.queryValue(u"download");
    // With an empty `download` value, or for a page type without one, the name offered is the last
    // segment of the object's: u1/docs/a.txt is saved as a.txt. With ?download=b.txt it is b.txt.
    if (name || isPageType(contentType)) {
        QString fileName = name && !name->isEmpty() ? *name : object.name.section(u'/', -1);
        // A quote would end the quoted file name early, and a control character has no place in a
        // header line. The second, percent-encoded form is for names with characters outside
        // ASCII.
        fileName.remove(u'"');
        fileName.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
        response.setHeader("Content-Disposition", "attachment; filename=\"" + fileName.toUtf8() +
                                                      "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(fileName));
    }
    return response;
}

HttpResponse Storage::sign(const RouteRequest &request)
{
    const Target at = target(request, true);
    if (at.name.isEmpty()) {
        return signMany(request, at.bucket);
    }
    // A body that isn't JSON gives an empty object, and a missing or fractional expiresIn gives 0,
    // so both end in the refusal below.
    const QJsonObject body = QJsonDocument::fromJson(request.http.body).object();
    const qint64 expiresIn = body.value(QStringLiteral("expiresIn")).toInteger(0);
    if (expiresIn < 1) {
        throw invalidInput(QStringLiteral("expiresIn must be 1 or more."));
    }
    const auto object = find(at.bucket, at.name);
    if (!object || object->owner != request.caller.userId) {
        throw notFound();
    }
    return HttpResponse::json(200,
                              QJsonObject{{QStringLiteral("signedURL"), downloadUrl(at.bucket, at.name, expiresIn)}});
}

// The token names neither the owner nor the object's id. Whoever holds the link can read what is
// stored under this name until it expires, a replacement included, so the caller has to check
// ownership before asking for one. With the clock at 1,000 and expiresIn 60, exp is 1,060.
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

HttpResponse Storage::signMany(const RouteRequest &request, const QString &bucket)
{
    const Caller &caller = request.caller;
    const QJsonObject body = QJsonDocument::fromJson(request.http.body).object();
    const qint64 expiresIn = body.value(QStringLiteral("expiresIn")).toInteger(0);
    const QJsonArray paths = body.value(QStringLiteral("paths")).toArray();
    // Only the request as a whole is refused here. A path that is invalid, missing or someone
    // else's gets an entry with an error instead, so the answers match the paths in number and
    // order.
    if (expiresIn < 1 || paths.isEmpty() || paths.size() > 1000) {
        throw Failure("400", "InvalidRequest", "Invalid Input",
                      QStringLiteral("Give expiresIn (1 or more) and 1 to 1,000 paths."));
    }
    QJsonArray answers;
    for (const QJsonValue &value : paths) {
        const QString name = value.toString();
        QJsonObject entry{{QStringLiteral("path"), name}};
        // A value that isn't a string turns into an empty name, which fails the validity check
        // without a lookup.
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

void Storage::admitSignedDownload(RouteRequest &head)
{
    // This route has no signed-in caller; the token in the query is the whole proof. The head is
    // only read here, not changed.
    const Target at = target(head, false);
    const QByteArray token = head.http.queryValue(u"token").value_or(QString()).toLatin1();
    signedUrlClaims(m_secrets, token, u"download", at.bucket, at.name);
}

HttpResponse Storage::signedDownload(const RouteRequest &request)
{
    // The cast is there because admit steps take a mutable request.
    admitSignedDownload(const_cast<RouteRequest &>(request)); // checked from the head already; cheap to hold again
    const Target at = target(request, false);
    // No owner is compared, since there is no caller to compare with. The object may have been
    // deleted after the link was made, so the lookup can still fail.
    const auto object = find(at.bucket, at.name);
    if (!object) {
        throw notFound();
    }
    return download(request.http, *object);
}

HttpResponse Storage::signUpload(const RouteRequest &request)
{
    const Target at = target(request, false);
    const Caller &caller = request.caller;
    if (at.name.section(u'/', 0, 0) != caller.userId) {
        throw denied();
    }
    const bool upsert = request.http.header("x-upsert").toLower() == "true";
    // An early answer only. The object may appear before the PUT does, and then checkReplace()
    // decides with the upsert flag signed below.
    if (!upsert && find(at.bucket, at.name)) {
        throw duplicate();
    }
    const qint64 now = nowMicros() / 1000000;
    // The random jti makes two links differ even when they are signed for the same name in the
    // same second, so using one doesn't use up the other. Owner and upsert travel in the token
    // because the PUT has no caller to take them from.
    const QByteArray token = m_secrets.sign(Secrets::Purpose::storageUrl,
                                            QJsonObject{{QStringLiteral("url"), QString(at.bucket + u'/' + at.name)},
                                                        {QStringLiteral("owner"), caller.userId},
                                                        {QStringLiteral("upsert"), upsert},
                                                        {QStringLiteral("scope"), QStringLiteral("upload")},
                                                        {QStringLiteral("jti"), QString::fromLatin1(randomToken(16))},
                                                        {QStringLiteral("iat"), now},
                                                        {QStringLiteral("exp"), now + SignedUploadLifetimeSeconds}});
    const QString url = signedUrl(QStringLiteral("/object/upload/sign/"), at.bucket, at.name, token);
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("token"), QString::fromLatin1(token)}});
}

// Builds the Ticket from the token and leaves it in the head for signedUpload(). The claims come
// first, because the rest relies on them; then come earlier use, the account and the object that
// may be replaced.
void Storage::admitSignedUpload(RouteRequest &head)
{
    const Target at = target(head, false);
    const QByteArray token = head.http.queryValue(u"token").value_or(QString()).toLatin1();
    const QJsonObject claims = signedUrlClaims(m_secrets, token, u"upload", at.bucket, at.name);
    Ticket ticket;
    ticket.owner = claims.value(QStringLiteral("owner")).toString();
    ticket.upsert = claims.value(QStringLiteral("upsert")).toBool();
    ticket.key = ticketKey(token);
    // ticketUploadPath() signs a "max" claim and signUpload() doesn't, so links from signUpload()
    // keep maxBytes at -1 and their objects are stored as confirmed. isDouble() is true for whole
    // numbers as well.
    if (const QJsonValue max = claims.value(QStringLiteral("max")); max.isDouble()) {
        ticket.maxBytes = max.toInteger();
        ticket.contentType = claims.value(QStringLiteral("type")).toString();
        ticket.unconfirmed = true;
    }
    // Refuses a used link before its body is taken. Two PUTs with the same link may both pass here
    // while neither has been stored; the insert in store() then lets only one through.
    if (!m_db.query(QStringLiteral("SELECT 1 FROM storage_used_tokens WHERE token_hash = ?"), {ticket.key}).empty()) {
        throw Failure("400", "InvalidJWT", "InvalidJWT", QStringLiteral("This upload URL was already used."));
    }
    // A signed URL outlives nothing: refused from the head once its account is gone, before any byte is taken.
    if (!m_accountExists(ticket.owner)) {
        throw accountGone();
    }
    checkUploadHead(head, at, ticket.owner, ticket.upsert, false);
    // Has to come after checkUploadHead(), which sets bodyLimit for a raw upload and would
    // overwrite a smaller value. With a max of 1,000 the limit ends up at 1,000, or lower if it
    // already was.
    if (ticket.maxBytes >= 0) {
        // A ticket names the size it was asked for: more is refused as it arrives, a form around it included.
        head.bodyLimit = std::min(head.bodyLimit, ticket.maxBytes);
    }
    head.context = ticket;
}

HttpResponse Storage::signedUpload(const RouteRequest &request)
{
    const Target at = target(request, false);
    // any_cast throws when `context` holds no Ticket, so this handler depends on
    // admitSignedUpload() having run on the same request.
    const auto &ticket = std::any_cast<const Ticket &>(request.context);
    store(request, at, ticket.owner, ticket.upsert, false, &ticket);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("Key"), QString(at.bucket + u'/' + at.name)}});
}

HttpResponse Storage::list(const RouteRequest &request)
{
    // Object names are flat, and folders are made up here from their slashes. With prefix u1, the
    // object u1/b.txt is listed as the file b.txt, while u1/docs/a.txt and u1/docs/c.txt together
    // give one folder, docs.
    const QString bucket = target(request, true).bucket;
    const Caller &caller = request.caller;
    const QJsonObject body = QJsonDocument::fromJson(request.http.body).object();
    QString prefix = body.value(QStringLiteral("prefix")).toString();
    // Trailing slashes go, so that u1 and u1/ list the same, and `lead` puts exactly one back.
    // Without that slash the prefix u1 would also match u10/a.txt.
    while (prefix.endsWith(u'/')) {
        prefix.chop(1);
    }
    // A missing limit gives 100, 0 is raised to 1 and 5,000 is cut to 1,000.
    const qint64 limit = std::clamp<qint64>(body.value(QStringLiteral("limit")).toInteger(100), 1, 1000);
    const qint64 offset = std::max<qint64>(body.value(QStringLiteral("offset")).toInteger(0), 0);
    const QString search = body.value(QStringLiteral("search")).toString();
    const QJsonObject sortBy = body.value(QStringLiteral("sortBy")).toObject();
    const bool descending = sortBy.value(QStringLiteral("order")).toString().toLower() == u"desc";

    QStringList folders;
    std::vector<Object> files;
    const QString lead = prefix.isEmpty() ? QString() : prefix + u'/';
    // All of the caller's rows are read before a page is cut, because many objects may fold into
    // one folder and only the folded entries can be counted.
    for (Object &object : objects(QStringLiteral("bucket_id = ? AND owner = ?"), {bucket, caller.userId})) {
        const QString &name = object.name;
        if (!name.startsWith(lead)) {
            continue;
        }
        const QString relative = name.mid(lead.size());
        const QString first = relative.section(u'/', 0, 0);
        // The search looks at the first segment below the prefix, so it matches folders as well as
        // files but not what lies deeper inside a folder.
        if (!search.isEmpty() && !first.startsWith(search, Qt::CaseInsensitive)) {
            continue;
        }
        if (relative.contains(u'/')) {
            if (!folders.contains(first)) {
                folders.append(first);
            }
        } else {
            // This moves the object that `name` refers to, so nothing after it in the loop may use
            // either.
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
    // Folders and files are sorted together by name. Of sortBy only the order is read, and
    // anything but "desc" means ascending.
    std::sort(entries.begin(), entries.end(), [descending](const auto &a, const auto &b) {
        return descending ? a.first > b.first : a.first < b.first;
    });
    QJsonArray answer;
    // The size test comes first, so an offset past the end stops the loop before offset + limit is
    // worked out, a sum that could overflow for a huge offset.
    for (qint64 i = offset; i < entries.size() && i < offset + limit; ++i) {
        answer.append(entries[i].second);
    }
    return HttpResponse::json(200, answer);
}

HttpResponse Storage::removeMany(const RouteRequest &request, const QString &bucket)
{
    const Caller &caller = request.caller;
    // Each entry of "prefixes" is taken as the full name of one object; nothing is matched by its
    // beginning. Without the field the list is empty, and so is the answer.
    const QJsonArray names =
        QJsonDocument::fromJson(request.http.body).object().value(QStringLiteral("prefixes")).toArray();
    if (names.size() > 1000) {
        throw Failure("400", "InvalidRequest", "Invalid Input",
                      QStringLiteral("Delete at most 1,000 objects at once."));
    }
    QJsonArray deleted;
    QStringList files;
    m_db.transaction([&] {
        for (const QJsonValue &value : names) {
            const QString name = value.toString();
            // Names that are invalid, missing or someone else's are skipped without an error; the
            // answer lists what was deleted. A name given twice is deleted and listed once, as its
            // row is gone the second time.
            const auto object = isValidObjectName(name) ? find(bucket, name) : std::nullopt;
            if (!object || object->owner != caller.userId) {
                continue;
            }
            m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {object->id});
            deleted.append(objectJson(*object));
            files.append(object->id);
        }
    });
    // Files go only after the transaction has succeeded, because a rollback brings back rows but
    // not files.
    for (const QString &id : files) {
        QFile::remove(filePath(id));
    }
    return HttpResponse::json(200, deleted);
}

// Deletes the rows at once, inside any transaction the caller has open, and returns the function
// that deletes the files. The caller should run it only when the rows are gone for good; until it
// runs, the files stay.
std::function<void()> Storage::removeOwner(const QString &userId)
{
    QStringList files;
    for (const Object &object : objects(QStringLiteral("owner = ?"), {userId})) {
        files.append(filePath(object.id));
    }
    m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE owner = ?"), {userId});
    // Holds its own copy of the paths, which can no longer be looked up once the rows are gone.
    return [files] {
        for (const QString &file : files) {
            QFile::remove(file);
        }
    };
}

HttpResponse Storage::removeOne(const Caller &caller, const QString &bucket, const QString &name)
{
    const auto object = find(bucket, name);
    if (!object || object->owner != caller.userId) {
        throw notFound();
    }
    // If this delete throws, the file is still there for its row.
    m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {object->id});
    QFile::remove(filePath(object->id));
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
}

std::optional<Storage::ObjectInfo> Storage::objectInfo(const QString &name) const
{
    // Returns the owner without checking it, so that is left to the caller. `name` is the full
    // name within the one bucket.
    const std::vector<SqlRow> rows = m_db.query(QStringLiteral("SELECT owner, content_type, byte_size, confirmed FROM "
                                                               "storage_objects WHERE bucket_id = ? AND name = ?"),
                                                {Bucket, name});
    if (rows.empty()) {
        return std::nullopt;
    }
    const SqlRow &r = rows.front();
    return ObjectInfo{r[0].toString(), r[1].toString(), r[2].toLongLong(), r[3].toLongLong() != 0};
}

QString Storage::ticketUploadPath(const QString &owner, const QString &name, qint64 maxBytes,
                                  const QString &contentType) const
{
    // The max and type claims set this apart from signUpload(): admitSignedUpload() turns them
    // into a size limit, a set type and the unconfirmed mark. Neither the name nor an existing
    // object is checked here; both are when the PUT arrives.
    const qint64 now = nowMicros() / 1000000;
    const QByteArray token = m_secrets.sign(Secrets::Purpose::storageUrl,
                                            QJsonObject{{QStringLiteral("url"), QString(Bucket + u'/' + name)},
                                                        {QStringLiteral("owner"), owner},
                                                        {QStringLiteral("upsert"), false},
                                                        {QStringLiteral("scope"), QStringLiteral("upload")},
                                                        {QStringLiteral("max"), maxBytes},
                                                        {QStringLiteral("type"), contentType},
                                                        {QStringLiteral("jti"), QString::fromLatin1(randomToken(16))},
                                                        {QStringLiteral("iat"), now},
                                                        {QStringLiteral("exp"), now + SignedUploadLifetimeSeconds}});
    return Prefix + signedUrl(QStringLiteral("/object/upload/sign/"), Bucket, name, token);
}

void Storage::markConfirmed(const QString &name)
{
    // Changes nothing when there is no such object or it is already confirmed, and doesn't tell
    // the caller.
    m_db.execute(QStringLiteral("UPDATE storage_objects SET confirmed = 1 WHERE bucket_id = ? AND name = ?"),
                 {Bucket, name});
}

// Deletes an owner's objects whose full name isn't in `referenced` and that were last written
// before `writtenBefore`. With that time at 500, an object updated at 499 goes and one updated at
// 500 stays, so a recent upload has time to become referenced. The confirmed mark plays no part.
int Storage::sweep(const QString &owner, const QSet<QString> &referenced, Micros writtenBefore)
{
    QStringList files;
    m_db.transaction([&] {
        files.clear();
        for (const Object &object : objects(QStringLiteral("owner = ? AND bucket_id = ?"), {owner, Bucket})) {
            if (referenced.contains(object.name) || object.updatedAt >= writtenBefore) {
                continue;
            }
            m_db.execute(QStringLiteral("DELETE FROM storage_objects WHERE id = ?"), {object.id});
            files.append(object.id);
        }
    });
    for (const QString &id : files) {
        QFile::remove(filePath(id));
    }
    // Counts the deleted rows, whether or not each file could be removed.
    return int(files.size());
}

HttpResponse Storage::serve(const HttpRequest &request, const QString &name, const QString &owner)
{
    // No route wrapper stands around this method, so it turns Failure into an answer itself. It
    // checks no token or expiry: the caller decides who may read, and the owner is compared only
    // to make sure the name still belongs to the expected account.
    const auto object = find(Bucket, name);
    if (!object || object->owner != owner) {
        return notFound().response();
    }
    try {
        return download(request, *object);
    } catch (const Failure &failure) {
        return failure.response();
    }
}

} // namespace tandro::service
