// The queue drain against an in-memory queue: run cap and fetch size, which rows a pass takes and how, the
// dispatches already tried, folded starts, and stopping a pass; the queue read over HTTP skips a row it can't read.
#include "listener/QueueDrain.h"

#include "RunTestSupport.h"

#include "backend/AsyncQueue.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/SessionStorage.h"
#include "platform/TimeContext.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro {
namespace {

using test::Pending;
using test::runs::claimed;
using test::runs::runId;
using test::runs::ThisListener;

// Runs the queue drain against hooks that read and write the fixture's fields, so a test sets up
// rows and flags, drains, and compares what was fetched, claimed, read back, launched or steered.
// A pass fetches queued rows, looks up earlier runs where a follow-up needs it, claims row by row,
// and launches or steers what it won; the recent list is reloaded after the passes. The fields
// last for the whole test, so rows, doubts and counts carry over from one drain to the next. The
// last test leaves the hooks out and checks the HTTP read of the queue.
const QUuid OtherListener = runId(7, 2);

// A claimed row put back to waiting, with no listener holding it. The same number gives the same
// id each time, which lets a test name a row again by calling this twice.
DelegateDispatch queued(int n)
{
    DelegateDispatch row = claimed(n);
    row.status = DelegateDispatch::Status::queued;
    row.listenerId.reset();
    return row;
}

class QueueDrainTest : public ::testing::Test
{
protected:
    // The clock is fixed, so a row can be made to expire exactly one second ago.
    QueueDrainTest()
        : time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), test::utc("2026-03-01T10:00:00Z"))
    {}

    // Each call makes new hooks over the same fields, so two drains with their own hooks still see
    // each other's `draining` and `drainAgain`. The lambdas hold `this`, so the fixture has to
    // outlive a drain that is still waiting.
    std::shared_ptr<DrainHooks> hooks()
    {
        auto h = std::make_shared<DrainHooks>();
        h->isEnabled = [this] { return enabled; };
        h->hasUser = [this] { return hasUser; };
        h->isQuitting = [this] { return quitting; };
        h->maxConcurrentRuns = [this] { return maxRuns; };
        h->runningCount = [this] { return running; };
        h->listenerId = [] { return ThisListener; };
        h->draining = [this] { return draining; };
        h->setDraining = [this](bool value) { draining = value; };
        h->drainAgain = [this] { return drainAgain; };
        h->setDrainAgain = [this](bool value) { drainAgain = value; };
        // True only for the call that puts the id in; a second mark before the id is removed gets
        // false.
        h->markAttempted = [this](const QUuid &id) {
            if (attempted.contains(id)) {
                return false;
            }
            attempted.insert(id);
            return true;
        };
        h->unmarkAttempted = [this](const QUuid &id) { attempted.remove(id); };
        h->wasAttempted = [this](const QUuid &id) { return attempted.contains(id); };
        h->forgetAttempted = [this](const QSet<QUuid> &ids) { attempted.subtract(ids); };
        h->claimsInDoubt = [this] { return inDoubt; };
        h->setClaimInDoubt = [this](const QUuid &id, bool doubt) {
            if (doubt) {
                inDoubt.insert(id);
            } else {
                inDoubt.remove(id);
            }
        };
        // The ids are taken by value, so they stay valid while the coroutine is suspended. They
        // are logged before the failure is thrown, so `readBack` also holds reads that failed.
        h->readRows = [this](QSet<QUuid> ids) -> QCoro::Task<QList<DelegateDispatch>> {
            readBack.append(ids);
            if (readFails) {
                throw NetworkError(NetworkError::Kind::unreachable, QStringLiteral("offline"));
            }
            QList<DelegateDispatch> rows;
            for (const DelegateDispatch &row : queue) {
                if (ids.contains(row.id)) {
                    rows.append(row);
                }
            }
            co_return rows;
        };
        // Says which conversation an id belongs to, not whether it still takes follow-ups;
        // `hasOpenSession` answers that separately, so a test can close a host that is still
        // known.
        h->liveHostOf = [this](const QUuid &id) -> std::optional<QUuid> {
            return sessionOf.contains(id) ? std::optional(sessionOf.value(id)) : std::nullopt;
        };
        h->hasOpenSession = [this](const QUuid &host) { return openHosts.contains(host); };
        h->fetchQueued = [this](int limit) -> QCoro::Task<QList<DelegateDispatch>> {
            // Logged before the hold, so a test can wait for this entry to know that the drain has
            // reached the fetch.
            fetchLimits.append(limit);
            if (holdFetch) {
                // A local copy, because the test empties `holdFetch` while this coroutine still
                // waits on it. Copies share one wakeup, so waking the test's copy resumes this
                // one.
                const Wakeup hold = *holdFetch;
                co_await hold;
            }
            QList<DelegateDispatch> rows;
            for (const DelegateDispatch &row : queue) {
                // Only status and limit are applied here. An expired row is handed over too, so
                // the drain itself has to pass it by.
                if (row.status == DelegateDispatch::Status::queued && rows.size() < limit) {
                    rows.append(row);
                }
            }
            co_return rows;
        };
        // Ids without an earlier run are left out of the map, not given an empty entry.
        h->previousRuns = [this](QSet<QUuid> ids) -> QCoro::Task<QMap<QUuid, followUps::Previous>> {
            previousAsked.append(ids);
            QMap<QUuid, followUps::Previous> found;
            for (const QUuid &id : ids) {
                if (previous.contains(id)) {
                    found.insert(id, previous.value(id));
                }
            }
            co_return found;
        };
        h->claim = [this](DelegateDispatch row) -> QCoro::Task<Claim> {
            claims.append(row.id);
            // This stays the answer for a row that isn't in the queue and for one in `failing`,
            // and neither is changed in the store.
            Claim result = Claim::failed();
            for (DelegateDispatch &stored : queue) {
                if (stored.id != row.id || failing.contains(row.id)) {
                    continue;
                }
                if (stored.status != DelegateDispatch::Status::queued || takenElsewhere.contains(row.id)) {
                    // A row that another machine wins is moved to that machine here, so later
                    // fetches no longer return it. A row that was already running keeps its
                    // holder.
                    if (stored.status == DelegateDispatch::Status::queued) {
                        stored.status = DelegateDispatch::Status::running;
                        stored.listenerId = OtherListener;
                    }
                    result = Claim::taken();
                    continue;
                }
                // The store changes before the answer is chosen. For a row in `answerLost` or
                // `sentAgain` the drain therefore hears failed or taken while the row is running
                // under this listener, and only reading it back shows that.
                stored.status = DelegateDispatch::Status::running;
                stored.listenerId = ThisListener;
                // The backend took the claim; its answer may not come back, or come back as that of the claim sent
                // once more.
                if (answerLost.contains(row.id)) {
                    result = Claim::failed();
                } else if (sentAgain.contains(row.id)) {
                    result = Claim::taken();
                } else {
                    result = Claim::claimed(stored);
                }
            }
            // Runs once the store has changed but before the drain sees the answer, so a test can
            // switch off or close a conversation in the middle of a claim.
            if (afterClaim) {
                afterClaim(row);
            }
            co_return result;
        };
        h->launchRun = [this](DelegateDispatch row) {
            // Nothing here lowers the count again; a test that wants a free slot sets `running`
            // itself.
            ++running;
            launched.append(row.id);
        };
        h->steerFollowUp = [this](DelegateDispatch row, QUuid host) { steered.append({row.id, host}); };
        h->loadRecent = [this]() -> QCoro::Task<> {
            // Counted on entry, so a test can tell that the drain is inside the reload while it is
            // held there.
            ++recentLoads;
            if (holdRecent) {
                const Wakeup hold = *holdRecent;
                co_await hold;
            }
        };
        return h;
    }

    void drain() { test::run(drainQueue(hooks(), CancelToken())); }

    ScopedTimeContext time;
    bool enabled = true;
    bool hasUser = true;
    bool quitting = false;
    int maxRuns = 5;
    int running = 0;
    bool draining = false;
    bool drainAgain = false;
    // Ids marked while their claim is under way. The tests expect the set to be empty again after
    // a drain.
    QSet<QUuid> attempted;
    // From a dispatch to the host of its conversation; the tests map a host to itself.
    QMap<QUuid, QUuid> sessionOf;
    QSet<QUuid> openHosts;
    QMap<QUuid, followUps::Previous> previous;
    QSet<QUuid> failing;        // claims the backend refuses
    QSet<QUuid> takenElsewhere; // rows another machine claims first
    QSet<QUuid> answerLost;     // claims the backend takes whose answer never comes
    QSet<QUuid> sentAgain;      // claims the backend takes whose answer is that of the same claim sent again
    bool readFails = false;
    // Claims whose outcome isn't known yet. Unlike the marks above, they outlast a drain, and the
    // next one reads their rows back.
    QSet<QUuid> inDoubt;
    std::optional<Wakeup> holdFetch;
    std::optional<Wakeup> holdRecent;
    std::function<void(const DelegateDispatch &)> afterClaim;
    QList<DelegateDispatch> queue;

    QList<int> fetchLimits;
    QList<QSet<QUuid>> previousAsked;
    QList<QUuid> claims;
    QList<QSet<QUuid>> readBack;
    QList<QUuid> launched;
    QList<std::pair<QUuid, QUuid>> steered;
    int recentLoads = 0;
};

TEST_F(QueueDrainTest, TheCapAndTheFetchSize)
{
    struct Case
    {
        int maxRuns;
        int running;
        int cap;
        int fetch;
    };
    // The cap is held within 1 to 20, and the fetch asks for the free slots but at least 10. With
    // 15 allowed and 2 running, 13 are free and 13 are fetched; with 5 and 2, only 3 are free, so
    // 10 are. For -3 the cap becomes 1, and 4 running leave less than nothing free, which again
    // gives 10.
    const Case cases[] = {
        {0, 0, 1, 10}, {25, 0, 20, 20}, {20, 20, 20, 10}, {15, 2, 15, 13}, {5, 2, 5, 10}, {-3, 4, 1, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.maxRuns << " at once, " << c.running << " running");
        EXPECT_EQ(runCap(c.maxRuns), c.cap);
        EXPECT_EQ(fetchLimit(runCap(c.maxRuns), c.running), c.fetch);
        maxRuns = c.maxRuns;
        running = c.running;
        fetchLimits.clear();
        // The queue is empty, so nothing launches and `running` stays as the case set it; this
        // shows that the same numbers reach the real fetch.
        drain();
        EXPECT_EQ(fetchLimits, QList<int>{c.fetch});
    }
}

TEST_F(QueueDrainTest, AtAFullCapOnlyAFollowUpOfALiveConversationIsTaken)
{
    maxRuns = 20;
    running = 20;
    const QUuid host = runId(5, 90);
    const QUuid earlier = runId(5, 91);
    sessionOf.insert(host, host);
    openHosts.insert(host);
    // This earlier run finished here and has no live conversation, so its follow-up must start a
    // run and needs a slot, unlike one that joins the open host.
    previous.insert(earlier, followUps::Previous{earlier, AIRunner::claude, DelegateDispatch::Status::done,
                                                 ThisListener, QStringLiteral("session-1")});
    DelegateDispatch plain = queued(1);
    DelegateDispatch resumes = queued(2);
    resumes.followUpOf = earlier;
    DelegateDispatch steers = queued(3);
    steers.followUpOf = host;
    // The row that can be taken comes last, so the pass has to go past two rows it can't start
    // instead of stopping at the first.
    queue = {plain, resumes, steers};

    drain();
    EXPECT_EQ(fetchLimits, QList<int>{10});
    EXPECT_EQ(claims, QList<QUuid>{steers.id});
    EXPECT_EQ(steered, (QList<std::pair<QUuid, QUuid>>{{steers.id, host}}));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_TRUE(attempted.isEmpty()) << "the answered claim left the gate with its pass";
    EXPECT_EQ(previousAsked, QList<QSet<QUuid>>{{earlier}}) << "a live conversation needs no lookup";

    // One of 20 slots is free. Launching the plain row brings the count back to 20, so the
    // resuming row has to wait for the next drain.
    running = 19; // a slot frees: the others, never marked, are taken now, oldest first
    drain();
    EXPECT_EQ(launched, QList<QUuid>{plain.id});
    running = 0;
    drain();
    EXPECT_EQ(launched, (QList<QUuid>{plain.id, resumes.id}));
}

TEST_F(QueueDrainTest, WhatEachClaimLeavesForTheNextDrain)
{
    const QUuid earlierElsewhere = runId(5, 80);
    // The earlier run is held by the other listener, so its follow-up is left for that machine.
    previous.insert(
        earlierElsewhere,
        followUps::Previous{earlierElsewhere, AIRunner::claude, DelegateDispatch::Status::running, OtherListener, {}});
    DelegateDispatch left = queued(1);
    left.followUpOf = earlierElsewhere;
    DelegateDispatch taken = queued(2);
    DelegateDispatch refused = queued(3);
    DelegateDispatch expired = queued(4);
    expired.expiresAt = TimeContext::now().addSecs(-1);
    takenElsewhere.insert(taken.id);
    failing.insert(refused.id);
    queue = {left, taken, refused, expired};

    // The first drain claims `taken` and `refused`. By the second, `taken` is running elsewhere
    // and isn't fetched, while `refused` is still queued and is tried again, which makes three
    // claims in all.
    drain();
    drain();
    EXPECT_EQ(claims, (QList<QUuid>{taken.id, refused.id, refused.id}))
        << "a row left to another machine is never claimed, a taken one once, a refused one on every drain";
    EXPECT_TRUE(attempted.isEmpty()) << "an answered claim leaves the gate when its pass ends";
    failing.clear();
    drain();
    EXPECT_EQ(launched, QList<QUuid>{refused.id});
    EXPECT_FALSE(attempted.contains(left.id));
    EXPECT_FALSE(attempted.contains(expired.id));
    // One reload for each drain, including the second, which launched nothing.
    EXPECT_EQ(recentLoads, 3);
}

// The backend took a claim whose answer never came back: its row is read back, and run when it is this listener's.
TEST_F(QueueDrainTest, AClaimWhoseAnswerWasLostIsReadBackAndRunWhenItIsOurs)
{
    DelegateDispatch landed = queued(1);
    DelegateDispatch unreadable = queued(2);
    DelegateDispatch notLanded = queued(3);
    DelegateDispatch wonElsewhere = queued(4);
    // These claims change the store although the drain hears a failure; those in `failing` change
    // nothing. The drain gets the same answer for both, so only the row can tell them apart.
    answerLost = {landed.id, unreadable.id};
    failing = {notLanded.id, wonElsewhere.id};

    DelegateDispatch resent = queued(6);
    sentAgain = {resent.id};

    queue = {landed, resent};
    drain();
    EXPECT_EQ(launched, (QList<QUuid>{landed.id, resent.id})) << "read back at once: ours, and no run holds them";
    // Each row is asked for on its own, in the order of the claims.
    EXPECT_EQ(readBack, (QList<QSet<QUuid>>{{landed.id}, {resent.id}}));
    EXPECT_TRUE(inDoubt.isEmpty());
    EXPECT_TRUE(attempted.isEmpty());
    drain();
    EXPECT_EQ(launched, (QList<QUuid>{landed.id, resent.id})) << "and run once";
    // Taken out of the log so that the lists expected below stay short; the queue isn't touched.
    launched.removeAll(resent.id);

    // The read back fails too: the claim stays in doubt until a later pass can read its row.
    queue.append(unreadable);
    // The claim lands, its answer is lost and reading it back throws. The drain must survive that
    // and keep the doubt, since the row is now held by this listener with no run behind it.
    readFails = true;
    drain();
    EXPECT_EQ(launched.size(), 1);
    EXPECT_EQ(inDoubt, QSet<QUuid>{unreadable.id});
    // The row is no longer queued, so the fetch can't return it; the entry in `inDoubt` is the
    // only way back to it.
    readFails = false;
    drain();
    EXPECT_EQ(launched, (QList<QUuid>{landed.id, unreadable.id}));
    EXPECT_TRUE(inDoubt.isEmpty());

    // The claim never landed: the row is still queued and a later claim takes it; or another machine took it
    // meanwhile, and it is left be.
    queue.append(notLanded);
    queue.append(wonElsewhere);
    // Neither claim lands. The read works but shows both rows still queued, and that alone doesn't
    // settle the doubt.
    drain();
    EXPECT_EQ(inDoubt, (QSet<QUuid>{notLanded.id, wonElsewhere.id}));
    failing.clear();
    // The queue holds copies, so the stored row has to be changed; changing `wonElsewhere` would
    // have no effect on the drain.
    for (DelegateDispatch &stored : queue) {
        if (stored.id == wonElsewhere.id) {
            stored.status = DelegateDispatch::Status::running;
            stored.listenerId = OtherListener;
        }
    }
    // Reading back shows one row still queued, which is claimed again and launched, and one
    // running elsewhere, which is dropped from doubt without a second claim.
    drain();
    EXPECT_EQ(launched, (QList<QUuid>{landed.id, unreadable.id, notLanded.id}));
    EXPECT_TRUE(inDoubt.isEmpty());
    EXPECT_EQ(std::count(claims.begin(), claims.end(), wonElsewhere.id), 1);

    // A row in doubt that a run here holds already is left to that run.
    DelegateDispatch held = queued(5);
    held.status = DelegateDispatch::Status::running;
    held.listenerId = ThisListener;
    queue.append(held);
    // This marks the row as belonging to a conversation that is live here. Without it the row
    // would look just like `landed` above, running under this listener with no run, and would be
    // launched a second time.
    sessionOf.insert(held.id, held.id);
    inDoubt.insert(held.id);
    drain();
    EXPECT_FALSE(launched.contains(held.id));
    EXPECT_TRUE(inDoubt.isEmpty());
}

TEST_F(QueueDrainTest, StartsDuringADrainFoldIntoOneMorePass)
{
    queue = {queued(1)};
    holdFetch = Wakeup();
    Pending<void> first(drainQueue(hooks(), CancelToken()));
    // The first drain is now parked in its fetch with `draining` set.
    ASSERT_TRUE(test::waitUntil([&] { return fetchLimits.size() == 1; }));
    for (int i = 0; i < 3; ++i) {
        // Each call finds a drain under way, sets `drainAgain` and leaves. It is a flag and not a
        // count, so three starts ask for one pass.
        test::run(drainQueue(hooks(), CancelToken())); // returns at once
    }
    EXPECT_TRUE(drainAgain);
    // The hold is copied and cleared before the wake, so that the extra pass doesn't stop at the
    // same hold.
    const Wakeup release = *holdFetch;
    holdFetch.reset();
    release.wake();
    first.get();
    EXPECT_EQ(fetchLimits.size(), 2) << "one more pass, not three";
    // The extra pass finds the row already running, so it isn't launched twice. The reload below
    // also happens once, after the last pass and not after each.
    EXPECT_EQ(launched.size(), 1);
    EXPECT_FALSE(draining);
    EXPECT_FALSE(drainAgain);
    EXPECT_EQ(recentLoads, 1);
}

TEST_F(QueueDrainTest, AStartDuringTheRecentReloadOnlyAsksForAPass)
{
    holdRecent = Wakeup();
    Pending<void> first(drainQueue(hooks(), CancelToken()));
    // The passes are over by now, but `draining` is still set during the reload, so the next start
    // is turned away like one during a pass.
    ASSERT_TRUE(test::waitUntil([&] { return recentLoads == 1; }));
    test::run(drainQueue(hooks(), CancelToken()));
    holdRecent->wake();
    first.get();
    EXPECT_EQ(fetchLimits.size(), 1);
    // The request isn't looked at again once the reload ends. It stays set, and because `draining`
    // is cleared, a later start isn't blocked.
    EXPECT_TRUE(drainAgain) << "the next start takes the queue up";
    EXPECT_FALSE(draining);
}

TEST_F(QueueDrainTest, SwitchingOffStopsThePassBeforeTheNextRow)
{
    queue = {queued(1), queued(2)};
    // Switches off while the first claim is being answered. That row already belongs to this
    // listener, so it is launched, while the second is never claimed.
    afterClaim = [this](const DelegateDispatch &) { enabled = false; };
    drain();
    EXPECT_EQ(claims.size(), 1);
    EXPECT_EQ(launched.size(), 1) << "a row already claimed still runs";
    EXPECT_FALSE(draining);
    EXPECT_EQ(recentLoads, 0);

    // The second row is still queued, so only these conditions keep the drain from fetching. Each
    // is tried on its own: quitting with a user, then no user without quitting.
    enabled = true;
    quitting = true;
    drain();
    hasUser = false;
    quitting = false;
    drain();
    EXPECT_EQ(fetchLimits.size(), 1) << "nothing is read while quitting or signed out";
}

TEST_F(QueueDrainTest, AFollowUpWhoseConversationClosedDuringTheClaimRunsOnItsOwn)
{
    const QUuid host = runId(5, 90);
    sessionOf.insert(host, host);
    openHosts.insert(host);
    DelegateDispatch followUp = queued(1);
    followUp.followUpOf = host;
    queue = {followUp};
    // The host is open when the row is chosen and closed when the claim returns, so the drain must
    // ask again before it steers. `sessionOf` still names the host; only `hasOpenSession` tells
    // that it has closed.
    afterClaim = [&](const DelegateDispatch &) { openHosts.clear(); };
    drain();
    EXPECT_TRUE(steered.isEmpty());
    EXPECT_EQ(launched, QList<QUuid>{followUp.id});
}

TEST(QueueReadTest, ARowThatDoesNotDecodeIsSkippedAndTheQueryNamesThisListener)
{
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), test::utc("2026-03-01T10:00:00Z"));
    test::FakeHttpServer server;
    QJsonObject good = queued(1).toJson();
    QJsonObject bad = queued(2).toJson();
    // The broken row stands between two good ones, so the read must skip it and go on, neither
    // stopping there nor failing as a whole.
    bad.remove(QStringLiteral("runner"));
    QJsonObject later = queued(3).toJson();
    // The server gives the same rows whatever it is asked, so the filters can be checked only in
    // the query text below.
    server.setHandler([&](const test::RecordedRequest &) -> std::optional<test::FakeResponse> {
        return test::FakeResponse::json(200, QJsonDocument(QJsonArray{good, bad, later}).toJson());
    });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("key");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());

    const QList<DelegateDispatch> rows =
        test::run(fetchQueuedDispatches(client, ThisListener, 13, TimeContext::now(), CancelToken()));
    // Fatal on purpose, as `at(1)` below needs a second row.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).id, queued(1).id);
    EXPECT_EQ(rows.at(1).id, queued(3).id);
    // Decoded first, so that the brackets, commas and colons compare as plain text.
    const QString query = QUrl::fromPercentEncoding(server.requests().constFirst().query());
    EXPECT_TRUE(query.contains(QStringLiteral("status=eq.queued"))) << query.toStdString();
    // Takes rows meant for no particular listener as well as those meant for this one.
    EXPECT_TRUE(query.contains(QStringLiteral("or=(target_listener_id.is.null,target_listener_id.eq.") +
                               uuidTextLower(ThisListener) + u')'))
        << query.toStdString();
    // The bound is the fixed time given to the call, in UTC with milliseconds; being strict, it
    // leaves out a row that expires at that very moment.
    EXPECT_TRUE(query.contains(QStringLiteral("expires_at=gt.2026-03-01T10:00:00.000Z"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("order=created_at.asc.nullslast"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QStringLiteral("limit=13"))) << query.toStdString();
}

} // namespace
} // namespace tandro
