// What covers the task list.
#include "workspace/ListCover.h"

#include "workspace/MacController.h"

namespace tandro {

bool isListCovered(const MacController &controller)
{
    return controller.editingTask() || controller.notingCompletion() || controller.palette() ||
           controller.showsAnalytics() || controller.notice();
}

} // namespace tandro
