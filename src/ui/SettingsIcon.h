// SettingsIcon: a pane's symbol in white on a rounded tile of the pane's colour, shaded from top to bottom: 20 px
// in the settings sidebar, 48 px in a pane's header.
#pragma once

#include "ui/Theme.h"

#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace tandro {

// Main thread. Decoration: screen readers hear the pane's title beside it, not the tile.
class SettingsIcon final : public QWidget
{
    Q_OBJECT

public:
    SettingsIcon(const QString &symbol, SystemColor color, qreal size, QWidget *parent = nullptr);

    // The tile's corner radius (0.24 of its side) and the symbol's size (0.55 of it).
    static qreal cornerRadius(qreal size) { return 0.24 * size; }
    static qreal symbolSize(qreal size) { return 0.55 * size; }
    // The tile's colours, top and bottom, in the scheme of `palette`.
    static QColor topColor(SystemColor color, const QPalette &palette);
    static QColor bottomColor(SystemColor color, const QPalette &palette);
    // Paints the tile as a square of `size` centred in `area`.
    static void paint(QPainter &painter, const QRectF &area, const QString &symbol, SystemColor color, qreal size,
                      const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    SystemColor m_color;
    qreal m_size;
};

} // namespace tandro
