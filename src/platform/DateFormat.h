// Localized date and time texts with chosen fields, in the user's locale (TimeContext::locale()): the stand-in for
// the desktop's template-based date formats ("month abbreviation and day", "with year", "short time").
#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace tandro {

enum class DateFields {
    monthDay,                // "Jan 5" (en_US), "5. Jan." (de_DE)
    monthDayYear,            // "Jan 5, 2025"
    weekdayMonthDay,         // "Sun, Jan 5"
    fullWeekdayMonthDay,     // "Sunday, Jan 5"
    fullWeekdayFullMonthDay, // "Sunday, January 5"
    weekday,                 // "Sunday"
    abbreviatedWeekday,      // "Sun"
    fullDate,                // "Sunday, January 5, 2025": every field written out, a weekday added where needed
    fullMonthYear            // "January 2025"
};

// The date in the locale's own order and punctuation for those fields.
QString formatLocalizedDate(QDate date, DateFields fields, const QLocale &locale);
QString formatLocalizedDate(QDate date, DateFields fields); // in TimeContext::locale()

// The locale's short time pattern without its seconds: hour, minutes and, where the locale uses one, the day-period
// marker.
QString localizedShortTimePattern(const QLocale &locale);

// The locale's short date and time pattern without its seconds: the date, then hour, minutes and, where the locale
// uses one, the day-period marker ("M/d/yy h:mm AP" in en_US, "d MMM yyyy HH:mm" in C).
QString localizedShortDateTimePattern(const QLocale &locale);

// The locale's short time ("3:05 PM" in en_US, "15:05" in de_DE, "15:05" in C).
QString formatLocalizedTime(QTime time, const QLocale &locale);
QString formatLocalizedTime(QTime time);

// The pattern (QLocale/QDateTime pattern syntax) used for those fields in a locale.
QString localizedDatePattern(DateFields fields, const QLocale &locale);

} // namespace tandro
