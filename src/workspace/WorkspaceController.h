// WorkspaceController: the main panel's one controller. It owns the signed-in user's Store, holds what the panel shows
// (scope and filter, the search-or-add text, the keyboard selection, the open task and its composer, the completion
// note, the palette, analytics, notices, focus requests), derives the list's rows and carries out the task actions.
#pragma once

#include "model/DayCalendar.h"
#include "model/Project.h"
#include "model/TaskItem.h"
#include "model/TaskLists.h"
#include "model/TaskQuery.h"
#include "model/delegation/DelegateOverrides.h"
#include "model/delegation/Webhook.h"
#include "platform/Async.h"
#include "store/Store.h"
#include "ui/ShortcutAction.h"
#include "workspace/PaletteMode.h"
#include "workspace/WorkRow.h"
#include "workspace/WorkSelection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace tandro {

class ShortcutStore;

// The rows built for one state of the inputs, and the inputs they were built for.
struct RowSnapshot
{
    // What the rows depend on. The store is known by the number of its attachment (a deleted Store's address may
    // come back), its tasks by the Store's task revision, which moves with every write of them.
    struct Key
    {
        quint64 store = 0;
        QString typed;
        TaskScope scope = TaskScope::all();
        TaskQuery query;
        bool showChains = true;
        QDateTime day;
        qint64 taskRevision = 0;

        bool operator==(const Key &) const = default;
    };

    Key key;
    // Headers, task rows and the create row, in list order.
    QList<WorkRow> rows;
    // The positions in `rows` of the rows the cursor can rest on (every row but the headers), in order.
    QList<qsizetype> selectable;

    qsizetype selectableCount() const { return selectable.size(); }
    const WorkRow &selectableRow(qsizetype index) const { return rows.at(selectable.at(index)); }
};

// One per process, owned by the app, on the main thread. Every observed field is a property whose change signal is
// emitted only when a write really changes it, except `store` and `notice`, which tell of every assignment. Two
// setters do more: any assignment of `selectedIndex` ends a range selection, and closing the delegation composer
// forgets its send time. `keyInterceptor` and the rows' memo are plain members that nobody observes.
//
// The Store belongs to the controller: attachStore() makes it for the signed-in user and lets it go (deleteLater)
// for another user or none, after the session has closed it. Actions without a Store, without a cursor task or on a
// task no longer there do nothing; write failures are the Store's to report.
class WorkspaceController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Store *store READ store NOTIFY storeChanged)
    Q_PROPERTY(bool isShowingSettings READ isShowingSettings WRITE setIsShowingSettings NOTIFY isShowingSettingsChanged)
    Q_PROPERTY(tandro::SidebarItem sidebar READ sidebar WRITE setSidebar NOTIFY sidebarChanged)
    Q_PROPERTY(tandro::TaskFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(bool filterIsChosen READ filterIsChosen WRITE setFilterIsChosen NOTIFY filterIsChosenChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(std::optional<QString> selectionAnchor READ selectionAnchor WRITE setSelectionAnchor NOTIFY
                   selectionAnchorChanged)
    Q_PROPERTY(std::optional<QUuid> editingTask READ editingTask WRITE setEditingTask NOTIFY editingTaskChanged)
    Q_PROPERTY(std::optional<QUuid> delegateComposer READ delegateComposer WRITE setDelegateComposer NOTIFY
                   delegateComposerChanged)
    Q_PROPERTY(std::optional<QDateTime> delegateSendAt READ delegateSendAt WRITE setDelegateSendAt NOTIFY
                   delegateSendAtChanged)
    Q_PROPERTY(std::optional<QString> detailNotice READ detailNotice WRITE setDetailNotice NOTIFY detailNoticeChanged)
    Q_PROPERTY(std::optional<QUuid> notingCompletion READ notingCompletion WRITE setNotingCompletion NOTIFY
                   notingCompletionChanged)
    Q_PROPERTY(
        std::optional<tandro::WorkspaceController::Notice> notice READ notice WRITE setNotice NOTIFY noticeChanged)
    Q_PROPERTY(std::optional<tandro::PaletteMode> palette READ palette WRITE setPalette NOTIFY paletteChanged)
    Q_PROPERTY(bool showsAnalytics READ showsAnalytics WRITE setShowsAnalytics NOTIFY showsAnalyticsChanged)
    Q_PROPERTY(bool showsWorkspace READ showsWorkspace WRITE setShowsWorkspace NOTIFY showsWorkspaceChanged)
    Q_PROPERTY(std::optional<tandro::WorkspaceController::FocusRequest> focusRequest READ focusRequest NOTIFY
                   focusRequestChanged)
    Q_PROPERTY(int focusToken READ focusToken NOTIFY focusTokenChanged)

public:
    // A notice over the list, with an optional button. Every notice is new: notices have no equality.
    struct Notice
    {
        QUuid id = QUuid::createUuid();
        QString title;
        QString message;
        std::optional<QString> actionTitle;
        std::function<void()> action;
    };
    enum class FocusRequest { search };
    Q_ENUM(FocusRequest)
    // A screen in front of the list that takes the panel's keys first; true means it consumed the key.
    using KeyInterceptor = std::function<bool(QKeyEvent *event)>;

    // `storeOptions` are handed to every Store this controller makes (tests point them at their own folder, clock
    // and client); the defaults are the app's.
    explicit WorkspaceController(StoreOptions storeOptions = {}, QObject *parent = nullptr);
    ~WorkspaceController() override;

    // --- Fields

    Store *store() const { return m_store.data(); }
    bool isShowingSettings() const { return m_isShowingSettings; }
    void setIsShowingSettings(bool value);
    const SidebarItem &sidebar() const { return m_sidebar; }
    void setSidebar(const SidebarItem &value);
    const TaskFilter &filter() const { return m_filter; }
    void setFilter(const TaskFilter &value);
    bool filterIsChosen() const { return m_filterIsChosen; }
    void setFilterIsChosen(bool value);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &value);
    int selectedIndex() const { return m_selectedIndex; }
    // Also ends any range selection, even when the index stays.
    void setSelectedIndex(int value);
    const std::optional<QString> &selectionAnchor() const { return m_selectionAnchor; }
    void setSelectionAnchor(const std::optional<QString> &value);
    const std::optional<QUuid> &editingTask() const { return m_editingTask; }
    void setEditingTask(const std::optional<QUuid> &value);
    const std::optional<QUuid> &delegateComposer() const { return m_delegateComposer; }
    // Closing the composer (none) also forgets the send time; switching it to another route keeps it.
    void setDelegateComposer(const std::optional<QUuid> &value);
    const std::optional<QDateTime> &delegateSendAt() const { return m_delegateSendAt; }
    void setDelegateSendAt(const std::optional<QDateTime> &value);
    const std::optional<QString> &detailNotice() const { return m_detailNotice; }
    void setDetailNotice(const std::optional<QString> &value);
    const std::optional<QUuid> &notingCompletion() const { return m_notingCompletion; }
    void setNotingCompletion(const std::optional<QUuid> &value);
    const std::optional<Notice> &notice() const { return m_notice; }
    // Tells of every assignment, an identical-looking notice included.
    void setNotice(std::optional<Notice> value);
    const std::optional<PaletteMode> &palette() const { return m_palette; }
    void setPalette(const std::optional<PaletteMode> &value);
    bool showsAnalytics() const { return m_showsAnalytics; }
    void setShowsAnalytics(bool value);
    // The panel shows the workspace rather than another page (sign-in, a reset's new password, the onboarding or a
    // spinner). The panel's root view keeps it; without one, the controller's page is the workspace.
    bool showsWorkspace() const { return m_showsWorkspace; }
    void setShowsWorkspace(bool value);
    const KeyInterceptor &keyInterceptor() const { return m_keyInterceptor; }
    void setKeyInterceptor(KeyInterceptor interceptor) { m_keyInterceptor = std::move(interceptor); }
    const std::optional<FocusRequest> &focusRequest() const { return m_focusRequest; }
    int focusToken() const { return m_focusToken; }

    // --- The Store

    // The Store of the user signed in. The same user keeps everything; another user or none lets the old Store go
    // (deleted once the event loop runs) and brings the panel back to its first state: no open task, composer,
    // note, notice, palette, analytics, search or selection, and the first scope and filter.
    void attachStore(const std::optional<QUuid> &userId);
    // Asks the workspace to focus its search field; every call is seen, also a repeated one.
    void focusSearch();

    // --- Categories (the scope pills)

    // The filters the user sees, in their order, then one per project; the three built-in lists without a Store.
    QList<WorkCategory> categories() const;
    // A project when the sidebar shows one, combined or not; else the filter's category.
    WorkCategory currentCategory() const;
    WorkSelection selection() const { return {m_sidebar, m_filter}; }
    // The current filter's query; every status without a Store.
    TaskQuery query() const;
    // Makes the selection current and marks the filter chosen; the cursor goes to the first row.
    void applySelection(const WorkSelection &selection);
    // Keeps the filter among the visible ones: one not chosen follows the first visible filter; a chosen one that
    // is no longer visible falls back to the first (every project) or to `all` (a project).
    void reconcileFilter(const QList<TaskFilter> &visible);
    QString categoryTitle(const WorkCategory &category) const;
    // The dot of a project's pill; nothing for filters and for a project the Store does not hold.
    std::optional<ProjectColor> categoryColor(const WorkCategory &category) const;

    // --- Rows

    // The rows for the current state, rebuilt only when an input changed: the Store, the typed text (beyond
    // surrounding spaces and tabs), scope, filter or its query, the show-chains setting, the day or any task.
    // Null without a Store.
    std::shared_ptr<const RowSnapshot> currentSnapshot() const;
    // Search results under a create row while text is typed; else the scope's tasks through the filter's query,
    // in status sections or as one sorted list.
    QList<WorkRow> buildRows(const Store &store, const QString &typed) const;
    // The chain layout of a list, or one flat row per task when the user switched chains off.
    QList<taskChain::Row> chainRows(const QList<TaskItem> &tasks) const;
    // The same layout as the places of the tasks in `tasks`, which the rows keep instead of copies of the tasks.
    QList<taskChain::Place> chainPlaces(const QList<TaskItem> &tasks) const;
    // Text other than spaces and tabs is typed: the list shows search results.
    bool isSearching() const;

    // --- Selection

    std::optional<WorkRow> selectedRow() const;
    // The cursor row's task; none for the create row and outside the rows.
    std::optional<TaskItem> selectedTask() const;
    // The tasks the actions act on: the range between the anchor's row and the cursor, or the cursor's task.
    QSet<QUuid> selectedRows() const;
    // The tasks of selectedRows(), in row order.
    QList<TaskItem> selectedTasks() const;
    void clampSelection();
    void selectRow(const QString &rowId);
    void stepSelection(int step);
    // Moves the cursor and keeps the range's anchor, or starts one at the row the cursor leaves.
    void extendSelectionBy(int step);
    void extendSelectionTo(const QString &rowId);
    void clearSelectionAnchor();

    // --- Task actions

    // With a task open in the detail: that task alone, the list's selection left as it is. Otherwise the selection:
    // two or more tasks become done (or todo when all are done) as one undo step; one task flips.
    void toggleDone();
    void moveSelection(TaskStatus status);
    // Completes the cursor task (or the open one) and opens its completion-note card.
    void completeWithNote();
    // Whether completion notes are on; when off, offers a notice whose "Turn On" switches them on and runs `action`.
    bool ensureCompletionNotes(std::function<void()> action);
    // The note action of a row: opens the card for the task without changing it. Holds the controller weakly.
    std::function<void()> noteCompletion(const TaskItem &task);
    // One prompt per selected task on the clipboard, as plain text; the clipboard is left alone with none selected.
    void copyToPrompt();
    static QString promptText(const QList<TaskItem> &tasks);
    bool canMoveSelectedTask() const;
    // One place up (-1) or down (+1) among its siblings, in manual order.
    void moveSelectedTask(int offset);
    // The tasks of `list` among which `task` moves: with chains shown, those waiting on the same task of the list.
    QList<TaskItem> siblingsForMove(const TaskItem &task, const QList<TaskItem> &list) const;
    // Deletes the selection; the cursor stays where the first deleted row was, kept inside the list.
    void deleteSelection();
    // To the neighbouring category, wrapping around at both ends.
    void stepCategory(int step);
    // Awaits the Store's forced refresh; nothing without a Store.
    QCoro::Task<> refresh();

    // --- Adding or opening from typed text

    // Return on the list: the create row adds its task and empties the field, a draft is accepted, any other task
    // opens in the detail.
    void activateSelectedRow();
    // "Add", "Accept" or "Open": what Return does on the cursor row.
    QString returnKeyTitle() const;
    // A task titled with the trimmed text, where the list shows it: status, project and due day from the current
    // scope and filter. One undo step "Add Task". Nothing for blank text or without a Store.
    void addTask(const QString &text);

    // --- Keys, undo and screens

    // The panel's one key router, for each key-down typed into the visible panel (a press, or the shortcut override
    // announcing it); true when consumed. In front of the list, in this order: a notice (takes nothing), a screen's
    // interceptor (answers for all), another page than the workspace (takes nothing), a shortcut being recorded,
    // the palette (takes nothing), the completion-note card (Escape), the open task (Escape, complete, actions,
    // Ctrl+V of files), analytics (Escape, and typing into the hidden list's field); then the list's bound actions
    // and its plain keys (Return, Escape, the arrows). An open popup menu or modal dialog has its own keys.
    bool handleKeyDown(QKeyEvent *event);
    // The bindings the router reads; the app's shared store unless one is set (tests set their own).
    void setShortcutStore(ShortcutStore *shortcuts) { m_shortcuts = shortcuts; }
    ShortcutStore &shortcutStore() const;
    // A task, the completion-note card, the palette, analytics or a notice is in front of the list.
    bool isListCovered() const;
    // Undo and Redo belong to text editing, not to the task history: always while something covers the list or
    // another page than the workspace shows, never while the list is in front in the visible panel (the search
    // field's focus included), else when the focused widget of the active window is a text field.
    bool textHandlesUndo() const;
    QString undoTitle() const;
    QString redoTitle() const;
    bool canUndo() const;
    bool canRedo() const;
    // To the focused text widget while it owns undo; else the Store's history, the cursor then kept in the list.
    void undo();
    void redo();
    // Marks settings as showing, closes the palette, hides the quick panel and runs `openSettingsWindow`.
    void openSettings(const std::function<void()> &openSettingsWindow);
    // Closes the palette and the open task and brings the panel forward on the analytics screen.
    void showAnalytics();
    // Brings the panel forward on the list with the cursor on the task, changing as little as it can: a project
    // scope that holds another project gives way to every project, a filter that does not list the task to the
    // first visible filter that does, else to All. The search is cleared and analytics left; an open task or palette
    // stays.
    void showTask(const TaskItem &task);

    // --- Paste into the open task

    // Ctrl+V with a task open: the clipboard's files or image and video data become uploads of that task, one per
    // source. False (the key goes on to the text field) without a Store, with no task open or no longer held, and
    // when the clipboard holds nothing to attach.
    bool pasteIntoOpenTask();

    // --- Delegation sends (they outlive the detail that starts them)

    // What the composer held when a send started; a failed send gives it back.
    struct SendEntries
    {
        QString instructions;
        QString model;
        QString effort;
        QString params;

        bool operator==(const SendEntries &) const = default;
    };
    // Sends the task to the route now (no time) or at `sendAt`, in the background; a send at a time reloads the
    // scheduled sends once the server has it. A failure shows in the Store's `errorMessage` and keeps `entries` for
    // the task and route: while the task is open without a composer, the composer reopens on that route, sending
    // now. Nothing without a Store.
    void startSend(const TaskItem &task, const Webhook &route, const std::optional<QDateTime> &sendAt,
                   const DelegateOverrides &overrides, const SendEntries &entries);
    // A send of the task is in flight.
    bool isSending(const QUuid &taskId) const { return m_sending.value(taskId) > 0; }
    // The entries a failed send of the task to the route left behind, handed out once.
    std::optional<SendEntries> takeFailedEntries(const QUuid &taskId, const QUuid &routeId);

signals:
    void storeChanged();
    void isShowingSettingsChanged();
    void sidebarChanged();
    void filterChanged();
    void filterIsChosenChanged();
    void searchTextChanged();
    void selectedIndexChanged();
    void selectionAnchorChanged();
    void editingTaskChanged();
    void delegateComposerChanged();
    void delegateSendAtChanged();
    void detailNoticeChanged();
    void notingCompletionChanged();
    void noticeChanged();
    void paletteChanged();
    void showsAnalyticsChanged();
    void showsWorkspaceChanged();
    void focusRequestChanged();
    void focusTokenChanged();
    // A send started or ended (isSending of some task changed).
    void sendingChanged();
    // Anything the menus read may have changed: the Store, its tasks or undo history, the selection.
    void stateChanged();

private:
    static QCoro::Task<> runSend(QPointer<WorkspaceController> controller, QPointer<Store> store, TaskItem task,
                                 Webhook route, std::optional<QDateTime> sendAt, DelegateOverrides overrides,
                                 SendEntries entries);
    // One send of the task ended; `failed` holds its entries when it failed.
    void endSend(const QUuid &taskId, const QUuid &routeId, const std::optional<SendEntries> &failed);
    void resetPanel();
    // Clears the detail, its composer and the completion-note card once the Store no longer holds their tasks.
    void forgetMissingTasks();
    // The task open in the detail while the Store holds it: the one task toggleDone, moveSelection and
    // completeWithNote act on then.
    std::optional<TaskItem> openTask() const;
    // The first selectable row with that id, or -1.
    qsizetype selectableIndexOf(const QString &rowId) const;
    QSet<QUuid> selectedIds(const RowSnapshot *snapshot) const;
    RowSnapshot::Key rowKey(const Store &store) const;
    void appendTaskRows(QList<WorkRow> &rows, const QList<TaskItem> &tasks) const;
    QDateTime startOfToday() const;
    bool showsChains() const;
    void performUndoRedo(const char *textAction, void (Store::*storeAction)());
    bool handleListKey(QKeyEvent *event, const std::optional<ShortcutAction> &action);

    StoreOptions m_storeOptions;
    QPointer<Store> m_store; // a child of this controller
    quint64 m_attachments = 0;
    bool m_isShowingSettings = false;
    SidebarItem m_sidebar = SidebarItem::all();
    TaskFilter m_filter = TaskFilter::active();
    bool m_filterIsChosen = false;
    QString m_searchText;
    int m_selectedIndex = 0;
    std::optional<QString> m_selectionAnchor;
    std::optional<QUuid> m_editingTask;
    std::optional<QUuid> m_delegateComposer;
    std::optional<QDateTime> m_delegateSendAt;
    std::optional<QString> m_detailNotice;
    std::optional<QUuid> m_notingCompletion;
    std::optional<Notice> m_notice;
    std::optional<PaletteMode> m_palette;
    bool m_showsAnalytics = false;
    bool m_showsWorkspace = true;
    KeyInterceptor m_keyInterceptor;
    ShortcutStore *m_shortcuts = nullptr;
    std::optional<FocusRequest> m_focusRequest;
    int m_focusToken = 0;
    mutable std::shared_ptr<const RowSnapshot> m_rowSnapshot;
    mutable taskChain::PlacesMemo m_chainPlaces;
    QHash<QUuid, int> m_sending;                             // sends in flight per task
    QHash<QPair<QUuid, QUuid>, SendEntries> m_failedEntries; // by task and route
    QList<TaskHandle> m_sends;

    // Where today starts: the zone is read again at most once a second (asking the system costs a file read), the
    // day follows the current time at once.
    struct DayReading
    {
        Nanoseconds readAt{};
        std::optional<DayCalendar> calendar;
        QDateTime start;
        QDateTime nextStart;
    };
    mutable DayReading m_day;
};

// Starts the Store's refresh on the main thread and returns at once (the menu's Refresh, the app becoming active):
// a failure is the Store's to report, and nothing happens without a Store. Unforced, a refresh already under way is
// joined.
// A forced refresh (the Refresh command) starts its own requests even while one runs.
void startStoreRefresh(WorkspaceController &controller, bool force);

} // namespace tandro
