// The composer's values without a screen: the overrides and their hint (what blocks a send), the model and effort
// menus from a Mac's health, the send-time chip and list against a pinned "now", and the scheduled-send line's
// table.
#include "detail/SendOptions.h"
#include "detail/SendStatus.h"
#include "detail/SendTimes.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

using State = ScheduledDelegation::State;

// Checks the plain functions that turn typed text, a Mac's health report and a clock value into
// the texts, menus and flags of the composer and the send lines. Typed fields go through
// currentOverrides, and its result feeds both optionsHint and sendBlocked, so the message and the
// block rest on the same value. The send-time functions take "now" as an argument, while
// ScopedTimeContext fixes the zone and locale their texts depend on. Larger sets of inputs stand
// in tables, with SCOPED_TRACE naming the row that failed.
constexpr const char *ParseProblem = "Write parameters as name=value, separated by commas.";
// The hint when nothing is wrong: it goes with isError false and does not block a send.
constexpr const char *Quiet = "Only for this send; the route keeps its own. Never put a credential in a parameter.";

TEST(SendOptions, OverridesHintAndBlockedFollowTheParseAndTheCheck)
{
    // Builds "p0=v,p1=v," and so on up to p20, which is 21 parameters and one over the limit of
    // 20. The trailing comma adds none, as blank pieces are skipped.
    QString manyParams;
    for (int i = 0; i < 21; ++i) {
        manyParams += QStringLiteral("p%1=v,").arg(i);
    }
    struct Case
    {
        const char *name;
        Webhook::Kind kind;
        QString model;
        QString effort;
        QString params;
        // Separate from isError: a text can parse and still be refused. "api_key=abc" parses, but
        // its name is rejected, while "branch=main, ticket" doesn't parse at all.
        bool parsed;
        QString hint;
        // Serves as the expected value twice, for the hint's flag and for sendBlocked, so the two
        // can't drift apart unnoticed.
        bool isError;
    };
    const QString quiet = QString::fromUtf8(Quiet);
    // Empty braces stand for a field with nothing typed. The refused rows sit just past a rule
    // where they can: "opus 4" and "very high" fail on the space, and the long value has 1001
    // characters against a limit of 1000.
    const Case cases[] = {
        {"nothing typed", Webhook::Kind::mac, {}, {}, {}, true, quiet, false},
        {"blank parameters parse to none", Webhook::Kind::url, {}, {}, QStringLiteral(" , ,"), true, quiet, false},
        {"two parameters", Webhook::Kind::mac, {}, {}, QStringLiteral("branch=main, ticket=BRV-7"), true, quiet, false},
        {"a piece without =",
         Webhook::Kind::mac,
         {},
         {},
         QStringLiteral("branch=main, ticket"),
         false,
         QString::fromUtf8(ParseProblem),
         true},
        {"a model on a URL route",
         Webhook::Kind::url,
         QStringLiteral("opus"),
         {},
         {},
         true,
         QStringLiteral("Model and effort only apply to Claude Code or Codex routes."),
         true},
        {"a bad model id",
         Webhook::Kind::mac,
         QStringLiteral("opus 4"),
         {},
         {},
         true,
         QString::fromUtf8("A model id is letters, digits and . _ : / - [ ] — like opus or gpt-6-sol."),
         true},
        {"a bad effort",
         Webhook::Kind::mac,
         {},
         QStringLiteral("very high"),
         {},
         true,
         QStringLiteral("An effort is one lowercase word, like high."),
         true},
        {"an effort in capitals is lower-cased first",
         Webhook::Kind::mac,
         {},
         QStringLiteral("HIGH"),
         {},
         true,
         quiet,
         false},
        {"a credential-like name",
         Webhook::Kind::mac,
         {},
         {},
         QStringLiteral("api_key=abc"),
         true,
         QString::fromUtf8("“api_key” looks like a credential. Put it in the route's secret, not a parameter."),
         true},
        {"a long value",
         Webhook::Kind::url,
         {},
         {},
         QStringLiteral("note=") + QString(1001, QLatin1Char('x')),
         true,
         QString::fromUtf8("“note” is longer than 1000 characters."),
         true},
        {"21 parameters", Webhook::Kind::mac, {}, {}, manyParams, true, QStringLiteral("At most 20 parameters."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CurrentOverrides current = currentOverrides(c.model, c.effort, c.params);
        EXPECT_EQ(current.paramsParsed, c.parsed);
        // The overrides keep the raw text. For "HIGH" the check passes because it looks at a
        // lower-cased form, yet the stored effort is still "HIGH".
        EXPECT_EQ(current.overrides.model, c.model) << "kept as typed";
        EXPECT_EQ(current.overrides.effort, c.effort);
        EXPECT_EQ(optionsHint(current, c.kind), (OptionsHint{c.hint, c.isError}));
        // With no send in flight, a send is blocked exactly when the hint is an error.
        EXPECT_EQ(sendBlocked(false, current, c.kind), c.isError);
        EXPECT_TRUE(sendBlocked(true, current, c.kind)) << "a send in flight blocks every send";
    }
    // The space after the comma is trimmed: the second key is "ticket", not " ticket", or the
    // lookup below would come back empty.
    const CurrentOverrides two = currentOverrides({}, {}, QStringLiteral("branch=main, ticket=BRV-7"));
    EXPECT_EQ(two.overrides.params.size(), 2);
    EXPECT_EQ(two.overrides.params.value(QStringLiteral("ticket")), QStringLiteral("BRV-7"));
    // An empty set of parameters is therefore not proof of an empty field; paramsParsed is what
    // tells the two apart.
    EXPECT_TRUE(currentOverrides({}, {}, QStringLiteral("ticket")).overrides.params.isEmpty())
        << "unparsable parameters travel as none";
}

// Fills in the three values the menus read and leaves the rest of the model at its defaults.
CLIModel cliModel(const QString &id, const QString &name, const QStringList &efforts)
{
    CLIModel model;
    model.id = id;
    model.name = name;
    model.efforts = efforts;
    return model;
}

TEST(SendOptions, MenusComeFromTheRoutesCLIOnItsMac)
{
    Webhook route;
    route.kind = Webhook::Kind::mac;
    route.runner = AIRunner::codex;
    DelegateListener mac;
    CLIHealth codex;
    // Each entry has its own part: "default" holds the efforts for when no model is named, "gpt-6"
    // has efforts that differ from those, and the mini has none. A lookup that picked the wrong
    // entry would thus give a visibly different list.
    codex.models = {
        cliModel(QStringLiteral("default"), QStringLiteral("Default"), {QStringLiteral("medium")}),
        cliModel(QStringLiteral("gpt-6"), QStringLiteral("GPT-6"), {QStringLiteral("low"), QStringLiteral("high")}),
        cliModel(QStringLiteral("gpt-6-mini"), QStringLiteral("GPT-6 mini"), {})};
    // Health is filled in for Codex alone, so a route that runs Claude finds no models on this
    // Mac.
    mac.health.codex = codex;

    // The list comparison also fixes the order: the menu keeps the order in which the Mac reported
    // its models.
    EXPECT_EQ(modelChoices(route, mac),
              (QList<ModelChoice>{{QStringLiteral("gpt-6"), QStringLiteral("GPT-6")},
                                  {QStringLiteral("gpt-6-mini"), QStringLiteral("GPT-6 mini")}}))
        << "the default entry is left out";
    EXPECT_EQ(effortChoices(route, mac, QString()), QStringList{QStringLiteral("medium")})
        << "no typed model, no route model: the default entry's efforts";
    EXPECT_EQ(effortChoices(route, mac, QStringLiteral("gpt-6")),
              (QStringList{QStringLiteral("low"), QStringLiteral("high")}));
    EXPECT_EQ(effortChoices(route, mac, QStringLiteral("  ")), QStringList{QStringLiteral("medium")})
        << "a blank typed model counts as none";
    // An unknown model gets no efforts at all. It does not fall back to the default entry, whose
    // "medium" might not suit it.
    EXPECT_TRUE(effortChoices(route, mac, QStringLiteral("gpt-7")).isEmpty());
    // Completes the order of choice: the typed model first, then the route's, then the default
    // entry. The same call with nothing typed gave "medium" before this line and gives "low" and
    // "high" after it.
    route.model = QStringLiteral("gpt-6");
    EXPECT_EQ(effortChoices(route, mac, QString()), (QStringList{QStringLiteral("low"), QStringLiteral("high")}))
        << "the route's model when none is typed";

    // The other CLI, no Mac, a URL route: no menus.
    route.runner = AIRunner::claude;
    EXPECT_TRUE(modelChoices(route, mac).isEmpty());
    EXPECT_TRUE(effortChoices(route, mac, QString()).isEmpty());
    route.runner = AIRunner::codex;
    // No Mac is passed as nullopt and yields an empty menu, so a caller needs no check of its own
    // before asking.
    EXPECT_TRUE(modelChoices(route, std::nullopt).isEmpty());
    Webhook url;
    EXPECT_TRUE(modelChoices(url, mac).isEmpty());
    // Typing a model this Mac does list is not enough; the route has to be one that runs a CLI
    // there.
    EXPECT_TRUE(effortChoices(url, mac, QStringLiteral("gpt-6")).isEmpty());
}

TEST(SendOptions, ComposerWording)
{
    Webhook route;
    route.kind = Webhook::Kind::mac;
    // The flag switches from the wording for a first instruction to the one that asks for the next
    // step.
    EXPECT_EQ(composerTexts::instructionsPlaceholder(QStringLiteral("Studio"), false),
              QStringLiteral("Instructions for Studio (optional)"));
    EXPECT_EQ(composerTexts::instructionsPlaceholder(QStringLiteral("Studio"), true),
              QStringLiteral("What Studio should do next (optional)"));
    // The two fallbacks differ: an unset model reads "route default", an unset effort just
    // "default". Once the route has values, both placeholders show those instead.
    EXPECT_EQ(composerTexts::modelPlaceholder(route), QString::fromUtf8("Model — route default"));
    EXPECT_EQ(composerTexts::effortPlaceholder(route), QString::fromUtf8("Effort — default"));
    route.model = QStringLiteral("opus");
    route.effort = QStringLiteral("high");
    EXPECT_EQ(composerTexts::modelPlaceholder(route), QString::fromUtf8("Model — opus"));
    EXPECT_EQ(composerTexts::effortPlaceholder(route), QString::fromUtf8("Effort — high"));
    // A URL route's tooltip leaves out model and effort, in line with the hint that refuses them
    // on such a route.
    EXPECT_EQ(composerTexts::optionsTooltip(Webhook::Kind::url), QStringLiteral("Options for this send: parameters"));
    EXPECT_EQ(composerTexts::optionsTooltip(Webhook::Kind::mac),
              QStringLiteral("Options for this send: parameters, model and effort"));
}

// GoogleTest builds a new fixture for each test, so each one starts from the same pinned moment,
// zone and locale.
class SendTimesTest : public ::testing::Test
{
protected:
    // Wednesday 12 March 2025, 10:00 in New York.
    ScopedTimeContext time{"America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                           test::utc("2025-03-12T10:00:00-04:00")};
    // Must stay below time: members are initialised in the order they are declared, so here the
    // clock is already pinned when it is read.
    QDateTime now = TimeContext::now();
};

TEST_F(SendTimesTest, ChipTitle)
{
    EXPECT_EQ(sendTimes::chipTitle(std::nullopt, now), QStringLiteral("Now"));
    EXPECT_EQ(sendTimes::chipTitle(test::utc("2025-03-12T18:00:00-04:00"), now), QStringLiteral("Today 6:00 PM"));
    EXPECT_EQ(sendTimes::chipTitle(test::utc("2025-03-13T09:00:00-04:00"), now), QStringLiteral("Tomorrow 9:00 AM"));
    // A week ahead is past "Tomorrow", so the title changes to the date.
    EXPECT_EQ(sendTimes::chipTitle(test::utc("2025-03-19T09:00:00-04:00"), now), QStringLiteral("Mar 19 9:00 AM"));
    // 23:30 at UTC-4 is 03:30 UTC on the 13th. Comparing UTC dates would wrongly call this
    // "Tomorrow".
    EXPECT_EQ(sendTimes::chipTitle(test::utc("2025-03-12T23:30:00-04:00"), now), QStringLiteral("Today 11:30 PM"))
        << "today in New York though tomorrow in UTC";
}

TEST_F(SendTimesTest, PresetRowsMatchWithinAMinuteEitherSide)
{
    const QList<sendTimes::PresetRow> none = sendTimes::presetRows(std::nullopt, now);
    ASSERT_EQ(none.size(), 4);
    EXPECT_EQ(none[0].title, QStringLiteral("In an hour"));
    // 10:00 plus one hour. This row gives the bare time, while the one for tomorrow also names the
    // day.
    EXPECT_EQ(none[0].detail, QStringLiteral("11:00 AM"));
    EXPECT_EQ(none[2].title, QStringLiteral("Tomorrow morning"));
    EXPECT_EQ(none[2].detail, QStringLiteral("Tomorrow 9:00 AM"));
    for (const sendTimes::PresetRow &row : none) {
        EXPECT_FALSE(row.isOn);
    }
    // Having no time means "Now", which counts neither as a preset nor as a picked time.
    EXPECT_FALSE(sendTimes::customTimePicked(std::nullopt, now));

    // The very moment of the third row, "Tomorrow morning", which the offsets below move away
    // from.
    const QDateTime tomorrow = test::utc("2025-03-13T09:00:00-04:00");
    struct Case
    {
        const char *name;
        qint64 offsetMs;
        bool matches;
    };
    // The difference must be strictly under 60,000 ms in either direction: 59,000 still matches
    // and 60,000 no longer does.
    const Case cases[] = {{"exact", 0, true},
                          {"59 s after", 59'000, true},
                          {"59 s before", -59'000, true},
                          {"60 s after", 60'000, false},
                          {"60 s before", -60'000, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime chosen = tomorrow.addMSecs(c.offsetMs);
        const QList<sendTimes::PresetRow> rows = sendTimes::presetRows(chosen, now);
        EXPECT_EQ(rows[2].isOn, c.matches);
        EXPECT_FALSE(rows[0].isOn || rows[1].isOn || rows[3].isOn);
        // A time is custom exactly when no row is on, so the list always marks either a preset or
        // the picked time, not both.
        EXPECT_EQ(sendTimes::customTimePicked(chosen, now), !c.matches);
    }
}

TEST_F(SendTimesTest, APresetChoiceBecomesAPickedTimeOnceTheClockMovesOn)
{
    const QDateTime inAnHour = sendTimes::presetRows(std::nullopt, now).first().date;
    EXPECT_TRUE(sendTimes::presetRows(inAnHour, now).first().isOn);
    // The presets are worked out again from the new "now": at 10:01 "In an hour" means 11:01, a
    // full 60 seconds from the stored 11:00, so the row no longer matches. The chosen time itself
    // has not moved.
    const QDateTime later = now.addSecs(60);
    EXPECT_FALSE(sendTimes::presetRows(inAnHour, later).first().isOn);
    EXPECT_TRUE(sendTimes::customTimePicked(inAnHour, later));

    const QDateTime tenMinutes = now.addSecs(600);
    EXPECT_TRUE(sendTimes::customTimePicked(tenMinutes, now)) << "a picked time 10 minutes ahead";
    // A chosen time comes back unchanged, not rounded or moved to a preset.
    EXPECT_EQ(sendTimes::pickerTime(tenMinutes, now), tenMinutes);
    EXPECT_EQ(sendTimes::pickerTime(std::nullopt, now), inAnHour) << "the first preset's time when none is chosen";
}

TEST(SendStatus, TheLineByState)
{
    const QString when = QStringLiteral("Tomorrow 9:00 AM");
    struct Case
    {
        State status;
        // An empty string and nullopt both mean that no name is known, and the table has a row for
        // each; both read "an agent".
        std::optional<QString> agent;
        // The values are the text, two flags and the cancel button's title. In this table the
        // first flag is true just for sending, the second just for pending, matching the states in
        // which the line widget shows its shimmer and its "Send now".
        SendStatusLine line;
    };
    // Sent and canceled take the pending text, but with the second flag off, so the function has
    // an answer for them as well.
    const Case cases[] = {
        {State::pending,
         QStringLiteral("Studio"),
         {QString::fromUtf8("Going to Studio · Tomorrow 9:00 AM"), false, true, QStringLiteral("Cancel")}},
        {State::pending,
         QString(),
         {QString::fromUtf8("Going to an agent · Tomorrow 9:00 AM"), false, true, QStringLiteral("Cancel")}},
        {State::sending,
         QStringLiteral("Studio"),
         {QStringLiteral("Sending to Studio"), true, false, QStringLiteral("Cancel")}},
        {State::failed,
         std::nullopt,
         {QStringLiteral("Couldn't send to an agent"), false, false, QStringLiteral("Dismiss")}},
        {State::sent,
         QStringLiteral("Studio"),
         {QString::fromUtf8("Going to Studio · Tomorrow 9:00 AM"), false, false, QStringLiteral("Cancel")}},
        {State::canceled,
         QStringLiteral("Studio"),
         {QString::fromUtf8("Going to Studio · Tomorrow 9:00 AM"), false, false, QStringLiteral("Cancel")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toWire(c.status).toStdString());
        EXPECT_EQ(sendStatusLine(c.status, c.agent, when), c.line);
    }
}

TEST(SendStatus, TimingAndFailureDetail)
{
    ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                           test::utc("2025-03-12T10:00:00-04:00"));
    ScheduledDelegation send;
    send.sendAt = test::utc("2025-03-13T09:00:00-04:00");
    // Without a text of its own the timing is worked out from sendAt; a text passed in, as for a
    // send waiting on a blocker, replaces the time altogether.
    EXPECT_EQ(sendTiming(send, std::nullopt, TimeContext::now()), QStringLiteral("Tomorrow 9:00 AM"));
    EXPECT_EQ(sendTiming(send, QString::fromUtf8("after “Review”"), TimeContext::now()),
              QString::fromUtf8("after “Review”"));

    send.lastError = QStringLiteral("one\ntwo\nthree\nfour");
    // The state is still the default here, so an error text by itself is not enough to show a
    // failure.
    EXPECT_EQ(sendFailureDetail(send), std::nullopt) << "only a failed send shows its error";
    send.status = State::failed;
    // All four lines come back. Cutting to three is left to the label that shows them.
    EXPECT_EQ(sendFailureDetail(send), send.lastError);
    // The optional holds a value here, though an empty one. It must count as no detail, or a
    // failed line would show a blank failure label.
    send.lastError = QString();
    EXPECT_EQ(sendFailureDetail(send), std::nullopt);
    send.lastError = std::nullopt;
    EXPECT_EQ(sendFailureDetail(send), std::nullopt);
}

} // namespace
} // namespace tandro
