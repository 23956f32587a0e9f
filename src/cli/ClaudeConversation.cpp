// Following a live Claude Code conversation through its stream-JSON events.
#include "cli/ClaudeConversation.h"

#include "cli/OutputText.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonArray>

#include <algorithm>

namespace tandro {
namespace {

// Turns one stdout line at a time into an Update and keeps the state behind it. The reader first
// offers each parsed event to the background-job tracker, and sorts the events that one declines
// by type into echoes, agent activity and turn ends. A turn end is judged by the running jobs and
// unread follow-ups at that moment, so lines must come in order, and a follow-up must be in the
// unread list before its echo is read.
constexpr QLatin1StringView KeyBackgrounded("is_backgrounded"), KeyPatch("patch"), KeyIsReplay("isReplay");

constexpr int DescriptionLimit = 160;

bool isFinishedTaskStatus(const QString &status)
{
    static const QStringList finished{
        QStringLiteral("completed"), QStringLiteral("failed"),    QStringLiteral("killed"),  QStringLiteral("stopped"),
        QStringLiteral("error"),     QStringLiteral("cancelled"), QStringLiteral("canceled")};
    return finished.contains(status);
}

// Drops every entry with this id; an id that is not listed changes nothing, so a job may be
// reported as ended twice.
void removeJob(QList<BackgroundWork::Job> &running, const QString &id)
{
    running.removeIf([&id](const BackgroundWork::Job &job) { return job.id == id; });
}

} // namespace

bool BackgroundWork::apply(const QJsonObject &event)
{
    if (json::lenientString(event, KeyType) != u"system") {
        return false;
    }
    const std::optional<QString> subtype = json::lenientString(event, KeySubtype);
    if (!subtype) {
        return false;
    }
    const std::optional<QString> taskId = json::lenientString(event, KeyTaskId);
    if (*subtype == u"background_tasks_changed") {
        // This event carries the whole list, so it replaces the old one instead of merging.
        // Entries without a task id are left out, and when no list can be read all jobs are
        // dropped.
        QList<Job> jobs;
        for (const QJsonObject &task : json::lenientObjectList(event, KeyTasks).value_or(QList<QJsonObject>())) {
            if (const auto id = json::lenientString(task, KeyTaskId)) {
                jobs.append(Job{*id, backgroundJobDescription(task)});
            }
        }
        running = std::move(jobs);
        return true;
    }
    if (*subtype == u"task_started") {
        if (json::lenientBool(event, KeyBackgrounded) != true || !taskId) {
            return false;
        }
        // A job can already be listed through an earlier snapshot; a second entry would show its
        // description twice when a turn ends.
        const bool known =
            std::any_of(running.cbegin(), running.cend(), [&taskId](const Job &job) { return job.id == *taskId; });
        if (!known) {
            running.append(Job{*taskId, backgroundJobDescription(event)});
        }
        return true;
    }
    if (*subtype == u"task_updated") {
        const std::optional<QJsonObject> patch = json::lenientObject(event, KeyPatch);
        const std::optional<QString> status = patch ? json::lenientString(*patch, KeyStatus) : std::nullopt;
        // A patch without a status, or with one that is not final, leaves the job running and the
        // event unclaimed.
        if (!taskId || !status || !isFinishedTaskStatus(*status)) {
            return false;
        }
        removeJob(running, *taskId);
        return true;
    }
    if (*subtype == u"task_notification") {
        if (!taskId) {
            return false;
        }
        // A notification ends the job whatever status it carries.
        removeJob(running, *taskId);
        return true;
    }
    return false;
}

QString backgroundJobDescription(const QJsonObject &task)
{
    const QString description = trimWhitespace(json::lenientString(task, KeyDescription, QString()));
    const QStringList lines = splitOutputLines(description);
    if (lines.isEmpty()) {
        return QStringLiteral("a background task");
    }
    return stringPrefix(lines.first(), DescriptionLimit);
}

bool isToolResultEcho(const QJsonObject &userEvent)
{
    const std::optional<QJsonObject> message = json::lenientObject(userEvent, KeyMessage);
    const auto blocks = message ? json::lenientObjectList(*message, KeyContent) : std::nullopt;
    if (!blocks) {
        return false;
    }
    return std::any_of(blocks->cbegin(), blocks->cend(),
                       [](const QJsonObject &block) { return json::lenientString(block, KeyType) == u"tool_result"; });
}

ClaudeConversation::Update ClaudeConversation::read(const QString &line)
{
    if (!line.startsWith(u'{')) {
        return Update::ignored();
    }
    const std::optional<QJsonObject> event = parseJsonObjectLine(line);
    if (!event) {
        return Update::ignored();
    }
    // Must come before the sorting by type: these are "system" events, which would otherwise fall
    // through to ignored.
    if (background.apply(*event)) {
        return Update::working();
    }
    const std::optional<QString> type = json::lenientString(*event, KeyType);
    if (!type) {
        return Update::ignored();
    }
    if (*type == u"user") {
        if (json::lenientBool(*event, KeyIsReplay) != true || isToolResultEcho(*event)) {
            return Update::ignored();
        }
        // Echoes are matched by order, not by id or text, so the oldest follow-up goes. An echo
        // may also arrive with nothing unread, and removeFirst needs a non-empty list.
        if (!unread.isEmpty()) {
            unread.removeFirst();
        }
        waitingOn.clear();
        return Update::delivered();
    }
    if (*type == u"assistant") {
        waitingOn.clear();
        return Update::working();
    }
    if (*type == u"result") {
        if (background.running.isEmpty()) {
            // With two follow-ups written and one echoed, this gives finished(false): the CLI
            // still has a message to take in.
            return Update::finished(unread.isEmpty());
        }
        // Emptied first, so that a second turn end does not add to the jobs of the one before.
        waitingOn.clear();
        for (const BackgroundWork::Job &job : background.running) {
            waitingOn.append(job.description);
        }
        return Update::waiting(waitingOn);
    }
    return Update::ignored();
}

} // namespace tandro
