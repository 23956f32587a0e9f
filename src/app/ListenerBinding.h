// ListenerBinding: the app shell's view of the one Delegate Listener: the user it follows, its switch, its
// sign-out wind-down and what a quit asks of it.
#pragma once

#include "app/AppShell.h"

namespace tandro {

class DelegateListenerController;

// The shell's hooks onto `listener`, which must outlive what they are given to.
ShellListener shellListenerFor(DelegateListenerController &listener);

} // namespace tandro
