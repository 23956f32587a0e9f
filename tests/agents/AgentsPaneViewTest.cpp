// The Agents and Usage Limits panes offscreen on a signed-in Store whose lists the test sets: which blocks show,
// what the rows say, the keyboard and screen-reader reach of every control, the sheets, and pictures of each screen
// in light and dark for a reviewer.
#include "RouteEditorFixture.h"
#include "agents/AgentsPane.h"
#include "agents/AgentsPaneRules.h"
#include "agents/ProjectFolderRows.h"
#include "agents/RevealedKeySheet.h"
#include "agents/ScheduledSends.h"
#include "agents/UsagePane.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/StoreTestSeam.h"
#include "ui/Appearance.h"
#include "ui/GrowingTextEdit.h"
#include "ui/Pill.h"
#include "ui/SettingsForm.h"
#include "ui/ShimmerText.h"
#include "ui/TextLabel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro::test {
namespace {

using State = ScheduledDelegation::State;

// Keeps the pictures beside the test program, wherever the tests are started from. mkpath() also
// succeeds when the folder is already there, so each caller can ask for it again.
QString pictureFolder()
{
    const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pictures-agents"));
    QDir().mkpath(folder);
    return folder;
}

// Saves `widget` in light and in dark.
void savePictures(QWidget *widget, const QString &name)
{
    // Light first, then dark, each saved under its own suffix: "key-sheet" gives
    // key-sheet-light.png and key-sheet-dark.png. The pictures are not compared with anything;
    // only saving them is checked.
    for (const bool dark : {false, true}) {
        widget->setPalette(dark ? darkPalette() : lightPalette());
        // The palette change has to reach the child widgets and their layouts before the widget is
        // grabbed.
        drainEvents();
        const QString path =
            QDir(pictureFolder()).filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }
    // Puts light back so that the checks after the pictures don't run on the dark palette.
    widget->setPalette(lightPalette());
}

// Every control a person works is reachable by Tab and has a name and role for screen readers.
void expectReachableAndNamed(QWidget *root, const QList<QWidget *> &controls)
{
    for (QWidget *control : controls) {
        // An ASSERT here leaves only this helper, so the remaining controls go unchecked while the
        // calling test goes on.
        ASSERT_NE(control, nullptr);
        // Adds the control's class to each failure message, which would otherwise not tell which
        // entry of the list failed.
        SCOPED_TRACE(control->metaObject()->className());
        // Tests the Tab bit alone: StrongFocus includes it and passes, while ClickFocus does not.
        EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << accessibleName(control).toStdString();
        EXPECT_FALSE(accessibleName(control).isEmpty());
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(face, nullptr);
        EXPECT_NE(face->role(), QAccessible::NoRole);
        // Asks whether the control would show if the root were shown, so a control inside a hidden
        // section fails even though it exists.
        EXPECT_TRUE(control->isVisibleTo(root));
    }
}

// Puts known rows into a signed-in Store and checks how the panes present them. A pane's load
// replaces the Store's lists with the server's, so the order matters throughout: show, wait for
// the load, then set the rows. The ids come from small numbers, so a test can name the row it
// expects.
class AgentsPaneViewTest : public RouteEditorFixture
{
protected:
    // Fixes the time zone and the locale, so that texts such as "Updated 1 min. ago" don't depend
    // on the settings of the machine.
    AgentsPaneViewTest()
        : time("Europe/London", QLocale(QLocale::English, QLocale::UnitedStates), QDateTime::currentDateTimeUtc())
    {}

    // The number becomes the first field of the id and the rest stays the same, so id(102) is
    // equal wherever it is written. The makers below keep to ranges of their own: routes from 100,
    // sends from 300 and tasks from 400.
    QUuid id(int n) const { return QUuid(quint32(n), 1, 1, 1, 1, 1, 1, 1, 1, 1, 1); }

    Webhook route(int n, const QString &name, Webhook::Kind kind)
    {
        Webhook made;
        made.id = id(100 + n);
        made.userId = *session->userId();
        made.name = name;
        made.kind = kind;
        if (kind == Webhook::Kind::url) {
            made.url = QStringLiteral("https://www.hooks.example.com/in/%1").arg(n);
        } else {
            made.runner = AIRunner::claude;
            made.model = QStringLiteral("opus");
        }
        return made;
    }

    // Can be called again after a load: the lists are simply set anew, and the projects are made
    // only the first time. Needs signUp() for the user id.
    void fillStore()
    {
        const QUuid user = *session->userId();
        StoreTestSeam(*store()).setWebhooks({route(1, QStringLiteral("Claude Code"), Webhook::Kind::mac),
                                             route(2, QStringLiteral("Zapier"), Webhook::Kind::url),
                                             route(3, QStringLiteral("Codex nightly"), Webhook::Kind::mac)});
        AgentKey key;
        key.id = id(200);
        key.userId = user;
        key.name = QStringLiteral("Cursor");
        key.keyPrefix = QStringLiteral("bv_Ab3dE9x");
        StoreTestSeam(*store()).setAgentKeys({key});
        // The projects are created through the Store and not set by the seam. If there are some
        // already, n starts at 4, past the limit, and the loop does nothing. Otherwise 1, 2 and 3
        // give Site, App and Docs the colours numbered 2, 4 and 6.
        for (int n = store()->projects().isEmpty() ? 1 : 4; n <= 3; ++n) {
            store()->createProject(
                QStringList{QStringLiteral("Site"), QStringLiteral("App"), QStringLiteral("Docs")}.at(n - 1),
                ProjectColor(n * 2));
        }
        // Lets the new projects reach the server before a test goes on, so their writes don't mix
        // with its own.
        ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
        // Only the first project gets a folder, so the other two show what stands in for one.
        StoreTestSeam(*store()).setProjectFolders({{store()->projects().first().id, QStringLiteral("~/code/site")}});
    }

    // Shows the pane at `size` and waits for its load, which reads the server's (empty) lists; the test's rows come
    // back afterwards.
    void showLoaded(AgentsPane &pane, QSize size)
    {
        pane.resize(size);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        // If the load doesn't end in time this returns without filling the Store. Callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE, since an ASSERT in a helper doesn't stop the test by
        // itself.
        ASSERT_TRUE(waitUntil([&] { return !pane.loading().isRunning(); }, std::chrono::seconds(10)));
        fillStore();
    }

    // Every send goes to route 101, which a test has to put in the Store for its name to show. Its
    // task id, 400 and up, belongs to no task the tests make.
    ScheduledDelegation send(int n, State state, const QDateTime &at, const QString &message = QString())
    {
        ScheduledDelegation made;
        made.id = id(300 + n);
        made.userId = *session->userId();
        made.taskId = id(400 + n);
        made.webhookId = id(101);
        made.status = state;
        made.sendAt = at;
        made.message = message;
        made.createdAt = at;
        return made;
    }

    // A member, so the context stays in force for the whole test body.
    ScopedTimeContext time;
};

// Walks through the pane from top to bottom, then opens the folders and works them by keyboard
// alone, and last takes away what each optional block depends on to see the block go.
TEST_F(AgentsPaneViewTest, ThePaneShowsItsBlocksAndEveryControlIsReachableAndNamed)
{
    signUp();
    fillStore();
    AgentsPane pane(*controller, listener.get(), clock);
    ASSERT_NO_FATAL_FAILURE(showLoaded(pane, QSize(640, 1300)));

    EXPECT_EQ(pane.routes()->rowCount(), 3);
    EXPECT_EQ(pane.routes()->data(pane.routes()->index(1), AgentListModel::TrailingRole).toString(),
              QStringLiteral("hooks.example.com"));
    EXPECT_EQ(pane.keys()->data(pane.keys()->index(0), AgentListModel::TrailingRole).toString(),
              QStringLiteral("bv_Ab3dE9x…"));
    EXPECT_TRUE(pane.scheduleSwitch()->isChecked()) << "no settings row: on";
    EXPECT_TRUE(pane.waitingEntry()->isVisibleTo(&pane));
    EXPECT_EQ(pane.waitingSummary()->text(), QStringLiteral("Nothing scheduled."));
    EXPECT_TRUE(pane.folderSection()->isVisibleTo(&pane));
    EXPECT_EQ(pane.folderSummary()->text(), QStringLiteral("1 project has a folder"));
    EXPECT_FALSE(pane.setupGuideButton()->isEnabled()) << "this build names no website";
    EXPECT_EQ(pane.setupGuideButton()->toolTip(), QStringLiteral("No website is set for this build."));

    // The folders open with their rows, one per project, on every Mac.
    QTest::mouseClick(pane.folderToggle(), Qt::LeftButton);
    EXPECT_TRUE(pane.showsProjectFolders());
    ASSERT_NE(pane.folderRows(), nullptr);
    ProjectFolderRows *folders = pane.folderRows();
    EXPECT_EQ(folders->model()->rowCount(), 3);
    EXPECT_FALSE(folders->macPicker()->isVisibleTo(&pane)) << "fewer than two Macs";
    EXPECT_EQ(folders->row(0).text, QStringLiteral("~/code/site"));
    // Opening the section changes the layout, which must settle before positions and visibility
    // are checked.
    drainEvents();

    // The folder list stands here as one control: its rows are painted, not widgets, and are
    // reached with the arrow keys inside it.
    QList<QWidget *> controls{pane.copyMCPButton(), pane.keyList(),        pane.newKeyButton(),
                              pane.routeList(),     pane.newRouteButton(), pane.scheduleSwitch(),
                              pane.manageButton(),  pane.folderToggle(),   folders->list()};
    expectReachableAndNamed(&pane, controls);
    // Each folder row is one element for a screen reader, naming its project and its folder (or what stands in).
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(folders->list());
    ASSERT_NE(list, nullptr);
    QStringList rowNames;
    // Reads the rows as a screen reader would, child by child, and keeps their order for the
    // comparison.
    for (int i = 0; i < list->childCount(); ++i) {
        rowNames.append(list->child(i)->text(QAccessible::Name));
    }
    EXPECT_EQ(rowNames, (QStringList{QStringLiteral("Site, ~/code/site"), QStringLiteral("App, Route's folder"),
                                     QStringLiteral("Docs, Route's folder")}));
    // From the keyboard: Tab reaches the list, Down moves to a row, Return opens its field, named for its project.
    folders->list()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(folders->list(), Qt::Key_Down);
    QTest::keyClick(folders->list(), Qt::Key_Return);
    // Rows count from 0, so this is App: the focus started on Site and Down moved one on.
    ASSERT_EQ(folders->editingRow(), 1);
    EXPECT_TRUE(folders->editor()->hasFocus());
    EXPECT_EQ(accessibleName(folders->editor()), QStringLiteral("Folder of App"));
    // The one field is placed over the row it edits, and it must lie inside the visible part of
    // the list or the typing would be out of sight.
    EXPECT_TRUE(folders->list()->viewport()->rect().contains(folders->editor()->geometry()));
    // A relative path, which the rows refuse, so the move away from this row also shows what a
    // failed save leaves behind.
    QTest::keyClicks(folders->editor(), QStringLiteral("code/app"));
    QTest::keyClick(folders->editor(), Qt::Key_Down);
    EXPECT_EQ(folders->editingRow(), 2) << "Down in the field moves to the next row's folder";
    EXPECT_EQ(folders->row(1).problem, QStringLiteral("Use ~, ~/something or a full path starting with /."))
        << "the row left was saved, and refused";
    // Each layout up the form takes a turn of the event loop to follow the row that grew.
    EXPECT_TRUE(waitUntil([folders] { return folders->height() == folders->sizeHint().height(); }));
    savePictures(&pane, QStringLiteral("agents-folders-editing"));
    pane.folderToggle()->setFocus();
    EXPECT_EQ(folders->editingRow(), -1) << "the field folds away when the focus moves on";
    // Taller than before, so that the opened folders fit into the picture.
    pane.resize(640, 1500);
    savePictures(&pane, QStringLiteral("agents-pane-folders-open"));

    // Only URL routes: no folder block, even while open.
    StoreTestSeam(*store()).setWebhooks({route(2, QStringLiteral("Zapier"), Webhook::Kind::url)});
    // The section was left open above, so this shows that the routes decide about it and not the
    // toggle.
    EXPECT_FALSE(pane.folderSection()->isVisibleTo(&pane));
    // The switch off with nothing open hides the entry; one failed send brings it back.
    store()->setScheduleDelegate(false);
    EXPECT_FALSE(pane.scheduleSwitch()->isChecked());
    EXPECT_FALSE(pane.waitingEntry()->isVisibleTo(&pane));
    // A failed send counts as open because a person still has to deal with it, so the entry must
    // stay reachable with the switch off.
    StoreTestSeam(*store()).setScheduledDelegations({send(1, State::failed, TimeContext::now().addSecs(-60))});
    EXPECT_TRUE(pane.waitingEntry()->isVisibleTo(&pane));
    EXPECT_EQ(pane.waitingSummary()->text(), QStringLiteral("1 failed"));
}

// The buttons drawn in the route and key rows are controls of their rows for a screen reader, named by their help,
// and pressing one does what its click does; the schedule switch acts on a screen reader's Toggle.
TEST_F(AgentsPaneViewTest, AScreenReaderFindsAndPressesTheButtonsDrawnInTheRows)
{
    signUp();
    fillStore();
    AgentsPane pane(*controller, listener.get(), clock);
    // This replaces the lists once more, so the accessible children are looked up only afterwards.
    ASSERT_NO_FATAL_FAILURE(showLoaded(pane, QSize(640, 1000)));

    QAccessibleInterface *routes = QAccessible::queryAccessibleInterface(pane.routeList());
    ASSERT_NE(routes, nullptr);
    ASSERT_EQ(routes->childCount(), 3);
    QAccessibleInterface *second = routes->child(1);
    EXPECT_EQ(second->text(QAccessible::Name), QStringLiteral("Zapier, hooks.example.com"));
    // The children come in the order of the buttons: 0 edits and 1 deletes, the same numbers that
    // buttonRect() and buttonClicked() use.
    ASSERT_EQ(second->childCount(), 2);
    EXPECT_EQ(second->child(0)->text(QAccessible::Name), QStringLiteral("Edit the route"));
    EXPECT_EQ(second->child(1)->text(QAccessible::Name), QStringLiteral("Delete the route"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(second->child(i)->role(), QAccessible::Button);
        // A screen reader places its pointer by these rectangles, so a button must lie within its
        // own row.
        EXPECT_TRUE(second->rect().contains(second->child(i)->rect()));
    }
    QAccessibleInterface *keys = QAccessible::queryAccessibleInterface(pane.keyList());
    ASSERT_EQ(keys->childCount(), 1);
    // A key can't be edited, so its row has a single button.
    ASSERT_EQ(keys->child(0)->childCount(), 1);
    EXPECT_EQ(keys->child(0)->child(0)->text(QAccessible::Name), QStringLiteral("Revoke the key"));

    second->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press is acted on after the event it came in, so the editor isn't open at once.
    ASSERT_TRUE(waitUntil([&] { return pane.routeEditor() != nullptr; }));
    // Child 1 is the second row, which holds id(102).
    EXPECT_EQ(pane.editing()->id(), uuidText(id(102)));
    pane.routeEditor()->reject();
    ASSERT_TRUE(waitUntil([&] { return pane.routeEditor() == nullptr; }));
    // The row offers the deletion itself as an action, under the same words as the button, so it
    // can be done without going down to the child.
    routes->child(1)->actionInterface()->doAction(QStringLiteral("Delete the route"));
    EXPECT_TRUE(waitUntil([&] { return store()->webhooks().size() == 2; }));

    // Starts from off, so that one toggle has to turn the switch on.
    store()->setScheduleDelegate(false);
    ASSERT_FALSE(pane.scheduleSwitch()->isChecked());
    QAccessible::queryAccessibleInterface(pane.scheduleSwitch())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(pane.scheduleSwitch()->isChecked());
    ASSERT_TRUE(store()->settings().has_value());
    // Checks the stored setting too: a toggle that moved only the widget would pass the check
    // before.
    EXPECT_TRUE(scheduleSwitchIsOn(store()->settings()));
}

// The settings window makes the pane afresh for each visit: leaving it while a deleted route's row still collapses
// takes the pane away in the middle of that motion.
TEST_F(AgentsPaneViewTest, ThePaneGoesWhileADeletedRouteStillCollapses)
{
    signUp();
    fillStore();
    // Held by a pointer so that the test can destroy the pane at a chosen moment.
    auto pane = std::make_unique<AgentsPane>(*controller, listener.get(), clock);
    ASSERT_NO_FATAL_FAILURE(showLoaded(*pane, QSize(640, 1000)));
    pane->deleteRoute(id(102));
    // Proves that the collapse is still under way; with the row already gone, the reset below
    // would test nothing.
    ASSERT_TRUE(pane->routes()->rows().at(1).isLeaving);
    pane.reset();
    // Delivers whatever the motion had queued, which now has to cope without a pane.
    drainEvents();
    EXPECT_EQ(store()->webhooks().size(), 2);
}

// The Store drops a deleted route at once, while the pane's list keeps the row, marked isLeaving,
// until it has collapsed. The checks compare both sides through a deletion, a second one during
// the first, a route that comes back and a hidden pane.
TEST_F(AgentsPaneViewTest, RouteRowsEditByKeyAndDoubleClickAndDeleteWithoutAsking)
{
    signUp();
    fillStore();
    AgentsPane pane(*controller, listener.get(), clock);
    ASSERT_NO_FATAL_FAILURE(showLoaded(pane, QSize(640, 1000)));

    // "New Route" opens its menu at once; "Webhook URL…" opens the editor on a new URL route.
    QMenu *menu = pane.newRouteButton()->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(pane.newRouteButton()->popupMode(), QToolButton::InstantPopup);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Claude Code or Codex on This Mac…"));
    // Triggered without opening the menu, whose own event loop would hold up the test.
    menu->actions().at(1)->trigger();
    ASSERT_NE(pane.routeEditor(), nullptr);
    // A route not yet saved has no id of its own, so a fixed word marks it; a saved one is named
    // by its id, as below.
    EXPECT_EQ(pane.editing()->id(), QStringLiteral("new-url"));
    pane.routeEditor()->reject();
    ASSERT_TRUE(waitUntil([&] { return pane.routeEditor() == nullptr; }));
    EXPECT_FALSE(pane.editing().has_value());

    // Return on a row edits it; a double click does the same.
    pane.routeList()->setFocus();
    pane.routeList()->setCurrentIndex(pane.routes()->index(1));
    QTest::keyClick(pane.routeList(), Qt::Key_Return);
    ASSERT_NE(pane.routeEditor(), nullptr);
    EXPECT_EQ(pane.editing()->id(), uuidText(id(102)));
    pane.routeEditor()->reject();
    ASSERT_TRUE(waitUntil([&] { return pane.routeEditor() == nullptr; }));
    const QRect first = pane.routeList()->visualRect(pane.routes()->index(0));
    QTest::mouseDClick(pane.routeList()->viewport(), Qt::LeftButton, {}, first.center() - QPoint(100, 0));
    ASSERT_NE(pane.routeEditor(), nullptr);
    EXPECT_EQ(pane.editing()->id(), uuidText(id(101)));
    pane.routeEditor()->reject();
    ASSERT_TRUE(waitUntil([&] { return pane.routeEditor() == nullptr; }));

    // Delete takes the route out of the Store at once, without asking; its row collapses where it stood and then
    // leaves the list on its own, the rows around it staying as they were.
    QSignalSpy removed(pane.routes(), &QAbstractItemModel::rowsRemoved);
    // A reset would make all the rows afresh and break off the collapse, so none may happen; the
    // removals are counted apart from it.
    QSignalSpy reset(pane.routes(), &QAbstractItemModel::modelReset);
    pane.routeList()->setCurrentIndex(pane.routes()->index(1));
    // Measured before the deletion, since a later reading may already be part of the way down.
    const int fullHeight = pane.routeList()->height();
    QTest::keyClick(pane.routeList(), Qt::Key_Delete);
    EXPECT_EQ(store()->webhooks().size(), 2);
    EXPECT_EQ(pane.routeEditor(), nullptr) << "no confirmation";
    ASSERT_EQ(pane.routes()->rowCount(), 3) << "still there, on its way out";
    EXPECT_TRUE(pane.routes()->rows().at(1).isLeaving);
    ASSERT_TRUE(waitUntil([&] { return pane.routeList()->height() < fullHeight; })) << "it collapses";
    // The share of the row that still shows: 1.0 is whole, and it falls while the row collapses.
    EXPECT_LT(pane.routes()->rows().at(1).shown, 1.0);

    // A second deletion while it collapses: Delete again on the same row does nothing more, and its trash button
    // takes no click; another row's trash button deletes that route too, and both rows go.
    QTest::keyClick(pane.routeList(), Qt::Key_Delete);
    // The buttons are painted by the delegate, so a click is aimed at the rectangle it works out
    // for button 1 of a row.
    AgentRowDelegate *delegate = qobject_cast<AgentRowDelegate *>(pane.routeList()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QRect leaving = pane.routeList()->visualRect(pane.routes()->index(1));
    QTest::mouseClick(pane.routeList()->viewport(), Qt::LeftButton, {}, delegate->buttonRect(leaving, 1).center());
    // Gives the click time to be handed on, so that the unchanged count below means it was refused
    // and not merely late.
    drainEvents();
    EXPECT_EQ(store()->webhooks().size(), 2);
    const QRect row = pane.routeList()->visualRect(pane.routes()->index(0));
    QTest::mouseClick(pane.routeList()->viewport(), Qt::LeftButton, {}, delegate->buttonRect(row, 1).center());
    ASSERT_TRUE(waitUntil([&] { return store()->webhooks().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return pane.routes()->rowCount() == 1; }));
    // Rows 101 and 102 have gone by now, so the route left over is 103.
    EXPECT_EQ(pane.routes()->rows().first().id, id(103));
    EXPECT_FALSE(pane.routes()->rows().first().isLeaving);
    EXPECT_EQ(removed.size(), 2) << "each row removed on its own";
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(pane.routeList()->height(), AgentRowDelegate::RowHeight);
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    // Read again once the server has answered: neither deleted route may have come back.
    EXPECT_EQ(store()->webhooks().size(), 1);

    // A route that comes back while its row goes (its deletion failed and the Store put it back) stays, whole.
    const QList<Webhook> kept = store()->webhooks();
    pane.deleteRoute(id(103));
    ASSERT_TRUE(pane.routes()->rows().first().isLeaving);
    // Waits until the row has lost some height, so that coming back has something to undo.
    ASSERT_TRUE(waitUntil(
        [&] { return pane.routeList()->visualRect(pane.routes()->index(0)).height() < AgentRowDelegate::RowHeight; }));
    // Setting the old list again does what the Store does when it puts a route back after a failed
    // deletion.
    StoreTestSeam(*store()).setWebhooks(kept);
    EXPECT_FALSE(pane.routes()->rows().first().isLeaving);
    // The share shown, the height of the list and the height of the row are checked apart, as each
    // could be left at its half-collapsed value.
    EXPECT_EQ(pane.routes()->rows().first().shown, 1.0);
    EXPECT_EQ(pane.routeList()->height(), AgentRowDelegate::RowHeight);
    EXPECT_EQ(pane.routeList()->visualRect(pane.routes()->index(0)).height(), AgentRowDelegate::RowHeight);
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    // Checked after the writes have settled: the broken-off collapse must not remove the row later
    // on.
    EXPECT_EQ(pane.routes()->rowCount(), 1);

    // While the pane is hidden a deleted route goes at once.
    pane.hide();
    pane.deleteRoute(id(103));
    // There is no wait before this: with nobody to see a motion, the row must be gone when
    // deleteRoute() returns.
    EXPECT_EQ(pane.routes()->rowCount(), 0);
}

// Fills the folder section with forty projects to show that the cost doesn't grow by a widget for
// each row, and that a change from elsewhere leaves the row being typed in alone.
TEST_F(AgentsPaneViewTest, ManyFoldersPaintAsOneListWithOneField)
{
    signUp();
    fillStore();
    QList<Project> projects;
    ProjectFolders folders;
    const QStringList names{QStringLiteral("Website"), QStringLiteral("Mobile app"), QStringLiteral("Docs"),
                            QStringLiteral("Billing service with a rather long name that has to be shortened"),
                            QStringLiteral("Infra")};
    for (int n = 0; n < 40; ++n) {
        Project project;
        project.id = id(500 + n);
        project.userId = *session->userId();
        // The five names repeat, with the number added from the sixth on: row 0 is "Website" and
        // row 5 "Website 5".
        project.name = names.at(n % names.size()) + (n >= names.size() ? QStringLiteral(" %1").arg(n) : QString());
        project.color = toWire(ProjectColor(n % 10));
        project.position = n;
        projects.append(project);
        // Every third project gets a folder. Row 3 has both the long name and the long path, so
        // the two compete for the width of one row.
        if (n % 3 == 0) {
            folders.insert(project.id, n == 3 ? QStringLiteral("~/work/clients/acme/billing/services/api/v2")
                                              : QStringLiteral("~/code/p%1").arg(n));
        }
    }
    AgentsPane pane(*controller, listener.get(), clock);
    pane.resize(640, 900);
    pane.setShowsProjectFolders(true);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(waitUntil([&] { return !pane.loading().isRunning(); }, std::chrono::seconds(10)));
    // The load read the server's (empty) lists; the test's rows come back.
    fillStore();
    // Set after fillStore(), whose three projects and one folder would otherwise replace these.
    StoreTestSeam(*store()).setProjects(projects);
    StoreTestSeam(*store()).setProjectFolders(folders);
    ProjectFolderRows *rows = pane.folderRows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->model()->rowCount(), 40);
    // No widget per row: the one field, and it shows only on the row being edited.
    EXPECT_EQ(rows->findChildren<QLineEdit *>().size(), 1);
    EXPECT_FALSE(rows->editor()->isVisible());
    // Each row has the plain height here; a row showing a problem is taller, which would break
    // this sum.
    EXPECT_EQ(rows->list()->height(), 40 * ProjectFolderDelegate::LineHeight);
    rows->edit(4);
    // Saves without anything typed. Row 4 has no folder, since 4 isn't a multiple of 3, and
    // leaving it that way is no error.
    rows->save(4);
    EXPECT_EQ(rows->row(4).problem, std::nullopt) << "unchanged: nothing to say";
    // The field is still open on row 4 after the save, so the typing goes there.
    QTest::keyClicks(rows->editor(), QStringLiteral("/srv/infra"));
    // Folders changed elsewhere: the row being typed in keeps what is typed, the others take the new folders.
    ProjectFolders moved = folders;
    // Row 0 is id(500) and row 4 is id(504), so one change hits a resting row and the other the
    // row being edited.
    moved.insert(id(500), QStringLiteral("~/moved"));
    moved.insert(id(504), QStringLiteral("~/elsewhere"));
    StoreTestSeam(*store()).setProjectFolders(moved);
    EXPECT_EQ(rows->row(0).text, QStringLiteral("~/moved"));
    EXPECT_EQ(rows->row(4).text, QStringLiteral("/srv/infra"));
    EXPECT_EQ(rows->editor()->text(), QStringLiteral("/srv/infra"));
    ASSERT_TRUE(waitUntil([rows] { return rows->height() == rows->sizeHint().height(); }));
    savePictures(rows, QStringLiteral("agents-pane-many-folders"));
}

// Builds the sheet from plain values, so no key has to be created, and moves the fixture's clock
// instead of waiting for the copied mark to go.
TEST_F(AgentsPaneViewTest, TheKeySheetShowsTheKeyOnceAndCopiesWriteTheClipboard)
{
    signUp();
    QWidget host;
    host.resize(700, 600);
    host.show();
    const QString key = QStringLiteral("bv_0123456789abcdefghijklmnopqrstuvwxyzABCDEFG");
    RevealedKeySheet sheet(QStringLiteral("Claude Code"), key, QUrl(QStringLiteral("https://tandro.example/mcp")),
                           QUrl(QStringLiteral("https://tandro.example/api/agent")), clock, &host);
    // open() returns at once, unlike exec(), so the test can go on working the sheet.
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.size(), RevealedKeySheet::Size);
    ASSERT_EQ(sheet.rows().size(), 5);
    EXPECT_EQ(sheet.nameHeader()->text(), QStringLiteral("Claude Code"));

    // Row 2 holds the MCP address given to the constructor.
    CopyRow *row = sheet.rows().at(2);
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("https://tandro.example/mcp"));
    EXPECT_TRUE(row->copied());
    // The mark lasts 1.5 s from the first copy. The second click comes at 0.7 s, and 0.8 s more
    // makes 1.5 s, when the mark is gone: copying again doesn't prolong it.
    clock.advance(std::chrono::milliseconds(700));
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    clock.advance(std::chrono::milliseconds(800));
    EXPECT_FALSE(row->copied()) << "1.5 s after the first copy";

    QList<QWidget *> controls;
    for (CopyRow *each : sheet.rows()) {
        controls.append(each->copyButton());
    }
    controls.append(sheet.defaultButton());
    expectReachableAndNamed(&sheet, controls);
    savePictures(&sheet, QStringLiteral("key-sheet"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
}

// Compares the pane and the key sheet with and without a site. A new pane is made for each case,
// inside its own block, so the first has gone before the site changes.
TEST_F(AgentsPaneViewTest, TheSetUpLinesCarryTheServicesAddressOrSayThereIsNone)
{
    signUp();
    // Names and creates the key without the dialog. It gives null if no sheet opens in time, so
    // each caller checks the result before using it.
    const auto newKeySheet = [this](AgentsPane &pane) {
        pane.setNewKeyName(QStringLiteral("Script"));
        pane.createKey();
        EXPECT_TRUE(waitUntil([&pane] { return pane.keySheet() != nullptr; }, std::chrono::seconds(10)));
        return pane.keySheet();
    };

    // A build that names no web site, with nothing to stand in for one: no bare "/mcp" to paste anywhere.
    SiteLinks::resetForTesting();
    {
        AgentsPane pane(*controller, listener.get(), clock);
        pane.resize(640, 900);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        EXPECT_EQ(pane.mcpURLLabel()->text(), QStringLiteral("Unavailable — no website is set for this build."));
        EXPECT_FALSE(pane.copyMCPButton()->isEnabled());
        // A known text goes in first, so that a copy which wrongly wrote something would show.
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"), QClipboard::Clipboard);
        pane.copyMCPURL();
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("kept"));
        savePictures(&pane, QStringLiteral("agents-pane-no-website"));

        RevealedKeySheet *sheet = newKeySheet(pane);
        ASSERT_NE(sheet, nullptr);
        // The other four lines need the service's address or the agent API's, so without a site
        // only the key is left.
        ASSERT_EQ(sheet->rows().size(), 1) << "only the key";
        ASSERT_NE(sheet->unavailableText(), nullptr);
        EXPECT_TRUE(sheet->unavailableText()->isVisibleTo(sheet));
        EXPECT_EQ(sheet->unavailableText()->text(),
                  QStringLiteral("The set-up lines are unavailable: no website is set for this build."));
        savePictures(sheet, QStringLiteral("key-sheet-no-website"));
        sheet->reject();
    }

    // The embedded service is the site: its own address, whole, in the pane and in every line.
    ASSERT_TRUE(useAsSite(*backend));
    const QString mcp = SiteLinks::appendingPath(backend->url(), QStringLiteral("mcp")).toString();
    // Makes sure the address is a full one on this machine, since the checks below only compare
    // against it.
    ASSERT_TRUE(mcp.startsWith(QStringLiteral("http://127.0.0.1:")));
    {
        AgentsPane pane(*controller, listener.get(), clock);
        pane.resize(640, 900);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        EXPECT_EQ(pane.mcpURLLabel()->text(), mcp);
        QTest::mouseClick(pane.copyMCPButton(), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), mcp);

        RevealedKeySheet *sheet = newKeySheet(pane);
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->rows().size(), 5);
        EXPECT_EQ(sheet->unavailableText(), nullptr);
        EXPECT_EQ(sheet->rows().at(2)->value(), mcp);
        // The spaces on both sides make sure that the address stands whole in the command and
        // isn't the start of a longer one.
        EXPECT_TRUE(sheet->rows().at(1)->value().contains(QStringLiteral(" ") + mcp + QStringLiteral(" ")));
        EXPECT_TRUE(sheet->rows().at(4)->value().startsWith(
            QStringLiteral("curl -X POST ") +
            SiteLinks::appendingPath(backend->url(), QStringLiteral("api/agent/tasks")).toString() + u' '));
        sheet->reject();
    }
    // The setting is process-wide and this class has no TearDown of its own, so the test clears it
    // itself.
    SiteLinks::resetForTesting();
}

// Takes the rows away and then sends the button signals by hand, as a click that was queued before
// the change would.
TEST_F(AgentsPaneViewTest, AClickQueuedOnARowThatHasGoneDeletesNothing)
{
    signUp();
    fillStore();
    AgentsPane pane(*controller, listener.get(), clock);
    ASSERT_NO_FATAL_FAILURE(showLoaded(pane, QSize(640, 1000)));
    // The projects' own writes must be finished first, or they would count as queued writes below.
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));

    // A row's button press is handed on after the event it came in; by then another device may have taken the row.
    const QPersistentModelIndex goneKey(pane.keys()->index(0));
    // A persistent index follows its row and turns invalid when the row goes. A plain one would
    // still say row 0, where Zapier now stands, and the wrong route would be deleted.
    const QPersistentModelIndex goneRoute(pane.routes()->index(0));
    StoreTestSeam(*store()).setAgentKeys({});
    StoreTestSeam(*store()).setWebhooks({route(2, QStringLiteral("Zapier"), Webhook::Kind::url),
                                         route(3, QStringLiteral("Codex nightly"), Webhook::Kind::mac)});
    ASSERT_FALSE(goneKey.isValid());
    ASSERT_FALSE(goneRoute.isValid());
    QSignalSpy queued(store(), &Store::writeQueuesChanged);
    auto *keyButtons = qobject_cast<AgentRowDelegate *>(pane.keyList()->itemDelegate());
    auto *routeButtons = qobject_cast<AgentRowDelegate *>(pane.routeList()->itemDelegate());
    ASSERT_NE(keyButtons, nullptr);
    ASSERT_NE(routeButtons, nullptr);
    // Button 0 revokes on a key row. On a route row, 1 deletes and 0 edits, so all three ways to
    // act on a lost row are tried.
    emit keyButtons->buttonClicked(goneKey, 0);
    emit routeButtons->buttonClicked(goneRoute, 1);
    emit routeButtons->buttonClicked(goneRoute, 0);
    drainEvents();
    // Any deletion would have gone through the write queue, even one that was finished by now, so
    // the count of signals says more than an idle Store.
    EXPECT_TRUE(queued.isEmpty()) << "no delete of a row that isn't one";
    EXPECT_TRUE(store()->isIdle());
    EXPECT_EQ(store()->webhooks().size(), 2);
    EXPECT_EQ(pane.routes()->rowCount(), 2);
    EXPECT_EQ(pane.routeEditor(), nullptr);
}

// Changes the list of Macs under a field that is being edited. The text has to be saved for the
// Mac it was typed for, although the rows have already gone back to every Mac.
TEST_F(AgentsPaneViewTest, AMacNoLongerListedIsNoLongerChosen)
{
    signUp();
    fillStore();
    const QDateTime now = TimeContext::now();
    const auto mac = [&](int n, const QString &name) {
        DelegateListener made;
        made.id = id(600 + n);
        made.userId = *session->userId();
        made.name = name;
        made.enabled = true;
        // Each Mac was last seen as many minutes ago as its number says, so the three differ.
        made.lastSeenAt = now.addSecs(-60 * n);
        return made;
    };
    const DelegateListener here = mac(1, QStringLiteral("Ada's laptop"));
    const DelegateListener studio = mac(2, QStringLiteral("Studio"));
    const DelegateListener attic = mac(3, QStringLiteral("Attic"));
    StoreTestSeam(*store()).setListeners({here, studio, attic});
    const QUuid site = store()->projects().first().id;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *rows = new ProjectFolderRows(store(), here.id, clock, &window);
    column->addWidget(rows);
    window.resize(560, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The picker shows because at least two Macs are listed.
    ASSERT_TRUE(rows->macPicker()->isVisibleTo(&window));

    rows->setMac(studio.id);
    EXPECT_EQ(rows->macPicker()->currentText(), QStringLiteral("Studio"));
    QLineEdit *field = rows->edit(0);
    ASSERT_NE(field, nullptr);
    // Typed but not committed: neither Return nor a focus change follows, so only the change of
    // the list can save it.
    QTest::keyClicks(field, QStringLiteral("~/studio/site"));

    // Studio drops out of the list: the picker and the rows both go back to every Mac, and what was typed for
    // Studio is saved for Studio.
    StoreTestSeam(*store()).setListeners({here, attic});
    EXPECT_EQ(rows->mac(), std::nullopt);
    EXPECT_EQ(rows->macPicker()->currentText(), QStringLiteral("Every Mac"));
    EXPECT_EQ(rows->pickerCaption()->text(),
              QStringLiteral("Used on every Mac that has no folder of its own for the project."));
    EXPECT_EQ(rows->row(0).text, QStringLiteral("~/code/site"));
    EXPECT_EQ(rows->editingRow(), -1);
    EXPECT_TRUE(waitUntil([&] { return store()->projectFolder(site, studio.id).has_value(); }));
    EXPECT_EQ(store()->projectFolder(site, studio.id), QStringLiteral("~/studio/site"));
    // The rows now show every Mac, so a save that took the current choice would have overwritten
    // this folder.
    EXPECT_EQ(store()->projectFolder(site, std::nullopt), QStringLiteral("~/code/site"));

    // A chosen Mac that stays listed stays chosen, even once it is the only one and the picker hides.
    rows->setMac(attic.id);
    // With one Mac left the picker hides, yet the choice must not fall back, since its Mac is
    // still listed.
    StoreTestSeam(*store()).setListeners({attic});
    EXPECT_EQ(rows->mac(), attic.id);
    EXPECT_FALSE(rows->macPicker()->isVisibleTo(&window));
}

// Uses the model alone, with no Store or window. A tooltip treats text that looks like HTML as
// HTML, so the model has to escape it.
TEST(ProjectFolderModel, AProblemShowsInItsTooltipExactlyAsWritten)
{
    ProjectFolderModel model;
    ProjectFolderRow row;
    row.id = QUuid::createUuid();
    row.name = QStringLiteral("Site");
    model.reset({row});
    EXPECT_FALSE(model.data(model.index(0), Qt::ToolTipRole).isValid()) << "no problem, no tooltip";
    // The server's own words, which a tooltip would otherwise take for markup.
    const QString refusal = QStringLiteral("<b>Refused</b> & <img src=\"x\"> by the server");
    // Edits the stored row in place through a function, so the other fields stay as they were.
    model.change(0, [&](ProjectFolderRow &changed) { changed.problem = refusal; });
    // Reads the tooltip as rich text. The tags come back as plain characters only if they were
    // escaped, as &lt;b&gt; for <b>; otherwise they would vanish into formatting.
    QTextDocument shown;
    shown.setHtml(model.data(model.index(0), Qt::ToolTipRole).toString());
    EXPECT_EQ(shown.toPlainText(), refusal);
}

// Shows one send in each open state side by side, as each gives its editor other texts and enables
// other buttons.
TEST_F(AgentsPaneViewTest, TheSendsSheetShowsPendingSendingAndFailedSends)
{
    signUp();
    StoreTestSeam(*store()).setWebhooks({route(1, QStringLiteral("Claude Code"), Webhook::Kind::mac)});
    const QDateTime now = TimeContext::now();
    ScheduledDelegation failed = send(3, State::failed, now.addSecs(-3600), QStringLiteral("Tidy the docs"));
    failed.lastError = QStringLiteral("The route answered 502 Bad Gateway three times in a row, so Tandro stopped "
                                      "trying. Check the route's URL and its service, then schedule it again.");
    // Set before the sheet is made and again after its load, which replaces them with the server's
    // empty list.
    StoreTestSeam(*store()).setScheduledDelegations(
        {send(1, State::sending, now.addSecs(-30)),
         send(2, State::pending, now.addSecs(7200), QStringLiteral("Ship it")), failed});
    QWidget host;
    host.resize(700, 700);
    host.show();
    ScheduledSendsSheet sheet(store(), &host);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(waitUntil([&] { return !sheet.loading().isRunning(); }, std::chrono::seconds(10)));
    // The load read the server's empty list; the test's sends come back.
    StoreTestSeam(*store()).setScheduledDelegations(
        {send(1, State::sending, now.addSecs(-30)),
         send(2, State::pending, now.addSecs(7200), QStringLiteral("Ship it")), failed});
    ASSERT_EQ(sheet.editors().size(), 3);
    drainEvents();
    EXPECT_EQ(sheet.size(), ScheduledSendsSheet::Size);

    // The editors stand in order of time and not in the order set above: failed was an hour ago,
    // sending 30 seconds ago, and pending is two hours ahead.
    ScheduledSendEditor *failedEditor = sheet.editors().at(0);
    ScheduledSendEditor *sending = sheet.editors().at(1);
    ScheduledSendEditor *pending = sheet.editors().at(2);
    EXPECT_EQ(sending->shimmer()->text(), QStringLiteral("Sending to Claude Code"));
    EXPECT_FALSE(sending->editPart()->isVisibleTo(sending));
    EXPECT_EQ(sending->titleLabel()->text(), QStringLiteral("Untitled task")) << "the task is not here";
    EXPECT_EQ(failedEditor->statusLabel()->text(), QStringLiteral("Couldn't send to Claude Code"));
    EXPECT_TRUE(failedEditor->errorLabel()->isVisibleTo(failedEditor));
    EXPECT_EQ(failedEditor->cancelButton()->text(), QStringLiteral("Dismiss"));
    EXPECT_EQ(failedEditor->rescheduleButton()->text(), QStringLiteral("Schedule Again"));
    // Enabled without any change, unlike the pending send's button: scheduling a failed send again
    // is useful with the same time and text.
    EXPECT_TRUE(failedEditor->rescheduleButton()->isEnabled());
    EXPECT_TRUE(pending->statusLabel()->text().startsWith(QStringLiteral("Going to Claude Code · ")));
    EXPECT_FALSE(pending->rescheduleButton()->isEnabled());
    EXPECT_EQ(pending->instructionsField()->placeholderText(),
              QStringLiteral("Instructions for Claude Code (optional)"));

    // A preset pill sets the time exactly and turns itself on.
    ASSERT_FALSE(pending->pills().isEmpty());
    QTest::mouseClick(pending->pills().first(), Qt::LeftButton);
    EXPECT_TRUE(pending->pills().first()->isOn());
    EXPECT_TRUE(pending->rescheduleButton()->isEnabled());

    // The field holds at most 4,000 characters: nothing past them is silently dropped later.
    pending->instructionsField()->setPlainText(QString(4100, u'a'));
    // 4,100 characters go in and the last 100 are cut off.
    EXPECT_EQ(pending->instructions().size(), 4000);

    QList<QWidget *> controls{pending->instructionsField(), pending->timeField(),        pending->cancelButton(),
                              pending->sendNowButton(),     pending->rescheduleButton(), sheet.defaultButton()};
    for (Pill *pill : pending->pills()) {
        controls.append(pill);
    }
    expectReachableAndNamed(&sheet, controls);
    // Takes the long text out again so that the picture shows an ordinary send.
    pending->instructionsField()->setPlainText(QStringLiteral("Ship it"));
    savePictures(&sheet, QStringLiteral("sends-sheet"));
}

// Gives two Macs rows that differ in age, sign-in and limits, and checks which of them produce
// bars and what the headers and bars say as time moves on.
TEST_F(AgentsPaneViewTest, TheUsagePaneShowsTwoMacsWithTheirBars)
{
    signUp();
    const QDateTime now = TimeContext::now();
    DelegateListener here;
    // The listener's own id, which makes this row the Mac the pane is running on.
    here.id = listener->listenerId();
    here.userId = *session->userId();
    here.name = QStringLiteral("Ada's laptop");
    here.enabled = true;
    here.lastSeenAt = now.addSecs(-20);
    here.health.checkedAt = now.addSecs(-120);
    CLIHealth claude;
    claude.installed = true;
    claude.auth = CLIHealth::Auth::signedIn;
    CLIUsage usage;
    usage.plan = QStringLiteral("max");
    usage.checkedAt = now.addSecs(-30);
    // Three limits with a case each: a plain value, 94.6 to be rounded, and a small share without
    // a time at which it resets.
    usage.limits = {UsageLimit{QStringLiteral("5h"), QStringLiteral("Current session"), 42, now.addSecs(2 * 3600), {}},
                    UsageLimit{QStringLiteral("week"), QStringLiteral("This week"), 94.6, now.addDays(3), {}},
                    UsageLimit{QStringLiteral("opus"), QStringLiteral("Opus this week"), 0.3, std::nullopt, {}}};
    claude.usage = usage;
    here.health.claude = claude;
    CLIHealth codex;
    codex.installed = true;
    // Signed out and without usage, so this CLI adds no bar.
    codex.auth = CLIHealth::Auth::signedOut;
    here.health.codex = codex;
    DelegateListener studio;
    studio.id = id(500);
    studio.userId = here.userId;
    studio.name = QStringLiteral("Studio");
    studio.enabled = true;
    studio.lastSeenAt = now.addSecs(-3 * 3600);
    studio.health.checkedAt = now.addSecs(-3 * 3600);
    CLIHealth studioCodex;
    studioCodex.installed = true;
    studioCodex.auth = CLIHealth::Auth::signedIn;
    CLIUsage studioUsage;
    studioUsage.plan = QStringLiteral("pro");
    studioUsage.checkedAt = now.addSecs(-3 * 3600);
    // The window ended a minute ago, so its 97 percent no longer holds and the bar must show 0.
    studioUsage.limits = {UsageLimit{QStringLiteral("w"), QStringLiteral("Weekly"), 97, now.addSecs(-60), {}}};
    studioCodex.usage = studioUsage;
    studio.health.codex = studioCodex;
    CLIHealth studioClaude;
    studioClaude.installed = true;
    studioClaude.auth = CLIHealth::Auth::signedOut;
    studio.health.claude = studioClaude;

    UsagePane pane(*controller, listener.get());
    pane.resize(640, 1100);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(waitUntil([&] { return !pane.loading().isRunning(); }, std::chrono::seconds(10)));
    ASSERT_NE(pane.emptyText(), nullptr) << "nobody listens yet";
    // Set after the load, which would have replaced these rows with the service's empty list.
    StoreTestSeam(*store()).setListeners({here, studio});
    EXPECT_EQ(pane.emptyText(), nullptr);
    ASSERT_EQ(pane.statusLabels().size(), 2);
    EXPECT_EQ(pane.statusLabels().at(0)->text(), QStringLiteral("Updated just now"));
    EXPECT_EQ(pane.statusLabels().at(1)->text(), QStringLiteral("Offline · 3 hr. ago"));
    // Three limits of Claude on the laptop and one of Codex on Studio; the two signed-out CLIs add
    // nothing.
    ASSERT_EQ(pane.bars().size(), 4);
    EXPECT_EQ(pane.bars().at(0)->accessibleValue(), QStringLiteral("42 percent used, Resets in 2 h"));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(pane.bars().at(1));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("This week"));
    // 94.6 percent is rounded to 95. The time of the reset is left out of the comparison.
    EXPECT_TRUE(face->text(QAccessible::Value).startsWith(QStringLiteral("95 percent used, Resets ")));
    // The bar is one element with a name and a value, so a screen reader doesn't have to go
    // through its parts.
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_EQ(pane.bars().at(3)->used(), 0) << "Studio's window has reset";

    // A tick moves "just now" on; the bars take the tick's time.
    pane.tickHeaders(now.addSecs(60));
    // The usage was 30 seconds old and the Mac last seen 20 seconds ago; a minute later both are
    // past one minute, which the header gives as 1 min.
    EXPECT_EQ(pane.statusLabels().at(0)->text(), QStringLiteral("Updated 1 min. ago"));
    EXPECT_TRUE(pane.headerTimer()->isActive());
    // The headers tick every 30 seconds and the bars every minute.
    EXPECT_EQ(pane.headerTimer()->interval(), 30'000);
    EXPECT_EQ(pane.barTimer()->interval(), 60'000);
    // Puts the time back, so the picture shows the state checked first.
    pane.tickHeaders(now);

    pane.resize(640, 1200);
    savePictures(&pane, QStringLiteral("usage-two-macs"));
    pane.hide();
    EXPECT_FALSE(pane.headerTimer()->isActive()) << "no tick while hidden";
    EXPECT_FALSE(pane.barTimer()->isActive());
}

} // namespace
} // namespace tandro::test
