// Appearance: the stored word and what it applies, the desktop portal's scheme that "auto" follows, and the panel
// glass's alphas with their worked values.
#include "ui/Appearance.h"
#include "ui/PanelGlass.h"

#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Checks how a stored appearance word, the desktop's preference and the user's glass transparency
// turn into a palette and a painted panel. Pure functions are run through tables first; then
// AppAppearance and GlassBackground are driven as live objects over a DefaultsStore whose file
// lies in a temporary folder. A change goes in through a setter on the settings or on the desktop
// scheme, and the result is read from the application palette or from grabbed pixels with no
// further call. A second AppearanceSettings built on the same store shows that a value reached the
// store and not just the object.
TEST(Appearance, StoredWords)
{
    struct Case
    {
        std::optional<QString> word;
        AppearanceMode appearance;
    };
    // Words match exactly, case included: "dark" gives dark, while "Dark" and "DARK" fall back to
    // automatic just like an unknown word, an empty string or no stored word at all.
    const Case cases[] = {
        {std::nullopt, AppearanceMode::automatic},
        {QStringLiteral("auto"), AppearanceMode::automatic},
        {QStringLiteral("light"), AppearanceMode::light},
        {QStringLiteral("dark"), AppearanceMode::dark},
        {QStringLiteral("Dark"), AppearanceMode::automatic},
        {QStringLiteral("DARK"), AppearanceMode::automatic},
        {QStringLiteral("sepia"), AppearanceMode::automatic},
        {QString(), AppearanceMode::automatic},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(appearanceFromStored(c.word), c.appearance);
    }
    EXPECT_EQ(rawValue(AppearanceMode::automatic), QStringLiteral("auto"));
}

TEST(Appearance, AutoFollowsTheDesktopPortal)
{
    using enum ColorScheme;
    EXPECT_EQ(colorSchemeFromPortal(1), std::optional(dark));
    EXPECT_EQ(colorSchemeFromPortal(2), std::optional(light));
    EXPECT_EQ(colorSchemeFromPortal(0), std::nullopt);
    EXPECT_EQ(colorSchemeFromPortal(7), std::nullopt);

    // The desktop's preference counts only under automatic, where a missing one means light; a
    // forced light or dark wins over an opposite desktop.
    EXPECT_EQ(effectiveColorScheme(AppearanceMode::automatic, dark), dark);
    EXPECT_EQ(effectiveColorScheme(AppearanceMode::automatic, std::nullopt), light);
    EXPECT_EQ(effectiveColorScheme(AppearanceMode::light, dark), light);
    EXPECT_EQ(effectiveColorScheme(AppearanceMode::dark, light), dark);

    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    AppearanceSettings settings(defaults);
    DesktopColorScheme desktop;
    desktop.setPreference(std::nullopt);
    // The palette belongs to the whole application, so it is saved here and put back at the end;
    // otherwise later tests in the same process would start with this test's colours.
    const QPalette before = QApplication::palette();
    AppAppearance appearance(*qApp, settings, desktop);
    appearance.apply();
    EXPECT_EQ(appearance.scheme(), light);
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), light);

    desktop.setPreference(dark); // the desktop switched
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), dark);
    settings.setAppearance(AppearanceMode::light); // the user forces light
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), light);
    EXPECT_EQ(defaults.string(QStringLiteral("appearance")), QStringLiteral("light"));
    EXPECT_EQ(AppearanceSettings(defaults).appearance(), AppearanceMode::light);
    QApplication::setPalette(before);
}

TEST(PanelGlass, WorkedValues)
{
    struct Case
    {
        double transparency;
        double boost;
        double solidity;
        double dark;
        double light;
        double tint;
    };
    // The solidity column fits 1 - transparency + boost held to 0..1: 0.1 with a boost of 0.2
    // gives 1.1, so 1, and 7 with 0.2 gives -5.8, so 0. The dark fill equals the solidity, while
    // the light fill drops faster: 0.7778 at a solidity of 0.9 and already 0 at 0.5, where the
    // tint still holds 0.5636.
    const Case cases[] = {
        {0, 0, 1, 1, 1, 0.62},  {0.1, 0, 0.9, 0.9, 0.7778, 0.62}, {0.5, 0, 0.5, 0.5, 0, 0.5636},
        {1, 0, 0, 0, 0, 0},     {0.1, 0.2, 1, 1, 1, 0.62}, // the palette over the default panel: fully solid
        {-3, 0, 1, 1, 1, 0.62},                            // out of range: clamped through the solidity
        {7, 0.2, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "transparency " << c.transparency << " boost " << c.boost);
        EXPECT_NEAR(panelGlassSolidity(c.transparency, c.boost), c.solidity, 1e-9);
        const PanelGlassLook dark = panelGlassLook(c.transparency, c.boost, ColorScheme::dark);
        const PanelGlassLook light = panelGlassLook(c.transparency, c.boost, ColorScheme::light);
        // The expected alphas are written to four decimals, hence a wider tolerance than for the
        // solidity.
        EXPECT_NEAR(dark.fillAlpha, c.dark, 1e-4);
        EXPECT_NEAR(light.fillAlpha, c.light, 1e-4);
        EXPECT_NEAR(dark.tintOpacity, c.tint, 1e-4);
        EXPECT_EQ(light.tintOpacity, dark.tintOpacity);
    }
}

TEST(PanelGlass, ASurfaceRepaintsWhenTheTransparencyChanges)
{
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    AppearanceSettings settings(defaults);
    // Nothing is stored yet, so this is the default. The first reading of the centre depends on
    // it: at 0.1 the panel must still come out above 0.9 alpha.
    EXPECT_DOUBLE_EQ(settings.glassTransparency(), 0.1);
    GlassBackground glass(22, 0, settings);
    glass.setPalette(darkPalette());
    glass.resize(200, 100);

    // Each call renders the widget anew, so it shows the settings of that moment; the point is the
    // middle of the 200 by 100 panel, far from the rounded corners.
    const auto centreAlpha = [&glass] { return glass.grab().toImage().pixelColor(100, 50).alphaF(); };
    const double solid = centreAlpha();
    settings.setGlassTransparency(1);
    EXPECT_EQ(glass.look(), (PanelGlassLook{0, 0}));
    EXPECT_LT(centreAlpha(), 0.02);
    settings.setGlassTransparency(0);
    EXPECT_GT(centreAlpha(), 0.98);
    EXPECT_GT(solid, 0.9);
    // Corners stay clear: the glass is a rounded rectangle.
    EXPECT_EQ(glass.grab().toImage().pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(AppearanceSettings(defaults).glassTransparency(), 0);
}

} // namespace
} // namespace tandro
