// Argon2id hashing and checking of passwords on a small pool of threads of its own, so the service's worker thread
// never waits for one: a job runs on the pool and its result comes back on the thread that made the hasher.
// At most a few jobs wait at once; past that, work is refused at once (the caller answers 429), so a flood of
// sign-ins can't pile up memory or delay honest sign-ins without end. Work of clients that have proven themselves
// (a session, or an earlier sign-in from the same address) goes ahead of the rest and has room of its own, so
// strangers guessing passwords can't hold up or crowd out the owners. Made, used and deleted on one thread.
#pragma once

#include "service/Service.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace tandro::service {

struct PasswordWork
{
    QString password;
    // Check `password` against this stored hash; an empty one is checked against a decoy hash, so that a sign-in
    // for an unknown address takes as long as one for a known address.
    std::optional<QString> checkAgainst;
    bool makeHash = false; // also hash `password` for storing
    bool favoured = false; // for a client that has proven itself: ahead of others, with room kept for it
};

struct PasswordResult
{
    bool matches = false;
    QString hash; // when asked for; empty when hashing failed (out of memory)
};

class PasswordHasher
{
public:
    // Jobs that may wait besides the running ones, for anyone, and on top of that for favoured work.
    static constexpr int MaxWaiting = 16;
    static constexpr int MaxFavouredWaiting = 16;

    explicit PasswordHasher(PasswordHashCost cost);
    ~PasswordHasher(); // waits for running jobs; their results are dropped

    PasswordHasher(const PasswordHasher &) = delete;
    PasswordHasher &operator=(const PasswordHasher &) = delete;

    // Starts `work` on the pool; `done` runs later on this object's thread, unless the hasher is gone by then.
    // Returns false (and never calls `done`) when the pool is full.
    bool submit(PasswordWork work, std::function<void(PasswordResult)> done);

    // Jobs queued or running.
    int load() const { return m_load.load(); }
    // Threads hashing at once. Two: each Argon2id job holds a core and 64 MiB at production cost, and the worker
    // thread and everything else on the machine need the rest.
    int threads() const;

    // Each job calls `gate` with its work on its pool thread before it starts hashing, in the order the pool takes
    // them; a test holds the jobs there so that none finishes, and frees a place, while it counts how many were taken.
    // Set before submitting.
    void setJobGateForTesting(std::function<void(const PasswordWork &)> gate);

private:
    PasswordResult run(const PasswordWork &work) const;
    QString hash(const QString &password) const;
    bool verify(const QString &password, const QString &hash) const;
    QString decoyHash() const;

    PasswordHashCost m_cost;
    std::unique_ptr<QThreadPool> m_pool;
    // Receives results on the owning thread. Deleted only after the pool has finished, so no job ever posts to it
    // while it goes; results it had not delivered yet go with it, on the owning thread.
    std::unique_ptr<QObject> m_receiver;
    std::atomic<int> m_load{0};
    std::function<void(const PasswordWork &)> m_jobGate;
    mutable std::once_flag m_decoyOnce;
    mutable QString m_decoy;
};

} // namespace tandro::service
