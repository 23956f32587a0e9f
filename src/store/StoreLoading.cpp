// The Store's load and refresh: the workspace's initial load, the one coalesced refresh with its retry, the
// metadata of projects, filters and settings, the delayed refreshes, and how failures reach the user.
#include "store/Store.h"

#include "backend/AsyncQueue.h"
#include "backend/BackendClient.h"
#include "platform/Observable.h"
#include "platform/TimeContext.h"
#include "store/LinkedToken.h"
#include "store/SignedOutError.h"
#include "store/StoreAnimation.h"
#include "store/StoreTasks.h"
#include "store/SyncEngine.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// The pause between the two attempts of one refresh.
constexpr Nanoseconds RetryDelay = 800ms;
constexpr Nanoseconds ScheduledRefreshDelay = 300ms;
constexpr Nanoseconds MetadataReloadDelay = 300ms;

constexpr QLatin1StringView LoadFailurePrefix("Couldn't reach Tandro: ");

QString errorText(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return QString::fromUtf8(error.what());
}

// What the views show instead of an empty account: the failure, said as a failure to reach the service.
QString loadFailureText(const std::exception &error)
{
    const QString text = errorText(error);
    // The comparison uses the prefix without its trailing space, so a text that already begins
    // with it is not prefixed twice, even if nothing follows the colon. A plain "timed out"
    // becomes "Couldn't reach Tandro: timed out".
    return text.startsWith(LoadFailurePrefix.trimmed()) ? text : LoadFailurePrefix + text;
}

// The rows of `fetched` without those deleted on this device, with the local copy of every pending row in place of
// the server's (appended when the server does not have it yet).
template <typename Row>
QList<Row> keepLocalChanges(QList<Row> fetched, const QList<Row> &local, const PendingChanges &pending,
                            const IdSet &deleted)
{
    // Comes before the pending rows are put back; the other way round, it would also strip local
    // copies just restored.
    fetched.removeIf([&deleted](const Row &row) { return deleted.contains(row.id); });
    for (auto pendingId = pending.keyBegin(); pendingId != pending.keyEnd(); ++pendingId) {
        const QUuid &id = *pendingId;
        const auto localRow =
            std::find_if(local.cbegin(), local.cend(), [&id](const Row &row) { return row.id == id; });
        // A pending id without a local row has nothing to restore, so whatever the server sent for
        // it stays.
        if (localRow == local.cend()) {
            continue;
        }
        const auto place = std::find_if(fetched.begin(), fetched.end(), [&id](const Row &row) { return row.id == id; });
        if (place == fetched.end()) {
            fetched.append(*localRow);
        } else {
            *place = *localRow;
        }
    }
    return fetched;
}

QCoro::Task<> refreshUnforced(QPointer<Store> store, CancelToken token)
{
    if (store && !store->isClosed()) {
        co_await store->refresh(false, token);
    }
}

// Every failure ends the reload without a word: the next change or refresh reads again.
QCoro::Task<> reloadMetadata(QPointer<Store> store, CancelToken token)
{
    if (!store || store->isClosed()) {
        co_return;
    }
    Store::Metadata metadata;
    try {
        co_await store->ensureSignedIn(token);
        metadata = co_await store->fetchMetadata(token);
    } catch (const std::exception &) {
        co_return;
    }
    // The Store is checked again after the reads, since it may have closed or gone while they were
    // suspended.
    if (store && !store->isClosed()) {
        store->applyMetadata(metadata);
        store->scheduleCacheWrite();
    }
}

} // namespace

// Forces a refresh, then runs the loaders one after another, and subscribes to realtime changes
// last, when the collections have had their first read.
QCoro::Task<> Store::loadAll(CancelToken callerToken)
{
    if (m_closed) {
        co_return;
    }
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();
    co_await refresh(true, token);
    using Loader = QCoro::Task<> (Store::*)(CancelToken);
    const std::array<Loader, 7> loaders{&Store::loadAgentKeys,
                                        &Store::loadWebhooks,
                                        &Store::loadListeners,
                                        &Store::loadRuns,
                                        &Store::loadScheduledDelegations,
                                        &Store::loadNotificationRules,
                                        &Store::loadNotifications};
    for (const Loader loader : loaders) {
        // Checked before every loader, because each co_await may outlast the Store, and the call
        // below goes through `this`.
        if (!self || m_closed || token.isCancelled()) {
            co_return;
        }
        co_await (this->*loader)(token);
    }
    if (!self || m_closed || token.isCancelled()) {
        co_return;
    }
    // The daily clean-up of stored files runs beside the feed, once per load.
    keepInBackground(TaskHandle::start([self](CancelToken) { return dailyStorageCleanup(self); }));
    co_await subscribeRealtime(token);
}

// At most one refresh runs at a time. m_refreshWaiters holds a list exactly while one is running,
// so it serves as the busy flag as well as the queue of callers to wake. An unforced call joins
// the running refresh; a forced one waits and then runs its own.
QCoro::Task<> Store::refresh(bool force, CancelToken callerToken)
{
    if (m_closed) {
        co_return;
    }
    const QPointer<Store> self(this);
    if (!force && m_refreshWaiters) {
        Wakeup wakeup;
        // The callback holds its own copy of the wakeup, so it can still be called after a
        // cancelled joiner has left.
        m_refreshWaiters->append([wakeup] { wakeup.wake(); });
        try {
            // A joiner that is cancelled stops waiting; the refresh it joined goes on for the others.
            co_await waitForWakeup(wakeup, callerToken);
        } catch (const CancelledError &) {
        }
        co_return;
    }
    // A forced refresh follows the one running: side by side, the older read could land last and undo what the
    // newer one brought.
    while (m_refreshWaiters) {
        // A loop and not a single wait: when two forced callers wait for the same refresh, the
        // first to resume takes the slot and the other has to wait again.
        Wakeup wakeup;
        m_refreshWaiters->append([wakeup] { wakeup.wake(); });
        try {
            co_await waitForWakeup(wakeup, callerToken);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!self || m_closed) {
            co_return;
        }
    }
    // Claims the slot. The returns between here and the release at the end are taken only when the
    // Store is gone; any other way out must reach the release, or later callers would wait
    // forever.
    m_refreshWaiters.emplace();
    const LinkedToken linked(callerToken, m_lifetime);
    const CancelToken token = linked.token();

    enum class Outcome { succeeded, failed, stopped };
    Outcome outcome = Outcome::stopped;
    std::optional<QString> failure;
    // Two attempts at most: a failure at the first is followed by a pause of 800 ms and one more
    // try, and a failure at the second is final. Success and cancellation leave the loop at once.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        bool failed = false;
        try {
            co_await refreshAttempt(force, token);
            outcome = Outcome::succeeded;
        } catch (const CancelledError &) {
            outcome = Outcome::stopped;
        } catch (const SignedOutError &) {
            failed = true;
            // Being signed out leaves no failure text, so it ends as a failed refresh without
            // setting a load error.
            failure.reset();
        } catch (const std::exception &error) {
            failed = true;
            failure = loadFailureText(error);
        }
        // Must come before any use of a member: the exceptions caught above do not tell whether
        // the Store still exists.
        if (!self) {
            co_return;
        }
        if (!failed) {
            break;
        }
        if (attempt == 2) {
            outcome = Outcome::failed;
            break;
        }
        if (token.isCancelled()) {
            break;
        }
        try {
            co_await sleepFor(m_clock, RetryDelay, token);
        } catch (const CancelledError &) {
            // A cancelled wait ends the refresh below.
        }
        if (!self) {
            co_return;
        }
        // The outcome is still "stopped" here, so a cancelled refresh changes neither the loaded
        // flag nor the error.
        if (token.isCancelled()) {
            break;
        }
    }

    if (!m_closed) {
        switch (outcome) {
        case Outcome::succeeded: {
            setHasLoaded(true);
            m_hasRefreshed = true;
            setLoadError(std::nullopt);
            scheduleCacheWrite();
            const QDateTime now = TimeContext::now();
            rollOverLocally(now);
            if (m_rolloverRetryDue && m_settings && m_settings->rollover) {
                startRollOverCall(now);
            }
            break;
        }
        case Outcome::failed:
            setHasLoaded(true);
            // The error is set only while no refresh has ever succeeded. Later failures leave it
            // alone, as there is already data to show.
            if (!m_hasRefreshed && failure) {
                setLoadError(failure);
            }
            break;
        case Outcome::stopped:
            break;
        }
    }
    // The list can be gone already, since endLoading lets the waiters go itself.
    if (m_refreshWaiters) {
        const QList<std::function<void()>> waiters = std::move(*m_refreshWaiters);
        // The slot is freed before anyone is woken. A waiter may resume inside its callback and
        // start a refresh of its own, which must find the slot empty and must not have its new
        // list cleared afterwards.
        m_refreshWaiters.reset();
        for (const std::function<void()> &resume : waiters) {
            resume();
        }
    }
}

QCoro::Task<> Store::refreshAttempt(bool force, CancelToken token)
{
    const QPointer<Store> self(this);
    co_await ensureSignedIn(token);
    throwIfStopped(self, token);

    // The three reads run side by side; the first failure, in the order they are awaited, stops the other two.
    const CancelToken siblings;
    const LinkedToken linked(token, siblings);
    // A QCoro task starts running when it is created, so all three reads are under way before the
    // first is awaited.
    QCoro::Task<Metadata> metadataRead = fetchMetadata(linked.token());
    QCoro::Task<> tasksSync = m_syncEngine->syncTasks(force, linked.token());
    QCoro::Task<> attachmentsSync = m_syncEngine->syncAttachments(force, linked.token());
    std::exception_ptr failure;
    const std::optional<Metadata> metadata = co_await awaitSibling(std::move(metadataRead), &failure, siblings);
    co_await awaitSibling(std::move(tasksSync), &failure, siblings);
    co_await awaitSibling(std::move(attachmentsSync), &failure, siblings);
    // Reached only after all three have been awaited, so none is still running when the failure
    // goes to refresh. Without a failure, the metadata is sure to hold a value below.
    if (failure) {
        std::rethrow_exception(failure);
    }
    throwIfStopped(self, token);
    applyMetadata(*metadata);
}

// Throws unless the session belongs to this Store's user; a session of another account counts as
// signed out. Other errors from the session call pass through unchanged, so a network failure is
// not mistaken for a sign-out.
QCoro::Task<> Store::ensureSignedIn(CancelToken token)
{
    const QPointer<Store> self(this);
    std::optional<QUuid> signedIn;
    try {
        const AuthSession session = co_await client().auth().session(token);
        signedIn = session.user.id;
    } catch (const NotSignedInError &) {
        // Nobody is signed in: the check below fails.
    }
    throwIfStopped(self, token);
    if (!signedIn || *signedIn != m_userId) {
        throw SignedOutError();
    }
}

// Reads projects, filters and settings side by side in the same way as refreshAttempt and only
// returns them; storing them is left to applyMetadata, so a partial read is never applied.
QCoro::Task<Store::Metadata> Store::fetchMetadata(CancelToken token)
{
    const QPointer<Store> self(this);
    const CancelToken siblings;
    const LinkedToken linked(token, siblings);
    BackendClient &backend = client();
    QCoro::Task<QList<Project>> projectsRead =
        readRows<Project>(backend.from(QStringLiteral("projects"))
                              .select()
                              .order(QStringLiteral("position"), SortOrder::ascending, NullsOrder::last),
                          linked.token());
    QCoro::Task<QList<CustomFilter>> filtersRead =
        readRows<CustomFilter>(backend.from(QStringLiteral("custom_filters"))
                                   .select()
                                   .order(QStringLiteral("position"), SortOrder::ascending, NullsOrder::last),
                               linked.token());
    QCoro::Task<QList<UserSettings>> settingsRead = readRows<UserSettings>(
        backend.from(QStringLiteral("user_settings")).select().eq(QStringLiteral("user_id"), m_userId).limit(1),
        linked.token());
    std::exception_ptr failure;
    std::optional<QList<Project>> projects = co_await awaitSibling(std::move(projectsRead), &failure, siblings);
    std::optional<QList<CustomFilter>> filters = co_await awaitSibling(std::move(filtersRead), &failure, siblings);
    std::optional<QList<UserSettings>> settings = co_await awaitSibling(std::move(settingsRead), &failure, siblings);
    if (failure) {
        std::rethrow_exception(failure);
    }
    throwIfStopped(self, token);
    // The settings query yields at most one row. None is a valid answer, passed on as no settings
    // rather than as an error.
    co_return Metadata{std::move(*projects), std::move(*filters),
                       settings->isEmpty() ? std::nullopt : std::optional<UserSettings>(settings->first())};
}

void Store::applyMetadata(const Metadata &metadata)
{
    QList<Project> projects = keepLocalChanges(metadata.projects, m_projects, m_pendingProjects, m_deletedIds);
    QList<CustomFilter> filters = keepLocalChanges(metadata.filters, m_customFilters, m_pendingFilters, m_deletedIds);
    const std::optional<UserSettings> settings = settingsAfterRefresh(metadata.settings);
    const bool settingsChanged = settings != m_settings;
    // The comparison is made after local changes are merged in, so a server answer that differs
    // only in a pending row does not set off an animated update.
    if (projects == m_projects && filters == m_customFilters && !settingsChanged) {
        return;
    }
    standardSpring([&] {
        setProjects(std::move(projects));
        setCustomFilters(std::move(filters));
        if (settingsChanged) {
            setSettings(settings);
        }
    });
}

// Each call cancels the task before it and starts the pause again: calls at 0, 100 and 200 ms lead
// to one refresh at about 500 ms. The task's token is passed down to refresh, so a refresh that
// the earlier task had already begun is cancelled too.
void Store::scheduleRefresh()
{
    if (m_closed) {
        return;
    }
    m_refreshTask.cancel();
    const QPointer<Store> self(this);
    SteadyClock *clock = &m_clock;
    const std::function<QCoro::Task<>(CancelToken)> refreshLater = [self](CancelToken token) {
        return refreshUnforced(self, token);
    };
    setRefreshTask(TaskHandle::start([clock, refreshLater](CancelToken token) {
        return runAfterPause(clock, ScheduledRefreshDelay, refreshLater, token);
    }));
}

// Keeps no handle of its own, so an earlier wait is not replaced by a later call; only the
// caller's token or the end of the Store's lifetime stops it.
QCoro::Task<> Store::refreshMetadataSoon(CancelToken callerToken)
{
    const QPointer<Store> self(this);
    const LinkedToken linked(callerToken, m_lifetime);
    const std::function<QCoro::Task<>(CancelToken)> reload = [self](CancelToken token) {
        return reloadMetadata(self, token);
    };
    co_await runAfterPause(&m_clock, MetadataReloadDelay, reload, linked.token());
}

void Store::reportError(const std::exception &error)
{
    // Cancellations are part of normal running and do not reach the user.
    if (dynamic_cast<const CancelledError *>(&error)) {
        return;
    }
    setErrorMessage(errorText(error));
}

void Store::setLoadError(std::optional<QString> value)
{
    if (assignIfChanged(m_loadError, std::move(value))) {
        emit loadErrorChanged();
    }
}

void Store::endLoading()
{
    // Reaches the loads through the tokens they link to m_lifetime. It comes before the waiters
    // are woken, so work they were waiting on is already cancelled when they resume.
    m_lifetime.cancel();
    // Callers waiting for a refresh of a closed Store are let go now: the refresh that owns them may never resume.
    if (m_refreshWaiters) {
        const QList<std::function<void()>> waiters = std::move(*m_refreshWaiters);
        // Emptied before the callbacks run, as at the end of refresh, which then finds no list and
        // wakes nobody a second time.
        m_refreshWaiters.reset();
        for (const std::function<void()> &resume : waiters) {
            resume();
        }
    }
}

} // namespace tandro
