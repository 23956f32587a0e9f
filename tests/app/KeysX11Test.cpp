// Where the keys go in the running app on a real X server with a window manager (Xvfb and openbox), signed in to the
// local service, with real key presses and clicks (XTest through xdotool): the settings window beside the shown
// panel keeps its keys (Return on a route row, Down in a folder field, Ctrl+W and Escape closing sheets and the
// window); a reset link's new-password form over the list takes Return, Ctrl+X, Ctrl+Z and Tab itself and no task
// changes; the analytics screen is walked with Tab and worked with the arrows, Space and Return; Return in the
// palette's calendar chooses the day the arrows moved to.
#include "SignedInPanelX11.h"

#include "agents/AgentsPane.h"
#include "agents/ProjectFolderRows.h"
#include "agents/RouteEditor.h"
#include "analytics/AnalyticsCards.h"
#include "analytics/AnalyticsView.h"
#include "analytics/ChartWidget.h"
#include "analytics/ContributionGrid.h"
#include "analytics/DayBars.h"
#include "app/AppCommands.h"
#include "app/PanelGeometry.h"
#include "app/XvfbChild.h"
#include "feedback/FeedbackComposer.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackPostSheet.h"
#include "feedback/FeedbackRows.h"
#include "model/BackendDates.h"
#include "onboarding/SignInView.h"
#include "palette/CommandPalette.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "store/StoreTestSeam.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"

#include <QCalendarWidget>
#include <QDir>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char KeysChildVariable[] = "TANDRO_KEYS_X11_CHILD";

TEST(KeysX11, UnderXvfbWithAWindowManager)
{
    if (qEnvironmentVariableIsSet(KeysChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are KeysX11Child";
    }
    test::runChildUnderXvfb(KeysChildVariable, QStringLiteral("KeysX11Child.*"), QStringLiteral("2000x1000x24"),
                            test::WindowManager::openbox);
}

class KeysX11Child : public test::SignedInPanelX11
{
protected:
    KeysX11Child()
        : SignedInPanelX11(KeysChildVariable)
    {}

    void SetUp() override
    {
        SignedInPanelX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The shell again, with a listener whose switch records every change asked of it.
        ShellListener listener;
        listener.setUser = [](std::optional<QUuid>) {};
        listener.isEnabled = [] { return false; };
        listener.setEnabled = [this](bool on) { listenerSwitches.append(on); };
        listener.quit = {[] { return true; }, [] { return true; }, []() -> QCoro::Task<> { co_return; },
                         []() -> QCoro::Task<> { co_return; }, [] {}};
        shell.reset();
        test::drainEvents();
        shell =
            std::make_unique<AppDelegate>(AppShellParts{*session, *controller, *updater, *shortcuts, *hotKeys,
                                                        *defaults, *appearance, *applied, clock, QString(), &desktop},
                                          listener);
    }

    // Runs xdotool; the case then waits for what the keys or the click do.
    void xdo(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
    }
    void press(const QString &key) { xdo({QStringLiteral("key"), key}); }
    void type(const QString &text)
    {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    void clickAt(QPoint global)
    {
        xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        xdo({QStringLiteral("click"), QStringLiteral("1")});
    }
    void clickOn(QWidget *widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }

    SettingsWindow &settings() const { return *shell->settingsWindow(); }
    // Scrolls the settings pane's form to `widget`, as a person would before clicking it.
    static void scrollTo(QWidget *widget)
    {
        for (QWidget *up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto *form = qobject_cast<SettingsForm *>(up)) {
                form->ensureWidgetVisible(widget);
            }
        }
        test::drainEvents();
    }
    RootView *root() const { return qobject_cast<RootView *>(panel().content()); }
    bool panelHasTheKeyboard() const
    {
        return panel().isVisible() && QGuiApplication::focusWindow() == panel().windowHandle();
    }
    bool settingsHasTheKeyboard() const
    {
        return settings().isVisible() && QGuiApplication::focusWindow() == settings().windowHandle();
    }
    void savePicture(QWidget *widget, const QString &name)
    {
        EXPECT_TRUE(
            widget->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"))));
    }

    // Signed in to the list, with two tasks typed into it as a person adds them.
    void signUpWithTwoTasks()
    {
        signUpToTheList();
        if (HasFatalFailure()) {
            return;
        }
        Store &store = *controller->store();
        for (const QString &title : {QStringLiteral("Buy milk"), QStringLiteral("Call the bank")}) {
            const qsizetype before = store.tasks().size();
            type(title);
            ASSERT_TRUE(test::waitUntil([this, &title] { return controller->searchText() == title; }, 5s));
            press(QStringLiteral("Return"));
            ASSERT_TRUE(test::waitUntil([&store, before] { return store.tasks().size() == before + 1; }, 5s));
        }
        ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));
    }

    // The tasks the service holds: title and status, by title.
    QMap<QString, QString> tasksInTheService() const
    {
        const RestResponse rows = test::run(client->from("tasks").select("title,status").execute({}), 10s);
        QMap<QString, QString> tasks;
        for (const QJsonValue row : rows.rows()) {
            tasks.insert(row[QStringLiteral("title")].toString(), row[QStringLiteral("status")].toString());
        }
        return tasks;
    }

    // Opens the settings over the panel with Ctrl+, and the pane by a click on its row.
    template <typename Pane>
    Pane *openPane(SettingsPane which)
    {
        press(QStringLiteral("ctrl+comma"));
        EXPECT_TRUE(test::waitUntil([this] { return settingsHasTheKeyboard(); }, 5s));
        return choosePane<Pane>(which);
    }
    template <typename Pane>
    Pane *choosePane(SettingsPane which)
    {
        SettingsSidebar &sidebar = *settings().sidebar();
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(which));
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        EXPECT_TRUE(test::waitUntil([&] { return settings().shownPane() == which && settingsHasTheKeyboard(); }, 5s));
        return qobject_cast<Pane *>(settings().paneView());
    }

    QList<bool> listenerSwitches;
};

TEST_F(KeysX11Child, TheSettingsWindowBesideThePanelKeepsItsKeys)
{
    signUpWithTwoTasks();
    if (HasFatalFailure()) {
        return;
    }
    Store &store = *controller->store();
    // A route to edit, and a Mac route with two projects so the projects' folder fields show.
    StoreTestSeam(store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    RouteDraft hook;
    hook.name = QStringLiteral("Hook");
    hook.kind = Webhook::Kind::url;
    hook.url = QStringLiteral("https://example.com/in");
    const Webhook hookRoute = test::run(store.createWebhook(hook), 10s);
    RouteDraft mac;
    mac.name = QStringLiteral("Claude Code");
    mac.kind = Webhook::Kind::mac;
    test::run(store.createWebhook(mac), 10s);
    store.createProject(QStringLiteral("Site"), ProjectColor::blue);
    store.createProject(QStringLiteral("App"), ProjectColor::green);
    ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));

    // The settings on the left, the panel shown again on the right.
    defaults->setValue(QuickPanel::OriginKey, panelOriginText(QPointF(1260, 60)));
    auto *pane = openPane<AgentsPane>(SettingsPane::agents);
    ASSERT_NE(pane, nullptr);
    settings().move(10, 10);
    ASSERT_TRUE(test::waitUntil([this] { return settings().frameGeometry().right() < 1200; }, 5s));
    shell->panel()->show();
    ASSERT_TRUE(test::waitUntil(
        [this] { return panelHasTheKeyboard() && panel().windowHandle()->isExposed() && panel().pos().x() >= 1200; },
        5s));
    ASSERT_TRUE(test::waitUntil([pane] { return !pane->loading().isRunning(); }, 10s));
    const int cursor = controller->selectedIndex();
    const QMap<QString, QString> tasks = tasksInTheService();
    ASSERT_EQ(tasks.size(), 2);

    // A click on the route's row gives the settings window the keyboard; Return there edits the route.
    AgentRowList *routes = pane->routeList();
    QModelIndex hookRow;
    for (int row = 0; row < pane->routes()->rowCount(); ++row) {
        if (pane->routes()->index(row).data().toString() == QStringLiteral("Hook")) {
            hookRow = pane->routes()->index(row);
        }
    }
    ASSERT_TRUE(hookRow.isValid());
    scrollTo(routes);
    const QRect rowRect = routes->visualRect(hookRow);
    clickAt(routes->viewport()->mapToGlobal(QPoint(rowRect.left() + 40, rowRect.center().y())));
    ASSERT_TRUE(test::waitUntil(
        [this, routes, &hookRow] {
            return settingsHasTheKeyboard() && routes->hasFocus() && routes->currentIndex() == hookRow;
        },
        5s))
        << "the click on the row gives it the keyboard";
    EXPECT_TRUE(panel().isVisible()) << "the panel stays beside the settings";
    press(QStringLiteral("Return"));
    ASSERT_TRUE(
        test::waitUntil([pane] { return pane->routeEditor() != nullptr && pane->routeEditor()->isVisible(); }, 5s))
        << "Return on the route's row opens its editor";
    EXPECT_EQ(pane->editing()->id(), uuidText(hookRoute.id));
    EXPECT_EQ(controller->editingTask(), std::nullopt) << "no task opened in the panel";
    savePicture(pane->routeEditor(), QStringLiteral("keys-route-editor-beside-the-panel"));

    // Ctrl+W closes the editor's sheet as its Cancel would, and leaves the settings open.
    press(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->routeEditor() == nullptr; }, 5s));
    EXPECT_TRUE(settings().isVisible());

    // Down in a project's folder field moves the field to the next project, not the panel's cursor.
    ASSERT_TRUE(
        test::waitUntil([pane, this] { return settingsHasTheKeyboard() && pane->folderToggle()->isVisible(); }, 5s));
    scrollTo(pane->folderToggle());
    clickOn(pane->folderToggle());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->folderRows() && pane->folderRows()->isVisible(); }, 5s));
    ProjectFolderRows *folders = pane->folderRows();
    scrollTo(folders->list());
    const QRect first = ProjectFolderDelegate::fieldRect(folders->list()->visualRect(folders->model()->index(0, 0)));
    clickAt(folders->list()->viewport()->mapToGlobal(first.center()));
    ASSERT_TRUE(test::waitUntil([folders] { return folders->editor()->hasFocus() && folders->editingRow() == 0; }, 5s));
    press(QStringLiteral("Down"));
    ASSERT_TRUE(test::waitUntil([folders] { return folders->editingRow() == 1; }, 5s));
    EXPECT_EQ(controller->selectedIndex(), cursor) << "the panel's cursor stays where it was";
    savePicture(&settings(), QStringLiteral("keys-folder-field-beside-the-panel"));

    // Ctrl+W closes the settings window.
    press(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(test::waitUntil([this] { return !settings().isVisible(); }, 5s));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(controller->editingTask(), std::nullopt);
    EXPECT_EQ(controller->selectedIndex(), cursor);

    // Escape closes it too, when nothing inside it takes the key.
    shell->commands()->action(MenuCommand::settings)->trigger();
    ASSERT_TRUE(test::waitUntil([this] { return settingsHasTheKeyboard(); }, 5s));
    choosePane<QWidget>(SettingsPane::about);
    ASSERT_TRUE(test::waitUntil([this] { return settings().sidebar()->hasFocus(); }, 5s));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return !settings().isVisible(); }, 5s));

    // None of it reached the list or the listener.
    ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));
    EXPECT_EQ(tasksInTheService(), tasks);
    EXPECT_TRUE(listenerSwitches.isEmpty()) << "the listener's switch was never touched";
}

TEST_F(KeysX11Child, FeedbackSheetsCloseWithCtrlW)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    auto *pane = openPane<FeedbackPane>(SettingsPane::feedback);
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(test::waitUntil([pane] { return pane->board().hasLoaded(); }, 5s));

    // The composer, dismissed with Ctrl+W as its Cancel would: nothing is posted.
    clickOn(pane->suggestButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() != nullptr && pane->composer()->isVisible(); }, 5s));
    FeedbackComposer *composer = pane->composer();
    ASSERT_TRUE(test::waitUntil([composer] { return composer->titleField()->hasFocus(); }, 5s));
    type(QStringLiteral("Calendar sync"));
    ASSERT_TRUE(test::waitUntil([composer] { return composer->title() == QStringLiteral("Calendar sync"); }, 5s));
    press(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() == nullptr; }, 5s));
    EXPECT_TRUE(settings().isVisible());
    EXPECT_EQ(pane->rowCount(), 0);

    // A request posted, opened, and its sheet closed with Ctrl+W.
    clickOn(pane->suggestButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() != nullptr && pane->composer()->isVisible(); }, 5s));
    composer = pane->composer();
    ASSERT_TRUE(test::waitUntil([composer] { return composer->titleField()->hasFocus(); }, 5s));
    type(QStringLiteral("Calendar sync"));
    ASSERT_TRUE(test::waitUntil([composer] { return composer->title() == QStringLiteral("Calendar sync"); }, 5s));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() == nullptr && pane->rowCount() == 1; }, 5s));
    FeedbackPostList *list = pane->postList();
    scrollTo(list);
    const QRect title = FeedbackPostRow(list->post(0), list->viewport()->width()).titleRect();
    clickAt(
        list->viewport()->mapToGlobal(list->rowRect(0).topLeft() + title.topLeft() + QPoint(6, title.height() / 2)));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->postSheet() != nullptr && pane->postSheet()->isVisible(); }, 5s));
    FeedbackPostSheet *sheet = pane->postSheet();
    ASSERT_TRUE(test::waitUntil([sheet] { return sheet->hasLoaded() && sheet->isActiveWindow(); }, 5s));
    press(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->postSheet() == nullptr; }, 5s));
    EXPECT_TRUE(settings().isVisible()) << "only the sheet closed";
}

TEST_F(KeysX11Child, ANewPasswordFormOverTheListTakesItsOwnKeys)
{
    signUpWithTwoTasks();
    if (HasFatalFailure()) {
        return;
    }
    Store &store = *controller->store();
    const QMap<QString, QString> tasks = tasksInTheService();
    ASSERT_EQ(tasks.size(), 2);
    const TaskFilter filter = controller->filter();

    // A reset asked for on this machine, its mail's link opened while the user's Store is attached.
    test::run(session->sendPasswordReset(QStringLiteral("ada@example.com")), 10s);
    QNetworkAccessManager browser;
    QNetworkRequest open{QUrl(backend->outbox().last().link)};
    open.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(browser.get(open));
    ASSERT_TRUE(test::waitUntil([&reply] { return reply->isFinished(); }, 10s));
    shell->openURLs({QUrl(QString::fromUtf8(reply->rawHeader("Location")))});
    ASSERT_TRUE(test::waitUntil([this] { return root()->page() == RootPage::signIn; }, 10s));
    auto *form = qobject_cast<SignInView *>(root()->pageWidget());
    ASSERT_NE(form, nullptr);
    QLineEdit *field = form->newPasswordField();
    ASSERT_TRUE(test::waitUntil([this, field] { return panelHasTheKeyboard() && field->hasFocus(); }, 10s));
    ASSERT_EQ(controller->store(), &store) << "the list stays attached behind the form";

    // Ctrl+Z undoes the typing in the field, not a task's change.
    type(QStringLiteral("second secret"));
    ASSERT_TRUE(test::waitUntil([field] { return field->text() == QStringLiteral("second secret"); }, 5s));
    press(QStringLiteral("ctrl+z"));
    ASSERT_TRUE(test::waitUntil([field] { return field->text().isEmpty(); }, 5s)) << field->text().toStdString();
    EXPECT_EQ(store.tasks().size(), 2);

    // Ctrl+X with nothing selected cuts nothing, in the field; the key typed after it shows it was handled.
    type(QStringLiteral("second secret"));
    ASSERT_TRUE(test::waitUntil([field] { return field->text() == QStringLiteral("second secret"); }, 5s));
    press(QStringLiteral("ctrl+x"));
    type(QStringLiteral("!"));
    ASSERT_TRUE(test::waitUntil([field] { return field->text() == QStringLiteral("second secret!"); }, 5s));
    EXPECT_EQ(store.tasks().size(), 2) << "no hidden task was deleted";

    // Tab and Shift+Tab move through the form; the list's category stays.
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(test::waitUntil(
        [field, form] { return !field->hasFocus() && form->isAncestorOf(QApplication::focusWidget()); }, 5s));
    press(QStringLiteral("shift+Tab"));
    ASSERT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s));
    EXPECT_EQ(controller->filter(), filter);
    savePicture(&panel(), QStringLiteral("keys-new-password-over-the-list"));

    // Return saves the new password, and the list comes back as it was.
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this] { return !session->isResettingPassword() && workspace() != nullptr; }, 10s));
    EXPECT_EQ(controller->editingTask(), std::nullopt);
    {
        BackendClient elsewhere(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
        EXPECT_NO_THROW(test::run(
            elsewhere.auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("second secret!"), {}), 10s))
            << "the new password was saved";
    }
    ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));
    EXPECT_EQ(tasksInTheService(), tasks) << "no task changed";
}

TEST_F(KeysX11Child, AnalyticsWalkedWithTabAndWorkedWithArrowsSpaceAndReturn)
{
    signUpWithTwoTasks();
    if (HasFatalFailure()) {
        return;
    }
    Store &store = *controller->store();
    const TaskItem done = *std::find_if(store.tasks().cbegin(), store.tasks().cend(),
                                        [](const TaskItem &task) { return task.title == QStringLiteral("Buy milk"); });
    store.setStatus(TaskStatus::done, done);
    ASSERT_TRUE(test::waitUntil([&store] { return store.isIdle(); }, 10s));

    shell->commands()->action(MenuCommand::analytics)->trigger();
    AnalyticsView *view = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [this, &view] {
            view = workspace()->findChild<AnalyticsView *>();
            return view != nullptr && view->hasData() && view->graphicsEffect() == nullptr && view->pos() == QPoint();
        },
        10s));
    ASSERT_TRUE(test::waitUntil([this, view] { return panelHasTheKeyboard() && view->backButton()->hasFocus(); }, 5s))
        << "the screen takes the keyboard at its back button";

    // A letter never reaches the hidden list's field; Tab moves on to the heat map.
    press(QStringLiteral("x"));
    press(QStringLiteral("Tab"));
    ContributionGridCanvas *grid = view->dayCard()->grid()->canvas();
    ASSERT_TRUE(test::waitUntil([grid] { return grid->hasFocus(); }, 5s))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no widget");
    EXPECT_EQ(workspace()->searchField()->text(), QString());
    EXPECT_EQ(controller->searchText(), QString());

    // The arrows move through the days and Space picks the one reached: today, where the finished task is.
    const int start = grid->focusedElement();
    ASSERT_GE(start, 0);
    press(QStringLiteral("Left"));
    ASSERT_TRUE(
        test::waitUntil([grid, start] { return grid->focusedElement() >= 0 && grid->focusedElement() != start; }, 5s));
    press(QStringLiteral("Right"));
    ASSERT_TRUE(test::waitUntil([grid, start] { return grid->focusedElement() == start; }, 5s));
    const QDate today = TimeContext::today();
    ASSERT_EQ(grid->layout().squares.at(start).date, today) << "the heat map starts at today";
    press(QStringLiteral("space"));
    ASSERT_TRUE(test::waitUntil([grid, today] { return grid->selection() == today; }, 5s));
    AnalyticsDayCard *day = view->dayCard();
    ASSERT_TRUE(test::waitUntil([day] { return day->rows().size() == 1 && day->rows().first()->isVisible(); }, 5s));

    // Tab on to the fortnight's bars: an arrow and Return pick a bar.
    DayBars *bars = view->fortnightCard()->bars();
    for (int i = 0; i < 6 && !bars->hasFocus(); ++i) {
        QWidget *before = QApplication::focusWidget();
        press(QStringLiteral("Tab"));
        ASSERT_TRUE(test::waitUntil([before] { return QApplication::focusWidget() != before; }, 5s));
        ASSERT_TRUE(view->isAncestorOf(QApplication::focusWidget())) << "Tab stays on the screen";
    }
    ASSERT_TRUE(bars->hasFocus());
    const int bar = bars->focusedElement();
    press(QStringLiteral("Left"));
    ASSERT_TRUE(test::waitUntil([bars, bar] { return bars->focusedElement() == bar - 1; }, 5s));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([view] { return view->fortnightCard()->pickedBar().has_value(); }, 5s));
    savePicture(&panel(), QStringLiteral("keys-analytics-bar-picked"));

    // Tab on to the picked day's row: Return opens its task; Escape comes back to the screen.
    CompletionRow *row = day->rows().first();
    for (int i = 0; i < 6 && !row->hasFocus(); ++i) {
        QWidget *before = QApplication::focusWidget();
        press(QStringLiteral("Tab"));
        ASSERT_TRUE(test::waitUntil([before] { return QApplication::focusWidget() != before; }, 5s));
    }
    ASSERT_TRUE(row->hasFocus());
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this, &done] { return controller->editingTask() == done.id; }, 5s));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this, view] { return !controller->editingTask() && view->isVisible(); }, 5s));
    EXPECT_TRUE(controller->showsAnalytics());
    ASSERT_TRUE(test::waitUntil([view] { return view->isAncestorOf(QApplication::focusWidget()); }, 5s))
        << "the keyboard is back on the screen";

    // Shift+Tab walks back to the back button, and Return there leaves the screen.
    for (int i = 0; i < 8 && !view->backButton()->hasFocus(); ++i) {
        QWidget *before = QApplication::focusWidget();
        press(QStringLiteral("shift+Tab"));
        ASSERT_TRUE(test::waitUntil([before] { return QApplication::focusWidget() != before; }, 5s));
        ASSERT_TRUE(view->isAncestorOf(QApplication::focusWidget()));
    }
    ASSERT_TRUE(view->backButton()->hasFocus());
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this] { return !controller->showsAnalytics(); }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return workspace()->searchField()->hasFocus(); }, 5s));
    EXPECT_EQ(controller->editingTask(), std::nullopt);
}

TEST_F(KeysX11Child, ReturnInThePalettesCalendarChoosesTheDayTheArrowsReached)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    type(QStringLiteral("Water plants"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->searchText() == QStringLiteral("Water plants"); }, 5s));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->tasks().size() == 1; }, 5s));
    const QUuid id = controller->store()->tasks().first().id;
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 5s));

    // Ctrl+K, "resch", Return, "pick", Return: the date mode with its calendar.
    const auto palette = [this] {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<CommandPalette *>(shown->paletteLayer()) : nullptr;
    };
    press(QStringLiteral("ctrl+k"));
    ASSERT_TRUE(
        test::waitUntil([&palette] { return palette() != nullptr && palette()->queryField()->hasFocus(); }, 5s));
    type(QStringLiteral("resch"));
    ASSERT_TRUE(test::waitUntil([&palette] { return palette()->query() == QStringLiteral("resch"); }, 5s));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil(
        [this] { return controller->palette() == PaletteMode::of(PaletteMode::Kind::reschedule); }, 5s));
    type(QStringLiteral("pick"));
    ASSERT_TRUE(test::waitUntil([&palette] { return palette()->query() == QStringLiteral("pick"); }, 5s));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(
        test::waitUntil([this] { return controller->palette() == PaletteMode::of(PaletteMode::Kind::pickDate); }, 5s));
    CommandPalette *card = palette();
    QCalendarWidget *calendar = card->calendar();
    ASSERT_TRUE(test::waitUntil([calendar] { return calendar->isVisible(); }, 5s));

    // Tab into the calendar; Down moves its day a week on; Return chooses that day.
    press(QStringLiteral("Tab"));
    ASSERT_TRUE(test::waitUntil([calendar] { return calendar->isAncestorOf(QApplication::focusWidget()); }, 5s));
    const QDate shown = calendar->selectedDate();
    press(QStringLiteral("Down"));
    ASSERT_TRUE(test::waitUntil([calendar, shown] { return calendar->selectedDate() == shown.addDays(7); }, 5s));
    EXPECT_EQ(card->index(), 0) << "the arrows moved the calendar's day, not the palette's highlight";
    savePicture(&panel(), QStringLiteral("keys-palette-calendar"));
    press(QStringLiteral("Return"));
    const QString chosen = formatDay(shown.addDays(7));
    ASSERT_TRUE(test::waitUntil([this, &id, &chosen] { return controller->store()->task(id)->dueDate == chosen; }, 5s))
        << controller->store()->task(id)->dueDate.value_or(QStringLiteral("none")).toStdString();
    EXPECT_TRUE(test::waitUntil([this] { return !controller->palette(); }, 5s));
    EXPECT_EQ(controller->editingTask(), std::nullopt);
}

} // namespace
} // namespace tandro
