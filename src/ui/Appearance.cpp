// The appearance choice, our palettes and the desktop's colour scheme.
#include "ui/Appearance.h"

#include "platform/DefaultsStore.h"
#include "platform/EnumWords.h"
#include "ui/PortalSetting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QStyleFactory>

#include <cmath>

namespace tandro {
namespace {

// Turns the stored appearance word and the desktop's stated preference into one light or dark
// scheme and dresses the application in it. AppearanceSettings reads its values from the defaults
// store once, at construction, then keeps memory and store in step through its setters.
// DesktopColorScheme turns portal values into an optional preference. AppAppearance listens to
// both, and a change in either leads to apply(), which works out the effective scheme and installs
// a palette only when the result differs. Constructing AppAppearance styles nothing by itself, so
// its owner has to call apply() once at the start.
constexpr EnumWords<AppearanceMode, 3> AppearanceWords{{{
    {AppearanceMode::automatic, QLatin1StringView("auto")},
    {AppearanceMode::light, QLatin1StringView("light")},
    {AppearanceMode::dark, QLatin1StringView("dark")},
}}};

constexpr QLatin1StringView AppearanceGroup("org.freedesktop.appearance");
constexpr QLatin1StringView ColorSchemeKey("color-scheme");

// Active and Inactive get the same colour, so a window keeps its look when it loses the focus;
// only disabled widgets differ.
void setGroupColors(QPalette &palette, QPalette::ColorRole role, const QColor &active, const QColor &disabled)
{
    palette.setColor(QPalette::Active, role, active);
    palette.setColor(QPalette::Inactive, role, active);
    palette.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

QString rawValue(AppearanceMode appearance)
{
    return AppearanceWords.text(appearance);
}

AppearanceMode appearanceFromStored(const std::optional<QString> &word)
{
    if (!word) {
        return AppearanceMode::automatic;
    }
    return AppearanceWords.fromWord(*word).value_or(AppearanceMode::automatic);
}

ColorScheme effectiveColorScheme(AppearanceMode appearance, std::optional<ColorScheme> desktopPreference)
{
    switch (appearance) {
    case AppearanceMode::automatic:
        return desktopPreference.value_or(ColorScheme::light);
    case AppearanceMode::light:
        return ColorScheme::light;
    case AppearanceMode::dark:
        return ColorScheme::dark;
    }
    // Reached only by a value outside the enumerators, such as a bad cast; each named case has
    // returned above.
    return ColorScheme::light;
}

std::optional<ColorScheme> colorSchemeFromPortal(uint value)
{
    switch (value) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return std::nullopt;
    }
}

// Each role goes through setGroupColors, so no group is left with a default colour for the roles
// listed here. Keep Base light: colorSchemeOf tells the two palettes apart by that role alone. A
// role added here needs its counterpart in darkPalette, or it would keep a default there.
QPalette lightPalette()
{
    QPalette palette;
    const QColor disabledText(0x9a, 0x9a, 0x9e);
    setGroupColors(palette, QPalette::Window, QColor(0xec, 0xec, 0xee), QColor(0xec, 0xec, 0xee));
    setGroupColors(palette, QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f), disabledText);
    setGroupColors(palette, QPalette::Base, QColor(0xff, 0xff, 0xff), QColor(0xf4, 0xf4, 0xf6));
    setGroupColors(palette, QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7), QColor(0xf5, 0xf5, 0xf7));
    setGroupColors(palette, QPalette::Text, QColor(0x1d, 0x1d, 0x1f), disabledText);
    setGroupColors(palette, QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93), disabledText);
    setGroupColors(palette, QPalette::Button, QColor(0xf6, 0xf6, 0xf8), QColor(0xf0, 0xf0, 0xf2));
    setGroupColors(palette, QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f), disabledText);
    setGroupColors(palette, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff));
    setGroupColors(palette, QPalette::ToolTipText, QColor(0x1d, 0x1d, 0x1f), disabledText);
    setGroupColors(palette, QPalette::Highlight, QColor(0x00, 0x7a, 0xff), QColor(0xb0, 0xb0, 0xb4));
    setGroupColors(palette, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff));
    setGroupColors(palette, QPalette::Link, QColor(0x00, 0x66, 0xd6), disabledText);
    setGroupColors(palette, QPalette::BrightText, QColor(0xff, 0x3b, 0x30), QColor(0xff, 0x3b, 0x30));
    setGroupColors(palette, QPalette::Light, QColor(0xff, 0xff, 0xff), QColor(0xff, 0xff, 0xff));
    setGroupColors(palette, QPalette::Midlight, QColor(0xe4, 0xe4, 0xe8), QColor(0xe4, 0xe4, 0xe8));
    setGroupColors(palette, QPalette::Mid, QColor(0xc7, 0xc7, 0xcc), QColor(0xc7, 0xc7, 0xcc));
    setGroupColors(palette, QPalette::Dark, QColor(0xa0, 0xa0, 0xa6), QColor(0xa0, 0xa0, 0xa6));
    setGroupColors(palette, QPalette::Shadow, QColor(0x55, 0x55, 0x5a), QColor(0x55, 0x55, 0x5a));
    return palette;
}

// Base has to stay below lightness 128 in the disabled group too, or colorSchemeOf would take a
// disabled widget for a light one.
QPalette darkPalette()
{
    QPalette palette;
    const QColor disabledText(0x6e, 0x6e, 0x73);
    setGroupColors(palette, QPalette::Window, QColor(0x26, 0x26, 0x28), QColor(0x26, 0x26, 0x28));
    setGroupColors(palette, QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7), disabledText);
    setGroupColors(palette, QPalette::Base, QColor(0x1e, 0x1e, 0x20), QColor(0x24, 0x24, 0x26));
    setGroupColors(palette, QPalette::AlternateBase, QColor(0x2a, 0x2a, 0x2d), QColor(0x2a, 0x2a, 0x2d));
    setGroupColors(palette, QPalette::Text, QColor(0xf2, 0xf2, 0xf7), disabledText);
    setGroupColors(palette, QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93), disabledText);
    setGroupColors(palette, QPalette::Button, QColor(0x3a, 0x3a, 0x3c), QColor(0x30, 0x30, 0x32));
    setGroupColors(palette, QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7), disabledText);
    setGroupColors(palette, QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c), QColor(0x3a, 0x3a, 0x3c));
    setGroupColors(palette, QPalette::ToolTipText, QColor(0xf2, 0xf2, 0xf7), disabledText);
    setGroupColors(palette, QPalette::Highlight, QColor(0x0a, 0x84, 0xff), QColor(0x48, 0x48, 0x4a));
    setGroupColors(palette, QPalette::HighlightedText, QColor(0xff, 0xff, 0xff), QColor(0xc7, 0xc7, 0xcc));
    setGroupColors(palette, QPalette::Link, QColor(0x40, 0x9c, 0xff), disabledText);
    setGroupColors(palette, QPalette::BrightText, QColor(0xff, 0x45, 0x3a), QColor(0xff, 0x45, 0x3a));
    setGroupColors(palette, QPalette::Light, QColor(0x4a, 0x4a, 0x4d), QColor(0x4a, 0x4a, 0x4d));
    setGroupColors(palette, QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c), QColor(0x3a, 0x3a, 0x3c));
    setGroupColors(palette, QPalette::Mid, QColor(0x2c, 0x2c, 0x2e), QColor(0x2c, 0x2c, 0x2e));
    setGroupColors(palette, QPalette::Dark, QColor(0x18, 0x18, 0x1a), QColor(0x18, 0x18, 0x1a));
    setGroupColors(palette, QPalette::Shadow, QColor(0x00, 0x00, 0x00), QColor(0x00, 0x00, 0x00));
    return palette;
}

// Judges by the Base colour of the palette's current group. Lightness is the mean of the largest
// and smallest channel: the dark Base 1e1e20 gives (30 + 32) / 2 = 31, so dark, and the white Base
// gives 255, so light. The disabled Base colours, 37 and 245, fall on the same sides.
ColorScheme colorSchemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Base).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

// Keeps a reference to the store, which must therefore outlive this object. Reading emits nothing
// and writes nothing back, so an unknown stored word stays in the store until a setter replaces
// it.
AppearanceSettings::AppearanceSettings(DefaultsStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_appearance(appearanceFromStored(defaults.string(AppearanceKey)))
    , m_glassTransparency(defaults.real(GlassTransparencyKey).value_or(DefaultGlassTransparency))
{
    // A stored NaN or infinity passes value_or, which replaces only a missing value. The NaN would
    // also never compare equal to itself. No range is enforced: a finite number outside 0 to 1 is
    // kept as it is.
    if (!std::isfinite(m_glassTransparency)) {
        m_glassTransparency = DefaultGlassTransparency;
    }
}

// Built on the first call and the same object from then on, so all callers share one state and one
// set of signals.
AppearanceSettings &AppearanceSettings::shared()
{
    static AppearanceSettings settings(DefaultsStore::app());
    return settings;
}

void AppearanceSettings::setAppearance(AppearanceMode appearance)
{
    if (appearance == m_appearance) {
        return;
    }
    // The member and the store are updated before the signal, so a listener that reads either one
    // back finds the new value.
    m_appearance = appearance;
    m_defaults.setValue(AppearanceKey, rawValue(appearance));
    emit appearanceChanged();
}

void AppearanceSettings::setGlassTransparency(double transparency)
{
    // Non-finite input is dropped without a signal and the old value stays. The comparison is
    // exact, so even a tiny step of a slider counts as a change and is saved.
    if (!std::isfinite(transparency) || transparency == m_glassTransparency) {
        return;
    }
    m_glassTransparency = transparency;
    m_defaults.setValue(GlassTransparencyKey, transparency);
    emit glassTransparencyChanged();
}

DesktopColorScheme::DesktopColorScheme(QObject *parent)
    : QObject(parent)
    , m_portal(new PortalSetting(QDBusConnection::sessionBus(), AppearanceGroup, ColorSchemeKey, this))
{
    // The preference starts as none and changes only when the portal setting reports a value. If
    // the signal comes without a value, the last preference stays. A value that does not convert
    // to a number reads as 0, which means no preference.
    connect(m_portal, &PortalSetting::valueChanged, this, [this] {
        if (m_portal->value()) {
            setPreference(colorSchemeFromPortal(m_portal->value()->toUInt()));
        }
    });
}

void DesktopColorScheme::setPreference(std::optional<ColorScheme> preference)
{
    if (preference == m_preference) {
        return;
    }
    m_preference = preference;
    emit preferenceChanged();
}

// Holds references to all three, so they must outlive this object. Both signals lead to the same
// slot, as either source can change the outcome: a desktop change matters only while the setting
// is automatic.
AppAppearance::AppAppearance(QApplication &application, AppearanceSettings &settings, DesktopColorScheme &desktop,
                             QObject *parent)
    : QObject(parent)
    , m_application(application)
    , m_settings(settings)
    , m_desktop(desktop)
{
    connect(&settings, &AppearanceSettings::appearanceChanged, this, &AppAppearance::apply);
    connect(&desktop, &DesktopColorScheme::preferenceChanged, this, &AppAppearance::apply);
}

void AppAppearance::apply()
{
    const ColorScheme scheme = effectiveColorScheme(m_settings.appearance(), m_desktop.preference());
    // The scheme member starts as light, so comparing schemes alone would skip the very first call
    // on a light desktop and leave the application unstyled. The flag makes that call go through.
    if (m_styled && scheme == m_scheme) {
        return;
    }
    if (!m_styled) {
        // The style is set once, before the palette, because a new style can bring its own
        // standard palette; ours goes on top. The application takes ownership of the style object.
        m_application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_styled = true;
    }
    m_scheme = scheme;
    QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
}

} // namespace tandro
