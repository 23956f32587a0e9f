// The realtime load check: 20 subscribed clients while writes go in from several connections at up to 200 a second;
// every change must reach every client exactly once, in commit order, however long a busy machine takes. The rate
// the service keeps up and how soon the changes arrive are figures of bench/service (ServiceBench).
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

using namespace std::chrono_literals;

constexpr int Subscribers = 20;
constexpr int WritesPerSecond = 200;
constexpr int Writes = 600;

class LoadTest : public ServiceTest
{};

// Waits for `done` while `progress` keeps changing: false only once it has stood still for `stall`, so a slow
// machine is waited for and a stuck service still ends the test.
bool waitWhileProgressing(const std::function<bool()> &done, const std::function<qint64()> &progress,
                          std::chrono::milliseconds stall = 30s)
{
    qint64 last = progress();
    for (;;) {
        if (tandro::test::waitUntil(done, 1s)) {
            return true;
        }
        const qint64 now = progress();
        if (now == last && !tandro::test::waitUntil([&] { return done() || progress() != last; }, stall)) {
            return false;
        }
        last = progress();
    }
}

// The app's store channel: twelve registrations, all filtered on the user.
QJsonArray storeRegistrations(const QString &userId)
{
    QJsonArray registrations;
    for (const char *table :
         {"tasks", "projects", "task_attachments", "custom_filters", "user_settings", "notifications",
          "notification_rules", "scheduled_delegations", "delegate_listeners", "delegate_dispatches"}) {
        registrations.append(registration(QString::fromLatin1(table), userId));
    }
    registrations.append(registration(QStringLiteral("activity"), userId, QStringLiteral("INSERT")));
    registrations.append(registration(QStringLiteral("delegate_run_events"), userId, QStringLiteral("INSERT")));
    return registrations;
}

TEST_F(LoadTest, TwentySubscribersGetEveryChangeOnceInCommitOrder)
{
    const User user = signUp(QStringLiteral("load@example.com"));
    std::vector<std::unique_ptr<RealtimeClient>> subscribers;
    for (int i = 0; i < Subscribers; ++i) {
        subscribers.push_back(std::make_unique<RealtimeClient>(*m_service));
        ASSERT_TRUE(subscribers.back()->isConnected());
        const QJsonObject reply = subscribers.back()->join(QStringLiteral("realtime:store-") + user.id,
                                                           storeRegistrations(user.id), user.accessToken);
        ASSERT_EQ(reply.value(QStringLiteral("status")).toString(), u"ok");
    }
    for (auto &subscriber : subscribers) {
        subscriber->clear();
    }

    // Writers: inserts of new tasks and updates of earlier ones, paced to at most the target rate over several
    // connections, as several devices would write; a machine that falls behind catches up in bursts.
    std::vector<Client> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(clientFor(user));
    }
    QStringList confirmed; // rows whose insert was answered: updates go only to these, so each write changes a row
    int issued = 0;
    int answered = 0;
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(2);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 due = std::min<qint64>(Writes, clock.elapsed() * WritesPerSecond / 1000 + 1);
        while (issued < due) {
            const Client &writer = writers[size_t(issued) % writers.size()];
            if (issued % 2 == 0 || confirmed.isEmpty()) {
                const QString id = newId();
                writer.sendAsync("POST", QStringLiteral("/rest/v1/tasks"),
                                 toBytes(taskRow(id, QStringLiteral("Load %1").arg(issued))), {}, [&, id](Reply reply) {
                                     ++answered;
                                     failed += reply.status == 201 ? 0 : 1;
                                     confirmed.append(id);
                                 });
            } else {
                writer.sendAsync("PATCH",
                                 QStringLiteral("/rest/v1/tasks?id=eq.") + confirmed[issued / 2 % confirmed.size()],
                                 toBytes(QJsonObject{{QStringLiteral("notes"), QStringLiteral("edit %1").arg(issued)}}),
                                 {{"Prefer", "return=representation"}}, [&](Reply reply) {
                                     ++answered;
                                     failed += reply.status == 200 && reply.array().size() == 1 ? 0 : 1;
                                 });
            }
            ++issued;
        }
        if (issued == Writes) {
            pacer.stop();
        }
    });
    pacer.start();
    ASSERT_TRUE(waitWhileProgressing([&] { return answered == Writes; }, [&] { return qint64(issued + answered); }));
    ASSERT_EQ(failed, 0);

    const auto received = [&] {
        qint64 total = 0;
        for (const auto &subscriber : subscribers) {
            total += subscriber->changes().size();
        }
        return total;
    };
    EXPECT_TRUE(waitWhileProgressing([&] { return received() >= qint64(Subscribers) * Writes; }, received));
    // Late duplicates would show in this time.
    tandro::test::waitUntil([] { return false; }, 300ms);

    for (size_t i = 0; i < subscribers.size(); ++i) {
        SCOPED_TRACE(i);
        const QList<QJsonArray> changes = subscribers[i]->changes();
        QSet<QString> seen;
        QString lastCommit;
        int outOfOrder = 0;
        for (const QJsonArray &message : changes) {
            const QJsonObject data = message[4].toObject().value(QStringLiteral("data")).toObject();
            const QJsonObject record = data.value(QStringLiteral("record")).toObject();
            // One write is one (row, update time) pair: update times are unique per write.
            seen.insert(record.value(QStringLiteral("id")).toString() + u'@' +
                        record.value(QStringLiteral("updated_at")).toString());
            const QString commit = data.value(QStringLiteral("commit_timestamp")).toString();
            outOfOrder += commit < lastCommit ? 1 : 0;
            lastCommit = commit;
        }
        EXPECT_EQ(changes.size(), Writes) << "every change once, none twice";
        EXPECT_EQ(seen.size(), Writes);
        EXPECT_EQ(outOfOrder, 0);
    }
}

} // namespace
} // namespace tandro::service::test
