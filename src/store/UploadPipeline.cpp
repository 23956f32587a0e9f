// Tickets, the byte transfer with progress, confirmation and the read-back.
#include "store/UploadPipeline.h"

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "platform/SiteLinks.h"

#include <QJsonDocument>

namespace tandro::fileUploader {

// Sends a prepared file to storage and returns the attachment row the server made for it. Each
// step of upload feeds the next: the session's token pays for the ticket, the ticket names the URL
// and type of the PUT, its storage path goes into the confirmation, and the confirmed id selects
// the row to read back. Failures leave the helpers as exceptions and pass through upload to its
// caller, whereas sweepStorage turns them into 0.
QString refusedUploadSentence(int status)
{
    return QStringLiteral("The upload was refused (%1).").arg(status);
}

std::optional<double> progressFraction(qint64 sent, qint64 total)
{
    // A total of zero or less gives no fraction, which also keeps the division below from a zero
    // divisor.
    if (total <= 0) {
        return std::nullopt;
    }
    // The cap holds the result at 1 when more is reported sent than the total: 25 of 100 gives
    // 0.25, 120 of 100 gives 1.
    return std::min(double(sent) / double(total), 1.0);
}

// The strings and the body are taken by value, so they live in the coroutine across its
// suspension; `client` is a reference and must outlive the call.
QCoro::Task<QJsonObject> post(BackendClient &client, QString path, QString accessToken, QJsonObject body,
                              CancelToken token)
{
    HttpRequest request;
    request.method = "POST";
    request.url = SiteLinks::appendingPath(SiteLinks::agentAPIURL(), path);
    request.timeout = JsonTimeout;
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResponse response = co_await client.http().send(request, token);
    if (response.isSuccess()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
        // Success needs a JSON object: an empty body or an array throws here even with a 2xx
        // status.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            throw DecodeError(QStringLiteral("The server's answer isn't a JSON object."));
        }
        co_return document.object();
    }
    // A body that isn't JSON needs no check of its own: it yields an empty object and then an
    // undefined value, so a 502 with an HTML page reads "Something went wrong (502).".
    const QJsonValue sentence = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error"));
    throw AttachmentError::uploadFailed(
        sentence.isString() ? sentence.toString() : QStringLiteral("Something went wrong (%1).").arg(response.status));
}

QCoro::Task<Attachment> fetchAttachment(BackendClient &client, QUuid id, CancelToken token)
{
    const RestResponse response = co_await client.from(QStringLiteral("task_attachments"))
                                      .select()
                                      .eq(QStringLiteral("id"), id)
                                      .single()
                                      .execute(token);
    co_return response.decodeObject<Attachment>();
}

namespace {

QJsonObject ticketBody(const QString &taskText, const PreparedFile &file)
{
    // The size comes from the bytes in hand, so this body must be built before upload moves
    // file.data away.
    return QJsonObject{{QStringLiteral("task_id"), taskText},
                       {QStringLiteral("file_name"), file.fileName},
                       {QStringLiteral("content_type"), file.contentType},
                       {QStringLiteral("byte_size"), qint64(file.data.size())}};
}

QJsonObject confirmationBody(const QString &storagePath, const PreparedFile &file)
{
    QJsonObject body{{QStringLiteral("storage_path"), storagePath}, {QStringLiteral("file_name"), file.fileName}};
    // An unset dimension is left out of the body, not sent as null or 0.
    if (file.width) {
        body.insert(QStringLiteral("width"), *file.width);
    }
    if (file.height) {
        body.insert(QStringLiteral("height"), *file.height);
    }
    return body;
}

QUuid confirmedId(const QJsonObject &confirmed)
{
    // A missing attachment, an id that isn't a string and text that isn't a UUID all end as the
    // null id, so the one test below covers them.
    const QUuid id = QUuid::fromString(
        confirmed.value(QStringLiteral("attachment")).toObject().value(QStringLiteral("id")).toString());
    if (id.isNull()) {
        throw DecodeError(QStringLiteral("The server's answer lacks the attachment's id."));
    }
    return id;
}

HttpRequest putRequest(const QUrl &url, const QString &contentType, QByteArray data)
{
    HttpRequest put;
    put.method = "PUT";
    put.url = url;
    put.timeout = TransferTimeout;
    put.setHeader("Content-Type", contentType.toUtf8());
    put.body = std::move(data);
    return put;
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Rejects a missing key, null and any other type, but lets an empty string through; upload
    // tests the URL further itself.
    if (!value.isString()) {
        throw DecodeError(QStringLiteral("The server's answer lacks \"%1\".").arg(key));
    }
    return value.toString();
}

} // namespace

QCoro::Task<Attachment> upload(BackendClient &client, PreparedFile file, QUuid taskId, Progress progress,
                               CancelToken token)
{
    const AuthSession session = co_await client.auth().session(token);
    const QString taskText = taskId.toString(QUuid::WithoutBraces).toLower();
    const QJsonObject ticket =
        co_await post(client, QString::fromLatin1("uploads"), session.accessToken, ticketBody(taskText, file), token);
    const QString uploadURL = requiredText(ticket, QString::fromLatin1("upload_url"));
    const QString storagePath = requiredText(ticket, QString::fromLatin1("storage_path"));
    // The PUT carries the type the ticket answered with, not the file's own contentType that was
    // asked for.
    const QString ticketType = requiredText(ticket, QString::fromLatin1("content_type"));
    const QUrl url(uploadURL, QUrl::StrictMode);
    // A relative address such as "/files/a" is a valid QUrl, so scheme and host are tested too.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw AttachmentError::uploadFailed(QString::fromLatin1("Bad upload URL."));
    }
    const QJsonObject confirmation = confirmationBody(storagePath, file);
    // Named, not temporaries of the co_await: the compiler destroys such temporaries twice.
    HttpRequest put = putRequest(url, ticketType, std::move(file.data));
    // Captures a copy of `progress`, which leaves the original for the last call below. Reports
    // without a known total are dropped.
    Http::UploadProgress report = [progress](qint64 done, qint64 total) {
        const std::optional<double> fraction = progressFraction(done, total);
        if (fraction && progress) {
            progress(*fraction);
        }
    };
    const HttpResponse sent = co_await client.http().send(std::move(put), token, std::move(report));
    // Stops before the confirmation, so refused bytes are never confirmed as an attachment.
    if (!sent.isSuccess()) {
        throw AttachmentError::uploadFailed(refusedUploadSentence(sent.status));
    }
    // Gives a final 1 even when no total was ever known. The confirmation and the read-back are
    // still to come, so 1 means the bytes have arrived, not that the row exists.
    if (progress) {
        progress(1.0);
    }
    const QString confirmPath = QString::fromLatin1("tasks/") + taskText + QString::fromLatin1("/attachments");
    const QJsonObject confirmed = co_await post(client, confirmPath, session.accessToken, confirmation, token);
    co_return co_await fetchAttachment(client, confirmedId(confirmed), token);
}

QCoro::Task<qint64> sweepStorage(BackendClient &client, CancelToken token)
{
    try {
        const AuthSession session = co_await client.auth().session(token);
        const QJsonObject swept =
            co_await post(client, QString::fromLatin1("storage/gc"), session.accessToken, QJsonObject(), token);
        const QJsonValue deleted = swept.value(QLatin1StringView("deleted"));
        // A missing or non-numeric count gives 0, and so does a fractional one, which toInteger
        // doesn't round.
        co_return deleted.isDouble() ? deleted.toInteger() : 0;
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace tandro::fileUploader
