// The view formatters in two languages: relative dates in their four forms (numeric or named, abbreviated or full
// units) by the largest calendar unit, percentages rounded half to even, and byte counts in units of 1,024.
#include "platform/Formatters.h"

#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

const QLocale English(QLocale::English, QLocale::UnitedStates);
const QLocale German(QLocale::German, QLocale::Germany);

struct Forms
{
    const char *numericAbbreviated;
    const char *numericFull;
    const char *namedAbbreviated;
    const char *namedFull;
};

void expectForms(const QDateTime &date, const QDateTime &reference, const QLocale &locale, const Forms &forms)
{
    EXPECT_EQ(formatRelativeDate(date, reference, RelativeDateStyle::numeric, RelativeUnits::abbreviated, locale),
              QString::fromUtf8(forms.numericAbbreviated));
    EXPECT_EQ(formatRelativeDate(date, reference, RelativeDateStyle::numeric, RelativeUnits::full, locale),
              QString::fromUtf8(forms.numericFull));
    EXPECT_EQ(formatRelativeDate(date, reference, RelativeDateStyle::named, RelativeUnits::abbreviated, locale),
              QString::fromUtf8(forms.namedAbbreviated));
    EXPECT_EQ(formatRelativeDate(date, reference, RelativeDateStyle::named, RelativeUnits::full, locale),
              QString::fromUtf8(forms.namedFull));
}

TEST(Formatters, RelativeDatesInTheirFourForms)
{
    const ScopedTimeContext context("America/New_York");
    const QDateTime now = test::utc("2025-03-12T19:00:00Z"); // 15:00 in New York
    struct Case
    {
        const char *name;
        qint64 secondsBack;
        Forms english;
        Forms german;
    };
    const Case cases[] = {
        {"59 seconds",
         59,
         {"59 sec. ago", "59 seconds ago", "59 sec. ago", "59 seconds ago"},
         {"vor 59 Sek.", "vor 59 Sekunden", "vor 59 Sek.", "vor 59 Sekunden"}},
        {"two hours",
         2 * 3600,
         {"2 hr. ago", "2 hours ago", "2 hr. ago", "2 hours ago"},
         {"vor 2 Std.", "vor 2 Stunden", "vor 2 Std.", "vor 2 Stunden"}},
        {"yesterday",
         26 * 3600,
         {"1 day ago", "1 day ago", "yesterday", "yesterday"},
         {"vor 1 Tag", "vor 1 Tag", "gestern", "gestern"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime date = now.addSecs(-c.secondsBack);
        expectForms(date, now, English, c.english);
        expectForms(date, now, German, c.german);
    }
}

TEST(Formatters, RelativeDatesCountWholeCalendarUnits)
{
    const ScopedTimeContext context("America/New_York", English);
    const QDateTime now = test::utc("2025-03-12T19:00:00Z"); // Wednesday 15:00 in New York
    const auto numeric = [&now](const QDateTime &date) {
        return formatRelativeDate(date, now, RelativeDateStyle::numeric, RelativeUnits::full);
    };
    const auto named = [&now](const QDateTime &date) {
        return formatRelativeDate(date, now, RelativeDateStyle::named, RelativeUnits::full);
    };
    // 20 hours back lies on the day before, yet it is less than a day ago.
    EXPECT_EQ(numeric(now.addSecs(-20 * 3600)), QStringLiteral("20 hours ago"));
    // Across the change to summer time a calendar day is 23 hours long: still one day.
    const QDateTime beforeTheChange = test::utc("2025-03-08T20:00:00Z"); // Saturday 15:00 EST
    const QDateTime afterTheChange = test::utc("2025-03-09T19:00:00Z");  // Sunday 15:00 EDT
    EXPECT_EQ(formatRelativeDate(beforeTheChange, afterTheChange, RelativeDateStyle::numeric, RelativeUnits::full),
              QStringLiteral("1 day ago"));
    // A second less is not a whole day, and the hours between are real ones: 22 hours and 59 minutes.
    EXPECT_EQ(
        formatRelativeDate(beforeTheChange.addSecs(1), afterTheChange, RelativeDateStyle::numeric, RelativeUnits::full),
        QStringLiteral("22 hours ago"));
    EXPECT_EQ(numeric(now.addDays(-9)), QStringLiteral("1 week ago"));
    EXPECT_EQ(named(now.addDays(-9)), QStringLiteral("last week"));
    EXPECT_EQ(numeric(now.addMonths(-2).addDays(-3)), QStringLiteral("2 months ago"));
    EXPECT_EQ(numeric(now.addYears(-3)), QStringLiteral("3 years ago"));
    // Ahead, and the same moment, which only a caller turns into "just now".
    EXPECT_EQ(formatRelativeDate(now.addSecs(180), now, RelativeDateStyle::numeric, RelativeUnits::abbreviated),
              QStringLiteral("in 3 min."));
    EXPECT_EQ(named(now.addDays(1)), QStringLiteral("tomorrow"));
    EXPECT_EQ(named(now), QStringLiteral("now"));
    EXPECT_EQ(numeric(now.addMSecs(-400)), QStringLiteral("in 0 seconds"));
    EXPECT_TRUE(numeric(QDateTime()).isEmpty());
    // The user's locale unless one is given.
    TimeContext::setLocale(German);
    EXPECT_EQ(numeric(now.addSecs(-2 * 3600)), QStringLiteral("vor 2 Stunden"));
}

TEST(Formatters, PercentagesRoundHalfToEven)
{
    struct Case
    {
        double fraction;
        const char *english;
        const char *german;
    };
    const Case cases[] = {
        {0.425, "42%", "42\u00a0%"}, {0.435, "44%", "44\u00a0%"}, {0.57, "57%", "57\u00a0%"},
        {0, "0%", "0\u00a0%"},       {1, "100%", "100\u00a0%"},   {0.004, "0%", "0\u00a0%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(formatPercent(c.fraction, English), QString::fromUtf8(c.english));
        EXPECT_EQ(formatPercent(c.fraction, German), QString::fromUtf8(c.german));
    }
    const ScopedTimeContext context("America/New_York", German);
    EXPECT_EQ(formatPercent(0.425), QStringLiteral("42\u00a0%"));
}

TEST(Formatters, ByteCountsInUnitsOf1024)
{
    constexpr qint64 Gibibyte = qint64(1) << 30;
    struct Case
    {
        qint64 bytes;
        const char *english;
        const char *german;
    };
    const Case cases[] = {
        {5 * Gibibyte, "5 GB", "5 GB"},
        {Gibibyte * 3 / 2, "1.5 GB", "1,5 GB"},
        {Gibibyte + Gibibyte / 4, "1.25 GB", "1,25 GB"},
        {1234567, "1.2 MB", "1,2 MB"},
        {3 << 20, "3 MB", "3 MB"},
        {123456, "121 kB", "121 kB"},
        {512, "512 bytes", "512 Bytes"},
        {0, "0 bytes", "0 Bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatByteCount(c.bytes, English), QString::fromUtf8(c.english));
        EXPECT_EQ(formatByteCount(c.bytes, German), QString::fromUtf8(c.german));
    }
}

} // namespace
} // namespace tandro
