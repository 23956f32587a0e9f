// The category of a filter, and the click and Alt-click rules of the scope pills.
#include "workspace/WorkSelection.h"

namespace tandro {

// Translates between the pills' categories and the scope-and-filter pair that the list works from.
// A category turns into the pair a plain click sets, and a filter turns back into its category, so
// that a pill can be compared with the current filter. The Alt-click rule takes the current pair
// and the clicked category and returns a new pair, changing neither.
size_t qHash(const SidebarItem &item, size_t seed)
{
    return item.projectId() ? qHashMulti(seed, 1, *item.projectId()) : qHashMulti(seed, 0);
}

WorkCategory WorkCategory::of(const TaskFilter &filter)
{
    switch (filter.kind()) {
    case TaskFilter::Kind::active:
        return active();
    case TaskFilter::Kind::backlog:
        return backlog();
    case TaskFilter::Kind::all:
        return all();
    case TaskFilter::Kind::custom:
        return custom(filter.customFilterId());
    }
    return active();
}

WorkSelection WorkCategory::selection() const
{
    switch (m_kind) {
    case Kind::active:
        return {SidebarItem::all(), TaskFilter::active()};
    case Kind::backlog:
        return {SidebarItem::all(), TaskFilter::backlog()};
    case Kind::all:
        return {SidebarItem::all(), TaskFilter::all()};
    case Kind::custom:
        return {SidebarItem::all(), TaskFilter::custom(m_id)};
    case Kind::project:
        return {SidebarItem::project(m_id), TaskFilter::all()};
    }
    return {};
}

size_t qHash(const WorkCategory &category, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(category.kind()), category.id());
}

bool WorkSelection::isCombined() const
{
    return !sidebar.isAll() && filter.kind() != TaskFilter::Kind::all;
}

bool WorkSelection::showsCategory(const WorkCategory &category) const
{
    if (category.isProject()) {
        return sidebar.projectId() == category.id();
    }
    // With project P and the active filter, both P's pill and the active pill show; with P and
    // `all`, only P's does, because that pair is not combined.
    const bool filterIsCategory = WorkCategory::of(filter) == category;
    return sidebar.isAll() ? filterIsCategory : isCombined() && filterIsCategory;
}

// Alt-clicking P on every project with active gives P with active, and clicking P again gives
// every project with active. Clicking active instead gives P with `all`, which drops the filter
// but keeps the project.
WorkSelection WorkSelection::combined(const WorkCategory &category) const
{
    if (category.isProject()) {
        const SidebarItem project = SidebarItem::project(category.id());
        if (sidebar == project) {
            // The project leaves a combination; alone it stays as it is.
            return isCombined() ? WorkSelection{SidebarItem::all(), filter} : *this;
        }
        if (sidebar.isAll() || isCombined()) {
            return {project, filter};
        }
        return {project, TaskFilter::all()};
    }
    const TaskFilter chosen = category.selection().filter;
    if (sidebar.isAll()) {
        return {SidebarItem::all(), chosen};
    }
    if (isCombined() && WorkCategory::of(filter) == category) {
        return {sidebar, TaskFilter::all()};
    }
    return {sidebar, chosen};
}

size_t qHash(const WorkSelection &selection, size_t seed)
{
    return qHashMulti(seed, selection.sidebar, selection.filter);
}

} // namespace tandro
