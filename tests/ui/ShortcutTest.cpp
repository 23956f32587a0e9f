// Key bindings: the key table, display texts, key events, modifier masks, menu key sequences and the stored form.
#include "ui/Shortcut.h"
#include "platform/Errors.h"
#include "platform/Json.h"
#include "support/TestSupport.h"
#include "ui/KeyTable.h"
#include "ui/ShortcutAction.h"

#include <QKeyEvent>
#include <QSet>

#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tandro {
namespace {

using enum ModifierKey;

// Checks the Shortcut value type and the key table beneath it, without any store. A key press
// enters as a keysym, a Qt key or typed text and is reduced to a key code, a character and
// modifiers; from there come the display texts, the menu sequence and the stored JSON. Two rules
// run through the cases: a binding with a character is identified by that character, and one
// without is identified by its key code. Most tests are tables of cases, with a trace naming the
// row that failed.
Shortcut makeShortcut(quint16 keyCode, const char *character, ShortcutModifiers modifiers)
{
    return Shortcut{keyCode, QString::fromUtf8(character), modifiers};
}

// Tells the table test which codes need the keypad flag when they are looked up by Qt key.
bool isKeypad(quint16 keyCode)
{
    // The range also holds keys that are not on the keypad, hence the exceptions. For example 83,
    // keypad 1, gives true, while 90, which is F20, lies in the range but gives false.
    return (keyCode >= 65 && keyCode <= 92) && !QList<quint16>{64, 72, 73, 74, 79, 80, 90}.contains(keyCode);
}

// The table serves lookups in both directions, so a duplicate code or keysym would make one of
// them ambiguous.
TEST(KeyTable, MapsEveryKeyBothWays)
{
    const auto rows = keyTable();
    // A lower bound, so keys can be added without touching this line, while a table that lost many
    // rows is noticed.
    EXPECT_GE(rows.size(), 110u);
    QSet<quint16> codes;
    QSet<quint32> keysyms;
    for (const KeyTableRow &row : rows) {
        SCOPED_TRACE(row.keyCode);
        // Both checks must run before the inserts below, or each row would collide with itself.
        EXPECT_FALSE(codes.contains(row.keyCode));
        EXPECT_FALSE(keysyms.contains(row.keysym));
        codes.insert(row.keyCode);
        keysyms.insert(row.keysym);

        EXPECT_EQ(keysymForKeyCode(row.keyCode), row.keysym);
        EXPECT_EQ(keyCodeForKeysym(row.keysym), row.keyCode);
        EXPECT_EQ(qtKeyForKeyCode(row.keyCode), row.qtKey);
        // Qt uses one key value for the digit 1 on the main row and on the keypad. Only the flag
        // separates code 18 from code 83.
        const std::optional<quint16> fromQt = keyCodeForQtKey(row.qtKey, isKeypad(row.keyCode));
        ASSERT_TRUE(fromQt.has_value());
        // Qt names both sides' modifier keys alike; the right-hand ones read back as the left.
        if (!QList<quint16>{54, 60, 61, 62}.contains(row.keyCode)) {
            // Codes left out of this comparison must still be found by the lookup above, only not
            // under their own number.
            EXPECT_EQ(*fromQt, row.keyCode);
        }
    }
    // Every special key and every default binding has a key here.
    for (const SpecialKey &key : specialKeys()) {
        // A special key missing from the table could be named on screen but not be recognised when
        // pressed.
        EXPECT_TRUE(codes.contains(key.keyCode)) << key.keyCode;
    }
    for (const ShortcutAction action : allShortcutActions()) {
        // Actions without a default binding have no key to look up and are passed over.
        if (const std::optional<Shortcut> binding = defaultShortcut(action)) {
            EXPECT_TRUE(codes.contains(binding->keyCode)) << rawValue(action).toStdString();
        }
    }
}

// Looks up names that are not a key's main entry: the shifted level, the keypad with NumLock off,
// and Qt's own variants.
TEST(KeyTable, ReadsOtherLevelsAndTheKeypad)
{
    struct Case
    {
        const char *name;
        // Holds the result of the lookup, which already runs while the array below is filled; the
        // loop only compares.
        std::optional<quint16> code;
        std::optional<quint16> expected;
    };
    // Both spellings of Shift+Tab lead to code 48, and the upper-case T keysym leads to the same
    // 17 as the lower-case one. Qt::Key_Enter means the keypad key with or without the flag,
    // unlike the digits. Keys outside the table yield nothing instead of a nearby code.
    const Case cases[] = {
        {"upper-case T keysym", keyCodeForKeysym(XKB_KEY_T), 17},
        {"Shift+Tab keysym", keyCodeForKeysym(XKB_KEY_ISO_Left_Tab), 48},
        {"keypad End without NumLock", keyCodeForKeysym(XKB_KEY_KP_End), 83},
        {"keypad Enter keysym", keyCodeForKeysym(XKB_KEY_KP_Enter), 76},
        {"unknown keysym", keyCodeForKeysym(XKB_KEY_udiaeresis), std::nullopt},
        {"Qt Backtab", keyCodeForQtKey(Qt::Key_Backtab), 48},
        {"Qt 1", keyCodeForQtKey(Qt::Key_1), 18},
        {"Qt keypad 1", keyCodeForQtKey(Qt::Key_1, true), 83},
        {"Qt keypad Enter", keyCodeForQtKey(Qt::Key_Enter, true), 76},
        {"Qt Enter without the keypad flag", keyCodeForQtKey(Qt::Key_Enter), 76},
        {"Qt unknown key", keyCodeForQtKey(Qt::Key_Udiaeresis), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, c.expected);
    }
}

// Each binding has two texts: symbols, and the names used on Linux, where command reads Ctrl and
// control reads Super.
TEST(Shortcut, DisplayTextsWithSymbolsAndLinuxNames)
{
    struct Case
    {
        Shortcut shortcut;
        const char *symbols;
        const char *linux;
    };
    // The two forms order the modifiers differently: with all four held, the symbols put control
    // first and command last, while the names run Ctrl, Alt, Shift, Super. Characters are shown in
    // upper case, also ü as Ü. A code with neither a character nor a name falls back to its
    // number, as in "Key 10".
    const Case cases[] = {
        {makeShortcut(0, "a", {shift, command}), "⇧⌘A", "Ctrl+Shift+A"},
        {makeShortcut(48, "", {}), "⇥", "Tab"},
        {makeShortcut(10, "", {}), "Key 10", "Key 10"},
        {makeShortcut(49, "", {control}), "⌃Space", "Super+Space"},
        {makeShortcut(126, "", {option}), "⌥↑", "Alt+Up"},
        {makeShortcut(43, ",", {command}), "⌘,", "Ctrl+,"},
        {makeShortcut(96, "", {control, option, shift, command}), "⌃⌥⇧⌘F5", "Ctrl+Alt+Shift+Super+F5"},
        {makeShortcut(51, "", {command}), "⌘⌫", "Ctrl+Backspace"},
        {makeShortcut(117, "", {}), "⌦", "Del"},
        {makeShortcut(53, "", {option}), "⌥esc", "Alt+Esc"},
        {makeShortcut(116, "", {shift}), "⇧⇞", "Shift+PgUp"},
        {makeShortcut(121, "", {}), "⇟", "PgDown"},
        {makeShortcut(115, "", {}), "↖", "Home"},
        {makeShortcut(90, "", {}), "F20", "F20"},
        {makeShortcut(Shortcut::UnknownKeyCode, "ü", {command}), "⌘Ü", "Ctrl+Ü"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.linux);
        EXPECT_EQ(c.shortcut.symbolText(), QString::fromUtf8(c.symbols));
        EXPECT_EQ(c.shortcut.displayText(), QString::fromUtf8(c.linux));
    }
}

TEST(Shortcut, LinuxTextsAreQtsNativeTexts)
{
    // What the shortcuts pane shows must read like the menus Qt draws for the same binding (Qt says Meta for Super).
    for (const ShortcutAction action : allShortcutActions()) {
        const std::optional<Shortcut> binding = defaultShortcut(action);
        if (!binding) {
            continue;
        }
        SCOPED_TRACE(rawValue(action).toStdString());
        // NativeText is the form meant for display. The portable form could differ from what a
        // menu shows.
        QString native = binding->menuKeySequence().toString(QKeySequence::NativeText);
        // With the default show/hide binding, Qt's "Meta+Space" becomes "Super+Space" and can be
        // compared as it stands.
        native.replace(QStringLiteral("Meta"), QStringLiteral("Super"));
        EXPECT_EQ(binding->displayText(), native);
    }
}

// One set of modifiers has to come out consistently as symbols, names, a Carbon mask and Qt flags.
TEST(Shortcut, ModifierSymbolsNamesAndMasks)
{
    struct Case
    {
        ShortcutModifiers modifiers;
        const char *symbols;
        const char *names;
        quint32 carbon;
        Qt::KeyboardModifiers qt;
    };
    // The Carbon bits are 256 for command, 512 for shift, 2048 for option and 4096 for control.
    // Option with command is therefore 2048 + 256 = 2304.
    const Case cases[] = {
        {{}, "", "", 0, Qt::NoModifier},
        {{control}, "⌃", "Super", 4096, Qt::MetaModifier},
        {{option, command}, "⌥⌘", "Ctrl+Alt", 2304, Qt::AltModifier | Qt::ControlModifier},
        {{shift}, "⇧", "Shift", 512, Qt::ShiftModifier},
        {{command}, "⌘", "Ctrl", 256, Qt::ControlModifier},
        {{control, option, shift, command},
         "⌃⌥⇧⌘",
         "Ctrl+Alt+Shift+Super",
         4096 + 2048 + 512 + 256,
         Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(c.modifiers.symbols(), QString::fromUtf8(c.symbols));
        EXPECT_EQ(c.modifiers.names(), QString::fromUtf8(c.names));
        EXPECT_EQ(c.modifiers.carbonMask(), c.carbon);
        EXPECT_EQ(c.modifiers.qtModifiers(), c.qt);
        // Keypad and group switch flags describe where a key sits or which layout is active, not a
        // modifier of the binding. They must be dropped, or a keypad press would never equal the
        // stored binding.
        EXPECT_EQ(ShortcutModifiers::fromQt(c.qt | Qt::KeypadModifier | Qt::GroupSwitchModifier), c.modifiers);
    }
}

// Covers the reduction of a press to a binding, including the presses that cannot become one.
TEST(Shortcut, FromKeyPress)
{
    struct Case
    {
        const char *name;
        KeyPress press;
        std::optional<Shortcut> expected;
    };
    // With text only, "T" is lowered to "t" and the key code 17 is found from the character.
    // Return, Space and Escape also deliver text, but it is dropped so that they stay special
    // keys. Keypad Enter is folded into Return, 76 to 36, while keypad 1 keeps its code 83
    // together with "1". A letter outside the table gets UnknownKeyCode and lives by its
    // character. Lone modifiers, control characters and a non-breaking space give nothing.
    const Case cases[] = {
        {"Ctrl+Shift+T", {XKB_KEY_t, Qt::Key_T, false, "t", {shift, command}}, makeShortcut(17, "t", {shift, command})},
        {"upper-case character", {std::nullopt, 0, false, "T", {command}}, makeShortcut(17, "t", {command})},
        {"keypad Enter", {XKB_KEY_KP_Enter, Qt::Key_Enter, true, "\r", {command}}, makeShortcut(36, "", {command})},
        {"Super+Space", {XKB_KEY_space, Qt::Key_Space, false, " ", {control}}, makeShortcut(49, "", {control})},
        {"F5 alone", {XKB_KEY_F5, Qt::Key_F5, false, "", {}}, makeShortcut(96, "", {})},
        {"Shift+Tab through Qt", {std::nullopt, Qt::Key_Backtab, false, "", {shift}}, makeShortcut(48, "", {shift})},
        {"Alt+Esc", {XKB_KEY_Escape, Qt::Key_Escape, false, "\x1b", {option}}, makeShortcut(53, "", {option})},
        {"keypad 1 with NumLock types 1",
         {XKB_KEY_KP_1, Qt::Key_1, true, "1", {command}},
         makeShortcut(83, "1", {command})},
        {"a key of another alphabet",
         {XKB_KEY_udiaeresis, Qt::Key_Udiaeresis, false, "ü", {command}},
         makeShortcut(Shortcut::UnknownKeyCode, "ü", {command})},
        {"a modifier key alone", {XKB_KEY_Shift_L, Qt::Key_Shift, false, "", {shift}}, std::nullopt},
        {"a control character", {std::nullopt, 0, false, "\x14", {command}}, std::nullopt},
        {"no character at all", {std::nullopt, Qt::Key_MediaPlay, false, "", {}}, std::nullopt},
        {"a non-breaking space", {std::nullopt, 0, false, "\u00a0", {command}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Shortcut> result = Shortcut::fromKeyPress(c.press);
        // Ends the test on a mismatch, so both optionals are known to be filled inside the branch
        // below.
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result) {
            // Field by field: equality would let a wrong key code through for a character binding.
            EXPECT_EQ(result->keyCode, c.expected->keyCode);
            EXPECT_EQ(result->character, c.expected->character);
            EXPECT_EQ(result->modifiers, c.expected->modifiers);
        }
    }
}

// Goes through real Qt events, which adds the choice of event type and the translation of Qt's
// modifiers.
TEST(Shortcut, FromEventReadsEachModifier)
{
    struct Case
    {
        Qt::KeyboardModifiers qt;
        ShortcutModifiers expected;
    };
    // Ctrl becomes command and Super, which Qt calls Meta, becomes control; swapping the two would
    // exchange the meaning of stored bindings.
    const Case cases[] = {
        {Qt::ControlModifier, {command}},
        {Qt::MetaModifier, {control}},
        {Qt::AltModifier, {option}},
        {Qt::ShiftModifier | Qt::ControlModifier, {shift, command}},
        {Qt::ControlModifier | Qt::KeypadModifier, {command}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.bits);
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_T, c.qt, QStringLiteral("t"));
        const std::optional<Shortcut> result = Shortcut::fromEvent(&event);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->keyCode, 17);
        EXPECT_EQ(result->character, QStringLiteral("t"));
        EXPECT_EQ(result->modifiers, c.expected);
    }

    // The key and modifier would make a valid binding, so nothing but the event type can cause the
    // empty result.
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(Shortcut::fromEvent(&release), std::nullopt);
    // The override before a press stands for that press, so a key monitor can take the key before a menu does.
    const QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Shortcut::fromEvent(&override), makeShortcut(36, "", {command}));

    const QKeyEvent keypadEnter(QEvent::KeyPress, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    const std::optional<Shortcut> enter = Shortcut::fromEvent(&keypadEnter);
    ASSERT_TRUE(enter.has_value());
    // Keypad Enter has to carry Return's code, because special keys are compared by code and 76
    // would not equal 36.
    EXPECT_EQ(enter->keyCode, 36);
    EXPECT_TRUE(enter->character.isEmpty());

    const QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
    // Backtab already implies Shift, yet Shift stays in the result; without it Shift+Tab would be
    // the same binding as Tab.
    EXPECT_EQ(Shortcut::fromEvent(&backtab), makeShortcut(48, "", {shift}));
}

// Equality decides whether two bindings collide, so it has to follow what the user types and not
// the position of the key.
TEST(Shortcut, EqualityAndHashFollowTheCharacter)
{
    struct Case
    {
        const char *name;
        Shortcut a;
        Shortcut b;
        bool equal;
    };
    // With a character, the codes 40 and 17 may differ and the bindings are still equal. Without
    // one the code decides, so 36 and 76 stay apart. A space stored as " " does not equal the
    // special key 49 with an empty character, which is why reading a press drops the space
    // character.
    const Case cases[] = {
        {"another key typing t", makeShortcut(40, "t", {shift, command}), makeShortcut(17, "t", {shift, command}),
         true},
        {"other modifiers", makeShortcut(17, "t", {command}), makeShortcut(17, "t", {shift, command}), false},
        {"other character, same key", makeShortcut(17, "t", {command}), makeShortcut(17, "y", {command}), false},
        {"special keys by code", makeShortcut(36, "", {command}), makeShortcut(76, "", {command}), false},
        {"same special key", makeShortcut(36, "", {command}), makeShortcut(36, "", {command}), true},
        {"character against special", makeShortcut(49, " ", {}), makeShortcut(49, "", {}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Equal values must share a hash for use in hashed containers. Unequal ones are not
        // checked, since they may collide legitimately.
        if (c.equal) {
            EXPECT_EQ(qHash(c.a), qHash(c.b));
        }
    }
}

// Covers the way back from a binding to the QKeySequence that a menu takes.
TEST(Shortcut, MenuKeySequences)
{
    struct Case
    {
        Shortcut shortcut;
        QKeySequence expected;
    };
    // Code 10 has no character here and comes out with Space as its key, the modifiers being kept.
    // With UnknownKeyCode the key is taken from the character instead, so "ü" becomes Qt's
    // upper-case Udiaeresis.
    const Case cases[] = {
        {makeShortcut(17, "t", {shift, command}), QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_T)},
        {makeShortcut(49, "", {control}), QKeySequence(Qt::MetaModifier | Qt::Key_Space)},
        {makeShortcut(43, ",", {command}), QKeySequence(Qt::ControlModifier | Qt::Key_Comma)},
        {makeShortcut(126, "", {option}), QKeySequence(Qt::AltModifier | Qt::Key_Up)},
        {makeShortcut(90, "", {}), QKeySequence(Qt::Key_F20)},
        {makeShortcut(10, "", {command}), QKeySequence(Qt::ControlModifier | Qt::Key_Space)},
        {makeShortcut(Shortcut::UnknownKeyCode, "ü", {command}),
         QKeySequence(Qt::ControlModifier | Qt::Key_Udiaeresis)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shortcut.displayText().toStdString());
        EXPECT_EQ(c.shortcut.menuKeySequence(), c.expected);
    }
}

TEST(Shortcut, FunctionKeys)
{
    // Listed from F1 to F20. The codes follow no numeric order, so a range check could not replace
    // the list.
    const QList<quint16> functionKeys{122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                      103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
    for (const KeyTableRow &row : keyTable()) {
        // Comparing two booleans checks both directions: listed keys must be recognised, and other
        // keys in the table must not be.
        EXPECT_EQ(Shortcut::isFunctionKey(row.keyCode), functionKeys.contains(row.keyCode)) << row.keyCode;
    }
}

// The stored form has to stay readable over time, and reading must reject a damaged value instead
// of bending it into some other binding.
TEST(Shortcut, StoredFormRoundTripAndStrictReading)
{
    const Shortcut shortcut = makeShortcut(17, "t", {option, command});
    // The mask 10 is option (2) plus command (8).
    EXPECT_EQ(json::compact(shortcut.toJson()), QByteArray(R"({"character":"t","keyCode":17,"modifiers":10})"));
    const Shortcut read = Shortcut::fromJson(shortcut.toJson());
    // The comparison of whole shortcuts that follows ignores the key code when there is a
    // character, so a lost code would show only here.
    EXPECT_EQ(read.keyCode, 17);
    EXPECT_EQ(read, shortcut);

    // Uses the largest accepted values, 65535 for the sixteen-bit key code and 255 for the
    // eight-bit mask, so this row also pins the upper limits. An empty character is valid and
    // marks a special key.
    const QJsonObject good = test::object(R"({"keyCode": 65535, "character": "", "modifiers": 255})");
    EXPECT_EQ(Shortcut::fromJson(good).keyCode, 65535);
    struct Case
    {
        const char *name;
        QJsonObject json;
    };
    // Each row changes one key of the good object, so the failure can only come from that key.
    // Inserting an undefined value removes the key. The numbers are ones a plain cast would
    // accept: 300 would become 44, 65536 would become 0, and 1.5 would become 1.
    const Case bad[] = {
        {"no keyCode", test::withKey(good, "keyCode", QJsonValue::Undefined)},
        {"no character", test::withKey(good, "character", QJsonValue::Undefined)},
        {"no modifiers", test::withKey(good, "modifiers", QJsonValue::Undefined)},
        {"modifiers 300", test::withKey(good, "modifiers", 300)},
        {"negative modifiers", test::withKey(good, "modifiers", -1)},
        {"keyCode 65536", test::withKey(good, "keyCode", 65536)},
        {"keyCode as text", test::withKey(good, "keyCode", QStringLiteral("17"))},
        {"keyCode 1.5", test::withKey(good, "keyCode", 1.5)},
        {"character as number", test::withKey(good, "character", 7)},
        {"null character", test::withKey(good, "character", QJsonValue::Null)},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.name);
        // The type matters as well as the throw: another exception would fail here.
        EXPECT_THROW(Shortcut::fromJson(c.json), DecodeError);
    }
}

} // namespace
} // namespace tandro
