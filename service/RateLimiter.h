// Sliding-window limits on the service's clock: how much a key (a client address, an e-mail address, or both) did
// within the last window, and when it may go again. Lives on the service's worker thread.
#pragma once

#include "service/Timestamp.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <utility>

namespace tandro::service {

class RateLimiter
{
public:
    // At most `limit` units per `window` for each key.
    RateLimiter(int limit, std::chrono::seconds window);

    // Whether `units` more may go for `key` at `now`.
    bool allows(const QString &key, Micros now, int units = 1) const;
    // Whole seconds until `units` more may go (at least 1 while refused; 0 when allowed now).
    qint64 secondsUntilAllowed(const QString &key, Micros now, int units = 1) const;
    // Counts `units` for `key` at `now`.
    void note(const QString &key, Micros now, int units = 1);
    void forget(const QString &key);

    // Drops every key with nothing left inside the window. The scheduler runs it, so the table stays as large as
    // the keys of the last window, however many keys came and went.
    void prune(Micros now);
    int keyCount() const { return int(m_entries.size()); }

private:
    using Entries = std::deque<std::pair<Micros, int>>; // when, how many units; oldest first

    // The units of `entries` still inside the window at `now`.
    int unitsWithin(const Entries &entries, Micros now) const;

    int m_limit;
    Micros m_window;
    QHash<QString, Entries> m_entries;
};

} // namespace tandro::service
