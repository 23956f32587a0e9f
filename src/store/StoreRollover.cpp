// Local rollover: overdue unfinished tasks move to their rollover day here at once, and the server is asked to do
// the same; a call that failed is sent again after the next successful refresh.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "model/BackendDates.h"
#include "model/RolloverRule.h"
#include "store/LinkedToken.h"
#include "store/StoreAnimation.h"
#include "store/WriteQueue.h"

#include <QJsonObject>
#include <QPointer>

namespace tandro {
namespace {

constexpr QLatin1StringView RollOverProcedure("roll_over_my_tasks");
constexpr QLatin1StringView TodayArgument("today");

} // namespace

void Store::rollOverLocally(const QDateTime &now)
{
    if (m_closed || !m_settings || !m_settings->rollover) {
        return;
    }
    const QList<RolloverMove> moves = rolloverMoves(m_tasks, m_settings->rolloverRules, now, DayCalendar::current());
    if (moves.isEmpty()) {
        return;
    }
    QHash<QUuid, QString> newDays;
    for (const RolloverMove &move : moves) {
        if (!newDays.contains(move.taskId)) {
            newDays.insert(move.taskId, formatDay(move.date));
        }
    }
    QList<TaskItem> tasks = m_tasks;
    for (TaskItem &task : tasks) {
        if (const auto day = newDays.constFind(task.id); day != newDays.constEnd()) {
            task.dueDate = *day;
        }
    }
    standardSpring([&] { setTasks(std::move(tasks)); });
    scheduleCacheWrite();
    startRollOverCall(now);
}

void Store::startRollOverCall(const QDateTime &now)
{
    m_rolloverRetryDue = false;
    const QPointer<Store> self(this);
    const TaskHandle queuedWrite = m_writes->queueOf(m_userId);
    const QString today = formatDay(now);
    TaskHandle::start([self, queuedWrite, today](CancelToken token) -> QCoro::Task<> {
        return self->rollOverMyTasks(queuedWrite, today, token);
    });
}

QCoro::Task<> Store::rollOverMyTasks(TaskHandle queuedWrite, QString today, CancelToken callerToken)
{
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    // A settings change that asked for this rollover is saved first.
    co_await queuedWrite.finished();
    if (!self || m_closed) {
        co_return;
    }
    RestQuery call = client().rpc(RollOverProcedure, QJsonObject{{TodayArgument, today}});
    bool sent = false;
    try {
        co_await call.execute(linked.token());
        sent = true;
    } catch (const std::exception &) {
        // Offline at midnight, say: the server keeps its due days until the call is sent again.
    }
    if (self && !m_closed && !sent) {
        m_rolloverRetryDue = true;
    }
}

} // namespace tandro
