// MacController: the main panel's controller as the app shell sees it: the attached Store, settings mode, the
// search text and the selection, and the task actions the menus invoke. The task list workspace builds the list,
// its rows and keys on top of this surface; until it lands, the actions that need a list do nothing.
#pragma once

#include "model/TaskItem.h"
#include "store/Store.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QKeyEvent;

namespace tandro {

// A category of the task list: a custom filter, a project, or one of the built-in lists.
struct WorkCategory
{
    enum class Kind { customFilter, project, active, backlog, all };

    Kind kind = Kind::active;
    QString id; // the custom filter's or project's id; empty for the built-in lists

    bool operator==(const WorkCategory &) const = default;
};

// The sidebar's choice that shows a category: the all-tasks item with a built-in filter, a project, or a custom
// filter.
struct WorkSelection
{
    enum class Item { allTasks, project, customFilter };

    Item item = Item::allTasks;
    WorkCategory::Kind filter = WorkCategory::Kind::active;
    QString id;

    bool operator==(const WorkSelection &) const = default;
    static WorkSelection of(const WorkCategory &category);
};

// One per process, owned by the app environment, on the main thread. Setters tell only on a real change. Menus
// follow stateChanged(), emitted after anything they read may have changed. The operations are virtual so that
// tests can stand a controller with a list of their own in its place.
class MacController : public QObject
{
    Q_OBJECT

public:
    explicit MacController(QObject *parent = nullptr);
    ~MacController() override;

    Store *store() const { return m_store.data(); }
    void setStore(Store *store);
    bool isShowingSettings() const { return m_isShowingSettings; }
    void setIsShowingSettings(bool showing);
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    int selectedIndex() const { return m_selectedIndex; }
    // Also forgets where a range selection started.
    void setSelectedIndex(int index);

    // The selected row's task; none for header and create rows, and while there is no list.
    virtual std::optional<TaskItem> selectedTask() const;
    // A text field has the keyboard, so undo and redo belong to it.
    virtual bool textHandlesUndo() const;
    virtual QString undoTitle() const;
    virtual QString redoTitle() const;
    virtual bool canUndo() const;
    virtual bool canRedo() const;
    virtual void undo();
    virtual void redo();
    virtual bool canMoveSelectedTask() const;

    // The list's keyboard handling; true when it consumed the key.
    virtual bool handleKeyDown(QKeyEvent *event);
    virtual void focusSearch();
    // Marks settings as showing, hides the quick panel and runs `openSettingsWindow`.
    virtual void openSettings(const std::function<void()> &openSettingsWindow);
    virtual void showAnalytics();
    virtual void toggleDone();
    virtual void completeWithNote();
    virtual void copyToPrompt();
    virtual void deleteSelection();
    virtual void moveSelection(TaskStatus status);
    virtual void moveSelectedTask(int offset);
    virtual void stepCategory(int offset);
    virtual void applySelection(const WorkSelection &selection);
    // Awaits the Store's refresh; nothing without a Store.
    virtual QCoro::Task<> refresh();

signals:
    void storeChanged();
    void isShowingSettingsChanged();
    void searchTextChanged();
    void selectedIndexChanged();
    void stateChanged();

private:
    QPointer<Store> m_store;
    bool m_isShowingSettings = false;
    QString m_searchText;
    int m_selectedIndex = 0;
};

// Starts the Store's refresh on the main thread and returns at once (the menu's Refresh, the app becoming active):
// a refresh already under way is joined, a failure is the Store's to report, and nothing happens without a Store.
void startStoreRefresh(MacController &controller);

} // namespace tandro
