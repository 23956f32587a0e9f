// The positions a manual move gives. A move takes the midpoint of its new neighbours (or one step beyond an end), so
// each move into the same gap halves it; after about fifty such moves neighbours would share a position and the
// order would no longer hold. When the gap falls below MinimumPositionGap the whole list is renumbered instead.
#pragma once

#include "model/TaskItem.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace tandro {

inline constexpr double MinimumPositionGap = 1e-9;

struct PositionChange
{
    QUuid id;
    double position = 0;

    bool operator==(const PositionChange &) const = default;
};

// `list` is the list in its new order with the moved task at its new place. Gives the positions to write: the moved
// task's alone, or, when it would sit closer than MinimumPositionGap to a neighbour, 1, 2, 3 … for the list in its
// new order, listing only the tasks whose position changes. Nothing when the task is not in the list.
std::optional<QList<PositionChange>> positionsAfterMove(const QUuid &taskId, const QList<TaskItem> &list);

} // namespace tandro
