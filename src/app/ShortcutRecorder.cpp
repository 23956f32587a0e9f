// ShortcutRecorder: an application event filter that turns the next key press into a recorded binding.
#include "app/ShortcutRecorder.h"

#include "app/HotKeyCenter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace tandro {
namespace {

// From start to stop the recorder sits as an event filter on the application, so it sees key
// events before the widget they are meant for, and the global hot keys stay suspended meanwhile.
// eventFilter tracks the held modifiers and turns a press into a cancel, clear or shortcut input
// for the handler, whose answer decides whether recording goes on. A left click, a key event
// outside the window recording began in, a new start and the destructor all go through stop. The
// flag below is shared by the whole process, which lets the static isActive answer without an
// instance.
bool recorderActive = false;

// Compared with Shortcut::keyCode, not with Qt::Key values.
constexpr quint16 EscapeKey = 53;
constexpr quint16 BackspaceKey = 51;
constexpr quint16 DeleteKey = 117;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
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

bool ShortcutRecorder::isActive()
{
    return recorderActive;
}

void ShortcutRecorder::start(ShortcutAction action, Handler handler)
{
    // Ends a recording still running before its action, handler and window are overwritten.
    stop();
    m_action = action;
    m_handler = std::move(handler);
    m_window = QApplication::activeWindow();
    // m_window reads null both when no window was active and when that window has since been
    // destroyed; this flag tells the two apart.
    m_hadWindow = !m_window.isNull();
    recorderActive = true;
    m_hotKeys.suspend();
    qApp->installEventFilter(this);
    m_monitoring = true;
    emit actionChanged();
}

void ShortcutRecorder::stop()
{
    // Each step checks its own state, so stopping when nothing is being recorded emits no signal.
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
    if (recorderActive) {
        recorderActive = false;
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
    // Qt sends a key event to the native window before the widget inside it, and an application
    // filter sees both, so either kind of receiver can arrive here.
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
    const ShortcutModifiers held = ShortcutModifiers::fromQt(key->modifiers());
    if (type == QEvent::KeyRelease || isModifierKey(key->key())) {
        setModifiers(held);
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so no menu or shortcut acts on the key; the key press that follows is recorded.
        event->accept();
        return true;
    }

    std::optional<Input> input;
    const std::optional<Shortcut> pressed = Shortcut::fromEvent(key);
    // Only a bare Escape cancels: with Control held it falls through to the last branch and is
    // recorded as a shortcut. Backspace and Delete follow the same rule.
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
    // The press is consumed even when it gave no input, so it never types into the focused widget.
    return true;
}

} // namespace tandro
