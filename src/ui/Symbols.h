// Symbols: the one registry of the symbol names the views use. Each name is a Bootstrap Icons SVG bundled as a Qt
// resource (with the icons' MIT licence at ":/tandro/symbols/LICENSE"), or a glyph drawn here where no icon fits
// (the five status circles). Either is painted in the asked colour at the device's pixel ratio and cached.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace tandro {

// Main thread (pixmaps and the pixmap cache). An unknown name paints nothing and gives a null pixmap.
class Symbols
{
public:
    Symbols() = delete;

    // Every name the registry knows, in a fixed order.
    static QStringList names();
    static bool isKnown(QStringView name);
    // The status circles, drawn with QPainter rather than taken from an icon.
    static bool isDrawn(QStringView name);
    // The bundled icon behind a name (":/tandro/symbols/<icon>.svg"); empty for a drawn glyph or an unknown name.
    static QString resourcePath(QStringView name);

    // The symbol in a square of `size` logical pixels, every opaque pixel in `color`, made at `devicePixelRatio`.
    static QPixmap pixmap(QStringView name, qreal size, const QColor &color, qreal devicePixelRatio);
    // Paints the symbol at the painter's pixel ratio, `size` square, centred in `area`.
    static void paint(QPainter &painter, QStringView name, const QRectF &area, qreal size, const QColor &color);
};

} // namespace tandro
