// X11KeyGrab: a passive grab of one key combination on the root window.
#include "ui/X11KeyGrab.h"

#include "ui/KeyTable.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcHotKey, "tandro.app.hotkey")

constexpr quint8 BadAccess = 10;

// The modifier bits a grab compares; the locks and the layout group are left to the variants and the server.
constexpr quint16 ModifierBitsMask = 0xff;

quint32 defaultRoot(xcb_connection_t *connection)
{
    char *host = nullptr;
    int display = 0;
    int screenNumber = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screenNumber)) {
        screenNumber = 0;
    }
    std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i) {
        xcb_screen_next(&screens);
    }
    return screens.data ? screens.data->root : 0;
}

// The keysym the key of a binding gives here: from the key table, else (a key of another alphabet) from the
// binding's character.
std::optional<quint32> keysymForShortcut(const Shortcut &shortcut)
{
    if (const std::optional<quint32> keysym = keysymForKeyCode(shortcut.keyCode)) {
        return keysym;
    }
    const QList<uint> character = shortcut.character.toUcs4();
    if (character.isEmpty()) {
        return std::nullopt;
    }
    const xkb_keysym_t keysym = xkb_utf32_to_keysym(character.first());
    return keysym == XKB_KEY_NoSymbol ? std::nullopt : std::optional<quint32>(keysym);
}

} // namespace

quint16 x11ModifierMask(ShortcutModifiers modifiers, const X11ModifierBits &bits)
{
    quint16 mask = 0;
    if (modifiers.contains(ModifierKey::command)) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers.contains(ModifierKey::control)) {
        mask |= bits.super;
    }
    if (modifiers.contains(ModifierKey::option)) {
        mask |= bits.alt;
    }
    if (modifiers.contains(ModifierKey::shift)) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    return mask;
}

std::array<quint16, 4> x11GrabMasks(quint16 mask, const X11ModifierBits &bits)
{
    return {mask, quint16(mask | bits.numLock), quint16(mask | XCB_MOD_MASK_LOCK),
            quint16(mask | bits.numLock | XCB_MOD_MASK_LOCK)};
}

class X11KeyGrab::Filter final : public QAbstractNativeEventFilter
{
public:
    explicit Filter(X11KeyGrab &grab)
        : m_grab(grab)
    {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        return m_grab.handleEvent(static_cast<const xcb_generic_event_t *>(message));
    }

private:
    X11KeyGrab &m_grab;
};

X11KeyGrab::X11KeyGrab(xcb_connection_t *connection)
    : m_connection(connection)
    , m_root(defaultRoot(connection))
{}

X11KeyGrab::~X11KeyGrab()
{
    // Qt's connection closes with the application object; a grab outliving it has nothing left to give back.
    if (m_onQtConnection && !QCoreApplication::instance()) {
        return;
    }
    ungrab();
    if (m_filter && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(m_filter.get());
    }
}

std::unique_ptr<X11KeyGrab> X11KeyGrab::onQtConnection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return nullptr;
    }
    auto grab = std::make_unique<X11KeyGrab>(x11->connection());
    grab->m_onQtConnection = true;
    return grab;
}

void X11KeyGrab::listen(std::function<void()> onPress)
{
    m_onPress = std::move(onPress);
    if (!m_filter && QCoreApplication::instance()) {
        m_filter = std::make_unique<Filter>(*this);
        QCoreApplication::instance()->installNativeEventFilter(m_filter.get());
    }
}

bool X11KeyGrab::grab(const Shortcut &shortcut)
{
    ungrab();
    const std::optional<quint32> keysym = keysymForShortcut(shortcut);
    const std::optional<quint8> keycode = keysym ? x11KeycodeForKeysym(m_connection, *keysym) : std::nullopt;
    if (!keycode || m_root == 0) {
        qCInfo(lcHotKey) << "No key on this keyboard gives" << shortcut.displayText();
        return false;
    }
    const X11ModifierBits bits = readX11ModifierBits(m_connection);
    const quint16 mask = x11ModifierMask(shortcut.modifiers, bits);
    const std::array<quint16, 4> variants = x11GrabMasks(mask, bits);

    std::array<xcb_void_cookie_t, 4> cookies{};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        // Not owner events: the press goes to the root window, where the filter looks, even when one of our own
        // windows has the focus.
        cookies[i] = xcb_grab_key_checked(m_connection, 0, m_root, variants[i], *keycode, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC);
    }
    bool refused = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            if (error->error_code != BadAccess) {
                qCWarning(lcHotKey) << "The X server refused a key grab with error" << error->error_code;
            }
            refused = true;
            std::free(error);
        }
    }
    m_held = Held{*keycode, mask, bits};
    if (refused) {
        ungrab(); // the variants that did succeed
        return false;
    }
    return true;
}

void X11KeyGrab::ungrab()
{
    if (!m_held) {
        return;
    }
    // Checked, so the key is free for every other client by the time this returns: requests of different clients
    // reach the server in no fixed order.
    std::array<xcb_void_cookie_t, 4> cookies{};
    const std::array<quint16, 4> variants = x11GrabMasks(m_held->mask, m_held->bits);
    for (std::size_t i = 0; i < variants.size(); ++i) {
        cookies[i] = xcb_ungrab_key_checked(m_connection, m_held->keycode, m_root, variants[i]);
    }
    for (const xcb_void_cookie_t cookie : cookies) {
        std::free(xcb_request_check(m_connection, cookie));
    }
    m_held.reset();
}

bool X11KeyGrab::handleEvent(const xcb_generic_event_t *event)
{
    if (!m_held || !event || (event->response_type & 0x7f) != XCB_KEY_PRESS) {
        return false;
    }
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const quint16 locks = XCB_MOD_MASK_LOCK | m_held->bits.numLock;
    if (press->event != m_root || press->detail != m_held->keycode ||
        (press->state & ModifierBitsMask & ~locks) != m_held->mask) {
        return false;
    }
    if (m_onPress) {
        m_onPress();
    }
    return true;
}

} // namespace tandro
