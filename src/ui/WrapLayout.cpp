// A row that wraps rather than squeezes.
#include "ui/WrapLayout.h"

#include <QWidget>

#include <algorithm>

namespace tandro {

// Puts controls on lines as wide as the area allows and centres each line. One pass, arrange,
// serves both heightForWidth, which only measures, and setGeometry, which also moves the items, so
// the height reported and the lines placed follow the same breaks. Size hints are asked for afresh
// on each pass, and empty items, such as hidden widgets, take neither room nor gap.
WrapLayout::WrapLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // Deletes the layout items only; a widget inside one belongs to its parent widget.
    qDeleteAll(m_items);
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int WrapLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *WrapLayout::itemAt(int index) const
{
    // Qt walks a layout by index until it gets null, so an index past the end must be answered.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrapLayout::expandingDirections() const
{
    return {};
}

bool WrapLayout::hasHeightForWidth() const
{
    return true;
}

int WrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        // Widths 40, 50 and 30 with a gap of 8 make 40 + 58 + 38 = 136.
        width += item->sizeHint().width() + (shown++ > 0 ? m_gap : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize WrapLayout::minimumSize() const
{
    // As narrow as the widest control, one to a line.
    QSize least;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty()) {
            least = least.expandedTo(item->sizeHint());
        }
    }
    return least.grownBy(contentsMargins());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int top = area.top();
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    const auto finishLine = [&] {
        if (line.isEmpty()) {
            return;
        }
        if (place) {
            // A line of 136 in an area of 200 starts 32 in; one wider than the area starts at its
            // left edge.
            int x = area.left() + std::max(0, (area.width() - lineWidth) / 2);
            for (QLayoutItem *item : std::as_const(line)) {
                const QSize size = item->sizeHint();
                item->setGeometry(QRect(QPoint(x, top + (lineHeight - size.height()) / 2), size));
                x += size.width() + m_gap;
            }
        }
        top += lineHeight + m_gap;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const QSize size = item->sizeHint();
        // In an area of 100 with gap 8, 40 and 50 share a line (98), and 30 more would make 136,
        // so it wraps. An item too wide for any line still gets one, with no blank line before it.
        if (!line.isEmpty() && lineWidth + m_gap + size.width() > area.width()) {
            finishLine();
        }
        lineWidth += (line.isEmpty() ? 0 : m_gap) + size.width();
        lineHeight = std::max(lineHeight, size.height());
        line.append(item);
    }
    finishLine();
    // Each finished line added a gap below itself, so the last is taken off: lines of 20 and 24
    // with gap 8 use 60 - 8 = 52.
    const int used = top == area.top() ? 0 : top - m_gap - area.top();
    return used + contentsMargins().top() + contentsMargins().bottom();
}

} // namespace tandro
