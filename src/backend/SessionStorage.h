// Where the auth session and the pending proof-key verifier are kept between runs: the user's keyring, or memory.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <optional>

namespace tandro {

// A small secret store of byte values under text keys. Failures never throw: a value that cannot be read is
// missing, and a write that cannot reach the store is logged (the caller keeps its copy in memory).
class SessionStorage
{
public:
    virtual ~SessionStorage() = default;

    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QByteArray value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Values in memory only, gone with the process; for tests, and what the keyring store falls back to. Thread-safe.
class MemorySessionStorage final : public SessionStorage
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;

    // Synchronous peeks for tests and the keyring fallback.
    std::optional<QByteArray> value(const QString &key) const;
    void setValue(const QString &key, const QByteArray &value);
    void removeValue(const QString &key);

private:
    mutable QMutex m_mutex;
    QHash<QString, QByteArray> m_values;
};

// The user's keyring through the Secret Service (QtKeychain), one item per key under `service`. Where no keyring
// answers (no secret service on the session bus, as on a headless machine or in CI), or one does not answer within
// a few seconds, the store switches to memory for the rest of the process and says so once in the log. It never
// writes a plain file.
//
// The jobs run on the thread that made the store (its QObject thread); calls from other threads hop there and back.
class KeyringSessionStorage final : public QObject, public SessionStorage
{
    Q_OBJECT

public:
    explicit KeyringSessionStorage(QString service, QObject *parent = nullptr);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QCoro::Task<std::optional<QByteArray>> readHere(QString key);
    QCoro::Task<bool> writeHere(QString key, QByteArray value);
    QCoro::Task<bool> removeHere(QString key);
    void fallBackToMemory(const QString &reason);

    QString m_service;
    std::atomic<bool> m_memoryOnly{false};
    MemorySessionStorage m_memory;
};

} // namespace tandro
