// ShortcutRecorder: an application event filter that turns the next key press into a recorded binding.
#include "ui/ShortcutRecorder.h"

#include "ui/HotKeyCenter.h"
#include "ui/ShortcutStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace tandro {
namespace {

constexpr quint16 EscapeKey = 53;
constexpr quint16 BackspaceKey = 51;
constexpr quint16 DeleteKey = 117;

// The stored modifier a modifier key stands for; nothing for other keys. A modifier's own press may or may not
// carry it in the event's modifiers, depending on the platform, so the recorder adds or removes it itself.
std::optional<ModifierKey> modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return ModifierKey::shift;
    case Qt::Key_Control:
        return ModifierKey::command;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierKey::control;
    case Qt::Key_Alt:
        return ModifierKey::option;
    default:
        return std::nullopt;
    }
}

bool isLockOrGroupKey(int key)
{
    return key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_AltGr || key == Qt::Key_Hyper_L ||
           key == Qt::Key_Hyper_R || key == Qt::Key_Mode_switch;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(HotKeyCenter &hotKeys, QObject *parent)
    : QObject(parent)
    , m_hotKeys(hotKeys)
{}

ShortcutRecorder::~ShortcutRecorder()
{
    stop();
}

void ShortcutRecorder::start(ShortcutAction action, Handler handler)
{
    stop();
    m_action = action;
    m_handler = std::move(handler);
    m_window = QApplication::activeWindow();
    m_hadWindow = !m_window.isNull();
    setRecordingShortcut(true);
    m_hotKeys.suspend();
    qApp->installEventFilter(this);
    m_monitoring = true;
    emit actionChanged();
}

void ShortcutRecorder::stop()
{
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    m_handler = nullptr;
    m_window.clear();
    m_hadWindow = false;
    if (m_action) {
        m_action.reset();
        emit actionChanged();
    }
    setModifiers(ShortcutModifiers());
    if (isRecordingShortcut()) {
        setRecordingShortcut(false);
        m_hotKeys.resume();
    }
}

void ShortcutRecorder::setModifiers(ShortcutModifiers modifiers)
{
    if (modifiers != m_modifiers) {
        m_modifiers = modifiers;
        emit modifiersChanged();
    }
}

bool ShortcutRecorder::belongsToRecordingWindow(QObject *receiver) const
{
    if (!m_hadWindow) {
        return true;
    }
    if (!m_window) {
        return false; // the window recording began in is gone
    }
    if (auto *widget = qobject_cast<QWidget *>(receiver)) {
        return widget->window() == m_window;
    }
    if (auto *window = qobject_cast<QWindow *>(receiver)) {
        return window == m_window->windowHandle();
    }
    return false;
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress) {
        // The click still does what it does: a click on a field starts that field's recording.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            stop();
        }
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
        return false;
    }
    if (!belongsToRecordingWindow(watched)) {
        stop();
        return false;
    }
    auto *key = static_cast<QKeyEvent *>(event);
    ShortcutModifiers held = ShortcutModifiers::fromQt(key->modifiers());
    if (const std::optional<ModifierKey> modifier = modifierOfKey(key->key())) {
        held.bits = type == QEvent::KeyRelease ? (held.bits & ~quint8(*modifier)) : (held.bits | quint8(*modifier));
    }
    if (type == QEvent::KeyRelease || modifierOfKey(key->key()) || isLockOrGroupKey(key->key())) {
        if (type != QEvent::ShortcutOverride) {
            setModifiers(held);
        }
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so no menu or shortcut acts on the key; the key press that follows is recorded.
        event->accept();
        return true;
    }

    std::optional<Input> input;
    const std::optional<Shortcut> pressed = Shortcut::fromEvent(key);
    if (pressed && held.isEmpty() && pressed->keyCode == EscapeKey) {
        input = Input{Input::Kind::cancel, std::nullopt};
    } else if (pressed && held.isEmpty() && (pressed->keyCode == BackspaceKey || pressed->keyCode == DeleteKey)) {
        input = Input{Input::Kind::clear, std::nullopt};
    } else if (pressed) {
        input = Input{Input::Kind::shortcut, pressed};
    }
    if (input && m_handler) {
        // The handler may stop or restart recording; it runs on a copy so it outlives that.
        const Handler handler = m_handler;
        if (!handler(*input)) {
            stop();
        }
    }
    return true;
}

} // namespace tandro
