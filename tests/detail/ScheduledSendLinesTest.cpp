// The scheduled-send lines of the detail offscreen: one per open send with the table's text and buttons, the
// failure under a failed one cut to three lines, the shimmer still with reduce motion on, Cancel taking the line
// away at once, the editor's popover by keyboard (one at a time), and pictures of the composer with its options and
// of pending and failed lines, light and dark.
#include "DetailFixture.h"
#include "detail/ComposerChip.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailPopover.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/ScheduledSendLine.h"
#include "store/StoreTestSeam.h"
#include "ui/GrowingTextEdit.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ShimmerText.h"

#include <QAccessible>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <iostream>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;
using State = ScheduledDelegation::State;

// Drives a real detail pane over a filled store and checks what its scheduled-send lines show and
// do. A test calls attach to fill the store, puts sends in through StoreTestSeam, then calls open,
// which needs task 1 to be there already. After a click, a key or a store change it drains events
// before it reads the lines again, since widgets may have been replaced by then. The store, the
// controller and the pinned clock come from the base fixture. SendPictures reuses the same steps
// with a scheme parameter to save images.
class SendLines : public test::DetailFixture
{
protected:
    // Builds a send of task 1 to route 1. The id depends on n alone, so calling it again with the
    // same n gives an equal id, which the editor test uses to name the send it expects. The
    // default time, 13:00 UTC on 11 March, is 9:00 AM at UTC-4, and the expected texts call it
    // "Tomorrow 9:00 AM".
    static ScheduledDelegation send(int n, State status, const char *at = "2025-03-11T13:00:00Z")
    {
        ScheduledDelegation item;
        item.id = test::numberedId(5, n);
        item.userId = test::WorkspaceUser;
        item.taskId = taskId(1);
        item.webhookId = test::route(1).id;
        item.sendAt = test::utc(at);
        item.status = status;
        item.createdAt = test::utc("2025-03-10T12:00:00Z");
        return item;
    }
    // Replaces an earlier pane, if there is one; pane is a QPointer, so it turns null on deletion
    // and the first delete acts on null. The task is dereferenced unchecked, so attach must have
    // stored task 1. The callback handed to the pane clears the controller's editing task, which
    // is how a test can tell whether the pane was asked to close.
    DetailView &open(bool dark = false)
    {
        controller.setEditingTask(taskId(1));
        delete pane;
        pane = new DetailView(
            *store().task(taskId(1)), controller, [this] { controller.setEditingTask(std::nullopt); }, environment());
        showInPanel(pane, dark);
        return *pane;
    }
    // Asks the pane afresh at each call, so a list taken before a store change can be compared
    // with the one after it.
    QList<ScheduledDelegateStatus *> lines() const { return pane->sendLines()->lines(); }

    QPointer<DetailView> pane;
};

TEST_F(SendLines, OneLinePerOpenSendWithItsButtons)
{
    ScheduledDelegation failed = send(2, State::failed, "2025-03-10T14:00:00Z");
    // Four lines, one more than the label shows, so the cut has something to remove.
    failed.lastError = QStringLiteral("one\ntwo\nthree\nfour");
    ScheduledDelegation sent = send(4, State::sent);
    Store &filled = attach({.tasks = {task(1)}}, {test::route(1)});
    StoreTestSeam(filled).setScheduledDelegations({send(1, State::pending), failed, send(3, State::sending), sent});
    open();
    ASSERT_EQ(lines().size(), 3) << "pending, sending and failed; not the sent one";

    // Switching on each line's own state keeps the checks independent of the order in which the
    // lines stand.
    for (ScheduledDelegateStatus *line : lines()) {
        SCOPED_TRACE(toWire(line->scheduled().status).toStdString());
        switch (line->scheduled().status) {
        case State::pending:
            EXPECT_EQ(line->line().text, QString::fromUtf8("Going to Route 1 · Tomorrow 9:00 AM"));
            ASSERT_NE(line->manageButton(), nullptr);
            EXPECT_EQ(line->manageButton()->toolTip(), QStringLiteral("Reschedule or edit this send"));
            ASSERT_NE(line->sendNowButton(), nullptr);
            EXPECT_EQ(line->cancelButton()->text(), QStringLiteral("Cancel"));
            EXPECT_EQ(line->failure(), nullptr);
            break;
        case State::sending:
            ASSERT_NE(line->shimmer(), nullptr);
            EXPECT_EQ(line->shimmer()->text(), QStringLiteral("Sending to Route 1"));
            EXPECT_EQ(line->manageButton(), nullptr) << "no chevron while it goes";
            EXPECT_EQ(line->sendNowButton(), nullptr);
            EXPECT_EQ(line->cancelButton()->text(), QStringLiteral("Cancel"));
            break;
        case State::failed:
            EXPECT_EQ(line->line().text, QStringLiteral("Couldn't send to Route 1"));
            EXPECT_EQ(line->sendNowButton(), nullptr);
            EXPECT_EQ(line->cancelButton()->text(), QStringLiteral("Dismiss"));
            ASSERT_NE(line->failure(), nullptr);
            EXPECT_TRUE(line->failure()->isVisible());
            EXPECT_EQ(line->failure()->text(), QStringLiteral("one\ntwo\nthree"));
            // The two extra pixels allow for rounding. With a line spacing of 16 the limit is 50,
            // while four lines would need 64 and fail.
            EXPECT_LE(line->failure()->height(), 3 * line->failure()->fontMetrics().lineSpacing() + 2)
                << "cut to its first three lines";
            break;
        // Reached if a sent or canceled send gets a line after all, which the count of three alone
        // would not show.
        default:
            ADD_FAILURE();
        }
        // Reads the name a screen reader would get, not the button's visible text, so a button
        // without a text is covered too.
        auto name = [](QWidget *widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        EXPECT_FALSE(name(line->cancelButton()).isEmpty());
        if (line->sendNowButton() != nullptr) {
            EXPECT_EQ(name(line->sendNowButton()), QStringLiteral("Send now"));
            // Focus policies are bit sets: StrongFocus contains the TabFocus bit along with
            // others, so the mask is compared instead of the whole value.
            EXPECT_EQ(line->sendNowButton()->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        }
    }

    // The route gone: no name, the line's own wording.
    StoreTestSeam(filled).setWebhooks({});
    test::drainEvents();
    // Losing the route must change the wording but leave all three lines in place, since the sends
    // themselves are still open.
    ASSERT_EQ(lines().size(), 3);
    QStringList texts;
    for (ScheduledDelegateStatus *line : lines()) {
        texts.append(line->line().text);
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8("Going to an agent · Tomorrow 9:00 AM")))
        << texts.join(u'|').toStdString();
}

TEST_F(SendLines, CancelTakesTheLineAwayAtOnce)
{
    // It keeps the default time, so both sends are due at the same moment and differ in id and
    // state.
    ScheduledDelegation failed = send(2, State::failed);
    Store &filled = attach({.tasks = {task(1)}}, {test::route(1)});
    StoreTestSeam(filled).setScheduledDelegations({send(1, State::pending), failed});
    open();
    ASSERT_EQ(lines().size(), 2);
    // The first line is the pending one: what remains afterwards must carry the failed send's id.
    lines().first()->cancelButton()->click();
    test::drainEvents();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines().first()->scheduled().id, failed.id);
    // The same button reads "Dismiss" on a failed line, and it takes that line away just as Cancel
    // does.
    lines().first()->cancelButton()->click();
    test::drainEvents();
    EXPECT_TRUE(lines().isEmpty());
    // With the last line gone the container hides as well, so no empty block stays in the pane.
    EXPECT_FALSE(pane->sendLines()->isVisible());
}

TEST_F(SendLines, ATitleEditLeavesTheLinesAndTheKeyboardWhereTheyAre)
{
    TaskItem own = task(1);
    // Task 1 is blocked by task 2, and the second send waits for that blocker, so its line names
    // task 2 where the other line gives a time. A change to task 2 therefore concerns the second
    // line alone.
    own.blockedBy = taskId(2);
    ScheduledDelegation waits = send(2, State::pending, "2025-03-12T13:00:00Z");
    waits.waitForBlocker = true;
    Store &filled = attach({.tasks = {own, task(2)}}, {test::route(1)});
    StoreTestSeam(filled).setScheduledDelegations({send(1, State::pending), waits});
    open();
    ASSERT_EQ(lines().size(), 2);
    // A list of pointers: comparing it later tells whether the very same widgets are still there,
    // not merely lines with equal texts. The old second entry is compared but not dereferenced
    // once its line has been replaced.
    const QList<ScheduledDelegateStatus *> before = lines();
    QAbstractButton *sendNow = before[0]->sendNowButton();
    ASSERT_NE(sendNow, nullptr);
    sendNow->setFocus(Qt::TabFocusReason);
    // The focus checks further down mean nothing unless the button really has the focus at this
    // point.
    ASSERT_TRUE(sendNow->hasFocus());

    // Keystrokes in the task's own title: every line stays, and so does the focus on "Send now".
    for (const QString &title : {QStringLiteral("Write the plan"), QStringLiteral("Write the plans")}) {
        // Works on a fresh copy of the stored task, so each pass changes the title and keeps the
        // rest, including the blocker.
        TaskItem edited = *filled.task(taskId(1));
        edited.title = title;
        filled.updateTask(edited);
        // Draining inside the loop lets the pane react to each title separately, as it would
        // between two keystrokes.
        test::drainEvents();
    }
    EXPECT_EQ(lines(), before);
    EXPECT_TRUE(sendNow->hasFocus());

    // The blocker's new title shows in the line of the send that waits for it: that line alone is made again.
    TaskItem blocker = *filled.task(taskId(2));
    blocker.title = QStringLiteral("Order the parts");
    filled.updateTask(blocker);
    test::drainEvents();
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[0], before[0]);
    EXPECT_NE(lines()[1], before[1]);
    EXPECT_TRUE(lines()[1]->line().text.contains(QStringLiteral("Order the parts")))
        << lines()[1]->line().text.toStdString();
    EXPECT_TRUE(sendNow->hasFocus());

    // Once the day has turned, the next change brings every line's day words up to date.
    ASSERT_EQ(lines()[0]->line().text, QString::fromUtf8("Going to Route 1 · Tomorrow 9:00 AM"));
    // Moving the clock is not a store change. The title edit below supplies one, and the send due
    // at 9:00 AM on 11 March then falls on the current day, so its text drops "Tomorrow" and shows
    // the bare time.
    time.setNow(TimeContext::now().addDays(1));
    TaskItem edited = *filled.task(taskId(1));
    edited.title = QStringLiteral("Write the plan, a day on");
    filled.updateTask(edited);
    test::drainEvents();
    EXPECT_EQ(lines()[0]->line().text, QString::fromUtf8("Going to Route 1 · 9:00 AM"));
}

TEST_F(SendLines, TheEditorOpensByKeyboardOneAtATime)
{
    Store &filled = attach({.tasks = {task(1)}}, {test::route(1)});
    StoreTestSeam(filled).setScheduledDelegations(
        {send(1, State::pending), send(2, State::pending, "2025-03-12T13:00:00Z")});
    open();
    ASSERT_EQ(lines().size(), 2);
    QAbstractButton *first = lines()[0]->manageButton();
    first->setFocus(Qt::TabFocusReason);
    // A focused Qt button treats Space as a click, so this opens the editor without the mouse.
    QTest::keyClick(first, Qt::Key_Space);
    test::drainEvents();
    // The pane's state holds at most one managed send, which is what limits the editors to one at
    // a time.
    EXPECT_EQ(pane->state().managingSend(), send(1, State::pending).id);
    DetailPopover *editor = pane->sendLines()->editorPopover();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->width(), 440);
    EXPECT_NE(editor->findChild<QWidget *>(QStringLiteral("send-editor-placeholder")), nullptr);

    lines()[1]->manageButton()->click();
    test::drainEvents();
    EXPECT_EQ(pane->state().managingSend(), send(2, State::pending).id);
    // findChildren searches the whole tree, so a send-times popover belonging to the composer
    // would be counted too and is subtracted. Had the first editor stayed behind, the result would
    // be 2.
    EXPECT_EQ(pane->findChildren<DetailPopover *>().size() - (pane->composer()->sendTimesPopover() ? 1 : 0), 1)
        << "only the second editor";

    // Esc where the desktop sends it: to the editor's focus, once the editor is the active window.
    ASSERT_TRUE(test::waitUntil([] { return qobject_cast<DetailPopover *>(QApplication::activeWindow()) != nullptr; }));
    QWidget *popover = QApplication::activeWindow();
    // Falls back to the popover itself when nothing inside it has the focus, because keyClick
    // needs a widget to send to.
    QTest::keyClick(popover->focusWidget() != nullptr ? popover->focusWidget() : popover, Qt::Key_Escape);
    test::drainEvents();
    EXPECT_EQ(pane->state().managingSend(), std::nullopt);
    EXPECT_EQ(pane->sendLines()->editorPopover(), nullptr);
    EXPECT_EQ(controller.editingTask(), taskId(1)) << "Esc in the editor leaves the pane open";
}

// The parameter is the scheme: true for dark, false for light.
class SendPictures : public SendLines, public ::testing::WithParamInterface<bool>
{};

TEST_P(SendPictures, TheComposerWithOptionsAndTheSendLines)
{
    const bool dark = GetParam();
    ScheduledDelegation failed = send(2, State::failed);
    failed.lastError = QStringLiteral("The webhook answered 502.");
    Webhook route = test::route(1);
    route.name = QStringLiteral("Claude Code on the Studio");
    route.runner = AIRunner::claude;
    route.model = QStringLiteral("opus");
    Store &filled = attach({.tasks = {task(1)}}, {route});
    StoreTestSeam(filled).setScheduledDelegations({send(1, State::pending), failed});
    open(dark);
    controller.setDelegateComposer(route.id);
    test::drainEvents();
    DelegationComposer &card = *pane->composer();
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Keep the old pricing table"));
    // Opens the options first, so that the parameters field typed into next is on screen.
    card.optionsChip()->click();
    QTest::keyClicks(card.optionsPanel()->paramsField(), QStringLiteral("branch=main, ticket=BRV-7"));
    test::drainEvents();
    // The card's rectangle in the pane's coordinates. Requiring the pane to contain it means that,
    // with its options open, the card is not cut off in the picture.
    const QRect cardAt(card.mapTo(pane, QPoint(0, 0)), card.size());
    EXPECT_TRUE(pane->rect().contains(cardAt));
    const QString path = savePicture(QStringLiteral("composer-and-sends-") + (dark ? "dark" : "light"));
    std::cout << "picture: " << path.toStdString() << '\n';

    // The send-time list with "Tomorrow morning" chosen.
    controller.setDelegateSendAt(test::utc("2025-03-11T09:00:00-04:00"));
    card.sendTimeChip()->click();
    test::drainEvents();
    ASSERT_NE(card.sendTimesPopover(), nullptr);
    // The popover is a window separate from the pane, so it gets its own image beside the test
    // binary. The scheme in the name keeps the dark run from overwriting the light one.
    const QString times = QDir(QCoreApplication::applicationDirPath())
                              .filePath(QStringLiteral("send-times-") + (dark ? "dark" : "light") + ".png");
    // save returns false when the file can't be written, which fails the test instead of leaving a
    // stale image unnoticed.
    EXPECT_TRUE(card.sendTimesPopover()->grab().save(times));
    std::cout << "picture: " << times.toStdString() << '\n';
}

// The generator turns the flag into the test name's suffix, so a failing run reads "Light" or
// "Dark" and not an index.
INSTANTIATE_TEST_SUITE_P(Schemes, SendPictures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tandro
