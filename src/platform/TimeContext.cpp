// Process-wide time, zone and locale with test overrides.
#include "platform/TimeContext.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace tandro {
namespace {

// Answers questions about the present moment, zone and locale from one shared record of optional
// overrides, falling back to the system where a slot is empty. Readers take the record's lock
// shared and return copies; setters take it exclusively. Changing the locale or resetting also
// raises a counter that callers can compare with a remembered value. The scoped helper fills all
// three slots when built and empties them when destroyed.
struct Overrides
{
    // A standard lock rather than QReadWriteLock, whose ordering ThreadSanitizer cannot see in an uninstrumented Qt.
    std::shared_mutex lock;
    std::function<QDateTime()> now;
    std::optional<QTimeZone> zone;
    std::optional<QLocale> locale;
};

// Starts at 1, so a cache whose remembered number begins at 0 counts as stale on its first check.
std::atomic<quint64> localeChanges{1};

Overrides &overrides()
{
    static Overrides instance;
    return instance;
}

} // namespace

QDateTime TimeContext::now()
{
    Overrides &o = overrides();
    const std::shared_lock locker(o.lock);
    if (o.now) {
        // Runs with the shared lock held, so the function must not call a setter here: that would
        // wait for the same lock.
        return o.now().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

QTimeZone TimeContext::timeZone()
{
    Overrides &o = overrides();
    const std::shared_lock locker(o.lock);
    if (o.zone) {
        return *o.zone;
    }
    return QTimeZone::systemTimeZone();
}

QByteArray TimeContext::timeZoneId()
{
    return timeZone().id();
}

QLocale TimeContext::locale()
{
    Overrides &o = overrides();
    const std::shared_lock locker(o.lock);
    if (o.locale) {
        return *o.locale;
    }
    return QLocale::system();
}

quint64 TimeContext::localeGeneration()
{
    return localeChanges.load(std::memory_order_acquire);
}

QCalendar TimeContext::calendar()
{
    return QCalendar(QCalendar::System::Gregorian);
}

QDateTime TimeContext::toLocal(const QDateTime &instant)
{
    return instant.toTimeZone(timeZone());
}

QDateTime TimeContext::startOfDay(QDate day)
{
    return day.startOfDay(timeZone());
}

// The day depends on the zone: 02:00 UTC on 10 March 2024 is 21:00 on 9 March in New York, so the
// 9th is returned.
QDate TimeContext::today()
{
    return toLocal(now()).date();
}

void TimeContext::setNowFunction(std::function<QDateTime()> now)
{
    Overrides &o = overrides();
    const std::unique_lock locker(o.lock);
    o.now = std::move(now);
}

void TimeContext::setFixedNow(const QDateTime &instant)
{
    if (!instant.isValid()) {
        setNowFunction({});
        return;
    }
    const QDateTime fixed = instant.toUTC();
    setNowFunction([fixed] { return fixed; });
}

void TimeContext::setTimeZone(const QTimeZone &zone)
{
    Overrides &o = overrides();
    const std::unique_lock locker(o.lock);
    o.zone = zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt;
}

void TimeContext::setLocale(const std::optional<QLocale> &locale)
{
    Overrides &o = overrides();
    const std::unique_lock locker(o.lock);
    o.locale = locale;
    localeChanges.fetch_add(1, std::memory_order_acq_rel);
}

void TimeContext::resetOverrides()
{
    Overrides &o = overrides();
    const std::unique_lock locker(o.lock);
    o.now = {};
    o.zone.reset();
    o.locale.reset();
    localeChanges.fetch_add(1, std::memory_order_acq_rel);
}

ScopedTimeContext::ScopedTimeContext(const QByteArray &zoneId, const QLocale &locale, const QDateTime &now)
{
    TimeContext::setTimeZone(QTimeZone(zoneId));
    TimeContext::setLocale(locale);
    TimeContext::setFixedNow(now);
}

ScopedTimeContext::~ScopedTimeContext()
{
    // Clears every override instead of putting earlier ones back, so an inner scope also ends the
    // pins of an outer one.
    TimeContext::resetOverrides();
}

} // namespace tandro
