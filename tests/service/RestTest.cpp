// The REST interface over loopback: the filter, order and count grammar, values as PostgreSQL writes them, writes
// and upserts, atomic guarded updates, errors with their codes, delete effects, and the Date header.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/TimeContext.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace tandro::service::test {
namespace {

// Drives the REST interface through real requests and checks status codes, headers and JSON
// bodies. Each test starts with a freshly signed-up user and a client acting for that user; the
// query tests add five tasks with fixed ids on top. Most tests hold a table of cases and send them
// in a loop, with a trace naming the failing case. Writes are checked by a later read as well as
// by their own reply, so a refusal that still changed data is caught. Rows are compared by their
// ids, taken out here in the order the server sent them.
QStringList idsOf(const QJsonArray &rows)
{
    QStringList ids;
    for (const QJsonValue &row : rows) {
        ids.append(row.toObject().value(QStringLiteral("id")).toString());
    }
    return ids;
}

// Gives a test one signed-up user and a client for that user. Tests that need a second party make
// their own client, for the same user or another one.
class RestTest : public ServiceTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: signing up and making a client both talk to the service it
        // prepares.
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("rest@example.com"));
        m_client = std::make_unique<Client>(clientFor(m_user));
    }

    // Asks for the stored rows back on top of the caller's headers, so a test can read
    // server-filled and normalised values straight from the reply. It checks nothing itself: a
    // caller that depends on the rows has to assert on the status, which is 201 for new rows.
    Reply insert(const QString &table, const QJsonValue &rows, const Headers &headers = {})
    {
        Headers all = headers;
        all.append(qMakePair(QByteArray("Prefer"), QByteArray("return=representation")));
        return m_client->post(QStringLiteral("/rest/v1/") + table, rows, all);
    }

    User m_user;
    std::unique_ptr<Client> m_client;
};

// Five tasks whose values make every filter and order case tell rows apart.
class QueryTest : public RestTest
{
protected:
    // Runs the user setup first, because the rows are inserted through m_client. The assertion at
    // the end is fatal, so googletest skips the test body when the rows are not there and no case
    // fails for a misleading reason.
    void SetUp() override
    {
        RestTest::SetUp();
        // The last three parameters are QJsonValue and not strings, so a row can carry an explicit
        // JSON null, which the is.null and null-ordering cases need.
        const auto task = [](const char *id, const char *title, const char *status, double position, QJsonValue due,
                             QJsonValue priority, QJsonValue remindAt) {
            QJsonObject row = taskRow(QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(status));
            row.insert(QStringLiteral("position"), position);
            row.insert(QStringLiteral("due_date"), due);
            row.insert(QStringLiteral("priority"), priority);
            row.insert(QStringLiteral("remind_at"), remindAt);
            return row;
        };
        // T1 and T2 have the same reminder instant in different offsets: 12:00 at +02:00 is 10:00
        // UTC. Due dates run T3, T1, T4, against the position order, and T2 and T5 have none.
        // Changing a value here changes the expected ids in several tests below.
        const QJsonArray rows{
            task(T1, "Alpha", "todo", 1, QStringLiteral("2026-03-01"), QStringLiteral("high"),
                 QStringLiteral("2026-03-01T10:00:00.000Z")),
            task(T2, "Beta", "doing", 2, QJsonValue::Null, QStringLiteral("low"),
                 QStringLiteral("2026-03-01T12:00:00+02:00")),
            task(T3, "Gamma", "done", 3, QStringLiteral("2026-02-15"), QJsonValue::Null, QJsonValue::Null),
            task(T4, "delta (x,y)", "backlog", 4, QStringLiteral("2026-03-10"), QStringLiteral("medium"),
                 QJsonValue::Null),
            task(T5, "Epsilon", "todo", 5, QJsonValue::Null, QJsonValue::Null, QJsonValue::Null),
        };
        const Reply reply = insert(QStringLiteral("tasks"), rows);
        ASSERT_EQ(reply.status, 201) << reply.body.constData();
    }

    // The ids are sent with a capital A and stored in lower case, so each comparison also covers
    // that change. Their first digits rise from T1 to T5, which makes id order equal to position
    // order.
    static constexpr const char *T1 = "A1111111-1111-4111-8111-111111111111";
    static constexpr const char *T2 = "A2222222-2222-4222-8222-222222222222";
    static constexpr const char *T3 = "A3333333-3333-4333-8333-333333333333";
    static constexpr const char *T4 = "A4444444-4444-4444-8444-444444444444";
    static constexpr const char *T5 = "A5555555-5555-4555-8555-555555555555";

    // Turns an id as sent into the id as answered; compare replies against this, not against the
    // constants.
    static QString lower(const char *id) { return QString::fromLatin1(id).toLower(); }
};

// Each query runs against the same five rows and changes nothing, so cases can be added or moved
// freely.
TEST_F(QueryTest, FiltersOrdersAndPages)
{
    struct Case
    {
        // Already percent-encoded. An offset's plus sign is written %2B, because a bare plus in a
        // query string can be read as a space.
        const char *query;
        // The ids in the order the reply must have them. An empty list means the query is valid
        // and matches nothing.
        std::vector<const char *> expected;
    };
    // Nulls come last in both directions unless nullsfirst is given: due_date.desc yields T4, T1,
    // T3 and then T2, T5. Priorities sort as text, high, low, medium, so T1, T2, T4 lead and the
    // two nulls follow by falling position. Quotes around "delta (x,y)" keep its comma and
    // brackets from splitting the in list. The reminder filter at 11:00+01:00 is 10:00 UTC, equal
    // to the reminders of T1 and T2, so a strict lt finds none.
    const Case cases[] = {
        {"order=position.asc", {T1, T2, T3, T4, T5}},
        {"status=eq.todo&order=position.desc", {T5, T1}},
        {"status=neq.done&order=position.asc", {T1, T2, T4, T5}},
        {"position=gt.2&position=lte.4&order=position.asc", {T3, T4}},
        {"position=gte.4&order=position.asc", {T4, T5}},
        {"position=lt.2", {T1}},
        {"status=in.(todo,doing)&order=position.asc", {T1, T2, T5}},
        {"status=not.in.(todo,doing)&order=position.asc", {T3, T4}},
        {"title=in.(%22delta%20(x,y)%22,Alpha)&order=position.asc", {T1, T4}},
        {"due_date=is.null&order=position.asc", {T2, T5}},
        {"due_date=not.is.null&order=due_date.asc", {T3, T1, T4}},
        {"order=due_date.asc", {T3, T1, T4, T2, T5}},
        {"order=due_date.desc", {T4, T1, T3, T2, T5}},
        {"order=due_date.desc.nullsfirst,position.asc", {T2, T5, T4, T1, T3}},
        {"order=priority.asc.nullslast,position.desc", {T1, T2, T4, T5, T3}},
        {"due_date=gte.2026-03-01&order=position.asc", {T1, T4}},
        {"title=ilike.*ALPHA*", {T1}},
        {"title=like.*lph*", {T1}},
        {"title=like.*LPH*", {}},
        {"or=(status.eq.done,priority.eq.high)&order=position.asc", {T1, T3}},
        {"or=(due_date.is.null,and(status.eq.todo,position.lt.2))&order=position.asc", {T1, T2, T5}},
        {"not.or=(status.eq.todo,status.eq.done)&order=position.asc", {T2, T4}},
        {"remind_at=eq.2026-03-01T10:00:00Z&order=position.asc", {T1, T2}},
        {"remind_at=lt.2026-03-01T11:00:00%2B01:00", {}},
        {"id=eq.a1111111-1111-4111-8111-111111111111", {T1}},
        {"id=eq.A1111111-1111-4111-8111-111111111111", {T1}},
        {"id=in.(A2222222-2222-4222-8222-222222222222,a3333333-3333-4333-8333-333333333333)&order=id.desc", {T3, T2}},
        {"id=gt.a3333333-3333-4333-8333-333333333333&order=id.asc", {T4, T5}},
        {"order=position.asc&limit=2&offset=1", {T2, T3}},
        {"select=id,title&title=eq.Beta", {T2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?") + QString::fromLatin1(c.query));
        // Fatal, since the body of an error reply holds no rows to compare.
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        QStringList expected;
        for (const char *id : c.expected) {
            expected.append(lower(id));
        }
        QStringList actual = idsOf(reply.array());
        // A query without an order promises no sequence, so both lists are sorted and only the set
        // of ids counts. With an order the lists stay as they are and a wrong sequence fails.
        if (!QString::fromLatin1(c.query).contains(QStringLiteral("order="))) {
            actual.sort();
            expected.sort();
        }
        EXPECT_EQ(actual, expected);
    }
}

// Checks the Content-Range text, which is zero-based and inclusive, with the total after the
// slash. With limit=2 and offset=1 over five rows it is 1-2/5.
TEST_F(QueryTest, ExactCountsAndRanges)
{
    struct Case
    {
        const char *method;
        const char *query;
        int status;
        // Null leaves the header unchecked, as in the case whose offset is past the end.
        const char *contentRange;
        // -1 leaves the row count unchecked, for replies whose body is an error and not an array.
        int rows;
    };
    const Case cases[] = {
        {"GET", "order=position.asc", 200, "0-4/5", 5},
        {"GET", "status=eq.todo", 200, "0-1/2", 2},
        {"GET", "order=position.asc&limit=2&offset=1", 206, "1-2/5", 2},
        {"GET", "status=eq.nothing", 200, "*/0", 0},
        {"GET", "order=position.asc&offset=7", 416, nullptr, -1},
        {"HEAD", "status=neq.done", 200, "0-3/4", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        const Reply reply = m_client->send(c.method, QStringLiteral("/rest/v1/tasks?") + QString::fromLatin1(c.query),
                                           QByteArray(), {{"Prefer", "count=exact"}});
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        if (c.contentRange) {
            EXPECT_EQ(reply.header("Content-Range"), QByteArray(c.contentRange));
        }
        // The HEAD case has a count of 4 in its range but no body to parse, so rows are compared
        // for GET only.
        if (c.rows >= 0 && QByteArray(c.method) == "GET") {
            EXPECT_EQ(reply.array().size(), c.rows);
        }
        if (QByteArray(c.method) == "HEAD") {
            EXPECT_TRUE(reply.body.isEmpty());
        }
    }
    // Without count=exact the total is unknown.
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/tasks?status=eq.todo")).header("Content-Range"), "0-1/*");
    // Range header paging as the client libraries send it.
    const Reply ranged =
        m_client->get(QStringLiteral("/rest/v1/tasks?order=position.asc"), {{"Range", "3-"}, {"Range-Unit", "items"}});
    // "3-" has no end and counts from zero, so it skips T1 to T3 and runs to the last row.
    EXPECT_EQ(idsOf(ranged.array()), (QStringList{lower(T4), lower(T5)}));
}

// With this Accept header the reply is a bare object instead of an array, which only works when
// exactly one row matches. No match and several matches are both refused with 406.
TEST_F(QueryTest, SingleObjectAnswers)
{
    const Headers single{{"Accept", "application/vnd.pgrst.object+json"}};
    const Reply one = m_client->get(QStringLiteral("/rest/v1/tasks?id=eq.") + QString::fromLatin1(T3), single);
    ASSERT_EQ(one.status, 200);
    EXPECT_EQ(one.object().value(QStringLiteral("title")).toString(), u"Gamma");

    const Reply none = m_client->get(QStringLiteral("/rest/v1/tasks?status=eq.nothing"), single);
    // Without the header the same query would be a 200 with an empty array, as the filter cases
    // above show for queries without a match.
    EXPECT_EQ(none.status, 406);
    EXPECT_EQ(none.object().value(QStringLiteral("code")).toString(), u"PGRST116");

    // A singular write that would change several rows changes none.
    const Reply many =
        m_client->patch(QStringLiteral("/rest/v1/tasks?status=eq.todo"),
                        QJsonObject{{QStringLiteral("notes"), QStringLiteral("touched")}},
                        {{"Accept", "application/vnd.pgrst.object+json"}, {"Prefer", "return=representation"}});
    EXPECT_EQ(many.status, 406);
    // The 406 alone doesn't show that nothing was written; looking for the new note does.
    const Reply after = m_client->get(QStringLiteral("/rest/v1/tasks?notes=eq.touched"));
    EXPECT_EQ(after.array().size(), 0);
}

// Covers renamed columns and values picked out of a JSON column. The encoded space after the first
// comma must not become part of the next column's name.
TEST_F(QueryTest, ColumnListsAndJsonPaths)
{
    const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?select=id,%20name:title,when:due_date&id=eq.") +
                                      QString::fromLatin1(T1));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject row = reply.array().first().toObject();
    // keys() is sorted by name, so this list is too, whatever order the select had. Comparing the
    // full list also shows that no unrequested column came along.
    EXPECT_EQ(row.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("when")}));
    EXPECT_EQ(row.value(QStringLiteral("name")).toString(), u"Alpha");

    // The query column holds an object with a string and a boolean, which gives the two arrow
    // forms something to tell apart.
    const QString filterId = newId();
    insert(QStringLiteral("custom_filters"),
           QJsonObject{{QStringLiteral("id"), filterId},
                       {QStringLiteral("name"), QStringLiteral("Mine")},
                       {QStringLiteral("query"), QJsonObject{{QStringLiteral("sort"), QStringLiteral("due")},
                                                             {QStringLiteral("grouped"), true}}},
                       {QStringLiteral("position"), 1}});
    const Reply paths =
        m_client->get(QStringLiteral("/rest/v1/custom_filters?select=query->sort,grouped:query->>grouped"));
    ASSERT_EQ(paths.status, 200) << paths.body.constData();
    const QJsonObject projected = paths.array().first().toObject();
    // Without an alias, the value is named after the last step of its path.
    EXPECT_EQ(projected.value(QStringLiteral("sort")).toString(), u"due");
    // The double arrow gives text, so the stored true comes back as the string "true". A JSON
    // boolean would fail here, because toString() returns an empty string for one.
    EXPECT_EQ(projected.value(QStringLiteral("grouped")).toString(), u"true");
}

// Sends values in several accepted spellings and checks the one spelling that comes back:
// lower-case ids and UTC times ending in +00:00.
TEST_F(RestTest, ValuesAreStoredCanonicallyAndAnsweredAsPostgresWritesThem)
{
    const QString id = newId();
    const QString project = newId();
    QJsonObject row = taskRow(id, QStringLiteral("Values"));
    row.insert(QStringLiteral("project_id"), project);
    // Two hours ahead of UTC with half a second: the answer must be 10:00:00.5, with no zeros
    // padded on.
    row.insert(QStringLiteral("remind_at"), QStringLiteral("2026-03-01T12:00:00.5+02:00"));
    // A space instead of the T, and all six fraction digits, which must survive without rounding
    // to milliseconds.
    row.insert(QStringLiteral("completed_at"), QStringLiteral("2026-03-01 09:30:00.123456Z"));
    // A client's value for this column is replaced by the server's own time. A year this far back
    // can't be mistaken for it.
    row.insert(QStringLiteral("updated_at"), QStringLiteral("2001-01-01T00:00:00Z"));
    const Reply reply = insert(QStringLiteral("tasks"), row);
    ASSERT_EQ(reply.status, 201) << reply.body.constData();
    const QJsonObject stored = reply.array().first().toObject();
    EXPECT_EQ(stored.value(QStringLiteral("id")).toString(), id.toLower());
    EXPECT_EQ(stored.value(QStringLiteral("project_id")).toString(), project.toLower());
    // Compared with the signed-up user's id, so the row is tied to the account that sent it.
    EXPECT_EQ(stored.value(QStringLiteral("user_id")).toString(), m_user.id);
    EXPECT_EQ(stored.value(QStringLiteral("remind_at")).toString(), u"2026-03-01T10:00:00.5+00:00");
    EXPECT_EQ(stored.value(QStringLiteral("completed_at")).toString(), u"2026-03-01T09:30:00.123456+00:00");
    EXPECT_EQ(stored.value(QStringLiteral("created_at")).toString(), u"2026-03-01T09:00:00+00:00");
    const QString updatedAt = stored.value(QStringLiteral("updated_at")).toString();
    EXPECT_NE(updatedAt, u"2001-01-01T00:00:00+00:00") << "the server sets updated_at";
    // The exact time isn't known, so only the shape is checked: one to six fraction digits, or no
    // fraction at all, and a zero offset.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?\+00:00$)"))
                    .match(updatedAt)
                    .hasMatch())
        << updatedAt.toStdString();

    // Every update moves updated_at on, and explicit nulls clear columns.
    const Reply patched = m_client->patch(QStringLiteral("/rest/v1/tasks?id=eq.") + id,
                                          QJsonObject{{QStringLiteral("project_id"), QJsonValue::Null},
                                                      {QStringLiteral("title"), QStringLiteral("Renamed")}},
                                          {{"Prefer", "return=representation"}});
    ASSERT_EQ(patched.status, 200) << patched.body.constData();
    const QJsonObject after = patched.array().first().toObject();
    // isNull() is false for a missing key, so the column must be present and hold null.
    EXPECT_TRUE(after.value(QStringLiteral("project_id")).isNull());
    // Comparing text works as comparing times, because both are UTC in the same layout. That holds
    // with fractions of different length as well: "+" sorts before "." and before the digits, so
    // 10:00:00+00:00 comes before 10:00:00.5+00:00.
    EXPECT_GT(after.value(QStringLiteral("updated_at")).toString(), updatedAt);
}

// A client's limit only caps the rows: a large first row and a limit far beyond the table's rows still read.
TEST_F(RestTest, ALargeRowUnderAHighLimitIsRead)
{
    const QString id = newId();
    QJsonObject row = taskRow(id, QStringLiteral("Long notes"));
    // 921,600 characters. Multiplied by the limit of 100,000 that would be about 92 billion, so a
    // read that judged the reply's size from the first row and the limit would refuse or fail.
    row.insert(QStringLiteral("notes"), QString(900 * 1024, u'n'));
    ASSERT_EQ(insert(QStringLiteral("tasks"), row).status, 201);
    const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?select=id,notes&limit=100000"));
    // Only the start of the body is printed, since a failure could otherwise put nearly a megabyte
    // into the log.
    ASSERT_EQ(reply.status, 200) << reply.body.left(200).constData();
    ASSERT_EQ(reply.array().size(), 1);
    EXPECT_EQ(reply.array().first().toObject().value(QStringLiteral("notes")).toString().size(), 900 * 1024);
}

// Two upserts hit the same settings row with different columns. Columns absent from a request must
// keep their values and not fall back to defaults.
TEST_F(RestTest, UpsertMergesOnlyTheGivenColumns)
{
    const QString target = QStringLiteral("/rest/v1/user_settings?on_conflict=user_id");
    const Headers merge{{"Prefer", "resolution=merge-duplicates, return=representation"}};
    // The id is sent in upper case and must still meet the stored lower-case one; otherwise the
    // conflict would be missed and the status would not be 200.
    const Reply first = m_client->post(
        target, QJsonObject{{QStringLiteral("user_id"), m_user.id.toUpper()}, {QStringLiteral("rollover"), true}},
        merge);
    EXPECT_EQ(first.status, 200) << "merging into the existing row inserts nothing: " << first.body.constData();
    const Reply second = m_client->post(
        target,
        QJsonObject{{QStringLiteral("user_id"), m_user.id},
                    {QStringLiteral("time_zone"), QStringLiteral("Europe/Paris")},
                    {QStringLiteral("filter_order"), QJsonArray{QStringLiteral("active"), QStringLiteral("all")}}},
        merge);
    ASSERT_EQ(second.status, 200);
    const QJsonObject row = second.array().first().toObject();
    EXPECT_TRUE(row.value(QStringLiteral("rollover")).toBool()) << "an earlier change survives a later upsert";
    EXPECT_EQ(row.value(QStringLiteral("time_zone")).toString(), u"Europe/Paris");
    // Neither request mentions show_chains, so this is the value the row had before both of them.
    EXPECT_TRUE(row.value(QStringLiteral("show_chains")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("filter_order")).toArray().size(), 2);
    // Counts the rows once more, as a merge that added a second row could still answer with the
    // right values.
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/user_settings")).array().size(), 1);
}

// The same three rules are sent twice, with one of them changed in between. The second request
// must neither add rows nor undo the change.
TEST_F(RestTest, UpsertIgnoringDuplicatesLeavesExistingRowsAlone)
{
    // Each call makes a new id, and no user_id is sent although it is part of the conflict target,
    // so the server has to supply it before looking for duplicates.
    const auto rule = [](const char *event) {
        return QJsonObject{{QStringLiteral("id"), newId()},
                           {QStringLiteral("event"), QString::fromLatin1(event)},
                           {QStringLiteral("actor"), QStringLiteral("agent")},
                           {QStringLiteral("enabled"), true},
                           {QStringLiteral("in_app"), true},
                           {QStringLiteral("push"), true}};
    };
    const QJsonArray defaults{rule("task.drafted"), rule("task.status_changed"), rule("task.completed")};
    const QString target = QStringLiteral("/rest/v1/notification_rules?on_conflict=user_id,event");
    // No space after the comma here, while the merge test has one; both spellings have to be
    // understood.
    const Headers ignore{{"Prefer", "resolution=ignore-duplicates,return=representation"}};
    const Reply first = m_client->post(target, defaults, ignore);
    ASSERT_EQ(first.status, 201) << first.body.constData();
    EXPECT_EQ(first.array().size(), 3);

    // Every default has enabled set to true, so turning one off makes an overwrite by the next
    // request visible.
    m_client->patch(QStringLiteral("/rest/v1/notification_rules?event=eq.task.completed"),
                    QJsonObject{{QStringLiteral("enabled"), false}});
    const Reply again = m_client->post(target, defaults, ignore);
    // Only rows that were really inserted are returned, so skipped duplicates leave an empty
    // array.
    EXPECT_EQ(again.array().size(), 0) << again.body.constData();
    const Reply rows = m_client->get(QStringLiteral("/rest/v1/notification_rules?event=eq.task.completed"));
    ASSERT_EQ(rows.array().size(), 1);
    EXPECT_FALSE(rows.array().first().toObject().value(QStringLiteral("enabled")).toBool());
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/notification_rules")).array().size(), 3);

    // Without a resolution the same rows are duplicates.
    const Reply duplicate = m_client->post(QStringLiteral("/rest/v1/notification_rules"), rule("task.drafted"));
    // rule() gave this row a new id, so the clash is on user and event and not on the id. 23505 is
    // PostgreSQL's code for a unique violation.
    EXPECT_EQ(duplicate.status, 409);
    EXPECT_EQ(duplicate.object().value(QStringLiteral("code")).toString(), u"23505");
}

TEST_F(RestTest, GuardedUpdatesAreCompareAndSet)
{
    constexpr int Rows = 12;
    QStringList ids;
    QJsonArray rows;
    for (int i = 0; i < Rows; ++i) {
        ids.append(newId());
        rows.append(taskRow(ids.back(), QStringLiteral("Claim %1").arg(i)));
    }
    ASSERT_EQ(insert(QStringLiteral("tasks"), rows).status, 201);
    // A second client for the same user, so both may change the rows and only the status filter
    // decides between them.
    Client second = clientFor(m_user);

    // Two clients claim each row at the same moment; the filter on the old status makes exactly one win.
    int winners = 0;
    int losers = 0;
    int answers = 0;
    for (const QString &id : ids) {
        // sendAsync doesn't wait for the reply, so all 24 requests are on their way before the
        // first result is needed.
        for (const Client *claimer : {m_client.get(), &second}) {
            claimer->sendAsync("PATCH", QStringLiteral("/rest/v1/tasks?id=eq.%1&status=eq.todo").arg(id),
                               toBytes(QJsonObject{{QStringLiteral("status"), QStringLiteral("doing")}}),
                               {{"Prefer", "return=representation"}}, [&](Reply reply) {
                                   // Counted before the status check, because a failed assertion
                                   // leaves the callback. The wait below then still ends and the
                                   // failure shows its real cause instead of a timeout.
                                   ++answers;
                                   // Losing is not an error: the filter no longer matches, so the
                                   // reply is 200 with an empty array, and the array's size tells
                                   // winner from loser.
                                   ASSERT_EQ(reply.status, 200) << reply.body.constData();
                                   (reply.array().size() == 1 ? winners : losers) += 1;
                               });
        }
    }
    ASSERT_TRUE(tandro::test::waitUntil([&] { return answers == 2 * Rows; }, std::chrono::seconds(20)));
    // Both numbers matter. For each of the 12 rows one claim wins and one loses; 13 winners would
    // mean that a row was claimed twice.
    EXPECT_EQ(winners, Rows);
    EXPECT_EQ(losers, Rows);
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/tasks?status=eq.doing")).array().size(), Rows);
}

// Each case breaks one rule and must get that rule's status and code. The bodies are built from
// valid rows with a single thing changed, so no other check can be the one that answers.
TEST_F(RestTest, RefusalsCarryPostgresCodes)
{
    const QString id = newId();
    // The row that the duplicate case collides with, and that must come through all the refusals
    // unchanged.
    ASSERT_EQ(insert(QStringLiteral("tasks"), taskRow(id, QStringLiteral("Base"))).status, 201);
    QJsonObject badStatus = taskRow(newId(), QStringLiteral("x"));
    badStatus.insert(QStringLiteral("status"), QStringLiteral("someday"));
    QJsonObject badUuid = taskRow(QStringLiteral("not-a-uuid"), QStringLiteral("x"));
    QJsonObject noTitle = taskRow(newId(), QStringLiteral("x"));
    noTitle.remove(QStringLiteral("title"));
    QJsonObject unknownKey = taskRow(newId(), QStringLiteral("x"));
    unknownKey.insert(QStringLiteral("colour"), QStringLiteral("red"));
    QJsonObject badDay = taskRow(newId(), QStringLiteral("x"));
    // Well formed but not in the calendar, so checking the digits alone would let it through.
    badDay.insert(QStringLiteral("due_date"), QStringLiteral("2026-02-30"));

    struct Case
    {
        const char *name;
        QByteArray method;
        QString target;
        QByteArray body;
        Headers headers;
        int status;
        const char *code;
    };
    // An unknown column in the URL is 42703, while an unknown key in a body is PGRST204. Asking
    // for key_hash gets the same answer as a column that doesn't exist. The patches of
    // notifications and scheduled_delegations filter on the id of a task, so they match no row
    // there: the refusal must come from the columns and values sent, not from a row that was
    // found.
    const Case cases[] = {
        {"unknown column in select", "GET", QStringLiteral("/rest/v1/tasks?select=id,banana"), {}, {}, 400, "42703"},
        {"unknown column in filter", "GET", QStringLiteral("/rest/v1/tasks?banana=eq.1"), {}, {}, 400, "42703"},
        {"unknown column in order", "GET", QStringLiteral("/rest/v1/tasks?order=banana.desc"), {}, {}, 400, "42703"},
        {"unknown conflict column",
         "POST",
         QStringLiteral("/rest/v1/tasks?on_conflict=banana"),
         toBytes(taskRow(newId(), QStringLiteral("x"))),
         {{"Prefer", "resolution=merge-duplicates"}},
         400,
         "42703"},
        {"write-only column", "GET", QStringLiteral("/rest/v1/agent_keys?select=key_hash"), {}, {}, 400, "42703"},
        {"unknown key in a body", "POST", QStringLiteral("/rest/v1/tasks"), toBytes(unknownKey), {}, 400, "PGRST204"},
        {"word outside the list", "POST", QStringLiteral("/rest/v1/tasks"), toBytes(badStatus), {}, 400, "23514"},
        {"malformed uuid", "POST", QStringLiteral("/rest/v1/tasks"), toBytes(badUuid), {}, 400, "22P02"},
        {"missing required value", "POST", QStringLiteral("/rest/v1/tasks"), toBytes(noTitle), {}, 400, "23502"},
        {"impossible day", "POST", QStringLiteral("/rest/v1/tasks"), toBytes(badDay), {}, 400, "22007"},
        {"duplicate id",
         "POST",
         QStringLiteral("/rest/v1/tasks"),
         toBytes(taskRow(id, QStringLiteral("again"))),
         {},
         409,
         "23505"},
        {"malformed uuid filter", "GET", QStringLiteral("/rest/v1/tasks?id=eq.nope"), {}, {}, 400, "22P02"},
        {"malformed time filter",
         "GET",
         QStringLiteral("/rest/v1/tasks?updated_at=gt.yesterday"),
         {},
         {},
         400,
         "22007"},
        {"filter without operator", "GET", QStringLiteral("/rest/v1/tasks?status=todo"), {}, {}, 400, "PGRST100"},
        {"update without filter",
         "PATCH",
         QStringLiteral("/rest/v1/tasks"),
         toBytes(QJsonObject{{QStringLiteral("title"), QStringLiteral("all")}}),
         {},
         400,
         "21000"},
        {"delete without filter", "DELETE", QStringLiteral("/rest/v1/tasks"), {}, {}, 400, "21000"},
        {"route insert",
         "POST",
         QStringLiteral("/rest/v1/webhooks"),
         toBytes(QJsonObject{{QStringLiteral("name"), QStringLiteral("r")},
                             {QStringLiteral("kind"), QStringLiteral("url")}}),
         {},
         403,
         "42501"},
        {"server column",
         "PATCH",
         QStringLiteral("/rest/v1/notifications?id=eq.") + id,
         toBytes(QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}}),
         {},
         403,
         "42501"},
        {"send status the app may not set",
         "PATCH",
         QStringLiteral("/rest/v1/scheduled_delegations?id=eq.") + id,
         toBytes(QJsonObject{{QStringLiteral("status"), QStringLiteral("sent")}}),
         {},
         400,
         "23514"},
        {"unknown table", "GET", QStringLiteral("/rest/v1/secrets"), {}, {}, 404, "PGRST205"},
        {"other schema", "GET", QStringLiteral("/rest/v1/tasks"), {}, {{"Accept-Profile", "auth"}}, 406, "PGRST106"},
        {"broken JSON", "POST", QStringLiteral("/rest/v1/tasks"), "{\"id\":", {}, 400, "PGRST102"},
        {"unknown procedure", "POST", QStringLiteral("/rest/v1/rpc/drop_everything"), "{}", {}, 404, "PGRST202"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = m_client->send(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        const QJsonObject error = reply.object();
        EXPECT_EQ(error.value(QStringLiteral("code")).toString(), QString::fromLatin1(c.code));
        EXPECT_FALSE(error.value(QStringLiteral("message")).toString().isEmpty());
        // Both keys must be present, whatever they hold, so a client can read the same four fields
        // from every error.
        EXPECT_TRUE(error.contains(QStringLiteral("details")) && error.contains(QStringLiteral("hint")));
    }
    // None of those changed the row that exists.
    const Reply rows = m_client->get(QStringLiteral("/rest/v1/tasks"));
    // One row means that no refused insert got in and that the delete without a filter removed
    // nothing. The title check does the same for the update without a filter.
    ASSERT_EQ(rows.array().size(), 1);
    EXPECT_EQ(rows.array().first().toObject().value(QStringLiteral("title")).toString(), u"Base");
}

// Quotes, semicolons and SQL words in a value must be compared as plain text, so they answer 200
// and simply match or don't. In a column or order position they can't name a known column and are
// refused with 400.
TEST_F(RestTest, RequestTextNeverBecomesSql)
{
    const QString id = newId();
    // Holds both kinds of quote, so the case with the real title also shows that quoting is undone
    // correctly on both ways.
    ASSERT_EQ(insert(QStringLiteral("tasks"), taskRow(id, QStringLiteral("O'Brien \"quoted\""))).status, 201);
    struct Case
    {
        const char *name;
        const char *query;
        int status;
        // -1 is for the refused cases, whose body is an error object.
        int rows;
    };
    const Case cases[] = {
        {"quote in a value", "title=eq.'%20OR%20'1'='1", 200, 0},
        {"statement in a value", "title=eq.x');DROP%20TABLE%20tasks;--", 200, 0},
        {"the real title", "title=eq.O'Brien%20%22quoted%22", 200, 1},
        {"statement as a column", "select=id;DROP%20TABLE%20tasks", 400, -1},
        {"quote in a column", "select=ti%22tle", 400, -1},
        {"statement in order", "order=position;DELETE%20FROM%20tasks", 400, -1},
        {"wildcards stay patterns", "title=like.O'Brien*", 200, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?") + QString::fromLatin1(c.query));
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        if (c.rows >= 0) {
            EXPECT_EQ(reply.array().size(), c.rows);
        }
    }
    // The table still exists and its row is still there, which the replies to the cases alone
    // would not prove.
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/tasks")).array().size(), 1);
}

// Builds a project with two tasks, one blocking the other, and an attachment on the blocker.
// Deleting the blocker must remove the attachment but only clear the reference in the blocked
// task; deleting the project must likewise keep its task.
TEST_F(RestTest, DeletesTakeTheirDependentsAlong)
{
    const QString project = newId();
    const QString blocker = newId();
    const QString blocked = newId();
    insert(QStringLiteral("projects"),
           QJsonObject{{QStringLiteral("id"), project},
                       {QStringLiteral("name"), QStringLiteral("P")},
                       {QStringLiteral("color"), QStringLiteral("blue")},
                       {QStringLiteral("position"), 1},
                       {QStringLiteral("created_at"), QStringLiteral("2026-03-01T09:00:00Z")},
                       {QStringLiteral("updated_at"), QStringLiteral("2026-03-01T09:00:00Z")}});
    QJsonObject first = taskRow(blocker, QStringLiteral("Blocker"));
    first.insert(QStringLiteral("project_id"), project);
    QJsonObject second = taskRow(blocked, QStringLiteral("Blocked"));
    second.insert(QStringLiteral("blocked_by"), blocker);
    second.insert(QStringLiteral("project_id"), project);
    // Both tasks go in one request, with the blocker ahead of the row that refers to it.
    ASSERT_EQ(insert(QStringLiteral("tasks"), QJsonArray{first, second}).status, 201);
    const Reply attachment = insert(QStringLiteral("task_attachments"),
                                    QJsonObject{{QStringLiteral("id"), newId()},
                                                {QStringLiteral("task_id"), blocker},
                                                {QStringLiteral("url"), QStringLiteral("https://example.com")},
                                                {QStringLiteral("title"), QStringLiteral("Example")}});
    ASSERT_EQ(attachment.status, 201) << attachment.body.constData();
    // The insert gave no kind, so this is the value the server fills in.
    EXPECT_EQ(attachment.array().first().toObject().value(QStringLiteral("kind")).toString(), u"link");
    // Read before the delete, to have something to compare the dependent row's later time with.
    const QString before = m_client->get(QStringLiteral("/rest/v1/tasks?id=eq.") + blocked)
                               .array()
                               .first()
                               .toObject()
                               .value(QStringLiteral("updated_at"))
                               .toString();

    const Reply deleted =
        m_client->remove(QStringLiteral("/rest/v1/tasks?id=eq.") + blocker, {{"Prefer", "return=representation"}});
    ASSERT_EQ(deleted.status, 200);
    // Only the row that was asked for is returned; the attachment that goes with it isn't part of
    // the answer.
    EXPECT_EQ(deleted.array().size(), 1);
    const QJsonObject dependent =
        m_client->get(QStringLiteral("/rest/v1/tasks?id=eq.") + blocked).array().first().toObject();
    EXPECT_TRUE(dependent.value(QStringLiteral("blocked_by")).isNull());
    // Clearing the reference counts as an update of the blocked task, so a client that asks for
    // rows changed since a given time learns of it.
    EXPECT_GT(dependent.value(QStringLiteral("updated_at")).toString(), before);
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/task_attachments")).array().size(), 0);

    // Without return=representation there is nothing to send back, hence 204 here and 200 above.
    EXPECT_EQ(m_client->remove(QStringLiteral("/rest/v1/projects?id=eq.") + project).status, 204);
    // This also shows that the task itself is still there: first() on an empty array gives an
    // undefined value, the lookup then stays undefined, and isNull() is false for that.
    EXPECT_TRUE(m_client->get(QStringLiteral("/rest/v1/tasks?id=eq.") + blocked)
                    .array()
                    .first()
                    .toObject()
                    .value(QStringLiteral("project_id"))
                    .isNull());
}

// The cases cover success, error, empty body, missing session, missing key and paths outside REST,
// because a header added in one handler alone would be absent from the others.
TEST_F(RestTest, EveryAnswerCarriesADateHeader)
{
    Client anonymous = client();
    // Built directly with an empty key, unlike the anonymous client, so its request may be turned
    // away at an earlier stage than the others.
    Client keyless(m_service->url(), QString());
    struct Case
    {
        const char *name;
        const Client *client;
        QByteArray method;
        QString target;
    };
    const Case cases[] = {
        {"read", m_client.get(), "GET", QStringLiteral("/rest/v1/tasks")},
        {"count", m_client.get(), "HEAD", QStringLiteral("/rest/v1/tasks")},
        {"write without body", m_client.get(), "DELETE", QStringLiteral("/rest/v1/tasks?id=eq.") + newId()},
        {"error", m_client.get(), "GET", QStringLiteral("/rest/v1/tasks?select=banana")},
        {"anonymous", &anonymous, "GET", QStringLiteral("/rest/v1/tasks")},
        {"no key", &keyless, "GET", QStringLiteral("/rest/v1/tasks")},
        {"auth", m_client.get(), "GET", QStringLiteral("/auth/v1/user")},
        {"storage", m_client.get(), "GET", QStringLiteral("/storage/v1/object/task-files-locked/none")},
        {"unknown path", m_client.get(), "GET", QStringLiteral("/nowhere")},
    };
    // The fixed-length date form of HTTP: English names, a two-digit day and GMT. Text made with a
    // local language or time zone would not match.
    const QRegularExpression imfFixdate(QStringLiteral(
        R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT$)"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = c.client->send(c.method, c.target);
        // The status may be an error, as the header is what counts; it only has to be a real one.
        EXPECT_NE(reply.status, 0);
        EXPECT_TRUE(imfFixdate.match(QString::fromLatin1(reply.header("Date"))).hasMatch())
            << reply.header("Date").constData();
    }
}

// A key's hash can be stored but must not come back by any route: not in the reply to the insert,
// a read, a filter or an error.
TEST_F(RestTest, AgentKeyHashesAreWriteOnly)
{
    const QString hash = QString(64, u'a');
    const Reply created =
        insert(QStringLiteral("agent_keys"), QJsonObject{{QStringLiteral("name"), QStringLiteral("CI")},
                                                         {QStringLiteral("key_hash"), hash},
                                                         {QStringLiteral("key_prefix"), QStringLiteral("bv_abcdefgh")},
                                                         {QStringLiteral("user_id"), m_user.id}});
    ASSERT_EQ(created.status, 201) << created.body.constData();
    const QJsonObject row = created.array().first().toObject();
    // The complete list in sorted order. A newly added column makes this fail, so whoever adds one
    // has to decide whether clients may read it.
    EXPECT_EQ(row.keys(),
              (QStringList{QStringLiteral("created_at"), QStringLiteral("id"), QStringLiteral("key_prefix"),
                           QStringLiteral("last_used_at"), QStringLiteral("name"), QStringLiteral("user_id")}));
    EXPECT_FALSE(m_client->get(QStringLiteral("/rest/v1/agent_keys")).body.contains(hash.toLatin1()));
    // If this were allowed, the presence or absence of a row would confirm a guessed hash.
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/agent_keys?key_hash=eq.") + hash).status, 400)
        << "a write-only column can't be probed through a filter either";
    const Reply malformed = insert(QStringLiteral("agent_keys"),
                                   QJsonObject{{QStringLiteral("name"), QStringLiteral("Bad")},
                                               {QStringLiteral("key_hash"), QStringLiteral("not hex")},
                                               {QStringLiteral("key_prefix"), QStringLiteral("bv_abcdefgh")}});
    // The hash is the only odd value in this row, so its format is what gets refused.
    EXPECT_EQ(malformed.status, 400);
    const Reply reused = insert(QStringLiteral("agent_keys"),
                                QJsonObject{{QStringLiteral("name"), QStringLiteral("Again")},
                                            {QStringLiteral("key_hash"), hash},
                                            {QStringLiteral("key_prefix"), QStringLiteral("bv_abcdefgh")}});
    EXPECT_EQ(reused.status, 409);
    // PostgreSQL's own message for a unique violation usually quotes the value that clashed, so
    // passing that on unchanged would reveal the hash.
    EXPECT_FALSE(reused.body.contains(hash.toLatin1())) << "a refusal doesn't echo the hash";
}

// Folder paths are trimmed and checked before they are stored, and a listener's health object must
// have its full set of keys.
TEST_F(RestTest, FolderAndListenerRowsAreValidatedOnWrite)
{
    const QString project = newId();
    // Always writes for the same project, so the first accepted call inserts and later ones
    // replace the folder. No project with this id is created, so the row doesn't need one.
    const auto folder = [&](const QString &path) {
        return m_client->post(QStringLiteral("/rest/v1/agent_project_folders?on_conflict=project_id"),
                              QJsonObject{{QStringLiteral("project_id"), project},
                                          {QStringLiteral("user_id"), m_user.id},
                                          {QStringLiteral("folder"), path}},
                              {{"Prefer", "resolution=merge-duplicates,return=representation"}});
    };
    EXPECT_EQ(folder(QStringLiteral("relative/path")).status, 400);
    // An absolute path, so it is the line break in the middle that is refused. Spaces and tabs at
    // the ends are only trimmed, as the next case shows.
    EXPECT_EQ(folder(QStringLiteral("/a\nb")).status, 400);
    const Reply ok = folder(QStringLiteral("  ~/code/tandro\t"));
    ASSERT_EQ(ok.status, 201) << ok.body.constData();
    EXPECT_EQ(ok.array().first().toObject().value(QStringLiteral("folder")).toString(), u"~/code/tandro");
    const Reply moved = folder(QStringLiteral("/srv/tandro"));
    // 200 instead of 201 tells that the existing row was changed, and the count below confirms it.
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(m_client->get(QStringLiteral("/rest/v1/agent_project_folders")).array().size(), 1);

    // Takes a new id each time, so an accepted call is always an insert and answers 201.
    const auto listener = [&](const QJsonObject &health) {
        return m_client->post(QStringLiteral("/rest/v1/delegate_listeners?on_conflict=id"),
                              QJsonObject{{QStringLiteral("id"), newId()},
                                          {QStringLiteral("name"), QStringLiteral("Mac")},
                                          {QStringLiteral("enabled"), true},
                                          {QStringLiteral("health"), health},
                                          {QStringLiteral("last_seen_at"), QStringLiteral("2026-03-01T09:00:00Z")}},
                              {{"Prefer", "resolution=merge-duplicates"}});
    };
    EXPECT_EQ(
        listener(QJsonObject{{QStringLiteral("claude"), QJsonObject{{QStringLiteral("installed"), true}}}}).status, 400)
        << "a health entry without its required keys would break every device's listener list";
    // The same entry with auth, models and discovery added. The list of models may be empty, but
    // the key has to be there.
    EXPECT_EQ(listener(QJsonObject{{QStringLiteral("claude"),
                                    QJsonObject{{QStringLiteral("installed"), true},
                                                {QStringLiteral("auth"), QStringLiteral("signed_in")},
                                                {QStringLiteral("models"), QJsonArray()},
                                                {QStringLiteral("discovery"), QStringLiteral("native")}}}})
                  .status,
              201);
}

// A pattern must cover the whole title: "ax" doesn't match "axb". An underscore stands for exactly
// one character, and a backslash makes the next character literal.
TEST_F(RestTest, LikeFiltersFollowPostgresAndStayLinear)
{
    // "a_b" and "axb" differ only where the wildcard stands, so an escaped underscore finds one
    // and a plain one finds both.
    const QStringList titles{QStringLiteral("Alpha"), QStringLiteral("alphabet"), QStringLiteral("a_b"),
                             QStringLiteral("axb"), QStringLiteral("100% sure")};
    QJsonArray rows;
    for (const QString &title : titles) {
        rows.append(taskRow(newId(), title));
    }
    ASSERT_EQ(insert(QStringLiteral("tasks"), rows).status, 201);
    struct Case
    {
        const char *filter; // "*" is the URL's "%"; %5C is "\", %25 is "%"
        QStringList titles;
    };
    // "*a*a*" needs two lower-case letters, so "alphabet" matches and "Alpha" doesn't. Five
    // underscores between stars mean at least five characters, which leaves out "a_b" and "axb".
    const Case cases[] = {
        {"title=like.Al*", {QStringLiteral("Alpha")}},
        {"title=ilike.al*", {QStringLiteral("Alpha"), QStringLiteral("alphabet")}},
        {"title=like.a_b", {QStringLiteral("a_b"), QStringLiteral("axb")}},
        {"title=like.a%5C_b", {QStringLiteral("a_b")}},
        {"title=like.100%5C%25*", {QStringLiteral("100% sure")}},
        {"title=like.axb", {QStringLiteral("axb")}},
        {"title=like.ax", {}},
        {"title=ilike.*BET", {QStringLiteral("alphabet")}},
        {"title=like.*a*a*", {QStringLiteral("alphabet")}},
        {"title=like.*_*_*_*_*_*", {QStringLiteral("Alpha"), QStringLiteral("alphabet"), QStringLiteral("100% sure")}},
        {"title=not.like.a*", {QStringLiteral("Alpha"), QStringLiteral("100% sure")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?select=title&order=title.asc&") +
                                          QString::fromLatin1(c.filter));
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        QStringList found;
        for (const QJsonValue &row : reply.array()) {
            found.append(row.toObject().value(QStringLiteral("title")).toString());
        }
        QStringList expected = c.titles;
        // Sorted by code unit, as title.asc is expected to sort: "100% sure", "Alpha", "alphabet".
        // An order that ignores case or follows a language could disagree.
        expected.sort();
        EXPECT_EQ(found, expected);
    }

    // Patterns are outside input: long ones and ones with many wildcards are refused with a sentence.
    for (const QString &pattern : {QString(257, u'a'), QString(17, u'_')}) {
        const Reply refused = m_client->get(QStringLiteral("/rest/v1/tasks?title=like.") + pattern);
        EXPECT_EQ(refused.status, 400);
        EXPECT_TRUE(refused.object().value(QStringLiteral("message")).toString().startsWith(u"A like pattern"))
            << refused.body.constData();
    }
}

// One user's costly filter must not delay another user's simple read. The second half checks that
// patterns which are let through still give the right result on the long value.
TEST_F(RestTest, OneSlowLikeFilterDoesNotHoldUpOtherUsers)
{
    // A 300,000-character value and patterns that make a backtracking matcher try every split.
    const QString taskId = newId();
    // The value has no "b", so a pattern that ends in one can never match, which is the costliest
    // outcome for a matcher that retries.
    QJsonObject big = taskRow(taskId, QStringLiteral("Big"));
    big.insert(QStringLiteral("notes"), QString(300000, u'a'));
    ASSERT_EQ(insert(QStringLiteral("tasks"), big).status, 201);
    const User other = signUp(QStringLiteral("other@example.com"));
    const Client otherClient = clientFor(other);

    // The attack goes first; the other user's read follows while it would still be running.
    std::optional<Reply> attack;
    // 12,000 letters tried at some 288,000 starting points would be about 3.5 billion comparisons
    // if this pattern were matched naively.
    m_client->sendAsync(
        "GET", QStringLiteral("/rest/v1/tasks?select=id&notes=like.*") + QString(12000, u'a') + QStringLiteral("b*"),
        QByteArray(), {}, [&](Reply reply) { attack = std::move(reply); });
    // The condition is never true, so this only lets 100 ms pass for the first request to reach
    // the service. Its result is of no interest.
    tandro::test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    QElapsedTimer clock;
    // Started after that pause, so the pause isn't counted in the other user's time.
    clock.start();
    // -1 means no answer yet. Zero is a possible time for a quick reply, so the wait below tests
    // for zero or more.
    qint64 otherAnsweredMs = -1;
    otherClient.sendAsync("GET", QStringLiteral("/rest/v1/tasks"), QByteArray(), {}, [&](const Reply &reply) {
        EXPECT_EQ(reply.status, 200);
        otherAnsweredMs = clock.elapsed();
    });
    // Waits for both replies, as both callbacks write to locals of this test. The long timeout
    // lets a slow answer arrive and fail on the measured time instead.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return attack && otherAnsweredMs >= 0; }, std::chrono::seconds(120)));
    EXPECT_EQ(attack->status, 400) << "a pattern that long is refused before it runs";
    // Generous for a loaded test machine; a backtracking match of this pattern takes seconds.
    EXPECT_LT(otherAnsweredMs, 1000);

    // Within the bounds, the worst patterns still answer correctly over the whole value.
    struct Case
    {
        QString filter;
        bool matches;
    };
    // The first two end in a "b" that the value lacks, so the whole value is searched in vain. In
    // the third, the first letter and the last 250 can't overlap in 300,000, so it matches. The
    // last needs at least 241 characters.
    const Case cases[] = {
        {QStringLiteral("notes=like.*") + QString(250, u'a') + QStringLiteral("b"), false},
        {QStringLiteral("notes=like.*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"), false},
        {QStringLiteral("notes=like.a*") + QString(250, u'a'), true},
        {QStringLiteral("notes=ilike.*A_A*A"), true},
        {QStringLiteral("notes=like.") + QString(240, u'a') + QStringLiteral("_*"), true},
    };
    for (const Case &c : cases) {
        // Shortened because the patterns run to some 250 characters; the start is enough to tell
        // the cases apart.
        SCOPED_TRACE(c.filter.left(40).toStdString());
        const Reply reply = m_client->get(QStringLiteral("/rest/v1/tasks?select=id&") + c.filter);
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        EXPECT_EQ(reply.array().size(), c.matches ? 1 : 0);
    }
}

// Two limits apply: the number of rows in one request, answered with 400, and the amount sent from
// one address over time, answered with 429.
TEST_F(RestTest, SupportFormFloodsAreRefusedPerClientAddress)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    // Puts the clock under the test's control, so the wait for the limit to lift can be skipped by
    // moving the time forward.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), start);
    const Client anonymous = client();
    const auto send = [&](const Client &sender, int rows) {
        QJsonArray body;
        for (int i = 0; i < rows; ++i) {
            body.append(QJsonObject{{QStringLiteral("email"), QStringLiteral("help@example.com")},
                                    {QStringLiteral("message"), QStringLiteral("Please help %1.").arg(i)},
                                    {QStringLiteral("source"), QStringLiteral("mac")}});
        }
        return sender.post(QStringLiteral("/rest/v1/support_requests"), body);
    };
    // Refused as a whole, and it doesn't use up the allowance: the two requests of five below
    // still get through.
    const Reply tooMany = send(anonymous, 20);
    EXPECT_EQ(tooMany.status, 400);
    EXPECT_EQ(tooMany.object().value(QStringLiteral("message")).toString(),
              u"At most 5 rows of support_requests can be sent at once.");
    EXPECT_EQ(send(anonymous, 5).status, 201);
    EXPECT_EQ(send(anonymous, 5).status, 201);
    // After two full requests even a single row is too much.
    const Reply flood = send(anonymous, 1);
    EXPECT_EQ(flood.status, 429);
    // The message has to end with a time in seconds, so the sender learns when to try again.
    EXPECT_TRUE(flood.object().value(QStringLiteral("message")).toString().endsWith(u"seconds."))
        << flood.body.constData();
    // A session doesn't lift the limit of the address it comes from.
    EXPECT_EQ(send(*m_client, 1).status, 429);

    // 601 seconds after the start, one second past ten minutes, the same sender is accepted again.
    time.setNow(start.addSecs(10 * 60 + 1));
    EXPECT_EQ(send(anonymous, 1).status, 201);
}

// Reads the same rows in two ways and compares the results as parsed JSON, so key order and
// spacing don't matter but each value does. In the title, the space after \x07 also ends the hex
// escape; a digit or a letter from a to f in its place would be read as part of it.
TEST_F(RestTest, PlainReadsAnswerWhatTheObjectPathAnswers)
{
    // Values that test every kind of column and every escape: plain reads write them straight from storage, other
    // reads (a cast, a single object) build objects first; both must say the same.
    QJsonObject task = taskRow(newId(), QStringLiteral("Quote \" backslash \\ tab\t bell\x07 line\n é ✓ 😀"));
    // The fraction is one eighth, which a double holds exactly, so the plain equality check
    // further down is valid.
    task.insert(QStringLiteral("position"), 1767261600.125);
    task.insert(QStringLiteral("due_date"), QStringLiteral("2026-03-02"));
    task.insert(QStringLiteral("remind_at"), QStringLiteral("2026-03-02T08:30:00.120+02:00"));
    task.insert(QStringLiteral("completed_at"), QStringLiteral("2026-03-02T08:30:00Z"));
    ASSERT_EQ(insert(QStringLiteral("tasks"), task).status, 201);
    // Fills the columns that hold JSON, with a quote inside an array and an object nested in
    // another. The status is 200 because the user's settings row already exists and is merged
    // into.
    ASSERT_EQ(m_client
                  ->post(QStringLiteral("/rest/v1/user_settings?on_conflict=user_id"),
                         QJsonObject{{QStringLiteral("user_id"), m_user.id},
                                     {QStringLiteral("filter_order"), QJsonArray{QStringLiteral("a\"b")}},
                                     {QStringLiteral("rollover"), true},
                                     {QStringLiteral("rollover_rules"),
                                      QJsonArray{QJsonObject{{QStringLiteral("skip_days"), QJsonArray{6, 7}},
                                                             {QStringLiteral("id"), QStringLiteral("r1")}}}}},
                         {{"Prefer", "resolution=merge-duplicates"}})
                  .status,
              200);
    for (const char *table : {"tasks", "user_settings"}) {
        SCOPED_TRACE(table);
        const QString path = QStringLiteral("/rest/v1/") + QString::fromLatin1(table);
        const Reply plain = m_client->get(path);
        // Works because each table has exactly one row for this user; a second one would make it a
        // 406.
        const Reply single = m_client->get(path, {{"Accept", "application/vnd.pgrst.object+json"}});
        ASSERT_EQ(plain.status, 200) << plain.body.constData();
        ASSERT_EQ(single.status, 200) << single.body.constData();
        ASSERT_EQ(plain.array().size(), 1) << plain.body.constData();
        // Shows only that the two ways agree. The checks after the loop compare with fixed values,
        // in case both are wrong alike.
        EXPECT_EQ(plain.array().first().toObject(), single.object());
        EXPECT_EQ(plain.header("Content-Type"), "application/json; charset=utf-8");
    }
    const QJsonObject row = m_client->get(QStringLiteral("/rest/v1/tasks")).array().first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("title")), task.value(QStringLiteral("title")));
    // 08:30 at +02:00 is 06:30 UTC, and the trailing zero of .120 is dropped.
    EXPECT_EQ(row.value(QStringLiteral("remind_at")).toString(), u"2026-03-02T06:30:00.12+00:00");
    EXPECT_EQ(row.value(QStringLiteral("completed_at")).toString(), u"2026-03-02T08:30:00+00:00");
    EXPECT_EQ(row.value(QStringLiteral("position")).toDouble(), 1767261600.125);

    // Column lists with aliases and a repeated column answer the same way too.
    const Reply listed = m_client->get(QStringLiteral("/rest/v1/tasks?select=title,due:due_date,id,title"));
    const Reply listedSingle = m_client->get(QStringLiteral("/rest/v1/tasks?select=title,due:due_date,id,title"),
                                             {{"Accept", "application/vnd.pgrst.object+json"}});
    ASSERT_EQ(listed.status, 200);
    EXPECT_EQ(listed.array().first().toObject(), listedSingle.object());
    // title is asked for twice but listed once, as a QJsonObject has one entry per key. due_date
    // appears under its alias only.
    EXPECT_EQ(listed.array().first().toObject().keys(),
              QStringList({QStringLiteral("due"), QStringLiteral("id"), QStringLiteral("title")}));
}

} // namespace
} // namespace tandro::service::test
