// The board's painted lists: their shared set-up, scrolling into view and accessible elements.
#include "feedback/FeedbackListView.h"

#include <QAccessibleWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace tandro {

namespace {

// The list: its rows are its children, and the element the keyboard is on has the focus.
class ListAccessible final : public QAccessibleWidget
{
public:
    explicit ListAccessible(FeedbackListView *list)
        : QAccessibleWidget(list, QAccessible::List)
    {}

    // The cast holds because listAccessible() builds this element only for an object it has found
    // to be a FeedbackListView.
    FeedbackListView *list() const { return static_cast<FeedbackListView *>(widget()); }

    int childCount() const override { return list()->accessibleRowCount(); }
    QAccessibleInterface *child(int index) const override
    {
        // The range is checked here, so accessibleRow() is asked only for rows the list has.
        return index >= 0 && index < list()->accessibleRowCount() ? list()->accessibleRow(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override { return list()->accessibleRowOf(child); }
    QAccessibleInterface *childAt(int x, int y) const override { return list()->accessibleAt(QPoint(x, y)); }
    QAccessibleInterface *focusChild() const override
    {
        return list()->hasFocus() ? list()->accessibleFocus() : nullptr;
    }
};

// Qt offers a factory objects of other classes too; null leaves those to the other factories.
QAccessibleInterface *listAccessible(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<FeedbackListView *>(object)) {
        return new ListAccessible(list);
    }
    return nullptr;
}

} // namespace

FeedbackListView::FeedbackListView(QWidget *parent)
    : QAbstractItemView(parent)
{
    // A local static runs its initializer once, so the factory is installed with the first list
    // and serves the later ones.
    static const bool installed = [] {
        QAccessible::installFactory(listAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The keyboard's place is the list's own; the view's current index never scrolls anything.
    setAutoScroll(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

FeedbackListView::~FeedbackListView()
{
    dropAllInterfaces();
}

QAccessibleInterface *FeedbackListView::accessibleAt(const QPoint &global)
{
    // indexAt() takes viewport coordinates, while the point and the row's childAt() use the
    // screen's. A control drawn in the row wins over the row itself.
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(global));
    if (!at.isValid()) {
        return nullptr;
    }
    QAccessibleInterface *row = accessibleRow(at.row());
    QAccessibleInterface *inner = row != nullptr ? row->childAt(global.x(), global.y()) : nullptr;
    return inner != nullptr ? inner : row;
}

void FeedbackListView::scrollTo(const QModelIndex &index, ScrollHint)
{
    if (index.isValid()) {
        const QRect area = visualRect(index);
        // Half the height on either side of the centre covers the whole row. A row 80 high gives a
        // margin of 40, which reveal() widens to 44, leaving 4 pixels free above and below.
        reveal(area, area.height() / 2);
    }
}

QModelIndex FeedbackListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    // Moves start from the list's own keyboard row, not the view's current index, and stop at
    // either end. With no row yet (-1), down gives min(count - 1, 0), the first row, and up gives
    // row 0 as well.
    const int row = keyboardRow();
    const int count = model() != nullptr ? model()->rowCount() : 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        return model()->index(std::max(0, row - 1), 0);
    case MoveDown:
    case MoveNext:
        return model()->index(std::min(count - 1, row + 1), 0);
    case MoveHome:
        return model()->index(0, 0);
    case MoveEnd:
        return model()->index(count - 1, 0);
    default:
        return model()->index(row, 0);
    }
}

QScrollArea *FeedbackListView::scrollArea() const
{
    for (QWidget *up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(up); scroll != nullptr && scroll->widget() != nullptr) {
            return scroll;
        }
    }
    return nullptr;
}

void FeedbackListView::reveal(const QRect &area, int margin)
{
    // The form or sheet around the list scrolls; the list itself never does.
    if (QScrollArea *scroll = scrollArea()) {
        // ensureVisible() expects coordinates of the scrolled widget, so the centre is mapped from
        // the viewport up to it.
        const QPoint centre = viewport()->mapTo(scroll->widget(), area.center());
        scroll->ensureVisible(centre.x(), centre.y(), 0, margin + 4);
    }
}

bool FeedbackListView::isEndNear(int contentHeight) const
{
    const QScrollArea *scroll = scrollArea();
    if (scroll == nullptr) {
        return false;
    }
    const int shown = scroll->viewport()->height();
    const int listEnd = mapTo(scroll->widget(), QPoint(0, contentHeight)).y();
    const int seenTo = scroll->verticalScrollBar()->value() + shown;
    // With 400 pixels shown and the area scrolled to 600, it is seen down to 1000, and the reach
    // is 800: the result turns true once the list ends at 1800 or higher up. An end already in
    // view gives zero or less and passes too.
    return listEnd - seenTo <= PagingReach * shown;
}

QAccessibleInterface *FeedbackListView::interfaceFor(const QUuid &key, int part,
                                                     const std::function<QAccessibleInterface *()> &make)
{
    // This reference points into m_faces, so `make` must not add or drop elements itself: that
    // could move or remove the entry while it is in use.
    QHash<int, QAccessible::Id> &parts = m_faces[key];
    auto known = parts.constFind(part);
    if (known == parts.constEnd()) {
        // Registering hands the element to Qt's accessibility cache, which owns it from then on.
        // Only its id is kept here, and it has to be deleted through that id.
        known = parts.insert(part, QAccessible::registerAccessibleInterface(make()));
    }
    return QAccessible::accessibleInterface(*known);
}

void FeedbackListView::dropInterfaces(const QUuid &key)
{
    // take() removes the record's entry along with its ids, so a later interfaceFor() builds new
    // elements. A key without elements gives an empty hash and nothing happens.
    for (const QAccessible::Id id : m_faces.take(key)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void FeedbackListView::dropAllInterfaces()
{
    for (const QHash<int, QAccessible::Id> &parts : std::as_const(m_faces)) {
        for (const QAccessible::Id id : parts) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    // The ids are dead now; left in place, they would make interfaceFor() look up deleted
    // elements.
    m_faces.clear();
}

void FeedbackListView::announceFocus(QAccessibleInterface *face)
{
    if (face == nullptr || !hasFocus() || !QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent focused(face, QAccessible::Focus);
    QAccessible::updateAccessibility(&focused);
}

// The element keeps the record's id instead of a row number, since rows shift when others come or
// go; row() finds the current one.
FeedbackListItemAccessible::FeedbackListItemAccessible(FeedbackListView *list, const QUuid &id, QAccessible::Role role)
    : m_list(list)
    , m_id(id)
    , m_role(role)
{}

QWindow *FeedbackListItemAccessible::window() const
{
    return m_list != nullptr ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface *FeedbackListItemAccessible::parent() const
{
    return QAccessible::queryAccessibleInterface(m_list.data());
}

QRect FeedbackListItemAccessible::rect() const
{
    // Tested first because area() needs a listed row and the mapping needs a living list.
    if (!isValid()) {
        return QRect();
    }
    const QRect local = area();
    return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State FeedbackListItemAccessible::state() const
{
    QAccessible::State state;
    state.focusable = true;
    // isValid() comes first: it guards the use of m_list, which is null once the list is
    // destroyed.
    state.focused = isValid() && m_list->hasFocus() && isFocused();
    state.invalid = !isValid();
    return state;
}

void *FeedbackListItemAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters because the action interface is a second base class, at another address
    // than the first. Qt turns the void pointer straight back into that type, so a plain `this`
    // would point to the wrong part of the object.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
}

} // namespace tandro
