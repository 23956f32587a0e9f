// The pane's painted list of requests.
#include "feedback/FeedbackPostList.h"

#include "ui/RowControls.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandro {

namespace {

// Lays out, paints and animates the list by itself. m_rows mirrors the model with a measured
// height per request, tops() sums those heights, and the widget fixes its own height to the sum. A
// change that shifts rows goes through holdPlaces(), which records where they stand, then the edit
// of m_rows, then startMoving(), which runs one progress from the held places to the settled ones;
// that order must be kept. Clicks and keys resolve to a request and a part and leave as
// voteRequested or openRequested. Focus, vote motions and accessible interfaces are keyed by id,
// not by row.
const QString OpenAction = QStringLiteral("Open");
constexpr int FocusInset = 2;
constexpr double PostFocusRadius = 6;

// Not clamped: a progress outside 0 to 1 runs past the ends, so between(40, 0, 1.1) is -4. That is
// why heights taken from it are held at zero or more by the callers.
double between(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

} // namespace

// A request's row: a button named by its title that opens it, with the vote button as its one child.
class FeedbackPostRowAccessible final : public FeedbackListItemAccessible
{
public:
    FeedbackPostRowAccessible(FeedbackPostList *list, const QUuid &id)
        : FeedbackListItemAccessible(list, id, QAccessible::Button)
    {}

    // Acts on the request `id` as a screen reader asked, the way every list row does (actOnRequest): on its row as
    // it is once the request has been answered, and not at all once it went.
    static void actOn(FeedbackPostList *list, const QUuid &id, FeedbackPostList::Part part)
    {
        // The list may be gone or its rows reordered by the time this runs, so it captures a
        // guarded pointer and the id and looks the row up then.
        actOnRequest(list, [list = QPointer(list), id, part] {
            if (list != nullptr && list->rowOfId(id) >= 0) {
                list->act(list->rowOfId(id), part);
            }
        });
    }

    FeedbackPostList *list() const { return static_cast<FeedbackPostList *>(m_list.data()); }
    int row() const override { return m_list ? list()->rowOfId(m_id) : -1; }
    QRect area() const override { return list()->rowRect(row()); }
    bool isFocused() const override
    {
        return list()->focusRow() == row() && list()->focusPart() == FeedbackPostList::Part::row;
    }

    int childCount() const override { return isValid() ? 1 : 0; }
    QAccessibleInterface *child(int index) const override
    {
        return index == 0 && isValid() ? list()->voteInterface(row()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares pointers, which relies on voteInterface() returning the same object for a row
        // on each call.
        return isValid() && child == list()->voteInterface(row()) ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *vote = child(0);
        return vote != nullptr && vote->rect().contains(x, y) ? vote : nullptr;
    }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid()) {
            return QString();
        }
        const FeedbackPost &post = list()->post(row());
        if (type == QAccessible::Name) {
            return post.title;
        }
        if (type == QAccessible::Description) {
            return feedbackStatusTitle(post.status) + QStringLiteral(", ") + feedbackVoteValue(post.votes);
        }
        return QString();
    }

    QStringList actionNames() const override { return {OpenAction, pressAction(), setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (!isValid()) {
            return;
        }
        if (name == OpenAction || name == pressAction()) {
            actOn(list(), m_id, FeedbackPostList::Part::row);
        } else if (name == setFocusAction()) {
            // Focus is taken first, because setFocusTo() announces the new place only while the
            // list has the keyboard focus.
            list()->setFocus(Qt::OtherFocusReason);
            list()->setFocusTo(row(), FeedbackPostList::Part::row);
        }
    }
};

// A row's vote button: named by what pressing it does, the count as its value.
class FeedbackPostVoteAccessible final : public FeedbackListItemAccessible
{
public:
    FeedbackPostVoteAccessible(FeedbackPostList *list, const QUuid &id)
        : FeedbackListItemAccessible(list, id, QAccessible::Button)
    {}

    FeedbackPostList *list() const { return static_cast<FeedbackPostList *>(m_list.data()); }
    int row() const override { return m_list ? list()->rowOfId(m_id) : -1; }
    QRect area() const override { return list()->voteRect(row()); }
    bool isFocused() const override
    {
        return list()->focusRow() == row() && list()->focusPart() == FeedbackPostList::Part::vote;
    }

    QAccessibleInterface *parent() const override { return isValid() ? list()->rowInterface(row()) : nullptr; }
    QString text(QAccessible::Text type) const override
    {
        if (!isValid()) {
            return QString();
        }
        const FeedbackPost &post = list()->post(row());
        if (type == QAccessible::Name) {
            return feedbackVoteLabel(post.voted);
        }
        if (type == QAccessible::Value) {
            return feedbackVoteValue(post.votes);
        }
        return QString();
    }

    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            // Goes through the row's actOn() with the vote part, so the request is looked up again
            // by id, as for a press on the row.
            FeedbackPostRowAccessible::actOn(list(), m_id, FeedbackPostList::Part::vote);
        } else if (name == setFocusAction()) {
            list()->setFocus(Qt::OtherFocusReason);
            list()->setFocusTo(row(), FeedbackPostList::Part::vote);
        }
    }
};

// Uses the top left and width of rect, not its height. The ring takes its height from the laid-out
// row, so a row still growing in keeps its full layout and the caller's clip cuts it.
void FeedbackPostDelegate::paintPost(QPainter &painter, const QRect &rect, const QPalette &palette,
                                     const FeedbackPost &post, const FeedbackVoteLook &vote, bool rowFocused)
{
    painter.save();
    painter.translate(rect.topLeft());
    const FeedbackPostRow row(post, rect.width());
    if (rowFocused) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::accent(palette), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(
            QRectF(0, 0, rect.width(), row.height()).adjusted(FocusInset, FocusInset, -FocusInset, -FocusInset),
            PostFocusRadius, PostFocusRadius);
    }
    row.paint(painter, palette, vote);
    painter.restore();
}

void FeedbackPostDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *list = qobject_cast<const FeedbackPostList *>(option.widget);
    const FeedbackPost post = index.data(FeedbackPostModel::PostRole).value<FeedbackPost>();
    FeedbackVoteLook vote;
    vote.voted = post.voted ? 1 : 0;
    vote.votes = post.votes;
    vote.previous = post.votes;
    bool rowFocused = option.state.testFlag(QStyle::State_HasFocus);
    // The list knows of a vote in mid-motion and which part of a row has the focus, neither of
    // which the option can tell. For another widget the plain values above stand.
    if (list != nullptr) {
        vote = list->voteLook(index.row());
        rowFocused =
            list->hasFocus() && list->focusRow() == index.row() && list->focusPart() == FeedbackPostList::Part::row;
    }
    paintPost(*painter, option.rect, option.palette, post, vote, rowFocused);
}

QSize FeedbackPostDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const FeedbackPost post = index.data(FeedbackPostModel::PostRole).value<FeedbackPost>();
    return QSize(option.rect.width(), FeedbackPostRow::heightFor(post, option.rect.width()));
}

FeedbackPostList::FeedbackPostList(FeedbackPostModel &model, QWidget *parent, ReduceMotion *motion)
    : FeedbackListView(parent)
    , m_model(model)
    , m_delegate(new FeedbackPostDelegate(this))
    , m_motion(motion)
    , m_layout(new SpringAnimation(this, Spring::quick(), 1.0, motion))
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    setItemDelegate(m_delegate);
    setModel(&m_model);
    // The item view has virtual slots for inserts, coming removals, changes and resets, but none
    // for moves or finished removals, so those signals are connected by hand.
    connect(&m_model, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                rowsAboutToMove(first, last, destination);
            });
    connect(&m_model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                rowsMovedTo(first, last, destination);
            });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { rowsRemovedAt(first, last); });
    connect(m_layout, &QVariantAnimation::valueChanged, this, [this] {
        applyHeight();
        viewport()->update();
    });
    connect(m_layout, &QAbstractAnimation::finished, this, &FeedbackPostList::settle);
    reset();
}

FeedbackPostList::~FeedbackPostList() = default;

// Between a change in the model and this list's own update of m_rows the two can disagree. The
// model's row counts when m_rows holds the same id there; otherwise the answer is -1, as for an
// unknown id.
int FeedbackPostList::rowOfId(const QUuid &id) const
{
    const int row = m_model.rowOf(id);
    return row >= 0 && row < int(m_rows.size()) && m_rows[row].id == id ? row : -1;
}

int FeedbackPostList::focusRow() const
{
    return m_focusId ? rowOfId(*m_focusId) : -1;
}

void FeedbackPostList::setFocusTo(int row, Part part)
{
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // Read before m_focusId changes, so the row that loses the ring is repainted too.
    const int before = focusRow();
    m_focusId = m_rows[row].id;
    m_focusPart = part;
    repaintRow(before);
    repaintRow(row);
    reveal(row);
    announceFocus();
}

FeedbackPostList::Row FeedbackPostList::rowFor(const FeedbackPost &post) const
{
    Row row;
    row.id = post.id;
    row.voted = post.voted;
    row.votes = post.votes;
    row.title = post.title;
    row.body = post.body;
    return row;
}

int FeedbackPostList::layoutWidth() const
{
    // At least 1, so the texts aren't wrapped to a width of zero.
    return std::max(1, viewport()->width());
}

// The post is read from the model by row number, so the request must already stand at that row
// there.
int FeedbackPostList::measure(int row) const
{
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, layoutWidth(), 0);
    return m_delegate->sizeHint(option, m_model.index(row)).height();
}

void FeedbackPostList::relayOutAll()
{
    m_width = layoutWidth();
    for (int row = 0; row < rowCount(); ++row) {
        m_rows[row].height = measure(row);
    }
    m_topsStale = true;
}

// Running sums of the heights, with one entry more than there are rows: heights 40, 60 and 50 give
// 0, 40, 100, 150. The last entry is the settled height of the list and exists, as 0, for an empty
// list too. The sums are rebuilt on demand, so a change to the rows or their heights must set
// m_topsStale before they are next used.
const std::vector<int> &FeedbackPostList::tops() const
{
    if (m_topsStale) {
        m_tops.resize(m_rows.size() + 1);
        int top = 0;
        for (size_t row = 0; row < m_rows.size(); ++row) {
            m_tops[row] = top;
            top += m_rows[row].height;
        }
        m_tops[m_rows.size()] = top;
        m_topsStale = false;
    }
    return m_tops;
}

bool FeedbackPostList::isMoving() const
{
    return m_layout->state() == QAbstractAnimation::Running;
}

double FeedbackPostList::progress() const
{
    return isMoving() ? m_layout->value().toDouble() : 1.0;
}

FeedbackPostList::Shown FeedbackPostList::shown(int row) const
{
    const int top = tops()[row];
    const int height = m_rows[row].height;
    if (!isMoving()) {
        return {double(top), double(height)};
    }
    const double p = progress();
    // A row held at 100 that settles at 140 is shown at 120 when progress is 0.5; its height moves
    // the same way but not below zero.
    return {between(m_rows[row].fromTop, top, p), std::max(0.0, between(m_rows[row].fromHeight, height, p))};
}

FeedbackPostList::Shown FeedbackPostList::shown(const Leaving &leaving) const
{
    const double p = progress();
    return {between(leaving.fromTop, leaving.toTop, p), std::max(0.0, between(leaving.fromHeight, 0, p))};
}

double FeedbackPostList::shownHeight() const
{
    const double settled = tops().back();
    return isMoving() ? std::max(0.0, between(m_fromHeight, settled, progress())) : settled;
}

int FeedbackPostList::contentHeight() const
{
    return tops().back();
}

// Makes the places on screen now the starting places of the next motion, so a change during a
// motion carries on from there. Call it before m_rows or the heights change, and once per motion:
// with a row going from 0 to 100 at progress 0.5, the first call holds 50, but a second would
// compute 75 from that.
void FeedbackPostList::holdPlaces()
{
    for (int row = 0; row < rowCount(); ++row) {
        const Shown now = shown(row);
        m_rows[row].fromTop = now.top;
        m_rows[row].fromHeight = now.height;
    }
    for (Leaving &leaving : m_leaving) {
        const Shown now = shown(leaving);
        leaving.fromTop = now.top;
        leaving.fromHeight = now.height;
    }
    m_fromHeight = shownHeight();
}

void FeedbackPostList::startMoving()
{
    m_topsStale = true;
    m_layout->animate(0.0, 1.0);
    // animate() may leave nothing running, and then the new places apply at once.
    if (!isMoving()) {
        settle();
        return;
    }
    applyHeight();
    viewport()->update();
}

void FeedbackPostList::settle()
{
    // The remaining rows need no work: shown() ignores their starting places once the animation
    // has stopped.
    m_leaving.clear();
    applyHeight();
    viewport()->update();
}

void FeedbackPostList::applyHeight()
{
    // Rounded up so that a fractional height doesn't cut the last row: 150.2 gives 151.
    const int height = int(std::ceil(shownHeight()));
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

QSize FeedbackPostList::sizeHint() const
{
    return QSize(QAbstractItemView::sizeHint().width(), int(std::ceil(shownHeight())));
}

QSize FeedbackPostList::minimumSizeHint() const
{
    return QSize(0, int(std::ceil(shownHeight())));
}

QRect FeedbackPostList::rowRect(int row) const
{
    if (row < 0 || row >= rowCount()) {
        return QRect();
    }
    const Shown at = shown(row);
    return QRect(0, int(std::lround(at.top)), viewport()->width(), int(std::lround(at.height)));
}

QRect FeedbackPostList::voteRect(int row) const
{
    const QRect area = rowRect(row);
    if (!area.isValid()) {
        return QRect();
    }
    // Cut to the row's shown part, so a row still opening doesn't take vote clicks below its
    // visible edge.
    return QRect(FeedbackPostRow::PaddingX, area.top() + FeedbackPostRow::PaddingY, FeedbackVoteButton::Width,
                 FeedbackVoteButton::Height)
        .intersected(area);
}

FeedbackVoteLook FeedbackPostList::voteLook(int row) const
{
    FeedbackVoteLook look;
    if (row < 0 || row >= rowCount()) {
        return look;
    }
    // A vote in motion supplies its in-between look. Without one the stored vote is final, and
    // previous equal to votes leaves no count to change from.
    if (FeedbackVoteMotion *motion = m_votes.value(m_rows[row].id)) {
        look = motion->look();
    } else {
        look.voted = m_rows[row].voted ? 1 : 0;
        look.votes = m_rows[row].votes;
        look.previous = m_rows[row].votes;
    }
    look.focused = hasFocus() && focusRow() == row && m_focusPart == Part::vote;
    return look;
}

QRect FeedbackPostList::visualRect(const QModelIndex &index) const
{
    return index.isValid() ? rowRect(index.row()) : QRect();
}

int FeedbackPostList::rowAt(const QPoint &point) const
{
    if (rowCount() == 0) {
        return -1;
    }
    // At rest the tops are in order and can be searched by halves. With tops 0, 40, 100 and an end
    // of 150, y 45 finds 100 as the first greater one, at index 2, so the row is 1; y 150 is past
    // the end and gives -1.
    if (!isMoving()) {
        const std::vector<int> &edges = tops();
        const auto after = std::upper_bound(edges.begin(), edges.end() - 1, point.y());
        const int row = int(after - edges.begin()) - 1;
        return row >= 0 && point.y() < edges.back() ? row : -1;
    }
    // In motion rows may cross each other, so they are checked in turn and the first that holds
    // the point wins.
    for (int row = 0; row < rowCount(); ++row) {
        const Shown at = shown(row);
        if (point.y() >= at.top && point.y() < at.top + at.height) {
            return row;
        }
    }
    return -1;
}

QModelIndex FeedbackPostList::indexAt(const QPoint &point) const
{
    const int row = rowAt(point);
    return row >= 0 ? m_model.index(row) : QModelIndex();
}

// Accepts -1, so callers can pass focusRow() or rowOfId() unchecked.
void FeedbackPostList::repaintRow(int row)
{
    if (row >= 0 && row < rowCount()) {
        viewport()->update(rowRect(row));
    }
}

void FeedbackPostList::reveal(int row)
{
    const QRect area = rowRect(row);
    FeedbackListView::reveal(area, area.height() / 2);
}

void FeedbackPostList::announceFocus()
{
    if (hasFocus() && QAccessible::isActive()) {
        FeedbackListView::announceFocus(accessibleFocus());
    }
}

QAccessibleInterface *FeedbackPostList::accessibleFocus()
{
    const int row = focusRow();
    if (row < 0) {
        return nullptr;
    }
    return m_focusPart == Part::vote ? voteInterface(row) : rowInterface(row);
}

int FeedbackPostList::accessibleRowOf(const QAccessibleInterface *child) const
{
    // The cast fails for a vote button, which therefore gives -1 rather than its row.
    const auto *row = dynamic_cast<const FeedbackPostRowAccessible *>(child);
    return row != nullptr ? row->row() : -1;
}

void FeedbackPostList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int width = viewport()->width();
    const QPalette &colors = palette();
    const QColor hairline = Theme::withOpacity(Theme::separator(colors), 0.8);

    // Removed rows are gone from the model, so they are painted from their kept post, and first,
    // so that the remaining rows lie over them.
    for (const Leaving &leaving : m_leaving) {
        const Shown at = shown(leaving);
        const QRect clip(0, int(std::lround(at.top)), width, int(std::lround(at.height)));
        if (at.height < 1 || !clip.intersects(area)) {
            continue;
        }
        painter.save();
        painter.setClipRect(clip.intersected(area));
        // Fades with the height: 30 left of 60 gives 0.5. The 1 guards the division for a row
        // measured at 0.
        painter.setOpacity(std::clamp(at.height / std::max(1, leaving.height), 0.0, 1.0));
        FeedbackVoteLook vote;
        vote.voted = leaving.post.voted ? 1 : 0;
        vote.votes = leaving.post.votes;
        vote.previous = leaving.post.votes;
        FeedbackPostDelegate::paintPost(painter, QRect(0, clip.top(), width, leaving.height), colors, leaving.post,
                                        vote, false);
        painter.restore();
    }

    int first = 0;
    // At rest painting starts at the row that holds the top of the dirty area. In motion the rows
    // may be out of order, so it begins at 0 and the early break below is off.
    if (!isMoving()) {
        const std::vector<int> &edges = tops();
        first = std::max(0, int(std::upper_bound(edges.begin(), edges.end() - 1, area.top()) - edges.begin()) - 1);
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row < rowCount(); ++row) {
        const Shown at = shown(row);
        const QRect clip(0, int(std::lround(at.top)), width, int(std::lround(at.height)));
        if (clip.top() > area.bottom() && !isMoving()) {
            break;
        }
        if (clip.height() < 1 || !clip.intersects(area)) {
            continue;
        }
        painter.save();
        painter.setClipRect(clip.intersected(area));
        // The row is laid out at its settled height and the clip reveals part of it, so the texts
        // don't shift while it grows.
        option.rect = QRect(0, clip.top(), width, m_rows[row].height);
        m_delegate->paint(&painter, option, m_model.index(row));
        painter.restore();
        if (row > 0) {
            painter.fillRect(QRect(FeedbackPostRow::PaddingX, clip.top(), width - FeedbackPostRow::PaddingX, 1),
                             hairline);
        }
    }
}

void FeedbackPostList::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    m_pressed.reset();
    if (row < 0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Part part = voteRect(row).contains(event->position().toPoint()) ? Part::vote : Part::row;
    m_pressed = std::pair(m_rows[row].id, part);
    const int before = focusRow();
    // Set before setFocus(), whose focusInEvent() would otherwise pick the first row when none had
    // the focus. setFocusTo() would also reveal the row, which could scroll the list under the
    // pointer.
    m_focusId = m_rows[row].id;
    m_focusPart = part;
    setFocus(Qt::MouseFocusReason);
    repaintRow(before);
    repaintRow(row);
    announceFocus();
    event->accept();
}

void FeedbackPostList::mouseMoveEvent(QMouseEvent *event)
{
    // Replaces the item view's own handling, which would select or drag rows while the button is
    // held.
    event->accept();
}

void FeedbackPostList::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken and cleared at once, so one press leads to one action at most.
    const auto pressed = m_pressed;
    m_pressed.reset();
    event->accept();
    if (!pressed || event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at);
    // Compared by id, since the rows may have moved between press and release. The part must match
    // too: pressing the vote button and letting go on the title does nothing.
    if (row < 0 || m_rows[row].id != pressed->first) {
        return;
    }
    const Part part = voteRect(row).contains(at) ? Part::vote : Part::row;
    if (part == pressed->second) {
        act(row, part);
    }
}

// Qt sends this in place of the second press, so without the forwarding the second release would
// find no pressed request.
void FeedbackPostList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a quick pair is a click of its own: a second vote, or the request again.
    mousePressEvent(event);
}

void FeedbackPostList::act(int row, Part part)
{
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // A copy, because a slot may change the model's rows while the signal is still being
    // delivered.
    const FeedbackPost post = this->post(row);
    if (part == Part::vote) {
        emit voteRequested(post);
    } else {
        emit openRequested(post);
    }
}

void FeedbackPostList::keyPressEvent(QKeyEvent *event)
{
    // Keys on the number pad carry KeypadModifier, which is masked out so that its Enter and
    // arrows work too.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int row = focusRow();
    if (plain && rowCount() > 0) {
        switch (event->key()) {
        case Qt::Key_Up:
            setFocusTo(std::max(0, row - 1), Part::row);
            event->accept();
            return;
        case Qt::Key_Down:
            // With no focused row, row is -1, so Down gives 0, the first row; Up is raised to 0 as
            // well.
            setFocusTo(std::min(rowCount() - 1, row + 1), Part::row);
            event->accept();
            return;
        case Qt::Key_Home:
            setFocusTo(0, Part::row);
            event->accept();
            return;
        case Qt::Key_End:
            setFocusTo(rowCount() - 1, Part::row);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (row >= 0) {
                act(row, m_focusPart);
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    // Anything else is the form's: Page Up and Down scroll it.
    event->ignore();
}

bool FeedbackPostList::focusNextPrevChild(bool next)
{
    const int row = focusRow();
    // Tab walks row, vote button, next row and so on: two rows make four stops, row 0, vote 0, row
    // 1, vote 1. Shift+Tab goes the other way, and past either end the base class moves the focus
    // on.
    if (hasFocus() && row >= 0) {
        if (next && m_focusPart == Part::row) {
            setFocusTo(row, Part::vote);
            return true;
        }
        if (next && row + 1 < rowCount()) {
            setFocusTo(row + 1, Part::row);
            return true;
        }
        if (!next && m_focusPart == Part::vote) {
            setFocusTo(row, Part::row);
            return true;
        }
        if (!next && row > 0) {
            setFocusTo(row - 1, Part::vote);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void FeedbackPostList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (rowCount() == 0) {
        return;
    }
    // Tabbing in starts at the near end: the first row going forward, the last row's vote button
    // going back. Other reasons keep the request that had the focus before, if it is still listed.
    if (event->reason() == Qt::TabFocusReason) {
        setFocusTo(0, Part::row);
    } else if (event->reason() == Qt::BacktabFocusReason) {
        setFocusTo(rowCount() - 1, Part::vote);
    } else if (focusRow() < 0) {
        m_focusId = m_rows.front().id;
        m_focusPart = Part::row;
        repaintRow(0);
        announceFocus();
    } else {
        repaintRow(focusRow());
        announceFocus();
    }
}

void FeedbackPostList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    repaintRow(focusRow());
}

void FeedbackPostList::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // applyHeight() resizes this widget as a motion runs, so without the width test the rows would
    // be measured again on each frame.
    if (layoutWidth() != m_width) {
        relayOutAll();
        applyHeight();
        viewport()->update();
    }
}

void FeedbackPostList::reset()
{
    QAbstractItemView::reset();
    // Interfaces, vote motions and departing rows belong to the old rows, so they go before the
    // new ones are read.
    dropAllInterfaces();
    qDeleteAll(m_votes);
    m_votes.clear();
    m_leaving.clear();
    m_rows.clear();
    for (const FeedbackPost &post : m_model.posts()) {
        m_rows.push_back(rowFor(post));
    }
    relayOutAll();
    // The progress is put at its end, so the new rows stand at their settled places at once.
    m_layout->jumpTo(1.0);
    applyHeight();
    viewport()->update();
}

void FeedbackPostList::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // The model already has the new rows but m_rows doesn't, so the places held here are the old
    // ones.
    holdPlaces();
    // New rows open from zero height at the top of the row they push down, or at the list's end
    // when added last. At rest with heights 40 and 60, one inserted at 1 starts at 40.
    const double top = first < rowCount() ? shown(first).top : shownHeight();
    for (int row = first; row <= last; ++row) {
        Row added = rowFor(post(row));
        added.height = measure(row);
        added.fromTop = top;
        added.fromHeight = 0;
        m_rows.insert(m_rows.begin() + row, added);
    }
    startMoving();
    QAbstractItemView::rowsInserted(parent, first, last);
}

void FeedbackPostList::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
    holdPlaces();
    for (int row = first; row <= last; ++row) {
        Leaving leaving;
        // Copied while the model still has it; paintEvent() draws the closing row from this copy.
        leaving.post = post(row);
        leaving.height = m_rows[row].height;
        leaving.fromTop = m_rows[row].fromTop;
        leaving.fromHeight = m_rows[row].fromHeight;
        leaving.toTop = -1; // set once the rows below have closed up
        m_leaving.push_back(leaving);
    }
}

void FeedbackPostList::rowsRemovedAt(int first, int last)
{
    const int before = focusRow();
    for (int row = first; row <= last; ++row) {
        const QUuid id = m_rows[row].id;
        dropInterfaces(id);
        delete m_votes.take(id);
    }
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    m_topsStale = true;
    // The tops as they are without the removed rows: taking row 1 from heights 40, 60 and 50
    // leaves 0, 40, 90, and the gap closes at 40.
    const double closesAt = first < rowCount() ? tops()[first] : tops().back();
    for (Leaving &leaving : m_leaving) {
        // A negative toTop marks the rows of this removal, since a real top isn't negative. Rows
        // still closing from an earlier one keep their target.
        if (leaving.toTop < 0) {
            leaving.toTop = closesAt;
        }
    }
    // The keyboard stays at that place in the list.
    if (before >= first && before <= last) {
        m_focusId.reset();
        if (rowCount() > 0) {
            const int next = std::min(first, rowCount() - 1);
            m_focusId = m_rows[next].id;
            m_focusPart = Part::row;
            announceFocus();
        }
    }
    startMoving();
}

void FeedbackPostList::rowsAboutToMove(int first, int last, int destination)
{
    Q_UNUSED(first);
    Q_UNUSED(last);
    Q_UNUSED(destination);
    holdPlaces();
}

void FeedbackPostList::rowsMovedTo(int first, int last, int destination)
{
    auto begin = m_rows.begin();
    // destination counts in the numbering before the move and names the row to land in front of.
    // Moving row 1 of A B C D to 3 gives A C B D; moving row 2 to 0 gives C A B D. The rows take
    // their heights and held places along.
    if (destination > last) {
        std::rotate(begin + first, begin + last + 1, begin + destination);
    } else {
        std::rotate(begin + destination, begin + first, begin + last + 1);
    }
    startMoving();
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

void FeedbackPostList::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &)
{
    if (!topLeft.isValid() || !bottomRight.isValid()) {
        return;
    }
    bool held = false;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < rowCount(); ++row) {
        const FeedbackPost &post = this->post(row);
        followVote(row, post);
        // Only the texts that wrap decide a row's height; a vote or a new status keeps it.
        const bool rewrapped = post.title != m_rows[row].title || post.body != m_rows[row].body;
        m_rows[row].title = post.title;
        m_rows[row].body = post.body;
        const int height = rewrapped ? measure(row) : m_rows[row].height;
        if (height != m_rows[row].height) {
            // Held once, before the first height changes; a second call would overwrite the true
            // starting places.
            if (!held) {
                holdPlaces();
                held = true;
            }
            m_rows[row].height = height;
        } else {
            repaintRow(row);
        }
        if (QAccessible::isActive()) {
            QAccessibleEvent renamed(rowInterface(row), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
    if (held) {
        startMoving();
    }
}

void FeedbackPostList::followVote(int row, const FeedbackPost &post)
{
    Row &shownRow = m_rows[row];
    const bool voteChanged = shownRow.voted != post.voted;
    const bool countChanged = shownRow.votes != post.votes;
    if (!voteChanged && !countChanged) {
        return;
    }
    FeedbackVoteMotion *motion = m_votes.value(post.id);
    if (motion == nullptr) {
        // Built from the old vote and count, so it must come before shownRow is updated.
        motion = new FeedbackVoteMotion(this, shownRow.voted, shownRow.votes, m_motion);
        const QUuid id = post.id;
        m_votes.insert(id, motion);
        connect(motion, &FeedbackVoteMotion::moved, this, [this, id] { repaintRow(rowOfId(id)); });
        connect(motion, &FeedbackVoteMotion::settled, this, [this, id] {
            // deleteLater(), since the motion is still emitting this signal, perhaps from within
            // follow() below. Once it is out of m_votes, voteLook() reads the stored vote.
            if (FeedbackVoteMotion *done = m_votes.take(id)) {
                done->deleteLater();
            }
            repaintRow(rowOfId(id));
        });
    }
    // Stored before follow(), so that a motion that settles at once leaves the new vote to be
    // painted.
    shownRow.voted = post.voted;
    shownRow.votes = post.votes;
    motion->follow(post.voted, post.votes);
    if (QAccessible::isActive()) {
        QAccessibleInterface *vote = voteInterface(row);
        if (voteChanged) {
            QAccessibleEvent renamed(vote, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
        if (countChanged) {
            QAccessibleValueChangeEvent value(vote, feedbackVoteValue(post.votes));
            QAccessible::updateAccessibility(&value);
        }
    }
}

QAccessibleInterface *FeedbackPostList::rowInterface(int row)
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    // Registered under the id and the part, not the row number, so an interface stays with its
    // request when rows move.
    const QUuid id = m_rows[row].id;
    return interfaceFor(id, int(Part::row), [this, id] { return new FeedbackPostRowAccessible(this, id); });
}

QAccessibleInterface *FeedbackPostList::voteInterface(int row)
{
    if (row < 0 || row >= rowCount()) {
        return nullptr;
    }
    const QUuid id = m_rows[row].id;
    return interfaceFor(id, int(Part::vote), [this, id] { return new FeedbackPostVoteAccessible(this, id); });
}

} // namespace tandro
