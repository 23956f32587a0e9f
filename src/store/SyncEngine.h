// The sync engine of one Store: the incremental sync of tasks and attachments (the rows changed since the
// watermark, the row counts, the comparison of task stamps, the full reads and the fallback for a server whose
// attachments carry no update stamp) and the reading again of rows by id. What it reads goes through the Store's one
// merge, so rows with a local write in flight and older copies of rows are left alone.
//
// Owned by its Store; main thread only. Each coroutine checks after every wait that the Store is still open and
// throws the error of its first failed request, except refetch(), which never throws.
#pragma once

#include "model/Attachment.h"
#include "model/TaskItem.h"
#include "platform/Async.h"
#include "store/SyncReads.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <optional>

namespace tandro {

class Store;

class SyncEngine
{
public:
    explicit SyncEngine(Store &store);

    // The incremental sync of one table.
    QCoro::Task<> syncTasks(bool force, CancelToken token);
    QCoro::Task<> syncAttachments(bool force, CancelToken token);
    // Every matching row in pages of 1000 by id, with the server's clock and the newest "updated_at" among the rows
    // (read beside the records, which do not all carry it). Rows of TaskItem, Attachment and RowStamp.
    template <typename Row>
    QCoro::Task<StampedPage<Row>> fetchPages(QString table, QString columns, std::optional<QDateTime> since,
                                             CancelToken token);
    // The server's row count of the table, or none when the answer carries none.
    QCoro::Task<std::optional<qint64>> countRows(QString table, CancelToken token);
    // Reads these rows again, 100 ids per request, and merges them; an id the server no longer returns is removed.
    // Never throws: a failure schedules a refresh instead.
    QCoro::Task<> refetch(QList<QUuid> taskIds, QList<QUuid> attachmentIds, CancelToken token);

    // False once this server refused the attachments' "updated_at": they are then read whole.
    bool attachmentsHaveStamps() const { return m_attachmentsHaveStamps; }

private:
    QCoro::Task<> fullTaskRead(CancelToken token);
    QCoro::Task<> verifyTasks(CancelToken token);
    QCoro::Task<> fullAttachmentRead(CancelToken token);
    void assignAttachments(const QList<Attachment> &fetched, bool reconcile);

    Store &m_store;
    bool m_attachmentsHaveStamps = true;
};

} // namespace tandro
