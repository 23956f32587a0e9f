// The run views' words, symbols, tints and sections.
#include "detail/RunTexts.h"

#include "model/delegation/AIRunner.h"
#include "platform/DateFormat.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

namespace tandro {
namespace {

using Case = DelegationRun::Phase::Case;
using Status = DelegationRun::Status;
using Kind = DelegationRunEvent::Kind;

// Turns a run, its events and the present time into plain values the run views can paint:
// sentences, symbol names, tints and flags. The phase functions and time formatters at the top are
// shared by the builders below them: runStatus::look() for the status line, runEventLooks() for
// the track, earlierRunLines() for a collapsed attempt and runTimelineLook() for the whole
// popover. Nothing is kept between calls, so a view has to ask again when the run changes, and for
// a running one also as time passes, since the elapsed text depends on `now`.
std::optional<QString> quotedDetail(const std::optional<QString> &text)
{
    if (const std::optional<QString> shown = nonBlank(text)) {
        return stringPrefix(*shown, QuotedTextLimit);
    }
    return std::nullopt;
}

} // namespace

// Counts whole minutes, rounded down: 59 seconds give "just now", 3599 give "59 min", 3600 give "1
// h" and 5430 give "1 h 30 min". There is no unit above hours, so a day and two hours read "26 h".
// A start later than the end, as when two machines' clocks differ, is taken as zero instead of
// giving a negative time.
QString runElapsedText(const QDateTime &start, const QDateTime &end)
{
    const qint64 seconds = std::max<qint64>(0, start.secsTo(end));
    const qint64 minutes = seconds / 60;
    if (minutes < 1) {
        return QStringLiteral("just now");
    }
    if (minutes <= 59) {
        return QString::number(minutes) + QStringLiteral(" min");
    }
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0) {
        return QString::number(hours) + QStringLiteral(" h");
    }
    return QString::number(hours) + QStringLiteral(" h ") + QString::number(rest) + QStringLiteral(" min");
}

QString phaseLabel(const DelegationRun::Phase &phase)
{
    switch (phase.kind) {
    case Case::running:
        return QStringLiteral("Running");
    case Case::waiting:
        return QStringLiteral("Waiting");
    case Case::completed:
        return QStringLiteral("Completed");
    case Case::blocked:
        return QStringLiteral("Needs you");
    case Case::failed:
        return QStringLiteral("Failed");
    case Case::canceled:
        return QStringLiteral("Canceled");
    }
    // Every phase returns above. The switch has no default so that the compiler can point out a
    // phase added without a case; reaching this line would be undefined behaviour in a release
    // build. The other switches here follow the same pattern.
    Q_UNREACHABLE();
    return QString();
}

// look() takes the symbol from here only for the four ended phases: a running line gets none, and
// a waiting one depends on whether the Mac is online.
QString phaseSymbolName(const DelegationRun::Phase &phase)
{
    switch (phase.kind) {
    case Case::running:
        return QStringLiteral("circle.dotted");
    case Case::waiting:
        return QStringLiteral("clock");
    case Case::completed:
        return QStringLiteral("checkmark.circle.fill");
    case Case::blocked:
        return QStringLiteral("hand.raised.fill");
    case Case::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Case::canceled:
        return QStringLiteral("xmark.circle");
    }
    Q_UNREACHABLE();
    return QString();
}

RunTint phaseTint(const DelegationRun::Phase &phase)
{
    switch (phase.kind) {
    case Case::running:
        return RunTint::accent;
    case Case::waiting:
    case Case::canceled:
        return RunTint::secondary;
    case Case::completed:
        return RunTint::green;
    // Blocked and failed share a tint, so only the label and the symbol tell them apart.
    case Case::blocked:
    case Case::failed:
        return RunTint::orange;
    }
    Q_UNREACHABLE();
    return RunTint::secondary;
}

// Takes the most exact start known: started, else claimed, else created. For a run claimed at
// 10:00, started at 10:02 and finished at 10:32, the time taken is 30 minutes; without the start
// time it would be 32.
QDateTime runStart(const DelegationRun &run)
{
    return run.startedAt.value_or(run.claimedAt.value_or(run.createdAt));
}

QString runTimeText(const QDateTime &instant)
{
    return formatLocalizedTime(TimeContext::toLocal(instant).time());
}

QString runDateTimeText(const QDateTime &instant)
{
    const QDateTime local = TimeContext::toLocal(instant);
    return formatLocalizedDate(local.date(), DateFields::monthDayYear) + QStringLiteral(", ") +
           formatLocalizedTime(local.time());
}

namespace runStatus {

QString agentName(const DelegationRun &run, const std::optional<QString> &agent)
{
    // An empty agent name counts as none, and the runner's name stands in for it.
    return agent && !agent->isEmpty() ? *agent : displayName(run.runner);
}

std::optional<QString> detailText(const DelegationRun &run)
{
    switch (run.status) {
    case Status::queued:
        return std::nullopt;
    case Status::running:
        // A run waiting on background work still has the status `running`; only its stage tells
        // the two apart, and only then is there something to quote.
        return run.stage == DelegationRun::Stage::waiting ? quotedDetail(run.waitingOn) : std::nullopt;
    case Status::done:
        return run.isBlocked() ? quotedDetail(run.blockedReason()) : quotedDetail(run.result);
    case Status::failed:
    case Status::canceled:
        // Errors don't go through quotedDetail(), so they aren't cut at QuotedTextLimit as waiting
        // reasons, blocked reasons and results are.
        return run.error ? trimmedNonEmpty(*run.error) : std::nullopt;
    case Status::expired:
        return nonBlank(run.error).value_or(QStringLiteral("No Mac picked this up within a day."));
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

QString accessibilityText(const QString &sentence, const std::optional<QString> &detail)
{
    return detail ? sentence + QStringLiteral(". ") + *detail : sentence;
}

RunStatusLook look(const DelegationRun &run, const std::optional<QString> &agent, const std::optional<QString> &macName,
                   bool macOnline, const QDateTime &now)
{
    const DelegationRun::Phase phase = run.phase();
    RunStatusLook look;
    look.markLabel = agent ? agent : std::optional<QString>(displayName(run.runner));
    look.sentence = runStatusSentence(run, agentName(run, agent), macName, macOnline);
    look.text = look.sentence;
    look.tint = phaseTint(phase);
    look.detail = detailText(run);
    // Built from the sentence and not from `text`, so the elapsed time added below for a running
    // run isn't part of what a screen reader hears.
    look.accessibleText = accessibilityText(look.sentence, look.detail);
    switch (phase.kind) {
    case Case::running:
        look.shimmers = true;
        look.text = look.sentence + PartSeparator + runElapsedText(runStart(run), now);
        break;
    case Case::waiting:
        look.symbolName = macOnline ? QStringLiteral("clock") : QStringLiteral("moon.zzz");
        look.tint = RunTint::secondary;
        break;
    case Case::completed:
    case Case::blocked:
    case Case::failed:
    case Case::canceled:
        look.symbolName = phaseSymbolName(phase);
        break;
    }
    return look;
}

} // namespace runStatus

namespace runEvents {

// Kinds that end a run have a fixed mark, wherever they stand. The others are faint dots, except
// the last one of an active run. With received, starting and working in an active run, only
// working gets the accent mark; once the run is no longer active, it turns faint too.
RunEventMark mark(const DelegationRunEvent &event, bool isLast, bool runIsActive)
{
    switch (event.kind) {
    case Kind::completed:
        return {QStringLiteral("checkmark.circle.fill"), RunTint::green};
    case Kind::blocked:
        return {QStringLiteral("hand.raised.fill"), RunTint::orange};
    case Kind::failed:
    case Kind::expired:
        return {QStringLiteral("exclamationmark.triangle.fill"), RunTint::orange};
    case Kind::canceled:
        return {QStringLiteral("xmark.circle.fill"), RunTint::secondary};
    case Kind::queued:
    case Kind::received:
    case Kind::starting:
    case Kind::working:
    case Kind::waiting:
    case Kind::finishing:
        if (isLast && runIsActive) {
            return {QStringLiteral("circle.inset.filled"), RunTint::accent};
        }
        return {QStringLiteral("circle.fill"), RunTint::faintSecondary};
    }
    Q_UNREACHABLE();
    return {};
}

// The event is checked as well as the run, because the two can disagree for a while: a last event
// that is already final doesn't shimmer even if the run still counts as active.
bool shimmers(const DelegationRunEvent &event, bool isLast, bool runIsActive)
{
    return isLast && runIsActive && !event.isFinal();
}

// Working and waiting events and unsuccessful ones show their message. Text on other events is
// left out of the track, and a blank message counts as none, so no empty line is laid out.
bool showsMessage(const DelegationRunEvent &event)
{
    if (!nonBlank(event.message)) {
        return false;
    }
    return event.kind == Kind::working || event.kind == Kind::waiting || event.isUnsuccessful();
}

QString queuedLine(const DelegationRun &run)
{
    return QStringLiteral("Queued ") + runTimeText(run.createdAt);
}

} // namespace runEvents

// Expects the events oldest first and doesn't sort them: the last in the list is taken as the
// latest step, which decides its mark and shimmer. An empty list gives no rows.
QList<RunEventLook> runEventLooks(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                                  const std::optional<QString> &macName)
{
    QList<RunEventLook> looks;
    looks.reserve(events.size());
    const bool active = run.isActive();
    for (qsizetype i = 0; i < events.size(); ++i) {
        const DelegationRunEvent &event = events[i];
        // With three events this holds only for index 2.
        const bool isLast = i + 1 == events.size();
        RunEventLook look;
        look.id = event.id;
        look.mark = runEvents::mark(event, isLast, active);
        look.sentence = runEventSentence(event, macName);
        look.time = runTimeText(event.createdAt);
        if (runEvents::showsMessage(event)) {
            look.message = event.message;
        }
        look.shimmers = runEvents::shimmers(event, isLast, active);
        look.isUnsuccessful = event.isUnsuccessful();
        look.isLast = isLast;
        looks.append(std::move(look));
    }
    return looks;
}

// The second line is the first of these that exists: the failure reason, the blocked reason, the
// result, the runner's label. The label comes last so that a run with nothing to tell, such as one
// still waiting, has a second line too.
EarlierRunLines earlierRunLines(const DelegationRun &run)
{
    EarlierRunLines lines;
    lines.first = phaseLabel(run.phase()) + PartSeparator + runDateTimeText(run.createdAt);
    if (const std::optional<QString> failure = run.failureReason()) {
        lines.second = *failure;
    } else if (const std::optional<QString> blocked = run.blockedReason()) {
        lines.second = *blocked;
    } else if (const std::optional<QString> result = nonBlank(run.result)) {
        lines.second = *result;
    } else {
        lines.second = run.runnerLabel();
    }
    return lines;
}

namespace runTimeline {

QString agentName(const DelegationRun &run, const std::optional<Webhook> &route)
{
    return route ? route->name : displayName(run.runner);
}

// The duration is counted from runStart(), not from the sending: a run sent at 9:00, started at
// 9:05 and finished at 9:50 "took 45 min". An ended run without a finish time shows just when it
// was sent.
QString timingText(const DelegationRun &run, const QDateTime &now)
{
    const QString sent = QStringLiteral("Sent ") + runDateTimeText(run.createdAt);
    switch (run.phase().kind) {
    case Case::waiting:
        return sent;
    case Case::completed:
    case Case::blocked:
    case Case::failed:
    case Case::canceled:
        if (run.finishedAt) {
            return sent + QStringLiteral(" \u00B7 took ") + runElapsedText(runStart(run), *run.finishedAt);
        }
        return sent;
    case Case::running:
        return sent + QStringLiteral(" \u00B7 running for ") + runElapsedText(runStart(run), now);
    }
    Q_UNREACHABLE();
    return sent;
}

// A request is pending until a summary at least as new as it exists. Requested at 10:05 with the
// last summary from 10:01, it is pending; a summary from 10:05 or later settles it. Without a
// request the answer is false, whatever summary there is.
bool isSummaryPending(const DelegationRun &run)
{
    return run.summaryRequestedAt && (!run.summarizedAt || *run.summarizedAt < *run.summaryRequestedAt);
}

// The sections are listed in a fixed order, with the header first and the activity after
// everything about the current run. A completed run with a progress summary and earlier attempts
// gives header, progressSummary, result, activity, earlierAttempts.
QList<TimelineSection> sections(const DelegationRun &run, bool hasEarlierRuns)
{
    const Case phase = run.phase().kind;
    QList<TimelineSection> shown{TimelineSection::header};
    if (phase == Case::waiting) {
        shown.append(TimelineSection::waitingForMac);
    }
    // Not the same as the waiting phase above: that one is a run waiting for a Mac to take it,
    // this one a run whose agent left background work going.
    if (run.isWaiting()) {
        shown.append(TimelineSection::backgroundWork);
    }
    if (phase == Case::running) {
        shown.append(TimelineSection::runControls);
    }
    if (run.isClaimed() && (run.progressSummary || isSummaryPending(run) || run.summaryError)) {
        shown.append(TimelineSection::progressSummary);
    }
    if (phase == Case::failed) {
        shown.append(TimelineSection::failure);
    }
    // Unlike a failure, which has a default sentence, a cancellation without a reason gets no
    // section.
    if (phase == Case::canceled && run.failureReason()) {
        shown.append(TimelineSection::cancellationNote);
    }
    if (phase == Case::completed) {
        shown.append(TimelineSection::result);
    }
    if (phase == Case::blocked) {
        shown.append(TimelineSection::needsYou);
    }
    shown.append(TimelineSection::activity);
    if (hasEarlierRuns) {
        shown.append(TimelineSection::earlierAttempts);
    }
    return shown;
}

} // namespace runTimeline

// Fills in the texts of nearly all sections whatever the phase, so a value being set doesn't mean
// it applies: a completed run also gets a waiting callout and a failure callout. `sections` tells
// which of them belong on screen.
RunTimelineLook runTimelineLook(const RunTimelineInput &input, const QDateTime &now)
{
    const DelegationRun &run = input.run;
    const QString runner = displayName(run.runner);
    RunTimelineLook look;
    look.sections = runTimeline::sections(run, input.hasEarlierRuns);
    look.agentName = runTimeline::agentName(run, input.route);
    look.phase = run.phase();
    look.runnerLine = run.runnerLabel();
    if (input.listenerName) {
        look.runnerLine += QStringLiteral(" on ") + *input.listenerName;
    }
    look.timing = runTimeline::timingText(run, now);

    const QString expiry =
        QStringLiteral("If nothing takes it within a day, it expires and the task goes back to To Do.");
    // Being online wins, even when the Mac's name isn't known. Offline, a route bound to a Mac
    // names that one, since no other can take the run; without a name the text speaks of any Mac.
    if (input.online) {
        look.waitingCallout = {input.routeMac.value_or(QStringLiteral("Your Mac")) +
                                   QStringLiteral(" is listening and should pick this up in a moment."),
                               RunTint::secondary};
    } else if (input.routeMac) {
        look.waitingCallout = {*input.routeMac +
                                   QStringLiteral(" isn't listening right now \u2014 this route only runs there. Open "
                                                  "Tandro on it and turn on Delegate Listener, and the run starts as "
                                                  "soon as it does. ") +
                                   expiry,
                               RunTint::orange};
    } else {
        look.waitingCallout = {QStringLiteral("No Mac is listening right now. Open Tandro on your Mac and turn on "
                                              "Delegate Listener \u2014 the run starts as soon as it does. ") +
                                   expiry,
                               RunTint::orange};
    }
    look.backgroundCallout = {runner +
                                  QStringLiteral(" left work running in the background and picks the task up again "
                                                 "as soon as it ends. The task stays in Doing until then."),
                              RunTint::accent};
    look.waitingOn = nonBlank(run.waitingOn);

    // Decides the whole summary block at once: while a request is pending, the button is disabled,
    // the old summary stays but dimmed, the reading line shows, and neither an error nor the offer
    // to summarise again appears.
    const bool pending = runTimeline::isSummaryPending(run);
    look.summaryTitle = run.progressSummary ? QStringLiteral("Update summary") : QStringLiteral("Get summary");
    look.summaryEnabled = !pending && !run.isCancelling();
    look.cancelTitle = run.isCancelling() ? QStringLiteral("Stopping\u2026") : QStringLiteral("Cancel run");
    look.cancelEnabled = !run.isCancelling();

    // Both are needed, so a time never stands without a summary it belongs to.
    if (run.summarizedAt && run.progressSummary) {
        look.summaryTime = runTimeText(*run.summarizedAt);
    }
    if (pending) {
        look.readingLine = QStringLiteral("Reading the transcript on ") +
                           input.listenerName.value_or(QStringLiteral("your Mac")) + QStringLiteral("\u2026");
    }
    look.summary = nonBlank(run.progressSummary);
    look.summaryDimmed = pending;
    // An error stays hidden while a newer request is pending, as it may belong to the attempt
    // before.
    if (!pending) {
        if (const std::optional<QString> error = nonBlank(run.summaryError)) {
            look.summaryErrorLine = QStringLiteral("Couldn't summarise: ") + *error;
        }
    }
    look.summarisesAgain = !run.isActive() && !pending;

    const bool backToTodo = input.task.status == TaskStatus::todo;
    look.failureCallout = {run.failureReason().value_or(QStringLiteral("The run didn't finish.")), RunTint::orange};
    look.wentBackToTodo = backToTodo;
    if (input.canRetry) {
        look.retryTitle = QStringLiteral("Retry with ") + look.agentName;
    }
    // Can be empty, but then sections() leaves the cancellation note out.
    look.cancellationCallout = {run.failureReason().value_or(QString()), RunTint::secondary};
    look.needsYouCallout = {run.blockedReason().value_or(runner + QStringLiteral(" stopped before it could finish.")),
                            RunTint::orange};
    // The first sentence depends on where the task is now, not on the run: if it has since been
    // moved out of To Do, only the follow-up advice remains.
    look.needsYouCaption = (backToTodo ? QStringLiteral("The task went back to To Do. ") : QString()) +
                           QStringLiteral("Follow up with what it needs, and it carries on in the same session.");

    const std::optional<QString> result = nonBlank(run.result);
    const Case phase = look.phase.kind;
    // Under needs you the answer is quoted only when the callout shows the error instead of it.
    const bool quotesReply =
        result && (phase == Case::completed || (phase == Case::blocked && nonBlank(run.error).has_value()));
    if (quotesReply) {
        look.saidHeading = QStringLiteral("What ") + runner + QStringLiteral(" said");
        look.reply = result;
    }
    look.taskIsDone = input.task.status == TaskStatus::done;
    look.markDoneTitle =
        result ? QStringLiteral("Mark done with this as its note") : QStringLiteral("Mark the task done");
    // Title and note hang on the same `result`, so the button promises a note only when there is
    // one. Unlike the quoted reply, this is set in every phase.
    look.completionNote = result;
    return look;
}

} // namespace tandro
