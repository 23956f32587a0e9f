// Labels of rule values and the one-line summaries of queries.
#include "model/QueryLabels.h"

#include "model/Project.h"
#include "model/TaskLists.h"

#include <QStringList>

namespace tandro {
namespace {

// Words the rules of a query as short labels and joins them into a one-line summary. Both public
// summaries end in summaryWith, so they differ in the projects part alone; that part is passed in
// because only summaryNamingProjects has the list that turns ids into names. Rules that narrow
// nothing are left out, except that the statuses are always worded: "Any status" for the full set,
// otherwise the titles in the order orderedStatuses gives.
QString statusesPart(const TaskStatusSet &statuses)
{
    if (statuses == TaskStatusSet::all()) {
        return QStringLiteral("Any status");
    }
    QStringList names;
    for (const TaskStatus status : orderedStatuses(statuses)) {
        names.append(statusTitle(status));
    }
    return names.join(QStringLiteral(", "));
}

// Every part but the projects one, which the caller words; the statuses part always leads, even when empty.
QString summaryWith(const TaskQuery &query, const QString &projectsPart)
{
    QStringList parts{statusesPart(query.statuses)};
    // The kind is tested here, so a caller may pass a wording without looking: for a query on any
    // project, summary() hands over "Chosen projects" and it is dropped.
    if (query.projects.kind() != ProjectRule::Kind::any) {
        parts.append(projectsPart);
    }
    if (query.due != DueRule::any) {
        parts.append(label(query.due));
    }
    if (query.priority != PriorityRule::any) {
        parts.append(label(query.priority));
    }
    if (query.blocking != BlockingRule::any) {
        parts.append(label(query.blocking));
    }
    if (query.hideDependencyChains) {
        parts.append(QStringLiteral("First in each chain"));
    }
    if (query.source != SourceRule::any) {
        parts.append(label(query.source));
    }
    // The label is lower-cased because it follows "By" within a phrase: dueDate reads "By due
    // date".
    if (query.sort != SortRule::manual) {
        parts.append(QStringLiteral("By ") + label(query.sort).toLower());
    }
    if (!query.grouped) {
        parts.append(QStringLiteral("Flat"));
    }
    // A grouped query for all statuses, due today and sorted by priority, with its other rules
    // open, reads "Any status · Due today · By priority".
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString plainProjectsPart(const ProjectRule &rule)
{
    return rule.kind() == ProjectRule::Kind::none ? QStringLiteral("No project") : QStringLiteral("Chosen projects");
}

} // namespace

QString label(DueRule rule)
{
    // With no default case, a compiler that warns about unhandled enumerators can point out a rule
    // added without a label. The empty text after the switch covers a value outside the
    // enumerators. The other overloads follow the same pattern.
    switch (rule) {
    case DueRule::any:
        // The summaries do not reach this text, since summaryWith skips a rule set to any; the
        // same goes for any in the other rules and for manual in the sort.
        return QStringLiteral("Any time");
    case DueRule::today:
        return QStringLiteral("Due today");
    case DueRule::tomorrow:
        return QStringLiteral("Due tomorrow");
    case DueRule::todayOrTomorrow:
        return QStringLiteral("Due today or tomorrow");
    case DueRule::todayOrOverdue:
        return QStringLiteral("Due today or overdue");
    case DueRule::overdue:
        return QStringLiteral("Overdue");
    case DueRule::nextSevenDays:
        return QStringLiteral("Next 7 days");
    case DueRule::nextThirtyDays:
        return QStringLiteral("Next 30 days");
    case DueRule::scheduled:
        return QStringLiteral("Has a due date");
    case DueRule::unscheduled:
        return QStringLiteral("No due date");
    }
    return QString();
}

QString label(PriorityRule rule)
{
    switch (rule) {
    case PriorityRule::any:
        return QStringLiteral("Any priority");
    case PriorityRule::high:
        return QStringLiteral("High priority");
    case PriorityRule::medium:
        return QStringLiteral("Medium priority");
    case PriorityRule::low:
        return QStringLiteral("Low priority");
    case PriorityRule::highOrMedium:
        return QStringLiteral("High or medium");
    case PriorityRule::unset:
        return QStringLiteral("No priority");
    }
    return QString();
}

QString label(BlockingRule rule)
{
    switch (rule) {
    case BlockingRule::any:
        return QStringLiteral("Blocked or not");
    case BlockingRule::blocked:
        return QStringLiteral("Blocked");
    case BlockingRule::unblocked:
        return QStringLiteral("Not blocked");
    }
    return QString();
}

QString label(SourceRule rule)
{
    switch (rule) {
    case SourceRule::any:
        return QStringLiteral("Anyone");
    case SourceRule::user:
        return QStringLiteral("Added by me");
    case SourceRule::agent:
        return QStringLiteral("Added by an agent");
    }
    return QString();
}

QString label(SortRule rule)
{
    switch (rule) {
    case SortRule::manual:
        return QStringLiteral("Manual");
    case SortRule::priority:
        return QStringLiteral("Priority");
    case SortRule::dueDate:
        return QStringLiteral("Due date");
    case SortRule::created:
        return QStringLiteral("Newest first");
    case SortRule::updated:
        return QStringLiteral("Recently updated");
    case SortRule::title:
        return QStringLiteral("Title");
    }
    return QString();
}

QString TaskQuery::summary() const
{
    return summaryWith(*this, plainProjectsPart(projects));
}

QString TaskQuery::summaryNamingProjects(const QList<Project> &knownProjects) const
{
    // For the other kinds the plain wording already says everything, so the project list is not
    // searched.
    if (projects.kind() != ProjectRule::Kind::only) {
        return summary();
    }
    QStringList names;
    // Names follow the order of the rule's ids, not that of knownProjects. Each id scans the list
    // from its start, so the work grows with the product of the two lengths.
    for (const QUuid &projectId : projects.projectIds()) {
        const auto it = std::find_if(knownProjects.cbegin(), knownProjects.cend(),
                                     [&projectId](const Project &project) { return project.id == projectId; });
        // An id with no match is passed over: with two chosen projects of which one is known, the
        // line names just that one.
        if (it != knownProjects.cend()) {
            names.append(it->name);
        }
    }
    // When no id matched, "Chosen projects" still tells the reader that the query is limited;
    // joining no names would leave a blank between two separators.
    return summaryWith(*this, names.isEmpty() ? plainProjectsPart(projects) : names.join(QStringLiteral(", ")));
}

} // namespace tandro
