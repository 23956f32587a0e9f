// Whether something covers the task list: an open task, the completion-note card, the palette, the analytics
// screen or a notice. The list's controls do nothing then, and the search field takes the focus back once the last
// of them goes.
#pragma once

namespace tandro {

class WorkspaceController;

bool isListCovered(const WorkspaceController &controller);

} // namespace tandro
