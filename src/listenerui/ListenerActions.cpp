// The actions the listener's window and pane share.
#include "listenerui/ListenerActions.h"

#include "listener/DelegateListenerController.h"
#include "platform/Async.h"

namespace tandro {
namespace {

// Starts a health check that nobody awaits, and stops a run found by its id among those running;
// the QPointer lets a check whose listener is already gone end without doing anything.
QCoro::Task<> runHealthCheck(QPointer<DelegateListenerController> listener)
{
    if (listener) {
        co_await listener->checkHealth();
    }
}

} // namespace

void startHealthCheck(QPointer<DelegateListenerController> listener)
{
    // The pointer is passed by value, so the coroutine holds its own copy and does not depend on
    // the lambda.
    TaskHandle::start([listener](CancelToken) { return runHealthCheck(listener); });
}

void stopRunOnThisMachine(DelegateListenerController &listener, const QUuid &dispatchId)
{
    for (const DelegateDispatch &dispatch : listener.running()) {
        if (dispatch.id == dispatchId) {
            listener.stopRun(dispatch, DelegateListenerController::StoppedReason);
            return;
        }
    }
}

} // namespace tandro
