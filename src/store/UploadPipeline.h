// The agent API calls behind file attachments: a ticket, the bytes to the ticket's one-shot URL, the confirmation
// that makes the attachment row, and that row read back; the storage sweep goes through the same POST helper.
#pragma once

#include "model/Attachment.h"
#include "platform/Async.h"
#include "store/MediaPreparation.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace tandro {

class BackendClient;

namespace fileUploader {

inline constexpr std::chrono::seconds JsonTimeout{60};
inline constexpr std::chrono::seconds TransferTimeout{300};

// The fraction of the bytes sent, 0 to 1; called on the thread that started the upload.
using Progress = std::function<void(double fraction)>;

// The five steps; throws AttachmentError (uploadFailed) for refusals, NotSignedInError, NetworkError, DecodeError,
// CancelledError. Each throws the first failure; nothing done before it is undone.
QCoro::Task<Attachment> upload(BackendClient &client, PreparedFile file, QUuid taskId, Progress progress,
                               CancelToken token = CancelToken());
// POST `path` under the agent API with the bearer and a JSON body; the 2xx answer's body. A refusal throws
// uploadFailed with the server's "error", else "Something went wrong (<status>).".
QCoro::Task<QJsonObject> post(BackendClient &client, QString path, QString accessToken, QJsonObject body,
                              CancelToken token = CancelToken());
QCoro::Task<Attachment> fetchAttachment(BackendClient &client, QUuid id, CancelToken token = CancelToken());
// The number of objects the storage sweep deleted; 0 when anything fails.
QCoro::Task<qint64> sweepStorage(BackendClient &client, CancelToken token = CancelToken());

// The sentence of a refused PUT.
QString refusedUploadSentence(int status);
// min(sent / total, 1), or nothing when the total is unknown.
std::optional<double> progressFraction(qint64 sent, qint64 total);

} // namespace fileUploader
} // namespace tandro
