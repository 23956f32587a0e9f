// roll_over_my_tasks over loopback: the app's own rollover rule applied to the caller's tasks on the server, the
// same whatever zone the service runs in, and only when the caller's settings turn rollover on.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/TimeContext.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

class RolloverTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("roll@example.com"));
        m_client = std::make_unique<Client>(clientFor(m_user));
        // Builds one task row. Project and due date are JSON values rather than strings so that a
        // row can carry an explicit null for either.
        const auto task = [&](const QString &id, const QJsonValue &project, const char *status, const QJsonValue &due) {
            QJsonObject row = taskRow(id, id.left(8), QString::fromLatin1(status));
            row.insert(QStringLiteral("project_id"), project);
            row.insert(QStringLiteral("due_date"), due);
            return row;
        };
        const QJsonArray rows{
            task(A, P, "todo", QStringLiteral("2026-03-01")),                 // weekend-skipping rule of P
            task(B, QJsonValue::Null, "doing", QStringLiteral("2026-03-02")), // no project: stays overdue
            task(C, Q, "backlog", QStringLiteral("2026-03-03")),              // the rule for every task
            task(D, P, "done", QStringLiteral("2026-03-01")),                 // done: never moves
            task(E, P, "todo", QStringLiteral("2026-03-07")),                 // due today: not overdue
            task(F, Q, "todo", QJsonValue::Null),                             // no day
        };
        // One request inserts all six rows. If it fails, the fatal assertion in SetUp keeps the
        // test body from running on missing tasks.
        ASSERT_EQ(m_client->post(QStringLiteral("/rest/v1/tasks"), rows).status, 201);
    }

    // Saves the same three rules each time and changes only the switch, so a difference between
    // two calls comes from the switch alone. The first rule names P and skips days 6 and 7,
    // Saturday and Sunday; the second covers tasks without a project and leaves them overdue; the
    // third names nothing and catches the rest, such as the tasks of Q.
    void setRollover(bool on)
    {
        const QJsonArray rules{
            QJsonObject{{QStringLiteral("id"), newId()},
                        {QStringLiteral("project_ids"), QJsonArray{P.toLower()}},
                        {QStringLiteral("no_project"), false},
                        {QStringLiteral("skip_days"), QJsonArray{6, 7}},
                        {QStringLiteral("stays_overdue"), false}},
            QJsonObject{{QStringLiteral("id"), newId()},
                        {QStringLiteral("project_ids"), QJsonArray()},
                        {QStringLiteral("no_project"), true},
                        {QStringLiteral("skip_days"), QJsonArray()},
                        {QStringLiteral("stays_overdue"), true}},
            QJsonObject{{QStringLiteral("id"), newId()},
                        {QStringLiteral("project_ids"), QJsonArray()},
                        {QStringLiteral("no_project"), false},
                        {QStringLiteral("skip_days"), QJsonArray()},
                        {QStringLiteral("stays_overdue"), false}},
        };
        // The conflict target and the merge preference make this an insert or update, so a test
        // can call setRollover twice for one account and the second call replaces the first.
        const Reply reply = m_client->post(QStringLiteral("/rest/v1/user_settings?on_conflict=user_id"),
                                           QJsonObject{{QStringLiteral("user_id"), m_user.id},
                                                       {QStringLiteral("rollover"), on},
                                                       {QStringLiteral("rollover_rules"), rules}},
                                           {{"Prefer", "resolution=merge-duplicates"}});
        ASSERT_LT(reply.status, 300) << reply.body.constData();
    }

    // Reads the tasks back, keyed by id in upper case, because the constants below are written
    // that way and QHash compares keys exactly. An id that is missing yields an empty object.
    QHash<QString, QJsonObject> tasks() const
    {
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &row : m_client->get(QStringLiteral("/rest/v1/tasks")).array()) {
            byId.insert(row.toObject().value(QStringLiteral("id")).toString().toUpper(), row.toObject());
        }
        return byId;
    }

    // The day is passed on as plain text without a check, which lets a test send one that isn't a
    // date.
    Reply rollOver(const QString &today)
    {
        return m_client->post(QStringLiteral("/rest/v1/rpc/roll_over_my_tasks"),
                              QJsonObject{{QStringLiteral("today"), today}});
    }

    const QString P = QStringLiteral("B0000000-0000-4000-8000-000000000001");
    const QString Q = QStringLiteral("B0000000-0000-4000-8000-000000000002");
    const QString A = QStringLiteral("C0000000-0000-4000-8000-00000000000A");
    const QString B = QStringLiteral("C0000000-0000-4000-8000-00000000000B");
    const QString C = QStringLiteral("C0000000-0000-4000-8000-00000000000C");
    const QString D = QStringLiteral("C0000000-0000-4000-8000-00000000000D");
    const QString E = QStringLiteral("C0000000-0000-4000-8000-00000000000E");
    const QString F = QStringLiteral("C0000000-0000-4000-8000-00000000000F");
    User m_user;
    std::unique_ptr<Client> m_client;
};

TEST_F(RolloverTest, MovesOverdueTasksByTheAppsRuleInAnyServiceZone)
{
    setRollover(true);
    // The caller's "today" decides; the zone the service runs in must not shift any day.
    const QByteArray zones[] = {"America/New_York", "Asia/Tokyo", "UTC"};
    for (const QByteArray &zone : zones) {
        SCOPED_TRACE(zone.constData());
        ScopedTimeContext time(zone);
        // After a pass A is due on the 9th and C on the 7th, so neither is overdue any more;
        // without this reset the second zone would move nothing. C goes back to the 1st instead of
        // its first date, the 3rd, which makes no difference as both lie before "today".
        for (const QString &id : {A, C}) { // put the movable tasks back
            m_client->patch(QStringLiteral("/rest/v1/tasks?id=eq.") + id,
                            QJsonObject{{QStringLiteral("due_date"), QStringLiteral("2026-03-01")}});
        }
        // Taken after the reset, so the changes to updated_at checked below come from the rollover
        // and not from the patches.
        const QHash<QString, QJsonObject> before = tasks();
        const Reply reply = rollOver(QStringLiteral("2026-03-07")); // a Saturday
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        // A and C. B's rule keeps it overdue, D is done, E is due today and F has no day.
        EXPECT_EQ(reply.object().value(QStringLiteral("moved")).toInt(), 2);
        const QHash<QString, QJsonObject> after = tasks();
        const auto due = [&](const QString &id) { return after.value(id).value(QStringLiteral("due_date")); };
        EXPECT_EQ(due(A).toString(), u"2026-03-09") << "P's rule skips the weekend: Monday";
        EXPECT_EQ(due(B).toString(), u"2026-03-02");
        // The rule for Q skips no days, so C lands on "today" itself although that is a Saturday;
        // A, starting from the same day, passes over the 7th and 8th.
        EXPECT_EQ(due(C).toString(), u"2026-03-07");
        EXPECT_EQ(due(D).toString(), u"2026-03-01");
        EXPECT_EQ(due(E).toString(), u"2026-03-07");
        // A missing row would give an undefined value, which isn't null, so this also shows that F
        // still exists.
        EXPECT_TRUE(due(F).isNull());
        // Tasks that don't move must not be written at all, or they would look freshly edited.
        for (const QString &id : {B, D, E, F}) {
            EXPECT_EQ(after.value(id).value(QStringLiteral("updated_at")),
                      before.value(id).value(QStringLiteral("updated_at")));
        }
        // Compared as text, which follows time order as long as both stamps have the same format
        // and offset.
        EXPECT_GT(after.value(A).value(QStringLiteral("updated_at")).toString(),
                  before.value(A).value(QStringLiteral("updated_at")).toString());
    }
}

TEST_F(RolloverTest, DoesNothingWhileRolloverIsOff)
{
    setRollover(false);
    // Rollover being off is no error: the call succeeds and reports that nothing moved.
    const Reply reply = rollOver(QStringLiteral("2026-03-07"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.object().value(QStringLiteral("moved")).toInt(), 0);
    EXPECT_EQ(tasks().value(A).value(QStringLiteral("due_date")).toString(), u"2026-03-01");

    // Switched on first, so that the refusals below are due to the day given and not to the
    // setting.
    setRollover(true);
    EXPECT_EQ(rollOver(QStringLiteral("7 March")).status, 400);
    // Has the right shape but names no real day, as February 2026 ends on the 28th; the date has
    // to be checked, not just its pattern.
    EXPECT_EQ(rollOver(QStringLiteral("2026-02-30")).status, 400);
    // Another account's rollover leaves these tasks alone.
    const User other = signUp(QStringLiteral("neighbour@example.com"));
    clientFor(other).post(QStringLiteral("/rest/v1/user_settings?on_conflict=user_id"),
                          QJsonObject{{QStringLiteral("user_id"), other.id}, {QStringLiteral("rollover"), true}},
                          {{"Prefer", "resolution=merge-duplicates"}});
    // The neighbour has rollover on but owns no tasks, so the right count is 0.
    const Reply theirs = clientFor(other).post(QStringLiteral("/rest/v1/rpc/roll_over_my_tasks"),
                                               QJsonObject{{QStringLiteral("today"), QStringLiteral("2026-03-07")}});
    EXPECT_EQ(theirs.object().value(QStringLiteral("moved")).toInt(), 0);
    // A is overdue and its owner's rollover is on, so only the limit to the caller's own tasks
    // keeps it in place. The two refused calls must not have moved it either.
    EXPECT_EQ(tasks().value(A).value(QStringLiteral("due_date")).toString(), u"2026-03-01");
}

} // namespace
} // namespace tandro::service::test
