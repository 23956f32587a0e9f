// The Appearance pane.
#include "settings/AppearancePane.h"

#include "ui/Appearance.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace tandro {
namespace {

// Ties the appearance picker, the transparency slider and the reset button to the shared
// AppearanceSettings. The widgets keep no setting of their own: a user's change is written to the
// settings, whose change signals run apply, and apply sets the widgets from what the settings then
// hold. The free functions convert between the stored fraction and the slider's whole steps. The
// settings are held by reference and must outlive the pane.
constexpr std::array<AppearanceMode, 3> Choices{AppearanceMode::automatic, AppearanceMode::light, AppearanceMode::dark};

int choiceIndex(AppearanceMode appearance)
{
    for (std::size_t i = 0; i < Choices.size(); ++i) {
        if (Choices[i] == appearance) {
            return int(i);
        }
    }
    // A mode missing from Choices shows as the first one, automatic.
    return 0;
}

} // namespace

bool showsTransparencyReset(double transparency)
{
    // Compared with a margin, since fractions rebuilt from slider steps need not equal the default
    // exactly.
    return std::abs(transparency - AppearanceSettings::DefaultGlassTransparency) > 0.005;
}

int transparencySliderValue(double transparency)
{
    // Clamped first, so a stored value outside 0 to 1 lands on an end of the slider. Rounding, not
    // cutting off, keeps a product just below a whole step from slipping to the one before.
    return int(std::lround(std::clamp(transparency, 0.0, 1.0) * AppearancePane::SliderSteps));
}

double transparencyFromSlider(int value)
{
    // The cast keeps the division fractional; between whole numbers, every position below the top
    // would give 0.
    return double(value) / AppearancePane::SliderSteps;
}

AppearancePane::AppearancePane(AppearanceSettings &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_picker(new SegmentedPicker(QStringLiteral("Appearance"),
                                   {QStringLiteral("Auto"), QStringLiteral("Light"), QStringLiteral("Dark")}))
    , m_slider(new QSlider(Qt::Horizontal))
    , m_resetButton(new QPushButton(QStringLiteral("Reset to Default")))
    , m_resetRow(nullptr)
{
    auto *form = new SettingsForm(this);
    form->addSectionWith(new SettingsHero(SettingsPane::appearance, *settingsPaneHeaderText(SettingsPane::appearance)));

    form->addSection(std::nullopt, QStringLiteral("Auto follows your Mac, switching with it between light and dark."))
        ->addLabeledRow(QStringLiteral("Appearance"), m_picker);

    m_slider->setRange(0, SliderSteps);
    m_slider->setSingleStep(10); // the arrow keys move a hundredth, Page Up and Down a tenth
    m_slider->setPageStep(100);
    m_slider->setFixedWidth(SliderWidth);
    m_slider->setAccessibleName(QStringLiteral("Transparency"));
    auto *slide = new QWidget;
    auto *slideRow = new QHBoxLayout(slide);
    slideRow->setContentsMargins(0, 0, 0, 0);
    slideRow->setSpacing(8);
    auto *solid = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    solid->setText(QStringLiteral("Solid"));
    auto *clear = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    clear->setText(QStringLiteral("Clear"));
    slideRow->addWidget(solid);
    slideRow->addWidget(m_slider);
    slideRow->addWidget(clear);
    SettingsSection *glass = form->addSection(
        std::nullopt, QStringLiteral("Solid is a plain window. Toward Clear, more of the desktop shows through — "
                                     "Ctrl+K always stays a step more solid than the window it opens over."));
    glass->addLabeledRow(QStringLiteral("Transparency"), slide);
    m_resetRow = glass->addRowOf({m_resetButton}, 0);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // The index is used directly in Choices, so the picker's labels must stay in the same order as
    // that array.
    connect(m_picker, &SegmentedPicker::activated, this,
            [this](int index) { m_settings.setAppearance(Choices.at(std::size_t(index))); });
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { m_settings.setGlassTransparency(transparencyFromSlider(value)); });
    connect(m_resetButton, &QPushButton::clicked, this,
            [this] { m_settings.setGlassTransparency(AppearanceSettings::DefaultGlassTransparency); });
    connect(&settings, &AppearanceSettings::appearanceChanged, this, &AppearancePane::apply);
    connect(&settings, &AppearanceSettings::glassTransparencyChanged, this, &AppearancePane::apply);
    // Comes last because apply uses m_resetRow, which is null until the row is added above.
    apply();
}

void AppearancePane::apply()
{
    m_picker->setCurrentIndex(choiceIndex(m_settings.appearance()));
    {
        // Without the blocker, setValue would send valueChanged and write the rounded position
        // back to the settings. With 1000 steps, a stored 0.3337 would turn into 0.334 just by
        // being shown.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(transparencySliderValue(m_settings.glassTransparency()));
    }
    m_resetRow->setVisible(showsTransparencyReset(m_settings.glassTransparency()));
}

} // namespace tandro
