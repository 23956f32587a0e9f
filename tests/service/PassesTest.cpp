// The service's seams for periodic work: the scheduler on a test clock, and the lookups across accounts that such
// passes and credential checks use.
#include "service/CrossUser.h"
#include "service/Database.h"
#include "service/Migrations.h"
#include "service/Rows.h"
#include "service/Scheduler.h"

#include "platform/Async.h"
#include "platform/Errors.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>

namespace tandro::service::test {
namespace {

using namespace std::chrono_literals;

// A clock whose callbacks run only when the test says, all that are due at once: a machine waking from sleep.
class SleepyClock final : public SteadyClock
{
public:
    Nanoseconds now() const override { return m_now; }
    // Only stores the callback, even when the deadline has already passed; wakeAt is the one place
    // that runs it. The returned id is what unschedule takes, and ids count up from 1 without
    // reuse, so a stale id can't cancel a newer entry.
    quint64 schedule(Nanoseconds deadline, std::function<void()> fire) override
    {
        m_entries.emplace(m_nextId, std::make_pair(deadline, std::move(fire)));
        return m_nextId++;
    }
    void unschedule(quint64 id) override { m_entries.erase(id); }
    void wakeAt(Nanoseconds now)
    {
        // The time moves before any callback runs, so a callback that reads now() to work out its
        // next deadline counts from the moment of waking.
        m_now = now;
        std::vector<std::function<void()>> due;
        // Due entries are taken out of the map before any of them fires. A callback may therefore
        // call schedule or unschedule without upsetting this iterator, and whatever it schedules
        // waits for the next wakeAt, even if it is already due.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.first <= now) {
                due.push_back(std::move(it->second.second));
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto &fire : due) {
            fire();
        }
    }
    int pending() const { return int(m_entries.size()); }

private:
    Nanoseconds m_now{0};
    quint64 m_nextId = 1;
    // Keyed by id, so callbacks that are due together fire in the order they were scheduled, not
    // by deadline.
    std::map<quint64, std::pair<Nanoseconds, std::function<void()>>> m_entries;
};

TEST(Scheduler, RunsEachPassEveryPeriodOnItsClock)
{
    TestClock clock;
    Scheduler scheduler(clock);
    std::map<QString, int> runs;
    scheduler.add(QStringLiteral("sweep"), 60s, [&] { ++runs[QStringLiteral("sweep")]; });
    scheduler.add(QStringLiteral("sends"), 15s, [&] { ++runs[QStringLiteral("sends")]; });
    // The exception must end inside the scheduler: if it came out of advance, the test would stop
    // there and the other two passes would miss their turns.
    scheduler.add(QStringLiteral("broken"), 30s, [&] {
        ++runs[QStringLiteral("broken")];
        throw AppError(QStringLiteral("This pass always fails."));
    });

    clock.advance(14s);
    EXPECT_TRUE(runs.empty()) << "nothing runs before its first period";
    clock.advance(1s);
    EXPECT_EQ(runs, (std::map<QString, int>{{QStringLiteral("sends"), 1}}));
    // Over 180 s the periods give 180/30 = 6, 180/15 = 12 and 180/60 = 3 runs; the run of "sends"
    // at 15 s is one of the 12.
    clock.advance(45s + 120s); // t = 180 s
    EXPECT_EQ(runs, (std::map<QString, int>{
                        {QStringLiteral("broken"), 6}, {QStringLiteral("sends"), 12}, {QStringLiteral("sweep"), 3}}))
        << "a failing pass runs again next time and holds up nothing";

    // Out of turn: the pass runs now and keeps its rhythm.
    EXPECT_TRUE(scheduler.runNow(QStringLiteral("sweep")));
    EXPECT_EQ(runs[QStringLiteral("sweep")], 4);
    // An unknown name is answered with false rather than an exception.
    EXPECT_FALSE(scheduler.runNow(QStringLiteral("unknown")));
    // The clock stands at 239 s, one second short of the sweep's next turn at 240 s.
    clock.advance(59s);
    EXPECT_EQ(runs[QStringLiteral("sweep")], 4);
    clock.advance(1s);
    EXPECT_EQ(runs[QStringLiteral("sweep")], 5);
}

TEST(Scheduler, ALateWakeRunsAPassOnceAndNothingRunsAfterTheSchedulerIsGone)
{
    SleepyClock clock;
    int runs = 0;
    {
        // The inner block ends the scheduler while the clock lives on, so the clock can be asked
        // afterwards what was left behind.
        Scheduler scheduler(clock);
        scheduler.add(QStringLiteral("sweep"), 60s, [&] {
            ++runs;
            // A pass that asks for itself while it runs doesn't run twice at once.
            EXPECT_TRUE(scheduler.runNow(QStringLiteral("sweep")));
        });
        // The machine slept through ten periods: one run, and the next a whole period after waking.
        clock.wakeAt(10min);
        EXPECT_EQ(runs, 1);
        // The next run is due at 10 min + 60 s = 11 min. Had the missed periods been queued up,
        // the count would already have passed 1 here.
        clock.wakeAt(10min + 59s);
        EXPECT_EQ(runs, 1);
        clock.wakeAt(11min);
        EXPECT_EQ(runs, 2);
    }
    // Destroying the scheduler has to withdraw its entry. A callback left in the clock would reach
    // into a dead object at the next wake.
    EXPECT_EQ(clock.pending(), 0);
    clock.wakeAt(20min);
    EXPECT_EQ(runs, 2);
}

class CrossUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        // Tables have to exist before Rows inserts into them, so the migrations run between
        // opening the file and the first use of m_rows.
        Migrations::run(m_db);
        m_rows = std::make_unique<Rows>(m_db, nullptr);
    }

    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // Inserts a scheduled send for the account and returns the new row's id. The task and webhook
    // ids are fresh UUIDs that belong to no row made here; the tests depend only on owner, time
    // and status. The time goes in as text, so a test can choose its UTC offset.
    QString send(const QString &userId, const char *sendAt, const char *status = "pending")
    {
        return m_rows
            ->serverInsert(QStringLiteral("scheduled_delegations"), userId,
                           QJsonObject{{QStringLiteral("task_id"), newUuid()},
                                       {QStringLiteral("webhook_id"), newUuid()},
                                       {QStringLiteral("send_at"), QString::fromLatin1(sendAt)},
                                       {QStringLiteral("status"), QString::fromLatin1(status)}})
            .value(QStringLiteral("id"))
            .toString();
    }

    // The counterpart of send for dispatches: the tests vary only owner, expiry and status, and
    // the remaining fields are fixed filler.
    QString dispatch(const QString &userId, const char *expiresAt, const char *status = "queued")
    {
        return m_rows
            ->serverInsert(QStringLiteral("delegate_dispatches"), userId,
                           QJsonObject{{QStringLiteral("webhook_id"), newUuid()},
                                       {QStringLiteral("runner"), QStringLiteral("claude")},
                                       {QStringLiteral("prompt"), QStringLiteral("Do it.")},
                                       {QStringLiteral("status"), QString::fromLatin1(status)},
                                       {QStringLiteral("expires_at"), QString::fromLatin1(expiresAt)}})
            .value(QStringLiteral("id"))
            .toString();
    }

    // Members are destroyed in reverse order: the rows go before the database they use, and the
    // database before the folder that holds its file.
    QTemporaryDir m_folder;
    Database m_db;
    std::unique_ptr<Rows> m_rows;
    const QString m_ada = newUuid();
    const QString m_bob = newUuid();
};

TEST_F(CrossUserTest, FindsDueAndExpiredRowsOfEveryAccountWithTheirOwners)
{
    using Owner = CrossUser::RowOwner;
    const QString adaLate = send(m_ada, "2026-03-01T09:00:00Z");
    const QString bobEarly = send(m_bob, "2026-03-01T08:00:00Z");
    const QString bobFuture = send(m_bob, "2026-03-01T11:00:00Z");
    send(m_ada, "2026-03-01T07:00:00Z", "sent");
    // 07:30 at +01:00 is 06:30 UTC, the earliest time of all, so this row would head the list if
    // its status didn't rule it out.
    send(m_bob, "2026-03-01T07:30:00+01:00", "canceled");
    const QString adaQueued = dispatch(m_ada, "2026-03-01T09:59:59Z");
    // Expired an hour before the test's "now" but already running, so it must not be reported; the
    // next one is still queued but expires a day later.
    dispatch(m_bob, "2026-03-01T09:00:00Z", "running");
    dispatch(m_bob, "2026-03-02T09:00:00Z");

    const CrossUser crossUser(m_db);
    const Micros now = *parseTimestamp(u"2026-03-01T10:00:00Z");
    EXPECT_EQ(crossUser.dueSends(now, 10), (std::vector<Owner>{{bobEarly, m_bob}, {adaLate, m_ada}}))
        << "earliest first, across accounts, pending only";
    // The limit applies after sorting: the one row returned is the earliest, although Ada's was
    // inserted first.
    EXPECT_EQ(crossUser.dueSends(now, 1), (std::vector<Owner>{{bobEarly, m_bob}}));
    EXPECT_EQ(crossUser.expiredDispatches(now, 10), (std::vector<Owner>{{adaQueued, m_ada}}));
    // One second before the earliest pending send. The sent and canceled rows are already past at
    // this time, so an empty answer also shows that status is checked.
    EXPECT_TRUE(crossUser.dueSends(*parseTimestamp(u"2026-03-01T07:59:59Z"), 10).empty());
    Q_UNUSED(bobFuture);
}

TEST_F(CrossUserTest, FindsAnAgentKeyByTheHashOfItsToken)
{
    const QString hash(64, u'a');
    const QString keyId = m_rows
                              ->serverInsert(QStringLiteral("agent_keys"), m_bob,
                                             QJsonObject{{QStringLiteral("name"), QStringLiteral("CI")},
                                                         {QStringLiteral("key_prefix"), QStringLiteral("bv_aaaaaaaa")},
                                                         {QStringLiteral("key_hash"), hash}})
                              .value(QStringLiteral("id"))
                              .toString();
    const CrossUser crossUser(m_db);
    // The lookup takes the hash itself, exactly as stored, and answers with both the key's row id
    // and the account that owns it.
    const auto owner = crossUser.agentKeyByHash(hash);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->id, keyId);
    EXPECT_EQ(owner->userId, m_bob);
    EXPECT_FALSE(crossUser.agentKeyByHash(QString(64, u'b')).has_value());
    // The text has to be compared as a plain value. Spliced into the SQL, its quote would end the
    // string and the condition after it would match the stored key.
    EXPECT_FALSE(crossUser.agentKeyByHash(QStringLiteral("' OR 1=1 --")).has_value());
}

} // namespace
} // namespace tandro::service::test
