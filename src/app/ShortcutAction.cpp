// The catalogue of bindable actions.
#include "app/ShortcutAction.h"

#include <QList>

namespace tandro {
namespace {

using enum ModifierKey;

// Holds the fixed facts about each bindable action in one table and answers lookups from it.
// Lookups by action go through entry(), which uses the enum value as the row index, so the rows
// must stand in declaration order; lookups by word or by group scan the rows instead. Default
// shortcuts are turned into Shortcut values on first use and kept. The action and group lists
// handed out as spans are separate arrays, so a new action has to be added to both the table and
// the action list.
struct Entry
{
    // Repeats the row's own index so that entry() can check the order.
    ShortcutAction action;
    // The word that shortcutActionFromRawValue() turns back into the action. It must be unique,
    // since the first match wins, and changing it makes the old word unknown.
    QLatin1StringView rawValue;
    QStringView title;
    ShortcutGroup group;
    // Tells whether the three fields below count. When false they are not read and
    // defaultShortcut() gives none, as for copyToPrompt.
    bool hasDefault;
    Shortcut::Modifiers modifiers;
    quint16 keyCode;
    // Written in its unshifted form even when shift is among the modifiers: undo and redo both
    // have 'z' and differ only in modifiers.
    char character; // 0 for a special key
};

// One row per action, in enum order. Too many rows do not compile, but too few leave
// value-initialised rows at the end, which only the check in entry() would notice. No two defaults
// share both key code and modifiers: 40 serves commandPalette with command and moveToDone with
// shift and command.
const std::array<Entry, ShortcutActionCount> Catalogue{{
    {ShortcutAction::showHide,
     QLatin1StringView("showHide"),
     u"Show / hide Tandro",
     ShortcutGroup::anywhere,
     true,
     {control},
     49,
     0},
    {ShortcutAction::newTask,
     QLatin1StringView("newTask"),
     u"New task",
     ShortcutGroup::tasks,
     true,
     {command},
     45,
     'n'},
    {ShortcutAction::toggleDone,
     QLatin1StringView("toggleDone"),
     u"Toggle done",
     ShortcutGroup::tasks,
     true,
     {command},
     36,
     0},
    {ShortcutAction::completeWithNote,
     QLatin1StringView("completeWithNote"),
     u"Complete with note",
     ShortcutGroup::tasks,
     true,
     {shift},
     36,
     0},
    {ShortcutAction::moveToTodo,
     QLatin1StringView("moveToTodo"),
     u"Move to Todo",
     ShortcutGroup::tasks,
     true,
     {shift, command},
     17,
     't'},
    {ShortcutAction::moveToDoing,
     QLatin1StringView("moveToDoing"),
     u"Move to Doing",
     ShortcutGroup::tasks,
     true,
     {shift, command},
     34,
     'i'},
    {ShortcutAction::moveToDraft,
     QLatin1StringView("moveToDraft"),
     u"Move to Draft",
     ShortcutGroup::tasks,
     true,
     {shift, command},
     2,
     'd'},
    {ShortcutAction::moveToBacklog,
     QLatin1StringView("moveToBacklog"),
     u"Move to Backlog",
     ShortcutGroup::tasks,
     true,
     {shift, command},
     11,
     'b'},
    {ShortcutAction::moveToDone,
     QLatin1StringView("moveToDone"),
     u"Move to Done",
     ShortcutGroup::tasks,
     true,
     {shift, command},
     40,
     'k'},
    {ShortcutAction::moveUp,
     QLatin1StringView("moveUp"),
     u"Move task up",
     ShortcutGroup::tasks,
     true,
     {option},
     126,
     0},
    {ShortcutAction::moveDown,
     QLatin1StringView("moveDown"),
     u"Move task down",
     ShortcutGroup::tasks,
     true,
     {option},
     125,
     0},
    {ShortcutAction::copyToPrompt,
     QLatin1StringView("copyToPrompt"),
     u"Copy to prompt",
     ShortcutGroup::tasks,
     false,
     {},
     0,
     0},
    {ShortcutAction::deleteTask,
     QLatin1StringView("deleteTask"),
     u"Delete task",
     ShortcutGroup::tasks,
     true,
     {command},
     7,
     'x'},
    {ShortcutAction::commandPalette,
     QLatin1StringView("commandPalette"),
     u"Command palette",
     ShortcutGroup::navigation,
     true,
     {command},
     40,
     'k'},
    {ShortcutAction::jumpToProject,
     QLatin1StringView("jumpToProject"),
     u"Jump to a project",
     ShortcutGroup::navigation,
     true,
     {command},
     35,
     'p'},
    {ShortcutAction::filterActive,
     QLatin1StringView("filterActive"),
     u"Active",
     ShortcutGroup::navigation,
     true,
     {command},
     18,
     '1'},
    {ShortcutAction::filterBacklog,
     QLatin1StringView("filterBacklog"),
     u"Backlog",
     ShortcutGroup::navigation,
     true,
     {command},
     19,
     '2'},
    {ShortcutAction::filterAll,
     QLatin1StringView("filterAll"),
     u"All",
     ShortcutGroup::navigation,
     true,
     {command},
     20,
     '3'},
    {ShortcutAction::nextCategory,
     QLatin1StringView("nextCategory"),
     u"Next category",
     ShortcutGroup::navigation,
     true,
     {},
     48,
     0},
    {ShortcutAction::previousCategory,
     QLatin1StringView("previousCategory"),
     u"Previous category",
     ShortcutGroup::navigation,
     true,
     {shift},
     48,
     0},
    {ShortcutAction::find, QLatin1StringView("find"), u"Search", ShortcutGroup::navigation, true, {command}, 3, 'f'},
    {ShortcutAction::refresh,
     QLatin1StringView("refresh"),
     u"Refresh",
     ShortcutGroup::navigation,
     true,
     {command},
     15,
     'r'},
    {ShortcutAction::showBrevanti,
     QLatin1StringView("showBrevanti"),
     u"Show Tandro",
     ShortcutGroup::navigation,
     true,
     {option, command},
     45,
     'n'},
    {ShortcutAction::undo, QLatin1StringView("undo"), u"Undo", ShortcutGroup::app, true, {command}, 6, 'z'},
    {ShortcutAction::redo, QLatin1StringView("redo"), u"Redo", ShortcutGroup::app, true, {shift, command}, 6, 'z'},
    {ShortcutAction::settings,
     QLatin1StringView("settings"),
     u"Settings",
     ShortcutGroup::app,
     true,
     {command},
     43,
     ','},
}};

// In the same order as the catalogue, but kept by hand. An action left out here would still
// compile, with the array's last place filled by the enum's zero value.
constexpr std::array<ShortcutAction, ShortcutActionCount> AllActions{
    ShortcutAction::showHide,      ShortcutAction::newTask,
    ShortcutAction::toggleDone,    ShortcutAction::completeWithNote,
    ShortcutAction::moveToTodo,    ShortcutAction::moveToDoing,
    ShortcutAction::moveToDraft,   ShortcutAction::moveToBacklog,
    ShortcutAction::moveToDone,    ShortcutAction::moveUp,
    ShortcutAction::moveDown,      ShortcutAction::copyToPrompt,
    ShortcutAction::deleteTask,    ShortcutAction::commandPalette,
    ShortcutAction::jumpToProject, ShortcutAction::filterActive,
    ShortcutAction::filterBacklog, ShortcutAction::filterAll,
    ShortcutAction::nextCategory,  ShortcutAction::previousCategory,
    ShortcutAction::find,          ShortcutAction::refresh,
    ShortcutAction::showBrevanti,  ShortcutAction::undo,
    ShortcutAction::redo,          ShortcutAction::settings,
};

constexpr std::array<ShortcutGroup, 4> AllGroups{ShortcutGroup::anywhere, ShortcutGroup::tasks,
                                                 ShortcutGroup::navigation, ShortcutGroup::app};

const Entry &entry(ShortcutAction action)
{
    // A direct index with no range check, so the action must be a declared one. The assertion
    // below works in debug builds only; elsewhere a misplaced row would quietly answer for another
    // action.
    const Entry &found = Catalogue[std::size_t(action)];
    Q_ASSERT_X(found.action == action, "ShortcutAction", "the catalogue is out of declaration order");
    return found;
}

} // namespace

std::span<const ShortcutAction, ShortcutActionCount> allShortcutActions()
{
    return AllActions;
}

QString rawValue(ShortcutAction action)
{
    return QString(entry(action).rawValue);
}

std::optional<ShortcutAction> shortcutActionFromRawValue(QStringView word)
{
    // The comparison is exact, case included: "find" is found, while "Find" or an empty word gives
    // none.
    for (const Entry &candidate : Catalogue) {
        if (word == candidate.rawValue) {
            return candidate.action;
        }
    }
    return std::nullopt;
}

QString title(ShortcutAction action)
{
    return entry(action).title.toString();
}

ShortcutGroup group(ShortcutAction action)
{
    return entry(action).group;
}

std::optional<Shortcut> defaultShortcut(ShortcutAction action)
{
    // Built once: matching reads every default on each key press.
    static const std::array<std::optional<Shortcut>, ShortcutActionCount> defaults = [] {
        std::array<std::optional<Shortcut>, ShortcutActionCount> result;
        for (const Entry &candidate : Catalogue) {
            if (candidate.hasDefault) {
                // A 0 must become an empty string, not a string holding a null character. So
                // newTask gets 45 with "n" and toggleDone gets 36 with "".
                const QString character = candidate.character ? QString(QChar(candidate.character)) : QString();
                // Stored under the action's own value, not the row number. Places that are not
                // filled stay empty and mean no default.
                result[std::size_t(candidate.action)] = Shortcut{candidate.keyCode, character, candidate.modifiers};
            }
        }
        return result;
    }();
    // Going through entry() puts this lookup under the same order check as the others.
    return defaults[std::size_t(entry(action).action)];
}

std::span<const ShortcutGroup, 4> allShortcutGroups()
{
    return AllGroups;
}

QString title(ShortcutGroup group)
{
    switch (group) {
    case ShortcutGroup::anywhere:
        return QStringLiteral("Anywhere");
    case ShortcutGroup::tasks:
        return QStringLiteral("Tasks");
    case ShortcutGroup::navigation:
        return QStringLiteral("Lists and navigation");
    case ShortcutGroup::app:
        return QStringLiteral("Edit and app");
    }
    // Reached only by a value outside the enumerators above. With no default label, compilers can
    // warn when a new group lacks a title.
    return QString();
}

QList<ShortcutAction> actions(ShortcutGroup wanted)
{
    QList<ShortcutAction> result;
    // The result keeps the catalogue's row order: the app group gives undo, redo, settings. A
    // group without rows would give an empty list.
    for (const Entry &candidate : Catalogue) {
        if (candidate.group == wanted) {
            result.append(candidate.action);
        }
    }
    return result;
}

} // namespace tandro
