// Shortcut: one key binding (the key, the character it types, the modifiers held): how it is shown, read from a
// key event, matched, turned into a menu key sequence and stored.
#pragma once

#include <QJsonObject>
#include <QKeySequence>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

class QKeyEvent;

namespace tandro {

// The stored modifier bits, kept from the original desktop. Here Command is Ctrl, Control is Super, Option is Alt.
enum class ModifierKey : quint8 { control = 1, option = 2, shift = 4, command = 8 };

struct ShortcutModifiers
{
    quint8 bits = 0;

    constexpr ShortcutModifiers() = default;
    constexpr explicit ShortcutModifiers(quint8 value)
        : bits(value)
    {}
    constexpr ShortcutModifiers(std::initializer_list<ModifierKey> keys)
    {
        for (ModifierKey key : keys) {
            bits |= quint8(key);
        }
    }

    constexpr bool contains(ModifierKey key) const { return (bits & quint8(key)) != 0; }
    constexpr bool isEmpty() const { return bits == 0; }
    bool operator==(const ShortcutModifiers &) const = default;

    // "⌃", "⌥", "⇧", "⌘" for those held, in that order; empty for none.
    QString symbols() const;
    // The Linux names of those held joined by "+", in Qt's order: "Ctrl+Alt+Shift+Super"; empty for none.
    QString names() const;
    // The mask the original desktop's hot-key service takes: control 4096, option 2048, shift 512, command 256.
    quint32 carbonMask() const;

    Qt::KeyboardModifiers qtModifiers() const;
    // Ctrl, Meta (Super), Alt and Shift; the keypad and group-switch flags are left out.
    static ShortcutModifiers fromQt(Qt::KeyboardModifiers modifiers);
};

// What a key press gives, read from the platform's event before the rules of Shortcut::fromKeyPress apply.
struct KeyPress
{
    std::optional<quint32> keysym; // the key's X keysym at the level Shift and Alt don't change, when known
    int qtKey = 0;                 // Qt::Key
    bool keypad = false;           // the event carried Qt's keypad modifier
    QString character;             // what the key types without Shift or Alt; may be empty
    ShortcutModifiers modifiers;
};

struct Shortcut
{
    using Modifiers = ShortcutModifiers;

    // A key that types a character but has no stored code here (a key of another layout's own alphabet). Such a
    // binding matches by its character; the hot key finds its key through the character as well.
    static constexpr quint16 UnknownKeyCode = 0xFFFF;

    quint16 keyCode = 0;
    QString character; // lower case, one character; empty for a special key
    Modifiers modifiers;

    // Equal modifiers and characters, and for a special key (empty character) equal key codes: a binding with a
    // character matches whichever key types that character.
    bool operator==(const Shortcut &other) const;

    // The character upper-cased; else the special key's symbol ("⏎", "Space", "F5"); else "Key " and the code.
    QString keyName() const;
    // The same with the Linux names Qt shows ("Return", "Backspace", "PgUp").
    QString linuxKeyName() const;
    // The original desktop's form: modifier symbols then the key name, no separator ("⇧⌘T", "⌃Space").
    QString symbolText() const;
    // The form shown here, as Qt's native text writes it: "Ctrl+Shift+T", "Super+Space", "Alt+Up".
    QString displayText() const;
    // The key with the mapped modifiers, for menus: the character's key, else the special key, else Space.
    QKeySequence menuKeySequence() const;

    static bool isFunctionKey(quint16 keyCode);

    // The binding a key-down event (a press or the shortcut override before it) stands for; nothing for other events
    // and for keys that type nothing usable.
    static std::optional<Shortcut> fromEvent(const QKeyEvent *event);
    // The platform-free rule behind fromEvent.
    static std::optional<Shortcut> fromKeyPress(const KeyPress &press);
    // The parts of a key event fromKeyPress works on: under X11 the keysym and character come from the keyboard's
    // own map, elsewhere from the Qt key.
    static KeyPress keyPress(const QKeyEvent *event);

    // {"keyCode": 17, "character": "t", "modifiers": 12}; reading needs all three (codes 0 to 65535, modifiers 0 to
    // 255) and throws DecodeError otherwise.
    QJsonObject toJson() const;
    static Shortcut fromJson(const QJsonObject &json);
};

size_t qHash(const Shortcut &shortcut, size_t seed = 0);

// Ctrl+W, the "Close Window" no binding may take, which closes the window or sheet it is typed into: the key that
// types "w" with Ctrl, whatever the layout.
bool isCloseWindowKey(const QKeyEvent *event);

// A key whose binding carries no character, with the names it is shown by.
struct SpecialKey
{
    quint16 keyCode;
    QStringView symbolName; // the original desktop's: "⏎", "esc", "F1"
    QStringView linuxName;  // Qt's native text: "Return", "Esc", "F1"
};

std::span<const SpecialKey> specialKeys();
const SpecialKey *specialKey(quint16 keyCode);

} // namespace tandro
