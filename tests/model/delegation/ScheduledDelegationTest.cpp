// Scheduled sends: lenient row decoding, the unsent question and the reschedule body.
#include "model/delegation/ScheduledDelegation.h"

#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;
using test::utc;
using State = ScheduledDelegation::State;

// Leaves out the keys whose defaults are tested. The other tests change one key or field of this
// row at a time, so a failure points to that one.
constexpr const char *MinimalSend = R"({"id": "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10",
    "user_id": "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b", "task_id": "11111111-2222-4333-8444-555555555555",
    "webhook_id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "send_at": "2026-03-02T08:00:00Z"})";

TEST(ScheduledDelegationJson, MinimalRowTakesItsDefaults)
{
    const QDateTime now = utc("2026-03-01T12:00:00.000Z");
    // A row without created_at takes the current time. Pinning the clock to `now` is what allows
    // the exact comparison of createdAt below.
    ScopedTimeContext context("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates), now);
    const ScheduledDelegation send = ScheduledDelegation::fromJson(object(MinimalSend));
    EXPECT_EQ(send.message, QString());
    EXPECT_EQ(send.status, State::pending);
    EXPECT_EQ(send.attempts, 0);
    EXPECT_FALSE(send.lastError.has_value());
    EXPECT_FALSE(send.sentAt.has_value());
    EXPECT_EQ(send.createdAt, now);
    EXPECT_FALSE(send.waitForBlocker);
    EXPECT_EQ(send.sendAt, utc("2026-03-02T08:00:00.000Z"));
}

TEST(ScheduledDelegationJson, Rules)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value;            // Undefined removes the key
        std::optional<State> status; // nothing: the row must fail
    };
    // Three outcomes for status: a known word gives its state, an unknown word or null falls back
    // to pending, and a value that is not text fails the row. The match is exact, so "Failed"
    // counts as unknown. The other keys shown here are strict: a missing time or task id and a
    // value of the wrong type throw.
    const Case cases[] = {
        {"status outside the states", "status", QStringLiteral("queued"), State::pending},
        {"status null", "status", QJsonValue(QJsonValue::Null), State::pending},
        {"status sent", "status", QStringLiteral("sent"), State::sent},
        {"status capitalised", "status", QStringLiteral("Failed"), State::pending},
        {"no send_at", "send_at", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"no task id", "task_id", QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"attempts as text", "attempts", QStringLiteral("2"), std::nullopt},
        {"wait_for_blocker as a number", "wait_for_blocker", 1, std::nullopt},
        {"status a number", "status", 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = test::withKey(object(MinimalSend), c.key, c.value);
        if (c.status) {
            EXPECT_EQ(ScheduledDelegation::fromJson(json).status, *c.status);
        } else {
            EXPECT_THROW(ScheduledDelegation::fromJson(json), DecodeError);
        }
    }
}

TEST(ScheduledDelegationJson, EncodesAndRoundTrips)
{
    ScheduledDelegation send = ScheduledDelegation::fromJson(object(MinimalSend));
    // Decoding filled createdAt from the clock, since the row has none; a fixed time makes the run
    // repeatable.
    send.createdAt = utc("2026-03-01T12:00:00.000Z");
    // Absent optionals are left out of the row, whereas attempts is written even when it is 0.
    EXPECT_FALSE(send.toJson().contains(QLatin1StringView("last_error")));
    EXPECT_FALSE(send.toJson().contains(QLatin1StringView("sent_at")));
    EXPECT_EQ(send.toJson().value(QLatin1StringView("attempts")), QJsonValue(0));
    // These values differ from the decoder's defaults. With pending, 0 and false, a key lost on
    // the way would come back as its default and the comparison would still hold.
    send.status = State::failed;
    send.attempts = 3;
    send.lastError = QStringLiteral("The route answered 500.");
    send.waitForBlocker = true;
    EXPECT_EQ(ScheduledDelegation::fromJson(send.toJson()), send);
    // Equal values must have equal hashes, or a QSet or QHash would not find them again.
    EXPECT_EQ(qHash(ScheduledDelegation::fromJson(send.toJson())), qHash(send));
}

TEST(ScheduledDelegation, IsUnsent)
{
    ScheduledDelegation send = ScheduledDelegation::fromJson(object(MinimalSend));
    // Walks the full list of states, so a state added later is expected to count as sent until
    // this test is changed too.
    for (const State state : ScheduledDelegationStateWords.all()) {
        send.status = state;
        EXPECT_EQ(send.isUnsent(), state == State::pending || state == State::sending) << toWire(state).toStdString();
    }
}

TEST(ScheduledDelegationChange, Body)
{
    // The zone and the offset of the instant must not leak into the written time.
    ScopedTimeContext context("Asia/Kolkata");
    // India is 5 hours 30 minutes ahead of UTC, so 13:30:05 there has to come out as 08:00:05Z.
    // The milliseconds are written even when they are zero.
    const QDateTime sendAt = QDateTime(QDate(2026, 3, 2), QTime(13, 30, 5), QTimeZone("Asia/Kolkata"));
    // Moving a send also puts its status back to pending and clears the last error. The error is
    // sent as an explicit null here, while ScheduledDelegation::toJson leaves an absent error out.
    ScheduledDelegationChange change{sendAt, QStringLiteral("Ship it"), false};
    EXPECT_EQ(change.toJson(), object(R"({"send_at": "2026-03-02T08:00:05.000Z", "message": "Ship it",
                                          "status": "pending", "last_error": null})"));
    // The flag only adds a key: when it is false, wait_for_blocker is missing from the body rather
    // than sent as true, so the body says nothing about waiting.
    change.stopsWaiting = true;
    EXPECT_EQ(change.toJson(), object(R"({"send_at": "2026-03-02T08:00:05.000Z", "message": "Ship it",
                                          "status": "pending", "last_error": null, "wait_for_blocker": false})"));
}

} // namespace
} // namespace tandro
