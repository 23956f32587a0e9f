// The palette's list: highlight, scrolling and clicks.
#include "palette/PaletteListView.h"

#include "palette/PaletteListModel.h"
#include "palette/PaletteRowDelegate.h"
#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace tandro {

// Shows the palette's rows with a highlight painted behind them, and turns a press and release on
// one row into rowClicked. Two springs drive the motion: one holds the highlight's place as a
// fractional row number and repaints the viewport, the other holds a pixel offset and writes it to
// the scroll bar. setHighlightedRow() starts both, and painting reads the first spring's current
// value, so the drawn highlight can lag behind m_row.
PaletteListView::PaletteListView(PaletteListModel &model, ReduceMotion *motion, QWidget *parent)
    : QListView(parent)
    , m_model(model)
    , m_slide(new SpringAnimation(this, Spring::quick(), 0.0, motion))
    , m_scroll(new SpringAnimation(this, Spring::quick(), 0, motion))
{
    setModel(&model);
    setItemDelegate(new PaletteRowDelegate(this));
    // rowRectAt() relies on equal heights too: it places a row by multiplying, without asking the
    // view about it.
    setUniformItemSizes(true);
    // Each row's gap below it is part of the row; the list's own padding is 6 above and 5 below the last gap.
    setViewportMargins(Inset, Inset, Inset, Inset - RowGap);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the scroll bar count pixels, the unit scrollToRow() computes in and the scroll spring
    // animates.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A slim indicator inside the card's rounded corner rather than the style's bar with arrows.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 9px; background: transparent; margin: 8px 3px 8px 0; }"
                       "QScrollBar::handle:vertical { background: palette(mid); border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Choices"));
    connect(m_slide, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
    connect(m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });
}

// The first row's rectangle already moves with the scroll offset, so the result is in viewport
// coordinates. A position of 1.5, midway in a slide, lands one and a half pitches below the first
// row.
QRectF PaletteListView::rowRectAt(double position) const
{
    // Rows stand one pitch apart from the first row's place.
    const QRect first = visualRect(m_model.index(0)).adjusted(0, 0, 0, -RowGap);
    const int pitch = PaletteRowDelegate::RowHeight + RowGap;
    return QRectF(first).translated(0, position * pitch);
}

QRectF PaletteListView::highlightRect() const
{
    // The model can shrink below the highlighted row between two calls of setHighlightedRow();
    // nothing is drawn then.
    if (m_row < 0 || m_row >= m_model.rowCount()) {
        return {};
    }
    return rowRectAt(m_slide->value().toDouble());
}

void PaletteListView::setHighlightedRow(int row, bool slides)
{
    // Must be read before m_row is overwritten: a slide needs a visible highlight to start from,
    // and without one the highlight appears in place.
    const bool wasShown = m_row >= 0 && m_row < m_model.rowCount();
    m_row = row;
    if (slides && wasShown) {
        m_slide->animateTo(double(row));
    } else {
        m_slide->jumpTo(double(row));
    }
    viewport()->update();
    if (row >= 0 && row < m_model.rowCount()) {
        scrollToRow(row);
    }
}

int PaletteListView::scrollTarget() const
{
    // While a scroll runs, the bar's value is just a point on the way. Measuring from the
    // destination lets quick successive key presses build on each other.
    return m_scroll->state() == QAbstractAnimation::Running ? m_scroll->target().toInt() : verticalScrollBar()->value();
}

void PaletteListView::settle()
{
    m_slide->jumpToEnd();
    m_scroll->jumpToEnd();
}

void PaletteListView::scrollToRow(int row)
{
    QScrollBar *bar = verticalScrollBar();
    const int value = scrollTarget();
    // In content coordinates: the row and the gap on either side.
    const QRect rect = visualRect(m_model.index(row)).translated(0, bar->value()).adjusted(0, -RowGap, 0, 0);
    const int height = viewport()->height();
    int target = value;
    // With a height of 300 and a value of 100, a row from 390 to 429 ends past 400, so the target
    // becomes 430 - 300 = 130. The + 1 is there because QRect::bottom() is the last pixel inside
    // the rectangle.
    if (rect.top() < value) {
        target = rect.top();
    } else if (rect.bottom() + 1 > value + height) {
        target = rect.bottom() + 1 - height;
    }
    // The gap added above the first row puts its top at -1, which the clamp brings back to the
    // bar's minimum.
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == value) {
        return;
    }
    // The bar may have been moved by wheel or drag since the last animation, so the spring first
    // takes the real position.
    m_scroll->jumpTo(bar->value());
    m_scroll->animateTo(target);
}

void PaletteListView::paintEvent(QPaintEvent *event)
{
    const QRectF highlight = highlightRect();
    if (!highlight.isEmpty()) {
        // This painter must be gone before the base class opens its own on the viewport, hence the
        // inner scope. Painting first also keeps the highlight under the row text.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(highlight, HighlightRadius, HighlightRadius);
        painter.fillPath(shape, Theme::withOpacity(Theme::selection(palette()), 0.5));
    }
    QListView::paintEvent(event);
}

void PaletteListView::mousePressEvent(QMouseEvent *event)
{
    // The row is run on release over the same row; nothing is selected or focused on the way.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void PaletteListView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

// Qt sends the second press of a double click here instead of to mousePressEvent(), so m_pressed
// stays -1 and the release that follows reports no row.
void PaletteListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept(); // a second click of a row that stays open runs nothing twice
}

void PaletteListView::mouseReleaseEvent(QMouseEvent *event)
{
    const int pressed = m_pressed;
    // Cleared before the signal, as a slot may rebuild the rows and the old number would then mean
    // another row.
    m_pressed = -1;
    event->accept();
    if (event->button() != Qt::LeftButton || pressed < 0) {
        return;
    }
    if (indexAt(event->position().toPoint()).row() == pressed) {
        emit rowClicked(pressed);
    }
}

} // namespace tandro
