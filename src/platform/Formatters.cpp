// Relative dates and percentages through ICU, byte counts through QLocale.
#include "platform/Formatters.h"

#include "platform/TimeContext.h"

#include <QHash>

#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>

#include <cmath>
#include <memory>
#include <utility>

namespace tandro {
namespace {

// Turns moments, fractions and byte counts into localized text, using per-thread caches of ICU
// formatters for the first two and QLocale for the third. For a relative date, both moments go
// into the current zone, the later is measured from the earlier as one unit and a positive count,
// and the sign for the past is put back just before ICU writes the phrase. When ICU cannot make a
// formatter, a relative date comes out empty, while a percentage falls back to QLocale. Overloads
// without a locale take it from TimeContext.
icu::Locale icuLocale(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale result = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    return U_SUCCESS(status) ? result : icu::Locale::getRoot();
}

// ICU and Qt both hold UTF-16, so the units are copied without conversion. The length has to be
// passed because getBuffer() does not promise a terminating zero.
QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU formatters are costly to make and not safe to share between threads, so each thread keeps its own, one per
// locale and style.
icu::RelativeDateTimeFormatter *relativeFormatter(const QLocale &locale, RelativeUnits units)
{
    // The map holds shared pointers, so a rehash moves only the pointers and a formatter handed
    // out earlier stays valid until its thread ends. The style is part of the key because it is
    // fixed when the formatter is built.
    thread_local QHash<std::pair<QString, int>, std::shared_ptr<icu::RelativeDateTimeFormatter>> cache;
    const std::pair<QString, int> key(locale.bcp47Name(), int(units));
    if (const auto found = cache.constFind(key); found != cache.cend()) {
        return found->get();
    }
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_shared<icu::RelativeDateTimeFormatter>(
        icuLocale(locale), nullptr, units == RelativeUnits::full ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT,
        UDISPCTX_CAPITALIZATION_NONE, status);
    // A failure is not cached, so the next call tries again; callers must handle the null.
    if (U_FAILURE(status)) {
        return nullptr;
    }
    cache.insert(key, formatter);
    return formatter.get();
}

// The pointer belongs to the calling thread's cache: use it on that thread and do not delete it.
// Null means that ICU could not make a formatter.
icu::NumberFormat *percentFormatter(const QLocale &locale)
{
    thread_local QHash<QString, std::shared_ptr<icu::NumberFormat>> cache;
    const QString key = locale.bcp47Name();
    if (const auto found = cache.constFind(key); found != cache.cend()) {
        return found->get();
    }
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createPercentInstance(icuLocale(locale), status));
    if (U_FAILURE(status) || !formatter) {
        return nullptr;
    }
    // Both settings are made before the formatter is cached, so a cache hit needs no further
    // setup. With them 0.125 (12.5) gives 12% and 0.375 (37.5) gives 38%.
    formatter->setMaximumFractionDigits(0);
    formatter->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
    cache.insert(key, formatter);
    return formatter.get();
}

// The value is a distance and is not negative; which of the two moments came first is known only
// to the caller.
struct Span
{
    qint64 value;
    URelativeDateTimeUnit unit;
};

// The largest unit in which `later` lies beyond `earlier` (both in the user's zone), and how many of it; seconds
// when they lie less than a second apart.
Span largestSpan(const QDateTime &earlier, const QDateTime &later)
{
    // Each count is a first guess from the fields, stepped down while adding it overshoots (a shorter month, a day
    // not yet over).
    qint64 years = later.date().year() - earlier.date().year();
    // From 20 December to 10 January the year guess is 1 and drops to 0. The month guess is then
    // 12 + 1 - 12 = 1 and drops to 0 as well, leaving 21 days, which are returned as 3 weeks.
    while (years > 0 && earlier.addYears(int(years)) > later) {
        --years;
    }
    const QDateTime afterYears = earlier.addYears(int(years));
    qint64 months =
        (later.date().year() - afterYears.date().year()) * 12 + later.date().month() - afterYears.date().month();
    while (months > 0 && afterYears.addMonths(int(months)) > later) {
        --months;
    }
    const QDateTime afterMonths = afterYears.addMonths(int(months));
    qint64 days = afterMonths.date().daysTo(later.date());
    while (days > 0 && afterMonths.addDays(days) > later) {
        --days;
    }
    // Whole days are stepped over by date and only the rest is counted in seconds. 20 hours across
    // midnight start with a guess of 1 day, which drops to 0, and leave 72,000 seconds, or 20
    // hours.
    const qint64 seconds = afterMonths.addDays(days).secsTo(later);
    const qint64 weeks = days / 7;
    days %= 7;
    // Largest first, since the loop below returns the first count that is not zero. Smaller units
    // are dropped, not rounded in: 10 days are 1 week and 3 days and come back as 1 week.
    const std::pair<qint64, URelativeDateTimeUnit> order[] = {
        {years, UDAT_REL_UNIT_YEAR},          {months, UDAT_REL_UNIT_MONTH},
        {weeks, UDAT_REL_UNIT_WEEK},          {days, UDAT_REL_UNIT_DAY},
        {seconds / 3600, UDAT_REL_UNIT_HOUR}, {seconds % 3600 / 60, UDAT_REL_UNIT_MINUTE},
        {seconds % 60, UDAT_REL_UNIT_SECOND},
    };
    for (const auto &[value, unit] : order) {
        if (value != 0) {
            return {value, unit};
        }
    }
    return {0, UDAT_REL_UNIT_SECOND};
}

} // namespace

QString formatRelativeDate(const QDateTime &date, const QDateTime &reference, RelativeDateStyle style,
                           RelativeUnits units, const QLocale &locale)
{
    if (!date.isValid() || !reference.isValid()) {
        return {};
    }
    // The calendar fields of the two moments can be compared only when both are in one zone, and
    // the user's zone decides where a day ends.
    const QTimeZone zone = TimeContext::timeZone();
    const QDateTime here = date.toTimeZone(zone);
    const QDateTime there = reference.toTimeZone(zone);
    const bool past = here < there;
    // largestSpan needs the earlier moment first; its guesses count forward only.
    const Span span = past ? largestSpan(here, there) : largestSpan(there, here);
    icu::RelativeDateTimeFormatter *formatter = relativeFormatter(locale, units);
    if (formatter == nullptr) {
        return {};
    }
    // Less than a second apart reads the same either way round, never as "-0".
    const double offset = past && span.value != 0 ? -double(span.value) : double(span.value);
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // For -1 day, format() can answer "yesterday", where formatNumeric() keeps the count.
    if (style == RelativeDateStyle::named) {
        formatter->format(offset, span.unit, text, status);
    } else {
        formatter->formatNumeric(offset, span.unit, text, status);
    }
    return U_SUCCESS(status) ? fromIcu(text) : QString();
}

QString formatRelativeDate(const QDateTime &date, const QDateTime &reference, RelativeDateStyle style,
                           RelativeUnits units)
{
    return formatRelativeDate(date, reference, style, units, TimeContext::locale());
}

QString formatPercent(double fraction, const QLocale &locale)
{
    icu::NumberFormat *formatter = percentFormatter(locale);
    if (formatter == nullptr || !std::isfinite(fraction)) {
        // The fallback puts the locale's percent sign straight after the number, without a
        // locale-specific space. NaN and infinities are shown as zero percent, even when ICU is
        // available.
        return locale.toString(std::isfinite(fraction) ? fraction * 100 : 0.0, 'f', 0) + locale.percent();
    }
    icu::UnicodeString text;
    formatter->format(fraction, text);
    return fromIcu(text);
}

QString formatPercent(double fraction)
{
    return formatPercent(fraction, TimeContext::locale());
}

QString formatByteCount(qint64 bytes, const QLocale &locale)
{
    constexpr qint64 Megabyte = qint64(1) << 20;
    constexpr qint64 Gigabyte = qint64(1) << 30;
    // The size without its sign picks the precision, so a negative amount gets as many decimals as
    // the same positive one.
    const qint64 size = bytes < 0 ? -bytes : bytes;
    const int precision = size >= Gigabyte ? 2 : size >= Megabyte ? 1 : 0;
    QString text = locale.formattedDataSize(bytes, precision, QLocale::DataSizeTraditionalFormat);
    if (precision == 0) {
        return text;
    }
    // "1.50 GB" reads "1.5 GB" and "5.00 GB" "5 GB", as the desktop's own byte counts do.
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    const qsizetype pointAt = text.indexOf(point);
    // A zero digit that takes two UTF-16 units cannot be matched by the single-unit comparison
    // below, so such text keeps its trailing zeros.
    if (pointAt < 0 || zero.size() != 1) {
        return text;
    }
    // The scan stops at the first character after the fraction that is no digit, which keeps the
    // unit behind it out of the trimming.
    qsizetype end = pointAt + point.size();
    while (end < text.size() && text[end].isDigit()) {
        ++end;
    }
    qsizetype keep = end;
    while (keep > pointAt + point.size() && text[keep - 1] == zero.front()) {
        --keep;
    }
    // With no fraction left, the decimal point goes too. In "5.00 GB" the point is at 1 and end is
    // 4; keep falls to 2, then becomes 1, and three characters are removed.
    if (keep == pointAt + point.size()) {
        keep = pointAt;
    }
    text.remove(keep, end - keep);
    return text;
}

QString formatByteCount(qint64 bytes)
{
    return formatByteCount(bytes, TimeContext::locale());
}

} // namespace tandro
