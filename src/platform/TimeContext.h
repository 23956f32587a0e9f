// The current moment, time zone and locale, read through one place so tests can pin them (and change the zone
// mid-run). Logic never asks QDateTime or QTimeZone for "now" or "here" directly.
#pragma once

#include <QByteArray>
#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace tandro {

// Process-wide and thread-safe. Without overrides it answers from the system: the wall clock, the system time
// zone (re-read on every call, so a zone change of the machine is seen) and the system locale.
class TimeContext
{
public:
    TimeContext() = delete;

    static QDateTime now();         // the current instant, in UTC
    static QTimeZone timeZone();    // the user's current time zone
    static QByteArray timeZoneId(); // its IANA identifier
    static QLocale locale();        // the user's locale for texts shown to them
    static QCalendar calendar();    // the user's calendar (gregorian)
    // Changes whenever the locale override does, so hot paths can cache what they derive from locale() and check
    // this number instead of comparing locales.
    static quint64 localeGeneration();

    // The calendar day and local time of an instant in the current zone.
    static QDateTime toLocal(const QDateTime &instant);
    // Midnight at the start of `day` in the current zone (the first valid moment of it on a DST gap).
    static QDateTime startOfDay(QDate day);
    static QDate today();

    // Overrides; an empty or invalid argument restores the system's answer.
    static void setNowFunction(std::function<QDateTime()> now);
    static void setFixedNow(const QDateTime &instant);
    static void setTimeZone(const QTimeZone &zone);
    static void setLocale(const std::optional<QLocale> &locale);
    static void resetOverrides();
};

// Pins zone, locale and (optionally) the current moment for the lifetime of a test; restores the system answers
// when it ends.
class ScopedTimeContext
{
public:
    explicit ScopedTimeContext(const QByteArray &zoneId = "America/New_York",
                               const QLocale &locale = QLocale(QLocale::English, QLocale::UnitedStates),
                               const QDateTime &now = QDateTime());
    ~ScopedTimeContext();

    ScopedTimeContext(const ScopedTimeContext &) = delete;
    ScopedTimeContext &operator=(const ScopedTimeContext &) = delete;

    void setNow(const QDateTime &instant) { TimeContext::setFixedNow(instant); }
    void setZone(const QByteArray &zoneId) { TimeContext::setTimeZone(QTimeZone(zoneId)); }
};

} // namespace tandro
