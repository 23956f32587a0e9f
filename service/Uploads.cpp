// Upload tickets, confirmation into an attachment row, and the storage sweep.
#include "service/Uploads.h"

#include "service/AgentApi.h"
#include "service/Database.h"
#include "service/HttpHeaders.h"
#include "service/Rows.h"
#include "service/Storage.h"
#include "service/Timestamp.h"

#include <QJsonObject>
#include <QUuid>

namespace tandro::service {
namespace {

// Takes a file from request to attachment in three steps, tied together by rows in upload_tickets.
// ticket() checks the request, records a ticket with a fresh storage path and answers a signed
// upload URL; the client then sends the bytes to Storage; confirm() matches the path to its
// ticket, writes the attachment row and drops the ticket. sweep() clears what was abandoned on the
// way: expired tickets, and stored objects that no attachment names. Each step works for the
// calling user's id.
constexpr QLatin1StringView TicketsTable("upload_tickets");
constexpr qsizetype MaxFileNameLength = 255;
// Tickets outlive their upload URL by a little, so a PUT that ends at the last moment can still be confirmed.
constexpr qint64 TicketLifetimeSeconds = Storage::SignedUploadLifetimeSeconds + 600;

// A lower-case UUID from request text, or empty when it is none.
QString canonicalUuid(const QString &text)
{
    // Ids are compared as text in SQL, so differing spellings, such as upper case or braces, must
    // be brought to one form first. The all-zero UUID counts as none.
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

// The last segment of an object path: the file name reduced to letters, digits, ".", "_" and "-", so the path is
// the same on every file system and in every URL.
QString objectFileName(const QString &fileName)
{
    QString safe;
    for (const QChar c : fileName) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                           c == u'.' || c == u'_' || c == u'-';
        // Each UTF-16 unit outside the plain set becomes one underscore: "my file (1).pdf" turns
        // into "my_file__1_.pdf". The user's own spelling survives as the attachment's title.
        safe += plain ? c : u'_';
    }
    safe = safe.left(100);
    if (safe.isEmpty() || safe == u"." || safe == u"..") {
        return QStringLiteral("file");
    }
    return safe;
}

QString requiredText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    // Text of only blanks counts as missing, but accepted text is returned untrimmed.
    if (!value.isString() || value.toString().trimmed().isEmpty()) {
        throw AgentApiError(400, QStringLiteral("The request needs a %1.").arg(key));
    }
    return value.toString();
}

} // namespace

QString hostedFileUrl(const QUrl &publicUrl, const QString &attachmentId, const QString &fileName)
{
    QString base = publicUrl.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    // The name is encoded in full, slashes included, so it stays a single path segment: "a
    // b/c.txt" becomes "a%20b%2Fc.txt".
    return base + AgentApi::Prefix + QStringLiteral("/files/") + attachmentId + u'/' +
           QString::fromLatin1(QUrl::toPercentEncoding(fileName));
}

Uploads::Uploads(Database &database, Rows &rows, Storage &storage, std::function<QUrl()> publicUrl)
    : m_db(database)
    , m_rows(rows)
    , m_storage(storage)
    , m_publicUrl(std::move(publicUrl))
{}

QString Uploads::createStatements()
{
    // The path is unique because confirm() looks a ticket up by it. The creation time is text in
    // the stored timestamp form, which lets sweep() compare ages as strings.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS upload_tickets ("
                          " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, task_id TEXT NOT NULL,"
                          " storage_path TEXT NOT NULL UNIQUE, content_type TEXT NOT NULL,"
                          " byte_size INTEGER NOT NULL, created_at TEXT NOT NULL) STRICT;\n"
                          "CREATE INDEX IF NOT EXISTS upload_tickets_user ON upload_tickets (user_id);\n");
}

void Uploads::install(HttpRouter &router)
{
    // The handlers capture this object, so it must outlive the router's use of them.
    AgentApi::table(router)
        .add({.method = "POST",
              .path = QStringLiteral("/uploads"),
              .handler = AgentApi::handler([this](const RouteRequest &request) { return ticket(request); })})
        .add({.method = "POST",
              .path = QStringLiteral("/tasks/{id}/attachments"),
              .handler = AgentApi::handler([this](const RouteRequest &request) { return confirm(request); })})
        .add(
            {.method = "POST",
             .path = QStringLiteral("/storage/gc"),
             .handler = AgentApi::handler([this](const RouteRequest &request) {
                 return HttpResponse::json(200, QJsonObject{{QStringLiteral("deleted"), sweep(request.caller.userId)}});
             })});
}

// Drops only the tickets; the user's stored objects are removed through Storage::removeOwner().
void Uploads::removeOwner(const QString &userId)
{
    m_db.execute(QStringLiteral("DELETE FROM upload_tickets WHERE user_id = ?"), {userId});
}

HttpResponse Uploads::ticket(const RouteRequest &request)
{
    const QString userId = request.caller.userId;
    const QJsonObject body = request.json.toObject();
    // A missing or non-text id reads as an empty string and ends in the same 400 as a malformed
    // one.
    const QString taskId = canonicalUuid(body.value(QStringLiteral("task_id")).toString());
    if (taskId.isEmpty()) {
        throw AgentApiError(400, QStringLiteral("The request needs the task's id."));
    }
    const QString fileName = requiredText(body, QStringLiteral("file_name"));
    if (fileName.size() > MaxFileNameLength) {
        throw AgentApiError(400, QStringLiteral("That file name is longer than 255 characters."));
    }
    QString contentType = body.value(QStringLiteral("content_type")).toString().trimmed();
    if (contentType.isEmpty()) {
        contentType = QStringLiteral("application/octet-stream");
    }
    if (!isMediaType(contentType.toUtf8())) {
        throw AgentApiError(400, QStringLiteral("That content type isn't a valid media type."));
    }
    const QJsonValue size = body.value(QStringLiteral("byte_size"));
    // JSON numbers are doubles, and toInteger() gives 0 for one that isn't whole: 1.5 is compared
    // with 0 and refused. An empty file, size 0, is allowed.
    if (!size.isDouble() || size.toDouble() != double(size.toInteger()) || size.toInteger() < 0) {
        throw AgentApiError(400, QStringLiteral("The request needs the file's size in bytes."));
    }
    const qint64 byteSize = size.toInteger();
    if (byteSize > MaxBytes) {
        throw AgentApiError(413, QStringLiteral("That file is larger than the 25 MB limit."));
    }
    if (m_rows.serverSelect(QStringLiteral("tasks"), userId, Rows::equals(QStringLiteral("id"), taskId)).empty()) {
        throw AgentApiError(404, QStringLiteral("That task doesn't exist."));
    }
    // One fresh UUID serves as both the ticket's id and a path segment, so two uploads of the same
    // file name to the same task get different paths.
    const QString objectId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The user's id must come first, because Storage takes an object's owner from the first
    // segment.
    const QString path = userId + u'/' + taskId + u'/' + objectId + u'/' + objectFileName(fileName);
    m_db.execute(QStringLiteral("INSERT INTO upload_tickets (id, user_id, task_id, storage_path, content_type, "
                                "byte_size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                 {objectId, userId, taskId, path, contentType, byteSize, storedTimestamp(nowMicros())});
    QString base = m_publicUrl().toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    // The declared size becomes the URL's upper limit, so a client that understates it can't send
    // the whole file.
    const QString uploadUrl = base + m_storage.ticketUploadPath(userId, path, byteSize, contentType);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("upload_url"), uploadUrl},
                                               {QStringLiteral("storage_path"), path},
                                               {QStringLiteral("content_type"), contentType}});
}

HttpResponse Uploads::confirm(const RouteRequest &request)
{
    const QString userId = request.caller.userId;
    const QString taskId = canonicalUuid(request.param(QStringLiteral("id")));
    const QJsonObject body = request.json.toObject();
    const QString path = requiredText(body, QStringLiteral("storage_path"));
    const QString fileName = requiredText(body, QStringLiteral("file_name"));
    if (fileName.size() > MaxFileNameLength) {
        throw AgentApiError(400, QStringLiteral("That file name is longer than 255 characters."));
    }
    // The ticket ties the path to this user and this task: a path of another ticket, user or task is unknown here.
    const std::vector<SqlRow> tickets =
        m_db.query(QStringLiteral("SELECT id, content_type, created_at FROM upload_tickets WHERE user_id = ? AND "
                                  "task_id = ? AND storage_path = ?"),
                   {userId, taskId, path});
    // An empty task id can't match a ticket, since ticket() refuses to create one without a valid
    // id.
    if (taskId.isEmpty() || tickets.empty()) {
        throw AgentApiError(404, QStringLiteral("That upload doesn't exist."));
    }
    const QString ticketId = tickets.front()[0].toString();
    // The type comes from the ticket, as it was checked there; a type sent with the confirmation
    // is ignored.
    const QString contentType = tickets.front()[1].toString();
    const auto object = m_storage.objectInfo(path);
    if (!object || object->owner != userId) {
        throw AgentApiError(400, QStringLiteral("The file hasn't arrived yet. Upload it first."));
    }
    // The task is looked up again because it may have been deleted since the ticket was handed
    // out.
    if (m_rows.serverSelect(QStringLiteral("tasks"), userId, Rows::equals(QStringLiteral("id"), taskId)).empty()) {
        throw AgentApiError(404, QStringLiteral("That task doesn't exist."));
    }
    const QString attachmentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject row{{QStringLiteral("id"), attachmentId},
                    {QStringLiteral("task_id"), taskId},
                    {QStringLiteral("url"), hostedFileUrl(m_publicUrl(), attachmentId, fileName)},
                    {QStringLiteral("title"), fileName},
                    {QStringLiteral("kind"), QStringLiteral("file")},
                    {QStringLiteral("storage_path"), path},
                    {QStringLiteral("content_type"), contentType},
                    {QStringLiteral("byte_size"), object->size},
                    {QStringLiteral("created_by"), QStringLiteral("user")}};
    // The dimensions are optional: a value that isn't a positive whole number, such as 0 or 640.5,
    // is left out without failing the request.
    for (const QString &key : {QStringLiteral("width"), QStringLiteral("height")}) {
        const QJsonValue value = body.value(key);
        if (value.isDouble() && value.toDouble() == double(value.toInteger()) && value.toInteger() > 0) {
            row.insert(key, value.toInteger());
        }
    }
    // The attachment row goes in first, so if that throws, the object stays unconfirmed and the
    // ticket remains for another try. Once the ticket is deleted, confirming the same path again
    // answers 404.
    m_rows.write([&] {
        m_rows.serverInsert(QStringLiteral("task_attachments"), userId, row);
        m_storage.markConfirmed(path);
        m_db.execute(QStringLiteral("DELETE FROM upload_tickets WHERE id = ?"), {ticketId});
    });
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("attachment"), QJsonObject{{QStringLiteral("id"), attachmentId}}}});
}

int Uploads::sweep(const QString &userId)
{
    // Both age limits below are counted from this one reading of the clock.
    const Micros now = nowMicros();
    QSet<QString> referenced;
    for (const QJsonObject &row : m_rows.serverSelect(QStringLiteral("task_attachments"), userId, FilterNode())) {
        // Attachments without a text storage path have no object to protect and are passed over.
        if (const QJsonValue path = row.value(QStringLiteral("storage_path")); path.isString()) {
            referenced.insert(path.toString());
        }
    }
    // Comparing text works because stored timestamps have a fixed width. The lifetime is 7200 +
    // 600 seconds, so a ticket made at 10:00:00 goes in a sweep run after 12:10:00.
    m_db.execute(QStringLiteral("DELETE FROM upload_tickets WHERE user_id = ? AND created_at < ?"),
                 {userId, storedTimestamp(now - TicketLifetimeSeconds * 1000000)});
    // The grace period spares recently written objects that no attachment names yet, such as an
    // upload that has arrived but is still waiting for confirm(). Without it a sweep could delete
    // the file between those two steps.
    return m_storage.sweep(userId, referenced, now - SweepGraceSeconds * 1000000);
}

} // namespace tandro::service
