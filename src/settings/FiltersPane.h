// FiltersPane: the Filters pane: every filter of the sidebar in the user's order, hidden ones dimmed. Rows are
// dragged (or moved with Alt+Up and Alt+Down) to reorder, hidden and shown (one always shows), and custom filters
// edited, deleted and made anew in the filter editor. Every change goes through the Store. The rows are painted;
// the current row alone carries real controls, which Tab reaches, and a screen reader finds every row's controls as
// the row's actions.
#pragma once

#include "model/CustomFilter.h"
#include "settings/FilterListModel.h"
#include "ui/RowControls.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;

namespace tandro {

class WorkspaceController;
class FilterEditor;
class Store;
class TextLabel;

// What "New filter…" opens: a fresh id, no name, the default query, placed after every filter made before (its
// position is the time in seconds since 1970).
CustomFilter newCustomFilter(const QUuid &userId, const QDateTime &now);

// The trailing control of the current row: the "…" menu of a custom filter, or the Hide/Show button of a built-in.
// The other rows paint it (FilterRowDelegate) at the size it has here.
class FilterRowControl final : public QWidget
{
    Q_OBJECT

public:
    explicit FilterRowControl(QWidget *parent = nullptr);

    void setRow(const FilterRow &row);
    const FilterRow &row() const { return m_row; }

    QToolButton *menuButton() const { return m_menuButton; }
    QPushButton *toggleButton() const { return m_toggleButton; }
    QMenu *menu() const { return m_menu; }
    QAction *editAction() const { return m_edit; }
    QAction *hideAction() const { return m_hide; }
    QAction *deleteAction() const { return m_delete; }
    // Its size on a row with the menu, or with the button.
    QSize sizeFor(bool hasMenu) const;

    QSize sizeHint() const override;

signals:
    void editRequested(const tandro::TaskFilter &filter);
    void hiddenRequested(const tandro::TaskFilter &filter, bool hidden);
    void deleteRequested(const tandro::TaskFilter &filter);

protected:
    void changeEvent(QEvent *event) override;

private:
    void tintIcon();

    FilterRow m_row;
    QToolButton *m_menuButton;   // child
    QPushButton *m_toggleButton; // child
    QMenu *m_menu;               // child of the menu button
    QAction *m_edit;
    QAction *m_hide;
    QAction *m_delete;
};

// The list: a drag moves a row, and so do Alt+Up and Alt+Down on the current row. The current row holds the one
// FilterRowControl; a click on another row's painted control makes that row current and presses its control. A
// screen reader finds every row's controls ("Edit", "Hide" or "Show", "Delete") as the row's controls and actions
// (ui/RowControls).
class FilterListView final : public QListView, public RowControlSource
{
    Q_OBJECT

public:
    explicit FilterListView(QWidget *parent = nullptr);

    // The control the current row carries; the list places it and keeps it in step with the row.
    void setRowControl(FilterRowControl *control);
    FilterRowControl *rowControl() const { return m_control; }
    // The row the control stands on, or -1.
    int controlRow() const;

    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override;
    void pressRowControl(const QModelIndex &index, int control) override;

signals:
    // What a row's controls ask for, through the painted controls or a screen reader's actions.
    void editRequested(const tandro::TaskFilter &filter);
    void hiddenRequested(const tandro::TaskFilter &filter, bool hidden);
    void deleteRequested(const tandro::TaskFilter &filter);

protected:
    // Alt+Up and Alt+Down belong to the list while it has the focus, before any menu command bound to them.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void updateEditorGeometries() override;

private:
    void placeControl();
    void pressControl(const QModelIndex &index);

    QPointer<FilterRowControl> m_control;
};

// Main thread. Follows the controller's Store as it comes and goes; without one it shows its note alone.
class FiltersPane final : public QWidget
{
    Q_OBJECT

public:
    explicit FiltersPane(WorkspaceController &controller, QWidget *parent = nullptr);

    FilterListModel *model() const { return m_model; }
    FilterListView *list() const { return m_list; }
    QPushButton *newFilterButton() const { return m_newFilter; }
    TextLabel *note() const { return m_note; }
    // The row control, put on the row at `row` by making that row current, as a click or an arrow key does.
    FilterRowControl *controlOn(int row);
    FilterEditor *editor() const;
    // Opens the editor on `filter`, as "Edit" and "New filter…" do.
    void editFilter(const CustomFilter &filter);

private:
    void attachStore();
    void refresh();
    void edit(const TaskFilter &filter);
    void setHidden(const TaskFilter &filter, bool hidden);
    void remove(const TaskFilter &filter);

    QPointer<WorkspaceController> m_controller;
    QPointer<Store> m_store;
    TextLabel *m_note;           // child
    FilterListModel *m_model;    // child
    FilterListView *m_list;      // child
    FilterRowControl *m_control; // child of the list's viewport
    QPushButton *m_newFilter;    // child
    QWidget *m_newFilterRow;     // child
    QPointer<FilterEditor> m_editor;
};

} // namespace tandro
