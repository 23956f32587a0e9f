// WorkSelection: what the task list shows: the sidebar's scope (every project, or one) with a filter, and the
// categories the scope pills stand for, with the rules of a plain click and of an Alt-click on a pill.
#pragma once

#include "model/TaskLists.h"

#include <QHashFunctions>
#include <QUuid>

#include <optional>

namespace tandro {

struct WorkSelection;

// The scope part of a selection: every project (and tasks without one), or one project.
class SidebarItem
{
public:
    static SidebarItem all() { return SidebarItem(); }
    static SidebarItem project(const QUuid &projectId) { return SidebarItem(projectId); }

    bool isAll() const { return !m_projectId.has_value(); }
    // The project of a project item; nothing for `all`.
    const std::optional<QUuid> &projectId() const { return m_projectId; }
    // The scope of the list it shows.
    TaskScope scope() const { return m_projectId ? TaskScope::project(*m_projectId) : TaskScope::all(); }

    bool operator==(const SidebarItem &) const = default;

private:
    SidebarItem() = default;
    explicit SidebarItem(const QUuid &projectId)
        : m_projectId(projectId)
    {}

    std::optional<QUuid> m_projectId;
};

size_t qHash(const SidebarItem &item, size_t seed = 0);

// What one scope pill stands for: a built-in list, a custom filter or a project. Pills list them in this order of
// kinds: the filters first (in the user's order), then the projects.
class WorkCategory
{
public:
    enum class Kind { active, backlog, all, custom, project };

    static WorkCategory active() { return WorkCategory(Kind::active); }
    static WorkCategory backlog() { return WorkCategory(Kind::backlog); }
    static WorkCategory all() { return WorkCategory(Kind::all); }
    static WorkCategory custom(const QUuid &customFilterId) { return WorkCategory(Kind::custom, customFilterId); }
    static WorkCategory project(const QUuid &projectId) { return WorkCategory(Kind::project, projectId); }
    // The category a filter stands for, one to one.
    static WorkCategory of(const TaskFilter &filter);

    Kind kind() const { return m_kind; }
    // The custom filter's or the project's id; a null UUID for the built-in lists.
    const QUuid &id() const { return m_id; }
    bool isProject() const { return m_kind == Kind::project; }

    // What a plain click on its pill shows: a filter on every project, or a project's `all` list.
    WorkSelection selection() const;

    bool operator==(const WorkCategory &) const = default;

private:
    explicit WorkCategory(Kind kind, const QUuid &id = QUuid())
        : m_kind(kind)
        , m_id(id)
    {}

    Kind m_kind;
    QUuid m_id;
};

size_t qHash(const WorkCategory &category, size_t seed = 0);

// The sidebar's scope with a filter: the pair the main panel's controller holds. Pure values.
struct WorkSelection
{
    SidebarItem sidebar = SidebarItem::all();
    TaskFilter filter = TaskFilter::active();

    bool operator==(const WorkSelection &) const = default;

    // A project with a filter other than `all`.
    bool isCombined() const;
    // Whether the category's pill shows as chosen: a project's whenever it is the sidebar; a filter's when it is the
    // filter on every project, or the filter combined with a project.
    bool showsCategory(const WorkCategory &category) const;
    // The selection after an Alt-click on the category's pill: a project joins or leaves the current filter, a
    // filter joins or leaves the current project.
    WorkSelection combined(const WorkCategory &category) const;
};

size_t qHash(const WorkSelection &selection, size_t seed = 0);

} // namespace tandro
