// Shortcut: display, key-event reading, matching, menu key sequences and the stored form.
#include "ui/Shortcut.h"

#include "platform/Json.h"
#include "ui/KeyTable.h"
#include "ui/X11Keyboard.h"

#include <QHashFunctions>
#include <QKeyEvent>

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace tandro {
namespace {

// Turns key events into shortcuts, and shortcuts into display text, menu sequences, masks and
// JSON. keyPress() gathers keysym, character and modifiers from an event; fromKeyPress() maps them
// to a key code and decides between a special key, stored without a character, and a character
// key. Two constant tables drive the names and the modifier conversions. Equality and hashing go
// by the character where there is one, otherwise by the key code. These three strings name the
// fields of the stored form, so changing one makes shortcuts already saved unreadable.
constexpr QLatin1StringView KeyKeyCode("keyCode");
constexpr QLatin1StringView KeyCharacter("character");
constexpr QLatin1StringView KeyModifiers("modifiers");

// fromKeyPress() replaces this code with Return's, so that both Enter keys record and match the
// same shortcut.
constexpr quint16 KeypadEnter = 76;
constexpr quint16 Return = 36;

// One table holds the names: the original desktop's symbols and Qt's Linux names.
constexpr std::array<SpecialKey, 34> SpecialKeys{{
    {36, u"⏎", u"Return"}, {48, u"⇥", u"Tab"},     {49, u"Space", u"Space"}, {51, u"⌫", u"Backspace"},
    {117, u"⌦", u"Del"},   {53, u"esc", u"Esc"},   {123, u"←", u"Left"},     {124, u"→", u"Right"},
    {125, u"↓", u"Down"},  {126, u"↑", u"Up"},     {115, u"↖", u"Home"},     {119, u"↘", u"End"},
    {116, u"⇞", u"PgUp"},  {121, u"⇟", u"PgDown"}, {122, u"F1", u"F1"},      {120, u"F2", u"F2"},
    {99, u"F3", u"F3"},    {118, u"F4", u"F4"},    {96, u"F5", u"F5"},       {97, u"F6", u"F6"},
    {98, u"F7", u"F7"},    {100, u"F8", u"F8"},    {101, u"F9", u"F9"},      {109, u"F10", u"F10"},
    {103, u"F11", u"F11"}, {111, u"F12", u"F12"},  {105, u"F13", u"F13"},    {107, u"F14", u"F14"},
    {113, u"F15", u"F15"}, {106, u"F16", u"F16"},  {64, u"F17", u"F17"},     {79, u"F18", u"F18"},
    {80, u"F19", u"F19"},  {90, u"F20", u"F20"},
}};
// Rows 0 to 13 are Return to PgDown, row 14 is F1, and function keys run to the end of the table.
// Another key that is not a function key goes before F1 and raises this number.
constexpr std::size_t FirstFunctionKey = 14;

// One modifier in each of its forms, so that a loop over the table can convert in either
// direction. Command corresponds to Ctrl here, and control to Super, which Qt calls Meta.
struct ModifierName
{
    ModifierKey key;
    QStringView symbol;
    QStringView linuxName;
    quint32 carbon;
    Qt::KeyboardModifier qt;
};

// Symbols in the original desktop's order; the Linux names in Qt's (Ctrl, Alt, Shift, Meta) below.
constexpr std::array<ModifierName, 4> ModifierNames{{
    {ModifierKey::control, u"⌃", u"Super", 4096, Qt::MetaModifier},
    {ModifierKey::option, u"⌥", u"Alt", 2048, Qt::AltModifier},
    {ModifierKey::shift, u"⇧", u"Shift", 512, Qt::ShiftModifier},
    {ModifierKey::command, u"⌘", u"Ctrl", 256, Qt::ControlModifier},
}};
// Indexes into ModifierNames: 3, 1, 2, 0 reads Ctrl, Alt, Shift, Super. Reordering that table
// means changing these too.
constexpr std::array<std::size_t, 4> LinuxNameOrder{3, 1, 2, 0};

QString textOfKeysym(quint32 keysym)
{
    // Keysyms that stand for no character, such as the arrows, convert to 0 and give an empty
    // string.
    const char32_t code = xkb_keysym_to_utf32(keysym);
    return code == 0 ? QString() : QString::fromUcs4(&code, 1);
}

// The character of a Qt key that stands for one (Qt's printable keys are their upper-case Latin-1 code points).
QString textOfQtKey(int qtKey)
{
    // Leaves out space and delete (0x7f). Qt's codes for keys such as Escape or F1 lie far above
    // 0xff and give an empty string as well.
    if (qtKey > 0x20 && qtKey <= 0xff && qtKey != 0x7f) {
        return QString(QChar(qtKey));
    }
    return QString();
}

bool isUsableCharacter(const QString &text)
{
    if (text.isEmpty()) {
        return false;
    }
    // Goes by code points, so that a character stored as a surrogate pair is judged as one. A
    // single space, control or format character rules out the whole text.
    for (const char32_t code : text.toUcs4()) {
        const QChar::Category category = QChar::category(code);
        if (QChar::isSpace(code) || category == QChar::Other_Control || category == QChar::Other_Format) {
            return false;
        }
    }
    return true;
}

// The first character (a whole code point) of a lower-cased text.
QString firstCharacter(const QString &text)
{
    if (text.isEmpty()) {
        return QString();
    }
    // A surrogate pair takes two UTF-16 units; cutting after the first would leave half a
    // character.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

} // namespace

QString ShortcutModifiers::symbols() const
{
    QString text;
    for (const ModifierName &name : ModifierNames) {
        if (contains(name.key)) {
            text += name.symbol;
        }
    }
    return text;
}

// Command with shift reads "Ctrl+Shift" here, while symbols() gives "⇧⌘" in the table's own order.
QString ShortcutModifiers::names() const
{
    QString text;
    for (const std::size_t index : LinuxNameOrder) {
        const ModifierName &name = ModifierNames[index];
        if (contains(name.key)) {
            if (!text.isEmpty()) {
                text += u'+';
            }
            text += name.linuxName;
        }
    }
    return text;
}

quint32 ShortcutModifiers::carbonMask() const
{
    // Command with shift gives 256 | 512 = 768; no modifiers give 0.
    quint32 mask = 0;
    for (const ModifierName &name : ModifierNames) {
        if (contains(name.key)) {
            mask |= name.carbon;
        }
    }
    return mask;
}

Qt::KeyboardModifiers ShortcutModifiers::qtModifiers() const
{
    Qt::KeyboardModifiers result;
    for (const ModifierName &name : ModifierNames) {
        if (contains(name.key)) {
            result |= name.qt;
        }
    }
    return result;
}

ShortcutModifiers ShortcutModifiers::fromQt(Qt::KeyboardModifiers modifiers)
{
    ShortcutModifiers result;
    // Qt flags without a row in the table, the keypad flag among them, are dropped, so they never
    // make two shortcuts differ.
    for (const ModifierName &name : ModifierNames) {
        if (modifiers.testFlag(name.qt)) {
            result.bits |= quint8(name.key);
        }
    }
    return result;
}

bool Shortcut::operator==(const Shortcut &other) const
{
    // Key codes count only when both characters are empty: "a" recorded with code 0 equals "a"
    // with code 12 under the same modifiers.
    return modifiers == other.modifiers && character == other.character &&
           (!character.isEmpty() || keyCode == other.keyCode);
}

size_t qHash(const Shortcut &shortcut, size_t seed)
{
    // Has to follow operator==: equal shortcuts may carry different key codes, so hashing the code
    // of a character key would give them different hashes.
    if (shortcut.character.isEmpty()) {
        return qHashMulti(seed, shortcut.modifiers.bits, shortcut.keyCode);
    }
    return qHashMulti(seed, shortcut.modifiers.bits, shortcut.character);
}

std::span<const SpecialKey> specialKeys()
{
    return SpecialKeys;
}

// Null means that the code is not a special key; fromKeyPress() relies on this to choose the kind
// of shortcut.
const SpecialKey *specialKey(quint16 keyCode)
{
    for (const SpecialKey &key : SpecialKeys) {
        if (key.keyCode == keyCode) {
            return &key;
        }
    }
    return nullptr;
}

bool Shortcut::isFunctionKey(quint16 keyCode)
{
    for (std::size_t i = FirstFunctionKey; i < SpecialKeys.size(); ++i) {
        if (SpecialKeys[i].keyCode == keyCode) {
            return true;
        }
    }
    return false;
}

QString Shortcut::keyName() const
{
    if (!character.isEmpty()) {
        return character.toUpper();
    }
    if (const SpecialKey *key = specialKey(keyCode)) {
        return key->symbolName.toString();
    }
    // A code outside the table still gets a readable name: 200 shows as "Key 200".
    return QStringLiteral("Key ") + QString::number(keyCode);
}

QString Shortcut::linuxKeyName() const
{
    if (!character.isEmpty()) {
        return character.toUpper();
    }
    if (const SpecialKey *key = specialKey(keyCode)) {
        return key->linuxName.toString();
    }
    return QStringLiteral("Key ") + QString::number(keyCode);
}

QString Shortcut::symbolText() const
{
    return modifiers.symbols() + keyName();
}

QString Shortcut::displayText() const
{
    const QString names = modifiers.names();
    // The plus sign is added only after modifiers, so F5 alone reads "F5" and with command
    // "Ctrl+F5".
    return names.isEmpty() ? linuxKeyName() : names + u'+' + linuxKeyName();
}

QKeySequence Shortcut::menuKeySequence() const
{
    int key = Qt::Key_Space;
    if (!character.isEmpty()) {
        const QList<uint> codes = character.toUpper().toUcs4();
        // Qt's key values for letters are the code points of the capitals, so "k" becomes K, 0x4B.
        key = codes.isEmpty() ? key : int(codes.first());
    } else if (specialKey(keyCode)) {
        // A key with neither a character nor a special entry falls back to Space, the initial
        // value.
        key = qtKeyForKeyCode(keyCode).value_or(Qt::Key_Space);
    }
    return QKeySequence(QKeyCombination(modifiers.qtModifiers(), Qt::Key(key)));
}

std::optional<Shortcut> Shortcut::fromKeyPress(const KeyPress &press)
{
    // Three sources are tried in turn: the keysym, then Qt's key with its keypad flag, then the
    // character converted back to a keysym.
    std::optional<quint16> keyCode = press.keysym ? keyCodeForKeysym(*press.keysym) : std::nullopt;
    if (!keyCode) {
        keyCode = keyCodeForQtKey(press.qtKey, press.keypad);
    }
    if (!keyCode && !press.character.isEmpty()) {
        keyCode = keyCodeForKeysym(xkb_utf32_to_keysym(press.character.toUcs4().value(0)));
    }
    // An unknown code does not end the attempt: a usable character is enough to make a shortcut.
    quint16 code = keyCode.value_or(UnknownKeyCode);
    if (code == KeypadEnter) {
        code = Return;
    }
    // Tested before the character, because Space has one that isUsableCharacter() would refuse.
    // Leaving the character empty makes special keys compare by code.
    if (specialKey(code)) {
        return Shortcut{code, QString(), press.modifiers};
    }
    const QString character = firstCharacter(press.character.toLower());
    // A press of Shift or Ctrl alone brings no usable character and ends here without a shortcut.
    if (!isUsableCharacter(character)) {
        return std::nullopt;
    }
    return Shortcut{code, character, press.modifiers};
}

KeyPress Shortcut::keyPress(const QKeyEvent *event)
{
    KeyPress press;
    press.qtKey = event->key();
    press.keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    press.modifiers = ShortcutModifiers::fromQt(event->modifiers());
    // The best source comes first: the X11 keysym without Shift. Character and keysym are taken
    // from the same source so that they agree.
    if (const std::optional<quint32> keysym = x11UnshiftedKeysym(event->nativeScanCode(), event->nativeModifiers())) {
        press.keysym = keysym;
        press.character = textOfKeysym(*keysym);
    } else if (event->nativeVirtualKey() != 0) {
        // Wayland gives the keysym with Shift applied; lower-casing undoes that for letters.
        press.keysym = xkb_keysym_to_lower(event->nativeVirtualKey());
        press.character = textOfKeysym(*press.keysym);
    } else {
        press.character = textOfQtKey(press.qtKey);
        // The event's text is used only without modifiers, since they alter it: Ctrl+A yields a
        // control character, not "a".
        if (press.character.isEmpty() && press.modifiers.isEmpty()) {
            press.character = event->text();
        }
    }
    return press;
}

std::optional<Shortcut> Shortcut::fromEvent(const QKeyEvent *event)
{
    // A shortcut override announces the press that follows it, and a key monitor that takes the key must decide
    // on the override already, before any menu item's shortcut fires.
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        return std::nullopt;
    }
    return fromKeyPress(keyPress(event));
}

bool isCloseWindowKey(const QKeyEvent *event)
{
    const std::optional<Shortcut> pressed = Shortcut::fromEvent(event);
    // Since the character is set, the 13 plays no part in the comparison: whichever key types "w"
    // matches. The modifiers must be exactly command, so Ctrl+Shift+W does not count.
    return pressed && *pressed == Shortcut{13, QStringLiteral("w"), {ModifierKey::command}};
}

QJsonObject Shortcut::toJson() const
{
    // The three fields are written every time, with an empty character for special keys, because
    // fromJson() requires them all.
    return QJsonObject{
        {KeyKeyCode, int(keyCode)},
        {KeyCharacter, character},
        {KeyModifiers, int(modifiers.bits)},
    };
}

Shortcut Shortcut::fromJson(const QJsonObject &json)
{
    const qint64 keyCode = json::requiredInt(json, KeyKeyCode);
    // Checked before narrowing to 16 bits, where 65536 would turn into 0 and name another key.
    if (keyCode < 0 || keyCode > 0xFFFF) {
        throw json::dataCorrupted(KeyKeyCode, QStringLiteral("A key code must lie between 0 and 65535."));
    }
    const QString character = json::requiredString(json, KeyCharacter);
    const qint64 modifiers = json::requiredInt(json, KeyModifiers);
    // The same for 8 bits: 256 would become 0 and silently drop the modifiers.
    if (modifiers < 0 || modifiers > 0xFF) {
        throw json::dataCorrupted(KeyModifiers, QStringLiteral("Modifiers must lie between 0 and 255."));
    }
    return Shortcut{quint16(keyCode), character, ShortcutModifiers(quint8(modifiers))};
}

} // namespace tandro
