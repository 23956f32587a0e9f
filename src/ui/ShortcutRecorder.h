// ShortcutRecorder: records the next key combination for one action while the shortcuts pane waits for it: the
// modifiers held show live, Esc cancels, Backspace or Delete clears, and a click or a key in another window stops.
#pragma once

#include "ui/Shortcut.h"
#include "ui/ShortcutAction.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class HotKeyCenter;

// Main thread; the pane holds one while it is shown and calls stop() before letting it go (the destructor does
// too). While recording, an event filter on the application sees every key before any window or shortcut does,
// and the global hot key is given up so its own combination can be recorded.
class ShortcutRecorder final : public QObject
{
    Q_OBJECT

public:
    // What a key press means for the binding being recorded.
    struct Input
    {
        enum class Kind { shortcut, clear, cancel };

        Kind kind;
        std::optional<Shortcut> shortcut; // only for Kind::shortcut

        bool operator==(const Input &) const = default;
    };
    // Gets each input; returns true to keep recording (a rejected key), false to stop.
    using Handler = std::function<bool(const Input &)>;

    explicit ShortcutRecorder(HotKeyCenter &hotKeys, QObject *parent = nullptr);
    ~ShortcutRecorder() override;

    // Ends any recording first.
    void start(ShortcutAction action, Handler handler);
    // Harmless when idle. Gives the hot key back.
    void stop();

    std::optional<ShortcutAction> action() const { return m_action; }
    // The modifiers held right now; empty when idle.
    ShortcutModifiers modifiers() const { return m_modifiers; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void actionChanged();
    void modifiersChanged();

private:
    bool belongsToRecordingWindow(QObject *receiver) const;
    void setModifiers(ShortcutModifiers modifiers);

    HotKeyCenter &m_hotKeys;
    std::optional<ShortcutAction> m_action;
    ShortcutModifiers m_modifiers;
    bool m_monitoring = false;
    bool m_hadWindow = false;
    QPointer<QWidget> m_window;
    Handler m_handler;
};

} // namespace tandro
