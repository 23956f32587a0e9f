// Small helpers shared by the test binaries.
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <ostream>

namespace tandro::test {

QJsonObject object(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which this function's return
    // type forbids.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_TRUE(document.isObject()) << json;
    return document.object();
}

QJsonObject withKey(QJsonObject row, const char *key, const QJsonValue &value)
{
    // Undefined and null differ here: a null value is stored as JSON null, and the key stays.
    if (value.isUndefined()) {
        row.remove(QLatin1StringView(key));
    } else {
        row.insert(QLatin1StringView(key), value);
    }
    return row;
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so even a zero timeout checks it once.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void drainEvents()
{
    // Handling one event may post another, hence several rounds. Deferred deletes are sent by type
    // because processEvents() alone can leave them queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

ManualAnimationDriver::ManualAnimationDriver()
    : m_keepRunning(std::make_unique<QVariantAnimation>())
{
    install();
    m_keepRunning->setDuration(1000);
    m_keepRunning->setStartValue(0);
    m_keepRunning->setEndValue(1);
    m_keepRunning->setLoopCount(-1);
    m_keepRunning->start();
    step(std::chrono::milliseconds(0)); // running from here on
}

ManualAnimationDriver::~ManualAnimationDriver()
{
    // Ends the animation while this driver is still installed; left to member destruction, it
    // would outlive uninstall().
    m_keepRunning.reset();
    uninstall();
}

void ManualAnimationDriver::step(std::chrono::milliseconds by)
{
    // Animations started since the last step join at the next timer pass: deliver it first, so they count from here.
    QCoreApplication::processEvents();
    // The time moves before advance(), whose animations read it through elapsed(): steps of 100
    // and 50 show them 100, then 150.
    m_elapsed += by.count();
    advance();
}

QDateTime utc(const char *iso)
{
    // The text needs a Z or an offset: 12:00+02:00 gives 10:00 UTC, but bare 12:00 is read in the
    // machine's own zone.
    QDateTime value = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(value.isValid()) << iso;
    return value.toUTC();
}

QString fixturePath(const QString &relative)
{
    // ctest names the folder; a test binary run by hand finds the source tree's own.
    const QByteArray root =
        qEnvironmentVariableIsSet("TANDRO_FIXTURES") ? qgetenv("TANDRO_FIXTURES") : QByteArray(TANDRO_SOURCE_FIXTURES);
    return QString::fromLocal8Bit(root) + u'/' + relative;
}

} // namespace tandro::test

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in the namespace Qt's
// types are in.
QT_BEGIN_NAMESPACE
void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

void PrintTo(const QByteArray &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}
QT_END_NAMESPACE
