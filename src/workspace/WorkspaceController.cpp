// The main panel's controller: its fields, the attached Store and the categories.
#include "workspace/WorkspaceController.h"

#include "model/Project.h"
#include "platform/Observable.h"
#include "store/StoreReads.h"

#include <QLoggingCategory>

namespace tandro {
namespace {

// Holds the main panel's state and keeps it in step with the attached Store. Setters write their
// field and emit its signal, and the signals the menus depend on are forwarded to stateChanged.
// Attaching a Store replaces the old one, wires its signals and resets the panel; later task
// changes close what was open on a task that is gone. Categories are derived on demand from the
// Store, scope and filter, and a chosen flag decides how the filter reacts when the visible
// filters change.
Q_LOGGING_CATEGORY(lcController, "tandro.workspace.controller")

QCoro::Task<> refreshStore(QPointer<WorkspaceController> controller, bool force)
{
    // The weak pointer is null if the controller was destroyed before this coroutine got to run,
    // and the Store may have been detached by then too.
    if (!controller || controller->store() == nullptr) {
        co_return;
    }
    try {
        if (force) {
            co_await controller->refresh();
        } else {
            co_await controller->store()->refresh(false);
        }
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcController) << "a refresh failed:" << error.what();
    }
}

} // namespace

void startStoreRefresh(WorkspaceController &controller, bool force)
{
    if (controller.store() == nullptr) {
        return;
    }
    TaskHandle::start([controller = QPointer(&controller), force](CancelToken) -> QCoro::Task<> {
        // The coroutine is a named function with by-value parameters, so the pointer and the flag
        // live in its own frame and do not depend on this lambda's captures across a suspension.
        return refreshStore(controller, force);
    });
}

WorkspaceController::WorkspaceController(StoreOptions storeOptions, QObject *parent)
    : QObject(parent)
    , m_storeOptions(std::move(storeOptions))
{
    // What the menus read: the selected task, what Undo and Redo name, whether a task can move.
    for (const auto signal :
         {&WorkspaceController::storeChanged, &WorkspaceController::sidebarChanged, &WorkspaceController::filterChanged,
          &WorkspaceController::searchTextChanged, &WorkspaceController::selectedIndexChanged,
          &WorkspaceController::selectionAnchorChanged, &WorkspaceController::editingTaskChanged,
          &WorkspaceController::notingCompletionChanged, &WorkspaceController::showsWorkspaceChanged}) {
        connect(this, signal, this, &WorkspaceController::stateChanged);
    }
}

WorkspaceController::~WorkspaceController() = default;

// --- Fields

void WorkspaceController::setIsShowingSettings(bool value)
{
    publish(this, m_isShowingSettings, value, &WorkspaceController::isShowingSettingsChanged);
}

void WorkspaceController::setSidebar(const SidebarItem &value)
{
    publish(this, m_sidebar, value, &WorkspaceController::sidebarChanged);
}

void WorkspaceController::setFilter(const TaskFilter &value)
{
    publish(this, m_filter, value, &WorkspaceController::filterChanged);
}

void WorkspaceController::setFilterIsChosen(bool value)
{
    publish(this, m_filterIsChosen, value, &WorkspaceController::filterIsChosenChanged);
}

void WorkspaceController::setSearchText(const QString &value)
{
    publish(this, m_searchText, value, &WorkspaceController::searchTextChanged);
}

void WorkspaceController::setSelectedIndex(int value)
{
    publish(this, m_selectedIndex, value, &WorkspaceController::selectedIndexChanged);
    // Runs even when the index did not change, so a caller that wants a range must set the index
    // first and the anchor afterwards.
    setSelectionAnchor(std::nullopt);
}

void WorkspaceController::setSelectionAnchor(const std::optional<QString> &value)
{
    publish(this, m_selectionAnchor, value, &WorkspaceController::selectionAnchorChanged);
}

void WorkspaceController::setEditingTask(const std::optional<QUuid> &value)
{
    publish(this, m_editingTask, value, &WorkspaceController::editingTaskChanged);
}

void WorkspaceController::setDelegateComposer(const std::optional<QUuid> &value)
{
    publish(this, m_delegateComposer, value, &WorkspaceController::delegateComposerChanged);
    if (!m_delegateComposer) {
        setDelegateSendAt(std::nullopt);
    }
}

void WorkspaceController::setDelegateSendAt(const std::optional<QDateTime> &value)
{
    publish(this, m_delegateSendAt, value, &WorkspaceController::delegateSendAtChanged);
}

void WorkspaceController::setDetailNotice(const std::optional<QString> &value)
{
    publish(this, m_detailNotice, value, &WorkspaceController::detailNoticeChanged);
}

void WorkspaceController::setNotingCompletion(const std::optional<QUuid> &value)
{
    publish(this, m_notingCompletion, value, &WorkspaceController::notingCompletionChanged);
}

void WorkspaceController::setNotice(std::optional<Notice> value)
{
    m_notice = std::move(value);
    emit noticeChanged();
}

void WorkspaceController::setPalette(const std::optional<PaletteMode> &value)
{
    publish(this, m_palette, value, &WorkspaceController::paletteChanged);
}

void WorkspaceController::setShowsAnalytics(bool value)
{
    publish(this, m_showsAnalytics, value, &WorkspaceController::showsAnalyticsChanged);
}

void WorkspaceController::setShowsWorkspace(bool value)
{
    publish(this, m_showsWorkspace, value, &WorkspaceController::showsWorkspaceChanged);
}

void WorkspaceController::focusSearch()
{
    publish(this, m_focusRequest, std::optional(FocusRequest::search), &WorkspaceController::focusRequestChanged);
    // The request has a single possible value, so a second call would leave it unchanged; the
    // growing token makes the repeat visible. It is announced last, when the request is already
    // set.
    ++m_focusToken;
    emit focusTokenChanged();
}

// --- The Store

void WorkspaceController::attachStore(const std::optional<QUuid> &userId)
{
    // With no Store and no user this does not return early: the panel is still reset below, but
    // storeChanged is not emitted.
    if (m_store && userId == m_store->userId()) {
        return;
    }
    const bool hadStore = !m_store.isNull();
    if (hadStore) {
        // The session closed it already when the user signed out; another user's sign-in drops it here.
        disconnect(m_store, nullptr, this, nullptr);
        // Deletion waits for the event loop, so the pointer is cleared by hand; until then it
        // would still hand out the old Store. The disconnect above keeps late signals from
        // reaching forgetMissingTasks, which dereferences the current Store.
        m_store->deleteLater();
        m_store.clear();
    }
    if (userId) {
        m_store = new Store(*userId, m_storeOptions, this);
        connect(m_store, &Store::tasksChanged, this, [this] {
            // Stale ids go first, so that a slot on stateChanged no longer finds a deleted task
            // open.
            forgetMissingTasks();
            emit stateChanged();
        });
        for (const auto signal : {&Store::undoStackChanged, &Store::redoStackChanged, &Store::settingsChanged,
                                  &Store::customFiltersChanged}) {
            connect(m_store, signal, this, &WorkspaceController::stateChanged);
        }
    }
    if (hadStore || userId) {
        // The number is part of the rows' key and moves before the signal, so a slot that asks for
        // rows cannot match those of the previous Store.
        ++m_attachments;
        emit storeChanged();
    }
    resetPanel();
}

// Clearing the composer also clears its send time, and setting the index clears the anchor, so
// neither needs a line of its own. Settings visibility, the workspace flag and the focus request
// are left alone.
void WorkspaceController::resetPanel()
{
    setEditingTask(std::nullopt);
    setNotingCompletion(std::nullopt);
    setDelegateComposer(std::nullopt);
    setDetailNotice(std::nullopt);
    // setNotice emits on every assignment, so an absent notice is not cleared again.
    if (m_notice) {
        setNotice(std::nullopt);
    }
    setPalette(std::nullopt);
    setShowsAnalytics(false);
    setSearchText(QString());
    setSidebar(SidebarItem::all());
    setFilter(TaskFilter::active());
    setFilterIsChosen(false);
    setSelectedIndex(0);
}

void WorkspaceController::forgetMissingTasks()
{
    // Closing the detail takes the note card with it, even if the card belongs to a task that
    // still exists.
    if (m_editingTask && !m_store->task(*m_editingTask)) {
        setEditingTask(std::nullopt);
        setNotingCompletion(std::nullopt);
        setDelegateComposer(std::nullopt);
    }
    // A card left open on a task gone would hold the list's keys with nothing to show.
    if (m_notingCompletion && !m_store->task(*m_notingCompletion)) {
        setNotingCompletion(std::nullopt);
    }
}

// --- Categories

QList<WorkCategory> WorkspaceController::categories() const
{
    if (!m_store) {
        return {WorkCategory::active(), WorkCategory::backlog(), WorkCategory::all()};
    }
    QList<WorkCategory> categories;
    for (const TaskFilter &filter : m_store->sidebarFilters()) {
        categories.append(WorkCategory::of(filter));
    }
    for (const Project &project : m_store->projects()) {
        categories.append(WorkCategory::project(project.id));
    }
    return categories;
}

WorkCategory WorkspaceController::currentCategory() const
{
    if (const std::optional<QUuid> &project = m_sidebar.projectId()) {
        return WorkCategory::project(*project);
    }
    return WorkCategory::of(m_filter);
}

TaskQuery WorkspaceController::query() const
{
    if (!m_store) {
        return *TaskFilter::all().builtInQuery();
    }
    return m_store->filterQuery(m_filter);
}

void WorkspaceController::applySelection(const WorkSelection &selection)
{
    setSidebar(selection.sidebar);
    setFilter(selection.filter);
    // Marked as chosen so that reconcileFilter keeps this filter while it stays visible, rather
    // than replacing it with the first visible one.
    setFilterIsChosen(true);
    setSelectedIndex(0);
}

// For example, with backlog and `all` visible, an active filter not yet chosen becomes backlog. A
// chosen active filter also becomes backlog on every project, but becomes `all` inside a project,
// where the flag stays set.
void WorkspaceController::reconcileFilter(const QList<TaskFilter> &visible)
{
    if (visible.isEmpty()) {
        return;
    }
    if (!m_filterIsChosen) {
        setFilter(visible.first());
        return;
    }
    if (m_sidebar.isAll()) {
        if (!visible.contains(m_filter)) {
            setFilter(visible.first());
            // The fallback was not the user's choice, so the filter goes back to following the
            // first visible one on later calls.
            setFilterIsChosen(false);
        }
        return;
    }
    // A project's `all` list stays even when the `all` filter is hidden.
    if (m_filter.kind() != TaskFilter::Kind::all && !visible.contains(m_filter)) {
        setFilter(TaskFilter::all());
    }
}

QString WorkspaceController::categoryTitle(const WorkCategory &category) const
{
    if (category.isProject()) {
        // A project the Store does not hold, or no Store at all, falls through to the generic
        // title.
        if (const std::optional<Project> project = m_store ? m_store->project(category.id()) : std::nullopt) {
            return project->name;
        }
        return QStringLiteral("Project");
    }
    // The category is turned back into its filter to be named; without a Store the list of custom
    // filters is empty.
    return filterTitle(category.selection().filter, m_store ? m_store->customFilters() : QList<CustomFilter>());
}

std::optional<ProjectColor> WorkspaceController::categoryColor(const WorkCategory &category) const
{
    if (!category.isProject() || !m_store) {
        return std::nullopt;
    }
    if (const std::optional<Project> project = m_store->project(category.id())) {
        return project->displayColor();
    }
    return std::nullopt;
}

} // namespace tandro
