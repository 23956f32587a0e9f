// The blocker list of one task and the four project lists: go to, create, choose to edit, edit one.
#include "palette/PaletteLists.h"

#include "model/TaskLists.h"
#include "palette/PaletteActions.h"
#include "palette/PaletteVocabulary.h"
#include "platform/Text.h"
#include "store/Store.h"

#include <QHash>

namespace tandro {

using namespace paletteWords;
using Kind = PaletteMode::Kind;

// Builds the rows for choosing a task's blocker and for opening, creating and editing projects,
// reading the Store afresh each time. A row does nothing until it is chosen: its closure then
// calls PaletteActions. The closures hold the actions pointer and copies of ids, names, colours or
// projects, never this object, so the PaletteActions must outlive the rows while the lists need
// not. Rows that lead to a further step, or that cannot act yet, are made with closes set to
// false.
QList<PaletteItem> PaletteLists::blockerItems(const PaletteFilter *filter) const
{
    const std::optional<TaskItem> task = target();
    if (!task) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    // One shared copy of the task serves every row's closure, so a long candidate list does not
    // copy the whole task per row.
    const auto captured = std::make_shared<const TaskItem>(*task);
    QList<PaletteItem> items;
    // The row that clears the blocker appears only when there is one to clear. It comes first and
    // is not tested against the filter here.
    if (task->blockedBy) {
        items.append(item(QStringLiteral("Not blocked"), std::nullopt, QStringLiteral("minus.circle"),
                          [actions, captured] { actions->setBlockedBy(*captured, std::nullopt); }));
    }
    // Names are gathered once by id, so that each candidate needs a hash lookup instead of a walk
    // through all projects.
    QHash<QUuid, QString> projectNames;
    for (const Project &project : m_store.projects()) {
        projectNames.emplace(project.id, project.name); // the first project of an id names it
    }
    const QList<TaskItem> candidates = m_store.blockerCandidates(*task);
    for (const TaskItem &candidate : candidates) {
        // Filtering comes before the subtitle and closure are made, so a rejected candidate costs
        // only the title match.
        if (filter != nullptr && !filter->matchesText(candidate.title)) {
            continue;
        }
        std::optional<QString> subtitle;
        // The present blocker says "Current" even when it belongs to a project. With no blocker
        // set the comparison is false for every candidate.
        if (candidate.id == task->blockedBy) {
            subtitle = QStringLiteral("Current");
        } else if (candidate.projectId) {
            const auto name = projectNames.constFind(*candidate.projectId);
            // A candidate whose project id is not among the Store's projects simply gets no
            // subtitle.
            if (name != projectNames.cend()) {
                subtitle = *name;
            }
        }
        items.append(item(candidate.title, std::move(subtitle), statusSymbol(candidate.status),
                          [actions, captured, id = candidate.id] { actions->setBlockedBy(*captured, id); }));
    }
    return items;
}

QList<PaletteItem> PaletteLists::projectItems() const
{
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    items.append(item(QStringLiteral("All Tasks"), std::nullopt, QStringLiteral("tray.full"),
                      [actions] { actions->goToProject(std::nullopt); }));
    const QList<TaskStatus> open{TaskStatus::doing, TaskStatus::todo, TaskStatus::draft};
    for (const Project &project : m_store.projects()) {
        PaletteItem row =
            item(project.name, QStringLiteral("%1 open").arg(m_store.count(TaskScope::project(project.id), open)),
                 QStringLiteral("folder"), [actions, id = project.id] { actions->goToProject(id); });
        row.dot = projectDot(project);
        items.append(std::move(row));
    }
    return items;
}

QList<PaletteItem> PaletteLists::newProjectItems(const QString &query) const
{
    const QString name = query.trimmed();
    // A blank query gives one hint row. Its action is empty and it does not close the palette, so
    // choosing it leaves the user free to type.
    if (name.isEmpty()) {
        return {item(
            QStringLiteral("Type a name for the new project"), std::nullopt, QStringLiteral("character.cursor.ibeam"),
            [] {}, false)};
    }
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    // The rows share one title and differ in dot and subtitle, so choosing a row settles name and
    // colour together.
    for (const ProjectColor color : projectColors()) {
        PaletteItem row = item(QStringLiteral("Create ") + quoted(name), colorName(color), QStringLiteral("circle"),
                               [actions, name, color] { actions->createProject(name, color); });
        row.dot = PaletteDot::of(color);
        items.append(std::move(row));
    }
    return items;
}

QList<PaletteItem> PaletteLists::editProjectsItems() const
{
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    for (const Project &project : m_store.projects()) {
        // Choosing a project switches the palette to that project's edit mode, so this row must
        // not close it.
        PaletteItem row = item(
            project.name, QStringLiteral("Rename, recolour or delete"), QStringLiteral("folder"),
            [actions, id = project.id] { actions->showMode(PaletteMode::editProject(id)); }, false);
        row.dot = projectDot(project);
        items.append(std::move(row));
    }
    return items;
}

QList<PaletteItem> PaletteLists::editProjectItems(const QUuid &projectId, const QString &query) const
{
    // The mode holds only an id, and the Store may no longer have that project; the list is then
    // empty.
    const std::optional<Project> project = m_store.project(projectId);
    if (!project) {
        return {};
    }
    PaletteActions *actions = &m_actions;
    const QString name = query.trimmed();
    QList<PaletteItem> items;
    // The query is a new name here, not a filter. The comparison is exact, so typing "Home" for a
    // project called "home" still offers the rename.
    if (!name.isEmpty() && name != project->name) {
        items.append(item(QStringLiteral("Rename to ") + quoted(name), std::nullopt, QStringLiteral("pencil"),
                          [actions, project = *project, name] { actions->renameProject(project, name); }));
    }
    // The colour the project is displayed in is left out below, so each colour row makes a visible
    // change.
    const ProjectColor current = project->displayColor();
    for (const ProjectColor color : projectColors()) {
        if (color == current) {
            continue;
        }
        PaletteItem row = item(QStringLiteral("Colour ") + colorName(color), std::nullopt, QStringLiteral("circle"),
                               [actions, project = *project, color] { actions->recolourProject(project, color); });
        row.dot = PaletteDot::of(color);
        items.append(std::move(row));
    }
    PaletteItem remove =
        item(QStringLiteral("Delete ") + quoted(project->name), QStringLiteral("Its tasks are kept"),
             QStringLiteral("trash"), [actions, project = *project] { actions->deleteProject(project); });
    remove.isDestructive = true;
    items.append(std::move(remove));
    return items;
}

} // namespace tandro
