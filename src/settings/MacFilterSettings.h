// MacFilterSettings: the Filters pane: every filter of the sidebar in the user's order, hidden ones dimmed. Rows are
// dragged (or moved with Alt+Up and Alt+Down) to reorder, hidden and shown (one always shows), and custom filters
// edited, deleted and made anew in the filter editor. Every change goes through the Store.
#pragma once

#include "model/CustomFilter.h"
#include "settings/FilterListModel.h"

#include <QListView>
#include <QPointer>
#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;

namespace tandro {

class MacController;
class MacFilterEditor;
class Store;
class TextLabel;

// What "New filter…" opens: a fresh id, no name, the default query, placed after every filter made before (its
// position is the time in seconds since 1970).
CustomFilter newCustomFilter(const QUuid &userId, const QDateTime &now);

// The trailing control of one row: the "…" menu of a custom filter, or the Hide/Show button of a built-in.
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

    QSize sizeHint() const override;

signals:
    void editRequested(const tandro::TaskFilter &filter);
    void hiddenRequested(const tandro::TaskFilter &filter, bool hidden);
    void deleteRequested(const tandro::TaskFilter &filter);

private:
    FilterRow m_row;
    QToolButton *m_menuButton;   // child
    QPushButton *m_toggleButton; // child
    QMenu *m_menu;               // child of the menu button
    QAction *m_edit;
    QAction *m_hide;
    QAction *m_delete;
};

// The list: a drag moves a row, and so do Alt+Up and Alt+Down on the current row.
class FilterListView final : public QListView
{
    Q_OBJECT

public:
    explicit FilterListView(QWidget *parent = nullptr);

protected:
    // Alt+Up and Alt+Down belong to the list while it has the focus, before any menu command bound to them.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// Main thread. Follows the controller's Store as it comes and goes; without one it shows its note alone.
class MacFilterSettings final : public QWidget
{
    Q_OBJECT

public:
    explicit MacFilterSettings(MacController &controller, QWidget *parent = nullptr);

    FilterListModel *model() const { return m_model; }
    FilterListView *list() const { return m_list; }
    QPushButton *newFilterButton() const { return m_newFilter; }
    TextLabel *note() const { return m_note; }
    // The control of the row at `row`.
    FilterRowControl *control(int row) const;
    MacFilterEditor *editor() const;
    // Opens the editor on `filter`, as "Edit" and "New filter…" do.
    void editFilter(const CustomFilter &filter);

private:
    void attachStore();
    void refresh();
    void addControls(int first, int last);
    void updateControls(int first, int last);
    void restackTabOrder();

    QPointer<MacController> m_controller;
    QPointer<Store> m_store;
    TextLabel *m_note;        // child
    FilterListModel *m_model; // child
    FilterListView *m_list;   // child
    QPushButton *m_newFilter; // child
    QWidget *m_newFilterRow;  // child
    QPointer<MacFilterEditor> m_editor;
};

} // namespace tandro
