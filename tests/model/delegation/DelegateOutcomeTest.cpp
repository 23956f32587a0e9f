// The delegate request and its answer, the parameters text, folder paths, recent listeners and the folder choice.
#include "model/delegation/DelegateOutcome.h"

#include "platform/Errors.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;
using test::utc;

// Tables of inputs and exact answers for the pieces around sending a task: reading typed
// parameters, building the request body, decoding the reply, checking folder paths, choosing which
// listeners to show and which folder to offer, and writing dates. Nearly all tests loop over named
// cases under a trace, so a failure tells which row broke. For parameters, an empty map and
// nothing are different answers: blank text gives an empty map, while one malformed piece, as in
// "a=1, oops", rejects the whole text.
TEST(ParseParams, Table)
{
    struct Case
    {
        const char *text;
        std::optional<ParamMap> expected;
    };
    // Builds the expected map and wraps it in the optional, so that map({}) means "parsed, no
    // parameters" and cannot be mistaken for nullopt, which means "rejected".
    const auto map = [](std::initializer_list<std::pair<const char *, const char *>> pairs) {
        ParamMap params;
        for (const auto &[name, value] : pairs) {
            params.insert(QString::fromUtf8(name), QString::fromUtf8(value));
        }
        return std::optional<ParamMap>(params);
    };
    // The split is at the first equals sign that follows some text, and the rest belongs to the
    // value: "a==b" gives a and "=b", while "=a=b" skips the leading sign and gives a and "b". A
    // value may be blank but not absent, so "k= " is accepted with an empty value and "k=" is
    // refused. Empty pieces between commas are skipped, and a repeated name keeps its last value.
    const Case cases[] = {
        {"", map({})},
        {"   ", map({})},
        {"branch=main, ticket=ABC-7", map({{"branch", "main"}, {"ticket", "ABC-7"}})},
        {"a = 1 ,, b=2,", map({{"a", "1"}, {"b", "2"}})},
        {"a=1, , b=2", map({{"a", "1"}, {"b", "2"}})},
        {"a=1, a=2", map({{"a", "2"}})},
        {"url=x=y", map({{"url", "x=y"}})},
        {"a==b", map({{"a", "=b"}})},
        {"=a=b", map({{"a", "b"}})},
        {"k= ", map({{"k", ""}})},
        {"\tk\t=\tv\t", map({{"k", "v"}})},
        {"k=", std::nullopt},
        {"k", std::nullopt},
        {"=v", std::nullopt},
        {"==", std::nullopt},
        {" = v", std::nullopt},
        {"a=1, oops", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseParams(QString::fromUtf8(c.text)), c.expected);
    }
}

// The route carries its own effort and folder parameter as well as a model, so any of them leaking
// into a request would show up as an extra key in the exact comparison below.
Webhook routeOf(Webhook::Kind kind)
{
    Webhook route;
    route.id = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));
    route.kind = kind;
    route.model = QStringLiteral("route-model"); // never copied into the request
    route.effort = QStringLiteral("low");
    route.params = ParamMap{{QStringLiteral("cwd"), QStringLiteral("~/route")}};
    return route;
}

TEST(DelegateRequestBody, ExactBodies)
{
    // The last group has lowercase letters on purpose: the bodies expect 55555555ABCD, so the ids
    // must be written in upper case and without braces.
    const QUuid taskId = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-55555555abcd"));
    struct Case
    {
        const char *name;
        Webhook::Kind kind;
        std::optional<QString> message;
        std::optional<QDateTime> sendAt;
        // Values for this one send. Left empty, they must add no keys to the body.
        DelegateOverrides overrides;
        const char *expected;
    };
    // Optional parts are left out when they are blank after trimming, never sent as null or empty
    // text. Model and effort go out for the mac kind alone: "  Opus-4 " keeps its case and becomes
    // "Opus-4", while " HIGH\t" also becomes lowercase "high". Parameters go out for both kinds,
    // and the params key disappears when no pair is left after cleaning.
    const Case cases[] = {
        {"url route, nothing else",
         Webhook::Kind::url,
         std::nullopt,
         std::nullopt,
         {},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"})"},
        {"blank message not sent",
         Webhook::Kind::url,
         QStringLiteral(" \n\t \n"),
         std::nullopt,
         {},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"})"},
        {"message trimmed of blank lines",
         Webhook::Kind::url,
         QStringLiteral("\n\n  Fix the login bug.\n  \n"),
         std::nullopt,
         {},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "message": "Fix the login bug."})"},
        {"url route drops model and effort", Webhook::Kind::url, std::nullopt, std::nullopt,
         DelegateOverrides{QStringLiteral("opus"), QStringLiteral("high"), {}},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"})"},
        {"mac route model and effort", Webhook::Kind::mac, std::nullopt, std::nullopt,
         DelegateOverrides{QStringLiteral("  Opus-4 "), QStringLiteral(" HIGH\t"), {}},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "model": "Opus-4", "effort": "high"})"},
        {"blank params not sent", Webhook::Kind::mac, std::nullopt, std::nullopt,
         DelegateOverrides{{}, {}, ParamMap{{QStringLiteral("branch"), QStringLiteral("  ")}}},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D"})"},
        {"cleaned params", Webhook::Kind::url, std::nullopt, std::nullopt,
         DelegateOverrides{
             {},
             {},
             ParamMap{{QStringLiteral(" branch "), QStringLiteral(" main ")}, {QStringLiteral("empty"), QString()}}},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "params": {"branch": "main"}})"},
        {"scheduled in another zone",
         Webhook::Kind::mac,
         std::nullopt,
         QDateTime(QDate(2026, 3, 1), QTime(10, 30, 0, 987), QTimeZone("Europe/Berlin")),
         {},
         R"({"task_id": "11111111-2222-4333-8444-55555555ABCD",
             "webhook_id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "send_at": "2026-03-01T09:30:00Z"})"},
    };
    // The app's zone is set to one that is neither UTC nor the zone of the scheduled date, so a
    // body that used it by mistake would show a different hour. The Berlin time 10:30:00.987 is
    // UTC+1 on that day and must come out as 09:30:00Z, with the milliseconds cut off.
    ScopedTimeContext context("Asia/Tokyo");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are JSON objects, so the order and spacing of the expected text do not
        // matter, but a surplus or missing key does.
        EXPECT_EQ(delegateRequestBody(taskId, routeOf(c.kind), c.message, c.sendAt, c.overrides), object(c.expected));
    }
}

TEST(DelegateOutcomeJson, Decoding)
{
    const QUuid dispatch = QUuid::fromString(QStringLiteral("0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10"));
    const QUuid blocker = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    struct Case
    {
        const char *json;
        std::optional<DelegateOutcome> expected; // nothing: the decode fails
    };
    // An absent key and an explicit null both decode to the default. Present values must have the
    // right type: "yes" is no boolean and neither is 1. A blocker needs both a valid id and a
    // title, and a broken one fails the whole reply instead of being dropped.
    const Case cases[] = {
        {R"({})", DelegateOutcome{}},
        {R"({"queued": true, "listener": "Studio"})",
         DelegateOutcome{true, QStringLiteral("Studio"), std::nullopt, std::nullopt, std::nullopt}},
        {R"({"waiting_on": null, "dispatch_id": null})", DelegateOutcome{}},
        {R"({"queued": true, "dispatch_id": "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10", "task_started": false,
             "waiting_on": {"id": "11111111-2222-4333-8444-555555555555", "title": "Set up CI"}, "extra": 1})",
         DelegateOutcome{true, std::nullopt, dispatch, false,
                         DelegateOutcome::Blocker{blocker, QStringLiteral("Set up CI")}}},
        {R"({"dispatch_id": "nope"})", std::nullopt},
        {R"({"queued": "yes"})", std::nullopt},
        {R"({"task_started": 1})", std::nullopt},
        {R"({"waiting_on": {"id": "11111111-2222-4333-8444-555555555555"}})", std::nullopt},
        {R"({"waiting_on": {"id": "x", "title": "Set up CI"}})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (c.expected) {
            EXPECT_EQ(DelegateOutcome::fromJson(object(c.json)), *c.expected);
        } else {
            EXPECT_THROW(DelegateOutcome::fromJson(object(c.json)), DecodeError);
        }
    }
}

TEST(FolderPath, Validity)
{
    struct Case
    {
        QString text;
        bool valid;
    };
    // A path is "~" alone or starts with "~/" or "/". Spaces and tabs around it are forgiven, but
    // a line break is refused even at the end, and so are the Unicode breaks U+2028 and U+0085.
    // The length limit counts the slash: 1 + 499 = 500 characters pass, 1 + 500 = 501 do not.
    const Case cases[] = {
        {QStringLiteral("~"), true},
        {QStringLiteral("~/code"), true},
        {QStringLiteral("/Users/me/work"), true},
        {QStringLiteral("  ~/code\t"), true},
        {QStringLiteral("/") + QString(499, u'a'), true},
        {QStringLiteral("/") + QString(500, u'a'), false},
        {QStringLiteral("code"), false},
        {QStringLiteral("./code"), false},
        {QStringLiteral("~code"), false},
        {QString(), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("/Users/me\n/work"), false},
        {QStringLiteral("/Users/me/work\n"), false},
        {QStringLiteral("/Users/me\u2028work"), false},
        {QStringLiteral("/Users/me\u0085work"), false},
    };
    for (const Case &c : cases) {
        // The trace needs a std::string because the cases hold QString. A blank path therefore
        // gives a blank trace.
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isValidFolderPath(c.text), c.valid);
    }
}

TEST(RecentListeners, KeepsRecentOrNamedMostRecentFirst)
{
    const QDateTime now = utc("2026-03-31T12:00:00.000Z");
    // Gives each listener a new random id, so the set of named ids below can pick out one listener
    // without matching another.
    const auto listener = [&](const char *name, qint64 daysAgo) {
        DelegateListener value;
        value.id = QUuid::createUuid();
        value.name = QString::fromUtf8(name);
        value.lastSeenAt = now.addDays(-daysAgo);
        return value;
    };
    const DelegateListener old = listener("31 days", 31);
    const DelegateListener named = listener("45 days, named", 45);
    const DelegateListener recent = listener("29 days", 29);
    const DelegateListener tieFirst = listener("1 day, first", 1);
    const DelegateListener tieSecond = listener("1 day, second", 1);
    DelegateListener future = listener("in the future", 0);
    // Ten minutes ahead of now, so it must sort before the others and must not be filtered out for
    // having a negative age.
    future.lastSeenAt = now.addSecs(600);

    // The input is deliberately out of order, with the two tied listeners in the order first,
    // second. The results must keep that order, so the sort has to be stable.
    const QList<DelegateListener> input{old, recent, tieFirst, named, future, tieSecond};
    const auto names = [](const QList<DelegateListener> &listeners) {
        QStringList result;
        for (const DelegateListener &value : listeners) {
            result.append(value.name);
        }
        return result;
    };
    // With no named ids, age alone decides: 29 days stays, while 31 and 45 days go.
    EXPECT_EQ(names(recentListeners(input, {}, now)),
              (QStringList{QStringLiteral("in the future"), QStringLiteral("1 day, first"),
                           QStringLiteral("1 day, second"), QStringLiteral("29 days")}));
    // A named id brings back a listener of any age, but it gets no better place: the two old ones
    // still land at the end by their last-seen time, 31 days before 45.
    EXPECT_EQ(
        names(recentListeners(input, QSet<QUuid>{named.id, old.id}, now)),
        (QStringList{QStringLiteral("in the future"), QStringLiteral("1 day, first"), QStringLiteral("1 day, second"),
                     QStringLiteral("29 days"), QStringLiteral("31 days"), QStringLiteral("45 days, named")}));
}

TEST(FirstDistinctNonBlank, Table)
{
    struct Case
    {
        const char *name;
        std::optional<QString> first, second, third, expected;
    };
    const std::nullopt_t none = std::nullopt;
    // The arguments are the chosen folder, the route's and the project's. The first wins unless it
    // is blank or equals the second after trimming; then the third is used. If the third is blank
    // too, the first is still returned, as for "/a", "/a", "\n". The second is just a comparison
    // and is never the answer by itself, so "only the route's" gives nothing. Answers come back
    // trimmed.
    const Case cases[] = {
        {"same as the route's: project wins", QStringLiteral("/a"), QStringLiteral("/a"), QStringLiteral("/b"),
         QStringLiteral("/b")},
        {"differs from the route's", QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/b"),
         QStringLiteral("/a")},
        {"only the route's", none, QStringLiteral("/c"), none, none},
        {"blank first counts as missing", QStringLiteral("  "), none, QStringLiteral("/b"), QStringLiteral("/b")},
        {"first without route", QStringLiteral(" /a\t"), none, QStringLiteral("/b"), QStringLiteral("/a")},
        {"compared trimmed", QStringLiteral("/a "), QStringLiteral("\t/a"), QStringLiteral(" /b "),
         QStringLiteral("/b")},
        {"same and no project", QStringLiteral("/a"), QStringLiteral("/a"), QStringLiteral("\n"), QStringLiteral("/a")},
        {"nothing at all", none, none, none, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstDistinctNonBlank(c.first, c.second, c.third), c.expected);
    }
}

TEST(BackendDateStyle, WholeSecondsInUtc)
{
    ScopedTimeContext context("America/Los_Angeles");
    // Los Angeles is eight hours behind UTC on this date, so 01:30:00.999 becomes 09:30:00Z. The
    // 999 ms show that fractions are cut off, since rounding would give 09:30:01Z.
    const QDateTime local(QDate(2026, 3, 1), QTime(1, 30, 0, 999), QTimeZone("America/Los_Angeles"));
    EXPECT_EQ(backendDateStyle(local), QStringLiteral("2026-03-01T09:30:00Z"));
}

} // namespace
} // namespace tandro
