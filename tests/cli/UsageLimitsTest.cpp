// Tests of the usage readers of Claude Code and Codex replies and of reset times.
#include "cli/UsageLimits.h"

#include "support/TestSupport.h"

#include <QJsonValue>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Feeds replies of Claude Code and Codex to their usage readers and checks plan, limits, problem
// message and time of the check. Small helpers wrap a body in the envelope of each CLI, so a test
// shows only the part it is about. Results fall into three kinds: no value when the reply isn't an
// answer, a usage with a problem text when there is nothing to show, and a usage with limits. The
// last test covers the reading of reset times given as text.
const QString &claudeNoPlan()
{
    // Built on the first call and kept until the program ends, so handing out a reference is fine.
    // The dash lies outside Latin-1, which is why this text can't be a constexpr QLatin1StringView
    // like the next one.
    static const QString text = QStringLiteral(
        "Claude Code has no plan limits to show \u2014 it's signed in with an API key, or the plan doesn't have any.");
    return text;
}
// Means that the reply could be read but held no usable limit, unlike the text above, which says
// that there is no plan with limits.
constexpr QLatin1StringView ClaudeNoLimits("Claude Code didn't report any limits.");
const QString &codexNoPlan()
{
    static const QString text = QStringLiteral(
        "Codex has no plan limits to show \u2014 it's signed in with an API key, or it couldn't reach ChatGPT.");
    return text;
}
constexpr QLatin1StringView CodexNoLimits("Codex didn't report any limits.");

// The readers take the time as an argument, so a fixed one makes checkedAt predictable.
QDateTime checkTime()
{
    return test::utc("2025-06-01T08:00:00Z");
}

// The body goes in as JSON text, two levels down. The two closing braces end the outer "response"
// and the whole message, so the body must be balanced by itself.
QString claudeUsage(const QString &body)
{
    return QStringLiteral(R"({"type":"control_response","response":{"subtype":"success","request_id":"brevanti-usage",)"
                          R"("response":)") +
           body + QStringLiteral("}}");
}

QString codexUsage(const QString &result)
{
    return QStringLiteral(R"({"id":3,"result":)") + result + u'}';
}

// Takes the window before the reset time, the reverse of the order in UsageLimit, so that the
// reset time, which most expected limits lack, can be left out. The title goes through fromUtf8
// because of the "·" in it.
UsageLimit limit(const char *id, const char *title, double percent, std::optional<qint64> minutes,
                 std::optional<QDateTime> resetsAt = std::nullopt)
{
    return UsageLimit{id, QString::fromUtf8(title), percent, resetsAt, minutes};
}

// Each line breaks one condition for an answer: it must be a JSON object of type
// "control_response" whose response is an object with subtype "success" and an inner response
// object. An error reply therefore gives no usage either, not a usage with a problem.
TEST(ClaudeUsage, NotAnAnswerGivesNoUsage)
{
    const QString cases[] = {
        "usage: 12%",
        R"(["control_response"])",
        R"({"response":{"subtype":"success","response":{}}})",
        R"({"type":"control_request","response":{"subtype":"success","response":{}}})",
        R"({"type":"control_response","response":"success"})",
        R"({"type":"control_response","response":{"subtype":"error","request_id":"brevanti-usage","error":"Unknown subtype"}})",
        R"({"type":"control_response","response":{"response":{"rate_limits":{}}}})",
        R"({"type":"control_response","response":{"subtype":"success","response":[]}})",
    };
    for (const QString &line : cases) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(parseClaudeUsage(line, checkTime()).has_value());
    }
}

// Only a literal false for "rate_limits_available" hides limits that are present; a value of
// another type is ignored. The plan is reported even when there are no limits, but only if it is a
// string.
TEST(ClaudeUsage, AvailabilityDecidesBeforeLimits)
{
    // Closes the "rate_limits" object but not the body around it, so each row that uses it adds
    // the last brace.
    const char *someLimits = R"("rate_limits":{"limits":[{"kind":"session","percent":5}]})";
    struct Case
    {
        const char *name;
        QString body;
        std::optional<QString> plan;
        qsizetype limits;
        std::optional<QString> problem;
    };
    // The last row holds a usable "five_hour" entry, yet an empty "limits" array counts as the
    // answer and the entry isn't read.
    const Case cases[] = {
        {"not available although present",
         QStringLiteral(R"({"subscription_type":"pro","rate_limits_available":false,)") + someLimits + u'}', "pro", 0,
         claudeNoPlan()},
        {"no rate_limits", R"({"subscription_type":"max"})", "max", 0, claudeNoPlan()},
        {"rate_limits not an object", R"({"rate_limits":[1]})", std::nullopt, 0, claudeNoPlan()},
        {"available true", QStringLiteral(R"({"rate_limits_available":true,)") + someLimits + u'}', std::nullopt, 1,
         std::nullopt},
        {"available not a Boolean", QStringLiteral(R"({"rate_limits_available":"no",)") + someLimits + u'}',
         std::nullopt, 1, std::nullopt},
        {"plan of another type", QStringLiteral(R"({"subscription_type":3,)") + someLimits + u'}', std::nullopt, 1,
         std::nullopt},
        {"empty limits array does not fall back", R"({"rate_limits":{"limits":[],"five_hour":{"utilization":3}}})",
         std::nullopt, 0, ClaudeNoLimits},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto usage = parseClaudeUsage(claudeUsage(c.body), checkTime());
        // The lines below dereference the usage, so the test has to stop here if there is none.
        ASSERT_TRUE(usage.has_value());
        EXPECT_EQ(usage->plan, c.plan);
        EXPECT_EQ(usage->limits.size(), c.limits);
        EXPECT_EQ(usage->problem, c.problem);
        EXPECT_EQ(usage->checkedAt, checkTime());
    }
}

// Nine entries go in and six come out: a percent that is true or a string drops its entry, and so
// does a missing kind. The percentage isn't capped, as 150 shows.
TEST(ClaudeUsage, ListedLimitsByKind)
{
    const auto usage = parseClaudeUsage(
        claudeUsage(R"({"rate_limits":{"limits":[)"
                    R"({"kind":"session","percent":12.5,"resets_at":"2025-06-01T10:00:00.123456Z","extra":1},)"
                    R"({"kind":"weekly_all","percent":150},)"
                    R"({"kind":"weekly_scoped","percent":40,"scope":{"model":{"display_name":"Opus"}}},)"
                    R"({"kind":"weekly_scoped","percent":41,"scope":{"model":"Opus"}},)"
                    R"({"kind":"monthly_spend_limit","percent":7,"resets_at":1750000000},)"
                    R"({"kind":"extra_USAGE","percent":8,"scope":{"model":{"display_name":"Haiku"}}},)"
                    R"({"kind":"session","percent":true},)"
                    R"({"kind":"session","percent":"9"},)"
                    R"({"percent":9}]}})"),
        checkTime());
    ASSERT_TRUE(usage.has_value());
    EXPECT_FALSE(usage->problem.has_value());
    // The window follows from the kind: 300 minutes for a session (5 × 60), 10080 for the weekly
    // ones (7 × 1440), none for other kinds. Those get a title from their kind, so "extra_USAGE"
    // reads "Extra Usage" while the id keeps its spelling. A model's display name is added to both
    // id and title; a scope without one leaves them plain. The numeric "resets_at" is ignored, but
    // its limit stays.
    const QList<UsageLimit> expected{
        limit("session", "Current session", 12.5, 300, test::utc("2025-06-01T10:00:00.123Z")),
        limit("weekly_all", "Weekly · All models", 150, 10080),
        limit("weekly_scoped:Opus", "Weekly · Opus", 40, 10080),
        limit("weekly_scoped", "Weekly", 41, 10080),
        limit("monthly_spend_limit", "Monthly Spend Limit", 7, std::nullopt),
        limit("extra_USAGE:Haiku", "Extra Usage · Haiku", 8, std::nullopt),
    };
    EXPECT_EQ(usage->limits, expected);
}

// Without a usable "limits" array the reader turns to the named entries it knows, such as
// "five_hour", and leaves unknown ones like "other" alone. A single element that isn't an object
// spoils the whole array: the last row shows only the Opus entry and not the session listed at 1
// percent.
TEST(ClaudeUsage, FixedTableWithoutLimitsArray)
{
    struct Case
    {
        const char *name;
        const char *rateLimits;
        QList<UsageLimit> expected;
    };
    const Case cases[] = {
        {"table order, unusable rows skipped",
         R"({"seven_day_sonnet":{"utilization":3},"five_hour":{"utilization":20,"resets_at":"2025-06-01T12:30:00Z"},)"
         R"("seven_day_opus":"full","seven_day":{"utilization":true},"other":{"utilization":1}})",
         {limit("five_hour", "Current session", 20, 300, test::utc("2025-06-01T12:30:00Z")),
          limit("seven_day_sonnet", "Weekly · Sonnet", 3, 10080)}},
        {"limits of another type",
         R"({"limits":"none","seven_day":{"utilization":55.5}})",
         {limit("seven_day", "Weekly · All models", 55.5, 10080)}},
        {"limits holding a non-object",
         R"({"limits":[{"kind":"session","percent":1},2],"seven_day_opus":{"utilization":9}})",
         {limit("seven_day_opus", "Weekly · Opus", 9, 10080)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto usage = parseClaudeUsage(
            claudeUsage(QStringLiteral(R"({"rate_limits":)") + QString::fromUtf8(c.rateLimits) + u'}'), checkTime());
        ASSERT_TRUE(usage.has_value());
        EXPECT_EQ(usage->limits, c.expected);
        EXPECT_FALSE(usage->problem.has_value());
    }

    // A known entry without "utilization" gives no limit, and a usage without limits has to say so
    // in its problem.
    const auto empty = parseClaudeUsage(claudeUsage(R"({"rate_limits":{"five_hour":{"used":3}}})"), checkTime());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->limits.isEmpty());
    EXPECT_EQ(empty->problem, ClaudeNoLimits);
}

TEST(CodexUsage, ErrorsAndEmptyAnswers)
{
    // The error's own message isn't passed on; the reader answers with its fixed text.
    const auto error =
        parseCodexUsage(R"({"error":{"code":-32600,"message":"authentication required"},"id":3})", checkTime());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->problem, codexNoPlan());
    EXPECT_TRUE(error->limits.isEmpty());
    EXPECT_FALSE(error->plan.has_value());
    EXPECT_EQ(error->checkedAt, checkTime());

    // An "error" key holding null, beside a result that isn't an object, gives the same text as a
    // real error.
    const auto errorBesideBadResult = parseCodexUsage(R"({"id":3,"result":"nope","error":null})", checkTime());
    ASSERT_TRUE(errorBesideBadResult.has_value());
    EXPECT_EQ(errorBesideBadResult->problem, codexNoPlan());

    // With neither result nor error the line is no answer, so there is no usage, not even one with
    // a problem.
    EXPECT_FALSE(parseCodexUsage(R"({"id":3})", checkTime()).has_value());
    EXPECT_FALSE(parseCodexUsage("rate limits: fine", checkTime()).has_value());

    // Neither window is usable, one for its Boolean percentage and one for being null. The plan is
    // still read from the snapshot.
    const auto noWindows = parseCodexUsage(
        codexUsage(R"({"rateLimits":{"planType":"plus","primary":{"usedPercent":false},"secondary":null}})"),
        checkTime());
    ASSERT_TRUE(noWindows.has_value());
    EXPECT_EQ(noWindows->plan, "plus");
    EXPECT_TRUE(noWindows->limits.isEmpty());
    EXPECT_EQ(noWindows->problem, CodexNoLimits);
}

// Codex's own snapshot comes first and the rest follow by key, although "other" is written first.
// Within a snapshot primary precedes secondary, whatever their order in the reply. Once there are
// snapshots by id, the single "rateLimits" with its 99 percent isn't used.
TEST(CodexUsage, SnapshotsInOrderWithNames)
{
    const auto usage = parseCodexUsage(
        codexUsage(
            R"({"rateLimitsByLimitId":{)"
            R"("other":{"limitId":"other","limitName":"Other model","primary":{"usedPercent":1,"windowDurationMins":300}},)"
            R"("codex":{"limitId":"codex","planType":"pro","primary":{"usedPercent":2,"windowDurationMins":300,"resetsAt":1750000000},)"
            R"("secondary":{"usedPercent":3,"windowDurationMins":10080}},)"
            R"("alpha":{"limitId":"alpha","normalModelSlug":"gpt-alpha","planType":"team","secondary":{"usedPercent":4,"windowDurationMins":1440},"primary":{"usedPercent":5}},)"
            R"("beta":{"primary":{"usedPercent":6,"windowDurationMins":60}},)"
            R"("gamma":{"limitId":"gamma","primary":{"usedPercent":7,"windowDurationMins":90}},)"
            R"("skipped":"not an object"},)"
            R"("rateLimits":{"primary":{"usedPercent":99}}})"),
        checkTime());
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->plan, "pro") << "the first snapshot in order that names a plan";
    // The name after the "·" is the limit's name, else the model slug, else the limit id. Ids
    // needn't be unique: "codex.primary" appears twice, the second time from "beta". Here
    // "resetsAt" is a number of seconds since 1970, and 1750000000 is the time in the first entry.
    const QList<UsageLimit> expected{
        limit("codex.primary", "5-hour", 2, 300, test::utc("2025-06-15T15:06:40Z")),
        limit("codex.secondary", "Weekly", 3, 10080),
        limit("alpha.primary", "Limit · gpt-alpha", 5, std::nullopt),
        limit("alpha.secondary", "Daily · gpt-alpha", 4, 1440),
        // Without "limitId" the snapshot counts as Codex's own and its titles stay plain.
        limit("codex.primary", "1-hour", 6, 60),
        limit("gamma.primary", "90-minute · gamma", 7, 90),
        limit("other.primary", "5-hour · Other model", 1, 300),
    };
    EXPECT_EQ(usage->limits, expected);
}

// Days are tried before hours and hours before minutes, and only whole multiples count: 2880 is
// "2-day", not "48-hour", and 90 stays "90-minute".
TEST(CodexUsage, WindowTitles)
{
    struct Case
    {
        const char *window;
        const char *title;
        std::optional<qint64> minutes;
    };
    // Monthly covers 30 days (43200), a twelfth of 365 days (43800) and 31 days (44640); one
    // minute more is no longer a month. A fraction is cut off, so 300.9 becomes 300. Zero and
    // negative windows keep their number but get the neutral title, while a string gives no window
    // at all.
    const Case cases[] = {
        {R"("windowDurationMins":1440)", "Daily", 1440},
        {R"("windowDurationMins":10080)", "Weekly", 10080},
        {R"("windowDurationMins":43200)", "Monthly", 43200},
        {R"("windowDurationMins":43800)", "Monthly", 43800},
        {R"("windowDurationMins":44640)", "Monthly", 44640},
        {R"("windowDurationMins":44641)", "44641-minute", 44641},
        {R"("windowDurationMins":2880)", "2-day", 2880},
        {R"("windowDurationMins":300)", "5-hour", 300},
        {R"("windowDurationMins":300.9)", "5-hour", 300},
        {R"("windowDurationMins":90)", "90-minute", 90},
        {R"("windowDurationMins":0)", "Limit", 0},
        {R"("windowDurationMins":-60)", "Limit", -60},
        {R"("windowDurationMins":"300")", "Limit", std::nullopt},
        {R"("other":1)", "Limit", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        const auto usage = parseCodexUsage(codexUsage(QStringLiteral(R"({"rateLimits":{"primary":{"usedPercent":10,)") +
                                                      QString::fromUtf8(c.window) + QStringLiteral("}}}")),
                                           checkTime());
        ASSERT_TRUE(usage.has_value());
        // Calling first() on an empty list isn't allowed, so the test must stop before it.
        ASSERT_EQ(usage->limits.size(), 1);
        EXPECT_EQ(usage->limits.first().title, QString::fromUtf8(c.title));
        EXPECT_EQ(usage->limits.first().windowMinutes, c.minutes);
    }
}

// An empty object by limit id doesn't count as an answer, unlike Claude's empty array, and the
// single snapshot is read instead. It has no limit id, so its limit is named "codex.primary". The
// unreadable "soon" costs only the reset time.
TEST(CodexUsage, EmptyByLimitIdFallsBackToSingleSnapshot)
{
    const auto usage = parseCodexUsage(
        codexUsage(
            R"({"rateLimitsByLimitId":{},"rateLimits":{"primary":{"usedPercent":30,"windowDurationMins":300,"resetsAt":"soon"}}})"),
        checkTime());
    ASSERT_TRUE(usage.has_value());
    EXPECT_EQ(usage->limits, (QList<UsageLimit>{limit("codex.primary", "5-hour", 30, 300)}));
}

TEST(ResetDates, Readings)
{
    struct Case
    {
        const char *name;
        // Optional, so that a missing member and a JSON null can be tried separately; both give no
        // date.
        std::optional<QJsonValue> value;
        std::optional<QDateTime> expected;
    };
    // A date needs a time and a zone to be accepted. Offsets are worked out to the same instant:
    // 12:00 at +02:00 and 05:30 at -04:30 are both 10:00 UTC. Fractions of one, three and six
    // digits are read to the millisecond, so ".5" means 500. A number gives nothing here, although
    // Codex snapshots do carry their reset times as numbers.
    const Case cases[] = {
        {"milliseconds", QJsonValue("2025-06-01T10:00:00.250Z"), test::utc("2025-06-01T10:00:00.250Z")},
        {"six fraction digits cut to three", QJsonValue("2025-06-01T10:00:00.123456Z"),
         test::utc("2025-06-01T10:00:00.123Z")},
        {"one fraction digit", QJsonValue("2025-06-01T10:00:00.5Z"), test::utc("2025-06-01T10:00:00.500Z")},
        {"no fraction", QJsonValue("2025-06-01T10:00:00Z"), test::utc("2025-06-01T10:00:00Z")},
        {"offset", QJsonValue("2025-06-01T12:00:00.000+02:00"), test::utc("2025-06-01T10:00:00Z")},
        {"offset without fraction", QJsonValue("2025-06-01T05:30:00-04:30"), test::utc("2025-06-01T10:00:00Z")},
        {"no zone", QJsonValue("2025-06-01T10:00:00"), std::nullopt},
        {"date only", QJsonValue("2025-06-01"), std::nullopt},
        {"impossible date", QJsonValue("2025-02-30T10:00:00Z"), std::nullopt},
        {"a number", QJsonValue(1750000000), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseResetDate(c.value), c.expected);
    }
}

} // namespace
} // namespace tandro
