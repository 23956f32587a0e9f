// Scopes, sidebar filters and the list order of statuses.
#include "model/TaskLists.h"

#include "platform/Text.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace tandro {
namespace {

// Works out which filters the sidebar shows and in what order, which statuses a built-in filter
// selects, and which status a new task starts with. visibleTaskFilters narrows the result of
// orderedTaskFilters, and both match filters to the saved settings by the text of
// TaskFilter::id(). defaultStatusForNewTask relies on orderedStatuses, and so on the order of this
// array, for its second choice.
constexpr std::array<TaskStatus, 5> ListOrder{TaskStatus::doing, TaskStatus::todo, TaskStatus::draft,
                                              TaskStatus::backlog, TaskStatus::done};

TaskQuery queryShowing(TaskStatusSet statuses)
{
    TaskQuery query;
    query.statuses = statuses;
    return query;
}

} // namespace

// Saved orders and hidden lists are compared with these texts, so changing one would cut a filter
// off from its saved entries. The prefix keeps custom ids apart from the built-in words.
QString TaskFilter::id() const
{
    switch (m_kind) {
    case Kind::active:
        return QStringLiteral("active");
    case Kind::backlog:
        return QStringLiteral("backlog");
    case Kind::all:
        return QStringLiteral("all");
    case Kind::custom:
        return QStringLiteral("custom-") + uuidText(m_customFilterId);
    }
    return QString();
}

// A custom filter gives nullopt, as this object holds just its id; the caller has to find the
// query elsewhere.
std::optional<TaskQuery> TaskFilter::builtInQuery() const
{
    switch (m_kind) {
    case Kind::active:
        return queryShowing({TaskStatus::doing, TaskStatus::todo, TaskStatus::draft});
    case Kind::backlog:
        return queryShowing({TaskStatus::backlog});
    case Kind::all:
        return queryShowing(TaskStatusSet::all());
    case Kind::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

// Walks ListOrder and not the set, so a status missing from that array would be dropped from the
// result.
QList<TaskStatus> orderedStatuses(const TaskStatusSet &statuses)
{
    QList<TaskStatus> ordered;
    for (const TaskStatus status : ListOrder) {
        if (statuses.contains(status)) {
            ordered.append(status);
        }
    }
    return ordered;
}

TaskStatus defaultStatusForNewTask(const TaskQuery &query)
{
    if (query.statuses.contains(TaskStatus::todo)) {
        return TaskStatus::todo;
    }
    for (const TaskStatus status : orderedStatuses(query.statuses)) {
        if (status != TaskStatus::done) {
            return status;
        }
    }
    return TaskStatus::todo;
}

QList<TaskFilter> orderedTaskFilters(const QList<CustomFilter> &customFilters,
                                     const std::optional<UserSettings> &settings)
{
    QList<TaskFilter> filters{TaskFilter::active(), TaskFilter::backlog(), TaskFilter::all()};
    for (const CustomFilter &filter : customFilters) {
        filters.append(TaskFilter::custom(filter.id));
    }
    if (!settings || settings->filterOrder.isEmpty()) {
        return filters;
    }
    // Walked backwards so that an id named twice keeps the place of its first entry.
    QHash<QString, qsizetype> places;
    for (qsizetype place = settings->filterOrder.size() - 1; place >= 0; --place) {
        places.insert(settings->filterOrder.at(place), place);
    }
    // Named filters by their place; unnamed ones after them, in base order (the sort is stable).
    const qsizetype unnamed = settings->filterOrder.size();
    QList<std::pair<qsizetype, TaskFilter>> keyed;
    keyed.reserve(filters.size());
    for (const TaskFilter &filter : filters) {
        // A saved id without a filter uses up a number but adds no entry. For the order "all",
        // "active", "all" the keys are all 0, active 1 and backlog 3, the size of the list.
        keyed.append({places.value(filter.id(), unnamed), filter});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    filters.clear();
    for (const auto &[place, filter] : keyed) {
        filters.append(filter);
    }
    return filters;
}

QList<TaskFilter> visibleTaskFilters(const QList<CustomFilter> &customFilters,
                                     const std::optional<UserSettings> &settings)
{
    const QList<TaskFilter> ordered = orderedTaskFilters(customFilters, settings);
    const QStringList hidden = settings ? settings->hiddenFilters : QStringList();
    QList<TaskFilter> visible;
    for (const TaskFilter &filter : ordered) {
        if (!hidden.contains(filter.id())) {
            visible.append(filter);
        }
    }
    if (!visible.isEmpty()) {
        return visible;
    }
    // With everything hidden, the built-in filters come back despite the setting, so the result is
    // never empty.
    for (const TaskFilter &filter : ordered) {
        if (!filter.isCustom()) {
            visible.append(filter);
        }
    }
    return visible;
}

} // namespace tandro
