// The agent API's side of file attachments: upload tickets, the attachment made once the bytes are stored, and the
// sweep of stored objects no attachment names. The bytes themselves go to storage through the ticket's one-shot URL.
#pragma once

#include "service/HttpRouter.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace tandro::service {

class Database;
class Rows;
class Storage;

class Uploads
{
public:
    // The largest file a ticket is given for: 25 MiB.
    static constexpr qint64 MaxBytes = 26214400;
    // Unreferenced objects younger than this are spared by the sweep: an upload whose attachment is not made yet,
    // or a removed attachment that an undo may bring back.
    static constexpr qint64 SweepGraceSeconds = 3600;

    // `publicUrl` gives the address the app knows the service by.
    Uploads(Database &database, Rows &rows, Storage &storage, std::function<QUrl()> publicUrl);

    static QString createStatements();
    void install(HttpRouter &router);
    // Forgets the tickets of a deleted account, inside the deletion's transaction.
    void removeOwner(const QString &userId);

    // The sweep of `userId`'s objects; the number deleted.
    int sweep(const QString &userId);

private:
    HttpResponse ticket(const RouteRequest &request);
    HttpResponse confirm(const RouteRequest &request);

    Database &m_db;
    Rows &m_rows;
    Storage &m_storage;
    std::function<QUrl()> m_publicUrl;
};

// The address of a hosted file: the public address, "/api/agent/files/", the attachment id and the file name
// percent-encoded.
QString hostedFileUrl(const QUrl &publicUrl, const QString &attachmentId, const QString &fileName);

} // namespace tandro::service
