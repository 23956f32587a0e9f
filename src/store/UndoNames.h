// The Edit menu's name of an undo step: an action's own name, or for a task edit the name of what it changed.
#pragma once

#include "store/UndoEntry.h"

#include <QString>

namespace tandro {

// A status change is "Complete", "Accept" (draft to todo) or "Move to <Status>"; otherwise the first of title,
// project, due day, priority, repeat, blocker, notes and completion note that differs names the edit, and an edit
// of none of them (the position, the reminder) is "Reorder".
QString undoActionName(const UndoEntry &entry);

} // namespace tandro
