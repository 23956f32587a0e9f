// Delegating a task now or later: the agent API's "delegate" request body and its answer, the parser of the
// composer's parameters text, and three small rules used around delegation (folder paths, recent Macs, the run's
// folder choice).
#pragma once

#include "model/delegation/DelegateListener.h"
#include "model/delegation/DelegateOverrides.h"
#include "model/delegation/DelegationCoding.h"
#include "model/delegation/Webhook.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// The answer to a delegate request. Every key may be missing or null. Decoding fails when a present "dispatch_id"
// is not a UUID, "queued" or "task_started" is not a boolean, or a present "waiting_on" lacks "id" or "title" or
// has a malformed id; the store then treats the delegation as sent with an empty outcome.
struct DelegateOutcome
{
    // The unfinished task that blocks the delegated one.
    struct Blocker
    {
        QUuid id;
        QString title;

        bool operator==(const Blocker &) const = default;

        static Blocker fromJson(const QJsonObject &json);
    };

    std::optional<bool> queued;      // queued as a dispatch for a Mac
    std::optional<QString> listener; // the Mac meant to take it
    std::optional<QUuid> dispatchId;
    std::optional<bool> taskStarted; // the task was moved into progress
    std::optional<Blocker> waitingOn;

    bool operator==(const DelegateOutcome &) const = default;

    static DelegateOutcome fromJson(const QJsonObject &json);
};

// The composer's parameters text ("branch=main, ticket=ABC-7") as a map, or nothing when it is not a list of
// name=value pairs. Pieces are split at commas (empty ones dropped), each at its first "=" after some text; names
// and values are trimmed of spaces and tabs; a later name replaces an earlier one; a blank piece is ignored.
std::optional<ParamMap> parseParams(const QString &text);

// The JSON of a delegate request. Only what applies is sent: the trimmed message when not blank, the send time
// when given, a Mac route's trimmed model and trimmed, lower-cased effort when not empty, and the cleaned
// parameters when any remain. A URL route never gets a model or effort; the route's own defaults are not copied.
QJsonObject delegateRequestBody(const QUuid &taskId, const Webhook &route, const std::optional<QString> &message,
                                const std::optional<QDateTime> &sendAt, const DelegateOverrides &overrides);

// The date form of requests: whole seconds in UTC with "Z", such as 2026-03-01T09:30:00Z.
QString backendDateStyle(const QDateTime &date);

// A project's working folder: after trimming spaces and tabs, 1 to 500 characters, no line break of any kind, and
// "~", "~/..." or an absolute path.
bool isValidFolderPath(const QString &text);

// A path as the user wrote it with a leading "~" expanded: "~" is `home`, "~/rest" is `home` joined with rest; any
// other text comes back unchanged.
QString expandedHomePath(const QString &path, const QString &home);
// Whether `path` is `folder` or lies under it, compared as written (neither is cleaned or resolved here).
bool isPathInside(const QString &path, const QString &folder);

// Why a project's working folder can't be saved, or nothing: the path rule's sentence ("A folder is ~, ~/something
// or a full path starting with /."), or, for a folder that is not `home` or inside it once "~" is expanded and "."
// and ".." are removed ("/" among them), the folder as written + " is outside your home folder. Pick a folder inside
// it.". Agents run only inside the home folder, so a folder outside it would only fail later, on the Mac.
std::optional<QString> projectFolderProblem(const QString &text, const QString &home);

// The listeners whose id is in `ids` or that were seen less than 30 days before `now` (a time after `now` counts
// as recent), most recently seen first; equal times keep their input order.
QList<DelegateListener> recentListeners(const QList<DelegateListener> &listeners, const QSet<QUuid> &ids,
                                        const QDateTime &now);

// Picks a run's working folder from the dispatch's "cwd", the route's "cwd" and the project's folder: the first
// when it is given and differs from the second, else the third when given, else the first. Values are trimmed of
// spaces and tabs, and a value that is blank counts as not given.
std::optional<QString> firstDistinctNonBlank(const std::optional<QString> &first, const std::optional<QString> &second,
                                             const std::optional<QString> &third);

std::size_t qHash(const DelegateOutcome::Blocker &blocker, std::size_t seed = 0);
std::size_t qHash(const DelegateOutcome &outcome, std::size_t seed = 0);

} // namespace tandro
