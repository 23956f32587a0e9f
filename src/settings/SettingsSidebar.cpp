// The settings sidebar: its rows, their drawing and the list that follows the session and the Store.
#include "settings/SettingsSidebar.h"

#include "settings/Avatar.h"
#include "store/SessionController.h"
#include "store/Store.h"
#include "ui/SettingsIcon.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>

namespace tandro {

// Keeps the list of settings panes in step with the session, the Store and the user's choice.
// Changes from outside arrive in follow(), which renews the model's address and rows and then
// selects the chosen pane again. A selection made in the view goes the other way, through
// selectionMoved(), which records it and emits chosenChanged. m_selecting tells the two apart
// while selectChosen() changes the selection itself. The delegate reads panes and groups straight
// from the model, and its paint and sizeHint must agree on the gap above a group.
QList<SettingsPane> settingsSidebarPanes(const Store *store, std::optional<SettingsPane> chosen)
{
    // An empty choice never equals a pane, so with no store and nothing chosen this is false. With
    // no store but usage chosen it is true, and the row stays.
    const bool showsUsage = (store != nullptr && !store->usageListeners().isEmpty()) || chosen == SettingsPane::usage;
    QList<SettingsPane> panes;
    for (const SettingsPane pane : allSettingsPanes()) {
        if (pane != SettingsPane::usage || showsUsage) {
            panes.append(pane);
        }
    }
    return panes;
}

QString sidebarAccountText(const std::optional<QString> &email)
{
    return email.value_or(QStringLiteral("Not signed in"));
}

SettingsSidebarModel::SettingsSidebarModel(QObject *parent)
    : QAbstractListModel(parent)
{}

// Changes single rows instead of resetting the model, so the view's selection and current row
// carry over for the panes that stay. Both the old and the new list must be in the order of
// allSettingsPanes and hold no pane twice.
void SettingsSidebarModel::setPanes(const QList<SettingsPane> &panes)
{
    // Both lists keep the panes' one order, so removing what goes and inserting what comes leaves them equal.
    for (int row = int(m_panes.size()) - 1; row >= 0; --row) {
        // Runs from the last row up, so a removal doesn't shift the rows still to be looked at.
        if (!panes.contains(m_panes[row])) {
            beginRemoveRows({}, row, row);
            m_panes.removeAt(row);
            endRemoveRows();
        }
    }
    for (int row = 0; row < panes.size(); ++row) {
        // With A, C held and A, B, C wanted, row 1 holds C, so B goes in there; C moves to row 2
        // and matches on the next turn.
        if (row >= m_panes.size() || m_panes[row] != panes[row]) {
            beginInsertRows({}, row, row);
            m_panes.insert(row, panes[row]);
            endInsertRows();
        }
    }
}

void SettingsSidebarModel::setEmail(const std::optional<QString> &email)
{
    if (email == m_email) {
        return;
    }
    m_email = email;
    const int row = rowOf(SettingsPane::account);
    // The account row can be missing: on the first follow() the address is set before any panes
    // are, and rowOf gives -1.
    if (row >= 0) {
        emit dataChanged(index(row), index(row));
    }
}

bool SettingsSidebarModel::startsGroup(int row) const
{
    // The test for row 0 comes first, as that row has none above it to compare with. The row must
    // be a listed one.
    return row > 0 && settingsPaneGroup(m_panes.at(row)) != settingsPaneGroup(m_panes.at(row - 1));
}

int SettingsSidebarModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_panes.size());
}

QVariant SettingsSidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_panes.size()) {
        return {};
    }
    const SettingsPane pane = m_panes.at(index.row());
    const bool isAccount = pane == SettingsPane::account;
    switch (role) {
    case Qt::DisplayRole:
        return isAccount ? sidebarAccountText(m_email) : settingsPaneTitle(pane);
    case Qt::AccessibleTextRole:
        // The account row stands for the Account pane: a screen reader says so before the address.
        return isAccount ? settingsPaneTitle(pane) + QStringLiteral(", ") + sidebarAccountText(m_email)
                         : settingsPaneTitle(pane);
    case PaneRole:
        return int(pane);
    case GroupStartRole:
        return startsGroup(index.row());
    default:
        return {};
    }
}

void SettingsSidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SettingsSidebarModel *>(index.model());
    // The cast needs this very model. Behind a proxy model it would fail, and rows would stay
    // blank at the plain height sizeHint falls back to.
    if (model == nullptr) {
        return;
    }
    const SettingsPane pane = model->pane(index.row());
    QRect row = option.rect;
    if (model->startsGroup(index.row())) {
        // The gap is part of the row's own height, added in sizeHint. A pane row that opens a
        // group is 28 + 12 = 40 high; moving the top down by 12 leaves 28, and the 1 px trim above
        // and below makes the shape 26 high.
        row.setTop(row.top() + GroupGap);
    }
    const QRectF area = QRectF(row).adjusted(Inset, 1, -Inset, -1);
    const QPalette &palette = option.palette;
    const bool viewFocused = option.widget != nullptr && option.widget->hasFocus();
    const bool selected = (option.state & QStyle::State_Selected) != 0;

    // The view paints its other rows with the same painter, so the hint, pen and font set here are
    // undone by restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(area, 6, 6);
    if (selected) {
        // The strong colour means the list has the keyboard. Without focus the chosen row stays
        // marked, but in the separator colour and with ordinary text.
        painter->fillPath(shape, viewFocused ? Theme::selection(palette) : Theme::separator(palette));
    } else if (viewFocused && (option.state & QStyle::State_HasFocus) != 0) {
        // The keyboard's place when nothing is chosen.
        painter->setPen(QPen(Theme::withOpacity(Theme::accent(palette), 0.7), 2));
        painter->drawPath(shape);
    }
    const QColor text =
        selected && viewFocused ? palette.color(QPalette::HighlightedText) : Theme::label(palette, Hierarchy::primary);

    const bool isAccount = pane == SettingsPane::account;
    const qreal iconSize = isAccount ? 38 : 20;
    const QRectF iconArea(area.left() + 8, area.top(), iconSize, area.height());
    if (isAccount) {
        Avatar::paint(*painter, iconArea, avatarLetter(model->email()), iconSize, palette);
    } else {
        SettingsIcon::paint(*painter, iconArea, settingsPaneSymbol(pane), settingsPaneColor(pane), iconSize, palette);
    }
    const QFont font = Theme::font(isAccount ? TextStyle::headline : TextStyle::body);
    painter->setFont(font);
    painter->setPen(text);
    // The icon starts 8 px in, the text 10 px after it, and 8 px stay free on the right. In a row
    // 230 wide the shape is 210 wide, which leaves 210 - 8 - 20 - 10 - 8 = 164 for a pane's title
    // and 146 for the address.
    const QRectF textArea(iconArea.right() + 10, area.top(), area.right() - 8 - iconArea.right() - 10, area.height());
    const QString title = index.data(Qt::DisplayRole).toString();
    // An address is cut in the middle so that its start and its domain both stay readable.
    const QString shown =
        QFontMetrics(font).elidedText(title, isAccount ? Qt::ElideMiddle : Qt::ElideRight, int(textArea.width()));
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

// The width is 0 because the list stretches its rows to the viewport; only the height counts. It
// must include the same GroupGap that paint takes off.
QSize SettingsSidebarDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SettingsSidebarModel *>(index.model());
    if (model == nullptr) {
        return {0, RowHeight};
    }
    const bool isAccount = model->pane(index.row()) == SettingsPane::account;
    return {0, (isAccount ? AccountRowHeight : RowHeight) + (model->startsGroup(index.row()) ? GroupGap : 0)};
}

SettingsSidebar::SettingsSidebar(SessionController &session, WorkspaceController &controller, QWidget *parent)
    : QListView(parent)
    , m_session(&session)
    , m_controller(&controller)
    , m_model(new SettingsSidebarModel(this))
{
    setModel(m_model);
    setItemDelegate(new SettingsSidebarDelegate(this));
    setFixedWidth(Width);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(0);
    viewport()->setBackgroundRole(QPalette::AlternateBase);
    setAccessibleName(QStringLiteral("Settings"));

    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &SettingsSidebar::selectionMoved);
    connect(&session, &SessionController::emailChanged, this, &SettingsSidebar::follow);
    connect(&controller, &WorkspaceController::storeChanged, this, &SettingsSidebar::followStore);
    // Fills the list for the first time and connects to a store that is already there; the signals
    // above tell only of later changes.
    followStore();
}

void SettingsSidebar::followStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    if (store != m_store) {
        // The old store must stop driving this list before the new one is connected. When the
        // store is the same one, its connection is left alone, so it is never doubled.
        disconnect(m_listenersConnection);
        m_store = store;
        if (store != nullptr) {
            m_listenersConnection = connect(store, &Store::listenersChanged, this, &SettingsSidebar::follow);
        }
    }
    follow();
}

void SettingsSidebar::follow()
{
    m_model->setEmail(m_session ? m_session->email() : std::nullopt);
    // The rows have to be right before selectChosen() looks up the chosen pane's row among them.
    m_model->setPanes(settingsSidebarPanes(m_store, m_chosen));
    selectChosen();
}

void SettingsSidebar::setChosen(std::optional<SettingsPane> pane)
{
    m_chosen = pane;
    follow();
}

void SettingsSidebar::selectChosen()
{
    const int row = m_chosen ? m_model->rowOf(*m_chosen) : -1;
    const QModelIndex wanted = row >= 0 ? m_model->index(row) : QModelIndex();
    const QModelIndexList selected = selectionModel()->selectedRows();
    // Nothing to do when the selection already fits, so a refresh leaves the keyboard's place
    // where it was.
    if ((wanted.isValid() && selected == QModelIndexList{wanted}) || (!wanted.isValid() && selected.isEmpty())) {
        return;
    }
    // The selection model signals during the calls below, and the flag makes selectionMoved()
    // ignore that.
    m_selecting = true;
    if (wanted.isValid()) {
        // Moves the current row along with the selection, so Up and Down go on from the chosen
        // pane.
        selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
    } else {
        // Clears the selection but not the current row, which is the case where paint draws the
        // focus outline.
        selectionModel()->clearSelection();
    }
    m_selecting = false;
}

void SettingsSidebar::selectionMoved()
{
    if (m_selecting) {
        return;
    }
    const QModelIndexList selected = selectionModel()->selectedRows();
    // The pane is read from its row now, as the setPanes call below may shift the rows.
    const std::optional<SettingsPane> pane =
        selected.isEmpty() ? std::nullopt : std::optional(m_model->pane(selected.first().row()));
    if (pane == m_chosen) {
        return;
    }
    // Must be set before the rows are worked out again, because the usage row depends on it.
    m_chosen = pane;
    // Usage Limits leaves once another pane is chosen and no machine reports usage.
    m_model->setPanes(settingsSidebarPanes(m_store, m_chosen));
    // Comes last, so whoever listens finds chosen() and the rows already up to date.
    emit chosenChanged(pane);
}

} // namespace tandro
