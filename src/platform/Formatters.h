// Formatters: the one place the views turn times, shares and byte counts into text, in the user's locale
// (TimeContext::locale()): a moment relative to another ("2 hr. ago", "yesterday"), a percentage and an amount of
// storage. Relative phrases and percentages come from ICU, byte counts from QLocale.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tandro {

// Numeric always counts ("1 day ago"); named uses a word where the language has one ("yesterday", "last week",
// "now").
enum class RelativeDateStyle { numeric, named };
// Abbreviated units ("2 hr. ago") or full ones ("2 hours ago").
enum class RelativeUnits { abbreviated, full };

// `date` as seen from `reference`, by the largest calendar unit in which they lie apart, in the current zone: years,
// months, weeks, days, hours, minutes, then seconds. 26 hours back is one day ("1 day ago", "yesterday"); 20 hours
// back stays "20 hours ago" even across midnight. The same moment reads "in 0 seconds" or "now": a caller that wants
// "just now" for the last minute decides that itself. An invalid date gives an empty text.
QString formatRelativeDate(const QDateTime &date, const QDateTime &reference, RelativeDateStyle style,
                           RelativeUnits units, const QLocale &locale);
QString formatRelativeDate(const QDateTime &date, const QDateTime &reference, RelativeDateStyle style,
                           RelativeUnits units);

// A fraction (0.425) as a whole percentage in the locale's form ("42%", "42 %"), halves to the even neighbour.
QString formatPercent(double fraction, const QLocale &locale);
QString formatPercent(double fraction);

// An amount of storage in units of 1,024 bytes ("512 bytes", "121 kB", "1.5 MB", "5 GB"): no decimals below a
// megabyte, one for megabytes, two from gigabytes on, and trailing zeros of the fraction left out.
QString formatByteCount(qint64 bytes, const QLocale &locale);
QString formatByteCount(qint64 bytes);

} // namespace tandro
