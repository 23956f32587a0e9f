// Sliding-window counting per key.
#include "service/RateLimiter.h"

#include <algorithm>

namespace tandro::service {

// Limits how many units a key may use within a sliding window. note appends a timed entry per key,
// allows and secondsUntilAllowed add up those still inside the window, and prune drops keys with
// none left. Asking changes nothing, so a caller must follow a yes with note. Entries must be
// noted in time order.
RateLimiter::RateLimiter(int limit, std::chrono::seconds window)
    : m_limit(limit)
    , m_window(Micros(window.count()) * 1000000)
{}

int RateLimiter::unitsWithin(const Entries &entries, Micros now) const
{
    int units = 0;
    for (const auto &[when, count] : entries) {
        // An entry exactly one window old no longer counts; trimming uses the same boundary.
        if (when > now - m_window) {
            units += count;
        }
    }
    return units;
}

bool RateLimiter::allows(const QString &key, Micros now, int units) const
{
    const auto it = m_entries.constFind(key);
    const int used = it == m_entries.constEnd() ? 0 : unitsWithin(*it, now);
    return used + units <= m_limit;
}

qint64 RateLimiter::secondsUntilAllowed(const QString &key, Micros now, int units) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd() || allows(key, now, units)) {
        return 0;
    }
    // Walk from the oldest entry: once enough units have aged out, the rest fit.
    int used = unitsWithin(*it, now);
    // With a limit of 3 in 60 seconds and single units at 0, 10 and 20, asking at 30 finds that
    // dropping the first is enough: 0 + 60 - 30 = 30 seconds.
    for (const auto &[when, count] : *it) {
        if (when <= now - m_window) {
            continue;
        }
        used -= count;
        if (used + units <= m_limit) {
            const Micros wait = when + m_window - now;
            // Rounds up, so waiting the given time is enough.
            return std::max<qint64>(1, (wait + 999999) / 1000000);
        }
    }
    return std::max<qint64>(1, m_window / 1000000); // more units than the limit: a whole window
}

void RateLimiter::note(const QString &key, Micros now, int units)
{
    Entries &entries = m_entries[key];
    while (!entries.empty() && entries.front().first <= now - m_window) {
        entries.pop_front();
    }
    entries.emplace_back(now, units);
}

void RateLimiter::forget(const QString &key)
{
    m_entries.remove(key);
}

void RateLimiter::prune(Micros now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        while (!it->empty() && it->front().first <= now - m_window) {
            it->pop_front();
        }
        it = it->empty() ? m_entries.erase(it) : std::next(it);
    }
}

} // namespace tandro::service
