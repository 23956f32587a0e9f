// The request sheet's painted comments.
#include "feedback/FeedbackCommentList.h"

#include "feedback/FeedbackRows.h"
#include "ui/RowControls.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace tandro {

namespace {

constexpr double CommentFocusRadius = 6;

// Gives the badge and the age joined by a comma, or the age alone when the comment has no badge.
QString commentDescription(const FeedbackComment &comment)
{
    const QString badge = feedbackBadgeText(feedbackCommentBadge(comment));
    const QString age = feedbackAge(comment.createdAt);
    return badge.isEmpty() ? age : badge + QStringLiteral(", ") + age;
}

} // namespace

// A comment: named by its text, its badge and age as its description; "Delete Comment" where it is offered.
class FeedbackCommentAccessible final : public FeedbackListItemAccessible
{
public:
    // The interface holds the comment's id, not its row, so it still means the same comment after
    // rows are added, removed or moved.
    FeedbackCommentAccessible(FeedbackCommentList *list, const QUuid &id)
        : FeedbackListItemAccessible(list, id, QAccessible::ListItem)
    {}

    // The cast holds because the constructor takes nothing but a FeedbackCommentList.
    FeedbackCommentList *list() const { return static_cast<FeedbackCommentList *>(m_list.data()); }
    // Looked up afresh at each call; -1 when the list is gone or no longer has the comment.
    int row() const override { return m_list ? list()->rowOfId(m_id) : -1; }
    QRect area() const override { return list()->rowRect(row()); }
    bool isFocused() const override { return list()->focusRow() == row(); }

    QString text(QAccessible::Text type) const override
    {
        // Without this check a removed comment would have row -1, and comment(row()) would read
        // outside the list.
        if (!isValid()) {
            return QString();
        }
        const FeedbackComment &comment = list()->comment(row());
        if (type == QAccessible::Name) {
            return comment.body;
        }
        if (type == QAccessible::Description) {
            return commentDescription(comment);
        }
        return QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = FeedbackListItemAccessible::state();
        state.selectableText = true;
        return state;
    }

    QStringList actionNames() const override
    {
        // Where deleting is offered the order is delete, set focus, show menu; elsewhere set focus
        // is the one action. The menu is left out there because openMenu opens nothing for such a
        // row.
        QStringList names{setFocusAction()};
        if (isValid() && list()->offersDelete(row())) {
            names.prepend(QString(FeedbackCommentList::DeleteAction));
            names.append(showMenuAction());
        }
        return names;
    }
    void doAction(const QString &name) override
    {
        if (!isValid()) {
            return;
        }
        const int at = row();
        // Deleting and the menu act the way every list row acts on a screen reader's request (actOnRequest).
        const QPointer<FeedbackCommentList> on = list();
        if (name == FeedbackCommentList::DeleteAction) {
            // The id and a guarded pointer are captured instead of the row, and both are checked
            // again when the action runs. If the comment has gone by then, rowOfId gives -1 and
            // deleteAt does nothing.
            actOnRequest(on, [on, id = m_id] {
                if (on != nullptr) {
                    on->deleteAt(on->rowOfId(id));
                }
            });
        } else if (name == showMenuAction()) {
            actOnRequest(on, [on, id = m_id] {
                const int now = on != nullptr ? on->rowOfId(id) : -1;
                if (now >= 0) {
                    // The menu opens 16 pixels right of and 12 below the row's corner, the same
                    // place as when it is opened from the keyboard.
                    on->openMenu(now, on->viewport()->mapToGlobal(on->rowRect(now).topLeft() + QPoint(16, 12)));
                }
            });
        } else if (name == setFocusAction()) {
            // Taking the keyboard focus can first settle on the first row through focusInEvent
            // when no row was focused; setFocusRow then moves it to this comment.
            list()->setFocus(Qt::OtherFocusReason);
            list()->setFocusRow(at);
        }
    }
};

FeedbackCommentModel::FeedbackCommentModel(QObject *parent)
    : FeedbackRecordModel<FeedbackComment>(parent)
{}

// Gives the body for display and for screen readers, and the whole record under CommentRole, which
// the delegate needs to paint and measure a row.
QVariant FeedbackCommentModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= comments().size()) {
        return QVariant();
    }
    const FeedbackComment &comment = comments()[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return comment.body;
    }
    if (role == CommentRole) {
        return QVariant::fromValue(comment);
    }
    return QVariant();
}

void FeedbackCommentDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const FeedbackComment comment = index.data(FeedbackCommentModel::CommentRole).value<FeedbackComment>();
    const auto *list = qobject_cast<const FeedbackCommentList *>(option.widget);
    // An empty range and the option's own focus flag serve when the option's widget is not a
    // FeedbackCommentList. Otherwise the list decides both, since it keeps the focused row and the
    // selection itself.
    std::pair<int, int> selection{0, 0};
    bool focused = option.state.testFlag(QStyle::State_HasFocus);
    if (list != nullptr) {
        selection = list->selectionIn(index.row());
        focused = list->hasFocus() && list->focusRow() == index.row();
    }
    painter->save();
    // The row paints from its own origin, so the painter is moved to the row's corner; restore()
    // undoes this before the next row.
    painter->translate(option.rect.topLeft());
    const FeedbackCommentRow row(comment, option.rect.width());
    row.paint(*painter, option.palette, selection);
    if (focused) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Theme::accent(option.palette), 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on the outline, so moving the outline in by 1 keeps the
        // ring inside the row. In a row of 300 by 50 it runs from (1, 1) to (299, 49) and its
        // stroke reaches exactly to the edges.
        painter->drawRoundedRect(QRectF(0, 0, option.rect.width(), row.height()).adjusted(1, 1, -1, -1),
                                 CommentFocusRadius, CommentFocusRadius);
    }
    painter->restore();
}

// The height follows from the width the text wraps at, so the option's rect must already have the
// row's real width; its height is not read.
QSize FeedbackCommentDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const FeedbackComment comment = index.data(FeedbackCommentModel::CommentRole).value<FeedbackComment>();
    return QSize(option.rect.width(), FeedbackCommentRow::heightFor(comment, option.rect.width()));
}

FeedbackCommentList::FeedbackCommentList(FeedbackCommentModel &model, QWidget *parent)
    : FeedbackListView(parent)
    , m_model(model)
    , m_delegate(new FeedbackCommentDelegate(this))
{
    // Move events are needed with no button held too, so the pointer can change shape over a
    // comment's text.
    viewport()->setMouseTracking(true);
    setItemDelegate(m_delegate);
    setModel(&m_model);
    // Runs after the model has dropped the rows, so looking up an id there tells whether its
    // comment is gone. Interfaces are dropped earlier, in rowsAboutToBeRemoved, while the ids can
    // still be read.
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { rowsRemovedAt(first, last); });
    // A move puts the kept heights out of order, so all rows are measured again. Focus and
    // selection are held by id and stay with their comments.
    connect(&m_model, &QAbstractItemModel::rowsMoved, this, &FeedbackCommentList::reset);
    reset();
}

FeedbackCommentList::~FeedbackCommentList() = default;

// Decides for each comment whether deleting is offered; an empty function offers it nowhere.
void FeedbackCommentList::setDeletable(std::function<bool(const FeedbackComment &)> deletable)
{
    m_deletable = std::move(deletable);
    viewport()->update();
}

bool FeedbackCommentList::offersDelete(int row) const
{
    // The range is checked before the comment is read, so callers may pass the -1 that a failed
    // lookup gives.
    return row >= 0 && row < rowCount() && m_deletable && m_deletable(comment(row));
}

int FeedbackCommentList::rowOfId(const QUuid &id) const
{
    const int row = m_model.rowOf(id);
    return row >= 0 && row < rowCount() ? row : -1;
}

// Worked out from the focused id at each call; -1 when nothing has been focused or that comment is
// no longer listed.
int FeedbackCommentList::focusRow() const
{
    return m_focusId ? rowOfId(*m_focusId) : -1;
}

// Moves the focus to a row, scrolls to it and announces it to screen readers. A row out of range
// leaves the focus where it was.
void FeedbackCommentList::setFocusRow(int row)
{
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // Read before the id changes, since the old row must be repainted to lose its ring.
    const int before = focusRow();
    m_focusId = comment(row).id;
    repaintRow(before);
    repaintRow(row);
    reveal(row);
    announceFocus(accessibleFocus());
}

int FeedbackCommentList::measure(int row) const
{
    QStyleOptionViewItem option;
    // Only the width matters for measuring. It is at least 1, so a viewport without width yet
    // still gives the text a width to wrap at.
    option.rect = QRect(0, 0, std::max(1, viewport()->width()), 0);
    return m_delegate->sizeHint(option, m_model.index(row)).height();
}

// Measures every row again at the present width. m_heights must already have an entry for each
// row, as this writes by index.
void FeedbackCommentList::relayOut()
{
    // Recorded before applyHeight, whose setFixedHeight can bring a resizeEvent; that one then
    // finds the width unchanged and does not lay out again.
    m_width = std::max(1, viewport()->width());
    for (int row = 0; row < rowCount(); ++row) {
        m_heights[size_t(row)] = measure(row);
    }
    // Must come before applyHeight, which reads tops() and would otherwise take the old total.
    m_topsStale = true;
    applyHeight();
    viewport()->update();
}

// Gives the top of each row and, as one extra last entry, the height of the whole list, rebuilt
// only after a change has marked it stale. Heights 40 and 60 give 0, 40 + Spacing and 100 +
// Spacing.
const std::vector<int> &FeedbackCommentList::tops() const
{
    if (m_topsStale) {
        m_tops.resize(m_heights.size() + 1);
        int top = 0;
        for (size_t row = 0; row < m_heights.size(); ++row) {
            m_tops[row] = top;
            top += m_heights[row] + Spacing;
        }
        // The loop adds a gap after each row, so the one after the last row is taken off again. An
        // empty list gets the single entry 0.
        m_tops[m_heights.size()] = m_heights.empty() ? 0 : top - Spacing;
        m_topsStale = false;
    }
    return m_tops;
}

// Makes the widget as tall as all its rows together. Each change of m_heights must mark the tops
// stale and then call this.
void FeedbackCommentList::applyHeight()
{
    const int height = tops().back();
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
    // An empty list takes no focus, so Tab passes it by.
    setFocusPolicy(rowCount() > 0 ? Qt::StrongFocus : Qt::NoFocus);
}

QSize FeedbackCommentList::sizeHint() const
{
    return QSize(QAbstractItemView::sizeHint().width(), tops().back());
}

QSize FeedbackCommentList::minimumSizeHint() const
{
    return QSize(0, tops().back());
}

// The row's place in the viewport, or an empty rectangle for a row out of range, which bodyRect
// and textPosition rely on to give nothing.
QRect FeedbackCommentList::rowRect(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return QRect();
    }
    return QRect(0, tops()[size_t(row)], viewport()->width(), m_heights[size_t(row)]);
}

QRect FeedbackCommentList::bodyRect(int row) const
{
    const QRect area = rowRect(row);
    if (!area.isValid()) {
        return QRect();
    }
    return FeedbackCommentRow(comment(row), area.width()).bodyRect().translated(area.topLeft());
}

QRect FeedbackCommentList::visualRect(const QModelIndex &index) const
{
    return index.isValid() ? rowRect(index.row()) : QRect();
}

// Only the height of the point counts, not how far left or right it is. A point in the gap between
// two rows belongs to neither and gives -1.
int FeedbackCommentList::rowAt(const QPoint &point) const
{
    const std::vector<int> &edges = tops();
    for (int row = 0; row < rowCount(); ++row) {
        if (point.y() >= edges[size_t(row)] && point.y() < edges[size_t(row)] + m_heights[size_t(row)]) {
            return row;
        }
    }
    return -1;
}

QModelIndex FeedbackCommentList::indexAt(const QPoint &point) const
{
    const int row = rowAt(point);
    return row >= 0 ? m_model.index(row) : QModelIndex();
}

// Turns a point into a place in the comment's text. Without nearest, a point outside the body
// gives nothing, so a press there starts no selection. With nearest, it is held to the text, so a
// drag may leave the body: above it gives 0, below it the end of the last line.
std::optional<int> FeedbackCommentList::textPosition(int row, const QPoint &point, bool nearest) const
{
    const QRect body = bodyRect(row);
    if (!body.isValid() || (!nearest && !body.contains(point))) {
        return std::nullopt;
    }
    const std::unique_ptr<QTextLayout> layout = FeedbackCommentRow(comment(row), rowRect(row).width()).bodyLayout();
    const QPointF local = point - body.topLeft();
    if (layout->lineCount() == 0) {
        return 0;
    }
    if (local.y() < 0) {
        return 0;
    }
    for (int index = 0; index < layout->lineCount(); ++index) {
        const QTextLine line = layout->lineAt(index);
        if (local.y() < line.rect().bottom() || index == layout->lineCount() - 1) {
            if (local.y() >= line.rect().bottom()) {
                return line.textStart() + line.textLength();
            }
            return line.xToCursor(local.x());
        }
    }
    return int(comment(row).body.size());
}

// Gives the selection in text order, whichever way it was dragged: an anchor of 12 and a cursor of
// 5 give 5 and 12. A row without the selection gets an empty range.
std::pair<int, int> FeedbackCommentList::selectionIn(int row) const
{
    if (!m_selection || rowOfId(m_selection->id) != row) {
        return {0, 0};
    }
    return {std::min(m_selection->anchor, m_selection->cursor), std::max(m_selection->anchor, m_selection->cursor)};
}

int FeedbackCommentList::selectionRow() const
{
    // A plain click on text leaves anchor and cursor equal, which counts as no selection.
    if (!m_selection || m_selection->anchor == m_selection->cursor) {
        return -1;
    }
    return rowOfId(m_selection->id);
}

QString FeedbackCommentList::selectedText() const
{
    const int row = selectionRow();
    if (row < 0) {
        return QString();
    }
    const auto [from, to] = selectionIn(row);
    return comment(row).body.mid(from, to - from);
}

void FeedbackCommentList::clearSelection()
{
    if (!m_selection) {
        return;
    }
    // The row must be found before the reset, because the selection holds the id it is found by.
    const int row = rowOfId(m_selection->id);
    m_selection.reset();
    repaintRow(row);
}

// Copies the selected text, or the focused comment's whole body when nothing is selected. With
// neither, the clipboard keeps what it had.
void FeedbackCommentList::copy() const
{
    QString text = selectedText();
    if (text.isEmpty() && focusRow() >= 0) {
        text = comment(focusRow()).body;
    }
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

void FeedbackCommentList::repaintRow(int row)
{
    if (row >= 0 && row < rowCount()) {
        // Reaches 2 pixels above and below the row, as paintEvent does when it decides which rows
        // an area touches. Rows out of range are skipped, so callers can pass an earlier focus row
        // unchecked.
        viewport()->update(rowRect(row).adjusted(0, -2, 0, 2));
    }
}

void FeedbackCommentList::reveal(int row)
{
    // A long comment shows from its top.
    const QRect area = rowRect(row);
    // Asks for at most the top 40 pixels: a row 300 high gives 40, one 24 high gives all 24.
    const int shown = std::min(area.height(), 40);
    FeedbackListView::reveal(QRect(area.left(), area.top(), area.width(), shown), shown / 2);
}

int FeedbackCommentList::accessibleRowOf(const QAccessibleInterface *child) const
{
    // An interface of another kind, or none, makes the cast give null and the answer -1.
    const auto *comment = dynamic_cast<const FeedbackCommentAccessible *>(child);
    return comment != nullptr ? comment->row() : -1;
}

void FeedbackCommentList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    QStyleOptionViewItem option;
    // Fills in the palette and the widget from this view; the delegate finds the list, and with it
    // the selection and focus, through that widget.
    initViewItemOption(&option);
    for (int row = 0; row < rowCount(); ++row) {
        const QRect at = rowRect(row);
        // Rows lie from top to bottom, so once one starts below the area the rest do too.
        if (at.top() > area.bottom()) {
            break;
        }
        if (!at.adjusted(0, -2, 0, 2).intersects(area)) {
            continue;
        }
        option.rect = at;
        m_delegate->paint(&painter, option, m_model.index(row));
    }
}

// A left press on text starts a selection there, and a press with any button focuses the comment
// under it. A press in a gap clears the selection and is ignored, so the parent can have it.
void FeedbackCommentList::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    if (row < 0) {
        clearSelection();
        event->ignore();
        return;
    }
    // Other buttons leave the selection alone, so a right click can still open the menu to copy
    // it.
    if (event->button() == Qt::LeftButton) {
        clearSelection();
        if (const auto position = textPosition(row, at, false)) {
            m_selection = Selection{comment(row).id, *position, *position};
            m_selecting = true;
        }
    }
    const int before = focusRow();
    // Set before setFocus, so focusInEvent finds a focused row and does not fall back to the first
    // one. setFocusRow is not used because it would scroll the row while it is being pressed.
    m_focusId = comment(row).id;
    setFocus(Qt::MouseFocusReason);
    repaintRow(before);
    repaintRow(row);
    announceFocus(accessibleFocus());
    event->accept();
}

void FeedbackCommentList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int hovered = rowAt(at);
    viewport()->setCursor(hovered >= 0 && bodyRect(hovered).contains(at) ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (!m_selecting || !m_selection || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const int row = rowOfId(m_selection->id);
    // Asks for the nearest place, so the selection goes on following the pointer outside the body
    // but stays within the comment it began in.
    if (const auto position = textPosition(row, at, true)) {
        m_selection->cursor = *position;
        repaintRow(row);
    }
    event->accept();
}

void FeedbackCommentList::mouseReleaseEvent(QMouseEvent *event)
{
    m_selecting = false;
    event->accept();
}

void FeedbackCommentList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    const auto position = row >= 0 ? textPosition(row, at, false) : std::nullopt;
    // Off the text, or with another button, a double click acts as a single press.
    if (!position || event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    // The word under the pointer.
    const QString &text = comment(row).body;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(std::min<int>(*position, int(text.size())));
    // A place that starts a word is kept; any other goes back to the boundary before it. In "big
    // red car", place 5 goes back to 4 and the next boundary is 7, which selects "red"; place 4
    // already starts that word.
    const int start = words.isAtBoundary() && words.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)
                          ? int(words.position())
                          : int(std::max<qsizetype>(0, words.toPreviousBoundary()));
    words.setPosition(start);
    const qsizetype end = words.toNextBoundary();
    // With no further boundary the selection runs to the end of the text.
    m_selection = Selection{comment(row).id, start, int(end < 0 ? text.size() : end)};
    // Keeps a move before the button is released from changing the selected word.
    m_selecting = false;
    repaintRow(row);
    event->accept();
}

// By mouse the menu is for the row under the pointer; otherwise it is for the focused row and
// opens near that row's corner. A right click on the text brings the text menu, anywhere else on
// the row the one for deleting.
void FeedbackCommentList::contextMenuEvent(QContextMenuEvent *event)
{
    const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
    const int row = byMouse ? rowAt(event->pos()) : focusRow();
    if (row < 0) {
        event->ignore();
        return;
    }
    const QPoint global =
        byMouse ? event->globalPos() : viewport()->mapToGlobal(rowRect(row).topLeft() + QPoint(16, 12));
    if (byMouse && bodyRect(row).contains(event->pos())) {
        openTextMenu(row, global);
    } else {
        openMenu(row, global);
    }
    event->accept();
}

// Shows the menu without waiting for it to close. m_menu is set as long as it is open, which keeps
// openMenu and openTextMenu from opening a second one.
void FeedbackCommentList::showMenu(QMenu *menu, const QPoint &global)
{
    m_menu = menu;
    connect(m_menu, &QMenu::aboutToHide, this, [this, menu] {
        if (m_menu == menu) {
            m_menu = nullptr;
        }
        // Deleted later because the menu is still at work when it reports that it is about to
        // hide.
        menu->deleteLater();
    });
    m_menu->popup(global);
}

void FeedbackCommentList::openMenu(int row, const QPoint &global)
{
    // Deleting is this menu's one entry, so without it no menu opens.
    if (m_menu != nullptr || !offersDelete(row)) {
        return;
    }
    auto *menu = new QMenu(this);
    QAction *remove = menu->addAction(QString(DeleteAction));
    // The id is kept rather than the row, since rows may shift while the menu is open.
    const QUuid id = comment(row).id;
    // Later, not inside the menu: deleting the comment removes its row.
    connect(remove, &QAction::triggered, this, [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { deleteAt(rowOfId(id)); }, Qt::QueuedConnection);
    });
    showMenu(menu, global);
}

void FeedbackCommentList::openTextMenu(int row, const QPoint &global)
{
    if (m_menu != nullptr) {
        return;
    }
    auto *menu = new QMenu(this);
    QAction *copyAction = menu->addAction(QStringLiteral("Copy"));
    // Enabled only for a selection in this very row; with none, copy() would take the focused
    // comment's whole body.
    copyAction->setEnabled(selectionRow() == row);
    connect(copyAction, &QAction::triggered, this, &FeedbackCommentList::copy);
    QAction *all = menu->addAction(QStringLiteral("Select All"));
    const QUuid id = comment(row).id;
    connect(all, &QAction::triggered, this, [this, id] {
        const int at = rowOfId(id);
        if (at >= 0) {
            m_selection = Selection{id, 0, int(comment(at).body.size())};
            repaintRow(at);
        }
    });
    showMenu(menu, global);
}

void FeedbackCommentList::deleteAt(int row)
{
    // Asked again here because the answer may have changed since the menu was opened. Only the
    // signal is sent; the row goes when the model removes it.
    if (offersDelete(row)) {
        emit deleteRequested(comment(row));
    }
}

void FeedbackCommentList::keyPressEvent(QKeyEvent *event)
{
    // Arrow keys can carry the keypad modifier, as they do on macOS, and would otherwise fail the
    // test for no modifiers below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int row = focusRow();
    if (event->matches(QKeySequence::Copy)) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && row >= 0) {
        m_selection = Selection{comment(row).id, 0, int(comment(row).body.size())};
        repaintRow(row);
        event->accept();
        return;
    }
    // Shift+F10 opens the menu as the menu key does.
    if (row >= 0 && ((event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier) ||
                     (event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier))) {
        openMenu(row, viewport()->mapToGlobal(rowRect(row).topLeft() + QPoint(16, 12)));
        event->accept();
        return;
    }
    if (modifiers == Qt::NoModifier && rowCount() > 0) {
        if (event->key() == Qt::Key_Up) {
            // Up and Down stop at the ends. With no focused row, row is -1 and both lead to row 0:
            // Up by max(0, -2), Down by -1 + 1.
            setFocusRow(std::max(0, row - 1));
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Down) {
            setFocusRow(std::min(rowCount() - 1, row + 1));
            event->accept();
            return;
        }
    }
    // Keys not used here go on to the parent.
    event->ignore();
}

void FeedbackCommentList::focusInEvent(QFocusEvent *event)
{
    // Passes over QAbstractItemView's own handling, which works with its current index; this list
    // keeps its focus in m_focusId.
    QAbstractScrollArea::focusInEvent(event);
    if (rowCount() == 0) {
        return;
    }
    if (focusRow() < 0) {
        // Without a focused comment, Shift+Tab enters at the last one and any other way at the
        // first. A comment focused earlier is kept.
        m_focusId = comment(event->reason() == Qt::BacktabFocusReason ? rowCount() - 1 : 0).id;
    }
    // Only moving in by Tab scrolls; a click must not shift the row under the pointer.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
        reveal(focusRow());
    }
    repaintRow(focusRow());
    announceFocus(accessibleFocus());
}

void FeedbackCommentList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    repaintRow(focusRow());
}

void FeedbackCommentList::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // Row heights depend on the width alone, so a change of height, such as applyHeight makes,
    // needs no new layout.
    if (std::max(1, viewport()->width()) != m_width) {
        relayOut();
    }
}

void FeedbackCommentList::reset()
{
    QAbstractItemView::reset();
    dropAllInterfaces();
    // The zeros only make room for each row; relayOut then fills in the measured heights.
    m_heights.assign(size_t(m_model.rowCount()), 0);
    relayOut();
}

void FeedbackCommentList::rowsInserted(const QModelIndex &parent, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        // The model already has the new rows, so they can be measured. Going upwards keeps each
        // index right: adding rows 1 and 2 to heights 40 and 60 puts both between them.
        m_heights.insert(m_heights.begin() + row, measure(row));
    }
    m_topsStale = true;
    applyHeight();
    viewport()->update();
    QAbstractItemView::rowsInserted(parent, first, last);
}

void FeedbackCommentList::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    for (int row = first; row <= last && row < rowCount(); ++row) {
        // Done while the model still has the rows, as their ids cannot be read afterwards.
        dropInterfaces(comment(row).id);
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void FeedbackCommentList::rowsRemovedAt(int first, int last)
{
    // The end of the erased range is exclusive, hence the + 1.
    m_heights.erase(m_heights.begin() + first, m_heights.begin() + last + 1);
    m_topsStale = true;
    if (m_focusId && m_model.rowOf(*m_focusId) < 0) {
        m_focusId.reset();
        if (rowCount() > 0) {
            // The focus goes to the comment that took the removed one's place, or to the new last
            // one. Of five rows, removing row 2 focuses the new row 2; removing row 4 focuses row
            // 3. An emptied list keeps no focus.
            m_focusId = comment(std::min(first, rowCount() - 1)).id;
            announceFocus(accessibleFocus());
        }
    }
    if (m_selection && m_model.rowOf(m_selection->id) < 0) {
        m_selection.reset();
    }
    applyHeight();
    viewport()->update();
}

void FeedbackCommentList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        return;
    }
    for (int row = topLeft.row(); row <= bottomRight.row() && row < rowCount(); ++row) {
        // A changed comment can wrap to another height, which moves every row after it.
        m_heights[size_t(row)] = measure(row);
    }
    m_topsStale = true;
    applyHeight();
    viewport()->update();
}

// Gives the accessible interface of a row, asked for by the comment's id so that it follows the
// comment and not the position; null for a row out of range.
QAccessibleInterface *FeedbackCommentList::rowInterface(int row)
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const QUuid id = comment(row).id;
    return interfaceFor(id, 0, [this, id] { return new FeedbackCommentAccessible(this, id); });
}

} // namespace tandro
