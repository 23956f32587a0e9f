// The run views on real widgets offscreen: the status line's 30 s tick and its stillness under reduced motion, the
// event track's rows, an earlier run opening, the timeline against a Store (cancel, summary, mark done, three runs,
// rows kept open across changes), and the run line in the detail pane with its popover opened and closed by mouse
// and keyboard (an Escape typed as it appears included), Retry, the names screen readers hear, and pictures in light
// and dark.
#include "DetailFixture.h"
#include "detail/DelegationRunStatus.h"
#include "detail/DelegationRunTimeline.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/RunEvents.h"
#include "detail/RunStatusSection.h"
#include "store/StoreTestSeam.h"
#include "ui/DelegatedStatus.h"
#include "ui/ScriptedPortal.h"
#include "ui/ShimmerText.h"
#include "ui/WindowKeys.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;
using Status = DelegationRun::Status;
using Stage = DelegationRun::Stage;
using Kind = DelegationRunEvent::Kind;

// The one instant that counts as now in these tests. Run, event and last-seen times are worked out
// from it, so expected texts such as "1 min" can be written out in full.
const QDateTime ViewsNow = test::utc("2025-03-10T15:00:00Z");

// Runs draw their ids from family 7 and listeners from family 8, so run 1 and listener 1 are asked
// for under different numbers.
QUuid runId(int n)
{
    return test::numberedId(7, n);
}

QUuid listenerId(int n)
{
    return test::numberedId(8, n);
}

// The number n sets both the id and the age: run 1 is created an hour before ViewsNow, run 3 three
// hours before, and run 0 at ViewsNow itself, so a lower number is a newer run. Listener, start,
// finish, result and error stay unset, and a test that needs them fills them in.
DelegationRun makeRun(int n, int taskNumber, Status status, std::optional<Stage> stage = std::nullopt)
{
    DelegationRun run;
    run.id = runId(n);
    run.webhookId = test::route(1).id;
    run.taskId = taskId(taskNumber);
    run.status = status;
    run.stage = stage;
    run.model = QStringLiteral("opus");
    run.createdAt = ViewsNow.addSecs(-3'600 * n);
    return run;
}

// Minutes count from the run's creation, not from ViewsNow, so the run needs its createdAt first.
// For run 1, created at 14:00Z, an event at minute 2 falls at 14:02Z. The id is random, so tests
// find events by position.
DelegationRunEvent makeEvent(const DelegationRun &run, Kind kind, int minutes, std::optional<QString> message = {})
{
    DelegationRunEvent event;
    event.id = QUuid::createUuid();
    event.dispatchId = run.id;
    event.kind = kind;
    event.runner = AIRunner::claude;
    event.message = std::move(message);
    event.createdAt = run.createdAt.addSecs(60 * minutes);
    return event;
}

// Being online is expressed only through lastSeenAt: 20 seconds ago against two days ago. The
// listener is enabled either way, so an offline Mac here is one that went quiet, not one that was
// switched off.
DelegateListener mac(int n, const QString &name, bool online)
{
    DelegateListener listener;
    listener.id = listenerId(n);
    listener.userId = test::WorkspaceUser;
    listener.name = name;
    listener.enabled = true;
    listener.lastSeenAt = online ? ViewsNow.addSecs(-20) : ViewsNow.addDays(-2);
    return listener;
}

// Fills a store and shows a detail pane over it. A test that wants the pane calls withRuns first,
// because openPane reads task 1 from the store, and uses section() and popover() only after
// openPane. Tests of a single widget skip both and build the widget directly.
class RunViews : public test::DetailFixture
{
protected:
    // The clock is set before the test body runs, so widgets built there already see ViewsNow.
    RunViews() { time.setNow(ViewsNow); }

    // Task 1 in `status` with the route bound to `routeMac` (none: any Mac), the runs and events given, and Studio
    // (listener 1) listed as `online`.
    Store &withRuns(TaskStatus status, const QList<DelegationRun> &runs, const RunEventMap &events = {},
                    bool online = true, std::optional<QUuid> routeMac = std::nullopt)
    {
        Webhook route = test::route(1);
        route.listenerId = routeMac;
        // A second call in the same test refills the attached store instead of attaching another,
        // which lets the table tests call this once per case.
        Store &filled = controller.store() != nullptr ? store() : attach();
        StoreTestSeam(filled).setTasks({task(1, status)});
        StoreTestSeam(filled).setWebhooks({route});
        // Clears what an earlier case left behind. A test that needs a delegation therefore has to
        // set it after calling withRuns.
        StoreTestSeam(filled).setDelegations({});
        StoreTestSeam(filled).setListeners({mac(1, QStringLiteral("Studio"), online)});
        StoreTestSeam(filled).setRuns(runs);
        StoreTestSeam(filled).setRunEvents(events);
        return filled;
    }

    // Replaces any earlier pane, so pointers taken from the old one, such as its run button, must
    // be fetched again after this call.
    DetailView &openPane(bool dark = false)
    {
        controller.setEditingTask(taskId(1));
        // On the first call the pointer is null and the delete does nothing. Later it removes the
        // previous case's pane before a new one is built.
        delete pane;
        // The task is dereferenced without a check, so task 1 must already be in the store. The
        // closure is the pane's way to close itself: it clears the task being edited.
        pane = new DetailView(
            *store().task(taskId(1)), controller, [this] { controller.setEditingTask(std::nullopt); }, environment());
        showInPanel(pane, dark);
        return *pane;
    }
    // Looks the section up on each call, so it follows whichever pane is current. It needs an open
    // pane, since neither pointer is checked.
    RunStatusSection &section() { return *pane->findChild<RunStatusSection *>(); }
    // Null while no popover is open, which is how the tests tell that one has really gone once
    // events are drained.
    DetailPopover *popover() { return section().popover(); }

    // Writes the picture beside the test program, replacing one of the same name. Only the saving
    // is checked; the pixels are for a person to look at.
    void savePng(QWidget &widget, const QString &name)
    {
        settle();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    // A QPointer turns null when the pane is destroyed, so openPane can delete through it without
    // keeping track.
    QPointer<DetailView> pane;
};

TEST_F(RunViews, RunningLineTicksEvery30sWhileItShowsAndOtherPhasesDoNot)
{
    DelegationRun run = makeRun(1, 1, Status::running, Stage::working);
    // Ninety seconds are shown as "1 min": the line counts whole minutes and drops the rest.
    run.startedAt = ViewsNow.addSecs(-90);
    DelegationRunStatus line(14, nullptr, &motion);
    line.setFont(Theme::font(TextStyle::caption));
    line.setRun(run, QStringLiteral("Fixer"), QStringLiteral("Studio"), true);
    EXPECT_FALSE(line.ticker().isActive()) << "not shown yet";
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    EXPECT_TRUE(line.ticker().isActive());
    EXPECT_EQ(line.ticker().interval(), 30'000);
    EXPECT_EQ(line.look().text, QStringLiteral("Claude Code is working · 1 min"));
    EXPECT_TRUE(line.sweep().isSweeping());

    // The run is now 90 + 3,600 = 3,690 seconds old, which is 61 whole minutes, hence "1 h 1 min".
    time.setNow(ViewsNow.addSecs(3'600));
    // Fires the tick by hand rather than waiting 30 seconds. The timeout signal is private to
    // QTimer, so it is invoked by name, and the const has to be cast away because ticker() gives
    // read-only access.
    QMetaObject::invokeMethod(const_cast<QTimer *>(&line.ticker()), "timeout");
    EXPECT_EQ(line.look().text, QStringLiteral("Claude Code is working · 1 h 1 min"));

    line.hide();
    EXPECT_FALSE(line.ticker().isActive()) << "no tick while hidden";
    line.show();
    EXPECT_TRUE(line.ticker().isActive());

    run.status = Status::done;
    // The answer is 306 characters long: too long for two lines at a width of 260, and past the
    // 240 characters that the accessible name keeps.
    run.result = QStringLiteral("Done: %1").arg(QString(300, u'x'));
    line.setRun(run, QStringLiteral("Fixer"), QStringLiteral("Studio"), true);
    EXPECT_FALSE(line.ticker().isActive()) << "a finished run does not tick";
    EXPECT_FALSE(line.sweep().isSweeping());
    EXPECT_EQ(line.look().text, QStringLiteral("Fixer finished"));
    // The cut depends on the width, so the line gets its size before shownDetail is read.
    line.resize(260, line.heightForWidth(260));
    const QString shown = line.shownDetail();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << "a long answer is cut to two lines";
    // Screen readers hear more than the eye sees: the headline, a full stop and the first 240
    // characters of the answer, here "Done: " and 234 of the x's, with no ellipsis.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&line)->text(QAccessible::Name),
              QStringLiteral("Fixer finished. ") + run.result->left(240));
}

TEST_F(RunViews, StatusLineStaysStillUnderReducedMotion)
{
    // Yields nothing where no private bus can be started, and the test is then skipped rather than
    // failed.
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    DelegationRun run = makeRun(1, 1, Status::running, Stage::working);
    DelegationRunStatus line(14, nullptr, reduced->motion.get());
    line.setRun(run, std::nullopt, std::nullopt, true);
    line.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&line));
    // The look still asks for a shimmer and only the sweep holds still. Checking both keeps the
    // test from passing merely because the line had nothing to shimmer.
    EXPECT_TRUE(line.look().shimmers);
    EXPECT_FALSE(line.sweep().isSweeping());
    // The event track has a sweep of its own, so it is checked separately. Its last row, the
    // working step, is the one that would move.
    RunEventList list(run, {makeEvent(run, Kind::queued, 0), makeEvent(run, Kind::working, 1)}, std::nullopt, nullptr,
                      reduced->motion.get());
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(list.rows().last().shimmers);
    EXPECT_FALSE(list.sweep().isSweeping());
}

TEST_F(RunViews, EventTrackRowsAndAnEarlierRunOpening)
{
    DelegationRun run = makeRun(1, 1, Status::running, Stage::working);
    RunEventList empty(run, {}, std::nullopt, nullptr, &motion);
    // With no events the track falls back on the run's creation time. Run 1 was created at 14:00Z,
    // so the expected 10:00 AM relies on a display zone four hours behind UTC.
    EXPECT_EQ(empty.queuedLine(), QStringLiteral("Queued 10:00 AM"));
    EXPECT_TRUE(empty.rows().isEmpty());

    const QList<DelegationRunEvent> events{makeEvent(run, Kind::queued, 0), makeEvent(run, Kind::received, 1),
                                           makeEvent(run, Kind::working, 2, QStringLiteral("Reading the repo"))};
    RunEventList list(run, events, QStringLiteral("Studio"), nullptr, &motion);
    // No layout manages this widget, so it is given the height it asks for at this width. The
    // boxes below are asked for at the same 340.
    list.resize(340, list.heightForWidth(340));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(list.sweep().isSweeping()) << "the working step shimmers";
    const QList<RunEventList::RowBox> boxes = list.rowBoxes(340);
    ASSERT_EQ(boxes.size(), 3);
    // Taking off 1 leaves the second row a pixel of leeway against the first.
    EXPECT_GT(boxes[1].height, boxes[0].height - 1);
    EXPECT_DOUBLE_EQ(boxes[1].top, boxes[0].top + boxes[0].height) << "rows follow each other";
    // The gap is taken off the first row's height, so the last row may be shorter than the first
    // by less than one gap and still pass.
    EXPECT_GT(boxes[2].height, boxes[0].height - RunEventList::RowGap) << "the message adds a line";
    // The list ends exactly at the bottom of its last row, rounded up to a whole pixel so that the
    // row is not clipped.
    EXPECT_EQ(list.height(), int(std::ceil(boxes[2].top + boxes[2].height)));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&list)
                    ->text(QAccessible::Name)
                    .contains(QStringLiteral("Received by Studio")));

    DelegationRun earlier = makeRun(2, 1, Status::canceled);
    // The row is handed the first run's events. That is enough here, as the test looks at opening
    // and closing and not at what the track says.
    EarlierRunRow row(earlier, events, std::nullopt, nullptr, &motion);
    row.resize(340, 100);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // This run has no error, so the second line names the agent and model. A failed run with an
    // error shows the error there instead, as the test with three runs expects.
    EXPECT_EQ(row.button()->lines().second, QStringLiteral("Claude Code · opus"));
    EXPECT_FALSE(row.events()->isVisible());
    const int closed = row.button()->heightForWidth(340);
    QTest::mouseClick(row.button(), Qt::LeftButton);
    EXPECT_TRUE(row.isOpen());
    EXPECT_TRUE(row.events()->isVisible());
    EXPECT_EQ(row.events()->mapTo(&row, QPoint(0, 0)).x(), EarlierRunRow::Indent);
    // The chevron turns gradually towards 1, so the test waits for it and accepts anything above
    // 0.99.
    EXPECT_TRUE(test::waitUntil([&row] { return row.button()->turn() > 0.99; }, 2s)) << "the chevron points down";
    EXPECT_GE(row.button()->heightForWidth(340), closed);
    row.button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row.button(), Qt::Key_Space);
    EXPECT_FALSE(row.isOpen()) << "the keyboard closes it again";
    EXPECT_FALSE(row.events()->isVisible());
}

TEST_F(RunViews, QueuedRunOnAnOfflineMacCancelsToItsNote)
{
    // The route is bound to listener 1, which is offline. The binding is what lets the callout
    // name Studio as the only place where the route runs.
    Store &filled = withRuns(TaskStatus::doing, {makeRun(1, 1, Status::queued)}, {}, false, listenerId(1));
    DelegationRunTimeline timeline(filled, taskId(1), {}, nullptr, &motion);
    ASSERT_TRUE(timeline.look());
    EXPECT_TRUE(timeline.look()->sections.contains(TimelineSection::waitingForMac));
    EXPECT_TRUE(timeline.look()->waitingCallout.text.startsWith(
        QStringLiteral("Studio isn't listening right now — this route only runs there.")));
    RunActionButton *cancel = timeline.button(QStringLiteral("Cancel run"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // No events are drained after the click: both the store and the timeline must show the
    // cancellation as soon as click() returns.
    ASSERT_EQ(filled.latestRun(taskId(1))->status, Status::canceled);
    ASSERT_TRUE(timeline.look());
    EXPECT_TRUE(timeline.look()->sections.contains(TimelineSection::cancellationNote));
    EXPECT_EQ(timeline.look()->cancellationCallout.text, QStringLiteral("Canceled before a Mac took it."));
    // A button is looked up by its label, and null means that it is not offered. A canceled run
    // has nothing left to cancel.
    EXPECT_EQ(timeline.button(QStringLiteral("Cancel run")), nullptr);
}

TEST_F(RunViews, GetSummaryMarksTheRunAndStopsTheButton)
{
    DelegationRun run = makeRun(1, 1, Status::running, Stage::working);
    // The reading line names the Mac that holds the run, so the run has to carry Studio's id.
    run.listenerId = listenerId(1);
    Store &filled = withRuns(TaskStatus::doing, {run});
    DelegationRunTimeline timeline(filled, taskId(1), {}, nullptr, &motion);
    RunActionButton *summary = timeline.button(QStringLiteral("Get summary"));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isEnabled());
    summary->click();
    EXPECT_TRUE(filled.latestRun(taskId(1))->summaryRequestedAt.has_value());
    ASSERT_TRUE(timeline.look());
    EXPECT_EQ(timeline.look()->readingLine, QStringLiteral("Reading the transcript on Studio…"));
    // Fetched again rather than read through the earlier pointer, which the change in the store
    // may have outdated. The button stays in place but cannot ask twice.
    EXPECT_FALSE(timeline.button(QStringLiteral("Get summary"))->isEnabled());
    EXPECT_NE(timeline.findChild<ShimmerText *>(), nullptr);
}

TEST_F(RunViews, MarkDoneWithTheAnswerAsItsNote)
{
    DelegationRun run = makeRun(1, 1, Status::done);
    // The asterisks tell the two uses apart: the reply shows "fix" without them, while the
    // completion note must keep the text as the agent wrote it.
    run.result = QStringLiteral("Merged the **fix**");
    Store &filled = withRuns(TaskStatus::doing, {run});
    DelegationRunTimeline timeline(filled, taskId(1), {}, nullptr, &motion);
    auto *reply = timeline.findChild<SelectableRunText *>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->toPlainText(), QStringLiteral("Merged the fix")) << "read as inline Markdown";
    RunActionButton *done = timeline.button(QStringLiteral("Mark done with this as its note"));
    ASSERT_NE(done, nullptr);
    done->click();
    EXPECT_EQ(filled.task(taskId(1))->status, TaskStatus::done);
    EXPECT_EQ(filled.task(taskId(1))->completionNote, QStringLiteral("Merged the **fix**"));
}

TEST_F(RunViews, ThreeRunsShowTwoEarlierAttemptsThatStayOpenAcrossChanges)
{
    // Created one, two and three hours before ViewsNow. The first is the run the timeline is
    // about, which leaves two earlier ones.
    DelegationRun newest = makeRun(1, 1, Status::running, Stage::working);
    DelegationRun middle = makeRun(2, 1, Status::failed);
    middle.error = QStringLiteral("Out of credits");
    DelegationRun oldest = makeRun(3, 1, Status::canceled);
    Store &filled = withRuns(TaskStatus::doing, {newest, middle, oldest});
    DelegationRunTimeline timeline(filled, taskId(1), {}, nullptr, &motion);
    QList<EarlierRunRow *> rows = timeline.earlierRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->button()->lines().second, QStringLiteral("Out of credits")) << "newest first";
    rows[0]->setOpen(true);

    // The same run one stage further on. Its id does not change, so this is an update and not a
    // new attempt.
    DelegationRun moved = newest;
    moved.stage = Stage::finishing;
    StoreTestSeam(filled).setRuns({moved, middle, oldest});
    // The rows are fetched again after each change to the store, since the old pointers may not
    // outlive it.
    rows = timeline.earlierRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0]->isOpen()) << "the open row stays open";
    EXPECT_FALSE(rows[1]->isOpen());

    // A newer attempt pushes the shown run to the top of the earlier ones.
    DelegationRun retry = makeRun(0, 1, Status::queued);
    // Run 0 is created at ViewsNow and is now the newest. The list becomes running, failed,
    // canceled, so the failed run moves from place 0 to place 1.
    StoreTestSeam(filled).setRuns({retry, moved, middle, oldest});
    rows = timeline.earlierRows();
    ASSERT_EQ(rows.size(), 3);
    // Only the status word at the start of the line is compared, not what follows it.
    EXPECT_EQ(rows[0]->button()->lines().first.left(7), QStringLiteral("Running"));
    // The open state belongs to the run and not to the position: the failed run is still open
    // although it has moved down a place.
    EXPECT_TRUE(rows[1]->isOpen());
}

TEST_F(RunViews, DetailShowsTheRightLine)
{
    Delegation delegation{taskId(1), test::route(1).id, QStringLiteral("Route 1"), ViewsNow};
    // A running run gets its line while the task is in progress, but a done task shows none even
    // though its run is still marked as running. A delegation without a run shows only while the
    // task is in progress.
    const struct
    {
        const char *name;
        TaskStatus status;
        bool hasRun;
        RunStatusSection::Line line;
    } cases[] = {
        {"done, with a run", TaskStatus::done, true, RunStatusSection::Line::none},
        {"doing, delegated, no run", TaskStatus::doing, false, RunStatusSection::Line::delegated},
        {"todo, delegated, no run", TaskStatus::todo, false, RunStatusSection::Line::none},
        {"doing, running", TaskStatus::doing, true, RunStatusSection::Line::run},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<DelegationRun> runs;
        if (c.hasRun) {
            runs.append(makeRun(1, 1, Status::running, Stage::working));
            runs.first().createdAt = ViewsNow.addSecs(-2);
        }
        Store &filled = withRuns(c.status, runs);
        // Set after withRuns, which empties the delegations, and before the pane is built from the
        // store.
        StoreTestSeam(filled).setDelegations({{taskId(1), delegation}});
        openPane();
        EXPECT_EQ(section().shownLine(), c.line);
        EXPECT_EQ(section().isVisible(), c.line != RunStatusSection::Line::none);
        // The host around the section has to hide along with it, and is checked in every case.
        EXPECT_EQ(pane->runLinesHost()->isVisible(), c.line != RunStatusSection::Line::none);
        if (c.line == RunStatusSection::Line::delegated) {
            ASSERT_NE(section().delegatedLine(), nullptr);
            EXPECT_TRUE(section().delegatedLine()->isVisible());
            EXPECT_EQ(section().delegatedLine()->agent(), QStringLiteral("Route 1"));
        }
    }
}

TEST_F(RunViews, PopoverOpensAndClosesByMouseAndKeyboardAndRetryOpensTheComposer)
{
    DelegationRun run = makeRun(1, 1, Status::failed);
    run.error = QStringLiteral("The CLI crashed.");
    Store &filled = withRuns(TaskStatus::todo, {run});
    StoreTestSeam(filled).setDelegations(
        {{taskId(1), {taskId(1), test::route(1).id, QStringLiteral("Route 1"), ViewsNow}}});
    // A send time left over from before, a day ahead. The last check of this test means something
    // only because there was a time to clear.
    controller.setDelegateSendAt(ViewsNow.addDays(1));
    openPane();
    DelegationRunStatus *line = section().runButton();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->toolTip(), QStringLiteral("Show this run's activity"));

    QTest::mouseClick(line, Qt::LeftButton);
    test::drainEvents();
    ASSERT_NE(popover(), nullptr);
    ASSERT_TRUE(popover()->isVisible());
    EXPECT_TRUE(pane->state().showsRun());
    EXPECT_EQ(popover()->windowType(), Qt::Tool) << "Qt leaves popup windows out of the accessible tree";
    EXPECT_EQ(popover()->width(), RunStatusSection::TimelineWidth);
    EXPECT_LE(popover()->height(), RunStatusSection::TimelineMaximumHeight);

    // A press on the line while the popover is open goes to the popover, which closes.
    popover()->close();
    test::drainEvents();
    // Closing the popover window directly must also reset the pane's state, or the state would go
    // on saying that the run is shown.
    EXPECT_FALSE(pane->state().showsRun());
    EXPECT_EQ(popover(), nullptr);

    // The keyboard: Space on the line opens it with the focus on its first control, Esc closes it and the focus
    // comes back to the line.
    line->setFocus(Qt::TabFocusReason);
    QTest::keyClick(line, Qt::Key_Space);
    test::drainEvents();
    ASSERT_NE(popover(), nullptr);
    // The application's focus widget belongs to its active window, so the test waits until the
    // popover is active before reading it.
    ASSERT_TRUE(test::waitUntil([this] { return QApplication::activeWindow() == popover(); }));
    QWidget *first = QApplication::focusWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->window(), popover());
    EXPECT_EQ(first, section().timeline()->button(QStringLiteral("Retry with Route 1")));
    QTest::keyClick(first, Qt::Key_Escape);
    test::drainEvents();
    EXPECT_FALSE(pane->state().showsRun());
    // The focus comes back only once the panel is active again, hence the wait.
    EXPECT_TRUE(test::waitUntil([line] { return line->hasFocus(); })) << "back on the line that opened it";

    // Retry closes the popover and opens the composer for the delegation's route, sending now.
    QTest::keyClick(line, Qt::Key_Space);
    test::drainEvents();
    ASSERT_NE(popover(), nullptr);
    RunActionButton *retry = section().timeline()->button(QStringLiteral("Retry with Route 1"));
    ASSERT_NE(retry, nullptr);
    retry->click();
    test::drainEvents();
    EXPECT_FALSE(pane->state().showsRun());
    EXPECT_EQ(popover(), nullptr);
    EXPECT_EQ(controller.delegateComposer(), test::route(1).id);
    EXPECT_EQ(controller.delegateSendAt(), std::nullopt);
}

TEST_F(RunViews, EscapeAsThePopoverAppearsClosesItAndTheDetailStays)
{
    DelegationRun run = makeRun(1, 1, Status::queued);
    withRuns(TaskStatus::doing, {run}, {}, false);
    openPane();
    // The panel's keys, offered to the controller first as the quick panel's monitor does.
    QObject monitor;
    WindowKeys::of(pane).add(&monitor, [this](QKeyEvent *event) { return controller.handleKeyDown(event); });
    DelegationRunStatus *line = section().runButton();
    ASSERT_TRUE(line->isVisible());

    // The click shows the popover; the desktop hands its window the keys a moment later, and the person's Escape
    // comes first, typed into the panel.
    QTest::mouseClick(line, Qt::LeftButton);
    // Events are deliberately not drained between the click and the Escape. Draining could make
    // the popover the active window, and the moment under test would be gone.
    ASSERT_NE(popover(), nullptr);
    ASSERT_TRUE(popover()->isVisible());
    ASSERT_NE(QApplication::activeWindow(), popover()) << "the popover must not have the keys yet";
    // Keys go to the widget that has the focus in the panel, or to the panel itself when none has.
    QWidget *typedInto = window.focusWidget() != nullptr ? window.focusWidget() : &window;
    QTest::keyClick(typedInto, Qt::Key_Escape);
    EXPECT_EQ(controller.editingTask(), taskId(1)) << "the detail stays";
    EXPECT_FALSE(pane->state().showsRun()) << "the popover the Escape was meant for closes";
    test::drainEvents();
    EXPECT_EQ(popover(), nullptr);
    EXPECT_TRUE(test::waitUntil([this] { return QApplication::activeWindow() == &window; }))
        << "the panel has the keys";

    // A second Escape, with nothing over the detail, closes it.
    QTest::keyClick(window.focusWidget() != nullptr ? window.focusWidget() : &window, Qt::Key_Escape);
    EXPECT_EQ(controller.editingTask(), std::nullopt);
}

// With no route to send to, Retry still closes the popover but must leave the composer shut. The
// random id matches no webhook, as withRuns lists only route 1.
TEST_F(RunViews, RetryWithoutARouteOnlyCloses)
{
    DelegationRun run = makeRun(1, 1, Status::failed);
    Store &filled = withRuns(TaskStatus::todo, {run});
    // Sent at the run's own time, to a route deleted since.
    StoreTestSeam(filled).setDelegations(
        {{taskId(1), {taskId(1), QUuid::createUuid(), QStringLiteral("Gone"), run.createdAt}}});
    openPane();
    pane->state().setShowsRun(true);
    ASSERT_NE(popover(), nullptr);
    // Called directly instead of through a button, so the test does not depend on which label is
    // shown when the route is gone.
    section().retryRun();
    test::drainEvents();
    EXPECT_FALSE(pane->state().showsRun());
    EXPECT_EQ(controller.delegateComposer(), std::nullopt);
}

TEST_F(RunViews, ScreenReadersNameEveryControlAndTheKeyboardReachesThem)
{
    DelegationRun running = makeRun(1, 1, Status::running, Stage::working);
    running.listenerId = listenerId(1);
    DelegationRun failed = makeRun(1, 1, Status::failed);
    DelegationRun done = makeRun(1, 1, Status::done);
    const struct
    {
        DelegationRun run;
        TaskStatus status;
        // Each text serves twice: as the label the button is found by, and as the exact name a
        // screen reader must be given.
        QStringList names;
    } cases[] = {
        {running, TaskStatus::doing, {QStringLiteral("Get summary"), QStringLiteral("Cancel run")}},
        {failed, TaskStatus::todo, {QStringLiteral("Retry with Route 1")}},
        {done, TaskStatus::doing, {QStringLiteral("Mark the task done")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.join(u',').toStdString());
        Store &filled = withRuns(c.status, {c.run});
        StoreTestSeam(filled).setDelegations(
            {{taskId(1), {taskId(1), test::route(1).id, QStringLiteral("Route 1"), ViewsNow}}});
        openPane();
        DelegationRunStatus *line = section().runButton();
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name).isEmpty());
        // Tab focus is one bit of the policy, so it is tested with a mask. A policy that also
        // accepts clicks passes.
        EXPECT_TRUE(line->focusPolicy() & Qt::TabFocus);
        pane->state().setShowsRun(true);
        ASSERT_NE(popover(), nullptr);
        for (const QString &name : c.names) {
            RunActionButton *button = section().timeline()->button(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), name);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        }
        // Closes the popover while its pane still exists, before the next case deletes that pane.
        pane->state().setShowsRun(false);
        // The offscreen platform leaves no window active once a popup closes.
        window.activateWindow();
    }
}

TEST_F(RunViews, Pictures)
{
    DelegationRun queued = makeRun(1, 1, Status::queued);
    DelegationRun running = makeRun(1, 1, Status::running, Stage::working);
    running.listenerId = listenerId(1);
    // 1,500 seconds make a run of 25 minutes. Its summary dates from five minutes ago.
    running.startedAt = ViewsNow.addSecs(-1'500);
    running.progressSummary = QStringLiteral("Fixed the parser; now running the test suite.");
    running.summarizedAt = ViewsNow.addSecs(-300);
    DelegationRun done = makeRun(1, 1, Status::done);
    done.listenerId = listenerId(1);
    // Start and finish are 60 and 1,900 seconds after creation, so the run took 1,840 seconds, a
    // little over 30 minutes. That agrees with the completed event at minute 31.
    done.startedAt = done.createdAt.addSecs(60);
    done.finishedAt = done.createdAt.addSecs(1'900);
    done.result = QStringLiteral("Merged the **fix** for the date parser. See https://example.com/pr/42.");
    DelegationRun earlier = makeRun(2, 1, Status::failed);
    earlier.error = QStringLiteral("Claude Code exited with code 1.");
    // Received and starting share minute 1, so only their place in the list orders them. Without
    // the finished flag the track ends at the working step.
    const auto eventsOf = [](const DelegationRun &run, bool finished) {
        QList<DelegationRunEvent> events{makeEvent(run, Kind::queued, 0), makeEvent(run, Kind::received, 1),
                                         makeEvent(run, Kind::starting, 1),
                                         makeEvent(run, Kind::working, 2, QStringLiteral("Reading src/parser"))};
        if (finished) {
            events.append(makeEvent(run, Kind::completed, 31));
        }
        return events;
    };
    const struct
    {
        const char *name;
        DelegationRun run;
        RunEventMap events;
    } cases[] = {
        {"queued", queued, {}},
        {"running", running, {{running.id, eventsOf(running, false)}}},
        {"done", done, {{done.id, eventsOf(done, true)}, {earlier.id, eventsOf(earlier, false)}}},
    };
    // Three cases in two color schemes, with two pictures each, give twelve files, from
    // run-line-queued-light.png to run-timeline-done-dark.png.
    for (const bool dark : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
            // Studio is offline only in the queued case. With the route bound to it, that brings
            // up the waiting callout measured below.
            Store &filled =
                withRuns(TaskStatus::doing, {c.run, earlier}, c.events, std::string(c.name) != "queued", listenerId(1));
            openPane(dark);
            const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            savePng(window, QStringLiteral("run-line-") + QString::fromUtf8(c.name) + suffix);
            pane->state().setShowsRun(true);
            ASSERT_NE(popover(), nullptr);
            test::drainEvents();
            savePng(*popover(), QStringLiteral("run-timeline-") + QString::fromUtf8(c.name) + suffix);
            EXPECT_LE(popover()->height(), RunStatusSection::TimelineMaximumHeight);
            EXPECT_FALSE(section().timelineScroll()->verticalScrollBar()->isVisible()) << "it all fits";
            // Every section, callouts included, spans the timeline's width (a row of buttons once capped it).
            DelegationRunTimeline *timeline = section().timeline();
            ASSERT_TRUE(timeline->look());
            const QString callout = timeline->look()->waitingCallout.text;
            for (QWidget *each : timeline->findChildren<QWidget *>()) {
                // Measures the timeline's direct children and, in the queued case, the outermost
                // widget that carries the callout's text as its name. The check on the parent's
                // name leaves out widgets nested inside the callout, which may be narrower.
                if (each->parentWidget() == timeline ||
                    (std::string(c.name) == "queued" && each->accessibleName() == callout &&
                     each->parentWidget()->accessibleName() != callout)) {
                    EXPECT_EQ(each->width(), timeline->width()) << each->accessibleName().toStdString();
                }
            }
            pane->state().setShowsRun(false);
            Q_UNUSED(filled);
        }
    }
}

} // namespace
} // namespace tandro
