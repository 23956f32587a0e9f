// PanelGlass: the background of the floating surfaces (the quick panel, the palette, the completion-note card, a
// detail surface): a rounded rectangle filled with the text-background colour over a glass tint, both scaled by the
// user's "glassTransparency". There is no blur here, so the tint stands in for the glass.
#pragma once

#include "ui/Appearance.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace tandro {

// How solid a surface is: 1 − transparency + boost, clamped to 0 … 1.
double panelGlassSolidity(double transparency, double boost);

struct PanelGlassLook
{
    double fillAlpha = 1;   // of the colour fill
    double tintOpacity = 0; // of the glass tint beneath it

    bool operator==(const PanelGlassLook &) const = default;
};
// Dark: the fill fades with solidity. Light: it is gone once solidity falls to 0.55 and the glass carries the
// surface. The tint is min(s / 0.55, 1) × 0.62 in both.
PanelGlassLook panelGlassLook(double transparency, double boost, ColorScheme scheme);

// Paints the glass into `shape` (a rounded rectangle of `radius`) with the palette's text-background colour.
void paintPanelGlass(QPainter &painter, const QRectF &shape, double radius, const PanelGlassLook &look,
                     const QColor &textBackground);

// A widget drawn on glass: repaints at once when the transparency setting or the palette changes.
class GlassBackground final : public QWidget
{
    Q_OBJECT

public:
    GlassBackground(double radius, double boost, AppearanceSettings &settings, QWidget *parent = nullptr);

    PanelGlassLook look() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    double m_boost;
    AppearanceSettings &m_settings;
};

} // namespace tandro
