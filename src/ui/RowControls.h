// RowControls: the controls a list's delegate paints inside its rows (a task's status control and "Accept", a
// route's edit and trash buttons, a run's stop square) made reachable for screen readers and accessibility tools.
// With it the list is an accessible list (with its table interface) whose rows are list items named by the model
// (Qt::AccessibleTextRole, else the display text; Qt::AccessibleDescriptionRole as the description), and each
// control painted in a row is an accessible child of that row, with its name, role and a press action. The
// controls' names are also the row's own actions, so a screen reader on the focused row can press them as well.
#pragma once

#include <QAccessible>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractItemView;
class QModelIndex;

namespace tandro {

// How every row of a list, and every control painted in one, acts on a screen reader's request: later, from the
// event loop, once the request has had its answer. An action may take the row away (and with it the accessible
// element that took the request), move the rows or open a window, none of which may happen while the bus waits on
// the app. So `act` must find what it acts on again when it runs, by what it is (a record's id, a control's name),
// never by a place taken before: rows and controls may have moved or gone meanwhile, and a second request queued
// behind the first must not land on whatever the first put in that place. Runs once on `list`'s thread, unless
// `list` goes first. Main thread.
void actOnRequest(QObject *list, std::function<void()> act);

// One control painted in a row.
struct RowControl
{
    QString name; // what a screen reader says; also the name of the row's action
    QRect rect;   // where it is painted, in the view's viewport
    QAccessible::Role role = QAccessible::Button;
    QString description;
    bool enabled = true;

    bool operator==(const RowControl &) const = default;
};

// What a list's delegate tells about the controls it paints. Main thread.
class RowControlSource
{
public:
    virtual ~RowControlSource() = default;
    // The controls painted in the row at `index` laid out in `item` (the viewport's coordinates), in reading order.
    virtual QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const = 0;
    // Does what a click on the control at `control` in rowControls() does. Runs from the event loop, never inside
    // a screen reader's request (actOnRequest), so it may change the rows; `control` is where the control pressed,
    // found again by its name, is now.
    virtual void pressRowControl(const QModelIndex &index, int control) = 0;
};

// Main thread. From now on a screen reader asking for `view` gets its rows and their controls from `source`, which
// lives as long as the view (its delegate, as a rule). Call it once the view has its model and delegate, before a
// screen reader has seen it (in the view's constructor): an interface made for it before is dropped.
void exposeRowControls(QAbstractItemView *view, RowControlSource *source);

} // namespace tandro
