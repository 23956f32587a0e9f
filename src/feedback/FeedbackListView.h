// FeedbackListView: what the board's painted lists share. Each is an item view as tall as its rows, inside a form or
// sheet that scrolls, painting its rows through a delegate with no widget per row. For assistive technologies the
// list is a list whose rows (and the controls drawn in them) are accessible elements of their own, made when first
// asked for and let go with their row; FeedbackListItemAccessible is the part those elements share.
#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <functional>

class QScrollArea;

namespace tandro {

// Main thread.
class FeedbackListView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit FeedbackListView(QWidget *parent = nullptr);
    ~FeedbackListView() override;

    // For the list's accessible element: its rows, the row a child element stands for, the element under a point on
    // the screen and the one the keyboard is on.
    virtual int accessibleRowCount() const = 0;
    virtual QAccessibleInterface *accessibleRow(int row) = 0;
    virtual int accessibleRowOf(const QAccessibleInterface *child) const = 0;
    virtual QAccessibleInterface *accessibleAt(const QPoint &global);
    virtual QAccessibleInterface *accessibleFocus() = 0;

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

    // How close to a list's end, in heights of the scroll area around it, its next page is asked for.
    static constexpr double PagingReach = 2.0;
    // Whether the list's end, `contentHeight` below its top, is within PagingReach of what the scroll area around
    // it shows; false when no scroll area holds the list.
    bool isEndNear(int contentHeight) const;

protected:
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection &) const override { return QRegion(); }
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    // No scroll bars and no header: the list is as tall as its rows, which are laid out as the model changes them.
    void updateGeometries() override {}
    void doItemsLayout() override {}

    // The row the keyboard is on, -1 for none.
    virtual int keyboardRow() const = 0;
    // Scrolls the scroll area around the list so that `area`, in the list's coordinates, shows with `margin` around
    // its centre.
    void reveal(const QRect &area, int margin);
    // The element `make` builds for `key` (a record's id) and `part`, made once and kept until the record goes.
    QAccessibleInterface *interfaceFor(const QUuid &key, int part, const std::function<QAccessibleInterface *()> &make);
    void dropInterfaces(const QUuid &key);
    void dropAllInterfaces();
    // Tells assistive technologies the keyboard moved to `face`, while the list has the focus.
    void announceFocus(QAccessibleInterface *face);

private:
    // The form or sheet around the list that scrolls it, if any.
    QScrollArea *scrollArea() const;

    QHash<QUuid, QHash<int, QAccessible::Id>> m_faces;
};

// A row of a FeedbackListView, or a control drawn in one: valid while its record is listed, found on screen where the
// list draws it, focused while the keyboard is on it.
class FeedbackListItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    FeedbackListItemAccessible(FeedbackListView *list, const QUuid &id, QAccessible::Role role);

    // The record's row now, -1 once it went.
    virtual int row() const = 0;
    // Where the element is drawn, in the list's coordinates.
    virtual QRect area() const = 0;
    virtual bool isFocused() const = 0;

    bool isValid() const override { return m_list != nullptr && row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return m_role; }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QPointer<FeedbackListView> m_list;
    QUuid m_id;

private:
    QAccessible::Role m_role;
};

} // namespace tandro
