// Small helpers shared by the test binaries.
#pragma once

#include <QAnimationDriver>
#include <QByteArray>
#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVariantAnimation>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>

class QDateTime;

namespace tandro::test {

// Parses a JSON object literal; fails the test (and returns an empty object) when it isn't one.
QJsonObject object(const char *json);

// A copy of a row with one key set to `value`, or removed when `value` is undefined: the usual step of a table of
// decoding cases.
QJsonObject withKey(QJsonObject row, const char *key, const QJsonValue &value);

// A fixed UUID per (kind, number), so failures name readable ids: tasks 1, projects 2, custom filters 6, users 9.
inline QUuid numberedId(int kind, int n)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

// The ids of rows, in order: what most list tests compare.
template <typename Row>
QList<QUuid> idsOf(const QList<Row> &rows)
{
    QList<QUuid> ids;
    for (const Row &row : rows) {
        ids.append(row.id);
    }
    return ids;
}

// Runs the event loop until `done` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Processes queued events (queued wake-ups, deleteLater) without waiting.
void drainEvents();

// While one lives, Qt's animations run on its time instead of the real clock: they move only when the test steps
// it, so a frame half-way through a move can be checked on a machine of any speed. Main thread; one at a time. It
// keeps running between moves: Qt stops a driver once nothing moves and, starting it again, takes up its time
// against the real clock's, which would make the next move jump by the real time in between.
class ManualAnimationDriver final : public QAnimationDriver
{
public:
    ManualAnimationDriver();
    ~ManualAnimationDriver() override;
    ManualAnimationDriver(const ManualAnimationDriver &) = delete;
    ManualAnimationDriver &operator=(const ManualAnimationDriver &) = delete;

    // Moves the animations' time on by `by` and lets every running animation take its frame there.
    void step(std::chrono::milliseconds by);
    qint64 elapsed() const override { return m_elapsed; }

private:
    qint64 m_elapsed = 0;
    std::unique_ptr<QVariantAnimation> m_keepRunning; // endless, drawing nothing
};

// A UTC instant from ISO text, for readable fixtures.
QDateTime utc(const char *iso);

// The fixtures folder (tests/fixtures).
QString fixturePath(const QString &relative);

// Sets an environment variable of this process for one scope.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Qt's global thread pool limited to `threads` for one scope, as Qt sizes it for a process allowed that many CPUs.
class ScopedPoolLimit
{
public:
    explicit ScopedPoolLimit(int threads)
        : m_previous(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~ScopedPoolLimit() { QThreadPool::globalInstance()->setMaxThreadCount(m_previous); }
    ScopedPoolLimit(const ScopedPoolLimit &) = delete;
    ScopedPoolLimit &operator=(const ScopedPoolLimit &) = delete;

private:
    int m_previous;
};

} // namespace tandro::test

// Readable QString values in GoogleTest failure messages.
QT_BEGIN_NAMESPACE
void PrintTo(const QString &value, std::ostream *os);
void PrintTo(const QByteArray &value, std::ostream *os);
QT_END_NAMESPACE
