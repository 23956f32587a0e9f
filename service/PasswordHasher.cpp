// Argon2id through libsodium on a QThreadPool.
#include "service/PasswordHasher.h"

#include "service/Secrets.h"

#include "platform/Async.h"

#include <QThreadPool>

#include <sodium.h>

namespace tandro::service {

// Runs password jobs on two pool threads and hands each result back on the thread that owns the
// hasher. submit counts a job into m_load and queues it with its callback; on the pool thread run
// does the check, the hashing or both, then the callback is posted to m_receiver. Jobs run side by
// side, so what they share is the atomic count, the gate, which must be set before the first
// submit, and a decoy hash made once.
PasswordHasher::PasswordHasher(PasswordHashCost cost)
    : m_cost(cost)
    , m_pool(std::make_unique<QThreadPool>())
    , m_receiver(std::make_unique<QObject>())
{
    m_pool->setMaxThreadCount(2);
    m_pool->setObjectName(QStringLiteral("tandro-service-passwords"));
}

PasswordHasher::~PasswordHasher()
{
    // clear drops jobs that have not started, and waitForDone lets the running ones end. Those
    // still use this object and m_receiver, so the receiver must go last.
    m_pool->clear();
    m_pool->waitForDone();
    m_receiver.reset(); // results posted but not yet delivered go with it
}

int PasswordHasher::threads() const
{
    return m_pool->maxThreadCount();
}

bool PasswordHasher::submit(PasswordWork work, std::function<void(PasswordResult)> done)
{
    // With two threads, ordinary work is refused once 2 + 16 = 18 jobs are queued or running, and
    // favoured work at 34.
    const int room = threads() + MaxWaiting + (work.favoured ? MaxFavouredWaiting : 0);
    if (m_load.load() >= room) {
        return false;
    }
    // Checking the load and raising it are two steps; this holds because submit is called on one
    // thread and the pool threads only lower the count.
    ++m_load;
    const int priority = work.favoured ? 1 : 0;
    // The pool's queue orders the job after this call through locks inside Qt; declared here so that
    // ThreadSanitizer sees it too.
    QThreadPool *queue = m_pool.get();
    detail::handOverRelease(queue);
    const detail::HandOverScope handOver;
    m_pool->start(
        [this, queue, gate = m_jobGate,
         job = std::optional(std::make_pair(std::move(work), std::move(done)))]() mutable {
            detail::handOverAcquire(queue);
            if (gate) {
                gate(job->first);
            }
            PasswordResult result = run(job->first);
            --m_load;
            postTo(m_receiver.get(), [done = std::move(job->second), result = std::move(result)] { done(result); });
            job.reset(); // the password's copy goes here, on the pool thread, in an order the sanitizer follows
        },
        priority);
    return true;
}

void PasswordHasher::setJobGateForTesting(std::function<void(const PasswordWork &)> gate)
{
    m_jobGate = std::move(gate);
}

PasswordResult PasswordHasher::run(const PasswordWork &work) const
{
    PasswordResult result;
    if (work.checkAgainst) {
        const QString &stored = work.checkAgainst->isEmpty() ? decoyHash() : *work.checkAgainst;
        // The second condition keeps an empty stored hash from matching, whatever the decoy
        // comparison gave.
        result.matches = verify(work.password, stored) && !work.checkAgainst->isEmpty();
    }
    if (work.makeHash) {
        result.hash = hash(work.password);
    }
    return result;
}

QString PasswordHasher::hash(const QString &password) const
{
    const QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const bool interactive = m_cost == PasswordHashCost::interactive;
    const unsigned long long ops = interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
    const size_t memory = interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
    if (crypto_pwhash_str_alg(hash, utf8.constData(), quint64(utf8.size()), ops, memory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return QString();
    }
    return QString::fromLatin1(hash);
}

bool PasswordHasher::verify(const QString &password, const QString &hash) const
{
    const QByteArray utf8 = password.toUtf8();
    const QByteArray stored = hash.toLatin1();
    return !stored.isEmpty() &&
           crypto_pwhash_str_verify(stored.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

QString PasswordHasher::decoyHash() const
{
    // Two pool threads may need the decoy at the same moment; call_once lets one make it while the
    // other waits.
    std::call_once(m_decoyOnce, [this] { m_decoy = hash(QString::fromLatin1(randomToken(16))); });
    return m_decoy;
}

} // namespace tandro::service
