// The brake on password guessing. Failed sign-ins are counted three ways, each in a short sliding window:
//   - per account and client address: 5 failures in 5 minutes, then that client waits for that account;
//   - per account from any address: 20 failures in 5 minutes, then clients the account has never signed in from
//     wait;
//   - per client address for any account: 30 failures in 5 minutes, then that client waits, except for accounts
//     it has signed in to before.
// A client that signed in to an account successfully within 30 days is "known" for it: guesses from elsewhere
// (another address, or other accounts guessed from its own address) never hold it back, so an attacker can lock
// the owner out only from the owner's own address, and only while the window of those guesses lasts. A success
// clears the count of its account and address. Lives on the service's worker thread.
#pragma once

#include "service/RateLimiter.h"
#include "service/Timestamp.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tandro::service {

class SignInGuard
{
public:
    SignInGuard();

    // Nothing when `email` may try to sign in from `client` at `now`; else the whole seconds to wait.
    std::optional<qint64> wait(const QString &email, const QString &client, Micros now) const;
    // Whether `client` signed in to `email` successfully within the last 30 days.
    bool isKnown(const QString &email, const QString &client, Micros now) const;
    void failed(const QString &email, const QString &client, Micros now);
    void succeeded(const QString &email, const QString &client, Micros now);

    // Forgets counts and known clients that have aged out.
    void prune(Micros now);
    // How many entries the guard holds (counters and known clients), for memory checks.
    int size() const;

private:
    bool isKnownPair(const QString &pair, Micros now) const;

    RateLimiter m_pairs;            // (account, client)
    RateLimiter m_accounts;         // account, any client
    RateLimiter m_clients;          // client, any account
    QHash<QString, Micros> m_known; // (account, client) -> last successful sign-in
};

} // namespace tandro::service
