// PaletteRowDelegate: paints one palette row, 32 pixels high: the dot or symbol, the title, the subtitle at the
// trailing edge and a chevron when the row leads on; destructive rows in red. The highlight is the list's.
#pragma once

#include "palette/PaletteItem.h"

#include <QStyledItemDelegate>

namespace tandro {

// Main thread.
class PaletteRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 32;
    static constexpr int Padding = 10;
    static constexpr int MarkWidth = 15;
    static constexpr int Spacing = 9;
    static constexpr int MinimumGap = 8;

    explicit PaletteRowDelegate(QObject *parent = nullptr);

    // Where the pieces of a row go in `rect`, and their texts as drawn (elided to fit).
    struct Layout
    {
        QRectF mark;
        QRectF title;
        QRectF subtitle; // empty without one
        QRectF chevron;  // empty for a row that closes
        QString titleText;
        QString subtitleText;
    };
    static Layout layout(const PaletteItem &item, const QRect &rect);

    static void paintRow(QPainter &painter, const PaletteItem &item, const QRect &rect, const QPalette &palette);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace tandro
