// Positions after a manual move, with renumbering once a gap has worn too thin.
#include "store/ManualOrder.h"

#include <algorithm>

namespace tandro {

// Finds the moved task in the reordered list, derives its position from its direct neighbours, and
// renumbers the list when the gap left is too small.
std::optional<QList<PositionChange>> positionsAfterMove(const QUuid &taskId, const QList<TaskItem> &list)
{
    const auto found =
        std::find_if(list.cbegin(), list.cend(), [&taskId](const TaskItem &task) { return task.id == taskId; });
    if (found == list.cend()) {
        return std::nullopt;
    }
    const qsizetype k = found - list.cbegin();
    const bool isFirst = k == 0;
    const bool isLast = k == list.size() - 1;
    const double previous = isFirst ? 0 : list.at(k - 1).position;
    double position = found->position;
    double gap = 1;
    if (!isLast) {
        const double next = list.at(k + 1).position;
        // Between 2 and 3 this gives 2.5 with a gap of 0.5; ahead of a first task at 4 it gives 3.
        position = isFirst ? next - 1 : (previous + next) * 0.5;
        gap = isFirst ? 1 : std::min(position - previous, next - position);
    } else if (!isFirst) {
        position = previous + 1;
    }
    // The negated test also sends a NaN gap to renumbering.
    if (!(gap >= MinimumPositionGap)) {
        QList<PositionChange> renumbered;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const double fresh = double(i + 1);
            // The moved task is listed even when its number is unchanged, so the result is never
            // empty.
            if (list.at(i).position != fresh || i == k) {
                renumbered.append(PositionChange{list.at(i).id, fresh});
            }
        }
        return renumbered;
    }
    return QList<PositionChange>{PositionChange{taskId, position}};
}

} // namespace tandro
