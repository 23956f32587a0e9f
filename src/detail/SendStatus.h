// What the line of one scheduled send says and offers, as a plain value of its state, its route's name and its
// timing: the status text, whether it shimmers, whether "Send now" shows and the word of the last button.
#pragma once

#include "model/delegation/ScheduledDelegation.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tandro {

struct SendStatusLine
{
    QString text;
    bool shimmers = false;
    bool showsSendNow = false;
    QString cancelTitle; // "Cancel" or "Dismiss"

    bool operator==(const SendStatusLine &) const = default;
};

// The route's name when known and not empty, else "an agent".
QString sendAgentText(const std::optional<QString> &agent);
// `when` when given, else the relative label of the send's time against `now`.
QString sendTiming(const ScheduledDelegation &send, const std::optional<QString> &when, const QDateTime &now);
SendStatusLine sendStatusLine(ScheduledDelegation::State status, const std::optional<QString> &agent,
                              const QString &timing);
// The failure under a failed send's line: its last error when it has one that is not empty; none otherwise.
std::optional<QString> sendFailureDetail(const ScheduledDelegation &send);

} // namespace tandro
