// Run events and the task going back when its run ends undone.
#include "service/RunEvents.h"

#include "platform/JsonKeys.h"
#include "service/Rows.h"

#include "platform/Text.h"

namespace tandro::service {
namespace {

// Turns a changed dispatch row into at most one timeline row, and takes the task out of "doing"
// when the run ended undone. The effect set by installRunEvents hands the old and new row to
// runEventFor, which alone decides whether the change shows. Only a change that made an event goes
// on to endsUndone and returnTask. Nothing is remembered between changes, so both decisions rest
// on comparing the two rows.
std::optional<QString> eventText(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Whether the change ends the run without the work done: the run views then say the task went back to To Do.
bool endsUndone(const QJsonObject &before, const QJsonObject &after)
{
    const QString status = after.value(KeyStatus).toString();
    // A later write to a run that has already ended, such as "failed" to "failed" with a new error
    // text, must not move the task a second time.
    if (status == before.value(KeyStatus).toString()) {
        return false;
    }
    // "canceled" is left out on purpose of the test: a canceled run gets its event but leaves the
    // task's status as it is.
    return status == u"expired" || status == u"failed" ||
           (status == u"done" && after.value(QStringLiteral("outcome")).toString() == u"blocked");
}

// A task that is "doing" only because of this run goes back to "todo" once nothing else of it is queued or
// running.
void returnTask(Rows &rows, const QString &userId, const QJsonObject &run)
{
    const QString taskId = run.value(QStringLiteral("task_id")).toString();
    if (taskId.isEmpty()) {
        return;
    }
    // The run that just ended doesn't count itself, because its new status is already written when
    // the effect runs.
    const auto others =
        rows.serverSelect(DispatchesTable, userId,
                          Rows::allOf({Rows::equals(QStringLiteral("task_id"), taskId),
                                       Rows::in(KeyStatus, {QStringLiteral("queued"), QStringLiteral("running")})}));
    if (!others.empty()) {
        return;
    }
    // The status condition keeps a task that has meanwhile moved on from "doing" where it is.
    rows.serverUpdate(
        QStringLiteral("tasks"), userId,
        Rows::allOf({Rows::equals(QStringLiteral("id"), taskId), Rows::equals(KeyStatus, QStringLiteral("doing"))}),
        QJsonObject{{KeyStatus, QStringLiteral("todo")}});
}

} // namespace

std::optional<RunEventKind> runEventFor(const QJsonObject &before, const QJsonObject &after)
{
    const QString status = after.value(KeyStatus).toString();
    if (before.isEmpty()) {
        return status == u"queued" ? std::optional(RunEventKind{QStringLiteral("queued"), std::nullopt}) : std::nullopt;
    }
    const QString was = before.value(KeyStatus).toString();
    // A status change wins over a stage change in the same write: "queued" to "running" with stage
    // "working" gives only "received".
    if (status != was) {
        if (status == u"running") {
            return RunEventKind{QStringLiteral("received"), std::nullopt};
        }
        if (status == u"done") {
            if (after.value(QStringLiteral("outcome")).toString() != u"blocked") {
                return RunEventKind{QStringLiteral("completed"), std::nullopt};
            }
            const auto error = eventText(after.value(QStringLiteral("error")));
            // Trimming serves the test only. An error of "  " falls back to the result, while " no
            // access" is kept with its space.
            return RunEventKind{QStringLiteral("blocked"), error && !trimWhitespace(*error).isEmpty()
                                                               ? error
                                                               : eventText(after.value(QStringLiteral("result")))};
        }
        if (status == u"failed" || status == u"canceled" || status == u"expired") {
            return RunEventKind{status, eventText(after.value(QStringLiteral("error")))};
        }
        return std::nullopt;
    }
    const QString stage = after.value(KeyStage).toString();
    // A new waiting_on text while the stage stays "waiting" stops here too, so it makes no second
    // event.
    if (status != u"running" || stage == before.value(KeyStage).toString()) {
        return std::nullopt;
    }
    if (stage == u"waiting") {
        return RunEventKind{stage, eventText(after.value(QStringLiteral("waiting_on")))};
    }
    if (stage == u"starting" || stage == u"working" || stage == u"finishing") {
        return RunEventKind{stage, std::nullopt};
    }
    return std::nullopt;
}

void installRunEvents(Rows &rows)
{
    rows.setChangeEffect(DispatchesTable, [](Rows &r, const ChangeEvent &change) {
        if (change.userId.isEmpty()) {
            return;
        }
        const QJsonObject &run = change.record;
        const auto event = runEventFor(change.oldRecord, run);
        if (!event) {
            return;
        }
        // An empty run_model counts as unset: "" with model "a" records "a".
        const QJsonValue runModel = run.value(QStringLiteral("run_model"));
        r.serverInsert(
            QStringLiteral("delegate_run_events"), change.userId,
            QJsonObject{
                {QStringLiteral("dispatch_id"), run.value(QStringLiteral("id"))},
                {QStringLiteral("kind"), event->kind},
                {QStringLiteral("runner"), run.value(QStringLiteral("runner"))},
                {QStringLiteral("model"),
                 runModel.isString() && !runModel.toString().isEmpty() ? runModel : run.value(QStringLiteral("model"))},
                {QStringLiteral("listener_id"), run.value(QStringLiteral("listener_id"))},
                {QStringLiteral("message"),
                 event->message ? QJsonValue(*event->message) : QJsonValue(QJsonValue::Null)},
            });
        // A run inserted as already "failed" never gets here, since it makes no event.
        if (endsUndone(change.oldRecord, run)) {
            returnTask(r, change.userId, run);
        }
    });
}

} // namespace tandro::service
