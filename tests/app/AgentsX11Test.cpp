// The Agents pane in the running app on a real X server (Xvfb): real clicks open "New Route" and its "Webhook URL…"
// item into the route editor, make an agent key and copy one of its set-up lines, and reschedule a waiting send.
#include "SignedInPanelX11.h"

#include "agents/AgentsPane.h"
#include "agents/ProjectFolderRows.h"
#include "agents/RevealedKeySheet.h"
#include "agents/RouteEditor.h"
#include "agents/ScheduledSends.h"
#include "app/XvfbChild.h"
#include "platform/SiteLinks.h"
#include "platform/TimeContext.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "store/StoreTestSeam.h"
#include "ui/GrowingTextEdit.h"
#include "ui/Pill.h"
#include "ui/SettingsForm.h"

#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// The AgentsX11 test starts the AgentsX11Child cases in a child process under Xvfb, and this
// environment variable tells the two processes apart. In the child, each case signs up, opens the
// settings' Agents pane and then drives it through xdotool, so input arrives as X events rather
// than as calls on widgets. Because those events arrive later, the cases poll with a time limit
// before they go on. What a click or key did is then read back from the pane, the Store or the
// clipboard.
constexpr char AgentsChildVariable[] = "TANDRO_AGENTS_X11_CHILD";

TEST(AgentsX11, UnderXvfb)
{
    // Keeps a child that is run with a wider filter from starting a child of its own.
    if (qEnvironmentVariableIsSet(AgentsChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are AgentsX11Child";
    }
    // The filter has to match the fixture's class name: after a rename of the class alone, it
    // would select none of these cases. The last argument is the screen's width, height and colour
    // depth.
    test::runChildUnderXvfb(AgentsChildVariable, QStringLiteral("AgentsX11Child.*"), QStringLiteral("1280x900x24"));
}

class AgentsX11Child : public test::SignedInPanelX11
{
protected:
    AgentsX11Child()
        : SignedInPanelX11(AgentsChildVariable)
    {}

    void SetUp() override
    {
        SignedInPanelX11::SetUp();
        // A skip or a fatal failure in the base returns only from the base's SetUp, so it has to
        // be checked here before `backend` is dereferenced.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(test::useAsSite(*backend));
    }
    void TearDown() override
    {
        SignedInPanelX11::TearDown();
        // The site links are state outside the fixture, so they are reset for the next case, after
        // the base has finished its own teardown.
        SiteLinks::resetForTesting();
    }

    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        // The condition is never true, so this waits out the full 100 ms: xdotool can exit before
        // the app has handled the events it sent.
        test::waitUntil([] { return false; }, 100ms);
    }
    void clickAt(QPoint global)
    {
        // Qt's global coordinates are handed to xdotool unchanged, which holds while one Qt pixel
        // is one screen pixel.
        pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        pointer({QStringLiteral("click"), QStringLiteral("1")});
    }
    void clickOn(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(test::waitUntil([widget] { return widget->isVisible() && widget->window()->isActiveWindow(); }, 3s))
            << widget->metaObject()->className();
        // Below the fold of the pane's form, it is scrolled into view first, as a person would.
        for (QWidget *up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            // The walk doesn't stop at the first form, so a widget inside nested forms is scrolled
            // into view in each of them.
            if (auto *form = qobject_cast<SettingsForm *>(up)) {
                form->ensureWidgetVisible(widget);
                test::drainEvents();
            }
        }
        // The point is worked out only now because the scrolling above may have moved the widget.
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }
    SettingsWindow &settings() const { return *shell->settingsWindow(); }

    // Opens the settings with Ctrl+, and the Agents pane by a click on its row.
    AgentsPane *openAgents()
    {
        keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        // EXPECT and not ASSERT in this method, since a fatal assertion can't be used in a
        // function that returns a value. A failed step is recorded and the method carries on, so
        // callers check the returned pane for null.
        EXPECT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
        SettingsSidebar &sidebar = *settings().sidebar();
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(SettingsPane::agents));
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        EXPECT_TRUE(test::waitUntil([&] { return settings().shownPane() == SettingsPane::agents; }, 3s));
        // Gives null when the settings show some other pane.
        auto *pane = qobject_cast<AgentsPane *>(settings().paneView());
        if (pane != nullptr) {
            // Waits for the first load to end, so that the cases don't click on a pane that is
            // still filling.
            EXPECT_TRUE(test::waitUntil([pane] { return !pane->loading().isRunning(); }, 10s));
        }
        return pane;
    }

    void savePicture(QWidget *widget, const QString &name)
    {
        // Draws the widget itself rather than copying the screen, and writes the PNG beside the
        // test binary. A failed write fails the case without ending it.
        EXPECT_TRUE(widget->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name + u".png")));
    }
};

TEST_F(AgentsX11Child, NewRouteWebhookURLOpensTheRouteEditor)
{
    signUpToTheList();
    // An ASSERT inside the sign-up helper leaves only that helper, so each case has to stop here
    // itself.
    if (HasFatalFailure()) {
        return;
    }
    AgentsPane *pane = openAgents();
    ASSERT_NE(pane, nullptr);
    // The menu runs its own event loop while it is open: the click on its item is sent from inside that loop, once
    // the server has shown the menu, by an xdotool run of its own.
    QMenu *menu = pane->newRouteButton()->menu();
    bool menuShown = false;
    QTimer watch;
    watch.setInterval(20ms);
    QObject::connect(&watch, &QTimer::timeout, menu, [this, menu, &menuShown, &watch] {
        // A visible menu may not be on the screen yet; a click sent before its window is exposed
        // could miss it.
        if (!menu->isVisible() || menu->windowHandle() == nullptr || !menu->windowHandle()->isExposed()) {
            return;
        }
        // Stopped before the click is sent, so that a later tick can't send a second one.
        watch.stop();
        menuShown = true;
        // Index 1 is the menu's second item, so reordering the menu changes what this clicks.
        const QPoint item = menu->mapToGlobal(menu->actionGeometry(menu->actions().at(1)).center());
        // Detached, so the callback returns at once and the menu's event loop is free to take the
        // click. One xdotool run does both steps in order, the move first.
        QProcess::startDetached(xdotool, {QStringLiteral("mousemove"), QString::number(item.x()),
                                          QString::number(item.y()), QStringLiteral("click"), QStringLiteral("1")});
    });
    // Has to run before the click below: once the menu is open, its own loop may hold up `clickOn`
    // until the menu closes.
    watch.start();
    clickOn(pane->newRouteButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->routeEditor() != nullptr; }, 10s));
    EXPECT_TRUE(menuShown) << "the menu opened on the first click";
    EXPECT_EQ(pane->editing()->id(), QStringLiteral("new-url"));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->routeEditor()->isVisible(); }, 3s));
    EXPECT_TRUE(pane->routeEditor()->urlField()->isVisible());
    savePicture(pane->routeEditor(), QStringLiteral("agents-new-webhook-on-x11"));
}

TEST_F(AgentsX11Child, CreateAKeyAndCopyASetUpLine)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    AgentsPane *pane = openAgents();
    ASSERT_NE(pane, nullptr);
    clickOn(pane->newKeyButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->namingField() && pane->namingField()->isVisible(); }, 3s));
    // xdotool types into whatever has the keyboard focus, so the letters would be lost or land
    // elsewhere if they were sent earlier.
    ASSERT_TRUE(test::waitUntil([pane] { return pane->namingField()->hasFocus(); }, 3s));
    keys({QStringLiteral("type"), QStringLiteral("Terminal")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([pane] { return pane->keySheet() != nullptr && pane->keySheet()->isVisible(); }, 10s));
    RevealedKeySheet *sheet = pane->keySheet();
    EXPECT_EQ(controller->store()->agentKeys().size(), 1);
    // Fatal, because the fourth row is taken by index next.
    ASSERT_EQ(sheet->rows().size(), 5);
    CopyRow *header = sheet->rows().at(3);
    clickOn(header->copyButton());
    // Compares with the ordinary clipboard, not X11's separate primary selection.
    ASSERT_TRUE(test::waitUntil(
        [header] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard) == header->value(); }, 3s));
    EXPECT_TRUE(header->copied());
    savePicture(sheet, QStringLiteral("agents-key-sheet-on-x11"));
    // Comes last because the sheet goes away with it, so `sheet` and `header` must not be used
    // afterwards.
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(test::waitUntil([pane] { return pane->keySheet() == nullptr; }, 3s)) << "Return closes it";
}

TEST_F(AgentsX11Child, RescheduleAWaitingSend)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    Store *store = controller->store();
    // The leading slash replaces the whole path of the backend's URL and keeps its scheme, host
    // and port. It is set before the first request for a route.
    StoreTestSeam(*store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    RouteDraft draft;
    draft.name = QStringLiteral("Hook");
    draft.kind = Webhook::Kind::url;
    draft.url = QStringLiteral("https://example.com/in");
    const Webhook route = test::run(store->createWebhook(draft), 10s);
    TaskItem task;
    task.id = QUuid::createUuid();
    task.userId = *session->userId();
    task.title = QStringLiteral("Write the notes");
    task.position = 1;
    task.createdAt = TimeContext::now();
    task.updatedAt = task.createdAt;
    store->insertTask(task, {}, Activity::Action::created);
    // Lets the Store finish with the new task before a send that refers to it is made.
    ASSERT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 10s));
    // Two days ahead, so the send is still waiting when the pane opens. Its message is empty,
    // which lets the text typed later be compared as the whole message.
    test::run(store->sendToRoute(task, route, QString(), TimeContext::now().addDays(2), {}), 10s);

    AgentsPane *pane = openAgents();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(test::waitUntil([store] { return store->openScheduledSends().size() == 1; }, 5s));
    clickOn(pane->manageButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->sendsSheet() && pane->sendsSheet()->isVisible(); }, 3s));
    ScheduledSendsSheet *sheet = pane->sendsSheet();
    ASSERT_TRUE(test::waitUntil([sheet] { return sheet->editors().size() == 1; }, 5s));
    ScheduledSendEditor *editor = sheet->editors().first();
    ASSERT_FALSE(editor->pills().isEmpty());
    // Picking a pill changes the time, and that is what enables the Reschedule button.
    clickOn(editor->pills().first());
    ASSERT_TRUE(test::waitUntil([editor] { return editor->rescheduleButton()->isEnabled(); }, 3s));
    // Read before the click on Reschedule, so the stored time is compared with what the editor
    // showed at that moment.
    const QDateTime chosen = editor->sendAt();
    clickOn(editor->instructionsField());
    keys({QStringLiteral("type"), QStringLiteral("Keep it short")});
    clickOn(editor->rescheduleButton());
    ASSERT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 10s));
    const ScheduledDelegation moved = store->openScheduledSends().first();
    EXPECT_EQ(moved.sendAt, chosen);
    EXPECT_EQ(moved.message, QStringLiteral("Keep it short"));
    // With the change saved, the editor has nothing left to reschedule.
    EXPECT_FALSE(editor->rescheduleButton()->isEnabled());
    savePicture(sheet, QStringLiteral("agents-sends-sheet-on-x11"));
}

TEST_F(AgentsX11Child, EditProjectFoldersInTheOneField)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    Store *store = controller->store();
    StoreTestSeam(*store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    RouteDraft draft;
    draft.name = QStringLiteral("Claude Code");
    draft.kind = Webhook::Kind::mac;
    test::run(store->createWebhook(draft), 10s);
    const QUuid site = store->createProject(QStringLiteral("Site"), ProjectColor::blue);
    store->createProject(QStringLiteral("App"), ProjectColor::green);
    ASSERT_TRUE(test::waitUntil([store] { return store->isIdle(); }, 10s));

    AgentsPane *pane = openAgents();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(test::waitUntil([pane] { return pane->folderToggle()->isVisible(); }, 5s));
    clickOn(pane->folderToggle());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->folderRows() && pane->folderRows()->isVisible(); }, 3s));
    ProjectFolderRows *rows = pane->folderRows();
    // With exactly two rows, the other row is 1 minus the site's row, whichever order the model
    // gives: 0 leads to 1, and 1 to 0. The steps below rely on this.
    ASSERT_EQ(rows->model()->rowCount(), 2);

    // A click on the first row's field opens the one field there; typing and Return save the folder.
    for (QWidget *up = rows->parentWidget(); up != nullptr; up = up->parentWidget()) {
        // `clickOn` can't be used for a row's field, which is an area painted in the list and not
        // a widget, so its scrolling is done here by hand.
        if (auto *form = qobject_cast<SettingsForm *>(up)) {
            form->ensureWidgetVisible(rows->list());
            test::drainEvents();
        }
    }
    const QRect first =
        ProjectFolderDelegate::fieldRect(rows->list()->visualRect(rows->model()->index(rows->model()->rowOf(site))));
    clickAt(rows->list()->viewport()->mapToGlobal(first.center()));
    ASSERT_TRUE(test::waitUntil([rows] { return rows->editor()->hasFocus(); }, 3s));
    EXPECT_EQ(rows->editingRow(), rows->model()->rowOf(site));
    keys({QStringLiteral("type"), QStringLiteral("~/code/site")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([store, site] { return store->projectFolder(site, std::nullopt).has_value(); }, 10s));
    EXPECT_EQ(store->projectFolder(site, std::nullopt), QStringLiteral("~/code/site"));
    EXPECT_TRUE(rows->row(rows->model()->rowOf(site)).saved);

    // Down moves the field to the next row; a path it can't take says so when the field is left with Tab.
    keys({QStringLiteral("key"), QStringLiteral("Down")});
    // The field stays open on the saved row after Return, so Down reaches it and moves it on.
    ASSERT_TRUE(test::waitUntil([rows, site] { return rows->editingRow() == 1 - rows->model()->rowOf(site); }, 3s));
    // Starts with neither ~ nor /, so it is refused.
    keys({QStringLiteral("type"), QStringLiteral("code/app")});
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    const int app = 1 - rows->model()->rowOf(site);
    ASSERT_TRUE(test::waitUntil([rows, app] { return rows->row(app).problem.has_value(); }, 3s));
    EXPECT_EQ(rows->row(app).problem, QStringLiteral("Use ~, ~/something or a full path starting with /."));
    EXPECT_EQ(rows->row(app).text, QStringLiteral("code/app")) << "the typed text stays to be corrected";
    // -1 means that no row is being edited.
    EXPECT_EQ(rows->editingRow(), -1) << "the field folds away when the focus moves on";
    savePicture(pane, QStringLiteral("agents-folders-on-x11"));
}

} // namespace
} // namespace tandro
