// Timestamps and due days as they cross the wire, the day cache, and the relative day label.
#include "model/BackendDates.h"

#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Each accepted text is parsed and then written back, so the expected column is the UTC form with
// three decimals whatever the input looked like. A positive offset is subtracted: 03:04:05+05:30
// becomes 21:34:05 on the day before, while -0130 moves the time forward to 04:34:05.
TEST(BackendTimestamp, AcceptedAndRefusedForms)
{
    struct Case
    {
        const char *text;
        const char *expected; // nullptr: refused
    };
    const Case cases[] = {
        {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05.000Z"},
        {"2025-01-02T03:04:05.123Z", "2025-01-02T03:04:05.123Z"},
        {"2025-01-02T03:04:05.1Z", "2025-01-02T03:04:05.100Z"},        // padded to milliseconds
        {"2025-01-02 03:04:05.123456+00", "2025-01-02T03:04:05.123Z"}, // the database's usual form
        {"2025-01-02 03:04:05.999999+02", "2025-01-02T01:04:05.999Z"}, // cut, not rounded; hour-only offset
        {"2025-01-02T03:04:05+05:30", "2025-01-01T21:34:05.000Z"},
        {"2025-01-02T03:04:05-0130", "2025-01-02T04:34:05.000Z"}, // four digits
        {"2025-01-02T03:04:05+053", "2025-01-01T22:04:05.000Z"},  // a third digit is ignored
        {"2025-01-02T03:04:05", "2025-01-02T03:04:05.000Z"},      // no zone: UTC
        {"2025-01-02T03:04:05.5", "2025-01-02T03:04:05.500Z"},
        {"  2025-01-02T03:04:05Z\n", "2025-01-02T03:04:05.000Z"}, // surrounding white space
        {"2025-01-02T03:04:05+5", nullptr},                       // one-digit offset
        {"2025-01-02T03:04:5Z", nullptr},                         // 18 characters after trimming
        {"2025-01-02", nullptr},                                  // a due day is not a timestamp
        {"2025-13-02T03:04:05Z", nullptr},
        {"2025-01-02T03:04:05.12xZ", nullptr},
        {"2025-01-02X03:04:05Z", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> parsed = parseBackendTimestamp(QString::fromLatin1(c.text));
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            // The assertion keeps the next line from reading an empty optional. It also leaves the
            // whole test at the first accepted form that fails to parse, so later rows then go
            // unchecked.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(formatBackendTimestamp(*parsed), QString::fromLatin1(c.expected));
        }
    }
}

TEST(BackendTimestamp, ASignInsideTheDateIsNotAZone)
{
    // The last "-" lies inside the date (before position 19), so the text has no zone and reads as UTC.
    const std::optional<QDateTime> parsed = parseBackendTimestamp(u"2025-01-02T03:04:05.250");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, test::utc("2025-01-02T03:04:05.250Z"));
}

TEST(BackendTimestamp, WrittenFormAndDecodingErrors)
{
    // Berlin is two hours ahead of UTC in June, so 23:59:59 becomes 21:59:59. The 7 milliseconds
    // must come out as .007, padded to three digits.
    const QDateTime instant = QDateTime(QDate(2025, 6, 1), QTime(23, 59, 59, 7), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(encodeBackendDate(instant).toString(), QStringLiteral("2025-06-01T21:59:59.007Z"));
    // QDateTime equality compares instants, so the decoded UTC value equals the Berlin one
    // although their zones differ.
    EXPECT_EQ(decodeBackendDate(encodeBackendDate(instant), QLatin1StringView("at")), instant);

    // The exception is caught by hand because its message matters too. The message quotes the text
    // untrimmed, which is why two spaces follow the colon: one from the message and one from the
    // input.
    try {
        decodeBackendDate(QJsonValue(QStringLiteral(" 2025-01-02")), QLatin1StringView("created_at"));
        ADD_FAILURE() << "a day is not a timestamp";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unrecognised date:  2025-01-02"));
    }
    EXPECT_THROW(decodeBackendDate(QJsonValue(3), QLatin1StringView("at")), DecodeError);

    // The three readers differ in what they forgive. The optional one accepts null or a missing
    // key but throws on unreadable text, the lenient one turns that same text into nullopt, and
    // the required one throws on null.
    const QJsonObject row = test::object(R"({"a":"2025-01-02T03:04:05Z","n":null,"bad":"x"})");
    EXPECT_EQ(optionalTimestamp(row, QLatin1StringView("n")), std::nullopt);
    EXPECT_EQ(optionalTimestamp(row, QLatin1StringView("missing")), std::nullopt);
    EXPECT_THROW(optionalTimestamp(row, QLatin1StringView("bad")), DecodeError);
    EXPECT_EQ(lenientTimestamp(row, QLatin1StringView("bad")), std::nullopt);
    EXPECT_THROW(requiredTimestamp(row, QLatin1StringView("n")), DecodeError);
    EXPECT_EQ(requiredTimestamp(row, QLatin1StringView("a")), test::utc("2025-01-02T03:04:05Z"));
}

TEST(DayString, ParsesInTheCurrentZoneThroughTheCache)
{
    ScopedTimeContext context("America/Los_Angeles");
    DayParseCache &cache = DayParseCache::shared();
    // The cache is shared by the whole process, so entries from earlier tests would upset the
    // sizes checked below.
    cache.clear();

    const std::optional<QDateTime> first = parseDayString(QStringLiteral("2025-03-09"));
    ASSERT_TRUE(first);
    // Los Angeles switches to summer time during this day, but its midnight still lies in standard
    // time, eight hours behind UTC.
    EXPECT_EQ(*first, test::utc("2025-03-09T08:00:00Z"));
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.lookup(QStringLiteral("2025-03-09"), "America/Los_Angeles"), first);
    // A second parse of the same text gives the same instant and must not add an entry.
    EXPECT_EQ(parseDayString(QStringLiteral("2025-03-09")), first);
    EXPECT_EQ(cache.size(), 1);

    // Refused texts are not cached; the key is the text as given.
    for (const char *bad : {"2025-3-9", "2025-02-30", " 2025-03-09", "2025-03-09T00:00:00Z", "tomorrow", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(parseDayString(QString::fromLatin1(bad)), std::nullopt);
    }
    EXPECT_EQ(cache.size(), 1);

    // After a zone change old entries never answer, and the next store empties the cache.
    context.setZone("Asia/Tokyo");
    EXPECT_EQ(cache.lookup(QStringLiteral("2025-03-09"), "Asia/Tokyo"), std::nullopt);
    // Midnight in Tokyo is nine hours ahead of UTC, so the same text now means 15:00 UTC on 8
    // March. An answer left over from Los Angeles would be 17 hours off.
    EXPECT_EQ(parseDayString(QStringLiteral("2025-03-09")), test::utc("2025-03-08T15:00:00Z"));
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.timeZoneId(), QByteArray("Asia/Tokyo"));
}

TEST(DayString, AFullCacheIsEmptiedWholeByTheNextStore)
{
    ScopedTimeContext context("UTC");
    DayParseCache &cache = DayParseCache::shared();
    cache.clear();
    // The loop stores consecutive days from here on, each a new key. 1999-12-31 lies before all of
    // them, so it cannot be a hit and must be stored.
    QDate day(2000, 1, 1);
    for (int i = 0; i < DayParseCache::MaxEntries; ++i) {
        ASSERT_TRUE(parseDayString(formatDay(day.addDays(i))));
    }
    // Reaching the limit empties nothing. The store after it does, and leaves only its own entry.
    EXPECT_EQ(cache.size(), DayParseCache::MaxEntries);
    ASSERT_TRUE(parseDayString(QStringLiteral("1999-12-31")));
    EXPECT_EQ(cache.size(), 1);
}

TEST(DayString, WrittenDayFollowsTheCurrentZone)
{
    ScopedTimeContext context("Pacific/Auckland");
    // In January Auckland is 13 hours ahead of UTC, which makes this 09:00 on the 2nd. New York is
    // five hours behind, which makes it 15:00 on the 1st.
    const QDateTime instant = test::utc("2025-01-01T20:00:00Z");
    EXPECT_EQ(formatDay(instant), QStringLiteral("2025-01-02"));
    context.setZone("America/New_York");
    EXPECT_EQ(formatDay(instant), QStringLiteral("2025-01-01"));
}

TEST(RelativeDayLabel, TodayIsJudgedAgainstNowAndTheYearAgainstTheReference)
{
    const QDateTime now = test::utc("2025-06-15T16:00:00Z"); // noon in New York
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), now);
    struct Case
    {
        const char *date;
        const char *reference;
        const char *label;
    };
    // The first row shows that "Today" depends on the clock and not on the reference in 2019. The
    // last row shows the year added because the reference lies in 2026, although the clock is
    // still in the date's own year, 2025.
    const Case cases[] = {
        {"2025-06-15T23:00:00Z", "2019-01-01T00:00:00Z", "Today"}, // later today, reference in another year
        {"2025-06-16T15:00:00Z", "2025-06-15T16:00:00Z", "Tomorrow"},
        {"2025-06-15T03:00:00Z", "2025-06-15T16:00:00Z", "Yesterday"}, // 23:00 the day before in New York
        {"2025-08-03T16:00:00Z", "2025-06-15T16:00:00Z", "Aug 3"},
        {"2026-01-04T16:00:00Z", "2025-06-15T16:00:00Z", "Jan 4, 2026"},
        {"2025-08-03T16:00:00Z", "2026-01-01T16:00:00Z", "Aug 3, 2025"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(relativeDayLabel(test::utc(c.date), test::utc(c.reference)), QString::fromLatin1(c.label));
    }
}

} // namespace
} // namespace tandro
