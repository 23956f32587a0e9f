// The glass background of the floating surfaces.
#include "ui/PanelGlass.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tandro {
namespace {

// Turns the transparency setting into two opacities and paints a rounded shape with them, first
// the tint and then the fill, both in the same colour. GlassBackground does this for a whole
// widget, reading the setting and palette anew at each paint; other painters can call the free
// functions directly. This constant is the solidity at which the light fill vanishes and below
// which the tint starts to fade.
constexpr double LightFillFloor = 0.55;
constexpr double TintStrength = 0.62;

} // namespace

// Transparency 0.5 with boost 0.35 gives 0.85; transparency 0.1 with the same boost would give
// 1.25 and is clamped to 1.
double panelGlassSolidity(double transparency, double boost)
{
    return std::clamp(1 - transparency + boost, 0.0, 1.0);
}

PanelGlassLook panelGlassLook(double transparency, double boost, ColorScheme scheme)
{
    const double solidity = panelGlassSolidity(transparency, boost);
    PanelGlassLook look;
    switch (scheme) {
    case ColorScheme::dark:
        look.fillAlpha = solidity;
        break;
    case ColorScheme::light:
        // Stretches the range 0.55 to 1 over 0 to 1: solidity 0.775 gives 0.225 / 0.45 = 0.5.
        // Lower values would turn negative, hence the max.
        look.fillAlpha = std::max(0.0, (solidity - LightFillFloor) / (1 - LightFillFloor));
        break;
    }
    // Stays at 0.62 down to solidity 0.55, then falls in proportion: 0.275 gives 0.31.
    look.tintOpacity = std::min(solidity / LightFillFloor, 1.0) * TintStrength;
    return look;
}

void paintPanelGlass(QPainter &painter, const QRectF &shape, double radius, const PanelGlassLook &look,
                     const QColor &textBackground)
{
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = textBackground;
    tint.setAlphaF(float(look.tintOpacity));
    painter.fillPath(path, tint);
    QColor fill = textBackground;
    fill.setAlphaF(float(look.fillAlpha));
    // The layers add up: a fill of 0.5 over a tint of 0.62 covers 1 − 0.5 × 0.38 = 0.81 of what
    // lies behind.
    painter.fillPath(path, fill);
    painter.restore();
}

GlassBackground::GlassBackground(double radius, double boost, AppearanceSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_boost(boost)
    , m_settings(settings)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The settings are held by reference and read at each paint, so they must outlive this widget.
    connect(&settings, &AppearanceSettings::glassTransparencyChanged, this, [this] { update(); });
}

PanelGlassLook GlassBackground::look() const
{
    return panelGlassLook(m_settings.glassTransparency(), m_boost, colorSchemeOf(palette()));
}

void GlassBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPanelGlass(painter, QRectF(rect()), m_radius, look(), palette().color(QPalette::Base));
}

} // namespace tandro
