// The Workflow and Filters panes and their editors in the settings window, against the local service through the
// signed-in user's Store, driven by keys and clicks: each switch writes the settings row once (from the defaults on
// a new account); adding, editing and deleting a rule rolls overdue tasks over; moving a filter stores the whole
// order; hiding, showing, adding, editing and deleting filters; and a second Store of the user sees each change.
// Pictures of both panes and both sheets, light and dark, land in the build folder.
#include "SettingsFixture.h"

#include "model/Activity.h"
#include "model/BackendDates.h"
#include "settings/FilterEditor.h"
#include "settings/FilterListModel.h"
#include "settings/FiltersPane.h"
#include "settings/ProjectToggles.h"
#include "settings/RolloverRuleEditor.h"
#include "settings/WeekdayPicker.h"
#include "settings/WorkflowPane.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"
#include "ui/ToolTip.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// otherDevice() signs in with this password to the account that signUp(Email) made, so it has to
// equal the one signUp gives that account, although no test passes it along.
const QString Password = QStringLiteral("correct horse battery");
const QString Email = QStringLiteral("ada@example.com");

// Adds a second device to the fixture's window and service: another client and Store for the same
// user, built on the first call of otherDevice() and kept until the test ends. The tests act on
// the window through key and mouse events, then check the first Store, the pane and, where it
// matters, that second Store.
class WorkflowFiltersService : public test::SettingsFixture
{
protected:
    // Runs before the base fixture is torn down, so the service can still answer while the second
    // Store finishes its work. The Store is closed, given up to 5 seconds to become idle and then
    // destroyed, before the client it points to. In a test that never called otherDevice() both
    // pointers are null and just the events are drained.
    ~WorkflowFiltersService() override
    {
        if (other) {
            other->close();
            test::waitUntil([this] { return other->isIdle(); }, 5s);
            other.reset();
        }
        // Comes after other.reset() because the Store was given this client as a plain pointer and
        // would be left with a dangling one in the opposite order.
        otherClient.reset();
        test::drainEvents();
    }

    // Needs a signed-in user: the controller has no Store before signUp(), so a signed-out test
    // must not call this.
    Store &store() { return *controller->store(); }

    // Opens the window on the first call and reuses it afterwards, so scheme counts just when no
    // window exists yet. To change the scheme later, a test has to reset the window first, as the
    // picture test does. The returned reference belongs to the window and must not outlive it.
    template <typename Pane>
    Pane &showPane(SettingsPane which, ColorScheme scheme = ColorScheme::light)
    {
        if (!window) {
            open(scheme);
        }
        window->choose(which);
        test::drainEvents();
        auto *pane = qobject_cast<Pane *>(window->paneView());
        EXPECT_NE(pane, nullptr);
        return *pane;
    }

    // Presses Space on a switch or button, as a keyboard user does.
    static void press(QWidget *control)
    {
        // A key press needs no coordinates, unlike a mouse click, so it does not depend on where
        // the layout puts the control.
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Space);
    }

    // Waits for the Store's writes to reach the service, then reads the user's data on another device.
    Store &otherDevice()
    {
        // A change shows in the local Store before the service has it. Without this wait the
        // second device could read the data as it was before the last write.
        EXPECT_TRUE(test::waitUntil([this] { return store().isIdle(); }, 10s));
        // The second Store is made once per test and refreshed on later calls, so a later call
        // shows that a change reaches a device already holding older data. It has its own folder
        // and its own in-memory session: what it knows has come through the service, not from
        // files or a sign-in shared with the first Store.
        if (!other) {
            otherClient = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                          std::make_shared<MemorySessionStorage>());
            test::run(otherClient->auth().signIn(Email, Password, CancelToken()));
            other = std::make_unique<Store>(*session->userId(),
                                            StoreOptions{otherFolder.path(), nullptr, otherClient.get()});
        }
        // Runs on each call, also right after the Store was made, so the caller can read the
        // result without waiting again.
        test::run(other->refresh(true), 10s);
        return *other;
    }

    // Stores an unfinished task due yesterday and returns its id. The task is looked up again by
    // id later, since roll-over changes the stored copy and not the one built here.
    QUuid addOverdueTask(const QString &title)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        task.userId = *session->userId();
        task.title = title;
        task.status = TaskStatus::todo;
        task.createdBy = QStringLiteral("user");
        task.createdAt = TimeContext::now();
        task.updatedAt = task.createdAt;
        // The position is the creation time in whole seconds, so tasks added later sort at or
        // after earlier ones. Two added within the same second share a position, which does not
        // matter to tests that find tasks by id.
        task.position = double(task.createdAt.toSecsSinceEpoch());
        task.dueDate = formatDay(TimeContext::now().addDays(-1));
        store().insertTask(task, {}, Activity::Action::created);
        return task.id;
    }
    // The task must exist. A task without a due date gives an empty string, which equals neither
    // today() nor yesterday() and so fails the comparison instead of passing unnoticed.
    QString dueOf(const QUuid &task) { return store().task(task)->dueDate.value_or(QString()); }
    static QString today() { return formatDay(TimeContext::now()); }
    static QString yesterday() { return formatDay(TimeContext::now().addDays(-1)); }

    // The sheet a button opened, once it shows (one closed before may linger until its deletion).
    template <typename Sheet>
    Sheet *sheetOf(QWidget *pane)
    {
        // Stays null when no visible sheet of this type turns up within 5 seconds, so callers
        // assert on the result before using it. The children are listed afresh on each poll
        // because the sheet may be created after the first look.
        Sheet *sheet = nullptr;
        test::waitUntil(
            [&] {
                for (Sheet *candidate : pane->findChildren<Sheet *>()) {
                    if (candidate->isVisible()) {
                        sheet = candidate;
                    }
                }
                return sheet != nullptr;
            },
            5s);
        return sheet;
    }

    // Grabs the sheet alone, not the window behind it. Events are drained first so that pending
    // layout and polish are in the picture. An earlier file of the same name is replaced, so
    // callers add the scheme to the name to keep light and dark apart.
    void saveSheetPicture(QWidget *sheet, const QString &name)
    {
        test::drainEvents();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(sheet->grab().save(path)) << path.toStdString();
    }

    // Every control of the sheet that takes the keyboard has a name a screen reader reads.
    static void expectNamedControls(QWidget *sheet)
    {
        // The policy is tested as a bit: StrongFocus and WheelFocus include TabFocus, while
        // ClickFocus and NoFocus do not. isVisibleTo leaves out rows the sheet hides in its
        // present state, and scroll areas are passed over because they take focus for scrolling
        // rather than as a control to be named.
        for (QWidget *control : sheet->findChildren<QWidget *>()) {
            if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(sheet) &&
                !qobject_cast<QAbstractScrollArea *>(control)) {
                EXPECT_FALSE(test::accessibleName(control).isEmpty()) << control->metaObject()->className();
            }
        }
    }

    // Declared before the client and the Store, so it is destroyed after them: the temporary
    // folder is removed once no Store works in it.
    QTemporaryDir otherFolder;
    std::unique_ptr<BackendClient> otherClient;
    std::unique_ptr<Store> other;
};

// Each switch is moved away from its default: notes from on to off, roll-over from off to on,
// chains from on to off. A second device that merely fell back to the defaults would therefore
// fail all three checks.
TEST_F(WorkflowFiltersService, EachSwitchWritesTheSettingsOnceFromTheDefaultsAndReachesAnotherDevice)
{
    signUp(Email);
    auto &pane = showPane<WorkflowPane>(SettingsPane::lists);
    // With no row stored, the switches have to show the defaults by themselves: notes on,
    // roll-over off, chains on. The write further down must then create the row.
    ASSERT_FALSE(store().settings()) << "a new account has no settings row";
    EXPECT_TRUE(pane.completionNotes()->isChecked());
    EXPECT_FALSE(pane.rollover()->isChecked());
    EXPECT_TRUE(pane.chains()->isChecked());
    EXPECT_FALSE(pane.newRuleButton()->isVisibleTo(&pane));
    // The expected footer is computed for absent settings instead of spelled out, so rewording it
    // does not break this line. The check after roll-over is turned on pins the beginning of the
    // text instead.
    EXPECT_EQ(pane.rolloverSection()->footer()->text(), workflowLook(true, std::nullopt).rolloverFooter);

    // Started once the pane is up, so signals from opening it are not counted. The count runs on
    // through the test: 1, 2 and 3 after the three presses. It is read right after each press, so
    // the Store has to signal within the press itself.
    QSignalSpy changes(&store(), &Store::settingsChanged);
    press(pane.completionNotes());
    ASSERT_EQ(changes.size(), 1) << "one switch, one write of the settings";
    ASSERT_TRUE(store().settings());
    EXPECT_FALSE(store().settings()->completionNotes);
    EXPECT_FALSE(store().settings()->rollover) << "the rest comes from the defaults";
    EXPECT_TRUE(store().settings()->showChains);
    EXPECT_FALSE(pane.completionNotes()->isChecked());
    EXPECT_TRUE(pane.chains()->isChecked());

    press(pane.rollover());
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(pane.newRuleButton()->isVisibleTo(&pane));
    EXPECT_TRUE(pane.ruleRows().isEmpty());
    EXPECT_TRUE(pane.rolloverSection()->footer()->text().startsWith(QStringLiteral("A task left undone moves on")));
    press(pane.chains());
    EXPECT_EQ(changes.size(), 3);

    Store &device = otherDevice();
    ASSERT_TRUE(device.settings());
    EXPECT_FALSE(device.settings()->completionNotes);
    EXPECT_TRUE(device.settings()->rollover);
    EXPECT_FALSE(device.settings()->showChains);

    // Off and on again keeps the rules: the switch changes roll-over alone.
    RolloverRule rule = newRolloverRule();
    // Makes the rule differ from a new one, then saves it through the Store rather than the sheet.
    // The pane has to show the row at once, since the next check does not wait.
    rule.staysOverdue = true;
    store().saveRolloverRule(rule);
    ASSERT_EQ(pane.ruleRows().size(), 1);
    press(pane.rollover());
    EXPECT_FALSE(pane.newRuleButton()->isVisibleTo(&pane));
    EXPECT_EQ(store().settings()->rolloverRules.size(), 1);
    press(pane.rollover());
    EXPECT_EQ(pane.ruleRows().size(), 1);
}

// Adding, editing and deleting each get a task of their own. A task that has rolled over is due
// today and no longer overdue, so it could not show the effect of the next step.
TEST_F(WorkflowFiltersService, AddingEditingAndDeletingRulesRollsOverdueTasksOver)
{
    signUp(Email);
    auto &pane = showPane<WorkflowPane>(SettingsPane::lists);
    press(pane.rollover());

    // "New Rule…" then Escape writes nothing.
    const UserSettings before = *store().settings();
    // The settings were copied before this press, so the comparison after Escape covers the whole
    // row, not just the list of rules.
    press(pane.newRuleButton());
    auto *editor = sheetOf<RolloverRuleEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->destructiveButton(), nullptr) << "a new rule has no Delete";
    EXPECT_EQ(editor->defaultButton()->text(), QStringLiteral("Add"));
    EXPECT_TRUE(editor->everyTask()->isChecked());
    EXPECT_EQ(editor->overduePicker()->currentText(), QStringLiteral("Move on"));
    EXPECT_TRUE(editor->days()->chip(0)->isActive());
    QTest::keyClick(editor, Qt::Key_Escape);
    // The sheet closes through the event loop, so its end is awaited. After this the old editor
    // pointer must not be used; each new sheet is fetched again with sheetOf.
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    EXPECT_EQ(*store().settings(), before);

    // Adding: a task left yesterday moves to today under a rule that skips no day.
    const QUuid first = addOverdueTask(QStringLiteral("File the receipts"));
    press(pane.newRuleButton());
    editor = sheetOf<RolloverRuleEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    // A new rule starts on chip 0. Chip 2 leaves no day skipped, as the explanation confirms with
    // "every day". Without this press the expected date would depend on the weekday of the run,
    // because a rule that skips today could send the task to a later day.
    press(editor->days()->chip(2));
    EXPECT_EQ(editor->explanation()->text(), QStringLiteral("Left undone, a task moves to the next day — every day."));
    // Return goes to the sheet and presses its default button, so saving from the keyboard is
    // covered here as well.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    ASSERT_EQ(store().settings()->rolloverRules.size(), 1);
    EXPECT_EQ(dueOf(first), today());
    ASSERT_EQ(pane.ruleRows().size(), 1);
    // Each row has two labels, first whom the rule covers and then what it does. The size check
    // guards the fixed indexes below it.
    const QList<TextLabel *> texts = pane.ruleRows().at(0)->findChildren<TextLabel *>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts.at(0)->text(), QStringLiteral("Every task"));
    EXPECT_EQ(texts.at(1)->text(), QStringLiteral("Moves to the next day"));

    // Editing: stay overdue first (the days kept), then a second task moves when the rule moves on again.
    auto editFirstRule = [&] {
        // The row is looked up on each call because the pane may build its rows again after a
        // save. Button 0 is Edit and button 1 is Delete.
        QPushButton *edit = pane.ruleRows().at(0)->findChildren<QPushButton *>().at(0);
        EXPECT_EQ(edit->text(), QStringLiteral("Edit"));
        press(edit);
        return sheetOf<RolloverRuleEditor>(&pane);
    };
    editor = editFirstRule();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isNew());
    EXPECT_EQ(editor->destructiveButton()->text(), QStringLiteral("Delete"));
    EXPECT_EQ(editor->defaultButton()->text(), QStringLiteral("Save"));
    // The saved rule skips no day, so this press makes the set {3}. The next step switches to
    // staying overdue, which hides the days row, yet {3} must still be in the saved rule.
    press(editor->days()->dayButton(3));
    editor->overduePicker()->setFocus();
    // Down on a closed combo box picks the next entry without opening the list, here from "Move
    // on" to staying overdue. Key_Up further down goes back the same way.
    QTest::keyClick(editor->overduePicker(), Qt::Key_Down);
    EXPECT_TRUE(editor->rule().staysOverdue);
    EXPECT_FALSE(editor->daysRow()->isVisibleTo(editor));
    EXPECT_EQ(editor->explanation()->text(),
              QStringLiteral("These tasks keep their day and turn red, as they would with roll over off."));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    EXPECT_EQ(store().settings()->rolloverRules.at(0).skipDays, WeekdaySet{3}) << "hidden days are kept";
    // Added while the rule keeps tasks overdue, so the edit that follows is what should bring it
    // to today.
    const QUuid second = addOverdueTask(QStringLiteral("Water the plants"));

    editor = editFirstRule();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor->overduePicker(), Qt::Key_Up);
    // Clears the {3} kept from the previous edit. Left in place, the rule would skip day 3, and
    // the check for today could fail when the test runs on that day.
    press(editor->days()->chip(2));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    EXPECT_EQ(dueOf(second), today());

    // Deleting: with the rule keeping tasks overdue, a third task stays until the rule goes.
    RolloverRule staying = store().settings()->rolloverRules.at(0);
    // The copy stands for the stored rule, so saving it replaces that rule instead of adding
    // another: one press on Delete below leaves the list empty.
    staying.staysOverdue = true;
    store().saveRolloverRule(staying);
    const QUuid third = addOverdueTask(QStringLiteral("Renew the passport"));
    // Fixes the starting point. Without it, the check for today after the deletion would also pass
    // for a task that had moved earlier.
    EXPECT_EQ(dueOf(third), yesterday());
    QPushButton *remove = pane.ruleRows().at(0)->findChildren<QPushButton *>().at(1);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
    press(remove);
    test::drainEvents();
    EXPECT_TRUE(store().settings()->rolloverRules.isEmpty()) << "deleted at once, without a question";
    EXPECT_TRUE(pane.ruleRows().isEmpty());
    // Roll-over is still on and no rule holds the task back any more, so deleting the rule has to
    // move the task in the same step.
    EXPECT_EQ(dueOf(third), today());

    Store &device = otherDevice();
    EXPECT_TRUE(device.settings()->rolloverRules.isEmpty());
    // The date is read from the second Store, which shows that the roll-over was written to the
    // service and not just shown here.
    EXPECT_EQ(device.task(third)->dueDate, today());
}

// "Every task" and the narrower choices exclude each other. Choosing a project turns it off,
// pressing it clears the projects and No project, and pressing it while it is on leaves it on, so
// a rule cannot end up covering nothing that way.
TEST_F(WorkflowFiltersService, RuleEditorProjectsAndDeleteFromTheSheet)
{
    signUp(Email);
    const QUuid alpha = store().createProject(QStringLiteral("Alpha"), ProjectColor::green);
    const QUuid beta = store().createProject(QStringLiteral("Beta"), ProjectColor::orange);
    auto &pane = showPane<WorkflowPane>(SettingsPane::lists);
    press(pane.rollover());
    press(pane.newRuleButton());
    auto *editor = sheetOf<RolloverRuleEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    const QList<QCheckBox *> &toggles = editor->projects()->toggles();
    ASSERT_EQ(toggles.size(), 2);
    EXPECT_EQ(toggles.at(0)->text(), QStringLiteral("Alpha"));
    // Beta is pressed before Alpha on purpose. The toggles stand as Alpha, Beta, but the rule
    // keeps the order of choosing, {beta, alpha}, and the saved row later reads "Beta, Alpha, No
    // project".
    press(toggles.at(1));
    press(toggles.at(0));
    EXPECT_FALSE(editor->everyTask()->isChecked()) << "choosing a project turns Every task off";
    EXPECT_EQ(editor->rule().projectIds, (QList<QUuid>{beta, alpha}));
    press(editor->noProject());
    press(editor->everyTask());
    EXPECT_TRUE(editor->everyTask()->isChecked());
    EXPECT_TRUE(editor->rule().projectIds.isEmpty());
    EXPECT_FALSE(editor->noProject()->isChecked());
    press(editor->everyTask());
    EXPECT_TRUE(editor->everyTask()->isChecked()) << "turning it off by hand changes nothing";
    press(toggles.at(1));
    press(toggles.at(0));
    press(editor->noProject());
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    ASSERT_EQ(pane.ruleRows().size(), 1);
    EXPECT_EQ(pane.ruleRows().at(0)->findChildren<TextLabel *>().at(0)->text(),
              QStringLiteral("Beta, Alpha, No project"));

    QPushButton *edit = pane.ruleRows().at(0)->findChildren<QPushButton *>().at(0);
    press(edit);
    editor = sheetOf<RolloverRuleEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    // The sheet was opened again from the saved rule, so a checked Alpha shows that the choice was
    // stored and loaded back.
    EXPECT_TRUE(editor->projects()->toggles().at(0)->isChecked());
    press(editor->destructiveButton());
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    EXPECT_TRUE(store().settings()->rolloverRules.isEmpty());
}

// Follows one custom filter through its whole life, so the steps depend on each other: added at
// row 3, moved to row 0, hidden, renamed and deleted. A changed step shifts the row numbers used
// after it.
TEST_F(WorkflowFiltersService, MovingHidingAddingEditingAndDeletingFiltersReachAnotherDevice)
{
    signUp(Email);
    auto &pane = showPane<FiltersPane>(SettingsPane::filters);
    FilterListModel &model = *pane.model();
    // The built-in filters of a new account, in the order active, backlog, all. They have a Hide
    // button and no menu, since they can be neither edited nor deleted.
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        ASSERT_NE(pane.controlOn(row), nullptr);
        EXPECT_FALSE(pane.controlOn(row)->row().hasMenu);
    }

    // A new filter: Add is enabled only with a name, and the row lands at the end.
    press(pane.newFilterButton());
    auto *editor = sheetOf<FilterEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->defaultButton()->text(), QStringLiteral("Add"));
    EXPECT_FALSE(editor->defaultButton()->isEnabled());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(editor->isVisible()) << "Return does nothing while Add is disabled";
    editor->name()->setFocus();
    QTest::keyClicks(editor->name(), QStringLiteral("  Focus  "));
    EXPECT_TRUE(editor->defaultButton()->isEnabled());
    press(editor->statusToggle(TaskStatus::backlog));
    press(editor->statusToggle(TaskStatus::done));
    editor->sortPicker()->setFocus();
    QTest::keyClick(editor->sortPicker(), Qt::Key_Down);
    // Started just before Return, so it counts what saving the filter does and nothing from
    // before.
    QSignalSpy settingsChanges(&store(), &Store::settingsChanged);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    ASSERT_EQ(store().customFilters().size(), 1);
    const CustomFilter added = store().customFilters().at(0);
    EXPECT_EQ(added.name, QStringLiteral("Focus")) << "saved without the spaces around it";
    EXPECT_EQ(added.query.statuses, (TaskStatusSet{TaskStatus::doing, TaskStatus::todo, TaskStatus::draft}));
    EXPECT_EQ(added.query.sort, SortRule::priority);
    EXPECT_EQ(settingsChanges.size(), 0) << "adding a filter leaves the settings alone";
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.rows().at(3).title, QStringLiteral("Focus"));
    EXPECT_EQ(model.rows().at(3).summary, QStringLiteral("Doing, Todo, Draft · By priority"));
    ASSERT_NE(pane.controlOn(3), nullptr);
    EXPECT_TRUE(pane.controlOn(3)->row().hasMenu);

    // Alt+Up on the new filter: the first move stores every filter's id. The keys reach the list before a menu
    // command bound to them (the app's "Move task up" is Alt+Up).
    QAction menuCommand(QStringLiteral("Move task up"), window.get());
    // Qt offers a key to the focused widget as a shortcut override before it fires a shortcut. The
    // list has to claim Alt+Up there; otherwise the command would run and the row would stay where
    // it is.
    menuCommand.setShortcut(QKeySequence(Qt::AltModifier | Qt::Key_Up));
    window->addAction(&menuCommand);
    QSignalSpy commands(&menuCommand, &QAction::triggered);
    pane.list()->setFocus();
    pane.list()->setCurrentIndex(model.index(3));
    // Row 3 moves up one place: active, backlog, all, Focus becomes active, backlog, Focus, all.
    // No settings row exists until this move, so the whole order is written and not just the id
    // that moved.
    QTest::keyClick(pane.list(), Qt::Key_Up, Qt::AltModifier);
    const QStringList order = {QStringLiteral("active"), QStringLiteral("backlog"), TaskFilter::custom(added.id).id(),
                               QStringLiteral("all")};
    ASSERT_TRUE(store().settings());
    EXPECT_EQ(store().settings()->filterOrder, order);
    EXPECT_EQ(pane.list()->currentIndex().row(), 2) << "the moved row stays current";
    EXPECT_EQ(commands.size(), 0);
    // The first Down takes the filter from row 2 back to row 3. The second finds no row below and
    // must leave the order as it is.
    QTest::keyClick(pane.list(), Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(pane.list(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(store().settings()->filterOrder.last(), TaskFilter::custom(added.id).id()) << "the end stays the end";
    // A drop hands the same call its source and destination in the whole list.
    ASSERT_TRUE(model.moveRow(QModelIndex(), 3, QModelIndex(), 0));
    // Source 3 and destination 0 put Focus in front and shift the three built-ins down by one,
    // keeping their order.
    EXPECT_EQ(store().settings()->filterOrder,
              (QStringList{TaskFilter::custom(added.id).id(), "active", "backlog", "all"}));
    EXPECT_EQ(model.rows().at(0).title, QStringLiteral("Focus"));

    // Hide and show: the built-in's button, the custom one's menu; hidden rows stay, dimmed.
    FilterRowControl *all = pane.controlOn(3);
    ASSERT_EQ(all->row().title, QStringLiteral("All"));
    QTest::mouseClick(all->toggleButton(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_TRUE(store().settings()->hiddenFilters.contains(QStringLiteral("all")));
    EXPECT_TRUE(model.index(3).data(FilterListModel::HiddenRole).toBool());
    EXPECT_EQ(all->toggleButton()->text(), QStringLiteral("Show"));
    pane.controlOn(0)->hideAction()->trigger();
    test::drainEvents();
    EXPECT_TRUE(store().settings()->hiddenFilters.contains(TaskFilter::custom(added.id).id()));
    EXPECT_EQ(pane.controlOn(0)->hideAction()->text(), QStringLiteral("Show"));

    Store &device = otherDevice();
    ASSERT_EQ(device.customFilters().size(), 1);
    EXPECT_EQ(device.customFilters().at(0).name, QStringLiteral("Focus"));
    EXPECT_EQ(device.settings()->filterOrder, store().settings()->filterOrder);
    EXPECT_EQ(device.settings()->hiddenFilters, store().settings()->hiddenFilters);

    // The pane has one control that moves from row to row, and the calls for row 0 above took it
    // there. It has to be brought back to row 3, or this click would act on the custom filter
    // instead of "All".
    all = pane.controlOn(3);
    QTest::mouseClick(all->toggleButton(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_FALSE(store().settings()->hiddenFilters.contains(QStringLiteral("all")));

    // Edit from the menu: Save, the position and creation time kept; Escape first writes nothing.
    pane.controlOn(0)->editAction()->trigger();
    editor = sheetOf<FilterEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isNew());
    EXPECT_EQ(editor->defaultButton()->text(), QStringLiteral("Save"));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    // Compares the whole filter with the copy taken when it was added, so Escape may not touch a
    // single field.
    EXPECT_EQ(store().customFilters().at(0), added);
    pane.controlOn(0)->editAction()->trigger();
    editor = sheetOf<FilterEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    // Typing goes in at the cursor, so without the selection the new text would be joined to
    // "Focus" instead of replacing it.
    editor->name()->selectAll();
    QTest::keyClicks(editor->name(), QStringLiteral("Deep work"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    EXPECT_EQ(store().customFilters().at(0).name, QStringLiteral("Deep work"));
    EXPECT_EQ(store().customFilters().at(0).position, added.position);
    EXPECT_EQ(store().customFilters().at(0).createdAt, added.createdAt);
    EXPECT_EQ(model.rows().at(0).title, QStringLiteral("Deep work"));

    // Delete from the menu: at once; the settings keep the id, which matches nothing.
    pane.controlOn(0)->deleteAction()->trigger();
    test::drainEvents();
    EXPECT_TRUE(store().customFilters().isEmpty());
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(store().settings()->filterOrder.contains(TaskFilter::custom(added.id).id()));

    // This is the same second Store that held the filter a moment ago, so the refresh has to
    // remove a filter it knows and not merely fail to find one.
    EXPECT_TRUE(otherDevice().customFilters().isEmpty());
}

// The red channel of the most solid pixel of a control's icon: dark dots on a light scheme, light ones on dark.
int iconRed(const QIcon &icon)
{
    // The pixmap can be larger than 14 by 14 on a dense screen, so the loops use the image's own
    // size. ARGB32 keeps colour apart from alpha, so a partly covered edge pixel does not look
    // darker than the ink.
    const QImage image = icon.pixmap(QSize(14, 14)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor solid(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() > solid.alpha()) {
                solid = image.pixelColor(x, y);
            }
        }
    }
    // The search starts at alpha 0 and takes strictly more solid pixels, so a blank icon leaves it
    // at 0 and gives -1. That keeps "nothing drawn" apart from black ink, whose red is 0.
    return solid.alpha() > 0 ? solid.red() : -1;
}

TEST_F(WorkflowFiltersService, PaintedRowsShareOneControlThatClicksKeysAndScreenReadersReach)
{
    signUp(Email);
    // A name with markup characters, because Qt shows a tooltip that looks like rich text as rich
    // text. Unescaped, the tags would vanish and the word would turn bold.
    const QUuid odd = store().createProject(QStringLiteral("<b>Bold</b> & co"), ProjectColor::green);
    // Thirty filters make 33 rows with the built-ins, enough to need scrolling. Their times lie a
    // second apart, which keeps them in the order made: "Filter 1" is row 3 and the first filter
    // names the odd project.
    for (int n = 1; n <= 30; ++n) {
        CustomFilter filter = newCustomFilter(*session->userId(), TimeContext::now().addSecs(n));
        filter.name = QStringLiteral("Filter %1").arg(n);
        if (n == 1) {
            filter.query.projects = ProjectRule::only({odd});
        }
        store().saveCustomFilter(filter);
    }
    auto &pane = showPane<FiltersPane>(SettingsPane::filters);
    FilterListModel &model = *pane.model();
    FilterListView *list = pane.list();
    ASSERT_EQ(model.rowCount(), 33);
    EXPECT_EQ(pane.findChildren<FilterRowControl *>().size(), 1) << "one control, not one per row";
    EXPECT_EQ(list->viewport()->findChildren<QPushButton *>().size(), 1);

    // A summary naming a project shows as written in its tooltip.
    const QModelIndex named = model.index(3);
    ASSERT_TRUE(model.row(3).summary.contains(QStringLiteral("<b>Bold</b> & co")));
    EXPECT_EQ(named.data(Qt::ToolTipRole).toString(), plainToolTip(model.row(3).summary));
    EXPECT_TRUE(named.data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; &amp; co")));

    // A click on a painted "Hide": that row becomes current, its filter hides and the real control stands there.
    const auto *delegate = qobject_cast<FilterRowDelegate *>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The rectangles below depend on the viewport's width. Waiting until it is clearly narrower
    // than the list means the scroll bar has its place; measured earlier, the click could land
    // beside the painted control.
    ASSERT_TRUE(test::waitUntil([&] { return list->viewport()->width() < list->width() - 8; })) << "the list laid out";
    const QRect backlogHide = delegate->controlRect(list->visualRect(model.index(1)), false);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, backlogHide.center());
    // A new account has no settings row until its first write, so the poll checks for the row
    // before looking inside it.
    ASSERT_TRUE(
        test::waitUntil([&] { return store().settings() && store().settings()->hiddenFilters.contains("backlog"); }));
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(list->controlRow(), 1);
    FilterRowControl *control = list->rowControl();
    EXPECT_TRUE(control->isVisible());
    // The real control must cover the painted one exactly, or the row would seem to jump when it
    // becomes current.
    EXPECT_EQ(control->geometry(), delegate->controlRect(list->visualRect(model.index(1)), false));
    EXPECT_EQ(control->toggleButton()->text(), QStringLiteral("Show"));

    // Keyboard: Tab from the list reaches the current row's control; Space presses it.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Tab);
    ASSERT_TRUE(control->toggleButton()->hasFocus());
    QTest::keyClick(control->toggleButton(), Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return !store().settings()->hiddenFilters.contains("backlog"); }));
    // Focus goes back to the list first, since the arrow keys are the list's. Two steps down from
    // row 1 reach row 3, a custom filter, where the same control swaps its Hide button for the
    // menu button.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->controlRow(), 3);
    EXPECT_TRUE(control->menuButton()->isVisible());
    EXPECT_FALSE(control->toggleButton()->isVisible());

    // A screen reader finds each row with its controls as actions, and pressing one acts as a click would.
    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 33);
    QAccessibleInterface *active = rows->child(0);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->role(), QAccessible::ListItem);
    EXPECT_EQ(active->text(QAccessible::Name), QStringLiteral("Active"));
    EXPECT_EQ(active->actionInterface()->actionNames(),
              (QStringList{"Hide", QAccessibleActionInterface::setFocusAction()}));
    QAccessibleInterface *first = rows->child(3);
    EXPECT_EQ(rows->indexOfChild(first), 3);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Filter 1"));
    EXPECT_EQ(first->text(QAccessible::Description), model.row(3).summary);
    EXPECT_EQ(first->actionInterface()->actionNames(),
              (QStringList{"Edit", "Hide", "Delete", QAccessibleActionInterface::setFocusAction()}));
    // Both calls work in screen coordinates, so the centre of a row's rectangle has to lead back
    // to that row's own interface.
    EXPECT_EQ(rows->childAt(first->rect().center().x(), first->rect().center().y()), first);
    // The same controls are the row's children, buttons where the row paints its control.
    ASSERT_EQ(first->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first->child(i)->text(QAccessible::Name), (QStringList{"Edit", "Hide", "Delete"}).at(i));
        EXPECT_EQ(first->child(i)->role(), QAccessible::Button);
        EXPECT_TRUE(first->rect().contains(first->child(i)->rect()));
    }
    ASSERT_EQ(active->childCount(), 1);
    EXPECT_EQ(active->child(0)->text(QAccessible::Name), QStringLiteral("Hide"));
    // Taken before the actions run, so the waits below compare with a fixed id and not with
    // whatever row 3 holds by then.
    const QString firstId = TaskFilter::custom(model.row(3).filter.customFilterId()).id();
    first->actionInterface()->doAction(QStringLiteral("Hide"));
    ASSERT_TRUE(test::waitUntil([&] { return store().settings()->hiddenFilters.contains(firstId); }));
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Filter 1, hidden"));
    EXPECT_TRUE(first->actionInterface()->actionNames().contains(QStringLiteral("Show")));
    first->actionInterface()->doAction(QStringLiteral("Show"));
    ASSERT_TRUE(test::waitUntil([&] { return !store().settings()->hiddenFilters.contains(firstId); }));
    first->actionInterface()->doAction(QStringLiteral("Edit"));
    auto *editor = sheetOf<FilterEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->filter().name, QStringLiteral("Filter 1"));
    editor->reject();
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    QAccessibleInterface *second = rows->child(4);
    second->actionInterface()->doAction(QStringLiteral("Delete"));
    ASSERT_TRUE(test::waitUntil([&] { return model.rowCount() == 32; }));
    // The pointer is still used after the row has gone: the interface has to stay and report
    // itself invalid, because a screen reader may hold on to it.
    EXPECT_FALSE(second->isValid()) << "the row went with its filter";
    EXPECT_EQ(rows->childCount(), 32);
    EXPECT_EQ(rows->child(3), first) << "the other rows keep their interfaces";

    // A light and dark flip tints the control's dots again.
    pane.controlOn(3);
    const int lightRed = iconRed(control->menuButton()->icon());
    // Rules out -1, the value for a blank icon, which would otherwise pass the check for dark ink
    // below 128.
    EXPECT_GE(lightRed, 0);
    EXPECT_LT(lightRed, 128);
    // The palette changes on the open window, with no new pane or control. An icon tinted once and
    // kept would still have red below 128 afterwards.
    window->setPalette(darkPalette());
    test::drainEvents();
    EXPECT_GT(iconRed(control->menuButton()->icon()), 128) << "light dots on the dark scheme";
    savePicture(QStringLiteral("settings-filters-painted-dark"));
}

// Covers two limits: one filter has to stay visible, and a filter needs at least one status as
// well as a name.
TEST_F(WorkflowFiltersService, FilterEditorProjectsAndTheLastVisibleFilter)
{
    signUp(Email);
    const QUuid alpha = store().createProject(QStringLiteral("Alpha"), ProjectColor::green);
    auto &pane = showPane<FiltersPane>(SettingsPane::filters);
    store().setFilterHidden(TaskFilter::active(), true);
    store().setFilterHidden(TaskFilter::backlog(), true);
    // Active and backlog are hidden, so "All" in row 2 is the last one left. A hidden row keeps
    // its button enabled, because there it shows the filter again.
    EXPECT_FALSE(pane.controlOn(2)->toggleButton()->isEnabled()) << "the last filter shown cannot be hidden";
    EXPECT_TRUE(pane.controlOn(0)->toggleButton()->isEnabled());

    press(pane.newFilterButton());
    auto *editor = sheetOf<FilterEditor>(&pane);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->projects()->isVisibleTo(editor));
    editor->projectPicker()->setFocus();
    // Two steps down reach the choice of particular projects. It starts as an empty selection,
    // only({}), and brings up the project toggles; the note for having no projects stays hidden
    // because Alpha exists.
    QTest::keyClick(editor->projectPicker(), Qt::Key_Down);
    QTest::keyClick(editor->projectPicker(), Qt::Key_Down);
    EXPECT_EQ(editor->filter().query.projects, ProjectRule::only({}));
    ASSERT_TRUE(editor->projects()->isVisibleTo(editor));
    EXPECT_FALSE(editor->noProjects()->isVisibleTo(editor));
    press(editor->projects()->toggles().at(0));
    EXPECT_EQ(editor->filter().query.projects, ProjectRule::only({alpha}));
    // All statuses start on, so one press each turns them all off. The name is filled in
    // afterwards, which leaves the missing status as the reason why Add is disabled.
    for (TaskStatus status : filterEditorStatuses()) {
        press(editor->statusToggle(status));
    }
    editor->name()->setFocus();
    QTest::keyClicks(editor->name(), QStringLiteral("Alpha only"));
    EXPECT_FALSE(editor->defaultButton()->isEnabled()) << "no status chosen";
    press(editor->statusToggle(TaskStatus::todo));
    EXPECT_TRUE(editor->defaultButton()->isEnabled());
    press(editor->defaultButton());
    ASSERT_TRUE(test::waitUntil([&] { return pane.editor() == nullptr; }, 5s));
    ASSERT_EQ(store().customFilters().size(), 1);
    EXPECT_EQ(store().customFilters().at(0).query.projects, ProjectRule::only({alpha}));
    EXPECT_EQ(pane.model()->rows().last().summary, QStringLiteral("Todo · Alpha"));
}

// Starts without signUp(), so no Store exists and store() must not be called here. The Filters
// pane then stays open during sign-in, and the same pane object has to swap its note for the list
// by itself.
TEST_F(WorkflowFiltersService, SignedOutPanesShowTheirNoteAndTheChainsSwitchAlone)
{
    auto &workflow = showPane<WorkflowPane>(SettingsPane::lists);
    EXPECT_FALSE(workflow.notesSection()->isVisibleTo(&workflow));
    EXPECT_FALSE(workflow.rolloverSection()->isVisibleTo(&workflow));
    EXPECT_TRUE(workflow.chains()->isChecked());
    press(workflow.chains());
    EXPECT_TRUE(workflow.chains()->isChecked()) << "without a Store the switch ignores changes";

    auto &filters = showPane<FiltersPane>(SettingsPane::filters);
    EXPECT_TRUE(filters.note()->isVisibleTo(&filters));
    EXPECT_FALSE(filters.list()->isVisibleTo(&filters));
    EXPECT_FALSE(filters.newFilterButton()->isVisibleTo(&filters));

    signUp(Email);
    test::drainEvents();
    EXPECT_TRUE(filters.list()->isVisibleTo(&filters)) << "the pane follows sign-in";
    EXPECT_EQ(filters.model()->rowCount(), 3);
}

// The data is made once through the Store and lasts through both rounds; just the window is built
// anew for each scheme. It gives the pictures variety: a rule for one project, a rule for tasks
// without one that stay overdue, a filter with a project and a due date, and a hidden built-in.
TEST_F(WorkflowFiltersService, PicturesOfThePanesAndSheetsInLightAndDarkWithNamedControls)
{
    signUp(Email);
    const QUuid site = store().createProject(QStringLiteral("Website relaunch"), ProjectColor::purple);
    store().createProject(QStringLiteral("Garden"), ProjectColor::green);
    store().setRollover(true);
    RolloverRule weekend = newRolloverRule();
    weekend.projectIds = {site};
    store().saveRolloverRule(weekend);
    RolloverRule stays = newRolloverRule();
    stays.noProject = true;
    stays.staysOverdue = true;
    store().saveRolloverRule(stays);
    CustomFilter focus = newCustomFilter(*session->userId(), TimeContext::now());
    focus.name = QStringLiteral("Website this week");
    focus.query.projects = ProjectRule::only({site});
    focus.query.due = DueRule::nextSevenDays;
    store().saveCustomFilter(focus);
    store().setFilterHidden(TaskFilter::backlog(), true);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // showPane() keeps an existing window whatever scheme it is given, so the window of the
        // round before has to go and a new one be opened in the right scheme.
        window.reset();
        open(scheme);
        auto &workflow = showPane<WorkflowPane>(SettingsPane::lists, scheme);
        savePicture(QStringLiteral("settings-workflow-rules-") + suffix);
        workflow.editRule(store().settings()->rolloverRules.at(0));
        auto *ruleEditor = sheetOf<RolloverRuleEditor>(&workflow);
        ASSERT_NE(ruleEditor, nullptr);
        // Checks that the layout has not stretched the sheet beyond its set size, for instance
        // through a long text.
        EXPECT_EQ(ruleEditor->size(), RolloverRuleEditor::Size);
        saveSheetPicture(ruleEditor, QStringLiteral("settings-rule-editor-") + suffix);
        expectNamedControls(ruleEditor);
        ruleEditor->reject();
        // The sheet has to be gone before the window turns to the next pane, or it could get in
        // the way of the next picture.
        ASSERT_TRUE(test::waitUntil([&] { return workflow.editor() == nullptr; }, 5s));

        auto &filters = showPane<FiltersPane>(SettingsPane::filters, scheme);
        savePicture(QStringLiteral("settings-filters-list-") + suffix);
        filters.editFilter(focus);
        auto *filterEditor = sheetOf<FilterEditor>(&filters);
        ASSERT_NE(filterEditor, nullptr);
        EXPECT_EQ(filterEditor->size(), FilterEditor::Size);
        saveSheetPicture(filterEditor, QStringLiteral("settings-filter-editor-") + suffix);
        expectNamedControls(filterEditor);
        filterEditor->reject();
        ASSERT_TRUE(test::waitUntil([&] { return filters.editor() == nullptr; }, 5s));
    }
}

} // namespace
} // namespace tandro
