// TaskRowLook: what one task row of the list shows, decided apart from drawing: up to twelve elements in a fixed
// order (chain guide, status control, priority, title, agent mark, spacer, blocked, repeat and reminder badges,
// project, due day, Accept), their texts and tooltips formatted, and the sentence a screen reader speaks.
#pragma once

#include "model/Project.h"
#include "model/TaskChains.h"
#include "model/TaskItem.h"
#include "ui/ChainGuide.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

class Store;

// A plain value; made on the main thread from the Store's lookups.
struct TaskRowLook
{
    enum class Element {
        chainGuide,
        statusControl,
        priority,
        title,
        agentMark,
        spacer,
        blockedBadge,
        repeatBadge,
        reminderBadge,
        projectLabel,
        dueLabel,
        acceptButton
    };

    struct Badge
    {
        QString symbol;
        QString toolTip; // plain text; shown through plainToolTip
        bool isAlarm = false;

        bool operator==(const Badge &) const = default;
    };
    struct ProjectLabel
    {
        QString name;
        ProjectColor color = ProjectColor::gray;

        bool operator==(const ProjectLabel &) const = default;
    };
    struct DueLabel
    {
        QString text;
        bool isOverdue = false; // drawn red

        bool operator==(const DueLabel &) const = default;
    };

    QUuid taskId;
    std::optional<ChainGuide> chainGuide;
    TaskStatus status = TaskStatus::todo;
    std::optional<TaskPriority> priority;
    QString title;
    bool isDone = false;
    bool showsAgentMark = false;
    std::optional<QString> agentLabel; // the agent's name the mark looks its brand up in
    std::optional<Badge> blocked;
    std::optional<Badge> repeat;
    std::optional<Badge> reminder;
    std::optional<ProjectLabel> project;
    std::optional<DueLabel> due;
    bool showsAccept = false;
    // A long press on the status control asks for a completion note (the task does not repeat).
    bool offersNote = false;
    // The plain title, and what a screen reader says of the row.
    QString spokenSentence;
    // When the look goes stale on its own (the next day, a reminder passing).
    QDateTime validUntil;

    bool operator==(const TaskRowLook &) const = default;

    // The elements shown, in their order.
    QList<Element> elements() const;

    // The look of `task` in its chain row (none outside chains) at `now`. `showsProject`: the list mixes projects;
    // `offersAccept`: the list wired an Accept action (drafts then show the button).
    static TaskRowLook make(const Store &store, const TaskItem &task, const std::optional<taskChain::Row> &chain,
                            bool showsProject, bool offersAccept, const QDateTime &now);
};

} // namespace tandro
