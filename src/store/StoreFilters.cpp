// Custom filters, rows of their own written through the write queue, and the sidebar order, a list of filter ids
// in the settings.
#include "store/Store.h"

#include "platform/TimeContext.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"

#include <QPointer>

#include <algorithm>

namespace tandro {
namespace {

constexpr QLatin1StringView FiltersTable("custom_filters");

} // namespace

void Store::moveSidebarFilters(const QSet<qsizetype> &sourceOffsets, qsizetype destination)
{
    const QList<TaskFilter> filters = orderedTaskFilters(m_customFilters, m_settings);
    // As a list-row drag moves them: the moved filters keep their order and land before the one that was at
    // `destination`.
    QList<TaskFilter> moved;
    QList<TaskFilter> reordered;
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (sourceOffsets.contains(i)) {
            moved.append(filters.at(i));
        }
    }
    for (qsizetype i = 0; i <= filters.size(); ++i) {
        if (i == std::clamp<qsizetype>(destination, 0, filters.size())) {
            reordered.append(moved);
        }
        if (i < filters.size() && !sourceOffsets.contains(i)) {
            reordered.append(filters.at(i));
        }
    }
    UserSettings settings = m_settings.value_or(UserSettings::defaults(m_userId));
    settings.filterOrder.clear();
    for (const TaskFilter &filter : std::as_const(reordered)) {
        settings.filterOrder.append(filter.id());
    }
    updateSettings(settings);
}

void Store::saveCustomFilter(const CustomFilter &filter)
{
    CustomFilter saved = filter;
    saved.updatedAt = TimeContext::now();
    const auto place = std::find_if(m_customFilters.cbegin(), m_customFilters.cend(),
                                    [&saved](const CustomFilter &row) { return row.id == saved.id; });
    const bool isNew = place == m_customFilters.cend();
    QList<CustomFilter> filters = m_customFilters;
    if (isNew) {
        filters.append(saved);
        standardSpring([&] { setCustomFilters(std::move(filters)); });
    } else {
        filters[place - m_customFilters.cbegin()] = saved;
        setCustomFilters(std::move(filters));
    }
    scheduleCacheWrite();
    RowWrite write;
    if (isNew) {
        write = [client = &client(), row = saved.toJson()](CancelToken token) {
            return insertRow(client, FiltersTable, row, std::move(token));
        };
    } else {
        const CustomFilterPatch patch{saved.name, saved.query, saved.position};
        write = [client = &client(), id = saved.id, body = patch.toJson()](CancelToken token) {
            return updateRow(client, FiltersTable, id, body, std::move(token));
        };
    }
    writeMarkedRow(saved.id, &Store::m_pendingFilters, &Store::pendingFiltersChanged, std::move(write));
}

void Store::deleteCustomFilter(const CustomFilter &filter)
{
    const QUuid id = filter.id;
    QList<CustomFilter> filters = m_customFilters;
    filters.removeIf([&id](const CustomFilter &row) { return row.id == id; });
    standardSpring([&] { setCustomFilters(std::move(filters)); });
    // Should the delete fail, the recovery refresh shows the filter again, so it can be deleted again.
    deleteMarkedRow(FiltersTable, id, &Store::m_pendingFilters, &Store::pendingFiltersChanged);
    scheduleCacheWrite();
}

} // namespace tandro
