// The texts and choices of a delegated task's run views that depend only on values and the moment given as "now":
// the phase's word, symbol and tint, elapsed times, the status line, the marks of the event track, the two lines of
// an earlier run, and the run timeline's sections with everything they say. The widgets only draw them.
#pragma once

#include "model/TaskItem.h"
#include "model/delegation/DelegationRun.h"
#include "model/delegation/DelegationRunEvent.h"
#include "model/delegation/Webhook.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// The colours of the run views, named as the palette has them; the widgets turn them into colours.
enum class RunTint { accent, secondary, faintSecondary, green, orange };

// Agent texts quoted in a line are cut to this many user-perceived characters, without an ellipsis.
inline constexpr int QuotedTextLimit = 240;

// Whole minutes between two moments: "just now" under a minute (a start after the end counts as no time), "n min"
// up to 59, then "h h" or "h h m min".
QString runElapsedText(const QDateTime &start, const QDateTime &end);

// Every stage of a running run shares the running row.
QString phaseLabel(const DelegationRun::Phase &phase);
QString phaseSymbolName(const DelegationRun::Phase &phase);
RunTint phaseTint(const DelegationRun::Phase &phase);

// When the work began, for elapsed times: started, else claimed, else created.
QDateTime runStart(const DelegationRun &run);
// A moment in the user's zone and locale: the abbreviated date with the short time ("Jan 5, 2025, 3:05 PM"), and the
// short time alone.
QString runDateTimeText(const QDateTime &instant);
QString runTimeText(const QDateTime &instant);

// The status line of one run.
struct RunStatusLook
{
    std::optional<QString> markLabel; // the agent as given (even empty), else the runner's name
    QString sentence;                 // runStatusSentence
    QString text;                     // what the line shows: the sentence, with the elapsed time while running
    QString symbolName;               // empty while the text shimmers
    RunTint tint = RunTint::secondary;
    bool shimmers = false; // running: the line shimmers and ticks every 30 s
    std::optional<QString> detail;
    QString accessibleText;

    bool operator==(const RunStatusLook &) const = default;
};

namespace runStatus {
// The agent when present and not empty, else the runner's name.
QString agentName(const DelegationRun &run, const std::optional<QString> &agent);
// The second line: what the run waits on, what it answered or why it stopped; none when there is nothing to say.
std::optional<QString> detailText(const DelegationRun &run);
// The sentence and, when there is one, the detail line, joined by ". ".
QString accessibilityText(const QString &sentence, const std::optional<QString> &detail);
RunStatusLook look(const DelegationRun &run, const std::optional<QString> &agent, const std::optional<QString> &macName,
                   bool macOnline, const QDateTime &now);
} // namespace runStatus

// The symbol column of the event track.
struct RunEventMark
{
    QString symbolName;
    RunTint tint = RunTint::faintSecondary;

    bool operator==(const RunEventMark &) const = default;
};

namespace runEvents {
RunEventMark mark(const DelegationRunEvent &event, bool isLast, bool runIsActive);
// The latest step of work still in progress.
bool shimmers(const DelegationRunEvent &event, bool isLast, bool runIsActive);
// The Mac's message shows under progress notes and unsuccessful ends only.
bool showsMessage(const DelegationRunEvent &event);
// The only line of a run without events: "Queued " and the time it was created.
QString queuedLine(const DelegationRun &run);
} // namespace runEvents

// One row of the event track.
struct RunEventLook
{
    QUuid id;
    RunEventMark mark;
    QString sentence;
    QString time;
    std::optional<QString> message; // as stored, when the event shows it
    bool shimmers = false;
    bool isUnsuccessful = false; // drawn in the primary style; the others in the secondary
    bool isLast = false;

    bool operator==(const RunEventLook &) const = default;
};
QList<RunEventLook> runEventLooks(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                                  const std::optional<QString> &macName);

// The collapsed lines of an earlier run: its phase and date, then why it ended, what it answered or who ran it.
struct EarlierRunLines
{
    QString first;
    QString second;

    bool operator==(const EarlierRunLines &) const = default;
};
EarlierRunLines earlierRunLines(const DelegationRun &run);

// The run timeline, top to bottom; a section whose condition fails is left out.
enum class TimelineSection {
    header,
    waitingForMac,
    backgroundWork,
    runControls,
    progressSummary,
    failure,
    cancellationNote,
    result,
    needsYou,
    activity,
    earlierAttempts
};

namespace runTimeline {
// The route's name, else the runner's name.
QString agentName(const DelegationRun &run, const std::optional<Webhook> &route);
// "Sent <date>", then how long it took or has been running.
QString timingText(const DelegationRun &run, const QDateTime &now);
// A summary was asked for and has not been written since.
bool isSummaryPending(const DelegationRun &run);
QList<TimelineSection> sections(const DelegationRun &run, bool hasEarlierRuns);
} // namespace runTimeline

// Text on a faint tinted box.
struct RunCallout
{
    QString text;
    RunTint tint = RunTint::secondary;

    bool operator==(const RunCallout &) const = default;
};

// What the timeline reads from the Store for the latest run of a task.
struct RunTimelineInput
{
    TaskItem task;
    DelegationRun run;
    std::optional<QString> listenerName; // the Mac that claimed the run
    bool online = false;                 // the route's Mac (any Mac for a route bound to none) is listening
    std::optional<Webhook> route;
    std::optional<QString> routeMac;
    bool hasEarlierRuns = false;
    bool canRetry = false;

    bool operator==(const RunTimelineInput &) const = default;
};

// Everything the timeline shows of the latest run; the fields of a section left out are empty.
struct RunTimelineLook
{
    QList<TimelineSection> sections;

    // Header.
    QString agentName;
    DelegationRun::Phase phase;
    QString runnerLine;
    QString timing;

    // Waiting for a Mac; background work.
    RunCallout waitingCallout;
    RunCallout backgroundCallout;
    std::optional<QString> waitingOn;

    // Run controls.
    QString summaryTitle;
    bool summaryEnabled = false;
    QString cancelTitle;
    bool cancelEnabled = false;

    // Progress summary.
    std::optional<QString> summaryTime;
    std::optional<QString> readingLine; // shimmering while a summary is pending
    std::optional<QString> summary;
    bool summaryDimmed = false;
    std::optional<QString> summaryErrorLine;
    bool summarisesAgain = false;

    // Failure, cancellation note, needs you.
    RunCallout failureCallout;
    bool wentBackToTodo = false;
    std::optional<QString> retryTitle;
    RunCallout cancellationCallout;
    RunCallout needsYouCallout;
    QString needsYouCaption;

    // Result (and the answer quoted under needs you).
    std::optional<QString> saidHeading;
    std::optional<QString> reply;
    bool taskIsDone = false;
    QString markDoneTitle;
    std::optional<QString> completionNote;

    bool operator==(const RunTimelineLook &) const = default;
};
RunTimelineLook runTimelineLook(const RunTimelineInput &input, const QDateTime &now);

} // namespace tandro
