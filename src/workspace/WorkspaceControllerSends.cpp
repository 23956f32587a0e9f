// The controller's delegation sends: each runs as a task of its own on the main thread, counted per task while in
// flight so that a detail opened again meanwhile still holds Send back, and a failed one keeps what was typed.
#include "workspace/WorkspaceController.h"

namespace tandro {

void WorkspaceController::startSend(const TaskItem &task, const Webhook &route, const std::optional<QDateTime> &sendAt,
                                    const DelegateOverrides &overrides, const SendEntries &entries)
{
    if (m_store == nullptr) {
        return;
    }
    m_sending[task.id] += 1;
    emit sendingChanged();
    m_sends.removeIf([](const TaskHandle &send) { return !send.isRunning(); });
    m_sends.append(TaskHandle::start(
        [controller = QPointer<WorkspaceController>(this), store = m_store, task, route, sendAt, overrides,
         entries](CancelToken) { return runSend(controller, store, task, route, sendAt, overrides, entries); }));
}

QCoro::Task<> WorkspaceController::runSend(QPointer<WorkspaceController> controller, QPointer<Store> store,
                                           TaskItem task, Webhook route, std::optional<QDateTime> sendAt,
                                           DelegateOverrides overrides, SendEntries entries)
{
    std::optional<SendEntries> failed;
    try {
        if (!sendAt) {
            co_await store->delegateTask(task, route, entries.instructions, overrides);
        } else {
            co_await store->sendToRoute(task, route, entries.instructions, sendAt, overrides);
            if (store != nullptr) {
                co_await store->loadScheduledDelegations();
            }
        }
    } catch (const std::exception &error) {
        if (store != nullptr) {
            store->reportError(error);
        }
        failed = entries;
    }
    if (controller != nullptr && controller->m_store == store) {
        controller->endSend(task.id, route.id, failed);
    } else if (controller != nullptr) {
        controller->endSend(task.id, route.id, std::nullopt); // another user's Store by now: nothing to give back
    }
}

void WorkspaceController::endSend(const QUuid &taskId, const QUuid &routeId, const std::optional<SendEntries> &failed)
{
    if (const auto count = m_sending.find(taskId); count != m_sending.end() && --count.value() <= 0) {
        m_sending.erase(count);
    }
    emit sendingChanged();
    if (failed) {
        m_failedEntries.insert({taskId, routeId}, *failed);
        // Put back where the user can send again at once, unless they are already composing something else.
        if (m_editingTask == taskId && !m_delegateComposer) {
            setDelegateComposer(routeId);
        }
    }
}

std::optional<WorkspaceController::SendEntries> WorkspaceController::takeFailedEntries(const QUuid &taskId,
                                                                                       const QUuid &routeId)
{
    const auto found = m_failedEntries.constFind({taskId, routeId});
    if (found == m_failedEntries.constEnd()) {
        return std::nullopt;
    }
    SendEntries entries = *found;
    m_failedEntries.erase(found);
    return entries;
}

} // namespace tandro
