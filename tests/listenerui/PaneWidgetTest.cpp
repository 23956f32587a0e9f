// The Delegate Listener pane offscreen: the switch, the stepper's bounds, fields saved on every keystroke and Return
// checking the CLIs, "Check again" while a check runs, the refresh when the pane shows and when the user changes,
// stopping a run, choosing the default folder, the log button with and without a log, names for screen readers,
// and pictures in both palettes.
#include "listenerui/ListenerPane.h"

#include "listener/ListenerTestSupport.h"
#include "ui/Appearance.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::makeDispatch;

// A click on a check box's box, which is what toggles it.
void clickBox(QCheckBox *box)
{
    // Seven pixels in from the left at mid height lands on the indicator. The middle of a wide
    // check box can lie past its label, where a click may do nothing.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
}

// Asks Qt's accessibility layer, which is what a screen reader hears, so a name taken from a
// widget's own text counts too. A widget without an interface gives an empty string, and the
// comparison fails instead of crashing.
QString paneAccessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Gives each test a listener and pane options whose callbacks write into this fixture. The pane
// itself is built only by show(), so a test can first set the user, sessions or log files that the
// pane should find when it opens.
class PaneWidgetTest : public test::ListenerFixture
{
protected:
    PaneWidgetTest()
    {
        // Run logs go to the state folder; here, a folder of the test's own.
        qputenv("XDG_STATE_HOME", stateFolder.path().toUtf8());
        // Made after the variable is set, so a listener that reads it while being built finds the
        // test's folder.
        makeListener();
        options.homeFolder = QStringLiteral("/home/user");
        // Takes the place of a folder dialog. It answers before returning, so a test can check the
        // result on the line after its click.
        options.chooseFolder = [this](QWidget *, const QString &home, std::function<void(const QString &)> done) {
            askedFrom = home;
            done(chosenFolder);
        };
        // Records the path instead of opening a file manager.
        options.reveal = [this](const QString &path) { revealed.append(path); };
    }
    ~PaneWidgetTest() override
    {
        // The pane goes first, while the listener it was built on, the members its callbacks write
        // to and the state folder variable are all still there.
        pane.reset();
        qunsetenv("XDG_STATE_HOME");
    }

    // Builds a new pane on every call and drops the one before, so the returned reference lasts
    // only until the next call or the end of the test. Waiting for exposure matters because later
    // checks read visibility and focus. It uses EXPECT because ASSERT can't be used in a function
    // that returns a value.
    ListenerPane &show()
    {
        pane = std::make_unique<ListenerPane>(*listener, options);
        pane->resize(560, 900);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        return *pane;
    }
    // Counts all such requests since the test began, so callers compare with a running total of 1,
    // 2, 3.
    int recentLoads() const { return int(requestsTo("GET", "delegate_dispatches").size()); }
    // The folder is fixed at build time. The pictures are for people to look at; no expectation
    // reads them.
    void savePicture(const QString &name)
    {
        QDir().mkpath(QStringLiteral(TANDRO_PNG_FOLDER));
        pane->grab().save(QStringLiteral(TANDRO_PNG_FOLDER "/") + name + QStringLiteral(".png"));
    }

    QTemporaryDir stateFolder;
    ListenerPaneOptions options;
    QString chosenFolder;
    QString askedFrom;
    QStringList revealed;
    std::unique_ptr<ListenerPane> pane;
};

TEST_F(PaneWidgetTest, ListeningSectionDrivesTheListener)
{
    // Without a user the line would ask to sign in once listening is on.
    listener->setUser(test::ListenerUser);
    ListenerPane &view = show();
    EXPECT_FALSE(view.listeningToggle()->isChecked());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Off"));
    // With no saved preference the quit toggle is on.
    EXPECT_TRUE(view.quitToggle()->isChecked());
    EXPECT_EQ(view.quitLabel()->text(),
              QStringLiteral("On by default. Quitting stops the Claude Code and Codex runs in progress."));

    clickBox(view.listeningToggle());
    EXPECT_TRUE(listener->isEnabled());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("On · connecting…"));
    // No heartbeat has come yet, but a running task outranks "connecting".
    listener->openSession(makeDispatch(1));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("On · running a task"));

    // The error shows only while listening is on.
    listener->setLastError(QStringLiteral("Couldn't reach Tandro: <b>timeout</b>."));
    EXPECT_TRUE(view.errorRow()->isVisible());
    EXPECT_EQ(view.errorLabel()->text(), QStringLiteral("Couldn't reach Tandro: <b>timeout</b>."));
    // Plain text keeps the tags in the message literal instead of turning them into bold type.
    EXPECT_EQ(view.errorLabel()->textFormat(), Qt::PlainText);
    clickBox(view.listeningToggle());
    EXPECT_FALSE(listener->isEnabled());
    // The test never cleared the error: switching off is enough to hide it.
    EXPECT_FALSE(view.errorRow()->isVisible());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Off"));

    // The quit toggle flips its line at once.
    clickBox(view.quitToggle());
    EXPECT_FALSE(listener->stopRunsOnQuit());
    EXPECT_EQ(
        view.quitLabel()->text(),
        QStringLiteral("Tandro waits for the runs in progress to finish before quitting. New tasks stay queued."));
    // Space on the focused box covers the keyboard's way in; the other two boxes are clicked.
    view.motionToggle()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.motionToggle(), Qt::Key_Space);
    EXPECT_TRUE(listener->reduceMenuBarMotion());

    // The stepper stops at 1 and 20 and always shows the listener's number.
    view.runsStepper()->setValue(20);
    EXPECT_EQ(listener->maxConcurrentRuns(), 20);
    // One step past the top changes neither the stepper nor the listener.
    QTest::keyClick(view.runsStepper(), Qt::Key_Up);
    EXPECT_EQ(view.runsStepper()->value(), 20);
    EXPECT_EQ(listener->maxConcurrentRuns(), 20);
    // Set from the listener's side: 0 is below the range, so both sides settle at 1, Down stays
    // there and Up gives 2.
    listener->setMaxConcurrentRuns(0);
    EXPECT_EQ(view.runsStepper()->value(), 1);
    QTest::keyClick(view.runsStepper(), Qt::Key_Down);
    EXPECT_EQ(listener->maxConcurrentRuns(), 1);
    QTest::keyClick(view.runsStepper(), Qt::Key_Up);
    EXPECT_EQ(listener->maxConcurrentRuns(), 2);
}

// A screen reader's Toggle (QAbstractButton::toggle(), which emits no `clicked`) acts like a click; the listener
// changing elsewhere moves the boxes.
TEST_F(PaneWidgetTest, TheSwitchesActOnAScreenReadersToggle)
{
    listener->setUser(test::ListenerUser);
    ListenerPane &view = show();
    // An ASSERT in here leaves only the lambda, not the test; the expectations after each call
    // then report that nothing changed.
    const auto toggle = [](QCheckBox *box) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(face, nullptr);
        ASSERT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    toggle(view.listeningToggle());
    EXPECT_TRUE(listener->isEnabled());
    EXPECT_TRUE(view.listeningToggle()->isChecked());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("On · connecting…"));
    toggle(view.quitToggle());
    EXPECT_FALSE(listener->stopRunsOnQuit());
    toggle(view.motionToggle());
    EXPECT_TRUE(listener->reduceMenuBarMotion());

    // Now the other direction: the listener changes and the boxes must follow.
    listener->setEnabled(false);
    EXPECT_FALSE(view.listeningToggle()->isChecked());
    listener->setStopRunsOnQuit(true);
    EXPECT_TRUE(view.quitToggle()->isChecked());
    // Moving the box from code must not write a different value back to the listener.
    EXPECT_TRUE(listener->stopRunsOnQuit());
}

TEST_F(PaneWidgetTest, FieldsSaveEveryKeystrokeAndReturnChecks)
{
    ListenerPane &view = show();
    // Showing the pane starts a refresh that makes a health check of its own. The count below is
    // taken only once that has ended, so later differences come from the typing and Return.
    ASSERT_TRUE(test::waitUntil([&view] { return !view.isRefreshing(); }));
    const int checks = healthChecks;
    QTest::keyClicks(view.pathField(AIRunner::claude), QStringLiteral(" ~/bin/claude "));
    EXPECT_EQ(listener->claudePath(), QStringLiteral(" ~/bin/claude ")); // untrimmed, as typed
    // The text must reach the saved preferences as well, not just the listener's memory.
    EXPECT_EQ(defaults.string("delegateListener.claudePath"), std::optional<QString>(QStringLiteral(" ~/bin/claude ")));
    EXPECT_EQ(healthChecks, checks); // typing alone checks nothing
    QTest::keyClick(view.pathField(AIRunner::claude), Qt::Key_Return);
    // The check starts in its own time after Return, so the test waits for the count to grow by
    // exactly one.
    ASSERT_TRUE(test::waitUntil([this, checks] { return healthChecks == checks + 1; }));

    QTest::keyClicks(view.summaryField(AIRunner::codex), QStringLiteral("gpt-5-mini"));
    EXPECT_EQ(listener->codexSummaryModel(), QStringLiteral("gpt-5-mini"));
    // The field already holds "~", so typing "/x" at its end gives "~/x".
    QTest::keyClicks(view.folderField(), QStringLiteral("/x"));
    EXPECT_EQ(listener->defaultFolder(), QStringLiteral("~/x"));

    // Placeholders and footers name the default summary models.
    EXPECT_EQ(view.summaryField(AIRunner::claude)->placeholderText(), QStringLiteral("haiku"));
    EXPECT_EQ(view.summaryField(AIRunner::codex)->placeholderText(), QStringLiteral("CLI default"));
    EXPECT_TRUE(
        view.summaryFooterLabel(AIRunner::codex)->text().endsWith(QStringLiteral("Blank uses Codex's default.")));

    // Every field has a name of its own.
    EXPECT_EQ(paneAccessibleName(view.pathField(AIRunner::claude)), QStringLiteral("Claude Code path"));
    EXPECT_EQ(paneAccessibleName(view.summaryField(AIRunner::codex)), QStringLiteral("Codex summary model"));
    EXPECT_EQ(paneAccessibleName(view.folderField()), QStringLiteral("Default folder"));
    EXPECT_EQ(paneAccessibleName(view.runsStepper()), QStringLiteral("Runs at once"));
    EXPECT_EQ(paneAccessibleName(view.listeningToggle()), QStringLiteral("Listen for delegated tasks"));
}

TEST_F(PaneWidgetTest, RefreshChecksOnlyBeforeTheFirstCheckAndReloadsRecentEachTime)
{
    listener->setUser(test::ListenerUser);
    ListenerPane &view = show();
    // The first show asks for the recent runs once and, as no check has been stored, makes one
    // health check.
    ASSERT_TRUE(test::waitUntil([this] { return recentLoads() == 1; }));
    EXPECT_EQ(healthChecks, 1);
    // The fixture's check is counted but stores no result, so the row still reads as never
    // checked.
    EXPECT_EQ(view.healthRows(AIRunner::claude),
              (QList<std::pair<QString, QString>>{{QStringLiteral("Status"), QStringLiteral("Not checked yet")}}));

    // Once a check has stored its time, showing again reloads the runs only.
    ListenerHealth health;
    health.claude = notFoundHealth();
    // The stored time is what keeps later refreshes from checking again.
    health.checkedAt = TimeContext::now().addSecs(-30);
    listener->setHealth(health);
    EXPECT_EQ(view.checkedLabel()->text(), QStringLiteral("Checked 30 seconds ago"));
    // Hides and shows the same pane; the fixture's show() would build a new one.
    view.hide();
    view.show();
    ASSERT_TRUE(test::waitUntil([this] { return recentLoads() == 2; }));
    EXPECT_EQ(healthChecks, 1);

    // Another user: the refresh runs again.
    listener->setUser(test::numberedId(9, 2));
    ASSERT_TRUE(test::waitUntil([this] { return recentLoads() == 3; }));
    EXPECT_EQ(healthChecks, 1);
    EXPECT_EQ(view.healthRows(AIRunner::claude),
              (QList<std::pair<QString, QString>>{{QStringLiteral("Installed"), QStringLiteral("Not found")},
                                                  {QString(), QStringLiteral("Not found on this Mac.")}}));
}

TEST_F(PaneWidgetTest, CheckAgainWaitsWhileACheckRuns)
{
    ListenerPane &view = show();
    // Sets the flag by hand, so the busy state holds for as long as the expectations need.
    listener->setIsCheckingHealth(true);
    EXPECT_FALSE(view.checkButton()->isEnabled());
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Checking…"));
    EXPECT_EQ(view.healthRows(AIRunner::codex),
              (QList<std::pair<QString, QString>>{{QStringLiteral("Status"), QStringLiteral("Checking…")}}));
    listener->setIsCheckingHealth(false);
    EXPECT_TRUE(view.checkButton()->isEnabled());
    EXPECT_EQ(view.checkButton()->text(), QStringLiteral("Check again"));
    // The refresh begun by showing the pane may still add a check, so the test waits for its end
    // before taking the count.
    ASSERT_TRUE(test::waitUntil([&view] { return !view.isRefreshing(); }));
    const int checks = healthChecks;
    QTest::mouseClick(view.checkButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this, checks] { return healthChecks == checks + 1; }));
}

TEST_F(PaneWidgetTest, RunsStopAndRecentRunsShowTheirLogs)
{
    listener->setUser(test::ListenerUser);
    // Opened before the pane exists, so the pane must pick the run up when it is built, not only
    // from a later change.
    listener->openSession(makeDispatch(1));
    DelegateDispatch failed = makeDispatch(2, AIRunner::codex);
    failed.status = DelegateDispatch::Status::failed;
    failed.error = QStringLiteral("<b>Codex</b> isn't installed on this Mac.");
    DelegateDispatch elsewhere = makeDispatch(3);
    elsewhere.status = DelegateDispatch::Status::done;
    // This machine ran the failed one: its log is here.
    const QString log = listener->logFile(failed.id);
    // Opening a file for writing doesn't create its folders. The file can stay empty, since its
    // existence is enough to enable the button.
    QDir().mkpath(QFileInfo(log).absolutePath());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    ListenerPane &view = show();
    // The refresh loads the recent runs too, and a late reply could replace the list set on the
    // next line.
    ASSERT_TRUE(test::waitUntil([&view] { return !view.isRefreshing(); }));
    listener->setRecent({failed, elsewhere});
    EXPECT_TRUE(view.runningSection()->isVisible());
    ASSERT_EQ(view.stopButtons().size(), 1);
    QTest::mouseClick(view.stopButtons().first(), Qt::LeftButton);
    // Stop records a reason under the run's id. The session itself stays open until closeSession
    // below.
    EXPECT_EQ(listener->stopReasons().value(makeDispatch(1).id), QStringLiteral("Stopped on the Mac."));

    // The buttons follow the order of the list: 0 is the failed run, 1 the one without a log.
    ASSERT_EQ(view.logButtons().size(), 2);
    EXPECT_TRUE(view.logButtons().at(0)->isEnabled());
    EXPECT_FALSE(view.logButtons().at(1)->isEnabled()); // taken by another machine: no log here
    EXPECT_EQ(paneAccessibleName(view.logButtons().at(0)), QStringLiteral("Show the run's log in the file manager"));
    QTest::mouseClick(view.logButtons().at(0), Qt::LeftButton);
    EXPECT_EQ(revealed, QStringList{log});
    // Lets pending layout and painting finish before the picture is taken.
    test::drainEvents();
    savePicture(QStringLiteral("pane-light"));
    auto *form = pane->findChild<SettingsForm *>();
    ASSERT_NE(form, nullptr);
    // The recent runs sit low in the form, so it is scrolled to its end for the second picture.
    form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
    test::drainEvents();
    savePicture(QStringLiteral("pane-recent-light"));
    pane->setPalette(darkPalette());
    test::drainEvents();
    savePicture(QStringLiteral("pane-dark"));

    // Each section disappears with its last row.
    listener->closeSession(makeDispatch(1).id);
    EXPECT_FALSE(view.runningSection()->isVisible());
    listener->setRecent({});
    EXPECT_FALSE(view.recentSection()->isVisible());
}

TEST_F(PaneWidgetTest, RunRowsStayThroughReloadsAndKeepTheKeyboardsPlace)
{
    listener->setUser(test::ListenerUser);
    listener->openSession(makeDispatch(1));
    // The second run is the one to watch: its Stop starts at index 1 and moves to 0 when the first
    // run ends.
    listener->openSession(makeDispatch(2));
    DelegateDispatch older = makeDispatch(3);
    older.status = DelegateDispatch::Status::done;
    ListenerPane &view = show();
    // A widget has the keyboard focus only while its window is active.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(test::waitUntil([&view] { return !view.isRefreshing(); }));
    listener->setRecent({older});
    ASSERT_EQ(view.stopButtons().size(), 2);
    ASSERT_EQ(view.logButtons().size(), 1);
    // Kept as pointers so that the same button can be told from a new one that looks alike.
    QPushButton *stop = view.stopButtons().at(1);
    QPushButton *log = view.logButtons().at(0);
    stop->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(stop->hasFocus());

    // The listener reloads its lists: a run starts, a newer run arrives at the top of the recent ones, the first run
    // ends. The rows that stay are the same rows, in the new order, and the focused Stop keeps the focus.
    listener->openSession(makeDispatch(4));
    DelegateDispatch newer = makeDispatch(5);
    newer.status = DelegateDispatch::Status::failed;
    newer.error = QStringLiteral("Claude Code stopped.");
    listener->setRecent({newer, older});
    listener->closeSession(makeDispatch(1).id);
    // Row changes can leave layout work in the event queue, and the positions read below need it
    // done.
    test::drainEvents();
    ASSERT_EQ(view.stopButtons().size(), 2);
    // Run 1 is gone and run 4 came after run 2, so run 2 is now first.
    EXPECT_EQ(view.stopButtons().at(0), stop);
    EXPECT_TRUE(stop->hasFocus());
    ASSERT_EQ(view.logButtons().size(), 2);
    EXPECT_EQ(view.logButtons().at(1), log) << "the older run's row moved down, not made again";
    // Order in the list and order on screen can differ, so the positions are compared too. Both
    // are mapped to the pane because each button's own coordinates are relative to its parent.
    EXPECT_LT(view.logButtons().at(0)->mapTo(&view, QPoint(0, 0)).y(), log->mapTo(&view, QPoint(0, 0)).y())
        << "the newer run shows above it";
    EXPECT_LT(stop->mapTo(&view, QPoint(0, 0)).y(), view.stopButtons().at(1)->mapTo(&view, QPoint(0, 0)).y());
    // After all the moves the kept button must still stop its own run, number 2.
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_EQ(listener->stopReasons().value(makeDispatch(2).id), QStringLiteral("Stopped on the Mac."));
}

TEST_F(PaneWidgetTest, ChoosingTheDefaultFolder)
{
    ListenerPane &view = show();
    chosenFolder = QStringLiteral("/home/user/code");
    QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
    // The dialog is asked to start from the home folder given in the options.
    EXPECT_EQ(askedFrom, QStringLiteral("/home/user"));
    EXPECT_EQ(listener->defaultFolder(), QStringLiteral("~/code"));
    EXPECT_EQ(view.folderField()->text(), QStringLiteral("~/code"));
    chosenFolder.clear(); // cancelled
    QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
    // An empty answer leaves the earlier choice in place.
    EXPECT_EQ(listener->defaultFolder(), QStringLiteral("~/code"));
    // Shares the start of its name with the home folder but lies outside it, so the full path is
    // kept.
    chosenFolder = QStringLiteral("/home/user2");
    QTest::mouseClick(view.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(listener->defaultFolder(), QStringLiteral("/home/user2"));
}

} // namespace
} // namespace tandro
