// What covers the task list.
#include "workspace/ListCover.h"

#include "workspace/WorkspaceController.h"

namespace tandro {

bool isListCovered(const WorkspaceController &controller)
{
    return controller.editingTask() || controller.notingCompletion() || controller.palette() ||
           controller.showsAnalytics() || controller.notice();
}

} // namespace tandro
