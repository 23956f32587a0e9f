// The tray window offscreen: signed out and signed in, checking the CLIs, stopping and opening runs by click and by
// key, the timers that run only while rows need them, the attention dot cleared by opening it, text from outside
// shown as typed, names for screen readers, and pictures of it in both palettes.
#include "listenerui/ListenerTrayWindow.h"

#include "listener/ListenerTestSupport.h"
#include "listenerui/AgentRow.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerRows.h"
#include "listenerui/MenuControls.h"
#include "ui/Appearance.h"
#include "ui/LineLimitedLabel.h"
#include "ui/TextLabel.h"
#include "ui/ToolTip.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::makeDispatch;
using test::numberedId;

// Asks through Qt's accessibility interface, as a screen reader would, so it tests what is
// announced and not just a property. A widget without an interface gives an empty name, which
// fails the comparison instead of crashing. Qt owns the interface, so it isn't deleted here.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->role() : QAccessible::NoRole;
}

// Writes the widget as it looks now to a PNG for people to look at; nothing compares it with an
// earlier one. The folder macro must be a string literal, because it is joined to the slash at
// compile time.
void savePicture(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(TANDRO_PNG_FOLDER));
    widget.grab().save(QStringLiteral(TANDRO_PNG_FOLDER "/") + name + QStringLiteral(".png"));
}

// The constructor prepares the listener and the hooks but no window, so a test can set the
// listener's state before or after open(). The hooks only record what the window asks for, and the
// tests read those records afterwards.
class MenuWindowTest : public test::ListenerFixture
{
protected:
    MenuWindowTest()
    {
        makeListener();
        task.id = numberedId(7, 1);
        task.title = QStringLiteral("<img src=x> Write the notes");
        // Knows just the fixture's one task. A run with another task id, or with none, therefore
        // gets a row that opens nothing.
        hooks.task = [this](const QUuid &id) -> std::optional<TaskItem> {
            return id == task.id ? std::optional<TaskItem>(task) : std::nullopt;
        };
        hooks.showTask = [this](const TaskItem &shown) { shownTasks.append(shown); };
        hooks.openApp = [this] { ++appOpens; };
        hooks.openSettings = [this] { ++settingsOpens; };
        hooks.showHideKeys = [] { return std::optional<QString>(QStringLiteral("Ctrl+Alt+Space")); };
    }
    // The window is built from the glyph model and the glyph model from the listener, so they are
    // taken down in the opposite order, while the listener and the hooks' targets still exist.
    ~MenuWindowTest() override
    {
        menu.reset();
        glyph.reset();
    }

    // Builds the glyph model first because the window needs it, then shows the window without an
    // icon position. Each test calls it at most once; showing the same window again goes through
    // reopen().
    ListenerTrayWindow &open()
    {
        glyph = std::make_unique<ListenerGlyphModel>(*listener);
        menu = std::make_unique<ListenerTrayWindow>(*listener, *glyph, hooks);
        menu->popUp(QRect());
        // An ASSERT can't be used here: it returns without a value, and this function must return
        // a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
        return *menu;
    }
    // Both steps are needed for the listening state: without a user the window shows Signed out,
    // and with a user but no connection it shows Reconnecting.
    void signIn()
    {
        listener->setUser(test::ListenerUser);
        listener->setIsConnected(true);
    }
    // Opens the window again after it closed, as a desktop does: the window that had the focus before takes it back
    // when the window goes (the offscreen platform does not), and the window has the keys once it is the active one.
    void reopen(ListenerTrayWindow &window)
    {
        elsewhere.show();
        elsewhere.activateWindow();
        // Waiting for the other window to become active matters: otherwise the last wait could be
        // met by the old activation, before the window has been given the keys again. A failed
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([this] { return QApplication::activeWindow() == &elsewhere; }));
        window.popUp(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(test::waitUntil([&window] { return QApplication::activeWindow() == &window; }));
    }
    // The centre of a row's part in the list's viewport.
    static QPoint rowPoint(ListenerListView *list, int row, bool stop)
    {
        // The rows are painted by a delegate, so their title and stop square are not widgets that
        // could be clicked directly. The point comes from the same geometry the delegate offers,
        // in viewport coordinates, which is why the tests send their clicks to the viewport.
        const QRect item = list->visualRect(list->model()->index(row, 0));
        if (stop) {
            return ListenerRowDelegate::runGeometry(item).stop.center().toPoint();
        }
        return ListenerRowDelegate::runGeometry(item).title.center().toPoint();
    }

    TaskItem task;
    ListenerMenuHooks hooks;
    QList<TaskItem> shownTasks;
    int appOpens = 0;
    int settingsOpens = 0;
    std::unique_ptr<ListenerGlyphModel> glyph;
    std::unique_ptr<ListenerTrayWindow> menu;
    // Plays the part of some other window on the desktop, which reopen() activates in between.
    QWidget elsewhere;
};

// Signed out, the sections and the check button are hidden, and the footer keeps three buttons.
// isVisible() on a child is true only when its window is shown too, so these checks depend on
// open().
TEST_F(MenuWindowTest, SignedOutShowsHeaderAndThreeFooterButtons)
{
    ListenerTrayWindow &window = open();
    EXPECT_EQ(window.width(), ListenerTrayWindow::Width);
    EXPECT_EQ(window.titleLabel()->text(), QStringLiteral("Signed out"));
    EXPECT_EQ(window.subtitleLabel()->text(), QStringLiteral("Sign in to take delegated runs"));
    EXPECT_EQ(window.pill()->word(), QStringLiteral("Off"));
    EXPECT_FALSE(window.warningRow()->isVisible());
    EXPECT_FALSE(window.runningSection()->isVisible());
    EXPECT_FALSE(window.agentsSection()->isVisible());
    EXPECT_TRUE(window.openAppRow()->isVisible());
    EXPECT_FALSE(window.checkButton()->isVisible());
    EXPECT_TRUE(window.settingsButton()->isVisible());
    EXPECT_TRUE(window.stopListeningButton()->isVisible());
    EXPECT_EQ(window.openAppRow()->keys(), std::optional<QString>(QStringLiteral("Ctrl+Alt+Space")));
    // Every control names itself and is a button.
    for (QWidget *control : QList<QWidget *>{window.openAppRow(), window.checkButton(), window.settingsButton(),
                                             window.stopListeningButton()}) {
        // The check button is hidden at this point but is asked all the same, since its role and
        // name must not depend on being signed in.
        EXPECT_EQ(accessibleRole(control), QAccessible::Button);
    }
    EXPECT_EQ(accessibleName(window.openAppRow()), QStringLiteral("Open Tandro"));
    EXPECT_EQ(accessibleName(window.checkButton()), QStringLiteral("Check the CLIs again"));
    EXPECT_EQ(accessibleName(window.settingsButton()), QStringLiteral("Delegate Listener settings…"));
    EXPECT_EQ(accessibleName(window.stopListeningButton()), QStringLiteral("Stop listening"));
    EXPECT_EQ(window.settingsButton()->toolTip(), QStringLiteral("Delegate Listener settings…"));
    savePicture(window, QStringLiteral("menu-signed-out"));

    // An error from outside shows as typed, above the first divider.
    listener->setLastError(QStringLiteral("Couldn't reach Tandro: <b>no route</b> to the host."));
    // The row appears while the window is open, so the window must follow the listener's error and
    // not only read it on opening.
    EXPECT_TRUE(window.warningRow()->isVisible());
    EXPECT_EQ(window.warningLabel()->text(), QStringLiteral("Couldn't reach Tandro: <b>no route</b> to the host."));
    // shownText gives what is drawn at that width. Being equal to the full text shows that nothing
    // was cut off and no tag was interpreted.
    EXPECT_EQ(window.warningLabel()->shownText(window.warningLabel()->width()), window.warningLabel()->text())
        << "the markup shows as typed";
}

// The share of a picture's pixels close to `color`.
double shareOf(const QImage &image, const QColor &color)
{
    int close = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The tolerance is per channel, because the edges of drawn text are blended with the
            // background and an exact match would miss them.
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40 &&
                std::abs(pixel.blue() - color.blue()) < 40) {
                ++close;
            }
        }
    }
    // Needs a picture with at least one pixel. An empty one would give 0 / 0, which is not a
    // number and fails the comparisons made with it.
    return double(close) / double(image.width() * image.height());
}

// The share of a picture's pixels in warm colours (far more red than blue), as orange text and its edges are; the
// window's greys and the text colour have none.
double shareOfWarm(const QImage &image)
{
    int warm = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Green plays no part. A blended pixel with red 200 and blue 120 differs by 80 and
            // counts; one with red 130 and blue 100 differs by 30 and does not. Greys differ by
            // about 0.
            warm += pixel.red() - pixel.blue() > 60 ? 1 : 0;
        }
    }
    return double(warm) / double(image.width() * image.height());
}

TEST_F(MenuWindowTest, TheListenerErrorIsOrangeCaptionTextOfAtMostTwoLines)
{
    ListenerTrayWindow &window = open();
    // The text has to be too long for two caption lines at the window's width; a shorter one would
    // never be cut, and the ellipsis check would fail.
    const QString error =
        QStringLiteral("Couldn't reach Tandro: the server took too long to answer, so the listener will try again "
                       "in a minute; runs that were queued meanwhile stay queued until then, and nothing is lost. "
                       "Check your connection, or the service's address in Settings.");
    listener->setLastError(error);
    ASSERT_TRUE(window.warningRow()->isVisible());
    LineLimitedLabel *label = window.warningLabel();
    EXPECT_EQ(label->font().pixelSize(), Theme::font(TextStyle::caption).pixelSize());
    EXPECT_EQ(label->lineCount(label->width()), 2);
    EXPECT_TRUE(label->shownText(label->width()).endsWith(QStringLiteral("…")));
    // The two height checks work as a pair: this one leaves no room for a third line, and the next
    // one makes sure the second isn't clipped. Rounding up allows for a fractional line spacing,
    // and the 2 pixels below allow for small differences in font metrics.
    EXPECT_LE(label->height(), int(std::ceil(2 * QFontMetricsF(label->font()).lineSpacing())));
    EXPECT_GE(label->height(), 2 * QFontMetrics(label->font()).height() - 2) << "both lines show whole";
    EXPECT_EQ(accessibleName(label), error) << "a screen reader hears all of it";
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        window.setPalette(dark ? darkPalette() : lightPalette());
        // Lets the work queued by the palette change run before the colours are read and the
        // picture is taken.
        test::drainEvents();
        const QColor orange = Theme::system(SystemColor::orange, window.palette());
        // grab() takes its rectangle in the window's coordinates, so the label's corner is mapped
        // there first. Cutting the picture down to the label keeps the title and other text out of
        // the colour counts.
        const QImage text = window.grab(QRect(label->mapTo(&window, QPoint(0, 0)), label->size())).toImage();
        // The limit is low because thin letters cover little of their box. The warm count also
        // catches blended edges, while the next check asks for at least one pixel near the true
        // orange.
        EXPECT_GT(shareOfWarm(text), 0.03) << "the text is drawn in orange";
        EXPECT_GT(shareOf(text, orange), 0.0);
        // Comparing with exactly 0 works because the share is a count divided by the size: it is 0
        // only when not a single pixel is close to the text colour.
        EXPECT_EQ(shareOf(text, window.palette().color(QPalette::Text)), 0.0) << "and not in the text colour";
        savePicture(window, dark ? QStringLiteral("menu-error-dark") : QStringLiteral("menu-error-light"));
    }
}

// One window stays open while the listener changes underneath it: connection, runs, health, usage,
// recent runs. Each step builds on the state the one before left, so moving or removing a step
// changes what the later checks see.
TEST_F(MenuWindowTest, SignedInSectionsFollowTheListener)
{
    signIn();
    ListenerTrayWindow &window = open();
    EXPECT_EQ(window.titleLabel()->text(), QStringLiteral("Listening"));
    EXPECT_EQ(window.subtitleLabel()->text(), QStringLiteral("On Test machine"));
    EXPECT_EQ(window.pill()->word(), QStringLiteral("Live"));
    EXPECT_TRUE(window.runningEmptyLabel()->isVisible());
    EXPECT_FALSE(window.runningList()->isVisible());
    EXPECT_EQ(window.runningCountLabel()->text(), QString());
    EXPECT_FALSE(window.recentSection()->isVisible());
    EXPECT_TRUE(window.checkButton()->isVisible());
    // Claude Code above Codex, neither checked yet.
    EXPECT_LT(window.agentRow(AIRunner::claude)->y(), window.agentRow(AIRunner::codex)->y());
    EXPECT_EQ(window.agentRow(AIRunner::claude)->statusText(), QStringLiteral("Checking…"));
    savePicture(window, QStringLiteral("menu-listening"));

    listener->setIsConnected(false);
    EXPECT_EQ(window.titleLabel()->text(), QStringLiteral("Reconnecting"));
    EXPECT_EQ(window.pill()->word(), QStringLiteral("Polling"));

    // Two runs: the title counts them, the header says 2 of 5, and the elapsed and scan timers run.
    DelegateDispatch first = makeDispatch(1);
    // The task hook knows this id, so the first row takes the task's title and can be opened. The
    // second run has no known task and can't.
    first.taskId = task.id;
    first.model = QStringLiteral("opus");
    listener->openSession(first);
    listener->openSession(makeDispatch(2, AIRunner::codex));
    EXPECT_EQ(window.titleLabel()->text(), QStringLiteral("Running 2 tasks"));
    // The connection is still down from the step above. A run in progress outranks that, so the
    // pill says Live and not Polling.
    EXPECT_EQ(window.pill()->word(), QStringLiteral("Live"));
    EXPECT_EQ(window.runningCountLabel()->text(), QStringLiteral("2 of 5"));
    EXPECT_TRUE(window.runningList()->isVisible());
    EXPECT_FALSE(window.runningEmptyLabel()->isVisible());
    // Stops the test when the rows are missing, because the following lines read them by index.
    ASSERT_EQ(window.runningList()->rows().rowCount(), 2);
    EXPECT_EQ(window.runningList()->rows().look(0).title, task.title); // as typed, drawn as text
    EXPECT_TRUE(window.runningList()->rows().look(0).opens);
    EXPECT_FALSE(window.runningList()->rows().look(1).opens);
    EXPECT_TRUE(window.isTickingElapsed());
    EXPECT_TRUE(window.isScanning());

    // Health and usage.
    ListenerHealth health;
    CLIHealth claude;
    claude.installed = true;
    claude.version = QStringLiteral("2.1.3");
    claude.auth = CLIHealth::Auth::signedIn;
    claude.discovery = CLIHealth::Discovery::native;
    claude.models = {CLIModel{QStringLiteral("opus"), QStringLiteral("Opus"), {}, {}, {}, true}};
    health.claude = claude;
    health.codex = notFoundHealth();
    listener->setHealth(health);
    CLIUsage usage;
    usage.limits = {UsageLimit{QStringLiteral("5h"), QStringLiteral("5h"), 82.4, std::nullopt, std::nullopt}};
    // Only Claude has an entry, so the Codex row must show no usage at all, not a bar at 0. 82.4
    // is rounded to 82 for the text.
    listener->setUsage({{AIRunner::claude, usage}});
    EXPECT_EQ(window.agentRow(AIRunner::claude)->statusText(), QStringLiteral("Ready · 1 models"));
    EXPECT_EQ(window.agentRow(AIRunner::claude)->versionText(), QStringLiteral("2.1.3"));
    EXPECT_EQ(window.agentRow(AIRunner::claude)->usageText(), QStringLiteral("5h 82%"));
    EXPECT_EQ(window.agentRow(AIRunner::codex)->statusText(), QStringLiteral("Not found"));
    EXPECT_DOUBLE_EQ(window.agentRow(AIRunner::codex)->logoOpacity(), 0.35);
    EXPECT_FALSE(window.agentRow(AIRunner::codex)->showsUsage());
    // The limit has no reset time, and the usage timer runs all the same.
    EXPECT_TRUE(window.isTickingUsage());

    // Recent runs: a finished one lists, the running ones do not.
    DelegateDispatch done = makeDispatch(3);
    done.status = DelegateDispatch::Status::done;
    done.finishedAt = TimeContext::now().addSecs(-120);
    DelegateDispatch canceled = makeDispatch(4, AIRunner::codex);
    canceled.status = DelegateDispatch::Status::canceled;
    // Run 1 is in this list too, but its session is still open, so it stays under Running. That
    // leaves two rows in the order given: the done run, then the canceled one, which is dimmed.
    listener->setRecent({makeDispatch(1), done, canceled});
    EXPECT_TRUE(window.recentSection()->isVisible());
    ASSERT_EQ(window.recentList()->rows().rowCount(), 2);
    EXPECT_EQ(window.recentList()->rows().look(0).timeText, QStringLiteral("2 min. ago"));
    EXPECT_TRUE(window.recentList()->rows().look(1).dimmed);
    savePicture(window, QStringLiteral("menu-running-light"));
    window.setPalette(darkPalette());
    test::drainEvents();
    savePicture(window, QStringLiteral("menu-running-dark"));
    window.setPalette(lightPalette());

    // Hidden, nothing ticks.
    window.hide();
    EXPECT_FALSE(window.isTickingElapsed());
    EXPECT_FALSE(window.isScanning());
    EXPECT_FALSE(window.isTickingUsage());
}

// Covers two things separately: that a click asks for a check, and how the window looks while one
// is going on.
TEST_F(MenuWindowTest, CheckingSpinsAndDisablesTheArrow)
{
    signIn();
    ListenerTrayWindow &window = open();
    EXPECT_TRUE(window.checkButton()->isEnabled());
    // The check runs through the seam, which counts it.
    QTest::mouseClick(window.checkButton(), Qt::LeftButton);
    // The check is not promised to have started when the click returns, so this waits for the
    // count.
    ASSERT_TRUE(test::waitUntil([this] { return healthChecks == 1; }));

    // Setting the flag by hand holds the checking state for as long as the assertions and the
    // picture need it.
    listener->setIsCheckingHealth(true);
    EXPECT_FALSE(window.checkButton()->isEnabled());
    EXPECT_TRUE(window.checkButton()->isTurning());
    // The click took no focus, so the arrow going grey hands no focus ring on to the gear.
    EXPECT_FALSE(window.settingsButton()->showsFocusRing());
    EXPECT_FALSE(window.settingsButton()->hasFocus());
    EXPECT_EQ(window.agentsCheckingLabel()->text(), QStringLiteral("Checking…"));
    EXPECT_TRUE(window.isVisible()); // the window stays open
    savePicture(window, QStringLiteral("menu-checking"));
    listener->setIsCheckingHealth(false);
    EXPECT_TRUE(window.checkButton()->isEnabled());
    EXPECT_FALSE(window.checkButton()->isTurning());
    EXPECT_EQ(window.agentsCheckingLabel()->text(), QString());
}

// The sessions are opened before the window exists, so it has to read the listener's current runs
// when it is built. Their order decides the rows: run 1 is row 0 and run 2 is row 1.
TEST_F(MenuWindowTest, StopsARunAndOpensItsTask)
{
    signIn();
    DelegateDispatch withTask = makeDispatch(1);
    withTask.taskId = task.id;
    listener->openSession(withTask);
    listener->openSession(makeDispatch(2));
    ListenerTrayWindow &window = open();
    ListenerListView *list = window.runningList();

    // The stop button of the second row: the reason is recorded, the window stays.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 1, true));
    // makeDispatch gives the same id for the same number, so the run can be looked up without
    // keeping it.
    EXPECT_EQ(listener->stopReasons().value(makeDispatch(2).id), QStringLiteral("Stopped on the Mac."));
    EXPECT_TRUE(window.isVisible());
    // A row without a task opens nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 1, false));
    EXPECT_TRUE(shownTasks.isEmpty());
    EXPECT_TRUE(window.isVisible());
    // A row with one: the window goes and the task comes forward.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowPoint(list, 0, false));
    // Must stop here when nothing was recorded, since first() needs a list that isn't empty.
    ASSERT_EQ(shownTasks.size(), 1);
    EXPECT_EQ(shownTasks.first().id, task.id);
    EXPECT_FALSE(window.isVisible());
}

// The stop square is drawn in the run row: it says "Stop this run" on hover, and a screen reader finds it as the
// row's control and presses it. The window itself is a popover a screen reader reaches, with the focus in it.
TEST_F(MenuWindowTest, AScreenReaderFindsTheStopSquareAndTheWindow)
{
    signIn();
    listener->openSession(makeDispatch(1));
    listener->openSession(makeDispatch(2));
    ListenerTrayWindow &window = open();
    ListenerListView *list = window.runningList();
    EXPECT_EQ(window.windowType(), Qt::Tool) << "Qt leaves popup windows out of the accessible tree";
    EXPECT_TRUE(test::waitUntil([&window] { return QApplication::activeWindow() == &window; }));
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused != nullptr && focused->window() == &window) << "the focus is in the window";

    // A tooltip event carries the position twice, in the viewport and on the screen. Sending it
    // straight to the viewport is handled at once, so the text can be read on the next line
    // without waiting for the hover delay.
    QHelpEvent hover(QEvent::ToolTip, rowPoint(list, 1, true), list->viewport()->mapToGlobal(rowPoint(list, 1, true)));
    QCoreApplication::sendEvent(list->viewport(), &hover);
    // The expected text goes through plainToolTip as well, so this compares the tip in the form in
    // which it is shown.
    EXPECT_EQ(QToolTip::text(), plainToolTip(QStringLiteral("Stop this run")));
    QToolTip::hideText();

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->childCount(), 2);
    // The tree has three levels: the list, its rows, and the stop control inside a row. The child
    // counts are asserted before each step down, so that no missing child is dereferenced.
    QAccessibleInterface *row = rows->child(1);
    ASSERT_EQ(row->childCount(), 1);
    QAccessibleInterface *stop = row->child(0);
    EXPECT_EQ(stop->text(QAccessible::Name), QStringLiteral("Stop this run"));
    EXPECT_EQ(stop->role(), QAccessible::Button);
    // Both rectangles are in screen coordinates, so they can be compared without mapping.
    EXPECT_TRUE(row->rect().contains(stop->rect()));
    stop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    test::drainEvents();
    EXPECT_EQ(listener->stopReasons().value(makeDispatch(2).id), QStringLiteral("Stopped on the Mac."));
    // The press must reach the run of its own row, so run 1 may not have a reason as well.
    EXPECT_FALSE(listener->stopReasons().contains(makeDispatch(1).id));
    QAccessibleInterface *recent = QAccessible::queryAccessibleInterface(window.recentList());
    ASSERT_NE(recent, nullptr);
    for (int i = 0; i < recent->childCount(); ++i) {
        EXPECT_EQ(recent->child(i)->childCount(), 0) << "recent rows draw no controls";
    }
}

TEST_F(MenuWindowTest, KeyboardReachesEveryAction)
{
    signIn();
    DelegateDispatch withTask = makeDispatch(1);
    withTask.taskId = task.id;
    listener->openSession(withTask);
    ListenerTrayWindow &window = open();
    ListenerListView *list = window.runningList();
    list->setFocus(Qt::TabFocusReason);
    // The keys act on the current row, so one has to be chosen first; having the focus in the list
    // is not enough.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(listener->stopReasons().value(withTask.id), QStringLiteral("Stopped on the Mac."));
    // Delete left the window open, so Return can still open the task from the same row. That
    // closes the window, which is why the next part starts with reopen().
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(shownTasks.size(), 1);
    EXPECT_FALSE(window.isVisible());

    // Tab walks the footer in reading order; Space presses; Esc hides.
    reopen(window);
    window.openAppRow()->setFocus(Qt::TabFocusReason);
    // The key goes to whatever holds the focus now, so each Tab carries on from where the last one
    // really landed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.checkButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window.settingsButton());
    QTest::keyClick(window.settingsButton(), Qt::Key_Space);
    EXPECT_EQ(settingsOpens, 1);
    EXPECT_FALSE(window.isVisible());

    reopen(window);
    // Sent to the window itself and not to one of its controls, so it is the window's own handling
    // of the key that is tested.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());

    reopen(window);
    QTest::keyClick(window.openAppRow(), Qt::Key_Space);
    EXPECT_EQ(appOpens, 1);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MenuWindowTest, StopListeningSwitchesTheListenerOff)
{
    signIn();
    // Switched on first, so that the check for off below shows the click's effect and not the
    // starting state.
    listener->setEnabled(true);
    ListenerTrayWindow &window = open();
    QTest::mouseClick(window.stopListeningButton(), Qt::LeftButton);
    EXPECT_FALSE(listener->isEnabled());
    EXPECT_FALSE(window.isVisible());
}

// Doesn't use open(), because the glyph model must exist before the failure arrives and the window
// must come after it.
TEST_F(MenuWindowTest, OpeningClearsTheAttentionDot)
{
    signIn();
    glyph = std::make_unique<ListenerGlyphModel>(*listener);
    // Moves the clock on, so the run ends 5 seconds after the glyph model was made and counts as
    // news to it.
    time.setNow(TimeContext::now().addSecs(5));
    DelegateDispatch failed = makeDispatch(1);
    failed.status = DelegateDispatch::Status::failed;
    failed.finishedAt = TimeContext::now();
    listener->setRecent({failed});
    // Without this the last check could pass on a dot that was never set.
    ASSERT_TRUE(glyph->needsAttention());
    // One more second puts the opening clearly after the failure's end time.
    time.setNow(TimeContext::now().addSecs(1));
    menu = std::make_unique<ListenerTrayWindow>(*listener, *glyph, hooks);
    menu->popUp(QRect());
    // Checked right after popUp(), with no wait in between: the call itself must clear the dot.
    EXPECT_FALSE(glyph->needsAttention());
}

} // namespace
} // namespace tandro
