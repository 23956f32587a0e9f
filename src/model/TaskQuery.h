// The description of what one task list shows and how: the status set, five narrowing rules, the sort rule and two
// display flags, with the JSON form kept in a custom filter's "query" column.
#pragma once

#include "model/DayCalendar.h"
#include "model/TaskItem.h"
#include "platform/EnumWords.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace tandro {

struct Project;

// A set of task statuses. Compares and hashes as a set; lists its members in declaration order.
class TaskStatusSet
{
public:
    TaskStatusSet() = default;
    TaskStatusSet(std::initializer_list<TaskStatus> statuses);

    static TaskStatusSet all();

    bool contains(TaskStatus status) const { return (m_bits & bit(status)) != 0; }
    void insert(TaskStatus status) { m_bits |= bit(status); }
    void remove(TaskStatus status) { m_bits &= static_cast<std::uint8_t>(~bit(status)); }
    bool isEmpty() const { return m_bits == 0; }
    int size() const;
    QList<TaskStatus> toList() const;

    bool operator==(const TaskStatusSet &) const = default;
    friend size_t qHash(const TaskStatusSet &set, size_t seed = 0)
    {
        return QT_PREPEND_NAMESPACE(qHash)(set.m_bits, seed);
    }

private:
    static std::uint8_t bit(TaskStatus status) { return static_cast<std::uint8_t>(1u << static_cast<int>(status)); }

    std::uint8_t m_bits = 0;
};

enum class DueRule {
    any,
    today,
    tomorrow,
    todayOrTomorrow,
    todayOrOverdue,
    overdue,
    nextSevenDays,
    nextThirtyDays,
    scheduled,
    unscheduled
};
enum class PriorityRule { any, high, medium, low, highOrMedium, unset };
enum class BlockingRule { any, blocked, unblocked };
enum class SourceRule { any, user, agent };
enum class SortRule { manual, priority, dueDate, created, updated, title };

// Each case is stored as its word, which is also its `id` in the filter editor's pickers.
inline constexpr EnumWords<DueRule, 10> DueRuleWords{{{
    {DueRule::any, QLatin1StringView("any")},
    {DueRule::today, QLatin1StringView("today")},
    {DueRule::tomorrow, QLatin1StringView("tomorrow")},
    {DueRule::todayOrTomorrow, QLatin1StringView("todayOrTomorrow")},
    {DueRule::todayOrOverdue, QLatin1StringView("todayOrOverdue")},
    {DueRule::overdue, QLatin1StringView("overdue")},
    {DueRule::nextSevenDays, QLatin1StringView("nextSevenDays")},
    {DueRule::nextThirtyDays, QLatin1StringView("nextThirtyDays")},
    {DueRule::scheduled, QLatin1StringView("scheduled")},
    {DueRule::unscheduled, QLatin1StringView("unscheduled")},
}}};
inline constexpr EnumWords<PriorityRule, 6> PriorityRuleWords{{{
    {PriorityRule::any, QLatin1StringView("any")},
    {PriorityRule::high, QLatin1StringView("high")},
    {PriorityRule::medium, QLatin1StringView("medium")},
    {PriorityRule::low, QLatin1StringView("low")},
    {PriorityRule::highOrMedium, QLatin1StringView("highOrMedium")},
    {PriorityRule::unset, QLatin1StringView("unset")},
}}};
inline constexpr EnumWords<BlockingRule, 3> BlockingRuleWords{{{
    {BlockingRule::any, QLatin1StringView("any")},
    {BlockingRule::blocked, QLatin1StringView("blocked")},
    {BlockingRule::unblocked, QLatin1StringView("unblocked")},
}}};
inline constexpr EnumWords<SourceRule, 3> SourceRuleWords{{{
    {SourceRule::any, QLatin1StringView("any")},
    {SourceRule::user, QLatin1StringView("user")},
    {SourceRule::agent, QLatin1StringView("agent")},
}}};
inline constexpr EnumWords<SortRule, 6> SortRuleWords{{{
    {SortRule::manual, QLatin1StringView("manual")},
    {SortRule::priority, QLatin1StringView("priority")},
    {SortRule::dueDate, QLatin1StringView("dueDate")},
    {SortRule::created, QLatin1StringView("created")},
    {SortRule::updated, QLatin1StringView("updated")},
    {SortRule::title, QLatin1StringView("title")},
}}};

inline QString toWire(DueRule value)
{
    return DueRuleWords.text(value);
}
inline QString toWire(PriorityRule value)
{
    return PriorityRuleWords.text(value);
}
inline QString toWire(BlockingRule value)
{
    return BlockingRuleWords.text(value);
}
inline QString toWire(SourceRule value)
{
    return SourceRuleWords.text(value);
}
inline QString toWire(SortRule value)
{
    return SortRuleWords.text(value);
}

// Which projects' tasks a list shows: every task, only tasks without a project, or only tasks of the listed
// projects (the list may be empty and may name projects that no longer exist). Its JSON form is an object with
// exactly one key, the case name: {"any":{}}, {"none":{}}, {"only":{"_0":[ids]}}.
class ProjectRule
{
public:
    enum class Kind { any, none, only };

    ProjectRule() = default;
    static ProjectRule any() { return ProjectRule(); }
    static ProjectRule none() { return ProjectRule(Kind::none, {}); }
    static ProjectRule only(QList<QUuid> projectIds) { return ProjectRule(Kind::only, std::move(projectIds)); }

    Kind kind() const { return m_kind; }
    // The listed projects of `only`, in order; empty for the other cases.
    const QList<QUuid> &projectIds() const { return m_projectIds; }

    bool matches(const TaskItem &task) const;

    bool operator==(const ProjectRule &) const = default;

    // Throws DecodeError: a type mismatch "Invalid number of keys found, expected one." when not exactly one of
    // "any", "none" and "only" is present; a type mismatch when a case's value is not an object; a missing "_0" or
    // an element that is not a UUID text for `only`.
    static ProjectRule fromJson(const QJsonValue &json);
    QJsonObject toJson() const;

private:
    ProjectRule(Kind kind, QList<QUuid> projectIds)
        : m_kind(kind)
        , m_projectIds(std::move(projectIds))
    {}

    Kind m_kind = Kind::any;
    QList<QUuid> m_projectIds;
};

size_t qHash(const ProjectRule &rule, size_t seed = 0);

// A saved query. A default-made query shows every status, narrows nothing, sorts by hand and is grouped.
//
// Decoding is lenient about missing keys and strict about present ones: a missing or null key takes its default,
// a present value that does not decode throws DecodeError and no query is produced. Unknown keys are ignored.
// Encoding writes all nine keys.
struct TaskQuery
{
    TaskStatusSet statuses = TaskStatusSet::all();
    ProjectRule projects;
    DueRule due = DueRule::any;
    PriorityRule priority = PriorityRule::any;
    BlockingRule blocking = BlockingRule::any;
    SourceRule source = SourceRule::any;
    SortRule sort = SortRule::manual;
    bool grouped = true;
    bool hideDependencyChains = false;

    bool operator==(const TaskQuery &) const = default;

    // Whether every rule passes for the task at `now` in `calendar`. No task lookup is used, so a task counts as
    // blocked whenever it names a blocker. A list's own selection also takes the scope and the dependency-chain
    // step (see QueryMatching.h); use `listShowsTask` to ask whether a list would show a task.
    bool matches(const TaskItem &task, const QDateTime &now, const DayCalendar &calendar) const;

    // One line describing the query, parts joined by " · ". The second names the projects of an `only` rule
    // (those still among `projects`, in the rule's order) instead of saying "Chosen projects".
    QString summary() const;
    QString summaryNamingProjects(const QList<Project> &projects) const;

    static TaskQuery fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const TaskQuery &query, size_t seed = 0);

} // namespace tandro
