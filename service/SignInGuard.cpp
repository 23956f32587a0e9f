// Counting failed sign-ins per account, per client and per both.
#include "service/SignInGuard.h"

#include <algorithm>
#include <chrono>

namespace tandro::service {
namespace {

using namespace std::chrono_literals;

// Slows repeated sign-in attempts with three sliding-window counters and a table of last
// successes. wait() is asked before an attempt and changes nothing; failed() or succeeded() then
// records how it ended. Email and client are used as keys unchanged, so callers must spell them
// the same way in each call.
constexpr auto Window = 5min;
constexpr int PairLimit = 5;
constexpr int AccountLimit = 20;
constexpr int ClientLimit = 30;
// 30 days in microseconds, 2,592,000,000,000. Starting from Micros keeps the product out of int,
// which it would overflow.
constexpr Micros KnownFor = Micros(30) * 24 * 3600 * 1000000;
// Known clients kept at most; past it the least recently used go first. Each is a few dozen bytes.
constexpr int MaxKnown = 50000;

QString pairKey(const QString &email, const QString &client)
{
    // The line break keeps "ab" with "c" apart from "a" with "bc".
    return email + u'\n' + client;
}

} // namespace

SignInGuard::SignInGuard()
    : m_pairs(PairLimit, Window)
    , m_accounts(AccountLimit, Window)
    , m_clients(ClientLimit, Window)
{}

bool SignInGuard::isKnown(const QString &email, const QString &client, Micros now) const
{
    return isKnownPair(pairKey(email, client), now);
}

bool SignInGuard::isKnownPair(const QString &pair, Micros now) const
{
    const auto it = m_known.constFind(pair);
    return it != m_known.constEnd() && now - *it < KnownFor;
}

std::optional<qint64> SignInGuard::wait(const QString &email, const QString &client, Micros now) const
{
    const QString pair = pairKey(email, client);
    qint64 wait = m_pairs.secondsUntilAllowed(pair, now);
    // A known pair answers only to its own counter; otherwise the longest of the three waits
    // counts.
    if (!isKnownPair(pair, now)) {
        wait = std::max(wait, m_accounts.secondsUntilAllowed(email, now));
        wait = std::max(wait, m_clients.secondsUntilAllowed(client, now));
    }
    return wait > 0 ? std::optional<qint64>(wait) : std::nullopt;
}

void SignInGuard::failed(const QString &email, const QString &client, Micros now)
{
    m_pairs.note(pairKey(email, client), now);
    m_accounts.note(email, now);
    m_clients.note(client, now);
}

void SignInGuard::succeeded(const QString &email, const QString &client, Micros now)
{
    const QString pair = pairKey(email, client);
    // Only the pair's count is cleared; the account and client counts stay.
    m_pairs.forget(pair);
    m_known.insert(pair, now);
    if (m_known.size() > MaxKnown) {
        // Drop the oldest tenth at once, so this scan runs rarely.
        std::vector<Micros> times(m_known.cbegin(), m_known.cend());
        // With 50,001 entries the cut is the time at index 5,000; entries equal to it stay.
        const auto cut = times.begin() + qsizetype(times.size() / 10);
        std::nth_element(times.begin(), cut, times.end());
        const Micros before = *cut;
        m_known.removeIf([before](const auto &entry) { return entry.value() < before; });
    }
}

void SignInGuard::prune(Micros now)
{
    m_pairs.prune(now);
    m_accounts.prune(now);
    m_clients.prune(now);
    m_known.removeIf([now](const auto &entry) { return now - entry.value() >= KnownFor; });
}

int SignInGuard::size() const
{
    return m_pairs.keyCount() + m_accounts.keyCount() + m_clients.keyCount() + int(m_known.size());
}

} // namespace tandro::service
