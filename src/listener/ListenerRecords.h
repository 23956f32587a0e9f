// The small records the Delegate Listener writes to and reads from the backend: its row in "delegate_listeners",
// the partial updates of "delegate_dispatches", and the narrow rows of its look-ups. Each lists its keys and says,
// field by field, whether an empty value is left out or written as null.
#pragma once

#include "model/delegation/DelegateListener.h"
#include "model/delegation/DelegationCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace tandro {

// The table of dispatches, which the listener reads and writes.
inline constexpr QLatin1StringView DispatchesTable("delegate_dispatches");

// This machine's row in "delegate_listeners"; all six keys always written.
struct ListenerRow
{
    QUuid id;
    QString name;
    bool enabled = false;
    ListenerHealth health;
    QUuid userId;
    QDateTime lastSeenAt;

    bool operator==(const ListenerRow &) const = default;
    QJsonObject toJson() const;
};

// Takes a queued dispatch: status "running", stage "received", this listener, the claim time.
struct ClaimPatch
{
    QUuid listenerId;
    QDateTime claimedAt;

    bool operator==(const ClaimPatch &) const = default;
    QJsonObject toJson() const;
};

// The stage a dispatch reports while the agent works, and again when it works on after waiting.
inline constexpr QLatin1StringView StageWorking("working");

// How far a running dispatch has come. Empty optionals are left out, so their columns keep their values; only
// "waiting_on" can be cleared, through `clearsWaiting` (never sent itself).
struct StagePatch
{
    // The longest CLI version text the row keeps; a longer one is cut before it is written.
    static constexpr qsizetype CLIVersionLimit = 40;

    StagePatch() = default;
    explicit StagePatch(QString stage)
        : stage(std::move(stage))
    {}

    QString stage; // "received", "starting", "working", "waiting", "finishing"
    std::optional<QString> runModel;
    std::optional<QString> cliVersion;
    std::optional<QDateTime> startedAt;
    std::optional<QString> sessionId;
    std::optional<QString> continuation; // "resumed", "fresh", "steered"
    std::optional<QString> waitingOn;
    bool clearsWaiting = false;

    bool operator==(const StagePatch &) const = default;
    QJsonObject toJson() const;
};

// The CLI's conversation id, as soon as it is known.
struct SessionPatch
{
    QString sessionId;

    bool operator==(const SessionPatch &) const = default;
    QJsonObject toJson() const;
};

// Ends a run. "exit_code", "error" and "result" are written as null when empty, so a finish clears what an earlier
// write left there; "outcome" is left out when empty.
struct FinishPatch
{
    // The longest error text a finish writes; a longer one is cut to this many characters.
    static constexpr qsizetype ErrorLimit = 1000;

    QString status;                 // "done", "failed", "canceled"
    std::optional<QString> outcome; // "blocked"
    QDateTime finishedAt;
    std::optional<qint64> exitCode;
    std::optional<QString> error;
    std::optional<QString> result;

    bool operator==(const FinishPatch &) const = default;
    QJsonObject toJson() const;
};

// A progress summary; an empty summary or error is written as null.
struct SummaryPatch
{
    std::optional<QString> progressSummary;
    QDateTime summarizedAt;
    std::optional<QString> summaryError;

    bool operator==(const SummaryPatch &) const = default;
    QJsonObject toJson() const;
};

// A summary that could not be made: never touches the last good summary; an empty error is left out.
struct SummaryErrorPatch
{
    QDateTime summarizedAt;
    std::optional<QString> summaryError;

    bool operator==(const SummaryErrorPatch &) const = default;
    QJsonObject toJson() const;
};

// Rows of the listener's look-ups, decoded strictly: a missing required key or a wrong type fails the whole read.

// "tasks": the task's project; a missing or null "project_id" reads as none.
struct TaskRow
{
    std::optional<QUuid> projectId;

    bool operator==(const TaskRow &) const = default;
    static TaskRow fromJson(const QJsonObject &json);
};

// "agent_project_device_folders" or "agent_project_folders": the folder, required.
struct FolderRow
{
    QString folder;

    bool operator==(const FolderRow &) const = default;
    static FolderRow fromJson(const QJsonObject &json);
};

// "webhooks": a route's parameters; a missing or null "params" reads as none.
struct RouteRow
{
    std::optional<ParamMap> params;

    bool operator==(const RouteRow &) const = default;
    static RouteRow fromJson(const QJsonObject &json);
};

// "webhooks": a route's id and name, both required.
struct RouteNameRow
{
    QUuid id;
    QString name;

    bool operator==(const RouteNameRow &) const = default;
    static RouteNameRow fromJson(const QJsonObject &json);
};

// "tasks": a task's title, required.
struct TaskTitleRow
{
    QString title;

    bool operator==(const TaskTitleRow &) const = default;
    static TaskTitleRow fromJson(const QJsonObject &json);
};

} // namespace tandro
