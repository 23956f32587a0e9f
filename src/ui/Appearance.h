// Appearance: the user's choice between following the desktop's light or dark mode and forcing one, the stored
// panel transparency, our light and dark palettes on the Fusion style, and the desktop portal's colour scheme
// that "auto" follows.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringView>

#include <optional>

class QApplication;

namespace tandro {

class DefaultsStore;
class PortalSetting;

// `auto` in the stored word; a C++ keyword, so the enumerator is `automatic`.
enum class AppearanceMode { automatic, light, dark };
enum class ColorScheme { light, dark };

// "auto", "light", "dark".
QString rawValue(AppearanceMode appearance);
// Exact words only: anything else, "Dark" included, and no value at all read as automatic.
AppearanceMode appearanceFromStored(const std::optional<QString> &word);
// The scheme to draw in: the forced one, else what the desktop prefers, else light.
ColorScheme effectiveColorScheme(AppearanceMode appearance, std::optional<ColorScheme> desktopPreference);
// The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, 0 (or anything else) states no preference.
std::optional<ColorScheme> colorSchemeFromPortal(uint value);

QPalette lightPalette();
QPalette darkPalette();
// Which of our palettes a widget draws with.
ColorScheme colorSchemeOf(const QPalette &palette);

// The appearance and glass settings in the app's defaults: "appearance" and "glassTransparency" (default 0.1).
// Main thread; each setter saves and tells only when the value changed, so every glass surface repaints at once.
class AppearanceSettings final : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView AppearanceKey{"appearance"};
    static constexpr QLatin1StringView GlassTransparencyKey{"glassTransparency"};
    static constexpr double DefaultGlassTransparency = 0.1;

    explicit AppearanceSettings(DefaultsStore &defaults, QObject *parent = nullptr);
    static AppearanceSettings &shared();

    AppearanceMode appearance() const { return m_appearance; }
    double glassTransparency() const { return m_glassTransparency; }
    void setAppearance(AppearanceMode appearance);
    void setGlassTransparency(double transparency);

signals:
    void appearanceChanged();
    void glassTransparencyChanged();

private:
    DefaultsStore &m_defaults;
    AppearanceMode m_appearance;
    double m_glassTransparency;
};

// Follows the desktop portal's colour scheme (org.freedesktop.appearance "color-scheme") on the session bus. Where
// there is no portal the preference stays none.
class DesktopColorScheme final : public QObject
{
    Q_OBJECT

public:
    explicit DesktopColorScheme(QObject *parent = nullptr);

    std::optional<ColorScheme> preference() const { return m_preference; }
    // Tests and the portal's answers set it; tells only on a change.
    void setPreference(std::optional<ColorScheme> preference);

signals:
    void preferenceChanged();

private:
    PortalSetting *m_portal; // child
    std::optional<ColorScheme> m_preference;
};

// Applies the chosen appearance to the application: the Fusion style with our palette for the scheme the setting
// and the desktop decide, again whenever either changes.
class AppAppearance final : public QObject
{
    Q_OBJECT

public:
    AppAppearance(QApplication &application, AppearanceSettings &settings, DesktopColorScheme &desktop,
                  QObject *parent = nullptr);

    ColorScheme scheme() const { return m_scheme; }
    void apply();

private:
    QApplication &m_application;
    AppearanceSettings &m_settings;
    DesktopColorScheme &m_desktop;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_styled = false;
};

} // namespace tandro
