// The realtime load check: 20 subscribed clients while 200 writes a second go in for 10 s; every change must reach
// every client exactly once, in commit order. Prints the figures it reached.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>

namespace tandro::service::test {
namespace {

constexpr int Subscribers = 20;
constexpr int WritesPerSecond = 200;
constexpr int Seconds = 10;
constexpr int Writes = WritesPerSecond * Seconds;

class LoadTest : public ServiceTest
{};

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

TEST_F(LoadTest, TwentySubscribersGetEveryChangeOnceAtTwoHundredWritesASecond)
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

    // Writers: inserts of new tasks and updates of earlier ones, paced to the target rate over several
    // connections, as several devices would write.
    std::vector<Client> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(clientFor(user));
    }
    QStringList confirmed; // rows whose insert was answered: updates go only to these, so each write changes a row
    int issued = 0;
    int answered = 0;
    int failed = 0;
    qint64 slowestMs = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    pacer.setInterval(2);
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        const qint64 due = std::min<qint64>(Writes, clock.elapsed() * WritesPerSecond / 1000 + 1);
        while (issued < due) {
            const Client &writer = writers[size_t(issued) % writers.size()];
            const qint64 sentAt = clock.elapsed();
            if (issued % 2 == 0 || confirmed.isEmpty()) {
                const QString id = newId();
                writer.sendAsync("POST", QStringLiteral("/rest/v1/tasks"),
                                 toBytes(taskRow(id, QStringLiteral("Load %1").arg(issued))), {},
                                 [&, sentAt, id](Reply reply) {
                                     ++answered;
                                     failed += reply.status == 201 ? 0 : 1;
                                     confirmed.append(id);
                                     slowestMs = std::max(slowestMs, clock.elapsed() - sentAt);
                                 });
            } else {
                writer.sendAsync("PATCH",
                                 QStringLiteral("/rest/v1/tasks?id=eq.") + confirmed[issued / 2 % confirmed.size()],
                                 toBytes(QJsonObject{{QStringLiteral("notes"), QStringLiteral("edit %1").arg(issued)}}),
                                 {{"Prefer", "return=representation"}}, [&, sentAt](Reply reply) {
                                     ++answered;
                                     failed += reply.status == 200 && reply.array().size() == 1 ? 0 : 1;
                                     slowestMs = std::max(slowestMs, clock.elapsed() - sentAt);
                                 });
            }
            ++issued;
        }
        if (issued == Writes) {
            pacer.stop();
        }
    });
    pacer.start();
    ASSERT_TRUE(tandro::test::waitUntil([&] { return answered == Writes; }, std::chrono::seconds(Seconds + 20)));
    const qint64 writeMs = clock.elapsed();
    ASSERT_EQ(failed, 0);

    const auto delivered = [&] {
        for (const auto &subscriber : subscribers) {
            if (subscriber->changes().size() < Writes) {
                return false;
            }
        }
        return true;
    };
    const bool complete = tandro::test::waitUntil(delivered, std::chrono::seconds(20));
    const qint64 deliveredMs = clock.elapsed();
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(300)); // late duplicates would show
    EXPECT_TRUE(complete);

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
    std::cout << "[ figures  ] " << Writes << " writes from " << writers.size() << " connections in " << writeMs
              << " ms (" << (Writes * 1000 / std::max<qint64>(writeMs, 1)) << " writes/s), slowest answer " << slowestMs
              << " ms; " << Subscribers * Writes << " change messages to " << Subscribers
              << " subscribers, all delivered " << (deliveredMs - writeMs) << " ms after the last answer\n";
}

} // namespace
} // namespace tandro::service::test
