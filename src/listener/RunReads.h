// What a run reads before its first process: the route it came along (is it still this machine's?), the folder the
// task's project names on this machine or for every machine, and the task's title for notifications. None of these
// reads throws: a failed read falls back as each function says.
#pragma once

#include "model/delegation/DelegateDispatch.h"
#include "platform/Async.h"

#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <optional>

namespace tandro {

class BackendClient;

// The project-folder rule once its reads are done. `chosenFolder` is this machine's folder for the task's project
// when it holds more than white space, else the project's folder (both trimmed of spaces and tabs), else none;
// `routeCwd` is the route's own "cwd". A "cwd" of the dispatch that differs from the route's (a value set for this
// one send) wins; otherwise the chosen folder is written under "cwd". Without a chosen folder the dispatch is
// returned unchanged.
DelegateDispatch withProjectFolder(DelegateDispatch dispatch, const std::optional<QString> &macFolder,
                                   const std::optional<QString> &projectFolder, const std::optional<QString> &routeCwd);

// Reads the task's project, this machine's and the project's folder and, only when one of them is usable, the
// route's "cwd", then applies withProjectFolder. Any failed read counts as nothing found.
QCoro::Task<DelegateDispatch> applyProjectFolder(BackendClient &client, DelegateDispatch dispatch, QUuid listenerId,
                                                 CancelToken token);

// The task's title, or none without a task, without its row or when the read fails.
QCoro::Task<std::optional<QString>> readTaskTitle(BackendClient &client, std::optional<QUuid> taskId,
                                                  CancelToken token);

// Why this machine must not run the dispatch: its route is gone, is no machine route, or is bound to another
// listener; or the route could not be read. None when the route is a machine route for any machine or for this
// one. The dispatch row alone never decides where work runs.
QCoro::Task<std::optional<QString>> routeRefusal(BackendClient &client, DelegateDispatch dispatch, QUuid listenerId,
                                                 CancelToken token);

// The sentences of routeRefusal.
struct RouteRefusals
{
    static constexpr QLatin1StringView gone{"This run's route no longer exists, so Tandro on the Mac didn't start it."};
    static constexpr QLatin1StringView notMachine{
        "This run's route doesn't run on a Mac, so Tandro on the Mac didn't start it."};
    static constexpr QLatin1StringView otherMachine{
        "This run's route runs on another Mac, so this Mac didn't start it."};
    // + the failure's sentence
    static constexpr QLatin1StringView unreadablePrefix{"Couldn't check this run's route: "};
};

// The folder a run uses when its dispatch names none: the home folder for a blank setting, else the setting made a
// working folder (throws ListenerError when it lies outside home or is no folder).
QString fallbackFolder(const QString &defaultFolder, const QString &homeFolder);

} // namespace tandro
