// The app shell's hooks onto the Delegate Listener.
#include "app/ListenerBinding.h"

#include "listener/DelegateListenerController.h"

#include <QPointer>

namespace tandro {

// Adapts the listener to the shell's callbacks: most test a weak pointer and do nothing or give a
// default once the listener is gone, while windDown, waitUntilIdle and stopRunsForQuit hold a
// plain reference and need it alive.
ShellListener shellListenerFor(DelegateListenerController &listener)
{
    const QPointer<DelegateListenerController> weak(&listener);
    ShellListener shell;
    shell.setUser = [weak](std::optional<QUuid> userId) {
        if (weak) {
            weak->setUser(userId);
        }
    };
    shell.isEnabled = [weak] { return weak && weak->isEnabled(); };
    shell.setEnabled = [weak](bool on) {
        if (weak) {
            weak->setEnabled(on);
        }
    };
    shell.windDown = [&listener](std::optional<QUuid> userId) { return listener.windDown(userId); };
    // Switched off with one run still going is not idle; a listener that is gone is.
    shell.quit.isIdle = [weak] { return !weak || (!weak->isEnabled() && weak->running().isEmpty()); };
    shell.quit.stopRunsOnQuit = [weak] { return !weak || weak->stopRunsOnQuit(); };
    shell.quit.waitUntilIdle = [&listener] { return listener.waitUntilIdle(); };
    shell.quit.stopRunsForQuit = [&listener] { return listener.stopRunsForQuit(); };
    shell.quit.stopAllRuns = [weak] {
        if (weak) {
            weak->stopEveryRunForQuit();
        }
    };
    shell.controller = &listener;
    return shell;
}

} // namespace tandro
