// Planning how a follow-up dispatch continues the conversation it belongs to.
#include "cli/FollowUps.h"

#include "cli/OutputText.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"

namespace tandro::followUps {
Previous Previous::fromJson(const QJsonObject &json)
{
    Previous previous;
    previous.id = json::requiredUuid(json, KeyId);
    previous.runner = json::requiredWord(json, KeyRunner, AIRunnerWords);
    previous.status = json::requiredWord(json, KeyStatus, DelegateDispatchStatusWords);
    previous.listenerId = json::optionalUuid(json, KeyListenerId);
    previous.sessionId = json::optionalString(json, KeySessionId);
    return previous;
}

Plan plan(const DelegateDispatch &dispatch, const std::optional<QUuid> &liveHost,
          const std::optional<Previous> &previous, const std::optional<QUuid> &listenerId)
{
    if (!dispatch.followUpOf) {
        return Plan::none();
    }
    if (liveHost) {
        return Plan::steer(*liveHost);
    }
    if (!previous || previous->runner != dispatch.runner) {
        return Plan::fresh();
    }
    const bool sameMac = previous->listenerId == listenerId;
    if (!DelegateDispatch::isFinished(previous->status)) {
        if (!sameMac) {
            return Plan::leave();
        }
        // A session id of the wrong form still resumes here: building the invocation refuses it with a sentence.
        return previous->sessionId ? Plan::resume(*previous->sessionId) : Plan::fresh();
    }
    if (sameMac && previous->sessionId && matchesSessionIdPattern(*previous->sessionId)) {
        return Plan::resume(*previous->sessionId);
    }
    return Plan::fresh();
}

} // namespace tandro::followUps
