// One entry of a run's timeline, a row of "delegate_run_events", and the sentence the timeline shows for it.
#pragma once

#include "model/delegation/AIRunner.h"
#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// Decoding: "id", "dispatch_id", "kind" and "created_at" are required; a kind word outside Kind fails with
// "Unknown run event kind"; a runner other than exactly "claude" or "codex" (or none) reads as no runner; a wrong
// type under any key fails. Rows are read through LenientList, so a failing event is left out.
struct DelegationRunEvent
{
    enum class Kind {
        queued,
        received,
        starting,
        working,
        waiting,
        finishing,
        completed,
        blocked,
        failed,
        canceled,
        expired
    };

    QUuid id;
    QUuid dispatchId;
    Kind kind = Kind::queued;
    std::optional<AIRunner> runner;
    std::optional<QString> model;
    std::optional<QUuid> listenerId;
    std::optional<QString> message;
    QDateTime createdAt;

    bool operator==(const DelegationRunEvent &) const = default;

    static DelegationRunEvent fromJson(const QJsonObject &json);
    // Absent optionals are left out.
    QJsonObject toJson() const;

    bool isFinal() const;        // completed, blocked, failed, canceled, expired
    bool isUnsuccessful() const; // blocked, failed, canceled, expired
};

inline constexpr EnumWords<DelegationRunEvent::Kind, 11> DelegationRunEventKindWords{{{
    {DelegationRunEvent::Kind::queued, QLatin1StringView("queued")},
    {DelegationRunEvent::Kind::received, QLatin1StringView("received")},
    {DelegationRunEvent::Kind::starting, QLatin1StringView("starting")},
    {DelegationRunEvent::Kind::working, QLatin1StringView("working")},
    {DelegationRunEvent::Kind::waiting, QLatin1StringView("waiting")},
    {DelegationRunEvent::Kind::finishing, QLatin1StringView("finishing")},
    {DelegationRunEvent::Kind::completed, QLatin1StringView("completed")},
    {DelegationRunEvent::Kind::blocked, QLatin1StringView("blocked")},
    {DelegationRunEvent::Kind::failed, QLatin1StringView("failed")},
    {DelegationRunEvent::Kind::canceled, QLatin1StringView("canceled")},
    {DelegationRunEvent::Kind::expired, QLatin1StringView("expired")},
}}};

inline QString toWire(DelegationRunEvent::Kind value)
{
    return DelegationRunEventKindWords.text(value);
}

// The columns the store selects from "delegate_run_events".
const QString &delegationRunEventColumns();

// The timeline line of an event. `macName` (inserted as given) is the name of the Mac that ran the work; the
// event's message and listener never enter the sentence.
QString runEventSentence(const DelegationRunEvent &event, const std::optional<QString> &macName);

std::size_t qHash(const DelegationRunEvent &event, std::size_t seed = 0);

} // namespace tandro
