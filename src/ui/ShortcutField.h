// ShortcutField: the small button that shows one action's binding in the shortcuts pane and starts recording it.
#pragma once

#include "ui/Shortcut.h"

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace tandro {

// What the field shows, decided without a widget.
struct ShortcutFieldLook
{
    enum class Tone { accent, primary, tertiary };

    QString text;
    QString toolTip;
    Tone tone = Tone::primary;
    bool monospaced = true;
    bool highlighted = false; // the recording fill and outline

    bool operator==(const ShortcutFieldLook &) const = default;
};

// Recording shows the modifiers held ("Ctrl+Shift") or "Type shortcut"; idle shows the binding or "None".
ShortcutFieldLook shortcutFieldLook(const std::optional<Shortcut> &shortcut, bool isRecording, ShortcutModifiers held);

// Draws its look; a click (the clicked signal) is where the pane starts the recorder for the field's action.
class ShortcutField final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ShortcutField(QWidget *parent = nullptr);

    void setShortcut(const std::optional<Shortcut> &shortcut);
    void setRecording(bool isRecording);
    void setHeld(ShortcutModifiers held);
    const ShortcutFieldLook &look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QFont labelFont() const;

    std::optional<Shortcut> m_shortcut;
    bool m_isRecording = false;
    ShortcutModifiers m_held;
    ShortcutFieldLook m_look;
};

} // namespace tandro
