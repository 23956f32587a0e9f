// A Mac's Delegate Listener row ("delegate_listeners") and the health of its two agent CLIs.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// What one Mac last reported about its CLIs. Decoding: every key optional (missing or null leave the field
// absent); a present entry that is not a valid CLIHealth fails the whole report. Encoding writes only what is
// present, so an empty report is {}.
struct ListenerHealth
{
    std::optional<CLIHealth> claude;
    std::optional<CLIHealth> codex;
    std::optional<QDateTime> checkedAt;

    bool operator==(const ListenerHealth &) const = default;

    static ListenerHealth fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The entry of a runner: `claude` for claude, `codex` for codex.
    const std::optional<CLIHealth> &entry(AIRunner runner) const;
    std::optional<CLIHealth> &entry(AIRunner runner);
};

// A Mac's listener row. Decoding is strict: all six keys are required (missing, null or a wrong type fail) and
// "health" must be an object that decodes as a ListenerHealth.
struct DelegateListener
{
    // Seen less than this long ago counts as online; the heartbeat of 60 s keeps a running Mac well inside it.
    static constexpr qint64 OnlineWindowMs = 180 * 1000;

    QUuid id;
    QUuid userId;
    QString name;
    bool enabled = false;
    ListenerHealth health;
    QDateTime lastSeenAt;

    bool operator==(const DelegateListener &) const = default;

    static DelegateListener fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // Whether the Mac reports usage for any runner (a usage that holds only a problem sentence counts).
    bool hasUsage() const;
    // Enabled and seen less than 180 s before `now`; a last-seen time in the future counts as online.
    bool isOnline(const QDateTime &now) const;
};

std::size_t qHash(const ListenerHealth &health, std::size_t seed = 0);
std::size_t qHash(const DelegateListener &listener, std::size_t seed = 0);

} // namespace tandro
