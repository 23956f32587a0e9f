// The queue drain against the local service: two machines racing over one account's queue each claim every row
// at most once between them, a row meant for one machine never goes to the other, and another account's rows are
// never read or claimed.
#include "listener/QueueDrain.h"

#include "RunServiceSupport.h"
#include "RunTestSupport.h"

#include "platform/TimeContext.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::Pending;
using test::runs::RunService;

// One machine's drain on its own client, keeping what a listener keeps; its runs end at once.
class Machine
{
public:
    Machine(BackendClient &client, QUuid id)
        : m_client(client)
        , m_id(id)
    {}

    QUuid id() const { return m_id; }
    QList<QUuid> launched;
    QSet<QUuid> fetched;
    QString lastError;
    int taken = 0;

    // Every call builds new hooks, but they all work on this object's members, so attempted ids
    // carry over from one drain to the next. The hooks capture `this`: the machine must stay in
    // place until the task has finished.
    QCoro::Task<> drain() { return drainQueue(hooks(), CancelToken()); }

private:
    std::shared_ptr<DrainHooks> hooks()
    {
        auto h = std::make_shared<DrainHooks>();
        h->isEnabled = [] { return true; };
        h->hasUser = [] { return true; };
        h->isQuitting = [] { return false; };
        // The count below stays at zero, so launched rows never use up one of the 20 places.
        h->maxConcurrentRuns = [] { return 20; };
        h->runningCount = [] { return 0; };
        h->listenerId = [this] { return m_id; };
        h->draining = [this] { return m_draining; };
        h->setDraining = [this](bool value) { m_draining = value; };
        h->drainAgain = [this] { return m_drainAgain; };
        h->setDrainAgain = [this](bool value) { m_drainAgain = value; };
        h->markAttempted = [this](const QUuid &id) {
            // Looked up before the insert, because afterwards the id would always be present. The
            // first mark of an id returns true, a repeat returns false until the id is unmarked or
            // forgotten.
            const bool isNew = !m_attempted.contains(id);
            m_attempted.insert(id);
            return isNew;
        };
        h->unmarkAttempted = [this](const QUuid &id) { m_attempted.remove(id); };
        h->wasAttempted = [this](const QUuid &id) { return m_attempted.contains(id); };
        h->forgetAttempted = [this](const QSet<QUuid> &ids) { m_attempted.subtract(ids); };
        h->claimsInDoubt = [this] { return m_inDoubt; };
        h->setClaimInDoubt = [this](const QUuid &id, bool inDoubt) {
            if (inDoubt) {
                m_inDoubt.insert(id);
            } else {
                m_inDoubt.remove(id);
            }
        };
        h->readRows = [this](QSet<QUuid> ids) { return fetchDispatches(m_client, std::move(ids), CancelToken()); };
        h->liveHostOf = [](const QUuid &) { return std::optional<QUuid>(); };
        h->hasOpenSession = [](const QUuid &) { return false; };
        // A coroutine lambda's captures stay in the lambda object, not in the coroutine's frame,
        // so the hooks must outlive a suspended read.
        h->fetchQueued = [this](int limit) -> QCoro::Task<QList<DelegateDispatch>> {
            // Declared outside the try so that a failed read still returns a list, an empty one.
            // The error text kept in `lastError` is what tells it from an empty queue, and the
            // test checks it.
            QList<DelegateDispatch> rows;
            try {
                rows = co_await fetchQueuedDispatches(m_client, m_id, limit, TimeContext::now(), CancelToken());
            } catch (const std::exception &error) {
                lastError = QString::fromUtf8(error.what());
            }
            // Records what was read, whether or not it is claimed later. A row shown to the wrong
            // machine is therefore caught even if that machine never wins it.
            for (const DelegateDispatch &row : rows) {
                fetched.insert(row.id);
            }
            co_return rows;
        };
        h->previousRuns = [](QSet<QUuid>) -> QCoro::Task<QMap<QUuid, followUps::Previous>> { co_return {}; };
        // Three outcomes are kept apart: a returned row is a win, no row means another claim came
        // first and counts in `taken`, and an exception is a failure that leaves its text in
        // `lastError`.
        h->claim = [this](DelegateDispatch row) -> QCoro::Task<Claim> {
            try {
                const ClaimPatch patch{m_id, TimeContext::now()};
                const std::optional<DelegateDispatch> won =
                    co_await claimQueuedDispatch(m_client, row.id, patch, CancelToken());
                if (!won) {
                    ++taken;
                }
                co_return won ? Claim::claimed(*won) : Claim::taken();
            } catch (const std::exception &error) {
                lastError = QString::fromUtf8(error.what());
                co_return Claim::failed();
            }
        };
        h->launchRun = [this](DelegateDispatch row) {
            // The launched row has to be the one as it stands after the claim, carrying this
            // machine's id and the running status; a row still queued would fail here.
            EXPECT_EQ(row.listenerId, m_id);
            EXPECT_EQ(row.status, DelegateDispatch::Status::running);
            launched.append(row.id);
        };
        h->steerFollowUp = [](DelegateDispatch, QUuid) { ADD_FAILURE() << "nothing is live"; };
        h->loadRecent = []() -> QCoro::Task<> { co_return; };
        return h;
    }

    // Held by reference, so the client must outlive the machine. The test declares its clients
    // first, which destroys them last.
    BackendClient &m_client;
    QUuid m_id;
    bool m_draining = false;
    bool m_drainAgain = false;
    QSet<QUuid> m_attempted;
    QSet<QUuid> m_inDoubt;
};

// Of the 57 rows, 50 are open to both machines, 4 are bound to the first and 3 belong to another
// account. The two machines together must launch exactly 50 + 4 = 54.
TEST(QueueServiceTest, TwoMachinesRacingClaimEveryRowOnce)
{
    RunService service;
    QUuid annId;
    const auto ann = service.signedUp(QStringLiteral("ann@example.com"), &annId);
    // A second client with its own session storage, so the two drains meet in the service and
    // share no client state.
    const auto annElsewhere = service.signedIn(QStringLiteral("ann@example.com"));
    Machine first(*ann, QUuid::createUuid());
    Machine second(*annElsewhere, QUuid::createUuid());

    RunService::registerListener(*ann, annId, first.id());
    RunService::registerListener(*ann, annId, second.id());
    QUuid bobId;
    const auto bob = service.signedUp(QStringLiteral("bob@example.com"), &bobId);
    const auto tasks = [](BackendClient &client, const QUuid &user, int count) {
        QList<QUuid> made;
        for (int i = 0; i < count; ++i) {
            made.append(RunService::insertTask(client, user, std::nullopt, QStringLiteral("Task %1").arg(i)));
        }
        return made;
    };
    const QList<QUuid> anyMachine =
        service.delegate(*ann, tasks(*ann, annId, 50), service.createRoute(*ann, QJsonObject(), std::nullopt));
    const QList<QUuid> firstOnly =
        service.delegate(*ann, tasks(*ann, annId, 4), service.createRoute(*ann, QJsonObject(), first.id()));
    const QList<QUuid> bobs =
        service.delegate(*bob, tasks(*bob, bobId, 3), service.createRoute(*bob, QJsonObject(), std::nullopt));
    ASSERT_EQ(anyMachine.size() + firstOnly.size() + bobs.size(), 57);

    // Both drain at once, again and again, until neither finds anything more; who starts first alternates.
    for (int round = 0; round < 10; ++round) {
        // A round that launches nothing leaves this total unchanged and ends the loop. Ten rounds
        // are the upper bound; rows still unclaimed by then show up in the comparison with
        // `expected`.
        const qsizetype before = first.launched.size() + second.launched.size();
        Machine &leader = round % 2 == 0 ? first : second;
        Machine &follower = round % 2 == 0 ? second : first;
        // Both drains are created before either is waited for. Waiting for the first before
        // creating the second would run them one after the other, with no race to test.
        Pending<void> a(leader.drain());
        Pending<void> b(follower.drain());
        a.get(std::chrono::seconds(20));
        b.get(std::chrono::seconds(20));
        if (first.launched.size() + second.launched.size() == before) {
            break;
        }
    }
    EXPECT_TRUE(first.lastError.isEmpty()) << first.lastError.toStdString();
    EXPECT_TRUE(second.lastError.isEmpty()) << second.lastError.toStdString();

    QList<QUuid> all = first.launched + second.launched;
    // Which machine wins which row varies between runs, so both lists are sorted. They stay lists
    // because a set would hide a row launched twice, while here the extra entry breaks the
    // equality.
    std::sort(all.begin(), all.end());
    QList<QUuid> expected = anyMachine + firstOnly;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected) << "every row of the account claimed exactly once";
    EXPECT_GT(second.launched.size(), 0) << "both machines won rows";
    // Proof that the drains really overlapped: without a lost claim, the exactly-once result could
    // come from machines that never competed.
    EXPECT_GT(first.taken + second.taken, 0) << "and lost some races to each other";
    for (const QUuid &id : firstOnly) {
        EXPECT_FALSE(second.fetched.contains(id)) << "a row meant for one machine is not read by another";
        EXPECT_TRUE(first.launched.contains(id));
    }
    for (const QUuid &id : bobs) {
        EXPECT_FALSE(first.fetched.contains(id) || second.fetched.contains(id)) << "another account's row";
    }
    // Read through the other account's own client, to see that its rows kept their queued status
    // through all the rounds.
    const RestResponse bobsRows =
        test::run(bob->from(QStringLiteral("delegate_dispatches")).select().execute(CancelToken()));
    for (const QJsonValue row : bobsRows.rows()) {
        EXPECT_EQ(row.toObject().value(QStringLiteral("status")).toString(), QStringLiteral("queued"));
    }
}

} // namespace
} // namespace tandro
