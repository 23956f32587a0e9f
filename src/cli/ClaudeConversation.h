// The state of one live Claude Code conversation as its stdout lines arrive: which follow-ups the CLI has taken
// in, which background jobs it still runs, and whether a turn ended with or without work left in the background.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace tandro {

// The background jobs a Claude Code session reports through its "system" task events.
struct BackgroundWork
{
    struct Job
    {
        QString id;          // the CLI's task id
        QString description; // one line of at most 160 characters

        bool operator==(const Job &) const = default;
    };

    QList<Job> running; // in the order the jobs were reported

    bool operator==(const BackgroundWork &) const = default;

    // Takes one parsed event into account; true when it was a background-task event this state follows
    // ("background_tasks_changed", a backgrounded "task_started", a finishing "task_updated", "task_notification").
    bool apply(const QJsonObject &event);
};

// The description of a background task: the first line of its trimmed "description", at most 160 characters, or
// "a background task" when it has none.
QString backgroundJobDescription(const QJsonObject &task);

// Whether a user event's message content holds a "tool_result" block (the CLI echoing a tool's answer, not a
// message of ours).
bool isToolResultEcho(const QJsonObject &userEvent);

// Held by the Delegate Listener per live Claude Code session, on its thread. It starts empty; the listener appends
// to `unread` each follow-up it writes to the CLI's stdin, then feeds every stdout line to read().
struct ClaudeConversation
{
    struct Message
    {
        QUuid id;
        QString text;

        bool operator==(const Message &) const = default;
    };

    // What one line means for the caller.
    struct Update
    {
        enum class Kind {
            finished,  // a turn ended and no background job runs; see allDelivered
            waiting,   // a turn ended while background jobs run; see descriptions
            ignored,   // nothing the caller acts on
            delivered, // the CLI echoed a follow-up back
            working,   // the agent is active, or its background jobs changed
        };

        Kind kind = Kind::ignored;
        bool allDelivered = false; // finished: every follow-up written so far has been echoed
        QStringList descriptions;  // waiting: the running jobs, in order

        bool operator==(const Update &) const = default;

        static Update finished(bool allDelivered) { return {Kind::finished, allDelivered, {}}; }
        static Update waiting(QStringList descriptions) { return {Kind::waiting, false, std::move(descriptions)}; }
        static Update ignored() { return {Kind::ignored, false, {}}; }
        static Update delivered() { return {Kind::delivered, false, {}}; }
        static Update working() { return {Kind::working, false, {}}; }
    };

    QList<Message> unread; // written to stdin and not yet echoed, oldest first
    BackgroundWork background;
    QStringList waitingOn; // the jobs still running when the last turn ended; empty otherwise

    bool operator==(const ClaudeConversation &) const = default;

    // Reads one stdout line. Lines that are not JSON objects starting with "{" change nothing.
    Update read(const QString &line);
};

} // namespace tandro
