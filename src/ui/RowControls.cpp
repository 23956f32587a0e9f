// The accessible list, rows and row controls of a list whose delegate paints controls.
#include "ui/RowControls.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

#include <algorithm>
#include <memory>
#include <optional>

namespace tandro {
namespace {

// Gives assistive technology a tree for an item view whose row controls are only painted: the
// list, its rows, then their controls. exposeRowControls() records the view's source in a shared
// table, and the factory builds a list interface for the views recorded there. Rows are made on
// demand and cached by row number, controls by their position in the row. Neither keeps a copy of
// what it describes: the source is asked again through the row's current index. Presses are queued
// and find their control anew by name.
struct Exposed
{
    RowControlSource *source = nullptr;
    QPointer<QObject> guard; // the source as an object, when it is one
    // Tells a source that was never a QObject from one that was and has been destroyed: the guard
    // is null in both cases, but only the second must no longer be used.
    bool guarded = false;
};

QHash<const QObject *, Exposed> &exposedViews()
{
    // Keyed by the view's address. An entry has to go with its view, or a new view at the same
    // address would inherit it.
    static QHash<const QObject *, Exposed> views;
    return views;
}

RowControlSource *sourceOf(const QAbstractItemView *view)
{
    if (view == nullptr) {
        return nullptr;
    }
    const auto found = exposedViews().constFind(view);
    // No source: the view was never exposed, or its source was a QObject and is gone. A source
    // that is no QObject cannot be watched, so it has to outlive its entry.
    if (found == exposedViews().cend() || (found->guarded && found->guard.isNull())) {
        return nullptr;
    }
    return found->source;
}

// A rectangle of the viewport on the screen.
QRect onScreen(const QAbstractItemView *view, const QRect &rect)
{
    return QRect(view->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

bool isShown(const QAbstractItemView *view, const QRect &rect)
{
    // A row scrolled out of sight can still have a rectangle, but one outside the viewport, so the
    // overlap decides; a partly visible row counts as shown.
    return view->isVisible() && view->viewport()->rect().intersects(rect);
}

class RowAccessible;

// One painted control of a row. Owned by its row's interface, which deletes it with itself.
class ControlAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ControlAccessible(const RowAccessible *row, int control)
        : m_row(row)
        , m_control(control)
    {}

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    std::optional<RowControl> control() const;

    const RowAccessible *m_row;
    // A position in the row's current list, not an identity. If the source starts to leave out the
    // first of three controls, the interface at 0 speaks for what was the second, and the one at 2
    // turns invalid.
    int m_control;
};

// One row of the list; follows its row through moves, and is no longer valid once the row is gone.
class RowAccessible final : public QAccessibleInterface,
                            public QAccessibleTableCellInterface,
                            public QAccessibleActionInterface
{
public:
    RowAccessible(QAbstractItemView *view, const QModelIndex &index)
        : m_view(view)
        , m_index(index)
    {}
    ~RowAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_controls)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    const QPersistentModelIndex &index() const { return m_index; }
    QAbstractItemView *view() const { return m_view; }

    QList<RowControl> controls() const
    {
        RowControlSource *source = sourceOf(m_view);
        // The order matters: sourceOf() answers null for a view that is gone, so visualRect() is
        // reached only with a live view and a valid index. The source is asked each time, so the
        // answer follows the row's present state and geometry.
        return source != nullptr && isValid() ? source->rowControls(m_index, m_view->visualRect(m_index))
                                              : QList<RowControl>();
    }

    // Presses the control named `name` as the row has it when the press runs, if it still has it and can use it.
    void press(const QString &name) const
    {
        // The queued call takes guarded copies instead of this interface, which may be deleted
        // before the call runs.
        const QPointer<QAbstractItemView> view = m_view;
        const QPersistentModelIndex index = m_index;
        actOnRequest(m_view, [view, index, name] {
            RowControlSource *source = sourceOf(view);
            if (source == nullptr || !index.isValid()) {
                return;
            }
            const QList<RowControl> shown = source->rowControls(index, view->visualRect(index));
            for (int i = 0; i < shown.size(); ++i) {
                // Looked up by name because the controls may have shifted in the meantime: one
                // asked for at 2 and now at 1 is pressed at 1. The first enabled match ends the
                // search.
                if (shown[i].name == name && shown[i].enabled) {
                    source->pressRowControl(index, i);
                    return;
                }
            }
        });
    }

    bool isValid() const override
    {
        // The index can stay valid in its old model after the view was given another, hence the
        // comparison of models.
        return m_view != nullptr && m_index.isValid() && m_index.model() == m_view->model();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view != nullptr ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }

    QAccessibleInterface *child(int index) const override
    {
        // The bound is the present number of controls, not the cache: an interface cached at 2
        // stays there unseen while the row has two controls and is handed out again when it has
        // three.
        if (index < 0 || index >= controls().size()) {
            return nullptr;
        }
        // A missing key yields id 0, which Qt gives to no interface. An id whose interface has
        // been deleted elsewhere finds nothing either, and a new interface takes its place.
        if (const QAccessible::Id id = m_controls.value(index)) {
            if (QAccessibleInterface *existing = QAccessible::accessibleInterface(id)) {
                return existing;
            }
        }
        auto *control = new ControlAccessible(this, index);
        // Registering hands the interface to Qt's cache, which deletes it through its id; the hash
        // keeps only the id.
        m_controls.insert(index, QAccessible::registerAccessibleInterface(control));
        return control;
    }
    int childCount() const override { return int(controls().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto each = m_controls.cbegin(); each != m_controls.cend(); ++each) {
            if (QAccessible::accessibleInterface(each.value()) == child) {
                return each.key();
            }
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QList<RowControl> shown = controls();
        for (int i = 0; i < shown.size(); ++i) {
            if (onScreen(m_view, shown[i].rect).contains(x, y)) {
                return child(i);
            }
        }
        return nullptr;
    }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid()) {
            return {};
        }
        switch (type) {
        case QAccessible::Name: {
            const QString spoken = m_index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : spoken;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override { return isValid() ? onScreen(m_view, m_view->visualRect(m_index)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            return state;
        }
        state.invisible = !isShown(m_view, m_view->visualRect(m_index));
        const QItemSelectionModel *selection = m_view->selectionModel();
        state.selected = selection != nullptr && selection->isSelected(m_index);
        state.focused = selection != nullptr && selection->currentIndex() == m_index && m_view->hasFocus();
        if (m_index.flags().testFlag(Qt::ItemIsSelectable)) {
            state.selectable = true;
            state.focusable = true;
        }
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        switch (type) {
        case QAccessible::TableCellInterface:
            // The casts matter: each base has its own address inside this object, and the caller
            // reads the void pointer as exactly that base.
            return static_cast<QAccessibleTableCellInterface *>(this);
        case QAccessible::ActionInterface:
            return static_cast<QAccessibleActionInterface *>(this);
        default:
            return nullptr;
        }
    }

    bool isSelected() const override { return state().selected; }
    int columnExtent() const override { return 1; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int rowIndex() const override { return isValid() ? m_index.row() : -1; }
    QAccessibleInterface *table() const override { return parent(); }

    QStringList actionNames() const override
    {
        QStringList names;
        for (const RowControl &control : controls()) {
            // The row offers its usable controls as actions of its own: with an enabled "A" and a
            // disabled "B" it lists "A" and, when selectable, the focus action.
            if (control.enabled) {
                names.append(control.name);
            }
        }
        if (isValid() && m_index.flags().testFlag(Qt::ItemIsSelectable)) {
            names.append(setFocusAction());
        }
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == setFocusAction() && isValid() && m_index.flags().testFlag(Qt::ItemIsSelectable)) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentIndex(m_index);
            return;
        }
        const QList<RowControl> shown = controls();
        // Turns away names the row does not offer now, so nothing is queued for them; press()
        // checks again when it runs, as the row may have changed by then.
        if (std::any_of(shown.cbegin(), shown.cend(),
                        [&name](const RowControl &control) { return control.enabled && control.name == name; })) {
            press(name);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<QAbstractItemView> m_view;
    QPersistentModelIndex m_index;
    mutable QHash<int, QAccessible::Id> m_controls;
};

bool ControlAccessible::isValid() const
{
    return control().has_value();
}

std::optional<RowControl> ControlAccessible::control() const
{
    // Name, place, role and state are all fetched through here, so none of them goes stale. A row
    // that is no longer valid yields an empty list, and so no control.
    const QList<RowControl> shown = m_row->controls();
    return m_control < shown.size() ? std::optional(shown[m_control]) : std::nullopt;
}

QWindow *ControlAccessible::window() const
{
    return m_row->window();
}

QAccessibleInterface *ControlAccessible::parent() const
{
    return const_cast<RowAccessible *>(m_row);
}

QString ControlAccessible::text(QAccessible::Text type) const
{
    const std::optional<RowControl> shown = control();
    if (!shown) {
        return {};
    }
    switch (type) {
    case QAccessible::Name:
        return shown->name;
    case QAccessible::Description:
        return shown->description;
    default:
        return {};
    }
}

QRect ControlAccessible::rect() const
{
    const std::optional<RowControl> shown = control();
    return shown ? onScreen(m_row->view(), shown->rect) : QRect();
}

QAccessible::Role ControlAccessible::role() const
{
    const std::optional<RowControl> shown = control();
    return shown ? shown->role : QAccessible::NoRole;
}

QAccessible::State ControlAccessible::state() const
{
    QAccessible::State state;
    const std::optional<RowControl> shown = control();
    if (!shown) {
        return state;
    }
    state.disabled = !shown->enabled;
    // A control can be out of sight while its row is partly visible, so its own rectangle is
    // tested.
    state.invisible = !isShown(m_row->view(), shown->rect);
    return state;
}

QStringList ControlAccessible::actionNames() const
{
    const std::optional<RowControl> shown = control();
    return shown && shown->enabled ? QStringList{pressAction()} : QStringList();
}

void ControlAccessible::doAction(const QString &name)
{
    const std::optional<RowControl> shown = control();
    // The position is turned into a name now, so the queued press still finds this control if
    // others appear before it meanwhile.
    if (shown && shown->enabled && name == pressAction()) {
        m_row->press(shown->name);
    }
}

// The list: its rows as children and as table cells in one column.
class RowListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit RowListAccessible(QAbstractItemView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {}
    ~RowListAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_rows)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return rowCount(); }
    QAccessibleInterface *child(int index) const override { return row(index); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto each = m_rows.cbegin(); each != m_rows.cend(); ++each) {
            if (QAccessible::accessibleInterface(each.value()) == child) {
                // The cast holds because the matched id is one of m_rows, which takes row
                // interfaces only. The number comes from the row's own index, since the key may be
                // out of date until rekey() runs.
                return static_cast<const RowAccessible *>(child)->rowIndex();
            }
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // indexAt() expects viewport coordinates. A point below the last row gives an invalid
        // index, and so no child.
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? row(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? row(current.row()) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override { return column == 0 ? this->row(row) : nullptr; }
    int selectedCellCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (const int selected : selectedRows()) {
            cells.append(row(selected));
        }
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return 1; }
    int rowCount() const override
    {
        return view()->model() != nullptr ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (const QItemSelectionModel *selection = view()->selectionModel()) {
            for (const QModelIndex &index : selection->selectedRows()) {
                rows.append(index.row());
            }
        }
        // The selection model does not promise row order: 5, 1, 3 becomes 1, 3, 5.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        const QItemSelectionModel *selection = view()->selectionModel();
        return selection != nullptr && selection->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        // A request from outside must not select in a view that allows no selection. Rows out of
        // range are turned down too, so the index below is built for an existing row.
        if (selection == nullptr || view()->selectionMode() == QAbstractItemView::NoSelection || row < 0 ||
            row >= rowCount()) {
            return false;
        }
        const QModelIndex index = view()->model()->index(row, 0, view()->rootIndex());
        const bool single = view()->selectionMode() == QAbstractItemView::SingleSelection;
        // With row 1 selected, a request for row 3 leaves only 3 selected in single mode, and both
        // 1 and 3 in a multi-selection view.
        selection->select(index, (single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                     QItemSelectionModel::Rows);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        QItemSelectionModel *selection = view()->selectionModel();
        if (selection == nullptr || row < 0 || row >= rowCount()) {
            return false;
        }
        selection->select(view()->model()->index(row, 0, view()->rootIndex()),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Only marks the cache as out of date; the next row() puts it right.
    void modelChange(QAccessibleTableModelChangeEvent *) override { m_moved = true; }

private:
    QAbstractItemView *view() const { return static_cast<QAbstractItemView *>(widget()); }

    RowAccessible *cached(int row) const
    {
        // A row without an entry gives id 0 and so null. The cast can be static because m_rows
        // takes only interfaces made in row().
        auto *found = static_cast<RowAccessible *>(QAccessible::accessibleInterface(m_rows.value(row)));
        return found != nullptr && found->isValid() && found->index().row() == row ? found : nullptr;
    }

    RowAccessible *row(int row) const
    {
        if (row < 0 || row >= rowCount()) {
            return nullptr;
        }
        // watchModel() comes first: after a change of model it empties the cache and clears
        // m_moved, so rekey() is left with rows of the present model.
        watchModel();
        if (m_moved) {
            rekey();
        }
        if (RowAccessible *found = cached(row)) {
            return found;
        }
        auto *made = new RowAccessible(view(), view()->model()->index(row, 0, view()->rootIndex()));
        m_rows.insert(row, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Keys every row interface by where its row is now; those whose row is gone go.
    void rekey() const
    {
        QHash<int, QAccessible::Id> next;
        for (const QAccessible::Id id : std::as_const(m_rows)) {
            auto *each = static_cast<RowAccessible *>(QAccessible::accessibleInterface(id));
            if (each == nullptr) {
                continue;
            }
            // With rows 0, 1 and 2 cached and row 0 removed, the first interface is invalid and
            // deleted, and the other two, whose indexes now say 0 and 1, are kept under those
            // keys. Should two interfaces claim one row, the first one met stays.
            if (!each->isValid() || next.contains(each->index().row())) {
                QAccessible::deleteAccessibleInterface(id);
                continue;
            }
            next.insert(each->index().row(), id);
        }
        m_rows = std::move(next);
        m_moved = false;
    }

    // Rows move, come and go whether or not a screen reader was told: the rows are keyed again after any change.
    void watchModel() const
    {
        QAbstractItemModel *model = view()->model();
        if (model == m_model) {
            return;
        }
        // Rows of another model are none of this one's.
        for (const QAccessible::Id id : std::as_const(m_rows)) {
            QAccessible::deleteAccessibleInterface(id);
        }
        m_rows.clear();
        m_model = model;
        // Replacing the context object drops the connections to the former model, as they end with
        // the old one. The lambda below holds this interface, so the context must not outlive it.
        m_watch = std::make_unique<QObject>();
        m_moved = false;
        if (model == nullptr) {
            return;
        }
        // Just sets the flag, so many changes one after another cost a single rekey() at the next
        // request.
        const auto moved = [this] { m_moved = true; };
        QObject::connect(model, &QAbstractItemModel::rowsInserted, m_watch.get(), moved);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, m_watch.get(), moved);
        QObject::connect(model, &QAbstractItemModel::rowsMoved, m_watch.get(), moved);
        QObject::connect(model, &QAbstractItemModel::layoutChanged, m_watch.get(), moved);
        QObject::connect(model, &QAbstractItemModel::modelReset, m_watch.get(), moved);
    }

    mutable QHash<int, QAccessible::Id> m_rows;
    mutable QPointer<QAbstractItemModel> m_model;
    mutable std::unique_ptr<QObject> m_watch; // holds the connections to the model; goes with this interface
    mutable bool m_moved = false;
};

QAccessibleInterface *rowListAccessible(const QString &, QObject *object)
{
    // Asked for a view that is being destroyed, Qt passes an object that is no longer a view: its own part is gone.
    auto *view = qobject_cast<QAbstractItemView *>(object);
    // Qt asks the factory about objects of other kinds too; null leaves those not in the table to
    // other factories and the defaults.
    if (view == nullptr || !exposedViews().contains(object)) {
        return nullptr;
    }
    return new RowListAccessible(view);
}

} // namespace

void actOnRequest(QObject *list, std::function<void()> act)
{
    // Queued so that the accessibility call returns before the act runs: an act that opens a
    // dialog or removes the row does not do so in the middle of it. If the list is destroyed
    // first, Qt drops the call.
    QMetaObject::invokeMethod(list, std::move(act), Qt::QueuedConnection);
}

void exposeRowControls(QAbstractItemView *view, RowControlSource *source)
{
    // The factory serves the whole process, so a static initialiser installs it once, however many
    // views are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(rowListAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    Exposed exposed;
    exposed.source = source;
    // The source's type does not promise a QObject, so the cast asks the actual object. A source
    // that is one is watched, and sourceOf() stops returning it once it is destroyed.
    if (auto *object = dynamic_cast<QObject *>(source)) {
        exposed.guard = object;
        exposed.guarded = true;
    }
    // Has to come before the query below, which may run the factory: that passes over views
    // missing from the table. A second call for the same view replaces its source.
    exposedViews().insert(view, exposed);
    // By the time this runs the view is partly destroyed; its address serves as a key and nothing
    // more.
    QObject::connect(view, &QObject::destroyed, view, [view] { exposedViews().remove(view); });
    // An interface made before (naming the view makes one while a screen reader listens) gives way to this one.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(view);
    if (made != nullptr && dynamic_cast<RowListAccessible *>(made) == nullptr) {
        // Once it is deleted, the next query builds a new interface through the factory.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

} // namespace tandro
