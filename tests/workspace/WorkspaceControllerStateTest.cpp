// The controller's fields: which assignments tell their readers, the two setters that reach further, focus
// requests, and attaching a Store: the same user keeps everything, another user or none brings the panel back to
// its first state, and the old Store goes once the event loop has run.
#include "WorkspaceFixture.h"

#include <QKeyEvent>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tandro {
namespace {

using test::numberedTask;
using test::taskNumber;

// A spy on every observed field of the controller, by property name.
class FieldSpies
{
public:
    // Starts at propertyOffset, which skips the properties inherited from QObject, and listens to
    // each property's notify signal. Counting begins here, so whatever a test does to prepare the
    // controller has to come before the spies are made.
    explicit FieldSpies(const QObject &object)
    {
        const QMetaObject *meta = object.metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            m_spies.emplace(QString::fromLatin1(property.name()),
                            std::make_unique<QSignalSpy>(&object, property.notifySignal()));
        }
    }

    // Every field's count of notifications, only those that were told.
    std::map<QString, int> told() const
    {
        // Fields with no notification are left out, so comparing this map with an expected one
        // checks both sides: a field missing from it stayed silent, and an unexpected one makes
        // the comparison fail.
        std::map<QString, int> counts;
        for (const auto &[name, spy] : m_spies) {
            if (spy->count() > 0) {
                counts.emplace(name, int(spy->count()));
            }
        }
        return counts;
    }

private:
    // Held by pointer because a QSignalSpy is a QObject and can be neither copied nor moved.
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

// Each call makes a fresh id, so two notices with the same texts are still different values.
WorkspaceController::Notice noticeTitled(const char *title)
{
    return WorkspaceController::Notice{
        QUuid::createUuid(), QString::fromUtf8(title), QStringLiteral("Message"), std::nullopt, {}};
}

using WorkspaceControllerState = test::WorkspaceFixture;

// The fixture's controller has no Store yet. These are the values that the test for another user
// expects to find again after a switch, so a new default has to be changed in both places.
TEST_F(WorkspaceControllerState, StartsAtItsFirstState)
{
    EXPECT_EQ(controller.store(), nullptr);
    EXPECT_FALSE(controller.isShowingSettings());
    EXPECT_EQ(controller.sidebar(), SidebarItem::all());
    EXPECT_EQ(controller.filter(), TaskFilter::active());
    EXPECT_FALSE(controller.filterIsChosen());
    EXPECT_TRUE(controller.searchText().isEmpty());
    EXPECT_EQ(controller.selectedIndex(), 0);
    // Each of these is tested as set or not set, and one that is set fails the whole expression
    // without telling which.
    EXPECT_FALSE(controller.selectionAnchor() || controller.editingTask() || controller.delegateComposer() ||
                 controller.delegateSendAt() || controller.detailNotice() || controller.notingCompletion() ||
                 controller.notice() || controller.palette() || controller.keyInterceptor() ||
                 controller.focusRequest());
    EXPECT_FALSE(controller.showsAnalytics());
    EXPECT_EQ(controller.focusToken(), 0);
    EXPECT_EQ(controller.currentSnapshot(), nullptr);
}

TEST_F(WorkspaceControllerState, SettersTellOnlyOfRealChanges)
{
    // The cases below capture these three by reference, so they are declared first and outlive
    // them. The two routes are random but differ from each other.
    const QUuid routeA = QUuid::createUuid();
    const QUuid routeB = QUuid::createUuid();
    const QDateTime at = test::utc("2025-03-11T09:00:00Z");
    using Step = std::function<void(WorkspaceController &)>;
    // setUp runs unobserved, act runs under the spies, and told lists every field that may notify,
    // with its exact count.
    struct Case
    {
        const char *name;
        Step setUp;
        Step act;
        std::map<QString, int> told;
    };
    // Each case gets a new controller. The first one therefore assigns the starting values
    // themselves and expects silence.
    const std::vector<Case> cases = {
        {"the same values again",
         [](WorkspaceController &) {},
         [](WorkspaceController &c) {
             c.setIsShowingSettings(false);
             c.setSidebar(SidebarItem::all());
             c.setFilter(TaskFilter::active());
             c.setFilterIsChosen(false);
             c.setSearchText(QString());
             c.setEditingTask(std::nullopt);
             c.setDetailNotice(std::nullopt);
             c.setNotingCompletion(std::nullopt);
             c.setPalette(std::nullopt);
             c.setShowsAnalytics(false);
             c.setDelegateSendAt(std::nullopt);
         },
         {}},
        {"each field changed once",
         [](WorkspaceController &) {},
         [&](WorkspaceController &c) {
             // Eleven setters, eleven counts of one: none of them may notify for another field or
             // twice for its own.
             c.setIsShowingSettings(true);
             c.setSidebar(SidebarItem::project(test::projectNumber(1)));
             c.setFilter(TaskFilter::backlog());
             c.setFilterIsChosen(true);
             c.setSearchText(QStringLiteral("milk"));
             c.setEditingTask(taskNumber(1));
             c.setDetailNotice(QStringLiteral("Prompt copied"));
             c.setNotingCompletion(taskNumber(1));
             c.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
             c.setShowsAnalytics(true);
             c.setDelegateSendAt(at);
         },
         {{"isShowingSettings", 1},
          {"sidebar", 1},
          {"filter", 1},
          {"filterIsChosen", 1},
          {"searchText", 1},
          {"editingTask", 1},
          {"detailNotice", 1},
          {"notingCompletion", 1},
          {"palette", 1},
          {"showsAnalytics", 1},
          {"delegateSendAt", 1}}},
        {"a palette mode with the same kind and payload",
         [&](WorkspaceController &c) { c.setPalette(PaletteMode::delegateMessage(routeA, at)); },
         [&](WorkspaceController &c) {
             // Three assignments, two notifications: the first equals the mode already set, the
             // second changes the route, and the third keeps the route but drops the time.
             c.setPalette(PaletteMode::delegateMessage(routeA, at));
             c.setPalette(PaletteMode::delegateMessage(routeB, at));
             c.setPalette(PaletteMode::delegateMessage(routeB));
         },
         {{"palette", 2}}},
        {"the current index while a range exists ends the range only",
         [](WorkspaceController &c) {
             // The index comes first because setting it ends a range; the other way round the
             // anchor would be gone before the act. Setting 2 again then leaves the index silent
             // and clears only the anchor.
             c.setSelectedIndex(2);
             c.setSelectionAnchor(QStringLiteral("create-row"));
         },
         [](WorkspaceController &c) { c.setSelectedIndex(2); },
         {{"selectionAnchor", 1}}},
        {"a new index without a range",
         [](WorkspaceController &) {},
         [](WorkspaceController &c) { c.setSelectedIndex(3); },
         {{"selectedIndex", 1}}},
        {"closing the composer forgets its send time",
         [&](WorkspaceController &c) {
             // Clearing the composer is one call that changes two fields, so both have to tell
             // their readers.
             c.setDelegateComposer(routeA);
             c.setDelegateSendAt(at);
         },
         [](WorkspaceController &c) { c.setDelegateComposer(std::nullopt); },
         {{"delegateComposer", 1}, {"delegateSendAt", 1}}},
        {"switching the composer's route keeps the send time",
         [&](WorkspaceController &c) {
             // The composer goes from one route to another without being empty in between, so the
             // send time is neither cleared nor announced.
             c.setDelegateComposer(routeA);
             c.setDelegateSendAt(at);
         },
         [&](WorkspaceController &c) { c.setDelegateComposer(routeB); },
         {{"delegateComposer", 1}}},
        {"two notices with the same texts",
         [](WorkspaceController &) {},
         [](WorkspaceController &c) {
             // The two differ by id alone, and that is enough for the second to be told as well.
             c.setNotice(noticeTitled("Select One Task"));
             c.setNotice(noticeTitled("Select One Task"));
         },
         {{"notice", 2}}},
        {"two focus requests in a row",
         [](WorkspaceController &) {},
         [](WorkspaceController &c) {
             // The second request leaves focusRequest at the same value, so that field is silent.
             // The token goes up each time, and a reader has to watch it to notice a repeated
             // request.
             c.focusSearch();
             c.focusSearch();
         },
         {{"focusRequest", 1}, {"focusToken", 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceController fresh;
        c.setUp(fresh);
        // Made after setUp, so the notifications of the preparation are not counted.
        const FieldSpies spies(fresh);
        c.act(fresh);
        EXPECT_EQ(spies.told(), c.told);
    }

    // The spies count notifications but do not see values. From here on the values are checked:
    // the request and its token, then the send time, which survives a change of route and goes
    // when the composer closes.
    WorkspaceController focused;
    focused.focusSearch();
    focused.focusSearch();
    EXPECT_EQ(focused.focusRequest(), WorkspaceController::FocusRequest::search);
    EXPECT_EQ(focused.focusToken(), 2);
    WorkspaceController composing;
    composing.setDelegateComposer(routeA);
    composing.setDelegateSendAt(at);
    composing.setDelegateComposer(routeB);
    EXPECT_EQ(composing.delegateSendAt(), at);
    composing.setDelegateComposer(std::nullopt);
    EXPECT_EQ(composing.delegateSendAt(), std::nullopt);
}

TEST_F(WorkspaceControllerState, AttachingTheSameUserKeepsEverything)
{
    attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
    Store *first = controller.store();
    controller.setSearchText(QStringLiteral("Task"));
    controller.setSelectedIndex(2);
    // Moves the index from 2 to 1 and sets an anchor, so there is both a position and a range that
    // attaching could lose.
    controller.extendSelectionBy(-1);
    controller.setEditingTask(taskNumber(2));
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::projects));
    const FieldSpies spies(controller);
    controller.attachStore(test::WorkspaceUser);
    // An old Store lives on until the event loop runs, so an equal pointer here means the same
    // Store and not a new one at a reused address.
    EXPECT_EQ(controller.store(), first);
    EXPECT_EQ(spies.told(), (std::map<QString, int>{}));
    EXPECT_EQ(controller.selectedIndex(), 1);
    EXPECT_TRUE(controller.selectionAnchor().has_value());
    EXPECT_EQ(controller.searchText(), QStringLiteral("Task"));
}

TEST_F(WorkspaceControllerState, AnotherUserOrNoneBringsThePanelBackToItsFirstStateAndDropsTheOldStore)
{
    struct Case
    {
        const char *name;
        std::optional<QUuid> next;
    };
    // Both cases run on the fixture's one controller. In the second round attach has to come back
    // from the other user before it can sign out.
    const Case cases[] = {{"another user", test::numberedId(9, 2)}, {"signed out", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        attach({{numberedTask(1), numberedTask(2), numberedTask(3)}});
        // A QPointer turns null when its object is destroyed, which lets the test below see the
        // moment the Store goes.
        QPointer<Store> old = controller.store();
        // From here on each field is moved away from its first value; a field left out would pass
        // the checks after the switch without having been reset.
        controller.applySelection({SidebarItem::project(test::projectNumber(1)), TaskFilter::backlog()});
        controller.setSearchText(QStringLiteral("Task"));
        controller.setSelectedIndex(2);
        controller.extendSelectionBy(-1);
        controller.setEditingTask(taskNumber(2));
        controller.setNotingCompletion(taskNumber(2));
        controller.setDelegateComposer(QUuid::createUuid());
        controller.setDelegateSendAt(test::utc("2025-03-11T09:00:00Z"));
        controller.setDetailNotice(QStringLiteral("Prompt copied"));
        controller.setNotice(noticeTitled("Select One Task"));
        controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
        controller.setShowsAnalytics(true);
        controller.setIsShowingSettings(true);
        controller.focusSearch();
        // Remembered because the token is to stay as it is, neither going back to 0 nor going up
        // through the switch.
        const int focusToken = controller.focusToken();
        // Connected only now, so it counts this one switch and not the attach at the top of the
        // round.
        QSignalSpy storeChanged(&controller, &WorkspaceController::storeChanged);

        controller.attachStore(c.next);
        EXPECT_EQ(storeChanged.count(), 1);
        if (c.next) {
            ASSERT_NE(controller.store(), nullptr);
            EXPECT_NE(controller.store(), old.data());
            EXPECT_EQ(controller.store()->userId(), *c.next);
        } else {
            EXPECT_EQ(controller.store(), nullptr);
        }
        EXPECT_FALSE(controller.editingTask() || controller.notingCompletion() || controller.delegateComposer() ||
                     controller.delegateSendAt() || controller.detailNotice() || controller.notice() ||
                     controller.palette() || controller.selectionAnchor());
        EXPECT_FALSE(controller.showsAnalytics());
        EXPECT_TRUE(controller.searchText().isEmpty());
        EXPECT_EQ(controller.selectedIndex(), 0);
        EXPECT_EQ(controller.sidebar(), SidebarItem::all());
        EXPECT_EQ(controller.filter(), TaskFilter::active());
        EXPECT_FALSE(controller.filterIsChosen());
        // Not the panel's content: settings mode and the focus requests stay.
        EXPECT_TRUE(controller.isShowingSettings());
        EXPECT_EQ(controller.focusToken(), focusToken);

        // The old Store is not destroyed inside attachStore, so a pointer taken before the call
        // stays valid until control returns to the event loop.
        EXPECT_FALSE(old.isNull()) << "still there until the event loop runs";
        test::drainEvents();
        EXPECT_TRUE(old.isNull());
        // Settings mode outlasts the switch, so it is put back by hand and the next round begins
        // as this one did.
        controller.setIsShowingSettings(false);
    }
}

TEST_F(WorkspaceControllerState, AStoreOfAnotherUserRebuildsTheRows)
{
    attach({{numberedTask(1)}});
    const std::shared_ptr<const RowSnapshot> first = controller.currentSnapshot();
    ASSERT_NE(first, nullptr);
    // The header of the section and its one task.
    EXPECT_EQ(first->rows.size(), 2);
    controller.attachStore(test::numberedId(9, 2));
    const std::shared_ptr<const RowSnapshot> second = controller.currentSnapshot();
    ASSERT_NE(second, nullptr);
    // The first snapshot is still held here, so a different pointer means different rows and not a
    // reused address.
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->rows.isEmpty()) << "the new user's Store starts empty";
    controller.attachStore(std::nullopt);
    // Without a Store the snapshot is null again; the rows built for the last user are not kept on
    // show.
    EXPECT_EQ(controller.currentSnapshot(), nullptr);
}

TEST_F(WorkspaceControllerState, AnOpenTaskDeletedElsewhereClosesItsDetailOnceTheChangeIsApplied)
{
    Store &s = attach({{numberedTask(1), numberedTask(2)}});
    // All four fields are set so that the deletion has each of them to clear: the open task, its
    // completion note, the composer and the send time.
    controller.setEditingTask(taskNumber(1));
    controller.setNotingCompletion(taskNumber(1));
    controller.setDelegateComposer(QUuid::createUuid());
    controller.setDelegateSendAt(test::utc("2025-03-11T09:00:00Z"));

    // Another task going changes nothing here.
    test::fillStore(s, {{numberedTask(1)}});
    EXPECT_EQ(controller.editingTask(), taskNumber(1));
    EXPECT_TRUE(controller.delegateComposer().has_value());

    // The spy starts after the unrelated deletion, and the single count shows that the detail is
    // closed once, not once per field that goes with it.
    QSignalSpy editing(&controller, &WorkspaceController::editingTaskChanged);
    test::fillStore(s, {{}});
    EXPECT_EQ(editing.count(), 1);
    EXPECT_FALSE(controller.editingTask() || controller.notingCompletion() || controller.delegateComposer() ||
                 controller.delegateSendAt());

    // A completion-note card on a task gone closes too, with no task open.
    test::fillStore(s, {{numberedTask(3)}});
    // No task is open now, so the card can close only if its own task is looked up, not just the
    // one being edited.
    controller.setNotingCompletion(taskNumber(3));
    test::fillStore(s, {{}});
    EXPECT_FALSE(controller.notingCompletion());
}

TEST_F(WorkspaceControllerState, AKeyInterceptorAnswersUnlessANoticeShows)
{
    // With no interceptor set, a plain letter is left unhandled.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(controller.handleKeyDown(&letter));
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QList<int> seen;
    // Records each key it is asked about and claims it by returning true, so the test can tell a
    // key that was refused from one the interceptor was not shown.
    controller.setKeyInterceptor([&seen](QKeyEvent *event) {
        seen.append(event->key());
        return true;
    });
    EXPECT_TRUE(controller.handleKeyDown(&down));
    EXPECT_EQ(seen, QList<int>{Qt::Key_Down});
    controller.setNotice(noticeTitled("Select One Task"));
    // The interceptor is still set and would answer true. False together with a list that stays at
    // one entry shows that it was not asked.
    EXPECT_FALSE(controller.handleKeyDown(&down)) << "a notice takes no key";
    EXPECT_EQ(seen.size(), 1);
}

} // namespace
} // namespace tandro
