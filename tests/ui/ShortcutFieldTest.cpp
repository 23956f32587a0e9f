// The shortcut field: what it says in each state, and that it draws the recording state apart from the idle one.
#include "ui/ShortcutField.h"

#include <QDir>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using enum ModifierKey;
using Tone = ShortcutFieldLook::Tone;

// The character is kept in lower case and the modifiers are listed with shift first, yet the field
// shows "Ctrl+Shift+T": `command` reads as Ctrl and comes before Shift.
const Shortcut CtrlShiftT{17, QStringLiteral("t"), {shift, command}};
constexpr QLatin1StringView IdleTip("Click to record a new shortcut");
// The dash in this text is outside Latin-1, so it can't be a `QLatin1StringView` like the idle
// tip. The string is built on the first call and shared after that.
const QString &recordingTip()
{
    static const QString text = QStringLiteral("Press the new shortcut — Esc cancels, Backspace clears it");
    return text;
}

TEST(ShortcutFieldLook, EachState)
{
    struct Case
    {
        const char *name;
        std::optional<Shortcut> shortcut;
        bool recording;
        ShortcutModifiers held;
        ShortcutFieldLook expected;
    };
    // Recording decides first. While it is on, the held modifiers replace the binding's text, or
    // "Type shortcut" when none are held; while it is off, only the binding counts and a held Alt
    // changes nothing.
    const Case cases[] = {
        {"a binding", CtrlShiftT, false, {}, {"Ctrl+Shift+T", IdleTip, Tone::primary, true, false}},
        {"no binding", std::nullopt, false, {}, {"None", IdleTip, Tone::tertiary, true, false}},
        {"recording, nothing held", CtrlShiftT, true, {}, {"Type shortcut", recordingTip(), Tone::accent, false, true}},
        {"recording with Ctrl and Shift held",
         std::nullopt,
         true,
         {command, shift},
         {"Ctrl+Shift", recordingTip(), Tone::accent, true, true}},
        {"held keys only count while recording",
         CtrlShiftT,
         false,
         {option},
         {"Ctrl+Shift+T", IdleTip, Tone::primary, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortcutFieldLook(c.shortcut, c.recording, c.held), c.expected);
    }
}

// Snapshots land in $TANDRO_APP_SNAPSHOTS when it is set, to look at by eye.
void keepSnapshot(const QImage &image, const char *name)
{
    // Unset and empty are treated alike: no file is written. The results of making the folder and
    // saving are ignored, so a failed write does not fail the test.
    const QString folder = qEnvironmentVariable("TANDRO_APP_SNAPSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + u'/' + QLatin1StringView(name) + QStringLiteral(".png"));
    }
}

TEST(ShortcutField, DrawsRecordingApartFromIdle)
{
    ShortcutField field;
    field.setShortcut(CtrlShiftT);
    // The field is never shown, so no layout gives it a size. It is sized once, before the first
    // grab, to let one point be compared in both the idle and the recording image.
    field.resize(field.sizeHint());
    EXPECT_GE(field.width(), 96);
    EXPECT_EQ(field.text(), QStringLiteral("Ctrl+Shift+T"));
    EXPECT_EQ(field.toolTip(), IdleTip);
    const QImage idle = field.grab().toImage();
    keepSnapshot(idle, "shortcut-field-idle");

    field.setRecording(true);
    // Held modifiers show only while recording, so recording has to be on for the text below to
    // change.
    field.setHeld({command, shift});
    EXPECT_EQ(field.text(), QStringLiteral("Ctrl+Shift"));
    const QImage recording = field.grab().toImage();
    keepSnapshot(recording, "shortcut-field-recording");

    field.setRecording(false);
    field.setShortcut(std::nullopt);
    // Kept for viewing only; nothing below checks this image.
    keepSnapshot(field.grab().toImage(), "shortcut-field-none");

    // The fill inside the rounded corner takes the accent tint while recording.
    const QPoint inside(idle.width() / 2, 2);
    const QColor accent = field.palette().color(QPalette::Highlight);
    const QColor idleFill = idle.pixelColor(inside);
    const QColor recordingFill = recording.pixelColor(inside);
    EXPECT_NE(idleFill, recordingFill);
    // Sums the differences in red, green and blue and ignores alpha: (250, 250, 250) and (200,
    // 220, 250) are 50 + 30 + 0 = 80 apart.
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Asks only that recording moves the fill closer to the accent, not for an exact colour, so
    // the test holds for different palettes and strengths of tint.
    EXPECT_LT(distance(recordingFill, accent), distance(idleFill, accent));
}

} // namespace
} // namespace tandro
