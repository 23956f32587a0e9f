// The realtime feed of the Store's channel: twelve table registrations, task and attachment changes handed to the
// incoming buffers, other tables reloaded at once or after short pauses, a refresh after every (re)join, the day
// watcher, and a channel made again with backoff when the client gives it up.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/LinkedToken.h"
#include "store/RealtimeEvents.h"
#include "store/StoreTasks.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// With no join succeeding, the waits grow 2 s, 4 s, 8 s, 16 s, 32 s and then stay at 60 s, because
// the doubled 64 s is cut to LongestRejoinDelay. A run that did join puts the wait back to 2 s.
constexpr Nanoseconds FirstRejoinDelay = 2s;
constexpr Nanoseconds LongestRejoinDelay = 60s;
// The reload delays count from the newest message, since each message cancels the waiting reload
// and starts another through restartDelayed.
constexpr Nanoseconds RunsReloadDelay = 250ms;
constexpr Nanoseconds NotificationsReloadDelay = 400ms;
constexpr Nanoseconds HistoryReloadDelay = 500ms;
// The day is checked at least this often, and just after each local midnight.
constexpr Nanoseconds DayCheckInterval = 60s;

// Runs until the stream ends or a stop throws out of it. Store, queue and token are taken by value
// because the coroutine outlives the statement in runChannel that creates it.
template <typename Row>
QCoro::Task<> consumeRows(QPointer<Store> store, AsyncQueue<ChangeMessage> changes, CancelToken token)
{
    for (;;) {
        const std::optional<ChangeMessage> message = co_await changes.next(token);
        // Comes before the message is looked at: the Store may have gone during the wait, and the
        // lines below dereference it.
        throwIfStopped(store, token);
        if (!message) {
            co_return;
        }
        if (std::optional<RowEvent<Row>> event = decodeRowEvent<Row>(*message)) {
            store->enqueueIncoming(std::move(*event));
        } else {
            // The message did not decode into a row event, so a refresh is requested rather than
            // the change being dropped.
            store->scheduleRefresh();
        }
    }
}

// Every message of the table restarts the table's delayed reload.
QCoro::Task<> consumeByRestarting(QPointer<Store> store, AsyncQueue<ChangeMessage> changes,
                                  std::function<void()> restart, CancelToken token)
{
    for (;;) {
        const std::optional<ChangeMessage> message = co_await changes.next(token);
        throwIfStopped(store, token);
        if (!message) {
            co_return;
        }
        restart();
    }
}

// Every message reloads the table at once; the next message waits for the reload.
QCoro::Task<> consumeByReloading(QPointer<Store> store, AsyncQueue<ChangeMessage> changes,
                                 std::function<QCoro::Task<>(CancelToken)> reload, CancelToken token)
{
    for (;;) {
        const std::optional<ChangeMessage> message = co_await changes.next(token);
        throwIfStopped(store, token);
        if (!message) {
            co_return;
        }
        co_await reload(token);
    }
}

// A return to "subscribed" after the channel left it (the client re-established a lost connection) is followed by
// one refresh: the feed does not replay what changed meanwhile.
QCoro::Task<> watchStatus(QPointer<Store> store, AsyncQueue<ChannelStatus> statuses, CancelToken token)
{
    // Starts false because runChannel asks for a refresh itself right after the join. A first
    // "subscribed" therefore adds none, while two other statuses followed by "subscribed" add
    // exactly one.
    bool interrupted = false;
    for (;;) {
        const std::optional<ChannelStatus> status = co_await statuses.next(token);
        throwIfStopped(store, token);
        if (!status) {
            co_return;
        }
        if (*status != ChannelStatus::subscribed) {
            interrupted = true;
        } else if (interrupted) {
            interrupted = false;
            store->scheduleRefresh();
        }
    }
}

} // namespace

// Keeps a channel alive for as long as the Store is open and its user signed in. Each pass awaits
// one runChannel from join to leave, then sleeps before making the next. The day watcher runs
// beside this loop and is stopped and awaited before the coroutine returns.
QCoro::Task<> Store::subscribeRealtime(CancelToken callerToken)
{
    if (m_closed) {
        co_return;
    }
    const QPointer<Store> self(this);
    // Links the caller's token with the Store's lifetime, so the loop has one token to pass on and
    // to test.
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();
    const TaskHandle dayWatcher =
        TaskHandle::start([self](CancelToken watcherToken) -> QCoro::Task<> { return self->watchDays(watcherToken); });
    // The watcher was started with a token of its own, so a cancellation of the linked token has
    // to be passed on to it by hand.
    const quint64 stopWatcher = token.onCancel([dayWatcher] { dayWatcher.cancel(); });

    Nanoseconds rejoinDelay = FirstRejoinDelay;
    bool reported = false;
    for (;;) {
        ChannelRun run;
        try {
            run = co_await runChannel(token);
        } catch (const CancelledError &) {
            break;
        }
        // The QPointer is tested first, as m_closed can be read only while the Store still exists.
        if (!self || m_closed || token.isCancelled()) {
            break;
        }
        // A channel that joined and later ended counts as a fresh start: the next wait is 2 s
        // again, and the next failed join is reported once more.
        if (run.joined) {
            rejoinDelay = FirstRejoinDelay;
            reported = false;
        } else if (!reported) {
            // One message for a row of failed joins: the alert is not raised again for every retry.
            try {
                // Rethrown just to get at the exception object behind the pointer, which
                // reportError takes by reference.
                std::rethrow_exception(run.joinFailure);
            } catch (const std::exception &error) {
                reportError(error);
            }
            reported = true;
        }
        // Checked after each run, before the wait: once the session is gone or belongs to another
        // user, no new channel is made for this one.
        if (!isSignedInAsOwner()) {
            break;
        }
        try {
            co_await sleepFor(m_clock, rejoinDelay, token);
        } catch (const CancelledError &) {
            break;
        }
        if (!self || m_closed) {
            break;
        }
        // Doubled after the sleep, so the first retry really waits FirstRejoinDelay.
        rejoinDelay = std::min(rejoinDelay * 2, LongestRejoinDelay);
    }
    token.removeCallback(stopWatcher);
    dayWatcher.cancel();
    co_await dayWatcher.finished();
}

// One life of a channel: register, join, consume until the streams end, leave. A failed join comes
// back as a result with joined false and its exception, so the caller can back off; a stop leaves
// as CancelledError, which ends the caller's loop.
QCoro::Task<Store::ChannelRun> Store::runChannel(CancelToken token)
{
    const QPointer<Store> self(this);
    const QString lowerId = uuidTextLower(m_userId);
    const QString filter = QStringLiteral("user_id=eq.") + lowerId;
    const std::shared_ptr<RealtimeChannel> channel = client().realtime().channel(QStringLiteral("store-") + lowerId);
    const auto changesOf = [&](const char *table, ChangeEvent event = ChangeEvent::all) {
        return channel->onPostgresChanges(
            PostgresChangeFilter{event, QStringLiteral("public"), QString::fromLatin1(table), filter});
    };
    // All twelve streams are registered before subscribe, so a queue is already there for whatever
    // arrives once the channel has joined.
    const AsyncQueue<ChangeMessage> tasks = changesOf("tasks");
    const AsyncQueue<ChangeMessage> projects = changesOf("projects");
    const AsyncQueue<ChangeMessage> attachments = changesOf("task_attachments");
    const AsyncQueue<ChangeMessage> customFilters = changesOf("custom_filters");
    const AsyncQueue<ChangeMessage> settings = changesOf("user_settings");
    // Inserts alone are followed here and for delegate_run_events; updates and deletions in these
    // two tables start no reload.
    const AsyncQueue<ChangeMessage> activity = changesOf("activity", ChangeEvent::insert);
    const AsyncQueue<ChangeMessage> notifications = changesOf("notifications");
    const AsyncQueue<ChangeMessage> notificationRules = changesOf("notification_rules");
    const AsyncQueue<ChangeMessage> scheduledSends = changesOf("scheduled_delegations");
    const AsyncQueue<ChangeMessage> listeners = changesOf("delegate_listeners");
    const AsyncQueue<ChangeMessage> dispatches = changesOf("delegate_dispatches");
    const AsyncQueue<ChangeMessage> runEvents = changesOf("delegate_run_events", ChangeEvent::insert);

    std::exception_ptr joinFailure;
    try {
        co_await channel->subscribe(token);
    } catch (const CancelledError &) {
        // Passed on separately, otherwise a cancellation would be taken for a failed join and be
        // reported and retried.
        throw;
    } catch (const std::exception &) {
        joinFailure = std::current_exception();
    }
    if (joinFailure) {
        co_return ChannelRun{false, joinFailure};
    }
    // The join may have succeeded while the Store was closing, so the channel is left again before
    // the stop is passed on.
    if (!self || m_closed || token.isCancelled()) {
        try {
            co_await channel->unsubscribe(token);
        } catch (const CancelledError &) {
            // The leave went out; only its confirmation is not awaited.
        }
        throw CancelledError();
    }
    const AsyncQueue<ChannelStatus> statuses = channel->statusChanges();
    // Brings in what changed before this join, when no channel was listening.
    scheduleRefresh();

    // Shared by projects, custom_filters and user_settings: messages from all three restart the
    // same task, so a burst across them ends in one reload.
    const std::function<void()> reloadMetadata = [this] {
        restartDelayed(&Store::m_metadataRefreshTask, &Store::setMetadataRefreshTask,
                       [this](CancelToken delayed) { return refreshMetadataSoon(delayed); });
    };
    const std::function<void()> reloadHistory = [this] {
        // With neither list loaded so far there is nothing on hand to bring up to date.
        if (!m_hasLoadedHistory && !m_hasLoadedCompletionLog) {
            return;
        }
        restartDelayed(&Store::m_historyRefreshTask, &Store::setHistoryRefreshTask,
                       [this](CancelToken delayed) { return reloadHistorySoon(delayed); });
    };
    const std::function<void()> reloadNotifications = [this] {
        restartDelayed(&Store::m_notificationsRefreshTask, &Store::setNotificationsRefreshTask,
                       [this](CancelToken delayed) { return reloadNotificationsSoon(delayed); });
    };
    const std::function<void()> reloadRuns = [this] {
        restartDelayed(&Store::m_runsRefreshTask, &Store::setRunsRefreshTask,
                       [this](CancelToken delayed) { return reloadRunsSoon(delayed); });
    };
    const std::function<QCoro::Task<>(CancelToken)> loadRules = [this](CancelToken t) {
        return loadNotificationRules(t);
    };
    const std::function<QCoro::Task<>(CancelToken)> loadSends = [this](CancelToken t) {
        return loadScheduledDelegations(t);
    };
    const std::function<QCoro::Task<>(CancelToken)> loadMacs = [this](CancelToken t) { return loadListeners(t); };

    // QCoro tasks start running when they are created, so the consumers work side by side from
    // here on; the loop below merely waits for each to end. An exception from one is swallowed
    // there so that the rest are still awaited before the channel is left.
    std::vector<QCoro::Task<>> consumers;
    consumers.push_back(consumeRows<TaskItem>(self, tasks, token));
    consumers.push_back(consumeByRestarting(self, projects, reloadMetadata, token));
    consumers.push_back(consumeRows<Attachment>(self, attachments, token));
    consumers.push_back(consumeByRestarting(self, customFilters, reloadMetadata, token));
    consumers.push_back(consumeByRestarting(self, settings, reloadMetadata, token));
    consumers.push_back(consumeByRestarting(self, activity, reloadHistory, token));
    consumers.push_back(consumeByRestarting(self, notifications, reloadNotifications, token));
    consumers.push_back(consumeByReloading(self, notificationRules, loadRules, token));
    consumers.push_back(consumeByReloading(self, scheduledSends, loadSends, token));
    consumers.push_back(consumeByReloading(self, listeners, loadMacs, token));
    consumers.push_back(consumeByRestarting(self, dispatches, reloadRuns, token));
    consumers.push_back(consumeByRestarting(self, runEvents, reloadRuns, token));
    consumers.push_back(watchStatus(self, statuses, token));
    for (QCoro::Task<> &consumer : consumers) {
        try {
            co_await std::move(consumer);
        } catch (const std::exception &) {
            // Every consumer ends by its stream ending or by cancellation; the channel is left below either way.
        }
    }
    try {
        co_await channel->unsubscribe(token);
    } catch (const CancelledError &) {
        // The leave went out; only its confirmation is not awaited.
    }
    // A stop must not look like an ended channel, which the caller would answer with a rejoin.
    if (!self || m_closed || token.isCancelled()) {
        throw CancelledError();
    }
    co_return ChannelRun{true, nullptr};
}

// False without a client or a session, and also when the session belongs to a different user than
// the one this Store was made for.
bool Store::isSignedInAsOwner() const
{
    const std::optional<AuthSession> session = m_client ? m_client->auth().currentSession() : std::nullopt;
    return session && session->user.id == m_userId;
}

// Replaces the delayed task held in a member: the old handle is cancelled through the field, the
// new one stored through its setter. Cancelling first is what makes several quick messages end in
// a single load.
void Store::restartDelayed(TaskHandle Store::*field, void (Store::*setter)(TaskHandle), TaskHandle::Work work)
{
    if (m_closed) {
        return;
    }
    (this->*field).cancel();
    (this->*setter)(TaskHandle::start(std::move(work)));
}

QCoro::Task<> Store::reloadRunsSoon(CancelToken token)
{
    const std::function<QCoro::Task<>(CancelToken)> load = [this](CancelToken t) { return loadRuns(t); };
    co_await runAfterPause(&m_clock, RunsReloadDelay, load, token);
}

QCoro::Task<> Store::reloadNotificationsSoon(CancelToken token)
{
    const std::function<QCoro::Task<>(CancelToken)> load = [this](CancelToken t) { return loadNotifications(t); };
    co_await runAfterPause(&m_clock, NotificationsReloadDelay, load, token);
}

// Messages at 0, 300 and 600 ms lead to one read at about 1100 ms, as the first two pauses are
// cancelled. A cancelled pause ends quietly because a newer task has taken over or the Store is
// stopping.
QCoro::Task<> Store::reloadHistorySoon(CancelToken token)
{
    const QPointer<Store> self(this);
    try {
        co_await sleepFor(m_clock, HistoryReloadDelay, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!self || m_closed || token.isCancelled()) {
        co_return;
    }
    // Both flags are read after the pause, so a list first loaded during it is included. The two
    // loads run one after the other, with a new check between them because the Store may close
    // during the first.
    if (m_hasLoadedHistory) {
        co_await loadHistory(token);
        if (!self || m_closed || token.isCancelled()) {
            co_return;
        }
    }
    if (m_hasLoadedCompletionLog) {
        co_await loadCompletionLog(token);
    }
}

// Has no normal end; a cancelled sleep or throwIfStopped throws out of the loop.
QCoro::Task<> Store::watchDays(CancelToken token)
{
    const QPointer<Store> self(this);
    QDate day = DayCalendar::current().dayOf(TimeContext::now());
    for (;;) {
        const QDateTime now = TimeContext::now();
        Nanoseconds wait = DayCheckInterval;
        if (const std::optional<QDateTime> midnight = DayCalendar::current().startOfDayAdding(now, 1)) {
            // Aims 1 ms past midnight, within 1 s to 60 s. At 23:59:30.000 the wait is 30.001 s;
            // at noon it is 60 s; at 23:59:59.800 the 201 ms are raised to 1 s.
            wait = std::clamp<Nanoseconds>(std::chrono::milliseconds(now.msecsTo(*midnight) + 1), 1s, DayCheckInterval);
        }
        co_await sleepFor(m_clock, wait, token);
        throwIfStopped(self, token);
        // Read anew, since the time taken before the sleep still belongs to the old day when
        // midnight has passed.
        const QDateTime current = TimeContext::now();
        const QDate today = DayCalendar::current().dayOf(current);
        // Compares for difference, not for later, so a clock or time zone set back to an earlier
        // day counts as a change too.
        if (today != day) {
            day = today;
            rollOverLocally(current);
        }
    }
}

} // namespace tandro
