// ListenerActions: what the listener's window and pane both ask of the listener: a health check that nobody
// awaits, and stopping a run by its id.
#pragma once

#include <QPointer>
#include <QUuid>

namespace tandro {

class DelegateListenerController;

// Starts DelegateListenerController::checkHealth on the main thread; a check already under way makes it return.
void startHealthCheck(QPointer<DelegateListenerController> listener);
// Stops the run of `dispatchId` with "Stopped on the Mac."; a run no longer going here is left alone.
void stopRunOnThisMachine(DelegateListenerController &listener, const QUuid &dispatchId);

} // namespace tandro
