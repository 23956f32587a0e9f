// The detail's views as the workspace makes them: the pane of the open task and the completion-note card. The app
// hands these to WorkspaceView, which sits below the detail and cannot name them.
#pragma once

#include "detail/DetailEnvironment.h"
#include "workspace/WorkspaceView.h"

namespace tandro {

class WorkspaceController;

// Factories over `controller`, which must outlive every view they make.
WorkspaceFactories detailFactories(WorkspaceController &controller, DetailEnvironment environment = {});

} // namespace tandro
