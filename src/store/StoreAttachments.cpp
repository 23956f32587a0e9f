// Links and files on tasks: inserts, previews, removals with undo, uploads with their rows, the file lock and the
// daily storage clean-up.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/delegation/Webhook.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeContext.h"
#include "store/FileLockRules.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"
#include "store/TaskActivity.h"
#include "store/UploadPipeline.h"
#include "store/UploadProgressFrame.h"

#include <QJsonDocument>
#include <QTextBoundaryFinder>

namespace tandro {
namespace {

// Takes links and files on tasks from being added to being removed, showing most changes at once
// and writing them to the server behind. A link goes from addLink through insertAttachment into
// the write queue, and loadLinkPreview fills in its title later; a file is a placeholder in
// m_uploads until runUpload turns it into an attachment. Undo and redo go back through the same
// insert and remove methods. m_pendingAttachments and m_deletedIds record changes under way and
// must move together with m_attachments. Work that outlives a call holds the Store by QPointer and
// checks it again after a wait. The file lock is different: its state changes only after the
// server has answered.
constexpr QLatin1StringView AttachmentsTable("task_attachments");
// One day, and below it two days, both in seconds.
constexpr qint64 CleanupIntervalSeconds = 86400;
constexpr qint64 DoneFilesAgeSeconds = 172800;

// Logs the change as an update of the task. A missing old value stands for something added, a
// missing new value for something removed.
Activity attachmentActivity(const QUuid &userId, const TaskItem &task, Activity::Field field,
                            std::optional<QString> oldValue, std::optional<QString> newValue)
{
    return withFieldChange(taskActivity(userId, task, Activity::Action::updated, TimeContext::now()), field,
                           std::move(oldValue), std::move(newValue));
}

// The user's id is part of the key, so each account on a computer has its own daily stamp.
QString cleanupKey(const QUuid &userId)
{
    return QStringLiteral("storage.gc.") + userId.toString(QUuid::WithoutBraces).toUpper();
}

// One request to "files/lock"; its errors are agentAPIRequest's.
QCoro::Task<std::optional<FileLockState>> fileLockRequest(Store *store, QByteArray method,
                                                          std::optional<QJsonObject> body)
{
    const QByteArray reply =
        co_await store->agentAPIRequest(std::move(method), QStringLiteral("files/lock"), std::move(body));
    // A reply that isn't a JSON object turns into an empty one here, and fromJson then gives
    // std::nullopt. An unreadable answer to an accepted request is therefore no error, and each
    // caller decides what it means.
    co_return FileLockState::fromJson(QJsonDocument::fromJson(reply).object());
}

} // namespace

std::optional<FileLockState> FileLockState::fromJson(const QJsonObject &json)
{
    const QJsonValue locked = json.value(QStringLiteral("locked"));
    const QJsonValue files = json.value(QStringLiteral("files"));
    // Both fields must be there with the right type, or there is no state at all. Qt reports every
    // JSON number as a double, so a count passes isDouble; toInteger then turns one that isn't
    // whole, such as 2.5, into 0.
    if (!locked.isBool() || !files.isDouble()) {
        return std::nullopt;
    }
    return FileLockState{locked.toBool(), files.toInteger()};
}

std::optional<QString> fileLockPasswordProblem(const QString &password, const QString &repeated)
{
    // Counts what a reader sees as characters, so a letter with a combining accent is one although
    // it takes two code units. "abc" gives the boundaries 1, 2 and 3 and then -1, which makes 3
    // characters and is refused; an empty password gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, password);
    int characters = 0;
    while (finder.toNextBoundary() > 0) {
        ++characters;
    }
    // Length is checked first, so a password that is both short and mistyped is reported as short.
    if (characters < 4) {
        return QStringLiteral("Use at least 4 characters.");
    }
    if (password != repeated) {
        return QStringLiteral("The two passwords don't match.");
    }
    return std::nullopt;
}

void Store::addLink(const QUrl &url, const TaskItem &task)
{
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.userId = m_userId;
    attachment.taskId = task.id;
    attachment.url = url.toString();
    // The title until the preview arrives: the host, or the whole address if displayHost finds
    // none.
    attachment.title = displayHost(url).value_or(attachment.url);
    attachment.kind = AttachmentKind::link;
    attachment.createdAt = TimeContext::now();
    insertAttachment(attachment, task);
    // The undo entry and the preview may run after the Store is gone; a QPointer is null by then,
    // where a plain `this` would dangle.
    const QPointer<Store> store(this);
    recordUndo(UndoEntry::action(
        QStringLiteral("Add Link"),
        [store, id = attachment.id] {
            if (store) {
                store->removeAttachmentIfPresent(id);
            }
        },
        [store, attachment] {
            if (store) {
                store->reinsertAttachment(attachment);
            }
        }));
    // A closed Store starts no background work, so the link keeps its first title.
    if (!m_closed) {
        keepInBackground(TaskHandle::start(
            [store, url, id = attachment.id](CancelToken) { return loadLinkPreview(store, url, id); }));
    }
}

void Store::insertAttachment(const Attachment &given, const TaskItem &task)
{
    const Attachment attachment = given; // may be an element of a list this changes
    const QUuid id = attachment.id;
    // An id that is already in the list ends the call before anything is logged or queued, so a
    // repeated redo can't insert the row twice.
    if (std::any_of(m_attachments.cbegin(), m_attachments.cend(), [&id](const Attachment &a) { return a.id == id; })) {
        return;
    }
    // A removal that is undone comes back under its old id, which must leave the deleted set
    // again. The signal is sent only if the id was in it.
    if (m_deletedIds.remove(id)) {
        emit deletedIdsChanged();
    }
    standardSpring([&] { setAttachments(m_attachments + QList<Attachment>{attachment}); });
    // Marks the row as having one write under way. The queue's callback below hands the same 1
    // back through releasePendingAttachment.
    m_pendingAttachments.insert(id, 1);
    emit pendingAttachmentsChanged();
    scheduleCacheWrite();
    logActivity({attachmentActivity(m_userId, task, Activity::Field::link, std::nullopt, attachment.url)});
    // The row is turned into JSON now, so a preview that changes the attachment before the queue
    // gets to it doesn't alter this insert; the preview sends its own patch.
    enqueueWrite(
        id,
        [client = &client(), row = attachment.toJson()](CancelToken token) {
            return insertRow(client, AttachmentsTable, row, std::move(token));
        },
        [store = QPointer<Store>(this), id] {
            if (store) {
                store->releasePendingAttachment(id, 1);
            }
        });
}

void Store::applyLinkPreview(const LinkPreview &preview, const QUuid &attachmentId)
{
    const auto found = std::find_if(m_attachments.cbegin(), m_attachments.cend(),
                                    [&attachmentId](const Attachment &a) { return a.id == attachmentId; });
    // The link was removed while its page was being fetched, so there is nothing to show or to
    // write.
    if (found == m_attachments.cend()) {
        return;
    }
    // Kept as an index because the writes below may detach the list from shared data, which would
    // leave the iterator pointing into the old copy.
    const qsizetype index = found - m_attachments.cbegin();
    // This edits the list in place and not through setAttachments, so the revision and the signal
    // have to be raised by hand.
    quickSpring([&] {
        m_attachments[index].title = preview.title;
        ++m_attachmentRevision;
        m_attachments[index].faviconURL = preview.faviconURL;
        ++m_attachmentRevision;
        emit attachmentsChanged();
    });
    // If the insert is still under way the count goes from 1 to 2; with no entry it starts at 1.
    // The write carries this number, so its release names the change it belongs to and not an
    // earlier one.
    const qint64 count = m_pendingAttachments.value(attachmentId, 0) + 1;
    m_pendingAttachments.insert(attachmentId, count);
    emit pendingAttachmentsChanged();
    scheduleCacheWrite();
    // Sends just the two fields the preview changed.
    const AttachmentPatch patch{preview.title, preview.faviconURL};
    enqueueWrite(
        attachmentId,
        [client = &client(), attachmentId, body = patch.toJson()](CancelToken token) {
            return updateRow(client, AttachmentsTable, attachmentId, body, std::move(token));
        },
        [store = QPointer<Store>(this), attachmentId, count] {
            if (store) {
                store->releasePendingAttachment(attachmentId, count);
            }
        },
        {}, count);
}

QCoro::Task<> Store::loadLinkPreview(QPointer<Store> store, QUrl url, QUuid attachmentId)
{
    if (!store || store->m_closed) {
        co_return;
    }
    // Copied before the wait, because the Store may not be there to ask afterwards.
    const CancelToken lifetime = store->m_lifetime;
    try {
        const LinkPreview preview = co_await fetchLinkPreview(store->client(), url, lifetime);
        // The fetch can outlast the Store or its closing, so both are checked again before the
        // result is applied.
        if (store && !store->m_closed) {
            store->applyLinkPreview(preview, attachmentId);
        }
    } catch (const std::exception &) {
        // A preview is a convenience: the link keeps the title it was added with.
    }
}

void Store::removeAttachment(const Attachment &given)
{
    // A copy: the caller may hand in an element of `attachments`, which the removal below replaces.
    const Attachment attachment = given;
    const QUuid id = attachment.id;
    standardSpring([&] {
        QList<Attachment> kept = m_attachments;
        kept.removeIf([&id](const Attachment &a) { return a.id == id; });
        setAttachments(std::move(kept));
    });
    // Takes the pending map and its signal as member pointers, so the shared helper can do the
    // marking for attachments.
    deleteMarkedRow(AttachmentsTable, id, &Store::m_pendingAttachments, &Store::pendingAttachmentsChanged);
    scheduleCacheWrite();
    // If the task is no longer there, only the log entry is left out; the removal and its undo
    // still happen.
    if (const std::optional<TaskItem> owner = task(attachment.taskId)) {
        logActivity({attachmentActivity(m_userId, *owner, Activity::Field::link, attachment.url, std::nullopt)});
    }
    const QPointer<Store> store(this);
    // Undo needs the whole attachment to build the row again, while redo needs just the id.
    recordUndo(UndoEntry::action(
        attachment.kind == AttachmentKind::file ? QStringLiteral("Remove File") : QStringLiteral("Remove Link"),
        [store, attachment] {
            if (store) {
                store->reinsertAttachment(attachment);
            }
        },
        [store, id] {
            if (store) {
                store->removeAttachmentIfPresent(id);
            }
        }));
}

void Store::removeAttachmentIfPresent(const QUuid &id)
{
    const auto found =
        std::find_if(m_attachments.cbegin(), m_attachments.cend(), [&id](const Attachment &a) { return a.id == id; });
    if (found != m_attachments.cend()) {
        // Copied out first, since the removal replaces the list that `found` points into. An id
        // that is already gone does nothing, so a late undo or redo has no effect.
        const Attachment stored = *found;
        removeAttachment(stored);
    }
}

void Store::reinsertAttachment(const Attachment &attachment)
{
    // An attachment is put back only while its task exists; otherwise the undo does nothing.
    if (const std::optional<TaskItem> owner = task(attachment.taskId)) {
        insertAttachment(attachment, *owner);
    }
}

void Store::attachFile(const FileSource &source, const TaskItem &task)
{
    // A placeholder that views can show before the file has been read. Its name and type are
    // guesses from the source, and runUpload replaces them with the prepared file's.
    FileUpload upload;
    upload.id = QUuid::createUuid();
    upload.taskId = task.id;
    upload.fileName = source.fileName();
    upload.contentType = mimeType(upload.fileName);
    standardSpring([&] { setUploads(m_uploads + QList<FileUpload>{upload}); });
    if (m_closed) {
        return;
    }
    keepInBackground(TaskHandle::start([store = QPointer<Store>(this), source, upload, taskId = task.id](CancelToken) {
        return runUpload(store, source, upload, taskId);
    }));
}

// Prepares the file, uploads it, then swaps the placeholder for the attachment. `store` can become
// null at either wait, so it is tested after each one before it is used.
QCoro::Task<> Store::runUpload(QPointer<Store> store, FileSource source, FileUpload upload, QUuid taskId)
{
    if (!store) {
        co_return;
    }
    const CancelToken lifetime = store->m_lifetime;
    BackendClient *client = &store->client();
    // Both failure paths end here: the placeholder goes and the error is shown. Capturing by
    // reference is fine because the coroutine's frame holds both variables for as long as the
    // lambda is used.
    const auto fail = [&store, &upload](const std::exception &error) {
        if (!store) {
            return;
        }
        standardSpring([&] { store->removeUpload(upload.id); });
        store->reportError(error);
    };
    std::optional<PreparedFile> prepared;
    try {
        prepared = co_await prepareFile(std::move(source));
    } catch (const std::exception &error) {
        fail(error);
        co_return;
    }
    if (!store) {
        co_return;
    }
    // The list may have changed during the preparation, so the placeholder is looked up again by
    // id. If it isn't found, the upload goes on without it.
    for (qsizetype i = 0; i < store->m_uploads.size(); ++i) {
        if (store->m_uploads.at(i).id == upload.id) {
            QList<FileUpload> uploads = store->m_uploads;
            uploads[i].fileName = prepared->fileName;
            uploads[i].contentType = prepared->contentType;
            // Must be read before the upload below, which moves `prepared` away.
            uploads[i].byteCount = prepared->data.size();
            uploads[i].isPreparing = false;
            store->setUploads(std::move(uploads));
            break;
        }
    }
    std::optional<Attachment> attachment;
    try {
        // Reports may still come when the Store is gone, hence the check inside.
        fileUploader::Progress progress = [store, id = upload.id](double fraction) {
            if (store) {
                store->setUploadProgress(id, fraction);
            }
        };
        attachment =
            co_await fileUploader::upload(*client, std::move(*prepared), taskId, std::move(progress), lifetime);
    } catch (const std::exception &error) {
        fail(error);
        co_return;
    }
    if (!store) {
        co_return;
    }
    // Placeholder and attachment change places in one animation. No insert is queued, unlike in
    // insertAttachment: the upload has already delivered the finished attachment.
    standardSpring([&] { store->finishUpload(upload.id, *attachment); });
    store->scheduleCacheWrite();
    if (const std::optional<TaskItem> owner = store->task(attachment->taskId)) {
        store->logActivity(
            {attachmentActivity(store->m_userId, *owner, Activity::Field::file, std::nullopt, attachment->title)});
    }
    // Undoing removes the attachment by id as it is stored then; redoing puts back the copy taken
    // here.
    store->recordUndo(UndoEntry::action(
        QStringLiteral("Attach File"),
        [store, id = attachment->id] {
            if (store) {
                store->removeAttachmentIfPresent(id);
            }
        },
        [store, stored = *attachment] {
            if (store) {
                store->reinsertAttachment(stored);
            }
        }));
}

void Store::setUploadProgress(const QUuid &uploadId, double fraction)
{
    // An upload reports as often as its socket writes, far more often than a screen shows: every view of the uploads
    // follows one publication a frame. The frame is the Store's child, made with the first report.
    auto *frame = findChild<UploadProgressFrame *>(QString(), Qt::FindDirectChildrenOnly);
    if (frame == nullptr) {
        frame = new UploadProgressFrame(
            [this](const QHash<QUuid, double> &noted) {
                // One publication may cover several uploads. Walking the current list means that
                // an upload finished since its last report isn't brought back, and one without a
                // report keeps its fraction.
                QList<FileUpload> uploads = m_uploads;
                for (FileUpload &upload : uploads) {
                    if (const auto fraction = noted.constFind(upload.id); fraction != noted.cend()) {
                        upload.fraction = *fraction;
                    }
                }
                setUploads(std::move(uploads));
            },
            this);
    }
    frame->note(uploadId, fraction);
}

void Store::finishUpload(const QUuid &uploadId, const Attachment &attachment)
{
    // The placeholder goes in any case, even when the attachment is already in the list and isn't
    // added a second time.
    removeUpload(uploadId);
    if (std::any_of(m_attachments.cbegin(), m_attachments.cend(),
                    [&attachment](const Attachment &a) { return a.id == attachment.id; })) {
        return;
    }
    setAttachments(m_attachments + QList<Attachment>{attachment});
}

// An id that isn't in the list removes nothing, so this can be called again for the same upload.
void Store::removeUpload(const QUuid &uploadId)
{
    QList<FileUpload> uploads = m_uploads;
    uploads.removeIf([&uploadId](const FileUpload &upload) { return upload.id == uploadId; });
    setUploads(std::move(uploads));
}

// Keeps the order of m_uploads, which is the order in which the files were attached.
QList<FileUpload> Store::uploadsOfTask(const QUuid &taskId) const
{
    QList<FileUpload> result;
    for (const FileUpload &upload : m_uploads) {
        if (upload.taskId == taskId) {
            result.append(upload);
        }
    }
    return result;
}

QCoro::Task<> Store::fetchFileLock()
{
    const QPointer<Store> store(this);
    try {
        const std::optional<FileLockState> state = co_await fileLockRequest(this, QByteArray("GET"), std::nullopt);
        // An unreadable answer changes nothing, just like a failed request.
        if (store && state) {
            store->setFilesLocked(state->locked);
        }
    } catch (const std::exception &) {
        // The pane keeps showing the last known state.
    }
}

QCoro::Task<> Store::lockFiles(QString password)
{
    const QPointer<Store> store(this);
    QJsonObject body;
    body.insert(QLatin1StringView("password"), password);
    const std::optional<FileLockState> state = co_await fileLockRequest(this, QByteArray("PUT"), std::move(body));
    if (store) {
        // Getting here means the request was accepted, so without a readable state the files count
        // as locked. A refusal throws past this line to the caller and leaves the old state.
        store->setFilesLocked(state ? state->locked : true);
    }
}

QCoro::Task<> Store::unlockFiles()
{
    const QPointer<Store> store(this);
    const std::optional<FileLockState> state = co_await fileLockRequest(this, QByteArray("DELETE"), std::nullopt);
    if (store) {
        // The mirror of lockFiles: an accepted request without a readable state counts as
        // unlocked.
        store->setFilesLocked(state ? state->locked : false);
    }
}

Store::StorageUsage Store::storageUsage() const
{
    StorageUsage usage;
    for (const Attachment &attachment : m_attachments) {
        // Links take no storage. A file of unknown size is counted but adds no bytes: one of 10
        // bytes and one unknown give 2 files and 10 bytes.
        if (attachment.kind == AttachmentKind::file) {
            ++usage.files;
            usage.bytes += attachment.byteSize.value_or(0);
        }
    }
    return usage;
}

QCoro::Task<> Store::dailyStorageCleanup(QPointer<Store> store)
{
    if (!store || store->m_closed) {
        co_return;
    }
    const QString key = cleanupKey(store->m_userId);
    // Taken before the work starts, so the next run is timed from the beginning of this one and
    // not from its end.
    const QDateTime now = TimeContext::now();
    if (const std::optional<QString> stamp = DefaultsStore::app().string(key)) {
        const QDateTime last = QDateTime::fromString(*stamp, Qt::ISODateWithMs);
        // A run exactly 86400 seconds after the last is still skipped; at 86401 it goes ahead. A
        // stamp that can't be read counts as none.
        if (last.isValid() && last.secsTo(now) <= CleanupIntervalSeconds) {
            co_return;
        }
    }
    BackendClient *client = &store->client();
    const CancelToken lifetime = store->m_lifetime;
    const bool deleted = co_await deleteDoneTaskFiles(store);
    if (!store || !deleted) {
        co_return; // tried again at the next load
    }
    // Uses only what was copied before the waits, because the Store may be gone by now. If the
    // sweep throws, the stamp below isn't written and the next load tries again.
    co_await fileUploader::sweepStorage(*client, lifetime);
    // Stamped only once the files are gone, so a day whose run failed is not skipped.
    DefaultsStore::app().setValue(key, now.toUTC().toString(Qt::ISODateWithMs));
}

// The result says whether the day's work can go on, not whether files were deleted: false means
// that there is no Store or that the server's delete failed.
QCoro::Task<bool> Store::deleteDoneTaskFiles(QPointer<Store> store)
{
    if (!store) {
        co_return false;
    }
    // Only loaded settings that switch this off stop it; with no settings the deletion goes ahead.
    // The answer is true, so the caller still sweeps and writes its stamp.
    if (store->m_settings && !store->m_settings->deleteDoneFiles) {
        co_return true;
    }
    const QDateTime cutoff = TimeContext::now().addSecs(-DoneFilesAgeSeconds);
    QSet<QUuid> oldDone;
    for (const TaskItem &task : std::as_const(store->m_tasks)) {
        // Tasks without a completion time are judged by their last change.
        const QDateTime doneAt = task.completedAt.value_or(task.updatedAt);
        // With now at noon on the 10th the cutoff is noon on the 8th: a task done at 11:59 that
        // day is taken, one done at noon exactly stays.
        if (task.status == TaskStatus::done && doneAt < cutoff) {
            oldDone.insert(task.id);
        }
    }
    // Filled side by side: `removed` drives the change in memory and its reversal, `ids` the one
    // request to the server.
    QList<Attachment> removed;
    QList<FilterValue> ids;
    for (const Attachment &attachment : std::as_const(store->m_attachments)) {
        if (attachment.kind == AttachmentKind::file && oldDone.contains(attachment.taskId)) {
            removed.append(attachment);
            ids.append(attachment.id);
        }
    }
    if (removed.isEmpty()) {
        co_return true;
    }
    standardSpring([&] {
        QList<Attachment> kept = store->m_attachments;
        kept.removeIf([&removed](const Attachment &a) {
            return std::any_of(removed.cbegin(), removed.cend(), [&a](const Attachment &r) { return r.id == a.id; });
        });
        store->setAttachments(std::move(kept));
    });
    // Sets the marks by hand, because the rows go in a single request and not one by one through
    // removeAttachment. No undo entry or activity is recorded either.
    for (const Attachment &attachment : std::as_const(removed)) {
        store->m_deletedIds.insert(attachment.id);
        store->m_pendingAttachments.remove(attachment.id);
    }
    emit store->deletedIdsChanged();
    emit store->pendingAttachmentsChanged();
    store->scheduleCacheWrite();
    BackendClient *client = &store->client();
    try {
        co_await client->from(AttachmentsTable).remove().in(QStringLiteral("id"), ids).execute(store->m_lifetime);
        co_return true;
    } catch (const std::exception &) {
    }
    // The server still holds the rows: they come back, so no file looks deleted that isn't.
    if (store && !store->m_closed) {
        bool changed = false;
        for (const Attachment &attachment : std::as_const(removed)) {
            // The removal has to stand on the left: with `changed` first, the short circuit would
            // skip it for every row after the first hit and leave those ids marked as deleted.
            changed = store->m_deletedIds.remove(attachment.id) || changed;
        }
        if (changed) {
            emit store->deletedIdsChanged();
        }
        QList<QUuid> back;
        for (const Attachment &attachment : std::as_const(removed)) {
            back.append(attachment.id);
        }
        // The rows are asked for again by id, not put back from `removed`, so the list gets what
        // the server holds now. Their deleted marks have been cleared by this point.
        store->refetchLater({}, back);
    }
    co_return false;
}

} // namespace tandro
