// WorkspaceView: the screen the panel shows while a user is signed in: the search-or-add field, the scope pills with
// the open count, the task list and the hint bar; over them the analytics screen or the open task's detail; above
// everything the completion-note card or the command palette; and the two alerts (the Store's error, the
// controller's notice). It starts the Store's first load when it first shows and cancels it when it goes, and puts
// the caret back into the field whenever nothing covers the list.
#pragma once

#include "model/TaskLists.h"
#include "platform/Async.h"
#include "store/Store.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace tandro {

class CursorAnchor;
class WorkspaceController;
class HintBar;
class ScopeBar;
class TaskListView;
class ReduceMotion;
class ShortcutStore;
class SoftButton;
class SpringAnimation;
class Store;
struct TaskItem;

// The detail pane of a task, the completion-note card (given the task, its note so far and the action that
// completes it with a note) and the command palette (given the Store and the action that closes it; it reads its
// mode from the controller): the libraries above make them, the app hands them over. Without them the workspace
// shows plain stand-ins.
struct WorkspaceFactories
{
    using DetailFactory = std::function<QWidget *(const TaskItem &task, std::function<void()> close, QWidget *parent)>;
    using CompleteAction = std::function<void(const std::optional<QString> &note)>;
    using CompletionCardFactory =
        std::function<QWidget *(const TaskItem &task, const QString &note, CompleteAction complete,
                                std::function<void()> close, QWidget *parent)>;
    using PaletteFactory = std::function<QWidget *(Store &store, std::function<void()> close, QWidget *parent)>;

    DetailFactory detail;
    CompletionCardFactory completionCard;
    PaletteFactory palette;
};

// What the workspace runs on; null members: the app's shared ones.
struct WorkspaceEnvironment
{
    ShortcutStore *shortcuts = nullptr;
    SteadyClock *clock = nullptr;
    ReduceMotion *motion = nullptr;
};

// Main thread. Made by the panel's root view for one Store, and dropped with it.
class WorkspaceView final : public QWidget
{
    Q_OBJECT

public:
    using DetailFactory = WorkspaceFactories::DetailFactory;
    using CompleteAction = WorkspaceFactories::CompleteAction;
    using CompletionCardFactory = WorkspaceFactories::CompletionCardFactory;

    WorkspaceView(WorkspaceController &controller, Store &store, WorkspaceFactories factories = {},
                  WorkspaceEnvironment environment = {}, QWidget *parent = nullptr);
    ~WorkspaceView() override;

    // The list column is hidden: a task the Store holds is open, or the analytics screen is up. An open task the
    // Store no longer holds covers nothing, so the list shows rather than an empty panel.
    static bool isCovered(const WorkspaceController &controller);
    // The card's complete action: a done task keeps its status and takes the note when it differs (a missing note
    // and an empty one differ); any other task becomes done with the note. Nothing for a task no longer here.
    static void completeWithNote(Store &store, const QUuid &taskId, const std::optional<QString> &note);

    QLineEdit *searchField() const { return m_search; }
    SoftButton *clearButton() const { return m_clear; }
    ScopeBar *scopeBar() const { return m_scope; }
    TaskListView *list() const { return m_list; }
    HintBar *hintBar() const { return m_hints; }
    QWidget *column() const { return m_column; }
    QWidget *detailLayer() const { return m_detail; }
    QWidget *analyticsLayer() const { return m_analytics; }
    QWidget *cardLayer() const { return m_card; }
    QWidget *paletteLayer() const { return m_palette; }
    QMessageBox *errorAlert() const { return m_errorAlert; }
    QMessageBox *noticeAlert() const { return m_noticeAlert; }
    // The first load is under way.
    bool isLoading() const { return m_load.isRunning(); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeSearchBar();
    void searchTextChanged();
    void updateLayers();
    void updateOverlays();
    void coverChanged();
    void focusSearch();
    void reconcileFilters();
    void showErrorAlert();
    void showNoticeAlert();
    void refreshHints();
    // Puts a layer in with its transition (fade with a 28-pixel slide from the right when `slides`), and takes one
    // out with the same transition run backwards.
    void enter(QWidget *layer, bool slides);
    void leave(QPointer<QWidget> &layer, bool slides);

    WorkspaceController &m_controller;
    QPointer<Store> m_store;
    WorkspaceFactories m_factories;
    ShortcutStore &m_shortcuts;
    SteadyClock &m_clock;
    ReduceMotion *m_motion;

    QWidget *m_column;      // child: search bar, divider, scope bar, list, hint bar
    QLineEdit *m_search;    // in the column
    SoftButton *m_clear;    // in the column
    CursorAnchor *m_anchor; // child of the field
    ScopeBar *m_scope;      // in the column
    TaskListView *m_list;   // in the column
    HintBar *m_hints;       // in the column
    QPointer<QWidget> m_analytics;
    QPointer<QWidget> m_detail;
    std::optional<QUuid> m_detailTask;
    QPointer<QWidget> m_card;
    std::optional<QUuid> m_cardTask;
    QPointer<QWidget> m_palette;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QMessageBox> m_noticeAlert;
    QList<TaskFilter> m_visibleFilters;
    bool m_wasCovered = false;
    bool m_shownOnce = false;
    bool m_menuKeyOpened = false; // the menu key's press opened a row menu; its context menu request is spent
    TaskHandle m_load;
};

} // namespace tandro
