// The one table between stored key codes, X keysyms and Qt keys.
#include "ui/KeyTable.h"

#include <Qt>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <array>

namespace tandro {
namespace {

// Translates between stored key codes, X keysyms and Qt keys by scanning one constant table from
// the top. Lookups by code share rowForCode; lookups by keysym or Qt key scan the rows themselves
// and have a fallback, the alias list or a row from the other key block. A key without a match
// gives an empty optional, since 0 is a real code (the A key). Row order matters where rows share
// a Qt key. The array size must equal the number of rows: spare elements would be all zero and
// would match keysym 0 or Qt key 0.
constexpr std::array<KeyTableRow, 112> Rows{{
    // Letters and digits, in the order of their codes' names.
    {0, XKB_KEY_a, Qt::Key_A},
    {1, XKB_KEY_s, Qt::Key_S},
    {2, XKB_KEY_d, Qt::Key_D},
    {3, XKB_KEY_f, Qt::Key_F},
    {4, XKB_KEY_h, Qt::Key_H},
    {5, XKB_KEY_g, Qt::Key_G},
    {6, XKB_KEY_z, Qt::Key_Z},
    {7, XKB_KEY_x, Qt::Key_X},
    {8, XKB_KEY_c, Qt::Key_C},
    {9, XKB_KEY_v, Qt::Key_V},
    {11, XKB_KEY_b, Qt::Key_B},
    {12, XKB_KEY_q, Qt::Key_Q},
    {13, XKB_KEY_w, Qt::Key_W},
    {14, XKB_KEY_e, Qt::Key_E},
    {15, XKB_KEY_r, Qt::Key_R},
    {16, XKB_KEY_y, Qt::Key_Y},
    {17, XKB_KEY_t, Qt::Key_T},
    {18, XKB_KEY_1, Qt::Key_1},
    {19, XKB_KEY_2, Qt::Key_2},
    {20, XKB_KEY_3, Qt::Key_3},
    {21, XKB_KEY_4, Qt::Key_4},
    {22, XKB_KEY_6, Qt::Key_6},
    {23, XKB_KEY_5, Qt::Key_5},
    {24, XKB_KEY_equal, Qt::Key_Equal},
    {25, XKB_KEY_9, Qt::Key_9},
    {26, XKB_KEY_7, Qt::Key_7},
    {27, XKB_KEY_minus, Qt::Key_Minus},
    {28, XKB_KEY_8, Qt::Key_8},
    {29, XKB_KEY_0, Qt::Key_0},
    {30, XKB_KEY_bracketright, Qt::Key_BracketRight},
    {31, XKB_KEY_o, Qt::Key_O},
    {32, XKB_KEY_u, Qt::Key_U},
    {33, XKB_KEY_bracketleft, Qt::Key_BracketLeft},
    {34, XKB_KEY_i, Qt::Key_I},
    {35, XKB_KEY_p, Qt::Key_P},
    {37, XKB_KEY_l, Qt::Key_L},
    {38, XKB_KEY_j, Qt::Key_J},
    {39, XKB_KEY_apostrophe, Qt::Key_Apostrophe},
    {40, XKB_KEY_k, Qt::Key_K},
    {41, XKB_KEY_semicolon, Qt::Key_Semicolon},
    {42, XKB_KEY_backslash, Qt::Key_Backslash},
    {43, XKB_KEY_comma, Qt::Key_Comma},
    {44, XKB_KEY_slash, Qt::Key_Slash},
    {45, XKB_KEY_n, Qt::Key_N},
    {46, XKB_KEY_m, Qt::Key_M},
    {47, XKB_KEY_period, Qt::Key_Period},
    {50, XKB_KEY_grave, Qt::Key_QuoteLeft},
    // Editing keys. The original Delete key is Backspace here, its Forward Delete is Delete.
    {36, XKB_KEY_Return, Qt::Key_Return},
    {48, XKB_KEY_Tab, Qt::Key_Tab},
    {49, XKB_KEY_space, Qt::Key_Space},
    {51, XKB_KEY_BackSpace, Qt::Key_Backspace},
    {53, XKB_KEY_Escape, Qt::Key_Escape},
    {117, XKB_KEY_Delete, Qt::Key_Delete},
    {114, XKB_KEY_Insert, Qt::Key_Insert}, // the original Help key sits where Insert is
    // Modifier keys: Command is Ctrl, Control is Super, Option is Alt. Qt names both sides alike; the left wins.
    {55, XKB_KEY_Control_L, Qt::Key_Control},
    {54, XKB_KEY_Control_R, Qt::Key_Control},
    {56, XKB_KEY_Shift_L, Qt::Key_Shift},
    {60, XKB_KEY_Shift_R, Qt::Key_Shift},
    {57, XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
    {58, XKB_KEY_Alt_L, Qt::Key_Alt},
    {61, XKB_KEY_Alt_R, Qt::Key_Alt},
    {59, XKB_KEY_Super_L, Qt::Key_Meta},
    {62, XKB_KEY_Super_R, Qt::Key_Meta},
    // Navigation.
    {123, XKB_KEY_Left, Qt::Key_Left},
    {124, XKB_KEY_Right, Qt::Key_Right},
    {125, XKB_KEY_Down, Qt::Key_Down},
    {126, XKB_KEY_Up, Qt::Key_Up},
    {115, XKB_KEY_Home, Qt::Key_Home},
    {119, XKB_KEY_End, Qt::Key_End},
    {116, XKB_KEY_Prior, Qt::Key_PageUp},
    {121, XKB_KEY_Next, Qt::Key_PageDown},
    // F1 to F20.
    {122, XKB_KEY_F1, Qt::Key_F1},
    {120, XKB_KEY_F2, Qt::Key_F2},
    {99, XKB_KEY_F3, Qt::Key_F3},
    {118, XKB_KEY_F4, Qt::Key_F4},
    {96, XKB_KEY_F5, Qt::Key_F5},
    {97, XKB_KEY_F6, Qt::Key_F6},
    {98, XKB_KEY_F7, Qt::Key_F7},
    {100, XKB_KEY_F8, Qt::Key_F8},
    {101, XKB_KEY_F9, Qt::Key_F9},
    {109, XKB_KEY_F10, Qt::Key_F10},
    {103, XKB_KEY_F11, Qt::Key_F11},
    {111, XKB_KEY_F12, Qt::Key_F12},
    {105, XKB_KEY_F13, Qt::Key_F13},
    {107, XKB_KEY_F14, Qt::Key_F14},
    {113, XKB_KEY_F15, Qt::Key_F15},
    {106, XKB_KEY_F16, Qt::Key_F16},
    {64, XKB_KEY_F17, Qt::Key_F17},
    {79, XKB_KEY_F18, Qt::Key_F18},
    {80, XKB_KEY_F19, Qt::Key_F19},
    {90, XKB_KEY_F20, Qt::Key_F20},
    // The keypad; Qt gives its keys the main keys' values plus the keypad modifier.
    {82, XKB_KEY_KP_0, Qt::Key_0},
    {83, XKB_KEY_KP_1, Qt::Key_1},
    {84, XKB_KEY_KP_2, Qt::Key_2},
    {85, XKB_KEY_KP_3, Qt::Key_3},
    {86, XKB_KEY_KP_4, Qt::Key_4},
    {87, XKB_KEY_KP_5, Qt::Key_5},
    {88, XKB_KEY_KP_6, Qt::Key_6},
    {89, XKB_KEY_KP_7, Qt::Key_7},
    {91, XKB_KEY_KP_8, Qt::Key_8},
    {92, XKB_KEY_KP_9, Qt::Key_9},
    {65, XKB_KEY_KP_Decimal, Qt::Key_Period},
    {67, XKB_KEY_KP_Multiply, Qt::Key_Asterisk},
    {69, XKB_KEY_KP_Add, Qt::Key_Plus},
    {75, XKB_KEY_KP_Divide, Qt::Key_Slash},
    {78, XKB_KEY_KP_Subtract, Qt::Key_Minus},
    {81, XKB_KEY_KP_Equal, Qt::Key_Equal},
    {76, XKB_KEY_KP_Enter, Qt::Key_Enter},
    {71, XKB_KEY_Clear, Qt::Key_Clear},
    // Volume.
    {72, XKB_KEY_XF86AudioRaiseVolume, Qt::Key_VolumeUp},
    {73, XKB_KEY_XF86AudioLowerVolume, Qt::Key_VolumeDown},
    {74, XKB_KEY_XF86AudioMute, Qt::Key_VolumeMute},
}};

// Keysyms another level of a tabled key gives, read back to that key's code (never written).
constexpr std::array<std::pair<quint32, quint16>, 14> KeysymAliases{{
    {XKB_KEY_ISO_Left_Tab, 48},
    {XKB_KEY_KP_Space, 49},
    {XKB_KEY_KP_Tab, 48},
    {XKB_KEY_KP_Insert, 82},
    {XKB_KEY_KP_End, 83},
    {XKB_KEY_KP_Down, 84},
    {XKB_KEY_KP_Next, 85},
    {XKB_KEY_KP_Left, 86},
    {XKB_KEY_KP_Begin, 87},
    {XKB_KEY_KP_Right, 88},
    {XKB_KEY_KP_Home, 89},
    {XKB_KEY_KP_Up, 91},
    {XKB_KEY_KP_Prior, 92},
    {XKB_KEY_KP_Delete, 65},
}};

// The codes of the keypad rows above, kept in step by hand. If 83 were missing here, Key_1 with
// the keypad modifier would find no keypad row and fall back to 18, the main 1 key.
constexpr std::array<quint16, 18> KeypadCodes{65, 67, 69, 71, 75, 76, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92};

// Tells a keypad row from a main-block row that has the same Qt key; keyCodeForQtKey compares the
// answer with the event's keypad modifier.
bool isKeypadCode(quint16 keyCode)
{
    return std::find(KeypadCodes.begin(), KeypadCodes.end(), keyCode) != KeypadCodes.end();
}

// Gives a pointer into the constant table, so it stays valid for the whole run and is not to be
// deleted. It is null for a code with no row, such as 10 or 52, and both callers turn that into an
// empty optional.
const KeyTableRow *rowForCode(quint16 keyCode)
{
    for (const KeyTableRow &row : Rows) {
        if (row.keyCode == keyCode) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

// The span views the constant array without copying it, so callers may keep it.
std::span<const KeyTableRow> keyTable()
{
    return Rows;
}

// Codes are unique in the table, so the first hit is the only one: 83 gives XKB_KEY_KP_1, while 18
// gives XKB_KEY_1.
std::optional<quint32> keysymForKeyCode(quint16 keyCode)
{
    const KeyTableRow *row = rowForCode(keyCode);
    return row ? std::optional(row->keysym) : std::nullopt;
}

// Drops the difference between the main keys and the keypad: 18 and 83 both give Qt::Key_1. Going
// back through keyCodeForQtKey therefore needs the keypad flag to reach the same code.
std::optional<int> qtKeyForKeyCode(quint16 keyCode)
{
    const KeyTableRow *row = rowForCode(keyCode);
    return row ? std::optional(row->qtKey) : std::nullopt;
}

// Tries the table first and the aliases second, after folding capitals. Only letters are folded: a
// shifted digit's symbol, such as XKB_KEY_exclam, has neither row nor alias and gives nothing.
std::optional<quint16> keyCodeForKeysym(quint32 keysym)
{
    // The table holds lower-case letters only. Both alphabets are contiguous in the keysyms, so
    // one offset fits all 26: XKB_KEY_S (0x53) plus 0x20 is XKB_KEY_s (0x73), which gives code 1.
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) {
        keysym += XKB_KEY_a - XKB_KEY_A;
    }
    for (const KeyTableRow &row : Rows) {
        if (row.keysym == keysym) {
            return row.keyCode;
        }
    }
    // XKB_KEY_KP_End has no row, for example, and comes back here as 83, the code of the keypad's
    // 1.
    for (const auto &[alias, keyCode] : KeysymAliases) {
        if (alias == keysym) {
            return keyCode;
        }
    }
    return std::nullopt;
}

// Prefers a row from the block that `keypad` names and otherwise settles for the first row with
// that Qt key. Key_1 with `keypad` set passes 18, remembering it, and returns 83. Key_Left with
// `keypad` set has no keypad row, so it still gives 123, and Key_Enter without the flag gives 76.
std::optional<quint16> keyCodeForQtKey(int qtKey, bool keypad)
{
    // Qt reports Shift+Tab as a key of its own that has no row, so the scan below would come back
    // empty.
    if (qtKey == Qt::Key_Backtab) {
        return quint16(48);
    }
    std::optional<quint16> found;
    for (const KeyTableRow &row : Rows) {
        if (row.qtKey != qtKey) {
            continue;
        }
        // The first row in the right block ends the scan. This is why the left modifiers must stay
        // above the right ones: Key_Control gives 55 because that row comes before 54.
        if (isKeypadCode(row.keyCode) == keypad) {
            return row.keyCode;
        }
        // Keeps the first row from the other block only, so a later one can't replace it:
        // Key_Shift with `keypad` set gives 56, not 60.
        if (!found) {
            found = row.keyCode;
        }
    }
    return found;
}

} // namespace tandro
