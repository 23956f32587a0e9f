// The Filters pane.
#include "settings/MacFilterSettings.h"

#include "platform/TimeContext.h"
#include "settings/MacFilterEditor.h"
#include "store/Store.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "workspace/MacController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tandro {

namespace {

// Lets the user reorder, hide, edit, delete and create sidebar filters. The rows come from the
// Store through refresh(), and each change goes back to the Store, whose signals bring the new
// rows. One FilterRowControl moves from row to row: FilterListView::placeControl() puts it on the
// current row and tells the delegate which row it stands on, while the other rows have theirs
// painted. A press on a painted control first makes its row current and then presses the real
// control. The accessible classes give a screen reader the same requests through the list's
// signals.
const QString Note =
    QStringLiteral("Drag to reorder. Custom filters sync to every device and can be edited or removed; "
                   "the built-ins stay. Any filter can be hidden (one always shows).");

// The title names what a press will do, not the present state: a hidden filter gets "Show".
QString hideTitle(bool hidden)
{
    return hidden ? QStringLiteral("Show") : QStringLiteral("Hide");
}

} // namespace

// The name is left as CustomFilter's default. Nothing is stored here: the caller passes the result
// to editFilter(), which finds no filter with this id in the Store and so opens the editor for a
// new one.
CustomFilter newCustomFilter(const QUuid &userId, const QDateTime &now)
{
    CustomFilter filter;
    filter.id = QUuid::createUuid();
    filter.userId = userId;
    filter.query = TaskQuery();
    // Dividing as a double keeps the milliseconds, so 1500 ms gives 1.5 and two filters made
    // within one second still get different positions.
    filter.position = double(now.toMSecsSinceEpoch()) / 1000.0;
    filter.createdAt = now;
    filter.updatedAt = now;
    return filter;
}

FilterRowControl::FilterRowControl(QWidget *parent)
    : QWidget(parent)
    , m_menuButton(new QToolButton(this))
    , m_toggleButton(new QPushButton(this))
    , m_menu(new QMenu(m_menuButton))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(m_menuButton);
    line->addWidget(m_toggleButton);

    // InstantPopup opens the menu on the press itself; the button has no action of its own.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_menuButton->setToolTip(QStringLiteral("More"));
    m_menuButton->setAccessibleName(QStringLiteral("More"));
    m_menuButton->setFocusPolicy(Qt::StrongFocus);
    // No arrow beside the dots: the menu opens from the symbol alone.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    m_menuButton->setMenu(m_menu);
    m_toggleButton->setFocusPolicy(Qt::StrongFocus);
    // As wide for "Show" as for "Hide", so a row's control keeps its place when it flips.
    m_toggleButton->setText(hideTitle(true));
    // Both titles are measured through the button's own size hint, so font, style and padding are
    // counted. The wider of the two becomes the minimum width, which sizeFor() reads as well.
    const int showWidth = m_toggleButton->sizeHint().width();
    m_toggleButton->setText(hideTitle(false));
    m_toggleButton->setMinimumWidth(std::max(showWidth, m_toggleButton->sizeHint().width()));

    m_edit = m_menu->addAction(QStringLiteral("Edit"));
    m_hide = m_menu->addAction(QStringLiteral("Hide"));
    m_menu->addSeparator();
    m_delete = m_menu->addAction(QStringLiteral("Delete"));

    // Later, not now: a delete or a move of the row changes this control while its menu or button still runs. The
    // row is the one pressed, taken now: the control may stand on another row by then.
    auto later = [this](auto emitter) { QMetaObject::invokeMethod(this, emitter, Qt::QueuedConnection); };
    connect(m_edit, &QAction::triggered, this,
            [this, later] { later([this, filter = m_row.filter] { emit editRequested(filter); }); });
    // Shared by the menu's action and the button. It asks for the opposite of the state at the
    // press: a shown row (hidden false) emits hiddenRequested with true.
    auto toggle = [this, later] {
        later([this, filter = m_row.filter, hidden = m_row.hidden] { emit hiddenRequested(filter, !hidden); });
    };
    connect(m_hide, &QAction::triggered, this, toggle);
    connect(m_toggleButton, &QPushButton::clicked, this, toggle);
    connect(m_delete, &QAction::triggered, this,
            [this, later] { later([this, filter = m_row.filter] { emit deleteRequested(filter); }); });
    tintIcon();
}

// Shows one of the two buttons and brings both up to date with the row. It emits nothing, so
// placeControl() can call it freely. The handlers in the constructor read m_row at the moment of a
// press, so it has to be the row the control stands on.
void FilterRowControl::setRow(const FilterRow &row)
{
    m_row = row;
    m_menuButton->setVisible(row.hasMenu);
    m_toggleButton->setVisible(!row.hasMenu);
    // A hidden filter can always be shown again; canHide limits only the hiding of a shown one.
    // With hidden false and canHide false the title reads "Hide" and is disabled.
    const bool hideEnabled = row.hidden || row.canHide;
    m_hide->setText(hideTitle(row.hidden));
    m_hide->setEnabled(hideEnabled);
    m_toggleButton->setText(hideTitle(row.hidden));
    m_toggleButton->setEnabled(hideEnabled);
    // Every row's button reads just "Hide" or "Show", so the row's title goes in as the
    // description to tell a screen reader which filter it acts on.
    m_toggleButton->setAccessibleDescription(row.title);
    m_menuButton->setAccessibleDescription(row.title);
}

void FilterRowControl::tintIcon()
{
    // The pixmap is made for this widget's device pixel ratio, so the dots stay sharp on a
    // high-density screen.
    m_menuButton->setIcon(
        QIcon(Symbols::pixmap(u"ellipsis", 14, Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF())));
}

void FilterRowControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The dots are a pixmap in the scheme's secondary colour: a light or dark flip tints them again.
    if (event->type() == QEvent::PaletteChange) {
        tintIcon();
    }
}

// Answers for either kind of row, whatever row the control holds now, because setRowControl() asks
// for both sizes at once to give the delegate.
QSize FilterRowControl::sizeFor(bool hasMenu) const
{
    if (hasMenu) {
        return m_menuButton->sizeHint();
    }
    const QSize button = m_toggleButton->sizeHint();
    // sizeHint() leaves the minimum width out, so it is applied here. Otherwise "Show" and "Hide"
    // would be painted at different widths.
    return {std::max(button.width(), m_toggleButton->minimumWidth()), button.height()};
}

QSize FilterRowControl::sizeHint() const
{
    return sizeFor(m_row.hasMenu);
}

namespace {

// A row of the list as a screen reader meets it: its title (", hidden" when it is) and summary, and the row's
// controls as its actions, "Edit", "Hide" or "Show", and "Delete", the same as a click on them.
class FilterRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    FilterRowAccessible(FilterListView *view, const QModelIndex &index)
        : m_view(view)
        , m_index(index)
    {}

    const QPersistentModelIndex &index() const { return m_index; }

    bool isValid() const override { return m_view != nullptr && m_index.isValid(); }
    // A row is not a QObject. Qt therefore cannot find its interface through an object, and
    // FilterListAccessible::child() registers each one by hand.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view != nullptr ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text type) const override
    {
        // Assistive tools may hold an interface after its row or the view has gone, so the calls
        // that read the row check isValid() first and answer with an empty value.
        if (!isValid()) {
            return {};
        }
        switch (type) {
        case QAccessible::Name:
            return m_index.data(Qt::AccessibleTextRole).toString();
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect place = m_view->visualRect(m_index);
        // Accessibility works in screen coordinates, while visualRect() is relative to the
        // viewport.
        return QRect(m_view->viewport()->mapToGlobal(place.topLeft()), place.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        state.selectable = true;
        state.selected = m_view->selectionModel() != nullptr && m_view->selectionModel()->isSelected(m_index);
        state.focused = m_view->hasFocus() && m_view->currentIndex() == m_index;
        // Scrolled out of view means that the row's rectangle no longer meets the viewport's.
        state.offscreen = !m_view->viewport()->rect().intersects(m_view->visualRect(m_index));
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action interface lies at another address
        // than the object, and the void pointer returned must point at that part.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // The names follow the row's present state. A shown built-in that can be hidden offers "Hide"
    // and the focus action; a custom filter adds "Edit" before and "Delete" after. "Hide" is left
    // out when canHide is false, matching the disabled button.
    QStringList actionNames() const override
    {
        const FilterRow *row = filterRow();
        if (row == nullptr) {
            return {};
        }
        QStringList names;
        if (row->hasMenu) {
            names.append(QStringLiteral("Edit"));
        }
        if (row->hidden || row->canHide) {
            names.append(hideTitle(row->hidden));
        }
        if (row->hasMenu) {
            names.append(QStringLiteral("Delete"));
        }
        names.append(setFocusAction());
        return names;
    }

    void doAction(const QString &name) override
    {
        const FilterRow *row = filterRow();
        // The name is checked against the row as it is now, so a "Hide" offered earlier does
        // nothing once the row is hidden or may no longer be hidden.
        if (row == nullptr || !actionNames().contains(name)) {
            return;
        }
        if (name == setFocusAction()) {
            m_view->setFocus(Qt::OtherFocusReason);
            m_view->setCurrentIndex(m_index);
            return;
        }
        // Later, as a click's is: the action may take this very row away.
        QMetaObject::invokeMethod(
            m_view.data(),
            [view = m_view, filter = row->filter, hidden = row->hidden, name] {
                if (view == nullptr) {
                    return;
                }
                if (name == QStringLiteral("Edit")) {
                    emit view->editRequested(filter);
                } else if (name == QStringLiteral("Delete")) {
                    emit view->deleteRequested(filter);
                } else {
                    emit view->hiddenRequested(filter, !hidden);
                }
            },
            Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    const FilterRow *filterRow() const
    {
        // The pointer returned by filterRow() goes into the model's own rows, so use it at once
        // and do not keep it across a change of the model.
        const auto *model = isValid() ? qobject_cast<const FilterListModel *>(m_index.model()) : nullptr;
        return model != nullptr ? &model->row(m_index.row()) : nullptr;
    }

    QPointer<FilterListView> m_view;
    QPersistentModelIndex m_index;
};

// The list as a screen reader meets it: one FilterRowAccessible per row, each kept while its row lives.
class FilterListAccessible final : public QAccessibleWidget
{
public:
    explicit FilterListAccessible(FilterListView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {}
    // The row interfaces were registered by child() and belong to this object, so they are deleted
    // here.
    ~FilterListAccessible() override
    {
        for (const auto &[row, id] : std::as_const(m_rows)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return view()->model() != nullptr ? view()->model()->rowCount() : 0; }

    // Returns the same interface for a row on each call, creating it on the first. The search runs
    // to the end without stopping at a match, because it also clears out the entries of rows that
    // have gone.
    QAccessibleInterface *child(int index) const override
    {
        QAbstractItemModel *model = view()->model();
        if (model == nullptr || index < 0 || index >= model->rowCount()) {
            return nullptr;
        }
        const QModelIndex wanted = model->index(index, 0);
        QAccessibleInterface *found = nullptr;
        // Rows that went take their interfaces with them; the others are found by their row, wherever it moved.
        for (auto each = m_rows.begin(); each != m_rows.end();) {
            // A persistent index turns invalid when its row is removed. The interface is deleted
            // before the entry is erased, since the entry holds the id needed to find it.
            if (!each->first.isValid()) {
                QAccessible::deleteAccessibleInterface(each->second);
                each = m_rows.erase(each);
                continue;
            }
            if (each->first == wanted) {
                found = QAccessible::accessibleInterface(each->second);
            }
            ++each;
        }
        if (found == nullptr) {
            auto *row = new FilterRowAccessible(view(), wanted);
            // The persistent index follows its row through moves: a row dragged from 3 to 0 keeps
            // its interface, as long as the model reports the move as one.
            m_rows.append({QPersistentModelIndex(wanted), QAccessible::registerAccessibleInterface(row)});
            found = row;
        }
        return found;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[row, id] : std::as_const(m_rows)) {
            if (QAccessible::accessibleInterface(id) == child) {
                return row.isValid() ? row.row() : -1;
            }
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates, while indexAt() expects the viewport's.
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

private:
    FilterListView *view() const { return static_cast<FilterListView *>(widget()); }

    mutable QList<std::pair<QPersistentModelIndex, QAccessible::Id>> m_rows;
};

QAccessibleInterface *filterListAccessible(const QString &, QObject *object)
{
    // Qt offers every object to the installed factories. Null for anything but this list leaves
    // the choice to the others.
    if (auto *view = qobject_cast<FilterListView *>(object)) {
        return new FilterListAccessible(view);
    }
    return nullptr;
}

} // namespace

FilterListView::FilterListView(QWidget *parent)
    : QListView(parent)
{
    // installFactory adds to a list shared by the whole process, so the static runs it once, when
    // the first view is built.
    static const bool installed = [] {
        QAccessible::installFactory(filterListAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // setItemDelegate does not take ownership; the parent does.
    auto *delegate = new FilterRowDelegate(this);
    setItemDelegate(delegate);
    connect(delegate, &FilterRowDelegate::controlPressed, this,
            [this](const QPersistentModelIndex &index) { pressControl(index); });
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view measures one row and uses that size for all, so the delegate must give every row
    // the same height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Filters"));
}

namespace {

bool isMoveKey(const QKeyEvent *event)
{
    // Arrow keys can carry the keypad modifier, as they do on macOS, so it is masked out. Anything
    // beyond Alt, such as Ctrl+Alt+Up, is not a move.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
           (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

} // namespace

bool FilterListView::event(QEvent *event)
{
    // Accepting the override makes Qt send the keys on as an ordinary key press, which
    // keyPressEvent() then handles, instead of firing a shortcut.
    if (event->type() == QEvent::ShortcutOverride && isMoveKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void FilterListView::keyPressEvent(QKeyEvent *event)
{
    const bool up = event->key() == Qt::Key_Up;
    const bool down = event->key() == Qt::Key_Down;
    if (isMoveKey(event) && currentIndex().isValid()) {
        const int row = currentIndex().row();
        const int rows = model()->rowCount();
        // The destination counts rows before the move, as a drop does: below the next row is two further on.
        if (up && row > 0) {
            // In a list of four, Up on row 2 passes 1 and Down on row 1 passes 3, the place before
            // which the row lands. Passing row + 1 for Down would name the place the row already
            // has.
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row - 1);
        } else if (down && row + 1 < rows) {
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row + 2);
        }
        // Accepted at the ends of the list too, where nothing moves, so the keys do not fall
        // through to the list's own navigation.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// `control` must not be null. It becomes a child of the viewport, so it lies over the rows and is
// clipped with them. The delegate learns its sizes here, once, to paint the other rows' controls
// alike.
void FilterListView::setRowControl(FilterRowControl *control)
{
    m_control = control;
    control->setParent(viewport());
    if (auto *delegate = qobject_cast<FilterRowDelegate *>(itemDelegate())) {
        delegate->setControlSizes(control->sizeFor(true), control->sizeFor(false));
    }
    placeControl();
}

// Asks the delegate rather than currentIndex(), since the delegate holds the row the control was
// last placed on.
int FilterListView::controlRow() const
{
    const auto *delegate = qobject_cast<const FilterRowDelegate *>(itemDelegate());
    return delegate != nullptr && delegate->controlIndex().isValid() ? delegate->controlIndex().row() : -1;
}

void FilterListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    placeControl();
}

void FilterListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    const int row = controlRow();
    // With no control placed the row is -1, which lies below any changed range, so nothing is
    // done.
    if (row >= topLeft.row() && row <= bottomRight.row()) {
        placeControl();
    }
}

// The view calls this when it lays out its open editors. The row control is not one of them, so it
// is put in place in the same pass.
void FilterListView::updateEditorGeometries()
{
    QListView::updateEditorGeometries();
    placeControl();
}

// The one place that moves, fills, shows or hides the control. It may run at any time and as often
// as needed: the delegate is told of a new row and setRow() is called only on a real change.
void FilterListView::placeControl()
{
    auto *delegate = qobject_cast<FilterRowDelegate *>(itemDelegate());
    const auto *rows = qobject_cast<const FilterListModel *>(model());
    if (delegate == nullptr || rows == nullptr) {
        return;
    }
    // Without a control the index counts as invalid, so the delegate is told that no row has a
    // real one and paints them all.
    const QModelIndex current = m_control != nullptr ? currentIndex() : QModelIndex();
    const QModelIndex before = delegate->controlIndex();
    if (current != before) {
        delegate->setControlIndex(current);
        // The row the control left paints its own again; the row it reached stops painting one beneath it.
        update(before);
        update(current);
    }
    if (m_control == nullptr) {
        return;
    }
    if (!current.isValid()) {
        m_control->hide();
        return;
    }
    const FilterRow &shown = rows->row(current.row());
    if (!(m_control->row() == shown)) {
        m_control->setRow(shown);
    }
    // Placed anew even if the row's content is the same, since the row may have moved or been
    // resized.
    m_control->setGeometry(delegate->controlRect(visualRect(current), shown.hasMenu));
    m_control->show();
}

void FilterListView::pressControl(const QModelIndex &index)
{
    if (!index.isValid() || m_control == nullptr) {
        return;
    }
    // This runs currentChanged() and so placeControl() before it returns, which means the real
    // control already holds the pressed row below. The check after it stops the press from
    // reaching another row's control if the current row did not change.
    setCurrentIndex(index);
    if (controlRow() != index.row()) {
        return;
    }
    if (m_control->row().hasMenu) {
        m_control->menuButton()->showMenu();
    } else if (m_control->toggleButton()->isEnabled()) {
        m_control->toggleButton()->click();
    }
}

MacFilterSettings::MacFilterSettings(MacController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_note(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_model(new FilterListModel(this))
    , m_list(new FilterListView)
    , m_control(new FilterRowControl)
    , m_newFilter(new QPushButton(QStringLiteral("New filter…")))
    , m_newFilterRow(new QWidget)
{
    m_note->setText(Note);
    m_note->setWordWrap(true);
    // The model goes in before the control, because placeControl() returns early without a
    // FilterListModel.
    m_list->setModel(m_model);
    m_list->setRowControl(m_control);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *noteBox = new QVBoxLayout;
    noteBox->setContentsMargins(20, 16, 20, 8);
    noteBox->addWidget(m_note);
    column->addLayout(noteBox);
    // The rows' own padding brings their texts in line with the note's 20 px.
    auto *listBox = new QHBoxLayout;
    listBox->setContentsMargins(20 - FilterRowDelegate::PaddingX, 0, 20 - FilterRowDelegate::PaddingX, 0);
    listBox->addWidget(m_list);
    // The list takes all spare height while it is visible. Hidden, it takes none, and the stretch
    // at the end of the column fills the space.
    column->addLayout(listBox, 1);
    auto *newLine = new QHBoxLayout(m_newFilterRow);
    newLine->setContentsMargins(20, 0, 20, 16);
    newLine->addWidget(m_newFilter);
    newLine->addStretch(1);
    column->addWidget(m_newFilterRow);
    // Without a Store the note stands alone at the top.
    column->addStretch(0);

    // A move asked of the model comes here and becomes a change in the Store; without a Store it
    // does nothing.
    m_model->setMover([this](const QSet<qsizetype> &sources, qsizetype destination) {
        if (m_store) {
            m_store->moveSidebarFilters(sources, destination);
        }
    });
    // The real control, the painted ones and a screen reader's actions all ask the same of the Store.
    connect(m_control, &FilterRowControl::editRequested, this, &MacFilterSettings::edit);
    connect(m_control, &FilterRowControl::hiddenRequested, this, &MacFilterSettings::setHidden);
    connect(m_control, &FilterRowControl::deleteRequested, this, &MacFilterSettings::remove);
    connect(m_list, &FilterListView::editRequested, this, &MacFilterSettings::edit);
    connect(m_list, &FilterListView::hiddenRequested, this, &MacFilterSettings::setHidden);
    connect(m_list, &FilterListView::deleteRequested, this, &MacFilterSettings::remove);
    // Tab goes from the list to the current row's control, then to "New filter…".
    QWidget::setTabOrder(m_list, m_control->menuButton());
    // Both buttons are in the chain although a row shows one of them: Tab passes over the hidden
    // one.
    QWidget::setTabOrder(m_control->menuButton(), m_control->toggleButton());
    QWidget::setTabOrder(m_control->toggleButton(), m_newFilter);
    connect(m_newFilter, &QPushButton::clicked, this, [this] {
        if (m_store) {
            editFilter(newCustomFilter(m_store->userId(), TimeContext::now()));
        }
    });
    connect(&controller, &MacController::storeChanged, this, &MacFilterSettings::attachStore);
    // The signal reports later changes; this call picks up a Store that is already there and sets
    // the first visibility.
    attachStore();
}

MacFilterEditor *MacFilterSettings::editor() const
{
    return m_editor;
}

FilterRowControl *MacFilterSettings::controlOn(int row)
{
    // setCurrentIndex() places the control before it returns, so the caller gets it already filled
    // for `row`.
    m_list->setCurrentIndex(m_model->index(row));
    return m_control;
}

void MacFilterSettings::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    if (store != m_store) {
        if (m_store) {
            m_store->disconnect(this);
        }
        m_store = store;
        // An open editor was built on the Store being left, so it is dismissed before the new one
        // is wired up.
        if (m_editor) {
            m_editor->reject();
        }
        if (m_store) {
            // filterRows() reads custom filters, settings and projects, so a change in any of the
            // three rebuilds the rows.
            connect(m_store, &Store::customFiltersChanged, this, &MacFilterSettings::refresh);
            connect(m_store, &Store::settingsChanged, this, &MacFilterSettings::refresh);
            connect(m_store, &Store::projectsChanged, this, &MacFilterSettings::refresh);
        }
    }
    m_list->setVisible(m_store != nullptr);
    m_newFilterRow->setVisible(m_store != nullptr);
    refresh();
}

void MacFilterSettings::refresh()
{
    m_model->setRows(m_store ? filterRows(m_store->customFilters(), m_store->settings(), m_store->projects())
                             : QList<FilterRow>());
}

void MacFilterSettings::edit(const TaskFilter &filter)
{
    if (m_store) {
        // The filter is looked up afresh, because the request was queued and the filter may have
        // been edited or deleted since. If it is gone, nothing opens.
        if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
            editFilter(*custom);
        }
    }
}

void MacFilterSettings::setHidden(const TaskFilter &filter, bool hidden)
{
    if (m_store) {
        m_store->setFilterHidden(filter, hidden);
    }
}

void MacFilterSettings::remove(const TaskFilter &filter)
{
    if (m_store) {
        if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
            m_store->deleteCustomFilter(*custom);
        }
    }
}

void MacFilterSettings::editFilter(const CustomFilter &filter)
{
    // One editor at a time: a second request while one is open is ignored.
    if (!m_store || m_editor) {
        return;
    }
    const bool isNew = !m_store->customFilter(filter.id).has_value();
    m_editor = new MacFilterEditor(*m_store, filter, isNew, this);
    // Clearing the pointer when the editor finishes is what lets the next request open one.
    m_editor->present(this, [this] { m_editor.clear(); });
}

} // namespace tandro
