// Sync watermarks, server stamps, the stamp comparison and the server clock of a page.
#include "StoreTestSupport.h"

#include "backend/Http.h"
#include "store/SyncState.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::makeTask;
using test::object;
using test::taskId;
using test::utc;

// Each case is decoded, then encoded and decoded again. Missing and null keys both give an empty
// field, while a text that is no date throws, so a damaged watermark is not mistaken for one that
// was never set.
TEST(SyncStateJson, CaseTable)
{
    struct Case
    {
        const char *name;
        const char *json;
        SyncState expected;
    };
    const Case cases[] = {
        {"empty object", "{}", SyncState{}},
        {"all three", R"({"tasksThrough":"2025-03-10T12:00:00.000Z","attachmentsThrough":"2025-03-10T12:00:01.500Z",
                          "verifiedAt":"2025-03-09T08:00:00Z"})",
         SyncState{utc("2025-03-10T12:00:00Z"), utc("2025-03-10T12:00:01.500Z"), utc("2025-03-09T08:00:00Z")}},
        {"unknown keys ignored, missing ones absent", R"({"verifiedAt":"2025-03-09T08:00:00Z","other":1})",
         SyncState{std::nullopt, std::nullopt, utc("2025-03-09T08:00:00Z")}},
        {"null reads as absent", R"({"tasksThrough":null})", SyncState{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SyncState state = SyncState::fromJson(object(c.json));
        EXPECT_EQ(state, c.expected);
        EXPECT_EQ(SyncState::fromJson(state.toJson()), state) << "round trip";
    }
    EXPECT_THROW(SyncState::fromJson(object(R"({"tasksThrough":"yesterday"})")), DecodeError);
}

TEST(SyncStateJson, WritesOnlyTheFieldsThatHaveAValue)
{
    const SyncState onlyVerified{std::nullopt, std::nullopt, utc("2025-03-09T08:00:00Z")};
    const QJsonObject json = onlyVerified.toJson();
    EXPECT_EQ(json.keys(), QStringList{QStringLiteral("verifiedAt")});
    // Times are written with milliseconds even when they are zero: 08:00:00Z comes out as
    // 08:00:00.000Z.
    EXPECT_EQ(json.value(QLatin1StringView("verifiedAt")).toString(), QStringLiteral("2025-03-09T08:00:00.000Z"));
    EXPECT_TRUE(SyncState().toJson().isEmpty());
}

// A stamp needs both its id and its time, as one without the other cannot be compared with a local
// row. Other keys, such as the title in the first case, are ignored.
TEST(RowStampJson, BothKeysRequired)
{
    struct Case
    {
        const char *name;
        const char *json;
        bool ok;
    };
    const Case cases[] = {
        {"complete", R"({"id":"00000001-0000-4000-8000-000000000001","updated_at":"2025-03-10T12:00:00.123+00:00",
                         "title":"ignored"})",
         true},
        {"no id", R"({"updated_at":"2025-03-10T12:00:00Z"})", false},
        {"no updated_at", R"({"id":"00000001-0000-4000-8000-000000000001"})", false},
        {"a date the parser rejects", R"({"id":"00000001-0000-4000-8000-000000000001","updated_at":"soon"})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok) {
            const RowStamp stamp = RowStamp::fromJson(object(c.json));
            EXPECT_EQ(stamp.id, taskId(1));
            // The offset +00:00 and the suffix Z name the same moment, and the 123 milliseconds
            // are kept.
            EXPECT_EQ(stamp.updatedAt, utc("2025-03-10T12:00:00.123Z"));
        } else {
            EXPECT_THROW(RowStamp::fromJson(object(c.json)), DecodeError);
        }
    }
}

// A local row is stale when its time differs from the stamp in either direction, so an earlier
// stamp counts as well as a later one.
TEST(DiffTaskStamps, CaseTable)
{
    const TaskItem one = makeTask(1);
    const TaskItem two = makeTask(2);
    const TaskItem three = makeTask(3);
    const QList<TaskItem> local{one, two, three};
    struct Case
    {
        const char *name;
        QList<RowStamp> stamps;
        // The first list holds the ids to read again, the second the local ids that no stamp
        // named. In the last case the stamps come as 7, 3, 8, 7: task 3 is local and changed, so
        // it leads; 7 and 8 are new and follow in stamp order, 7 just once; tasks 1 and 2 have no
        // stamp.
        StampDiff expected;
    };
    const Case cases[] = {
        {"every stamp current",
         {{taskId(1), one.updatedAt}, {taskId(2), two.updatedAt}, {taskId(3), three.updatedAt}},
         StampDiff{}},
        {"one millisecond later is stale",
         {{taskId(1), one.updatedAt.addMSecs(1)}, {taskId(2), two.updatedAt}, {taskId(3), three.updatedAt}},
         StampDiff{{taskId(1)}, {}}},
        {"one millisecond earlier is stale",
         {{taskId(1), one.updatedAt}, {taskId(2), two.updatedAt.addMSecs(-1)}, {taskId(3), three.updatedAt}},
         StampDiff{{taskId(2)}, {}}},
        {"local rows without a stamp are unstamped; new server rows come after changed local ones",
         {{taskId(7), one.updatedAt},
          {taskId(3), three.updatedAt.addSecs(5)},
          {taskId(8), one.updatedAt},
          {taskId(7), one.updatedAt}},
         StampDiff{{taskId(3), taskId(7), taskId(8)}, {taskId(1), taskId(2)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diffTaskStamps(local, c.stamps), c.expected);
    }
}

// 10 March 2025 was a Monday, so the same date with "Tue" contradicts itself and is rejected. A
// date that cannot be read leaves the field empty and does not throw.
TEST(PageServerDate, ReadFromTheHttpDateHeader)
{
    struct Case
    {
        const char *name;
        const char *header; // nullptr: no header
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"HTTP date", "Mon, 10 Mar 2025 15:04:05 GMT", utc("2025-03-10T15:04:05Z")},
        {"ISO-8601 is not an HTTP date", "2025-03-10T15:04:05Z", std::nullopt},
        {"wrong weekday", "Tue, 10 Mar 2025 15:04:05 GMT", std::nullopt},
        {"no header", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        response.status = 200;
        // A null pointer leaves the header out altogether, which is a different case from a header
        // with an unreadable value.
        if (c.header) {
            response.headers.append({QByteArray("Date"), QByteArray(c.header)});
        }
        const Page<TaskItem> page = pageOf(QList<TaskItem>{makeTask(1)}, response);
        EXPECT_EQ(page.serverDate, c.expected);
        // The rows are kept whether or not the page has a server date.
        EXPECT_EQ(page.rows.size(), 1);
    }
}

} // namespace
} // namespace tandro
