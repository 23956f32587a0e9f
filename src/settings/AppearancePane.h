// AppearancePane: the Appearance pane: light, dark or following the desktop, and how much of the desktop
// shows through the panel's glass. Both are this machine's settings, written at once (the slider on every move), and
// the app follows each change at once.
#pragma once

#include <QWidget>

class QPushButton;
class QSlider;

namespace tandro {

class AppearanceSettings;
class SegmentedPicker;

// "Reset to Default" shows while the transparency lies more than 0.005 from the default 0.1.
bool showsTransparencyReset(double transparency);
// The slider's 1,000 steps over 0 … 1.
int transparencySliderValue(double transparency);
double transparencyFromSlider(int value);

// Main thread. It reads and writes the settings only: applying a change to the app is the app's.
class AppearancePane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SliderSteps = 1000;
    static constexpr int SliderWidth = 260;

    explicit AppearancePane(AppearanceSettings &settings, QWidget *parent = nullptr);

    SegmentedPicker *picker() const { return m_picker; }
    QSlider *slider() const { return m_slider; }
    QPushButton *resetButton() const { return m_resetButton; }
    // The row that holds the reset button; hidden while the value is the default.
    QWidget *resetRow() const { return m_resetRow; }

private:
    void apply();

    AppearanceSettings &m_settings;
    SegmentedPicker *m_picker;  // child
    QSlider *m_slider;          // child
    QPushButton *m_resetButton; // child
    QWidget *m_resetRow;        // child
};

} // namespace tandro
