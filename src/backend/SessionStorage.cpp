// Session storage in memory and in the user's keyring.
#include "backend/SessionStorage.h"

#include "backend/AsyncQueue.h"

#include <QLoggingCategory>
#include <QMutexLocker>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <memory>

// Keeps session data by key, either in a mutex-guarded map or in the system keyring with such a
// map behind it. The keyring variant hops to its object's thread, where runJob() turns a QKeychain
// job into something to await with a time-out. Writes, removals and successful reads are mirrored
// in memory. The first time-out or real keyring error sets m_memoryOnly, and from then on calls
// are served from that mirror; a missing entry doesn't count as an error.
Q_LOGGING_CATEGORY(lcSessionStorage, "tandro.backend.keyring")

namespace tandro {
namespace {

// A keyring that is there answers in milliseconds; one that needs this long is treated as absent.
constexpr std::chrono::seconds KeyringTimeout{5};

// What a finished job reported, taken in its finished signal (the job deletes itself right after).
struct JobOutcome
{
    // Stays false after a time-out. Look at it before `error`, whose default NoError would
    // otherwise pass for success.
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Starts `job` and waits for it to finish or for the time-out (outcome not finished; the job then deletes itself
// whenever it ends).
QCoro::Task<JobOutcome> runJob(QKeychain::Job *job)
{
    Wakeup done;
    // Shared with the signal handler, because a job that outlasts the time-out still writes its
    // outcome after this coroutine has returned.
    auto outcome = std::make_shared<JobOutcome>();
    QObject::connect(job, &QKeychain::Job::finished, job, [done, outcome](QKeychain::Job *finishedJob) {
        outcome->finished = true;
        outcome->error = finishedJob->error();
        outcome->errorString = finishedJob->errorString();
        // Only read jobs carry data; for writes and deletions it stays empty.
        if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finishedJob)) {
            outcome->data = reader->binaryData();
        }
        done.wake();
    });
    SteadyClock &clock = SteadyClock::system();
    // Whichever comes first, this timer or the finished signal, ends the wait below.
    const quint64 timer = clock.schedule(clock.now() + KeyringTimeout, [done] { done.wake(); });
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain-text file
    job->start();
    co_await done;
    clock.unschedule(timer);
    co_return *outcome;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> MemorySessionStorage::read(QString key)
{
    co_return value(key);
}

QCoro::Task<> MemorySessionStorage::write(QString key, QByteArray value)
{
    setValue(key, value);
    co_return;
}

QCoro::Task<> MemorySessionStorage::remove(QString key)
{
    removeValue(key);
    co_return;
}

// Returns a copy, so the result stays valid once the lock is released. A missing key gives
// nullopt, which differs from a stored empty value.
std::optional<QByteArray> MemorySessionStorage::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void MemorySessionStorage::setValue(const QString &key, const QByteArray &value)
{
    QMutexLocker locker(&m_mutex);
    m_values.insert(key, value);
}

void MemorySessionStorage::removeValue(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    m_values.remove(key);
}

KeyringSessionStorage::KeyringSessionStorage(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{}

void KeyringSessionStorage::fallBackToMemory(const QString &reason)
{
    // exchange() returns the previous state, so the warning appears once even when several
    // operations fail together.
    if (!m_memoryOnly.exchange(true)) {
        qCWarning(lcSessionStorage).noquote()
            << "No keyring answered (" + reason + "); the session is kept in memory for this run only.";
    }
}

QCoro::Task<std::optional<QByteArray>> KeyringSessionStorage::read(QString key)
{
    if (m_memoryOnly.load()) {
        co_return m_memory.value(key);
    }
    // The key is captured by value, but `this` is a plain pointer: the storage must outlive the
    // operations it has started.
    const auto work = [this, key] { return readHere(key); };
    co_return co_await runOnThreadOf<std::optional<QByteArray>>(this, work);
}

QCoro::Task<> KeyringSessionStorage::write(QString key, QByteArray value)
{
    // Memory comes first, so the value is already there if the keyring fails during the write
    // below.
    m_memory.setValue(key, value);
    if (m_memoryOnly.load()) {
        co_return;
    }
    const auto work = [this, key, value] { return writeHere(key, value); };
    // The result isn't passed on: after a failure the storage has already switched to memory,
    // which holds the value.
    co_await runOnThreadOf<bool>(this, work);
}

QCoro::Task<> KeyringSessionStorage::remove(QString key)
{
    // Clears the mirror too; otherwise a later fallback would bring the removed session back.
    m_memory.removeValue(key);
    if (m_memoryOnly.load()) {
        co_return;
    }
    const auto work = [this, key] { return removeHere(key); };
    co_await runOnThreadOf<bool>(this, work);
}

QCoro::Task<std::optional<QByteArray>> KeyringSessionStorage::readHere(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job);
    if (!outcome.finished) {
        fallBackToMemory(QStringLiteral("timed out"));
        // Gives what this run last wrote or read under the key, or nothing if there was no such
        // value.
        co_return m_memory.value(key);
    }
    switch (outcome.error) {
    case QKeychain::NoError:
        // Mirrors the value so that a later keyring failure doesn't lose the session during this
        // run.
        m_memory.setValue(key, outcome.data);
        co_return outcome.data;
    // The keyring works and simply has no such entry, so it stays in use.
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        fallBackToMemory(outcome.errorString);
        co_return m_memory.value(key);
    }
}

QCoro::Task<bool> KeyringSessionStorage::writeHere(QString key, QByteArray value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setBinaryData(value);
    const JobOutcome outcome = co_await runJob(job);
    if (!outcome.finished) {
        fallBackToMemory(QStringLiteral("timed out"));
    } else if (outcome.error != QKeychain::NoError) {
        fallBackToMemory(outcome.errorString);
    }
    co_return outcome.finished &&outcome.error == QKeychain::NoError;
}

QCoro::Task<bool> KeyringSessionStorage::removeHere(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job);
    if (!outcome.finished) {
        fallBackToMemory(QStringLiteral("timed out"));
    } else if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        fallBackToMemory(outcome.errorString);
    }
    co_return outcome.finished;
}

} // namespace tandro
