// The X server's keyboard: base-level keysyms through xkbcommon, keycodes and modifier bits through the core
// protocol.
#include "ui/X11Keyboard.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace tandro {
namespace {

// Answers three questions about the keyboard: which keysym a key gives without Shift, which
// modifier bits stand for Alt, Super and NumLock, and which keycode gives a keysym. The first
// works on an xkbcommon keymap and state, read once and kept for the life of the process. The
// other two fetch the core protocol's tables at each call, waiting for the server's reply, so they
// follow a mapping changed in between. A failed read ends in an empty result or, for the modifier
// bits, in the defaults.
template <auto Free>
struct Deleter
{
    template <typename T>
    void operator()(T *value) const
    {
        Free(value);
    }
};

struct XkbKeyboard
{
    std::unique_ptr<xkb_context, Deleter<xkb_context_unref>> context;
    std::unique_ptr<xkb_keymap, Deleter<xkb_keymap_unref>> keymap;
    std::unique_ptr<xkb_state, Deleter<xkb_state_unref>> state;
    // In the keymap's own modifier numbering, and 0 when the keymap has no NumLock, so that
    // locking it then changes nothing.
    xkb_mod_mask_t numLock = 0;
};

// The core protocol's keycode-to-keysyms table of the whole keyboard, as the server has it now.
struct CoreKeyboardMapping
{
    // Owns the memory that keysyms points into. Copies of the mapping share it, so the pointer
    // stays good while one of them lives.
    std::shared_ptr<xcb_get_keyboard_mapping_reply_t> reply;
    const xcb_keysym_t *keysyms = nullptr;
    int firstKeycode = 0;
    int perKeycode = 0;
    int keycodeCount = 0;

    static std::optional<CoreKeyboardMapping> read(xcb_connection_t *connection)
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        CoreKeyboardMapping mapping;
        mapping.firstKeycode = setup->min_keycode;
        // Both ends of the range count: keycodes 8 to 255 are 248 keys. With no place given for an
        // error, a failed request shows only as a null reply.
        mapping.reply.reset(
            xcb_get_keyboard_mapping_reply(
                connection,
                xcb_get_keyboard_mapping(connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
                nullptr),
            std::free);
        // Zero columns would be a division by zero below.
        if (!mapping.reply || mapping.reply->keysyms_per_keycode == 0) {
            return std::nullopt;
        }
        mapping.keysyms = xcb_get_keyboard_mapping_keysyms(mapping.reply.get());
        mapping.perKeycode = mapping.reply->keysyms_per_keycode;
        // The length counts keysyms, not keys: 1736 of them at 7 a key are 248 keys.
        mapping.keycodeCount = xcb_get_keyboard_mapping_keysyms_length(mapping.reply.get()) / mapping.perKeycode;
        return mapping;
    }

    bool gives(xcb_keycode_t keycode, xcb_keysym_t wanted) const
    {
        const int index = keycode - firstKeycode;
        // The modifier map fills its unused places with keycode 0, which is no key.
        if (keycode == 0 || index < 0 || index >= keycodeCount) {
            return false;
        }
        for (int column = 0; column < perKeycode; ++column) {
            // One row a key: with first keycode 8 and 7 columns, keycode 64 has its row at 56 * 7
            // = 392.
            if (keysyms[index * perKeycode + column] == wanted) {
                return true;
            }
        }
        return false;
    }
};

std::unique_ptr<XkbKeyboard> readKeyboard(xcb_connection_t *connection)
{
    // Has to come before the other xkb_x11 calls, which need the extension set up on this
    // connection.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return nullptr;
    }
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    auto keyboard = std::make_unique<XkbKeyboard>();
    keyboard->context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    // The device id is -1 when the server names no core keyboard.
    if (device < 0 || !keyboard->context) {
        return nullptr;
    }
    keyboard->keymap.reset(
        xkb_x11_keymap_new_from_device(keyboard->context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keyboard->keymap) {
        return nullptr;
    }
    keyboard->state.reset(xkb_state_new(keyboard->keymap.get()));
    const xkb_mod_index_t numLock = xkb_keymap_mod_get_index(keyboard->keymap.get(), XKB_MOD_NAME_NUM);
    if (numLock != XKB_MOD_INVALID) {
        // The keymap gives an index, the state wants a mask: index 4 becomes 16.
        keyboard->numLock = xkb_mod_mask_t(1) << numLock;
    }
    return keyboard->state ? std::move(keyboard) : nullptr;
}

} // namespace

xcb_connection_t *qtConnection()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application) {
        return nullptr;
    }
    // Null when Qt runs on another platform, Wayland for one.
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::optional<quint32> x11UnshiftedKeysym(quint32 keycode, quint32 state)
{
    if (keycode == 0) {
        return std::nullopt;
    }
    // Read on the main thread at the first key event; an X server with no keyboard extension leaves it empty.
    static const std::unique_ptr<XkbKeyboard> keyboard = [] {
        // Runs once whatever comes of it: a null keyboard is kept too and not tried again, and a
        // keymap changed later is not seen here.
        xcb_connection_t *connection = qtConnection();
        return connection ? readKeyboard(connection) : nullptr;
    }();
    if (!keyboard) {
        return std::nullopt;
    }
    // The core event state carries the layout group in bits 13 and 14; only NumLock of the modifiers is kept, so
    // Shift and Alt levels drop away while the keypad still types digits.
    const xkb_layout_index_t group = (state >> 13) & 3;
    // The event's NumLock bit is in the core protocol's numbering, so it is exchanged for the
    // keymap's own bit.
    const xkb_mod_mask_t locked = (state & X11ModifierBits().numLock) ? keyboard->numLock : 0;
    // Sets every part of the shared state, so nothing of the previous key's modifiers or group
    // carries over. A state of 0x2000 gives group 1, the second layout.
    xkb_state_update_mask(keyboard->state.get(), 0, 0, locked, 0, 0, group);
    // Also gives no symbol for a key that yields several keysyms at once.
    const xkb_keysym_t keysym = xkb_state_key_get_one_sym(keyboard->state.get(), keycode);
    return keysym == XKB_KEY_NoSymbol ? std::nullopt : std::optional<quint32>(keysym);
}

X11ModifierBits readX11ModifierBits(xcb_connection_t *connection)
{
    // Starts from the defaults, and a modifier found on no row keeps its own.
    X11ModifierBits bits;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, Deleter<std::free>> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    const std::optional<CoreKeyboardMapping> mapping = CoreKeyboardMapping::read(connection);
    if (!reply || !mapping) {
        return bits;
    }
    const xcb_keycode_t *modifierKeys = xcb_get_modifier_mapping_keycodes(reply.get());
    // Rows 3 to 7 of the modifier map are Mod1 to Mod5; the first row holding a key wins.
    bool foundAlt = false;
    bool foundSuper = false;
    bool foundNumLock = false;
    for (int modifier = 3; modifier < 8; ++modifier) {
        // The row number is also the bit number: row 3, Mod1, is 8 and row 6, Mod4, is 64.
        const quint16 bit = quint16(1 << modifier);
        for (int i = 0; i < reply->keycodes_per_modifier; ++i) {
            // The rows lie end to end: with 4 keycodes a modifier, row 6 starts at 24.
            const xcb_keycode_t keycode = modifierKeys[modifier * reply->keycodes_per_modifier + i];
            // The modifier map names keys, not their meaning, so each key is looked up by the
            // keysyms it gives. The three tests stand apart because one row, or even one key, may
            // serve several of them.
            if (!foundAlt && mapping->gives(keycode, XKB_KEY_Alt_L)) {
                bits.alt = bit;
                foundAlt = true;
            }
            if (!foundSuper && mapping->gives(keycode, XKB_KEY_Super_L)) {
                bits.super = bit;
                foundSuper = true;
            }
            if (!foundNumLock && mapping->gives(keycode, XKB_KEY_Num_Lock)) {
                bits.numLock = bit;
                foundNumLock = true;
            }
        }
    }
    return bits;
}

std::optional<quint8> x11KeycodeForKeysym(xcb_connection_t *connection, quint32 keysym)
{
    const std::optional<CoreKeyboardMapping> mapping = CoreKeyboardMapping::read(connection);
    if (!mapping) {
        return std::nullopt;
    }
    // Column 0 is the base level of the first group; a key found there needs no Shift to give the keysym.
    for (int column = 0; column < mapping->perKeycode; ++column) {
        for (int index = 0; index < mapping->keycodeCount; ++index) {
            // Columns are the outer loop, so a key that gives the keysym unshifted wins over a
            // lower keycode that gives it only with Shift: column 0 of keycode 40 comes before
            // column 1 of keycode 10.
            if (mapping->keysyms[index * mapping->perKeycode + column] == keysym) {
                // Core keycodes end at 255, so the cast loses nothing.
                return quint8(mapping->firstKeycode + index);
            }
        }
    }
    return std::nullopt;
}

} // namespace tandro
