// Run event rows and their timeline sentences.
#include "model/delegation/DelegationRunEvent.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

namespace tandro {
// Decodes one entry of a run's history, answers whether it ends the run and words it for the
// timeline. The kind drives everything after decoding, so it is checked strictly: a word outside
// DelegationRunEventKindWords throws. An unknown runner is tolerated and becomes none, which
// runEventSentence covers with "The agent". isFinal and the sentence each list the kinds one by
// one, so a new kind must be added to both.
DelegationRunEvent DelegationRunEvent::fromJson(const QJsonObject &json)
{
    DelegationRunEvent event;
    event.id = json::requiredUuid(json, KeyId);
    event.dispatchId = json::requiredUuid(json, KeyDispatchId);
    const QString kind = json::requiredString(json, KeyKind);
    const std::optional<Kind> decodedKind = DelegationRunEventKindWords.fromWord(kind);
    if (!decodedKind) {
        throw json::dataCorrupted(KeyKind, QStringLiteral("Unknown run event kind"));
    }
    event.kind = *decodedKind;
    event.runner = json::lenientWord(json, KeyRunner, AIRunnerWords);
    event.model = json::optionalString(json, KeyModel);
    event.listenerId = json::optionalUuid(json, KeyListenerId);
    event.message = json::optionalString(json, KeyMessage);
    event.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return event;
}

QJsonObject DelegationRunEvent::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyKind, toWire(kind));
    // A runner that was not recognised on reading is left out, so writing does not bring back the
    // word that was read.
    if (runner) {
        json.insert(KeyRunner, toWire(*runner));
    }
    json::insertIfPresent(json, KeyModel, model);
    json::insertIfPresent(json, KeyMessage, message);
    json.insert(KeyDispatchId, uuidText(dispatchId));
    json::insertIfPresent(json, KeyListenerId, listenerId);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    return json;
}

bool DelegationRunEvent::isFinal() const
{
    // Listed kind by kind, with no default, so that a new kind has to be sorted into one of the
    // two groups.
    switch (kind) {
    case Kind::queued:
    case Kind::received:
    case Kind::starting:
    case Kind::working:
    case Kind::waiting:
    case Kind::finishing:
        return false;
    case Kind::completed:
    case Kind::blocked:
    case Kind::failed:
    case Kind::canceled:
    case Kind::expired:
        return true;
    }
    Q_UNREACHABLE();
    return false;
}

bool DelegationRunEvent::isUnsuccessful() const
{
    // Blocked counts as unsuccessful here, whereas DelegationRun::endedUnsuccessfully() is false
    // for a run that is done but blocked.
    return isFinal() && kind != Kind::completed;
}

const QString &delegationRunEventColumns()
{
    // Names the columns fromJson reads. Without id, dispatch_id, kind or created_at every row
    // would fail; any other column left out would just be missing.
    static const QString columns =
        QStringLiteral("id, dispatch_id, kind, runner, model, listener_id, message, created_at");
    return columns;
}

// Uses only the kind, the runner, the model and the Mac's name. The event's message is not
// included, so the text behind a failure has to be shown separately.
QString runEventSentence(const DelegationRunEvent &event, const std::optional<QString> &macName)
{
    using Kind = DelegationRunEvent::Kind;
    const QString runner = event.runner ? displayName(*event.runner) : QStringLiteral("The agent");
    switch (event.kind) {
    case Kind::queued:
        return QStringLiteral("Queued for your Mac");
    case Kind::received:
        return QStringLiteral("Received by ") + macName.value_or(QStringLiteral("your Mac"));
    case Kind::starting:
        // The model is shown only at this step: with model "opus" the sentence ends in " · opus".
        if (event.model) {
            return QStringLiteral("Starting ") + runner + QStringLiteral(" \u00B7 ") + *event.model;
        }
        return QStringLiteral("Starting ") + runner;
    case Kind::working:
        return runner + QStringLiteral(" is working");
    case Kind::waiting:
        return QStringLiteral("Waiting on background work");
    case Kind::finishing:
        return QStringLiteral("Finishing up");
    case Kind::completed:
        return QStringLiteral("Completed");
    case Kind::blocked:
        return QStringLiteral("Needs you");
    case Kind::failed:
        return QStringLiteral("Failed");
    case Kind::canceled:
        return QStringLiteral("Canceled");
    case Kind::expired:
        return QStringLiteral("Expired \u2014 no Mac picked it up");
    }
    Q_UNREACHABLE();
    return QString();
}

std::size_t qHash(const DelegationRunEvent &event, std::size_t seed)
{
    return qHashMulti(seed, event.id, event.dispatchId, DelegationRunEventKindWords.word(event.kind),
                      hashOptional(event.runner), hashOptional(event.model), hashOptional(event.listenerId),
                      hashOptional(event.message), event.createdAt);
}

} // namespace tandro
