// The workspace on real widgets (offscreen): clicks and Shift-clicks on rows, the create row's click, pill clicks
// with and without Alt or Ctrl+Shift, Return in the field, the alerts, the caret coming back when an overlay goes,
// the long press on a status control, the row menus, keeping the cursor row in view, and a walk over what a screen
// reader finds.
#include "WorkspaceScreen.h"
#include "store/StoreTestSeam.h"
#include "ui/Pill.h"
#include "ui/SoftButtonStyle.h"
#include "ui/Spinner.h"
#include "workspace/HintBar.h"
#include "workspace/ScopeBar.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::idOf;
using test::numberedProject;
using test::numberedTask;
using test::taskNumber;

// Drives the workspace with synthetic mouse, key and accessibility input as well as direct
// controller calls, then reads the result back from the controller, the store and the widgets. A
// test first fills or attaches the store and then calls open(), which needs that data in place.
// Changes made through the controller or the store reach the widgets by way of the event loop, so
// test::drainEvents() usually stands between a change and a look at the layers, alerts or rows.
// Animations and holds are waited for, stepped by hand or moved along on the test clock.
class WorkspaceViewTest : public test::WorkspaceScreen
{
protected:
    // Todo tasks 1 to `count`, and task 9 a draft.
    void fill(int count = 4)
    {
        QList<TaskItem> tasks;
        for (int n = 1; n <= count; ++n) {
            tasks.append(numberedTask(n));
        }
        tasks.append(numberedTask(9, TaskStatus::draft));
        attach({.tasks = tasks,
                .projects = {numberedProject(1, QStringLiteral("Website"))},
                .settings = test::settingsWith(true, true)});
    }
    Pill *pill(const QString &title)
    {
        // Looks the pill up by its current title on each call, so a renamed pill is found under
        // its new name only. A miss records a failure but does not stop the test, and callers
        // dereference the result, so the title must exist.
        for (Pill *pill : workspace->scopeBar()->pillButtons()) {
            if (pill->title() == title) {
                return pill;
            }
        }
        ADD_FAILURE() << "no pill " << title.toStdString();
        return nullptr;
    }
    std::optional<TaskItem> titled(const QString &title)
    {
        // Compares whole titles, so "Task" does not match "Task 1". The result is a copy and stays
        // as it was when the store changes later.
        for (const TaskItem &task : store().tasks()) {
            if (task.title == title) {
                return task;
            }
        }
        return std::nullopt;
    }
};

TEST_F(WorkspaceViewTest, AClickSelectsAndOpensAShiftClickExtends)
{
    fill();
    open();
    EXPECT_TRUE(caretInField());
    click(viewport(), rowCentre(idOf(2)));
    // One click does two things: it moves the cursor to the row and opens its task, whose detail
    // then hides the list column.
    EXPECT_EQ(controller.selectedRow()->id(), idOf(2));
    EXPECT_EQ(controller.editingTask(), taskNumber(2));
    ASSERT_NE(workspace->detailLayer(), nullptr);
    EXPECT_FALSE(workspace->column()->isVisible());

    // Closing the detail leaves the cursor on task 2. That row is the fixed end of the Shift-click
    // below, which is why clicking task 4 selects 2, 3 and 4.
    controller.setEditingTask(std::nullopt);
    test::drainEvents();
    EXPECT_TRUE(workspace->column()->isVisible());
    EXPECT_TRUE(caretInField()); // the caret comes back when the detail goes

    click(viewport(), rowCentre(idOf(4)), Qt::ShiftModifier);
    EXPECT_EQ(controller.selectedRows(), (QSet<QUuid>{taskNumber(2), taskNumber(3), taskNumber(4)}));
    EXPECT_FALSE(controller.editingTask()); // nothing opens
    // The list's own idea of a selected row has to agree with the controller's set; task 3 was
    // never clicked and is selected only as part of the range.
    EXPECT_TRUE(list().isRowSelected(list().listModel().indexOfId(idOf(3))));
    EXPECT_EQ(workspace->hintBar()->current().count, QStringLiteral("3 selected"));
    // A header takes no click.
    click(viewport(), rowCentre(QStringLiteral("h-todo")));
    // Still three: the click on the header neither replaced the range nor stretched it.
    EXPECT_EQ(controller.selectedRows().size(), 3);
}

TEST_F(WorkspaceViewTest, AClickOnTheCreateRowAddsEvenWithTheCursorOnAResult)
{
    fill();
    open();
    // The typed text also begins the titles of the filled tasks, so search results stand below the
    // create row.
    QTest::keyClicks(&field(), QStringLiteral("Task"));
    test::drainEvents();
    EXPECT_EQ(controller.searchText(), QStringLiteral("Task"));
    EXPECT_TRUE(workspace->clearButton()->isRevealed());
    ASSERT_EQ(list().listModel().row(0).id(), QStringLiteral("create-row"));
    // Index 0 is the create row, so one step down reaches a result. With the cursor there, a click
    // that acted on the cursor row instead of the clicked row would open that result.
    controller.stepSelection(1); // the cursor rests on the first search result
    ASSERT_TRUE(controller.selectedTask());

    click(viewport(), rowCentre(QStringLiteral("create-row")));
    EXPECT_TRUE(titled(QStringLiteral("Task")).has_value()); // added, not the result opened
    EXPECT_FALSE(controller.editingTask());
    // Adding clears the search in both places, the controller's text and the field's, and the
    // cursor returns to the first row.
    EXPECT_EQ(controller.searchText(), QString());
    EXPECT_EQ(field().text(), QString());
    EXPECT_TRUE(caretInField());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_FALSE(workspace->clearButton()->isRevealed());
}

TEST_F(WorkspaceViewTest, ReturnInTheFieldAdds)
{
    fill();
    open();
    // The spaces around the title are dropped: "  Buy milk " is stored as "Buy milk", which the
    // exact lookup below relies on.
    QTest::keyClicks(&field(), QStringLiteral("  Buy milk "));
    QTest::keyClick(&field(), Qt::Key_Return);
    test::drainEvents();
    const std::optional<TaskItem> added = titled(QStringLiteral("Buy milk"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->status, TaskStatus::todo);
    EXPECT_EQ(field().text(), QString());
    EXPECT_TRUE(caretInField());

    // While the palette is up, Return in the field does nothing.
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    test::drainEvents();
    // Counted with the palette already open, so only the Return below could change the number.
    const qsizetype before = store().tasks().size();
    // The text goes into the field and the controller alike, so there is something to add and the
    // unchanged count is down to the palette.
    field().setText(QStringLiteral("Not this"));
    controller.setSearchText(QStringLiteral("Not this"));
    QTest::keyClick(&field(), Qt::Key_Return);
    EXPECT_EQ(store().tasks().size(), before);
}

TEST_F(WorkspaceViewTest, TheClearButtonEmptiesTheFieldAndSelectsTheFirstRow)
{
    fill();
    open();
    QTest::keyClicks(&field(), QStringLiteral("Ta"));
    // Moves the cursor off the first row; otherwise index 0 after the click would prove nothing.
    controller.stepSelection(2);
    SoftButton *clear = workspace->clearButton();
    // The button grows into view, so the test waits until it is fully revealed before clicking its
    // centre.
    ASSERT_TRUE(test::waitUntil([clear] { return clear->revealProgress() == 1; }, 2s));
    click(*clear, clear->rect().center());
    EXPECT_EQ(controller.searchText(), QString());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_FALSE(clear->isRevealed());
    EXPECT_TRUE(test::waitUntil([clear] { return clear->isHidden(); }, 2s)); // shrinks away, then goes
}

TEST_F(WorkspaceViewTest, PillClicksPlainAltAndCtrlShift)
{
    fill();
    open();
    // A plain click on a filter pill keeps the sidebar item and changes the filter. The point (8,
    // 8) is in the pill's own coordinates.
    click(*pill(QStringLiteral("Backlog")), QPoint(8, 8));
    EXPECT_EQ(controller.selection(), (WorkSelection{SidebarItem::all(), TaskFilter::backlog()}));
    EXPECT_TRUE(pill(QStringLiteral("Backlog"))->isOn());
    EXPECT_FALSE(pill(QStringLiteral("Active"))->isOn());
    EXPECT_EQ(controller.selectedIndex(), 0);

    const SidebarItem website = SidebarItem::project(test::projectNumber(1));
    // Alt adds the project to what is chosen: the filter stays on backlog, so both pills light up.
    click(*pill(QStringLiteral("Website")), QPoint(8, 8), Qt::AltModifier);
    EXPECT_EQ(controller.selection(), (WorkSelection{website, TaskFilter::backlog()}));
    EXPECT_TRUE(pill(QStringLiteral("Backlog"))->isOn());
    EXPECT_TRUE(pill(QStringLiteral("Website"))->isOn());
    EXPECT_EQ(pill(QStringLiteral("Website"))->glassId(), QStringLiteral("pill-project"));

    // Ctrl+Shift on a lit project takes that project away again and leaves the backlog filter
    // alone.
    click(*pill(QStringLiteral("Website")), QPoint(8, 8), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(controller.selection(), (WorkSelection{SidebarItem::all(), TaskFilter::backlog()}));
    // A plain click on a project replaces the whole selection, so the backlog filter falls back to
    // all.
    click(*pill(QStringLiteral("Website")), QPoint(8, 8));
    EXPECT_EQ(controller.selection(), (WorkSelection{website, TaskFilter::all()}));
    EXPECT_FALSE(pill(QStringLiteral("All"))->isOn()); // a project's all list lights the project alone
    EXPECT_EQ(workspace->scopeBar()->openCount()->text(), QStringLiteral("0 open"));
}

TEST_F(WorkspaceViewTest, PillsStayThroughChangesOfTheirListsAndOnlyNewOnesAreMade)
{
    fill();
    open();
    // These are the widget pointers themselves. Comparing the lists later therefore shows that the
    // same pills are still there, not merely pills with equal titles.
    const QList<Pill *> before = workspace->scopeBar()->pillButtons();
    ASSERT_EQ(before.size(), 4);
    Pill *website = before[3];
    // Focus is put on a pill that will be renamed; a pill destroyed and built again would lose it.
    website->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(website->hasFocus());

    // Renamed, then joined by a second project: the pills there stay, the new one comes at the end.
    QList<Project> projects{numberedProject(1, QStringLiteral("Site"))};
    // The whole project list is replaced, but the project keeps its number, so its pill is kept
    // and only the title changes.
    StoreTestSeam(store()).setProjects(projects);
    test::drainEvents();
    EXPECT_EQ(workspace->scopeBar()->pillButtons(), before);
    EXPECT_EQ(website->title(), QStringLiteral("Site"));
    projects.append(numberedProject(2, QStringLiteral("Garden")));
    StoreTestSeam(store()).setProjects(projects);
    test::drainEvents();
    const QList<Pill *> grown = workspace->scopeBar()->pillButtons();
    ASSERT_EQ(grown.size(), 5);
    EXPECT_EQ(grown.mid(0, 4), before) << "no pill made again";
    EXPECT_EQ(grown[4]->title(), QStringLiteral("Garden"));
    EXPECT_TRUE(website->hasFocus());
    // The new pill takes its place later than it joins the list, so its visibility and position
    // are waited for.
    EXPECT_TRUE(test::waitUntil([&] { return grown[4]->isVisible() && grown[4]->x() > website->x(); }))
        << "the new pill shows after the others";
    keys.reset(); // the focus chain itself, as Tab walks it where nothing takes Tab first
    QTest::keyClick(website, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grown[4]) << "Tab follows the pills' order";

    // The first project goes: its pill alone, and the divider stays before the projects.
    StoreTestSeam(store()).setProjects({projects[1]});
    test::drainEvents();
    const QList<Pill *> shrunk = workspace->scopeBar()->pillButtons();
    // Only the first project's pill is missing. `website` pointed at that pill and must not be
    // used from here on.
    EXPECT_EQ(shrunk, (QList<Pill *>{before[0], before[1], before[2], grown[4]}));
    // The Tab press had moved focus to this pill, and taking away its neighbour does not disturb
    // it.
    EXPECT_TRUE(grown[4]->hasFocus());
}

TEST_F(WorkspaceViewTest, TheErrorAlertsOkClearsTheMessage)
{
    fill();
    open();
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions)); // it shows over the palette too
    // Setting the message on the store is enough to raise the alert; the view makes the box once
    // events have run.
    store().setErrorMessage(QStringLiteral("Tandro couldn't save that. Please try again."));
    test::drainEvents();
    QMessageBox *alert = workspace->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Something went wrong"));
    // The heading is the box's text too: a desktop that draws no title bar on dialogs shows it all the same.
    EXPECT_EQ(alert->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Tandro couldn't save that. Please try again."));
    // Plain text shows characters such as < and & as they are instead of reading them as markup.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("workspace-error-alert.png"))));
    // Attached after the message was set, so the single signal counted below is the one from
    // clearing it.
    QSignalSpy changed(&store(), &Store::errorMessageChanged);
    alert->button(QMessageBox::Ok)->click();
    test::drainEvents();
    EXPECT_FALSE(store().errorMessage());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(workspace->errorAlert(), nullptr);
}

TEST_F(WorkspaceViewTest, ANoticeWithAnActionGoesBeforeItsActionRuns)
{
    fill();
    open();
    bool ran = false;
    // A notice with an action label gets a button with that label and a Cancel. One without, like
    // the second notice below, is closed with OK.
    controller.setNotice(WorkspaceController::Notice{
        QUuid::createUuid(), QStringLiteral("Completion Notes Are Off"),
        QStringLiteral("Turn them on to complete a task with a note."), QStringLiteral("Turn On"), [&] {
            ran = true;
            // The order matters because the action may raise a notice of its own. Were the first
            // one cleared after the action, that clearing would wipe out "Next" as well.
            EXPECT_FALSE(controller.notice()); // already gone
            controller.setNotice(WorkspaceController::Notice{
                QUuid::createUuid(), QStringLiteral("Next"), QStringLiteral("Another"), std::nullopt, {}});
        }});
    test::drainEvents();
    QMessageBox *alert = workspace->noticeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Completion Notes Are Off"));
    EXPECT_EQ(alert->text(), QStringLiteral("Completion Notes Are Off"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Turn them on to complete a task with a note."));
    QStringList buttons;
    for (QAbstractButton *button : alert->buttons()) {
        // Button texts can carry an & that marks the shortcut letter, so it is removed before
        // comparing.
        buttons.append(button->text().remove(u'&'));
    }
    EXPECT_TRUE(buttons.contains(QStringLiteral("Turn On")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Cancel")));
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text().remove(u'&') == QStringLiteral("Turn On")) {
            button->click();
        }
    }
    test::drainEvents();
    EXPECT_TRUE(ran);
    ASSERT_NE(workspace->noticeAlert(), nullptr); // the action's own notice shows
    EXPECT_EQ(workspace->noticeAlert()->windowTitle(), QStringLiteral("Next"));
    workspace->noticeAlert()->button(QMessageBox::Ok)->click();
    test::drainEvents();
    EXPECT_FALSE(controller.notice());
    EXPECT_TRUE(caretInField());
}

TEST_F(WorkspaceViewTest, TheCaretComesBackWhenAnOverlayCloses)
{
    fill();
    open();
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    test::drainEvents();
    ASSERT_NE(workspace->paletteLayer(), nullptr);
    EXPECT_FALSE(caretInField());
    // The key goes to the palette layer, which holds the focus at this point, and closing it
    // clears the controller's palette too.
    QTest::keyClick(workspace->paletteLayer(), Qt::Key_Escape); // the palette closes itself
    test::drainEvents();
    EXPECT_FALSE(controller.palette());
    EXPECT_TRUE(caretInField());

    // The completion note is a second kind of overlay, shown in the card layer. It is closed from
    // the controller here, and the caret has to return in that case as well.
    controller.setNotingCompletion(taskNumber(1));
    test::drainEvents();
    ASSERT_NE(workspace->cardLayer(), nullptr);
    EXPECT_FALSE(caretInField());
    controller.setNotingCompletion(std::nullopt);
    test::drainEvents();
    EXPECT_TRUE(caretInField());

    controller.setShowsAnalytics(true);
    test::drainEvents();
    controller.setShowsAnalytics(false);
    test::drainEvents();
    EXPECT_TRUE(caretInField());
    // A focus request while nothing covers the list lands in the field too.
    field().clearFocus();
    controller.focusSearch();
    EXPECT_TRUE(caretInField());
}

TEST_F(WorkspaceViewTest, AnOpenTaskThatIsGoneLeavesTheListShowing)
{
    fill();
    open();
    controller.setEditingTask(taskNumber(77)); // never in this Store
    test::drainEvents();
    // An editing task alone does not hide the list: with no such task in the store there is no
    // detail to show, and the column must not vanish and leave an empty panel.
    EXPECT_TRUE(workspace->column()->isVisible());
    EXPECT_EQ(workspace->detailLayer(), nullptr);
}

TEST_F(WorkspaceViewTest, StatusControlClickToggleLongPressAsksForANote)
{
    fill();
    open();
    TaskRowDelegate &rows = list().rowDelegate();
    // Works out the centre of a task's status control from the row's present place. It is called
    // anew before each press, because completing a task or changing the filter can move the rows.
    const auto statusCentre = [&](int task) {
        const int row = list().listModel().indexOfId(idOf(task));
        return rows.geometry(list().listModel().index(row), QRectF(list().rowRect(row)))
            .statusControl.center()
            .toPoint();
    };
    click(viewport(), statusCentre(1));
    EXPECT_EQ(statusOf(1), TaskStatus::done);
    EXPECT_FALSE(controller.editingTask()); // the control is not the row

    const QPoint held = statusCentre(2);
    QTest::mousePress(&viewport(), Qt::LeftButton, {}, held);
    // The hold counts on the test clock, which pins the limit exactly: nothing after 349 ms, the
    // note card at 350 ms.
    clock.advance(349ms);
    EXPECT_FALSE(controller.notingCompletion());
    clock.advance(1ms);
    EXPECT_EQ(controller.notingCompletion(), taskNumber(2));
    QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, held);
    test::drainEvents();
    EXPECT_EQ(statusOf(2), TaskStatus::todo); // the long press is not also a click
    ASSERT_NE(workspace->cardLayer(), nullptr);
    // Takes the card away, since a covered list would ignore the next press and the movement check
    // would pass for the wrong reason.
    controller.setNotingCompletion(std::nullopt);

    // Moving more than 10 px while holding is no long press.
    const QPoint moving = statusCentre(3);
    QTest::mousePress(&viewport(), Qt::LeftButton, {}, moving);
    QTest::mouseMove(&viewport(), moving + QPoint(0, 12));
    // 400 ms is past the 350 ms limit, so it is the 12 px movement alone that calls the long press
    // off.
    clock.advance(400ms);
    EXPECT_FALSE(controller.notingCompletion());
    QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, moving + QPoint(0, 12));

    // A done task: a long press does nothing.
    controller.applySelection({SidebarItem::all(), TaskFilter::all()});
    test::drainEvents();
    // In the list of every status a completed task stays, its mark swapped through a cross-fade.
    {
        // While this driver exists animations move only when stepped, so the fade can be read at
        // its very start, part of the way through and after its end. The enclosing block limits it
        // to this check.
        test::ManualAnimationDriver animations;
        click(viewport(), statusCentre(3));
        const int swapped = list().listModel().indexOfId(idOf(3));
        // During the fade the row remembers the status it is leaving, which lets the old mark be
        // drawn under the new one.
        EXPECT_EQ(list().drawState(swapped).previousStatus, TaskStatus::todo);
        EXPECT_EQ(list().drawState(swapped).statusProgress, 0.0);
        animations.step(30ms);
        EXPECT_EQ(list().drawState(swapped).previousStatus, TaskStatus::todo);
        EXPECT_GT(list().drawState(swapped).statusProgress, 0.0);
        EXPECT_LT(list().drawState(swapped).statusProgress, 1.0);
        animations.step(2s);
        EXPECT_FALSE(list().drawState(swapped).previousStatus) << "the old mark is gone once the fade ends";
    }
    const QPoint done = statusCentre(1);
    QTest::mousePress(&viewport(), Qt::LeftButton, {}, done);
    clock.advance(400ms);
    QTest::mouseRelease(&viewport(), Qt::LeftButton, {}, done);
    EXPECT_FALSE(controller.notingCompletion());

    // The check mark does nothing while something covers the list.
    controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    click(viewport(), statusCentre(4));
    EXPECT_EQ(statusOf(4), TaskStatus::todo);
    // Task 3 keeps the status from the cross-fade check; the click under the palette was meant for
    // task 4 and changed neither.
    EXPECT_EQ(statusOf(3), TaskStatus::done);
}

TEST_F(WorkspaceViewTest, HoverShowsAFaintFillButNotOverTheSelection)
{
    fill();
    open();
    const int second = list().listModel().indexOfId(idOf(2));
    const int first = list().listModel().indexOfId(idOf(1));
    controller.selectRow(idOf(1));
    QTest::mouseMove(&viewport(), rowCentre(idOf(2)));
    // The hover fill fades in and settles at half strength, so the value is waited for within 0.01
    // and not compared at once.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(list().drawState(second).hoverLayer - 0.5) < 0.01; }, 2s));
    QTest::mouseMove(&viewport(), rowCentre(idOf(1))); // the selected row shows its selection only
    ASSERT_TRUE(test::waitUntil([&] { return list().drawState(second).hoverLayer < 0.01; }, 2s));
    // Exactly zero: the pointer now rests on the selected row, yet no hover is added to its
    // selection fill.
    EXPECT_EQ(list().drawState(first).hoverLayer, 0);
    EXPECT_NEAR(list().drawState(first).selectionLayer, 0.5, 0.01);
}

TEST_F(WorkspaceViewTest, AcceptOnADraft)
{
    fill();
    open();
    const int row = list().listModel().indexOfId(idOf(9));
    const TaskRowGeometry place =
        list().rowDelegate().geometry(list().listModel().index(row), QRectF(list().rowRect(row)));
    // The "Accept" place is optional in a row's geometry, so it is checked before being
    // dereferenced.
    ASSERT_TRUE(place.accept);
    click(viewport(), place.accept->center().toPoint());
    EXPECT_EQ(statusOf(9), TaskStatus::todo);
}

TEST_F(WorkspaceViewTest, RowMenusForOneAndForThreeTasks)
{
    fill();
    open();
    QStringList shown;
    QMenu *last = nullptr;
    // Records each menu as it is shown, with separators written as a dash, so one list comparison
    // covers the items, their order and the grouping. `last` keeps the menu for triggering its
    // actions.
    QObject::connect(&list(), &TaskListView::rowMenuShown, &list(), [&](QMenu *menu) {
        last = menu;
        shown.clear();
        for (QAction *action : menu->actions()) {
            shown.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        }
    });
    const auto rightClick = [&](int task) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, rowCentre(idOf(task)),
                                viewport().mapToGlobal(rowCentre(idOf(task))));
        // sendEvent() delivers the event before it returns, so `shown` is up to date on the very
        // next line.
        QCoreApplication::sendEvent(&viewport(), &event);
    };
    controller.selectRow(idOf(1));
    controller.extendSelectionBy(2); // tasks 1 to 3
    rightClick(4);                   // outside the range: that task alone
    EXPECT_EQ(shown, (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "Complete with Note…", "—", "Delete"}));
    last->close();
    rightClick(2);
    // For several tasks the note entry is missing and Delete names how many it will remove. Task 2
    // lies inside the range, so the right-click keeps all three selected.
    EXPECT_EQ(shown, (QStringList{"Doing", "Todo", "Draft", "Backlog", "Done", "—", "Delete 3 Tasks"}));
    last->actions()[3]->trigger(); // Backlog for all three
    for (int n : {1, 2, 3}) {
        EXPECT_EQ(statusOf(n), TaskStatus::backlog) << n;
    }
    EXPECT_EQ(statusOf(4), TaskStatus::todo);
    last->close();

    // The menu key opens the cursor row's menu.
    controller.selectRow(idOf(4));
    // Emptied first, so that a filled list afterwards can only come from the menu key and not from
    // the earlier right-click.
    shown.clear();
    QTest::keyClick(&field(), Qt::Key_Menu);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), QStringLiteral("Delete"));
    last->actions().last()->trigger();
    EXPECT_FALSE(store().task(taskNumber(4)));
}

TEST_F(WorkspaceViewTest, TheCursorRowIsKeptInTheMiddle)
{
    fill(60);
    open();
    const QRect visible = viewport().rect();
    controller.selectRow(idOf(50));
    test::drainEvents();
    const QRect row = list().rowRect(list().listModel().indexOfId(idOf(50)));
    EXPECT_TRUE(visible.contains(row));
    // The row's centre may be off the middle of the viewport by at most about one row height.
    EXPECT_NEAR(row.center().y(), visible.center().y(), row.height());
    // Rows that change alone do not scroll.
    const int scrolled = list().verticalScrollBar()->value();
    // Leaves out the task at index 58: the first part takes indexes 0 to 57 and the second starts
    // at 59. The selection is not touched, so the scroll position must hold.
    StoreTestSeam(store()).setTasks(store().tasks().mid(0, 58) + store().tasks().mid(59));
    test::drainEvents();
    EXPECT_EQ(list().verticalScrollBar()->value(), scrolled);
}

TEST_F(WorkspaceViewTest, KeysReachPillsAndRows)
{
    fill();
    open();
    keys.reset(); // the focus chain itself, as Tab walks it where nothing takes Tab first
    QTest::keyClick(&field(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pill(QStringLiteral("Active")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pill(QStringLiteral("Backlog")));
    // Space presses the focused pill, with the same effect as a plain click.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(controller.filter(), TaskFilter::backlog());
    EXPECT_TRUE(pill(QStringLiteral("Backlog"))->isOn());

    // Behind the panel's key routing again: in the field, the arrows move the cursor row and the completion binding
    // completes it (the field itself takes none of them).
    keys = std::make_unique<test::PanelKeys>(controller, window);
    controller.applySelection({SidebarItem::all(), TaskFilter::active()});
    field().setFocus();
    QTest::keyClick(&field(), Qt::Key_Down);
    QTest::keyClick(&field(), Qt::Key_Down);
    // The selected index leaves headers out: 0 is task 1, so two presses of Down reach 2, which is
    // task 3, and one Up comes back to task 2.
    EXPECT_EQ(controller.selectedIndex(), 2);
    QTest::keyClick(&field(), Qt::Key_Up);
    EXPECT_EQ(controller.selectedRow()->id(), idOf(2));
    QTest::keyClick(&field(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(controller.selectedRows(), (QSet<QUuid>{taskNumber(2), taskNumber(3)}));
    // The binding acts on the whole selection, here tasks 2 and 3, and not on the cursor row
    // alone.
    QTest::keyClick(&field(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(statusOf(2), TaskStatus::done);
    EXPECT_EQ(statusOf(3), TaskStatus::done);
}

TEST_F(WorkspaceViewTest, EveryControlHasANameAndARole)
{
    fill();
    open();
    QStringList unnamed;
    const QList<QWidget *> controls = window.findChildren<QWidget *>();
    int interactive = 0;
    for (QWidget *widget : controls) {
        const bool isControl = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget) ||
                               qobject_cast<QAbstractItemView *>(widget);
        if (!isControl || !widget->isVisible()) {
            continue;
        }
        ++interactive;
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(access, nullptr);
        if (access->text(QAccessible::Name).isEmpty() || access->role() == QAccessible::NoRole) {
            // Class names are gathered instead of failing at the first one, so a single run
            // reports every control without a name or role.
            unnamed.append(QString::fromLatin1(widget->metaObject()->className()));
        }
    }
    // Keeps the check from passing on an empty window: the field, four pills and the list already
    // make six.
    EXPECT_GE(interactive, 6); // field, clear button (when shown), pills, list
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&field())->text(QAccessible::Name),
              QStringLiteral("Search or add a task"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&field())->role(), QAccessible::EditableText);

    // Rows speak through the model: every cell of the list has a name.
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(rows, nullptr);
    ASSERT_NE(rows->tableInterface(), nullptr);
    QStringList names;
    for (int row = 0; row < rows->tableInterface()->rowCount(); ++row) {
        // The list is exposed as a table with the names in column 0, and headers count as rows
        // too, which is why the number of names equals the model's row count.
        QAccessibleInterface *cell = rows->tableInterface()->cellAt(row, 0);
        ASSERT_NE(cell, nullptr);
        names.append(cell->text(QAccessible::Name));
    }
    EXPECT_EQ(names.size(), list().listModel().rowCount());
    // A header speaks its group's title and size; the draft is not among the four.
    EXPECT_TRUE(names.contains(QStringLiteral("Todo, 4 tasks")));
    EXPECT_TRUE(std::any_of(names.cbegin(), names.cend(),
                            [](const QString &name) { return name.startsWith(QStringLiteral("Task 1, Todo")); }));
    QAccessibleInterface *first = rows->tableInterface()->cellAt(list().listModel().indexOfId(idOf(1)), 0);
    EXPECT_TRUE(first->state().selected); // the cursor row is the selected cell
}

// The status control and "Accept" are drawn inside a row; a screen reader finds them as the row's controls, and
// pressing one does what its click does.
TEST_F(WorkspaceViewTest, AScreenReaderPressesTheControlsDrawnInARow)
{
    fill();
    open();
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(rows, nullptr);
    // The list's accessible children are numbered like the model's rows, so a model index finds
    // the child directly.
    QAccessibleInterface *row = rows->child(list().listModel().indexOfId(idOf(1)));
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->childCount(), 1) << "a todo task has its status control only";
    QAccessibleInterface *status = row->child(0);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Complete"));
    EXPECT_EQ(status->role(), QAccessible::Button);
    // The control reports its own rectangle, and it has to lie within its row for a screen reader
    // to point at the right place.
    EXPECT_TRUE(row->rect().contains(status->rect()));
    EXPECT_FALSE(status->state().invisible);
    status->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The effect of the press is waited for, so the check does not depend on the action finishing
    // within the call.
    EXPECT_TRUE(test::waitUntil([this] { return statusOf(1) == TaskStatus::done; }));

    // The draft's "Accept", wherever the list shows it.
    controller.applySelection({SidebarItem::all(), TaskFilter::all()});
    test::drainEvents();
    QAccessibleInterface *accept = nullptr;
    // Children are walked by index, and the outer loop stops once the control is found. Rows that
    // draw no controls have no children and are passed over.
    for (int i = 0; i < rows->childCount() && accept == nullptr; ++i) {
        QAccessibleInterface *each = rows->child(i);
        for (int j = 0; j < each->childCount(); ++j) {
            if (each->child(j)->text(QAccessible::Name) == QStringLiteral("Accept")) {
                accept = each->child(j);
                EXPECT_TRUE(each->text(QAccessible::Name).startsWith(QStringLiteral("Task 9"))) << "the draft's row";
            }
        }
    }
    ASSERT_NE(accept, nullptr);
    accept->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(test::waitUntil([this] { return statusOf(9) == TaskStatus::todo; }));
    // A done task's control reopens it.
    QAccessibleInterface *done = rows->child(list().listModel().indexOfId(idOf(1)));
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->child(0)->text(QAccessible::Name), QStringLiteral("Reopen"));
}

TEST_F(WorkspaceViewTest, EmptyStatesAndTheSpinnerStopsWhenHidden)
{
    // Attached without any tasks or settings, so the store has not loaded yet and the list opens
    // in its loading state.
    attach();
    open();
    EXPECT_EQ(list().currentEmptyState().kind, TaskListView::EmptyState::Kind::loading);
    EXPECT_TRUE(list().spinner()->isVisible());
    EXPECT_TRUE(list().spinner()->isSpinning());
    // The load fails (nobody signed in) and tries once more after its pause on the test clock.
    ASSERT_TRUE(test::waitUntil([this] {
        // Each poll moves the test clock on by 100 ms, so the pause before the second try passes
        // without waiting for it in real time.
        clock.advance(100ms);
        return store().hasLoaded();
    }));
    test::drainEvents();
    EXPECT_EQ(list().currentEmptyState().title, QStringLiteral("All clear"));
    EXPECT_TRUE(list().emptyTitle()->isVisible());
    // The empty title depends on the filter: the backlog has a wording of its own.
    controller.applySelection({SidebarItem::all(), TaskFilter::backlog()});
    test::drainEvents();
    EXPECT_EQ(list().currentEmptyState().title, QStringLiteral("Nothing here"));
    // A single typed letter is enough to bring up the create row, and with a row present no empty
    // state applies.
    QTest::keyClicks(&field(), QStringLiteral("x"));
    test::drainEvents();
    EXPECT_EQ(list().currentEmptyState().kind, TaskListView::EmptyState::Kind::none); // the create row is there
    EXPECT_FALSE(list().spinner()->isSpinning());                                     // no timer runs once it is gone
}

} // namespace
} // namespace tandro
