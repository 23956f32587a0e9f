// The catalogue of bindable actions.
#include "ui/ShortcutAction.h"

#include <QList>

namespace tandro {
namespace {

using enum ModifierKey;
using enum ShortcutAction;
using enum ShortcutGroup;

// One compile-time table holds each action's stored word, title, group and optional default
// binding, and the functions below answer from it. Lookups by action index the table with the enum
// value, so rows must stand in enum order, which a static assertion checks. Lookups by stored word
// or by group scan the rows instead. Default bindings need QString, so they are turned into
// Shortcut values on the first request and kept from then on.
struct DefaultKey
{
    quint16 keyCode;
    char character; // 0 for a special key
    ShortcutModifiers modifiers;
};

// Holds only literals and pointers to literals, so the whole table can be built at compile time;
// the accessors make the QStrings.
struct Entry
{
    ShortcutAction action;
    const char *rawValue;
    const char16_t *title;
    ShortcutGroup group;
    // Empty for an action that starts without a binding.
    std::optional<DefaultKey> defaultKey;
};

// Modifiers combine as bits: moveToTodo has shift 4 and command 8, so 12, shown as "Ctrl+Shift+T".
// No two defaults are equal; commandPalette and moveToDone share a key but differ in modifiers, 8
// against 12. The second column keys the stored bindings, so changing a word there cuts existing
// ones off from their action, while a title can change freely.
constexpr std::array<Entry, ShortcutActionCount> Catalogue{{
    {showHide, "showHide", u"Show / hide Tandro", anywhere, DefaultKey{49, 0, {control}}},
    {newTask, "newTask", u"New task", tasks, DefaultKey{45, 'n', {command}}},
    {toggleDone, "toggleDone", u"Toggle done", tasks, DefaultKey{36, 0, {command}}},
    {completeWithNote, "completeWithNote", u"Complete with note", tasks, DefaultKey{36, 0, {shift}}},
    {moveToTodo, "moveToTodo", u"Move to Todo", tasks, DefaultKey{17, 't', {shift, command}}},
    {moveToDoing, "moveToDoing", u"Move to Doing", tasks, DefaultKey{34, 'i', {shift, command}}},
    {moveToDraft, "moveToDraft", u"Move to Draft", tasks, DefaultKey{2, 'd', {shift, command}}},
    {moveToBacklog, "moveToBacklog", u"Move to Backlog", tasks, DefaultKey{11, 'b', {shift, command}}},
    {moveToDone, "moveToDone", u"Move to Done", tasks, DefaultKey{40, 'k', {shift, command}}},
    {moveUp, "moveUp", u"Move task up", tasks, DefaultKey{126, 0, {option}}},
    {moveDown, "moveDown", u"Move task down", tasks, DefaultKey{125, 0, {option}}},
    {copyToPrompt, "copyToPrompt", u"Copy to prompt", tasks, std::nullopt},
    {deleteTask, "deleteTask", u"Delete task", tasks, DefaultKey{7, 'x', {command}}},
    {commandPalette, "commandPalette", u"Command palette", navigation, DefaultKey{40, 'k', {command}}},
    {jumpToProject, "jumpToProject", u"Jump to a project", navigation, DefaultKey{35, 'p', {command}}},
    {filterActive, "filterActive", u"Active", navigation, DefaultKey{18, '1', {command}}},
    {filterBacklog, "filterBacklog", u"Backlog", navigation, DefaultKey{19, '2', {command}}},
    {filterAll, "filterAll", u"All", navigation, DefaultKey{20, '3', {command}}},
    {nextCategory, "nextCategory", u"Next category", navigation, DefaultKey{48, 0, {}}},
    {previousCategory, "previousCategory", u"Previous category", navigation, DefaultKey{48, 0, {shift}}},
    {find, "find", u"Search", navigation, DefaultKey{3, 'f', {command}}},
    {refresh, "refresh", u"Refresh", navigation, DefaultKey{15, 'r', {command}}},
    {showBrevanti, "showBrevanti", u"Show Tandro", navigation, DefaultKey{45, 'n', {option, command}}},
    {undo, "undo", u"Undo", app, DefaultKey{6, 'z', {command}}},
    {redo, "redo", u"Redo", app, DefaultKey{6, 'z', {shift, command}}},
    {settings, "settings", u"Settings", app, DefaultKey{43, ',', {command}}},
}};

// Compares each row's action with its index. Swapping undo (23) and redo (24) fails at row 23. A
// forgotten row fails too: the array's unfilled last entry is zeroed, so its action reads as
// showHide (0) where 25 is due.
constexpr bool isInDeclarationOrder()
{
    for (std::size_t i = 0; i < Catalogue.size(); ++i) {
        if (Catalogue[i].action != ShortcutAction(i)) {
            return false;
        }
    }
    return true;
}
static_assert(isInDeclarationOrder(), "the catalogue lists the actions in declaration order");

// Derived from the table so the two can't drift apart, and kept in static storage because callers
// receive a span over it.
constexpr std::array<ShortcutAction, ShortcutActionCount> AllActions = [] {
    std::array<ShortcutAction, ShortcutActionCount> all{};
    for (std::size_t i = 0; i < Catalogue.size(); ++i) {
        all[i] = Catalogue[i].action;
    }
    return all;
}();

constexpr std::array<ShortcutGroup, 4> AllGroups{anywhere, tasks, navigation, app};

// There is no bounds check: the action must be a declared enumerator, 0 to 25. A number from
// outside has to be checked before it is cast.
const Entry &entry(ShortcutAction action)
{
    return Catalogue[std::size_t(action)];
}

} // namespace

std::span<const ShortcutAction, ShortcutActionCount> allShortcutActions()
{
    return AllActions;
}

QString rawValue(ShortcutAction action)
{
    return QString::fromLatin1(entry(action).rawValue);
}

// The match is exact and case-sensitive: "showHide" is found, while "showhide" and an empty word
// give nothing.
std::optional<ShortcutAction> shortcutActionFromRawValue(QStringView word)
{
    for (const Entry &candidate : Catalogue) {
        if (word == QLatin1StringView(candidate.rawValue)) {
            return candidate.action;
        }
    }
    return std::nullopt;
}

QString title(ShortcutAction action)
{
    return QString::fromUtf16(entry(action).title);
}

ShortcutGroup group(ShortcutAction action)
{
    return entry(action).group;
}

// Returns a copy, so a caller may change its binding without touching the shared defaults.
std::optional<Shortcut> defaultShortcut(ShortcutAction action)
{
    // Built once: matching reads every default on each key press.
    static const std::array<std::optional<Shortcut>, ShortcutActionCount> defaults = [] {
        std::array<std::optional<Shortcut>, ShortcutActionCount> result;
        for (const Entry &candidate : Catalogue) {
            if (const std::optional<DefaultKey> key = candidate.defaultKey) {
                // A zero character becomes an empty string, not a string holding a NUL. Shortcut's
                // equality relies on this: it compares key codes only when the character is empty.
                const QString character = key->character ? QString(QChar(key->character)) : QString();
                // Slots of rows without a default are never written and stay empty.
                result[std::size_t(candidate.action)] = Shortcut{key->keyCode, character, key->modifiers};
            }
        }
        return result;
    }();
    return defaults[std::size_t(entry(action).action)];
}

std::span<const ShortcutGroup, 4> allShortcutGroups()
{
    return AllGroups;
}

QString title(ShortcutGroup group)
{
    switch (group) {
    case anywhere:
        return QStringLiteral("Anywhere");
    case tasks:
        return QStringLiteral("Tasks");
    case navigation:
        return QStringLiteral("Lists and navigation");
    case app:
        return QStringLiteral("Edit and app");
    }
    // Reached only by a value outside the enum. The switch has no default case, so compilers can
    // warn when a new group lacks a title.
    return QString();
}

// Keeps catalogue order within the group: app gives undo, redo, settings.
QList<ShortcutAction> actions(ShortcutGroup wanted)
{
    QList<ShortcutAction> result;
    for (const Entry &candidate : Catalogue) {
        if (candidate.group == wanted) {
            result.append(candidate.action);
        }
    }
    return result;
}

} // namespace tandro
