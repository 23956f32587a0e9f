// The one table between the key codes bindings are stored with (the original desktop's virtual key codes, so stored
// bindings and defaults stay valid), X keysyms and Qt keys.
#pragma once

#include <QtGlobal>

#include <optional>
#include <span>

namespace tandro {

struct KeyTableRow
{
    quint16 keyCode;
    quint32 keysym; // X keysym; lower case for letters
    int qtKey;      // Qt::Key
};

// Every key with a stored code: letters, digits, punctuation, editing and navigation keys, F1 to F20, the keypad,
// the modifier keys and the volume keys. Codes and keysyms are each unique; Qt gives the keypad's keys the main
// keys' values (told apart by the keypad modifier) and both sides' modifier keys one value.
std::span<const KeyTableRow> keyTable();

std::optional<quint32> keysymForKeyCode(quint16 keyCode);
std::optional<int> qtKeyForKeyCode(quint16 keyCode);
// Also takes the keysyms a key gives on another level (an upper-case letter, Shift+Tab's ISO_Left_Tab, the keypad's
// navigation keys with NumLock off).
std::optional<quint16> keyCodeForKeysym(quint32 keysym);
// `keypad`: the event carried the keypad modifier, so Key_1 is the keypad's 1. Shift+Tab's Key_Backtab is Tab.
std::optional<quint16> keyCodeForQtKey(int qtKey, bool keypad = false);

} // namespace tandro
