// The Filters pane.
#include "settings/FiltersPane.h"

#include "platform/TimeContext.h"
#include "settings/FilterEditor.h"
#include "store/Store.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "workspace/WorkspaceController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tandro {

namespace {

const QString Note =
    QStringLiteral("Drag to reorder. Custom filters sync to every device and can be edited or removed; "
                   "the built-ins stay. Any filter can be hidden (one always shows).");

// Names what a press will do, not the present state: a hidden filter reads "Show".
QString hideTitle(bool hidden)
{
    return hidden ? QStringLiteral("Show") : QStringLiteral("Hide");
}

} // namespace

// Builds the filter in memory only. Its fresh random id is unknown to the Store, which is how
// editFilter recognises it as new.
CustomFilter newCustomFilter(const QUuid &userId, const QDateTime &now)
{
    CustomFilter filter;
    filter.id = QUuid::createUuid();
    filter.userId = userId;
    filter.query = TaskQuery();
    // Seconds since the epoch with the milliseconds as a fraction: 1700000000500 ms becomes
    // 1700000000.5. A filter made later therefore gets a larger position.
    filter.position = double(now.toMSecsSinceEpoch()) / 1000.0;
    filter.createdAt = now;
    filter.updatedAt = now;
    return filter;
}

// Holds both forms of the trailing control, the menu button and the Hide/Show button; setRow shows
// the one that fits the row. A press changes nothing here, it only asks through a signal, and the
// new state comes back with the next setRow.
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
    // The filter is copied when the entry is triggered, so a setRow before the queued call cannot
    // redirect the request to another row.
    connect(m_edit, &QAction::triggered, this,
            [this, later] { later([this, filter = m_row.filter] { emit editRequested(filter); }); });
    // Shared by the menu entry and the button. The hidden state is captured together with the
    // filter, so the request is the opposite of what the row showed when it was pressed, even if
    // the row has changed since.
    auto toggle = [this, later] {
        later([this, filter = m_row.filter, hidden = m_row.hidden] { emit hiddenRequested(filter, !hidden); });
    };
    connect(m_hide, &QAction::triggered, this, toggle);
    connect(m_toggleButton, &QPushButton::clicked, this, toggle);
    connect(m_delete, &QAction::triggered, this,
            [this, later] { later([this, filter = m_row.filter] { emit deleteRequested(filter); }); });
    tintIcon();
}

// Updates the menu entry and the button alike, though only one form is visible. The accessible
// descriptions carry the row's title, since "More" or "Hide" alone does not tell which filter is
// meant.
void FilterRowControl::setRow(const FilterRow &row)
{
    m_row = row;
    m_menuButton->setVisible(row.hasMenu);
    m_toggleButton->setVisible(!row.hasMenu);
    // A hidden filter can be shown again whatever canHide says.
    const bool hideEnabled = row.hidden || row.canHide;
    m_hide->setText(hideTitle(row.hidden));
    m_hide->setEnabled(hideEnabled);
    m_toggleButton->setText(hideTitle(row.hidden));
    m_toggleButton->setEnabled(hideEnabled);
    m_toggleButton->setAccessibleDescription(row.title);
    m_menuButton->setAccessibleDescription(row.title);
}

void FilterRowControl::tintIcon()
{
    // 14 is also the size at which FilterRowDelegate paints its dots, so the symbol keeps its size
    // when the real button takes the painted one's place.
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

// Answers for either form, whichever is visible, because the delegate needs both sizes up front to
// paint the other rows.
QSize FilterRowControl::sizeFor(bool hasMenu) const
{
    if (hasMenu) {
        return m_menuButton->sizeHint();
    }
    const QSize button = m_toggleButton->sizeHint();
    // The size hint follows the current text, while the minimum width holds the wider of the two
    // titles. If "Show" needs 62 px and "Hide" 58, the answer is 62 with either text.
    return {std::max(button.width(), m_toggleButton->minimumWidth()), button.height()};
}

QSize FilterRowControl::sizeHint() const
{
    return sizeFor(m_row.hasMenu);
}

// One real control serves the whole list: it sits on the current row while the delegate paints a
// likeness on the others. A click on a painted one comes back as controlPressed and makes its row
// current, which brings the real control there.
FilterListView::FilterListView(QWidget *parent)
    : QListView(parent)
{
    auto *delegate = new FilterRowDelegate(this);
    setItemDelegate(delegate);
    exposeRowControls(this, this);
    connect(delegate, &FilterRowDelegate::controlPressed, this,
            [this](const QPersistentModelIndex &index) { pressControl(index); });
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Filters"));
}

namespace {

bool isMoveKey(const QKeyEvent *event)
{
    // Arrow keys can carry the keypad modifier, so it is masked out before the comparison. Any
    // further modifier, such as Shift with Alt, makes it a different key.
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
           (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

} // namespace

bool FilterListView::event(QEvent *event)
{
    // Accepting the override claims the key for this view, so it arrives in keyPressEvent instead
    // of setting off a shortcut bound to the same keys.
    if (event->type() == QEvent::ShortcutOverride && isMoveKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

// In a list of four, Alt+Up on row 1 asks for destination 0. Alt+Down asks for 3, the gap after
// row 2, and the row ends up at 2.
void FilterListView::keyPressEvent(QKeyEvent *event)
{
    const bool up = event->key() == Qt::Key_Up;
    const bool down = event->key() == Qt::Key_Down;
    if (isMoveKey(event) && currentIndex().isValid()) {
        const int row = currentIndex().row();
        const int rows = model()->rowCount();
        // The destination counts rows before the move, as a drop does: below the next row is two further on.
        if (up && row > 0) {
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row - 1);
        } else if (down && row + 1 < rows) {
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row + 2);
        }
        // Also reached at either end of the list, where nothing moves: the key is used up, so the
        // base class does not act on it.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void FilterListView::setRowControl(FilterRowControl *control)
{
    m_control = control;
    // As a child of the viewport the control shares the coordinates of visualRect, which
    // placeControl relies on.
    control->setParent(viewport());
    if (auto *delegate = qobject_cast<FilterRowDelegate *>(itemDelegate())) {
        // Must come before placeControl, which takes the control's geometry from these sizes.
        delegate->setControlSizes(control->sizeFor(true), control->sizeFor(false));
    }
    placeControl();
}

// Gives -1 while no row carries the real control.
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

// A change to the control's own row must reach the control too, for instance when Hide has to
// become Show. Changes to other rows only need the base class's repaint.
void FilterListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    const int row = controlRow();
    if (row >= topLeft.row() && row <= bottomRight.row()) {
        placeControl();
    }
}

// The control is not an editor the view knows about, so it has to be placed again by hand whenever
// the view repositions its editors.
void FilterListView::updateEditorGeometries()
{
    QListView::updateEditorGeometries();
    placeControl();
}

// Brings the control, the delegate's control index and the current row into agreement. It can be
// called at any time, as it works from the present state and repeats harmlessly when nothing has
// changed.
void FilterListView::placeControl()
{
    auto *delegate = qobject_cast<FilterRowDelegate *>(itemDelegate());
    const auto *rows = qobject_cast<const FilterListModel *>(model());
    if (delegate == nullptr || rows == nullptr) {
        return;
    }
    // Without a control the index stays invalid, so the delegate paints every row's control
    // itself.
    const QModelIndex current = m_control != nullptr ? currentIndex() : QModelIndex();
    const QModelIndex before = delegate->controlIndex();
    if (current != before) {
        // Set before the two updates, because paint reads this index to decide which row to leave
        // without a painted control.
        delegate->setControlIndex(current);
        // The row the control left paints its own again; the row it reached stops painting one beneath it.
        update(before);
        update(current);
    }
    if (m_control == nullptr) {
        return;
    }
    // No current row, as in an empty list: the control is hidden, not deleted, and returns with
    // the next current row.
    if (!current.isValid()) {
        m_control->hide();
        return;
    }
    const FilterRow &shown = rows->row(current.row());
    if (!(m_control->row() == shown)) {
        m_control->setRow(shown);
    }
    // The width depends on the form, so the rectangle is worked out anew for the row now shown.
    m_control->setGeometry(delegate->controlRect(visualRect(current), shown.hasMenu));
    m_control->show();
}

// The order of this list is a contract with pressRowControl, which receives a position in it. All
// entries of a custom filter share one rectangle, since on screen they sit behind the same dots.
QList<RowControl> FilterListView::rowControls(const QModelIndex &index, const QRect &item) const
{
    const auto *rows = qobject_cast<const FilterListModel *>(model());
    const auto *delegate = qobject_cast<const FilterRowDelegate *>(itemDelegate());
    if (rows == nullptr || delegate == nullptr || !index.isValid()) {
        return {};
    }
    // The painted control is the menu's dots or the hide button; a screen reader gets the menu's entries at once.
    const FilterRow &row = rows->row(index.row());
    const QRect place = delegate->controlRect(item, row.hasMenu);
    const auto control = [&place](const QString &name, bool enabled = true) {
        RowControl made;
        made.name = name;
        made.rect = place;
        made.enabled = enabled;
        return made;
    };
    // Only this entry can be disabled, by the same test the real and the painted button use.
    const RowControl hide = control(hideTitle(row.hidden), row.hidden || row.canHide);
    if (!row.hasMenu) {
        return {hide};
    }
    return {control(QStringLiteral("Edit")), hide, control(QStringLiteral("Delete"))};
}

void FilterListView::pressRowControl(const QModelIndex &index, int control)
{
    // Built again so that the position is read against the row's present state. An invalid index
    // gives an empty list, and the range check below then returns before the row is read.
    const QList<RowControl> controls = rowControls(index, visualRect(index));
    const auto *rows = qobject_cast<const FilterListModel *>(model());
    if (rows == nullptr || control < 0 || control >= controls.size()) {
        return;
    }
    const FilterRow &row = rows->row(index.row());
    // Chosen by name, not number, because position 0 is Edit for a custom filter but Hide or Show
    // for a built-in.
    const QString &name = controls.at(control).name;
    if (name == QStringLiteral("Edit")) {
        emit editRequested(row.filter);
    } else if (name == QStringLiteral("Delete")) {
        emit deleteRequested(row.filter);
    } else {
        emit hiddenRequested(row.filter, !row.hidden);
    }
}

// Arrives queued from the delegate, so the row may be gone by now and the index invalid.
void FilterListView::pressControl(const QModelIndex &index)
{
    if (!index.isValid() || m_control == nullptr) {
        return;
    }
    // Making the row current runs currentChanged and so placeControl, which moves the real control
    // here and loads it with this row.
    setCurrentIndex(index);
    // If the control did not reach the row, pressing it would act on another filter.
    if (controlRow() != index.row()) {
        return;
    }
    if (m_control->row().hasMenu) {
        m_control->menuButton()->showMenu();
    } else if (m_control->toggleButton()->isEnabled()) {
        m_control->toggleButton()->click();
    }
}

// Wires a loop: a drag, key or control asks the Store for a change, the Store's signals run
// refresh, and the model takes over the new list. The pane itself does not alter rows on a
// request.
FiltersPane::FiltersPane(WorkspaceController &controller, QWidget *parent)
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
    // With PaddingX at 12 the margin is 8, and 8 + 12 gives the 20.
    listBox->setContentsMargins(20 - FilterRowDelegate::PaddingX, 0, 20 - FilterRowDelegate::PaddingX, 0);
    listBox->addWidget(m_list);
    column->addLayout(listBox, 1);
    auto *newLine = new QHBoxLayout(m_newFilterRow);
    newLine->setContentsMargins(20, 0, 20, 16);
    newLine->addWidget(m_newFilter);
    newLine->addStretch(1);
    column->addWidget(m_newFilterRow);
    // Without a Store the note stands alone at the top.
    column->addStretch(0);

    // m_store is read at the time of the move, so this one mover serves whichever Store is
    // attached and does nothing without one.
    m_model->setMover([this](const QSet<qsizetype> &sources, qsizetype destination) {
        if (m_store) {
            m_store->moveSidebarFilters(sources, destination);
        }
    });
    // The real control, the painted ones and a screen reader's actions all ask the same of the Store.
    connect(m_control, &FilterRowControl::editRequested, this, &FiltersPane::edit);
    connect(m_control, &FilterRowControl::hiddenRequested, this, &FiltersPane::setHidden);
    connect(m_control, &FilterRowControl::deleteRequested, this, &FiltersPane::remove);
    connect(m_list, &FilterListView::editRequested, this, &FiltersPane::edit);
    connect(m_list, &FilterListView::hiddenRequested, this, &FiltersPane::setHidden);
    connect(m_list, &FilterListView::deleteRequested, this, &FiltersPane::remove);
    // Tab goes from the list to the current row's control, then to "New filter…".
    QWidget::setTabOrder(m_list, m_control->menuButton());
    // Both forms are in the chain although one of them is hidden; Tab passes over the hidden one.
    QWidget::setTabOrder(m_control->menuButton(), m_control->toggleButton());
    QWidget::setTabOrder(m_control->toggleButton(), m_newFilter);
    connect(m_newFilter, &QPushButton::clicked, this, [this] {
        if (m_store) {
            editFilter(newCustomFilter(m_store->userId(), TimeContext::now()));
        }
    });
    connect(&controller, &WorkspaceController::storeChanged, this, &FiltersPane::attachStore);
    // The signal reports only later changes, so the Store that is already there is taken up here.
    attachStore();
}

FilterEditor *FiltersPane::editor() const
{
    return m_editor;
}

// Returns the one shared control after moving it to the row. A second call for another row moves
// the same object, so the earlier result then stands for the new row.
FilterRowControl *FiltersPane::controlOn(int row)
{
    m_list->setCurrentIndex(m_model->index(row));
    return m_control;
}

void FiltersPane::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    // The signals are connected only when the Store has changed; connecting the same one again
    // would run refresh twice per change.
    if (store != m_store) {
        if (m_store) {
            // Drops the old Store's connections while m_store still points to it, so its later
            // changes no longer reach this pane.
            m_store->disconnect(this);
        }
        m_store = store;
        if (m_editor) {
            // The open editor works on a filter of the Store being left, so it is dismissed
            // without saving.
            m_editor->reject();
        }
        if (m_store) {
            connect(m_store, &Store::customFiltersChanged, this, &FiltersPane::refresh);
            connect(m_store, &Store::settingsChanged, this, &FiltersPane::refresh);
            connect(m_store, &Store::projectsChanged, this, &FiltersPane::refresh);
        }
    }
    m_list->setVisible(m_store != nullptr);
    m_newFilterRow->setVisible(m_store != nullptr);
    // Also runs without a Store, to empty the model.
    refresh();
}

// Rebuilds the full list for any of the three signals; projects matter because the summaries name
// them. That is cheap for the view, since setRows applies only the differences and the current row
// keeps its place and control.
void FiltersPane::refresh()
{
    m_model->setRows(m_store ? filterRows(m_store->customFilters(), m_store->settings(), m_store->projects())
                             : QList<FilterRow>());
}

void FiltersPane::edit(const TaskFilter &filter)
{
    if (m_store) {
        // Fetched by id at this moment, so the editor starts from the Store's present version and
        // not from what the row showed. A filter deleted since the press opens nothing.
        if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
            editFilter(*custom);
        }
    }
}

void FiltersPane::setHidden(const TaskFilter &filter, bool hidden)
{
    if (m_store) {
        m_store->setFilterHidden(filter, hidden);
    }
}

void FiltersPane::remove(const TaskFilter &filter)
{
    if (m_store) {
        // Looked up again for the same reason as in edit: the request was queued, and the filter
        // may have gone in the meantime.
        if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
            m_store->deleteCustomFilter(*custom);
        }
    }
}

// Serves both "New filter…" and Edit, and allows one editor at a time: a request while one is open
// is dropped.
void FiltersPane::editFilter(const CustomFilter &filter)
{
    if (!m_store || m_editor) {
        return;
    }
    // Whether the Store holds the id decides between adding and saving, so callers need not say
    // which they mean.
    const bool isNew = !m_store->customFilter(filter.id).has_value();
    m_editor = new FilterEditor(*m_store, filter, isNew, this);
    // The callback empties m_editor; while it is set, the check above turns every further request
    // away.
    m_editor->present(this, [this] { m_editor.clear(); });
}

} // namespace tandro
