// Dates and times read from what a person types: an English reader that finds the first date, time or date and time
// in free text, and the palette's three readings over it (a day, a future moment, "in" + a count of minutes or hours).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace tandro {

// One date, time or date-and-time found in a text.
struct DetectedDate
{
    QDate day;            // the calendar day named, or today for a time alone
    QDateTime moment;     // in UTC; a day named without a time stands at noon of that day
    bool hasTime = false; // the text named a time of day
    qsizetype start = 0;  // where the whole finding begins in the text, and its length
    qsizetype length = 0;

    bool operator==(const DetectedDate &) const = default;
};

// Reads, case-insensitively and with ASCII digits only:
// - days: "today", "tomorrow", "yesterday"; weekday names and their short forms ("friday", "fri"), the nearest such
//   day from today on; "this friday" the same; "next friday" the first one after today; "last monday" the latest one
//   before today; "in 3 days", "in 2 weeks"; a month and a day in either order ("Oct 12", "12 October", "Oct 12th"),
//   with a year or else the next such day from today on (in December "Jan 3" is January of the next year); ISO
//   "2025-03-14"; numeric dates in the locale's order and separator ("3/14" and "3/14/2025" in en_US, "14/3" in
//   en_GB, "14.3.2025" in German), a year of two digits being 20yy;
// - times: "3pm", "3 pm", "3:30pm", "3:30 p.m.", "15:00", "noon", "midday", and parts of the day ("this evening",
//   "in the morning"): "morning" 9:00 and "evening" 18:00 as the reminder presets have them, "afternoon" 15:00; a time
//   alone is today's;
// - a day and a time next to each other in either order, joined by spaces, a comma, "at", "@" or "on" ("friday 3pm",
//   "tomorrow at noon", "3pm on friday", "2025-03-14T15:00").
// The earliest finding in the text wins; an impossible date ("Feb 30") is no finding and the search goes on after it.
//
// Built once per process on first use of shared() (a thread-safe static) with every pattern compiled, and never changed
// afterwards. Read it on the main thread, where the palette reads its queries on every keystroke.
class DateDetector
{
public:
    static const DateDetector &shared();

    // The first finding in `text`, judged against `now` in the user's time zone (TimeContext), numeric dates in the
    // order of `locale`.
    std::optional<DetectedDate> firstMatch(const QString &text, const QDateTime &now, const QLocale &locale) const;

    DateDetector(const DateDetector &) = delete;
    DateDetector &operator=(const DateDetector &) = delete;

private:
    DateDetector();

    struct DayFinding;
    struct TimeFinding;
    std::optional<DayFinding> firstDay(const QString &text, QDate today, const QLocale &locale) const;
    std::optional<TimeFinding> firstTime(const QString &text) const;

    QRegularExpression m_relative;
    QRegularExpression m_weekday;
    QRegularExpression m_inDays;
    QRegularExpression m_monthDay;
    QRegularExpression m_dayMonth;
    QRegularExpression m_iso;
    QRegularExpression m_numeric;
    QRegularExpression m_meridiem;
    QRegularExpression m_clock;
    QRegularExpression m_partOfDay;
    QRegularExpression m_timeThenDay; // what may stand between a time and the day after it
    QRegularExpression m_dayThenTime; // what may stand between a day and the time after it
};

// The query, trimmed, read as a day by the detector: the start of that day in the user's zone; the time of day is
// dropped and a day in the past is read like any other. Nothing for an empty query or no date in it.
std::optional<QDateTime> typedDay(const QString &query, const QDateTime &now, const QLocale &locale);

// The query read as a moment strictly later than `now`: the detector's date and time as it reads them, else
// typedDuration. Nothing for a moment that is not ahead.
std::optional<QDateTime> typedTime(const QString &query, const QDateTime &now, const QLocale &locale);

// The whole query, trimmed and lowercased, as "in" + a count of ASCII digits + a unit of minutes (m, min, mins,
// minute, minutes) or hours (h, hr, hrs, hour, hours): `now` plus that span. Nothing for any other text, and for a
// count that overflows or a moment past the year 9999.
std::optional<QDateTime> typedDuration(const QString &query, const QDateTime &now);

} // namespace tandro
