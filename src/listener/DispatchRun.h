// One launched dispatch's run: its preparation (stage "starting", model, working folder, executable, the
// conversation it resumes, the "Sent to" notification), its CLI turns with their output read line by line, and its
// outcome, written through the listener's report chain and told in a notification. A follow-up steered into a live
// run joins its conversation.
#pragma once

#include "cli/CLIRun.h"
#include "cli/FollowUps.h"
#include "listener/ListenerRecords.h"
#include "listener/LiveConversation.h"
#include "listener/LiveSession.h"
#include "listener/RunFiles.h"
#include "model/delegation/DelegateDispatch.h"
#include "model/delegation/DelegateListener.h"
#include "platform/Async.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandro {

// The listener's settings a run reads when it starts.
struct RunSettings
{
    ListenerHealth health;
    QString claudePath;
    QString codexPath;
    QString defaultFolder;
    QUuid listenerId;
};

// How a run ends, as the listener writes it for every dispatch of the conversation.
struct RunEnding
{
    QString status; // "done", "failed", "canceled"
    std::optional<QString> outcome;
    std::optional<int> exitCode;
    std::optional<QString> error;
    std::optional<QString> result;

    bool operator==(const RunEnding &) const = default;
};

// What a run needs of the listener that holds it. Every hook is called on the main thread; each must cope with the
// listener having gone (answering nothing, writing nothing).
struct RunHooks
{
    SteadyClock *clock = nullptr; // null: SteadyClock::system()
    RunFiles files;
    QString homeFolder;
    // A run's time: from its first turn, and again from each steered follow-up when that is later.
    std::chrono::milliseconds runLimit{7'200'000};

    std::function<RunSettings()> settings;
    // The report chain: stage and session writes are queued and return at once; the finish is awaited, and answers
    // whether the backend took the host's finish (it keeps a run that ended there before as it holds it).
    std::function<void(const QUuid &dispatchId, const StagePatch &patch)> reportStage;
    std::function<void(const LiveSession &session)> reportSessionId;
    std::function<QCoro::Task<bool>(std::shared_ptr<LiveSession> session, RunEnding ending)> finishRun;
    // The stop reason recorded for the run's host, if any.
    std::function<std::optional<QString>(const QUuid &hostId)> stopReason;
    // The live session a dispatch belongs to (as host or follow-up), closed or not.
    std::function<std::shared_ptr<LiveSession>(const QUuid &dispatchId)> liveSessionOf;
    // Why this machine must not run the dispatch (its route is gone, no machine route, or another machine's).
    std::function<QCoro::Task<std::optional<QString>>(DelegateDispatch dispatch)> routeRefusal;
    std::function<QCoro::Task<DelegateDispatch>(DelegateDispatch dispatch)> applyProjectFolder;
    std::function<QCoro::Task<QString>()> searchPath;
    std::function<QCoro::Task<QMap<QUuid, followUps::Previous>>(QSet<QUuid> ids)> previousRuns;
    std::function<QCoro::Task<std::optional<QString>>(DelegateDispatch dispatch)> routeName;
    std::function<QCoro::Task<QString>(DelegateDispatch dispatch)> notificationSubject;
    std::function<void(const QUuid &dispatchId, const QString &title, const QString &body)> postNotification;

    // The clock of the run's deadline and of its conversation's waits.
    SteadyClock &steadyClock() const { return clock ? *clock : SteadyClock::system(); }
};

// The sentences of a run's end.
struct RunTexts
{
    static constexpr QLatin1StringView stopped{"Stopped on the Mac."};
    // "Stopped after 120 minutes without finishing" + the background note + ".": the figure is always 120.
    static QString timeLimit(const QStringList &waitingOn);
    // "The conversation ended before this follow-up could reach " + CLI name + "."
    static QString undelivered(AIRunner runner);
};

// Prepares and carries out the run of `dispatch` in `session` (whose host it is), turn after turn, and returns once
// its outcome is written, its notification posted and its temporary file removed. Never throws but CancelledError.
QCoro::Task<> startRun(std::shared_ptr<const RunHooks> hooks, DelegateDispatch dispatch,
                       std::shared_ptr<LiveSession> session);

// Joins follow-up `followUp` to the open live `session`: attached, reported "working" with continuation "steered",
// the run's deadline (and its process's) moved to a full run limit from now when that is later, the conversation's
// id written, and the message handed over. Returns the main-thread work that posts the "Follow-up sent to"
// notification.
TaskHandle steerFollowUp(const std::shared_ptr<const RunHooks> &hooks, const DelegateDispatch &followUp,
                         const std::shared_ptr<LiveSession> &session);

} // namespace tandro
