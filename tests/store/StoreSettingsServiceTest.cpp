// Settings, custom filters and projects against the local service: each change writes only what it changed and
// round-trips; a row with two writes under way keeps its newest local value through a refresh between them; a
// failed settings write brings back only the fields it carried; filters, their order and hiding reach a second Store
// through the feed; a project's delete is undone on the server, tasks included.
#include "StoreServiceFixture.h"

#include "platform/TimeContext.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::ProxiedRequest;
using test::restRefusal;
using test::ServiceProxy;
using test::taskId;
using test::uid;
using test::waitUntil;

// A body that is not a JSON object, malformed JSON included, gives an empty object, so a wrong
// request shows up as a failed comparison in the test and not as a crash.
QJsonObject bodyOf(const ProxiedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// The keys come back in alphabetical order, so an expected list must be written sorted too:
// {"filter_order", "user_id"} and not the other way round.
QStringList keysOf(const ProxiedRequest &request)
{
    QStringList keys = bodyOf(request).keys();
    keys.sort();
    return keys;
}

// Holds the `nth` request (counted from 1) with this method on this table; forwards everything else.
ServiceProxy::Rule holdNth(QByteArray method, QString table, int nth)
{
    // The counter lives on the heap because a Rule is a std::function that may be copied; every
    // copy then counts in the same place. It also lets the lambda stay const.
    auto seen = std::make_shared<int>(0);
    return [=](const ProxiedRequest &request) {
        // The order of the conditions matters: the counter moves only when method and table both
        // match. With nth = 2 the first match counts 1 and is forwarded, the second counts 2 and
        // is held, the third counts 3 and is forwarded again.
        if (request.method == method && request.table() == table && ++*seen == nth) {
            return ServiceProxy::Action::hold();
        }
        return ServiceProxy::Action::forward();
    };
}

// Helpers shared by the tests below. Two of them drive the test clock while they wait; the others
// read the service directly or build a filter, so a test can compare the Store's own view with
// what the server really holds.
class StoreSettingsService : public test::StoreServiceFixture
{
protected:
    // Waits (capped) until the Store has no write, patch or recovery under way, letting its test clock run.
    bool settle(Store &target)
    {
        // Each poll moves the clock by 100 ms before it looks, so work that waits on a timer gets
        // its turn. False means the cap was reached with the Store still busy, which is why
        // callers wrap this in ASSERT_TRUE.
        return waitUntil([&] {
            advance(100ms);
            return target.isIdle();
        });
    }
    // Like settle(), but for a condition of the caller's choice. Needed when the awaited change
    // comes from elsewhere, as through the feed: a Store can be idle and still not have received
    // it.
    bool advanceUntil(const std::function<bool()> &done)
    {
        return waitUntil([&] {
            advance(100ms);
            return done();
        });
    }
    // Reads the row through the backend client and past any Store, so local values still pending
    // cannot colour the result. No row gives nullopt, which compares equal to a Store that has no
    // settings either.
    std::optional<UserSettings> serverSettings(BackendClient &client)
    {
        const QJsonArray rows =
            test::run(client.from(QStringLiteral("user_settings")).select().execute(CancelToken())).rows();
        return rows.isEmpty() ? std::nullopt
                              : std::optional<UserSettings>(UserSettings::fromJson(rows.at(0).toObject()));
    }
    // The id is uid(4, n), so tests look filter n up again by that same expression. The query
    // keeps its default value, and both timestamps are equal, as on a new row.
    CustomFilter makeFilter(int n, const QString &name)
    {
        CustomFilter filter;
        filter.id = uid(4, n);
        filter.userId = userId;
        filter.name = name;
        filter.position = n;
        filter.createdAt = TimeContext::now();
        filter.updatedAt = filter.createdAt;
        return filter;
    }
};

// Runs in three stages on one Store: defaults asked for without a row, five toggles each checked
// for its single request, then rollover rules saved, replaced and deleted. The server row and a
// second Store confirm the result.
TEST_F(StoreSettingsService, TogglesAndRolloverRulesWriteOnlyWhatChangedAndRoundTrip)
{
    BackendClient &client = signedInClient(SteadyClock::system());
    store = makeServiceStore(client);

    // Without a row, asking for the defaults changes and writes nothing.
    store->setDeleteDoneFiles(true);
    store->setShowChains(true);
    store->setScheduleDelegate(true);
    store->setCompletionNotes(true);
    store->setRollover(false);
    ASSERT_TRUE(settle(*store));
    // Still no local row: a setter that is asked for the value already in force must not create
    // one, or the first write would carry fields nobody changed.
    EXPECT_EQ(store->settings(), std::nullopt);
    EXPECT_EQ(proxy->count("POST", "user_settings"), 0);

    // `key` is the column name expected on the wire; besides `user_id` it must be the only key of
    // the request that `change` causes.
    struct Toggle
    {
        const char *key;
        std::function<void()> change;
    };
    // Each value is the opposite of the one asked for above, so every entry is a real change. The
    // entries run on the same Store and their effects add up to `expected` below.
    const Toggle toggles[] = {
        {"rollover", [this] { store->setRollover(true); }},
        {"show_chains", [this] { store->setShowChains(false); }},
        {"schedule_delegate", [this] { store->setScheduleDelegate(false); }},
        {"delete_done_files", [this] { store->setDeleteDoneFiles(false); }},
        {"completion_notes", [this] { store->setCompletionNotes(false); }},
    };
    for (const Toggle &toggle : toggles) {
        SCOPED_TRACE(toggle.key);
        // Clearing per toggle limits the count below to this toggle's requests; the earlier ones
        // would otherwise be counted again.
        proxy->clearRequests();
        toggle.change();
        toggle.change(); // already so: nothing more
        ASSERT_TRUE(settle(*store));
        const QList<ProxiedRequest> writes = requestsTo("POST", "user_settings");
        ASSERT_EQ(writes.size(), 1);
        EXPECT_EQ(keysOf(writes.at(0)), (QStringList{toggle.key, "user_id"}));
        // Writes are upserts on the user's single row: the first toggle creates it and the later
        // ones change their column in it. That is why `user_id` travels with every write.
        EXPECT_TRUE(writes.at(0).query().contains("on_conflict=user_id"));
        EXPECT_FALSE(store->pendingSettings());
    }
    // Defaults plus exactly the five toggled fields. Comparing the whole value also catches a
    // toggle that disturbed a field it should leave alone.
    UserSettings expected = UserSettings::defaults(userId);
    expected.rollover = true;
    expected.showChains = expected.scheduleDelegate = expected.deleteDoneFiles = expected.completionNotes = false;
    EXPECT_EQ(store->settings(), expected);

    RolloverRule weekend;
    weekend.id = uid(5, 1);
    weekend.projectIds = {uid(2, 1)};
    weekend.skipDays = weekendDays();
    RolloverRule loose;
    loose.id = uid(5, 2);
    loose.noProject = true;
    loose.staysOverdue = true;
    store->saveRolloverRule(weekend);
    store->saveRolloverRule(loose);
    weekend.skipDays = {7};
    store->saveRolloverRule(weekend); // keeps its place
    ASSERT_TRUE(settle(*store));
    proxy->clearRequests();
    store->deleteRolloverRule(uid(5, 9)); // no such rule: nothing to write
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(proxy->count("POST", "user_settings"), 0);
    // Three saves give two rules: the third has the id of `weekend`, so it replaces the first
    // entry, now with skipDays {7}, and `loose` stays second.
    EXPECT_EQ(store->settings()->rolloverRules, (QList<RolloverRule>{weekend, loose}));
    EXPECT_EQ(store->rolloverRule(uid(5, 2)), loose);
    EXPECT_EQ(store->rolloverRule(uid(5, 9)), std::nullopt);

    EXPECT_EQ(serverSettings(client), store->settings());
    // This Store has made no changes and runs no load, so what it shows after the refresh can only
    // have been read from the service.
    std::unique_ptr<Store> other = makeServiceStore(signedInClient(SteadyClock::system()));
    test::run(other->refresh(true));
    EXPECT_EQ(other->settings(), store->settings()) << "a second device reads what this one wrote";

    store->deleteRolloverRule(weekend.id);
    ASSERT_TRUE(settle(*store));
    // The delete must reach the stored list as well, leaving `loose` as its only entry.
    EXPECT_EQ(serverSettings(client)->rolloverRules, QList<RolloverRule>{loose});
}

// For each kind of row: two writes in a row, the second held at the proxy, a refresh that reads
// the first one's value, then the release. The local value must be the newer one from start to
// finish.
TEST_F(StoreSettingsService, ARowWithTwoWritesUnderWayKeepsItsNewestValueThroughARefreshBetweenThem)
{
    BackendClient &client = signedInClient(SteadyClock::system());
    store = makeServiceStore(client);
    // The rows are created and settled first, so that the cases below change existing rows.
    // Projects and filters then go out as PATCH, while settings use POST for every write.
    store->setRollover(true);
    const QUuid projectId = store->createProject(QStringLiteral("First"), ProjectColor::blue);
    store->saveCustomFilter(makeFilter(1, QStringLiteral("First")));
    ASSERT_TRUE(settle(*store));

    // `method` and `table` tell the proxy which write to hold; `write` makes a change through the
    // Store, `local` reads it back there, and `server` reads what the service has stored.
    struct Case
    {
        const char *name;
        QByteArray method;
        QString table;
        std::function<void(const QString &value)> write;
        std::function<QString()> local;
        std::function<QString()> server;
    };
    const auto projectName = [this, projectId] { return store->project(projectId)->name; };
    const auto filterName = [this] { return store->customFilter(uid(4, 1))->name; };
    const Case cases[] = {
        {"settings", "POST", "user_settings",
         [this](const QString &value) {
             UserSettings settings = *store->settings();
             // The time zone is only a convenient text field here; "Older" and "Newer" need not
             // name real zones, just come back as they were written.
             settings.timeZone = value;
             store->updateSettings(settings);
         },
         [this] { return store->settings()->timeZone.value_or(QString()); },
         [&] { return serverSettings(client)->timeZone.value_or(QString()); }},
        {"project", "PATCH", "projects",
         [&](const QString &value) {
             Project project = *store->project(projectId);
             project.name = value;
             store->updateProject(project);
         },
         projectName, [&] { return serverRows(client, "projects").at(0).toObject().value("name").toString(); }},
        {"custom filter", "PATCH", "custom_filters",
         [this](const QString &value) {
             CustomFilter filter = *store->customFilter(uid(4, 1));
             filter.name = value;
             store->saveCustomFilter(filter);
         },
         filterName, [&] { return serverRows(client, "custom_filters").at(0).toObject().value("name").toString(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        proxy->clearRequests();
        // Set before the writes, with a fresh counter for each case, so the first write passes and
        // the second is held. Reads are not matched and still get through, which the server check
        // and the refresh depend on.
        proxy->setRule(holdNth(c.method, c.table, 2));
        c.write(QStringLiteral("Older"));
        c.write(QStringLiteral("Newer"));
        // The first write was answered; the second waits at the proxy.
        ASSERT_TRUE(waitUntil([&] { return requestsTo(c.method, c.table).size() == 2; }));
        // An assertion rather than an expectation: unless the server holds the older value at this
        // moment, the refresh would have nothing stale to read and the check after it would prove
        // nothing.
        ASSERT_EQ(c.server(), QStringLiteral("Older"));
        // Run directly and not through settle(): the held write keeps the Store from becoming
        // idle, so settle() would only run into its cap.
        test::run(store->refresh(true));
        EXPECT_EQ(c.local(), QStringLiteral("Newer")) << "the refresh read the older value the first write left";

        proxy->setRule({});
        // Clearing the rule affects new requests only; the one already held needs this call to
        // reach the service, and without it the Store would never settle.
        proxy->releaseHeld();
        ASSERT_TRUE(settle(*store));
        EXPECT_EQ(c.server(), QStringLiteral("Newer"));
        EXPECT_EQ(c.local(), QStringLiteral("Newer"));
        // Once both writes are answered nothing may stay marked as pending, whichever kind of row
        // this case wrote.
        EXPECT_FALSE(store->pendingSettings());
        EXPECT_TRUE(store->pendingProjects().isEmpty());
        EXPECT_TRUE(store->pendingFilters().isEmpty());
    }
    EXPECT_EQ(store->errorMessage(), std::nullopt);
}

// The first of two settings writes is refused while the server also holds a change from another
// device. The recovery has to merge three sources: the server's value for the refused field, the
// local value for the field still to be written, and the other device's value.
TEST_F(StoreSettingsService, AFailedSettingsWriteBringsBackOnlyTheFieldsItCarried)
{
    BackendClient &client = signedInClient(SteadyClock::system());
    writer = &signedInClient(SteadyClock::system());
    store = makeServiceStore(client);
    // Creates the settings row. The writer's update below is filtered by user id and would match
    // nothing if the row did not exist yet.
    store->setRollover(true);
    ASSERT_TRUE(settle(*store));
    // Another device's change that this one has not read yet.
    test::run(writer->from("user_settings")
                  .update(QJsonObject{{"delete_done_files", false}})
                  .eq("user_id", userId)
                  .execute(CancelToken()));

    proxy->clearRequests();
    auto writes = std::make_shared<int>(0);
    proxy->setRule([writes](const ProxiedRequest &request) {
        // Only the first settings POST is answered by the proxy, so the service never sees
        // `show_chains` = false and its stored value stays true. The second POST counts 2 and is
        // forwarded.
        if (request.method == "POST" && request.table() == "user_settings" && ++*writes == 1) {
            return ServiceProxy::Action::answer(restRefusal(500, "XX000", "the disk failed"));
        }
        return ServiceProxy::Action::forward();
    });
    store->setShowChains(false);       // refused
    store->setScheduleDelegate(false); // written after the recovery
    ASSERT_TRUE(settle(*store));

    const QList<ProxiedRequest> sent = requestsTo("POST", "user_settings");
    // Two requests in all: the refused write is not sent again, and the next one carries only its
    // own field rather than picking up the failed one.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(keysOf(sent.at(1)), (QStringList{"schedule_delegate", "user_id"}));
    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_EQ(store->recoveryRefreshes(), 1);
    ASSERT_TRUE(store->settings());
    EXPECT_TRUE(store->settings()->showChains) << "the refused change is undone";
    EXPECT_FALSE(store->settings()->scheduleDelegate) << "a change still on its way is kept";
    EXPECT_FALSE(store->settings()->deleteDoneFiles) << "the other device's change arrives";
    EXPECT_TRUE(store->settings()->rollover);
    EXPECT_EQ(store->settings(), serverSettings(client));
    EXPECT_FALSE(store->pendingSettings());
}

// Both Stores run a load, so their feeds are joined before anything changes. Store A makes all the
// changes; Store B gets them without any refresh called by the test.
TEST_F(StoreSettingsService, FiltersTheirOrderAndHidingReachASecondStore)
{
    BackendClient &clientA = signedInClient();
    BackendClient &clientB = signedInClient();
    std::unique_ptr<Store> storeA = makeServiceStore(clientA);
    std::unique_ptr<Store> storeB = makeServiceStore(clientB);
    // Declared after the Stores on purpose: locals are destroyed in reverse order, so each load is
    // cancelled and awaited while its Store still exists.
    auto loadA = startLoad(*storeA);
    auto loadB = startLoad(*storeB);

    storeA->saveCustomFilter(makeFilter(1, QStringLiteral("Mine")));
    storeA->saveCustomFilter(makeFilter(2, QStringLiteral("Theirs")));
    // The rename follows the inserts without waiting for them, yet must go out as a separate
    // PATCH: two POSTs and one PATCH in total.
    CustomFilter renamed = *storeA->customFilter(uid(4, 1));
    renamed.name = QStringLiteral("Renamed");
    storeA->saveCustomFilter(renamed);
    ASSERT_TRUE(settle(*storeA));
    const QList<ProxiedRequest> inserts = requestsTo("POST", "custom_filters");
    const QList<ProxiedRequest> updates = requestsTo("PATCH", "custom_filters");
    ASSERT_EQ(inserts.size(), 2);
    ASSERT_EQ(updates.size(), 1);
    // Unlike settings, a filter's update carries all of its editable fields even when just the
    // name changed; id, owner and timestamps are left out.
    EXPECT_EQ(keysOf(updates.at(0)), (QStringList{"name", "position", "query"}));
    EXPECT_EQ(storeA->customFilters().size(), 2);

    // The first of active, backlog, all, custom 1, custom 2 moved to the end: every id written once, in order.
    proxy->clearRequests();
    // The destination counts positions in the list before anything is taken out, so with five
    // filters 5 means after the last one.
    storeA->moveSidebarFilters({0}, 5);
    const QString first = TaskFilter::custom(uid(4, 1)).id();
    const QString second = TaskFilter::custom(uid(4, 2)).id();
    const QStringList order{"backlog", "all", first, second, "active"};
    EXPECT_EQ(storeA->settings()->filterOrder, order);
    // Two moved together keep their order and land before the one at the destination.
    storeA->moveSidebarFilters({0, 2}, 4);
    // From backlog, all, first, second, active, the entries 0 and 2 are backlog and first, and
    // position 4 is active. Taking the two out leaves all, second, active; putting them back
    // before active gives this order.
    const QStringList secondOrder{"all", second, "backlog", first, "active"};
    EXPECT_EQ(storeA->settings()->filterOrder, secondOrder);
    ASSERT_TRUE(settle(*storeA));
    const QList<ProxiedRequest> orderWrites = requestsTo("POST", "user_settings");
    // Two moves made back to back stay two writes, each with the complete order, so the second
    // body alone must equal the final order.
    ASSERT_EQ(orderWrites.size(), 2);
    for (const ProxiedRequest &write : orderWrites) {
        EXPECT_EQ(keysOf(write), (QStringList{"filter_order", "user_id"}));
    }
    QStringList written;
    for (const QJsonValue &id : bodyOf(orderWrites.at(1)).value("filter_order").toArray()) {
        written.append(id.toString());
    }
    EXPECT_EQ(written, secondOrder);

    // With custom filter 2 deleted and the three built-in ones hidden, custom filter 1 is the only
    // one left in the sidebar.
    storeA->deleteCustomFilter(*storeA->customFilter(uid(4, 2)));
    for (const TaskFilter &filter : {TaskFilter::active(), TaskFilter::backlog(), TaskFilter::all()}) {
        storeA->setFilterHidden(filter, true);
    }
    const TaskFilter last = TaskFilter::custom(uid(4, 1));
    EXPECT_FALSE(storeA->canHideFilter(last));
    // Called although canHideFilter() has just said no: the setter itself must ignore the request
    // and not rely on callers asking first.
    storeA->setFilterHidden(last, true);
    EXPECT_EQ(storeA->sidebarFilters(), QList<TaskFilter>{last}) << "the last filter shown stays";
    ASSERT_TRUE(settle(*storeA));

    // Settings and filters are separate tables whose changes can arrive at different times, so the
    // wait covers both. Store A being idle says nothing about how far Store B has got.
    ASSERT_TRUE(advanceUntil([&] {
        return storeB->settings() == storeA->settings() && storeB->customFilters() == storeA->customFilters();
    }));
    EXPECT_EQ(storeB->sidebarFilters(), QList<TaskFilter>{last});
    EXPECT_EQ(storeB->customFilter(uid(4, 1))->name, QStringLiteral("Renamed"));
    EXPECT_EQ(storeB->settings()->filterOrder, secondOrder) << "a deleted filter's id stays in the order";
    EXPECT_EQ(serverRows(clientA, "custom_filters").size(), 1);
}

// Follows one project through its life with a load running, while a second client adds tasks to
// it. Each step checks the Store at once and the server after settling.
TEST_F(StoreSettingsService, AProjectIsCreatedEditedDeletedAndItsDeleteUndoneOnTheServer)
{
    BackendClient &client = signedInClient();
    writer = &signedInClient(SteadyClock::system());
    store = makeServiceStore(client);
    auto load = startLoad(*store);

    const QUuid id = store->createProject(QStringLiteral("Home"), ProjectColor::blue);
    EXPECT_EQ(store->projects().constLast().id, id);
    EXPECT_EQ(store->undoTitle(), QStringLiteral("New Project"));
    ASSERT_TRUE(settle(*store));
    QList<TaskItem> tasks;
    // Tasks 1 to 3 belong to the project and task 4 does not, so the checks after the undo also
    // show that an unrelated task is left alone.
    for (int n = 1; n <= 3; ++n) {
        tasks.append(serviceTask(n));
        tasks.last().projectId = id;
    }
    tasks.append(serviceTask(4));
    insertTasks(*writer, tasks);
    ASSERT_TRUE(advanceUntil([&] { return store->tasks().size() == 4; }));

    Project edited = *store->project(id);
    // Two fields change in one edit, which the history at the end shows as two "updated" rows.
    edited.name = QStringLiteral("Work");
    edited.color = toWire(ProjectColor::red);
    store->updateProject(edited);
    EXPECT_EQ(store->undoTitle(), QStringLiteral("Edit Project"));
    ASSERT_TRUE(settle(*store));
    const QJsonObject serverProject = serverRows(client, "projects").at(0).toObject();
    EXPECT_EQ(serverProject.value("name").toString(), QStringLiteral("Work"));
    EXPECT_EQ(serverProject.value("color").toString(), QStringLiteral("red"));

    proxy->clearRequests();
    store->deleteProject(*store->project(id));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(store->task(taskId(n))->projectId, std::nullopt) << "task " << n << " leaves the project at once";
    }
    ASSERT_TRUE(settle(*store));
    EXPECT_EQ(requestsTo("PATCH", "tasks").size(), 0) << "the server takes the tasks out of the project itself";
    EXPECT_TRUE(serverRows(client, "projects").isEmpty());

    store->undo();
    // Undo takes back the delete only, so the project returns under its edited name and not as
    // "Home".
    EXPECT_EQ(store->project(id)->name, QStringLiteral("Work"));
    ASSERT_TRUE(settle(*store));
    const QJsonArray projects = serverRows(client, "projects");
    ASSERT_EQ(projects.size(), 1);
    EXPECT_EQ(Project::fromJson(projects.at(0).toObject()).id, id);
    // The server and the Store are checked against each other for every task: 1 to 3 name the
    // project again, 4 still has none.
    for (const QJsonValue &row : serverRows(client, "tasks")) {
        const TaskItem task = TaskItem::fromJson(row.toObject());
        EXPECT_EQ(task.projectId, task.id == taskId(4) ? std::nullopt : std::optional<QUuid>(id))
            << qPrintable(task.title);
        EXPECT_EQ(store->task(task.id)->projectId, task.projectId);
    }

    QStringList logged;
    for (const Activity &row : store->history()) {
        // Other entities are skipped, so only the project's rows are compared. A row with a field
        // reads "updated name"; one without is just its action, such as "deleted".
        if (row.entity == Activity::Entity::project) {
            logged.append(toWire(row.action) + (row.field ? QLatin1Char(' ') + toWire(*row.field) : QString()));
        }
    }
    // Newest first; the two rows of one edit in the order they were made.
    EXPECT_EQ(logged, (QStringList{"restored", "deleted", "updated name", "updated color", "created"}));
}

// Deletes show locally at once, before the server has answered. When the server refuses, the
// project, its task's membership and the filter must all come back, and a later delete must still
// work.
TEST_F(StoreSettingsService, ARefusedDeleteOfAProjectOrFilterBringsItBack)
{
    BackendClient &client = signedInClient(SteadyClock::system());
    store = makeServiceStore(client);
    const QUuid projectId = store->createProject(QStringLiteral("Kept"), ProjectColor::green);
    store->saveCustomFilter(makeFilter(1, QStringLiteral("Kept")));
    ASSERT_TRUE(settle(*store));
    TaskItem member = serviceTask(1);
    member.projectId = projectId;
    insertTasks(client, {member});
    // No load runs in this test, so no feed delivers the inserted task; the Store learns of it
    // through this refresh.
    test::run(store->refresh(true));
    ASSERT_EQ(store->task(taskId(1))->projectId, projectId);

    proxy->setRule([](const ProxiedRequest &request) {
        // Matches every table, so the project's and the filter's delete are both refused.
        if (request.method == "DELETE") {
            return ServiceProxy::Action::answer(restRefusal(500, "XX000", "the disk failed"));
        }
        return ServiceProxy::Action::forward();
    });
    store->deleteProject(*store->project(projectId));
    store->deleteCustomFilter(*store->customFilter(uid(4, 1)));
    // Checked before the event loop runs again, so this is the Store's immediate local state, not
    // an answer from the server.
    EXPECT_FALSE(store->project(projectId));
    EXPECT_EQ(store->task(taskId(1))->projectId, std::nullopt);
    ASSERT_TRUE(settle(*store));

    EXPECT_TRUE(store->errorMessage().has_value());
    EXPECT_TRUE(store->project(projectId)) << "the server still holds the project";
    EXPECT_TRUE(store->customFilter(uid(4, 1))) << "the server still holds the filter";
    EXPECT_EQ(store->task(taskId(1))->projectId, projectId) << "and its task still names it";
    EXPECT_FALSE(store->deletedIds().contains(projectId));

    proxy->setRule({});
    store->deleteProject(*store->project(projectId));
    ASSERT_TRUE(settle(*store));
    EXPECT_TRUE(serverRows(client, "projects").isEmpty()) << "so it can be deleted again";
}

} // namespace
} // namespace tandro
