// Painting a palette row.
#include "palette/PaletteRowDelegate.h"

#include "palette/PaletteListModel.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tandro {
namespace {

// Draws a palette row in two steps: layout works out the rectangles and shortened texts, and
// paintRow draws them without measuring again. The view enters through paint, which fetches the
// item from the PaletteListModel. Both steps take their fonts from the same functions, so a text
// that was measured to fit also fits when drawn.
const QString Chevron = QStringLiteral("chevron.right");
constexpr qreal DotSize = 8;

const QFont &titleFont()
{
    // Made at the first call and kept for the life of the process, since every row asks for it
    // when measuring and again when drawing.
    static const QFont font = Theme::font(TextStyle::callout);
    return font;
}

const QFont &subtitleFont()
{
    static const QFont font = Theme::font(TextStyle::caption);
    return font;
}

const QFont &chevronFont()
{
    static const QFont font = Theme::font(TextStyle::caption2, QFont::DemiBold);
    return font;
}

} // namespace

PaletteRowDelegate::PaletteRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

// Places pieces inward from both edges: mark on the left, chevron and subtitle on the right, and
// the title in what remains. For a closing row 400 wide from x 0, the padded row runs from 10 to
// 390, the mark from 10 to 25, and the title starts at 34.
PaletteRowDelegate::Layout PaletteRowDelegate::layout(const PaletteItem &item, const QRect &rect)
{
    Layout layout;
    const QRectF row = QRectF(rect).adjusted(Padding, 0, -Padding, 0);
    qreal left = row.left();
    qreal right = row.right();
    layout.mark = QRectF(left, row.top(), MarkWidth, row.height());
    left += MarkWidth + Spacing;
    if (!item.closes) {
        const qreal side = QFontMetricsF(chevronFont()).height();
        layout.chevron = QRectF(right - side * 0.6, row.top(), side * 0.6, row.height());
        right = layout.chevron.left() - Spacing;
    }
    // Clamped so that a very narrow row gives zero instead of a negative width. In the 400 wide
    // row this is 390 - 34 - 8 = 348.
    const qreal room = std::max<qreal>(0, right - left - MinimumGap);
    const QFontMetricsF titleMetrics(titleFont());
    const qreal titleWidth = titleMetrics.horizontalAdvance(item.title);
    if (item.subtitle && !item.subtitle->isEmpty()) {
        // With room 348, a title needing 300 is counted as 232, leaving the subtitle up to 116; a
        // title needing 100 leaves it up to 248.
        const QFontMetricsF subtitleMetrics(subtitleFont());
        // The title keeps what it needs up to two thirds of the row; the subtitle takes the rest.
        const qreal subtitleRoom = std::max(room - std::min(titleWidth, room * 2 / 3), room / 3);
        layout.subtitleText = subtitleMetrics.elidedText(*item.subtitle, Qt::ElideRight, subtitleRoom);
        // Measured after shortening, so unused subtitle room returns to the title. A 40 wide
        // subtitle starts at 350, the title may then reach 342, and its 308 holds a title of 300
        // in full.
        const qreal subtitleWidth = subtitleMetrics.horizontalAdvance(layout.subtitleText);
        layout.subtitle = QRectF(right - subtitleWidth, row.top(), subtitleWidth, row.height());
        right = layout.subtitle.left() - MinimumGap;
    } else {
        right -= MinimumGap;
    }
    layout.titleText = titleMetrics.elidedText(item.title, Qt::ElideRight, std::max<qreal>(0, right - left));
    layout.title = QRectF(left, row.top(), std::max<qreal>(0, right - left), row.height());
    return layout;
}

void PaletteRowDelegate::paintRow(QPainter &painter, const PaletteItem &item, const QRect &rect,
                                  const QPalette &palette)
{
    const Layout parts = layout(item, rect);
    const QColor red = Theme::system(SystemColor::red, palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A dot takes the place of the symbol, so systemImage is not drawn for such a row, and a
    // destructive row's red does not reach its dot.
    if (item.dot) {
        const QPointF centre = parts.mark.center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.dot->color(palette));
        painter.drawEllipse(centre, DotSize / 2, DotSize / 2);
    } else {
        const QColor ink = item.isDestructive ? red : Theme::label(palette, Hierarchy::secondary);
        Symbols::paint(painter, item.systemImage, parts.mark, Theme::pixelSize(TextStyle::caption), ink);
    }
    painter.setFont(titleFont());
    painter.setPen(item.isDestructive ? red : Theme::label(palette, Hierarchy::primary));
    painter.drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts.titleText);
    // Also skips a subtitle that was shortened to nothing.
    if (!parts.subtitleText.isEmpty()) {
        painter.setFont(subtitleFont());
        painter.setPen(Theme::label(palette, Hierarchy::tertiary));
        painter.drawText(parts.subtitle, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, parts.subtitleText);
    }
    // For a row that closes, layout leaves this rectangle at its default, which is empty.
    if (!parts.chevron.isEmpty()) {
        Symbols::paint(painter, Chevron, parts.chevron, Theme::pixelSize(TextStyle::caption2),
                       Theme::label(palette, Hierarchy::tertiary));
    }
    painter.restore();
}

void PaletteRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cast gives null for another kind of model, a proxy included, and the row is then left
    // unpainted.
    const auto *model = qobject_cast<const PaletteListModel *>(index.model());
    const PaletteItem *item = model != nullptr ? model->itemAt(index.row()) : nullptr;
    if (item != nullptr) {
        // The row's last pixel is the gap to the next.
        paintRow(*painter, *item, option.rect.adjusted(0, 0, 0, -1), option.palette);
    }
}

// The height is 33: the 32 of the row and the one pixel of gap that paint cuts off again.
QSize PaletteRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // As wide as the list makes it: the viewport's width, which narrows when the scroll indicator shows.
    return {1, RowHeight + 1};
}

} // namespace tandro
