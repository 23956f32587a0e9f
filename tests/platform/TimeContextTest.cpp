// Pinned time, zone and locale; localized date patterns.
#include "platform/TimeContext.h"
#include "platform/DateFormat.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(TimeContext, OverridesAndTheirRestore)
{
    const QDateTime pinned = test::utc("2025-03-09T06:30:00Z");
    {
        ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), pinned);
        EXPECT_EQ(TimeContext::now(), pinned);
        EXPECT_EQ(TimeContext::timeZoneId(), QByteArray("America/New_York"));
        EXPECT_EQ(TimeContext::today(), QDate(2025, 3, 9)); // 01:30 in New York
        context.setZone("Asia/Tokyo");
        EXPECT_EQ(TimeContext::toLocal(pinned).time(), QTime(15, 30));
        // The day DST starts in New York has no 02:00; the start of the day still exists.
        context.setZone("America/New_York");
        EXPECT_EQ(TimeContext::startOfDay(QDate(2025, 3, 9)), test::utc("2025-03-09T05:00:00Z"));
    }
    EXPECT_NE(TimeContext::now(), pinned);
    EXPECT_EQ(TimeContext::timeZone(), QTimeZone::systemTimeZone());
}

TEST(DateFormat, FieldsInTheLocalesOwnOrder)
{
    struct Case
    {
        QLocale::Language language;
        QLocale::Territory territory;
        const char *monthDay;
        const char *monthDayYear;
        const char *fullDate;
        const char *time;
        const char *fullWeekdayMonthDay;
        const char *fullWeekdayFullMonthDay;
    };
    const Case cases[] = {
        {QLocale::English, QLocale::UnitedStates, "Jan 5", "Jan 5, 2025", "Sunday, January 5, 2025", "3:05\u202fPM",
         "Sunday, Jan 5", "Sunday, January 5"},
        {QLocale::English, QLocale::UnitedKingdom, "5 Jan", "5 Jan 2025", "Sunday, 5 January 2025", "15:05",
         "Sunday, 5 Jan", "Sunday, 5 January"},
        {QLocale::German, QLocale::Germany, "5. Jan.", "5. Jan. 2025", "Sonntag, 5. Januar 2025", "15:05",
         "Sonntag, 5. Jan.", "Sonntag, 5. Januar"},
        {QLocale::Spanish, QLocale::Spain, "5 de ene", "5 de ene de 2025", "domingo, 5 de enero de 2025", "15:05",
         "domingo, 5 de ene", "domingo, 5 de enero"},
    };
    const QDate date(2025, 1, 5);
    for (const Case &c : cases) {
        const QLocale locale(c.language, c.territory);
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_EQ(formatLocalizedDate(date, DateFields::monthDay, locale), QString::fromUtf8(c.monthDay));
        EXPECT_EQ(formatLocalizedDate(date, DateFields::monthDayYear, locale), QString::fromUtf8(c.monthDayYear));
        EXPECT_EQ(formatLocalizedDate(date, DateFields::fullWeekdayMonthDay, locale),
                  QString::fromUtf8(c.fullWeekdayMonthDay));
        EXPECT_EQ(formatLocalizedDate(date, DateFields::fullWeekdayFullMonthDay, locale),
                  QString::fromUtf8(c.fullWeekdayFullMonthDay));
        EXPECT_EQ(formatLocalizedDate(date, DateFields::fullDate, locale), QString::fromUtf8(c.fullDate));
        const QString time = formatLocalizedTime(QTime(15, 5), locale);
        // CLDR versions differ on the space before AM/PM (plain or narrow no-break); compare without it.
        EXPECT_EQ(QString(time).replace(QChar(0x202F), u' '), QString::fromUtf8(c.time).replace(QChar(0x202F), u' '));
    }
}

TEST(DateFormat, FullDateWritesTheWeekdayMonthDayAndYear)
{
    // Where the locale's long date leaves the weekday out or shortens the month, the full date still has them written
    // out; a month the locale writes in digits stays in digits.
    const struct
    {
        const char *locale;
        const char *pattern;
    } cases[] = {
        {"en_US", "dddd, MMMM d, yyyy"}, {"ms_BN", "dddd, dd MMMM yyyy"}, {"yo_NG", "dddd, d MMMM yyyy"},
        {"wo_SN", "dddd, d MMMM, yyyy"}, {"ja_JP", "yyyy年M月d日dddd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(localizedDatePattern(DateFields::fullDate, QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.pattern));
    }
}

} // namespace
} // namespace tandro
