// ShortcutAction: the 26 actions the user can bind a key to, with their titles, groups and default bindings.
#pragma once

#include "ui/Shortcut.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

namespace tandro {

// In catalogue order: the order of every list of actions and the order matching tries them.
enum class ShortcutAction {
    showHide,
    newTask,
    toggleDone,
    completeWithNote,
    moveToTodo,
    moveToDoing,
    moveToDraft,
    moveToBacklog,
    moveToDone,
    moveUp,
    moveDown,
    copyToPrompt,
    deleteTask,
    commandPalette,
    jumpToProject,
    filterActive,
    filterBacklog,
    filterAll,
    nextCategory,
    previousCategory,
    find,
    refresh,
    showBrevanti,
    undo,
    redo,
    settings
};
constexpr std::size_t ShortcutActionCount = 26;

// The sections of the shortcuts list, in this order.
enum class ShortcutGroup { anywhere, tasks, navigation, app };

// Every action in catalogue order.
std::span<const ShortcutAction, ShortcutActionCount> allShortcutActions();
// The stored word, which keys the stored bindings ("showHide", "showBrevanti").
QString rawValue(ShortcutAction action);
// Nothing for a word no action has.
std::optional<ShortcutAction> shortcutActionFromRawValue(QStringView word);
QString title(ShortcutAction action);
ShortcutGroup group(ShortcutAction action);
// Nothing only for copyToPrompt.
std::optional<Shortcut> defaultShortcut(ShortcutAction action);

std::span<const ShortcutGroup, 4> allShortcutGroups();
// "Anywhere", "Tasks", "Lists and navigation", "Edit and app".
QString title(ShortcutGroup group);
QList<ShortcutAction> actions(ShortcutGroup group);

} // namespace tandro
