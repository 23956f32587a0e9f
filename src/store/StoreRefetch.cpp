// Reading rows again by id: held rows after their write, rows a realtime message could not carry, tasks that
// scheduled sends touched.
#include "store/Store.h"

#include "store/LinkedToken.h"
#include "store/StoreAnimation.h"
#include "store/StoreTasks.h"

#include <QPointer>

namespace tandro {
namespace {

constexpr QLatin1StringView Tasks("tasks");
constexpr QLatin1StringView Attachments("task_attachments");

// An upsert per row that `keep` accepts, then a removal per requested id that no fetched row has: the server no
// longer holds it. Every fetched row counts as fetched, the ones left out too.
template <typename Row, typename Keep>
QList<RowEvent<Row>> refetchEvents(const QList<Row> &fetched, const QList<QUuid> &requested, Keep keep)
{
    QList<RowEvent<Row>> events;
    QSet<QUuid> fetchedIds;
    fetchedIds.reserve(fetched.size());
    for (const Row &row : fetched) {
        fetchedIds.insert(row.id);
        if (keep(row)) {
            events.append(RowEvent<Row>::upsert(row));
        }
    }
    for (const QUuid &id : requested) {
        if (!fetchedIds.contains(id)) {
            events.append(RowEvent<Row>::remove(id));
        }
    }
    return events;
}

} // namespace

QCoro::Task<> Store::refetch(QList<QUuid> taskIds, QList<QUuid> attachmentIds, CancelToken callerToken)
{
    if (m_closed) {
        co_return;
    }
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();
    BackendClient *backend = &client();
    bool tasksChanged = false;
    bool attachmentsChanged = false;
    try {
        if (!taskIds.isEmpty()) {
            const QList<TaskItem> rows = co_await readRowsByIds<TaskItem>(backend, Tasks, taskIds, token);
            throwIfStopped(self, token);
            const auto always = [](const TaskItem &) { return true; };
            tasksChanged = applyTaskRows(mergeTaskEvents(refetchEvents(rows, taskIds, always), m_tasks));
        }
        if (!attachmentIds.isEmpty()) {
            const QList<Attachment> rows =
                co_await readRowsByIds<Attachment>(backend, Attachments, attachmentIds, token);
            throwIfStopped(self, token);
            // An attachment of a task deleted on this device is neither brought back nor removed here.
            const auto ofKeptTask = [this](const Attachment &row) { return !m_deletedIds.contains(row.taskId); };
            if (std::optional<QList<Attachment>> merged =
                    mergeAttachmentEvents(refetchEvents(rows, attachmentIds, ofKeptTask), m_attachments)) {
                standardSpring([&] { setAttachments(std::move(*merged)); });
                attachmentsChanged = true;
            }
        }
    } catch (const std::exception &) {
        // Nobody waits for a refetch to report to; a full refresh brings the rows in line instead.
        if (self && !m_closed) {
            scheduleRefresh();
        }
        co_return;
    }
    if (tasksChanged || attachmentsChanged) {
        scheduleCacheWrite();
    }
}

} // namespace tandro
