// The Filters pane.
#include "settings/MacFilterSettings.h"

#include "platform/TimeContext.h"
#include "settings/MacFilterEditor.h"
#include "store/Store.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "workspace/MacController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro {

namespace {

const QString Note =
    QStringLiteral("Drag to reorder. Custom filters sync to every device and can be edited or removed; "
                   "the built-ins stay. Any filter can be hidden (one always shows).");

QString hideTitle(bool hidden)
{
    return hidden ? QStringLiteral("Show") : QStringLiteral("Hide");
}

} // namespace

CustomFilter newCustomFilter(const QUuid &userId, const QDateTime &now)
{
    CustomFilter filter;
    filter.id = QUuid::createUuid();
    filter.userId = userId;
    filter.query = TaskQuery();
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

    // Later, not now: a delete or a move of the row replaces this control while its menu or button still runs.
    auto later = [this](auto emitter) { QMetaObject::invokeMethod(this, emitter, Qt::QueuedConnection); };
    connect(m_edit, &QAction::triggered, this, [this, later] { later([this] { emit editRequested(m_row.filter); }); });
    auto toggle = [this, later] { later([this] { emit hiddenRequested(m_row.filter, !m_row.hidden); }); };
    connect(m_hide, &QAction::triggered, this, toggle);
    connect(m_toggleButton, &QPushButton::clicked, this, toggle);
    connect(m_delete, &QAction::triggered, this,
            [this, later] { later([this] { emit deleteRequested(m_row.filter); }); });
}

void FilterRowControl::setRow(const FilterRow &row)
{
    m_row = row;
    m_menuButton->setVisible(row.hasMenu);
    m_toggleButton->setVisible(!row.hasMenu);
    const bool hideEnabled = row.hidden || row.canHide;
    m_hide->setText(hideTitle(row.hidden));
    m_hide->setEnabled(hideEnabled);
    m_toggleButton->setText(hideTitle(row.hidden));
    m_toggleButton->setEnabled(hideEnabled);
    m_toggleButton->setAccessibleDescription(row.title);
    m_menuButton->setAccessibleDescription(row.title);
    if (row.hasMenu && m_menuButton->icon().isNull()) {
        m_menuButton->setIcon(QIcon(
            Symbols::pixmap(u"ellipsis", 14, Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF())));
    }
}

QSize FilterRowControl::sizeHint() const
{
    return m_row.hasMenu ? m_menuButton->sizeHint() : m_toggleButton->sizeHint();
}

FilterListView::FilterListView(QWidget *parent)
    : QListView(parent)
{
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
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier &&
           (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

} // namespace

bool FilterListView::event(QEvent *event)
{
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
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row - 1);
        } else if (down && row + 1 < rows) {
            model()->moveRows(QModelIndex(), row, 1, QModelIndex(), row + 2);
        }
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

MacFilterSettings::MacFilterSettings(MacController &controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_note(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_model(new FilterListModel(this))
    , m_list(new FilterListView)
    , m_newFilter(new QPushButton(QStringLiteral("New filter…")))
    , m_newFilterRow(new QWidget)
{
    m_note->setText(Note);
    m_note->setWordWrap(true);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new FilterRowDelegate(m_list));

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
    column->addLayout(listBox, 1);
    auto *newLine = new QHBoxLayout(m_newFilterRow);
    newLine->setContentsMargins(20, 0, 20, 16);
    newLine->addWidget(m_newFilter);
    newLine->addStretch(1);
    column->addWidget(m_newFilterRow);
    // Without a Store the note stands alone at the top.
    column->addStretch(0);

    m_model->setMover([this](const QSet<qsizetype> &sources, qsizetype destination) {
        if (m_store) {
            m_store->moveSidebarFilters(sources, destination);
        }
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { addControls(first, last); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { updateControls(from.row(), to.row()); });
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &MacFilterSettings::restackTabOrder);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MacFilterSettings::restackTabOrder);
    connect(m_newFilter, &QPushButton::clicked, this, [this] {
        if (m_store) {
            editFilter(newCustomFilter(m_store->userId(), TimeContext::now()));
        }
    });
    connect(&controller, &MacController::storeChanged, this, &MacFilterSettings::attachStore);
    attachStore();
}

MacFilterEditor *MacFilterSettings::editor() const
{
    return m_editor;
}

FilterRowControl *MacFilterSettings::control(int row) const
{
    return qobject_cast<FilterRowControl *>(m_list->indexWidget(m_model->index(row)));
}

void MacFilterSettings::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    if (store != m_store) {
        if (m_store) {
            m_store->disconnect(this);
        }
        m_store = store;
        if (m_editor) {
            m_editor->reject();
        }
        if (m_store) {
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

void MacFilterSettings::addControls(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        auto *control = new FilterRowControl;
        control->setRow(m_model->rows().at(row));
        connect(control, &FilterRowControl::editRequested, this, [this](const TaskFilter &filter) {
            if (m_store) {
                if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
                    editFilter(*custom);
                }
            }
        });
        connect(control, &FilterRowControl::hiddenRequested, this, [this](const TaskFilter &filter, bool hidden) {
            if (m_store) {
                m_store->setFilterHidden(filter, hidden);
            }
        });
        connect(control, &FilterRowControl::deleteRequested, this, [this](const TaskFilter &filter) {
            if (m_store) {
                if (const std::optional<CustomFilter> custom = m_store->customFilter(filter.customFilterId())) {
                    m_store->deleteCustomFilter(*custom);
                }
            }
        });
        m_list->setIndexWidget(m_model->index(row), control);
    }
    restackTabOrder();
}

void MacFilterSettings::updateControls(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        if (FilterRowControl *rowControl = control(row)) {
            rowControl->setRow(m_model->rows().at(row));
        }
    }
}

void MacFilterSettings::restackTabOrder()
{
    // Tab goes down the rows' controls in the order shown, then to "New filter…".
    QWidget *previous = m_list;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (FilterRowControl *rowControl = control(row)) {
            QWidget *focus = rowControl->row().hasMenu ? static_cast<QWidget *>(rowControl->menuButton())
                                                       : rowControl->toggleButton();
            QWidget::setTabOrder(previous, focus);
            previous = focus;
        }
    }
    QWidget::setTabOrder(previous, m_newFilter);
}

void MacFilterSettings::editFilter(const CustomFilter &filter)
{
    if (!m_store || m_editor) {
        return;
    }
    const bool isNew = !m_store->customFilter(filter.id).has_value();
    m_editor = new MacFilterEditor(*m_store, filter, isNew, this);
    m_editor->present(this, [this] { m_editor.clear(); });
}

} // namespace tandro
