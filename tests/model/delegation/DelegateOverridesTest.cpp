// The twin validations of send overrides and route drafts, and the clean-up of parameter maps.
#include "model/delegation/DelegateOverrides.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Runs the same model, effort and parameters through two validators, one for a single send and one
// for a stored route draft, and compares the exact sentence each returns, with nothing meaning
// valid. The shared table makes their differences visible: a send tidies its input before judging
// it, while a draft judges model padding kindly but takes effort and parameters as typed. Later
// tests cover the draft's name, which is checked first, and the cleaning of parameter maps. The
// sentences are held here as literal text, so a change of wording must be made in both places.
constexpr QLatin1StringView WrongKind("Model and effort only apply to Claude Code or Codex routes.");
const QString &badModel()
{
    // The text contains an em dash, which Latin-1 cannot represent, so it has to be a QString and
    // not a QLatin1StringView like its neighbours. Being static, it outlives the call and can be
    // returned by reference.
    static const QString text =
        QStringLiteral("A model id is letters, digits and . _ : / - [ ] \u2014 like opus or gpt-6-sol.");
    return text;
}
constexpr QLatin1StringView BadEffort("An effort is one lowercase word, like high.");
constexpr QLatin1StringView TooMany("At most 20 parameters.");
constexpr QLatin1StringView NoName("Give it a name.");

// The name is quoted exactly as the validator saw it, including padding or a line break, so the
// draft's answer for " branch " keeps both spaces.
QString badName(const QString &name)
{
    return QStringLiteral("\u201C") + name +
           QStringLiteral("\u201D \u2014 parameter names are lowercase letters, "
                          "digits and _.");
}
// The advice differs between the two validators, so each has its own helper; using the wrong one
// would make a correct refusal look like a failure.
QString sendCredential(const QString &name)
{
    return QStringLiteral("\u201C") + name +
           QStringLiteral("\u201D looks like a credential. Put it in the route's secret, not a parameter.");
}
QString routeCredential(const QString &name)
{
    return QStringLiteral("\u201C") + name +
           QStringLiteral("\u201D looks like a credential. Use the route's secret "
                          "for that.");
}
QString tooLong(const QString &name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D is longer than 1000 characters.");
}

// Pads the index to two digits, so count 21 gives p00 to p20: distinct, valid names that sort in
// numeric order. Up to 100 names keep that width.
ParamMap numbered(int count, const QString &value = QStringLiteral("v"))
{
    ParamMap params;
    for (int i = 0; i < count; ++i) {
        params.insert(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), value);
    }
    return params;
}

// Takes the map by value, so the caller's map stays as it is. The count grows by one only when the
// name is new, which holds for "zz" and "Bad" beside p00 to p19.
ParamMap with(ParamMap params, const QString &name, const QString &value)
{
    params.insert(name, value);
    return params;
}

// One character over the limit of 1000 that a send applies to a value.
QString value1001()
{
    return QString(1001, u'x');
}
// Exactly at the limit for a name, 1 + 39 = 40 characters; adding one more in the table makes it
// invalid.
QString name40()
{
    return QStringLiteral("a") + QString(39, u'b');
}
// Exactly at the limit for a model, 1 + 79 = 80 characters. The letter in front keeps the first
// character valid, so length alone decides the case of 81.
QString model80()
{
    return QStringLiteral("m") + QString(79, u'1');
}

// Each case is checked both as one send's overrides (for a route of `kind`) and as a route draft of that kind
// named "Route", each with its own expected answer.
struct Case
{
    const char *name;
    // On a url route a send refuses any model or effort before looking at its form, so "-bad" gets
    // the wrong-kind sentence. A draft of that kind accepts the same values without complaint.
    Webhook::Kind kind;
    // Model padding, no-break spaces included, is trimmed by both validators, but a line break at
    // either end is refused by both.
    QString model;
    // A send trims and lowercases the effort, so "High" and " high " pass; a draft wants the final
    // form and refuses both. Sixteen letters are allowed, seventeen are not.
    QString effort;
    // Credential words are matched inside longer names, so "tokenizer" and "secretary" are
    // refused. A bare "key" is not enough, which lets "monkey" and "keyboard" through.
    ParamMap params;
    // Parameters are cleaned first, so a blank pair does not count towards the 20. They are then
    // judged one by one in name order, each for name, credential and length, so "a" with a long
    // value is reported before "b_token", and "b_token" before "z".
    std::optional<QString> send;
    // A draft works on the raw map: the blank pair makes 21, and a padded name is a bad name. It
    // has no limit on value length, so the 1001 characters pass and "b_token" is the first
    // complaint.
    std::optional<QString> draft;
};

TEST(Validation, SendOptionsAndRouteDrafts)
{
    using K = Webhook::Kind;
    const std::nullopt_t ok = std::nullopt;
    // The rows with two faults fix the order of the checks. Model comes before effort, and a bad
    // name comes before the count, so 21 parameters with one called "Bad" report the name. The
    // 1000 emoji take 2000 UTF-16 units in a QString and still pass, so length must be counted in
    // whole characters and not with size().
    const Case cases[] = {
        {"nothing given, url", K::url, {}, {}, {}, ok, ok},
        {"nothing given, mac", K::mac, {}, {}, {}, ok, ok},
        {"model on a url route", K::url, QStringLiteral("  opus "), {}, {}, WrongKind, ok},
        {"effort on a url route", K::url, {}, QStringLiteral("high"), {}, WrongKind, ok},
        {"bad model on a url route", K::url, QStringLiteral("-bad"), {}, {}, WrongKind, ok},
        {"model opus", K::mac, QStringLiteral("opus"), {}, {}, ok, ok},
        {"model gpt-6-sol", K::mac, QStringLiteral("gpt-6-sol"), {}, {}, ok, ok},
        {"model with slash and tag", K::mac, QStringLiteral("org/model:tag"), {}, {}, ok, ok},
        {"model with bracketed suffix", K::mac, QStringLiteral("claude-opus-4[1m]"), {}, {}, ok, ok},
        {"model padded", K::mac, QStringLiteral("\topus  "), {}, {}, ok, ok},
        {"model of 80", K::mac, model80(), {}, {}, ok, ok},
        {"model padded with no-break spaces", K::mac, QStringLiteral("\u00A0opus\u202F"), {}, {}, ok, ok},
        {"model of 81", K::mac, model80() + u'1', {}, {}, badModel(), badModel()},
        {"model starting with a hyphen", K::mac, QStringLiteral("-opus"), {}, {}, badModel(), badModel()},
        {"model with a space inside", K::mac, QStringLiteral("op us"), {}, {}, badModel(), badModel()},
        {"model with a trailing line break", K::mac, QStringLiteral("opus\n"), {}, {}, badModel(), badModel()},
        {"model with a leading line break", K::mac, QStringLiteral("\nopus"), {}, {}, badModel(), badModel()},
        {"effort High", K::mac, {}, QStringLiteral("High"), {}, ok, BadEffort},
        {"effort with a space inside", K::mac, {}, QStringLiteral("very high"), {}, BadEffort, BadEffort},
        {"effort of 17 letters", K::mac, {}, QString(17, u'a'), {}, BadEffort, BadEffort},
        {"effort of 16 letters", K::mac, {}, QString(16, u'a'), {}, ok, ok},
        {"effort with a trailing line break", K::mac, {}, QStringLiteral("high\n"), {}, BadEffort, BadEffort},
        {"effort padded", K::mac, {}, QStringLiteral(" high "), {}, ok, BadEffort},
        {"model checked before effort",
         K::mac,
         QStringLiteral("op us"),
         QStringLiteral("x y"),
         {},
         badModel(),
         badModel()},
        {"param Branch",
         K::url,
         {},
         {},
         ParamMap{{QStringLiteral("Branch"), QStringLiteral("main")}},
         badName(QStringLiteral("Branch")),
         badName(QStringLiteral("Branch"))},
        {"param starting with a digit",
         K::url,
         {},
         {},
         ParamMap{{QStringLiteral("1st"), QStringLiteral("x")}},
         badName(QStringLiteral("1st")),
         badName(QStringLiteral("1st"))},
        {"param name of 41",
         K::mac,
         {},
         {},
         ParamMap{{name40() + u'c', QStringLiteral("x")}},
         badName(name40() + u'c'),
         badName(name40() + u'c')},
        {"param name of 40", K::mac, {}, {}, ParamMap{{name40(), QStringLiteral("x")}}, ok, ok},
        {"param name with a trailing line break",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("branch\n"), QStringLiteral("x")}},
         badName(QStringLiteral("branch\n")),
         badName(QStringLiteral("branch\n"))},
        {"api_key",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("api_key"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("api_key")),
         routeCredential(QStringLiteral("api_key"))},
        {"apikey",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("apikey"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("apikey")),
         routeCredential(QStringLiteral("apikey"))},
        {"private_key",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("private_key"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("private_key")),
         routeCredential(QStringLiteral("private_key"))},
        {"my_token",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("my_token"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("my_token")),
         routeCredential(QStringLiteral("my_token"))},
        {"tokenizer",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("tokenizer"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("tokenizer")),
         routeCredential(QStringLiteral("tokenizer"))},
        {"secretary",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("secretary"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("secretary")),
         routeCredential(QStringLiteral("secretary"))},
        {"monkey and keyboard",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("monkey"), QStringLiteral("x")}, {QStringLiteral("keyboard"), QStringLiteral("y")}},
         ok,
         ok},
        {"long value a before b_token",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("a"), value1001()}, {QStringLiteral("b_token"), QStringLiteral("x")}},
         tooLong(QStringLiteral("a")),
         routeCredential(QStringLiteral("b_token"))},
        {"b_token before long value z",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("z"), value1001()}, {QStringLiteral("b_token"), QStringLiteral("x")}},
         sendCredential(QStringLiteral("b_token")),
         routeCredential(QStringLiteral("b_token"))},
        {"value of 1001",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("notes"), value1001()}},
         tooLong(QStringLiteral("notes")),
         ok},
        {"value of 1000 emoji",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral("notes"), QStringLiteral("\U0001F600").repeated(1000)}},
         ok,
         ok},
        {"21 with one blank value",
         K::mac,
         {},
         {},
         with(numbered(20), QStringLiteral("zz"), QStringLiteral("  ")),
         ok,
         TooMany},
        {"21 valid", K::mac, {}, {}, numbered(21), TooMany, TooMany},
        {"21 with a bad name",
         K::mac,
         {},
         {},
         with(numbered(20), QStringLiteral("Bad"), QStringLiteral("x")),
         badName(QStringLiteral("Bad")),
         badName(QStringLiteral("Bad"))},
        {"padded name and value",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral(" branch "), QStringLiteral(" main ")}},
         ok,
         badName(QStringLiteral(" branch "))},
        {"blank name and value are dropped",
         K::mac,
         {},
         {},
         ParamMap{{QStringLiteral(" "), QStringLiteral(" ")}},
         ok,
         badName(QStringLiteral(" "))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DelegateOverrides overrides{c.model, c.effort, c.params};
        EXPECT_EQ(validateSendOptions(overrides, c.kind), c.send);
        RouteDraft draft;
        // A draft without a name would fail on that alone and hide the answer under test, so it
        // gets a valid one.
        draft.name = QStringLiteral("Route");
        draft.kind = c.kind;
        draft.model = c.model;
        draft.effort = c.effort;
        draft.params = c.params;
        EXPECT_EQ(validateRouteDraft(draft), c.draft);
    }
}

TEST(Validation, RouteDraftNeedsANameFirst)
{
    // Blank here covers line breaks, tabs and no-break spaces as well as the empty name.
    for (const QString &name : {QString(), QStringLiteral(" \n\t "), QStringLiteral("\u00A0")}) {
        RouteDraft draft;
        draft.name = name;
        draft.kind = Webhook::Kind::mac;
        // A second fault on purpose: the name sentence must still be the one returned, which
        // proves that the name is checked before the model.
        draft.model = QStringLiteral("-bad");
        EXPECT_EQ(validateRouteDraft(draft), NoName);
    }
    RouteDraft named;
    // Line breaks around a name are tolerated, unlike those around a model or an effort.
    named.name = QStringLiteral("\n Build \n");
    EXPECT_EQ(validateRouteDraft(named), std::nullopt);
}

TEST(CleanParams, TrimsAndDropsBlankPairs)
{
    // A pair is dropped when either side is blank after trimming: "empty" loses its blank value,
    // and "orphan" goes because its name is blank.
    const ParamMap cleaned = cleanParams(ParamMap{{QStringLiteral(" branch\t"), QStringLiteral("  main ")},
                                                  {QStringLiteral("empty"), QStringLiteral(" \t")},
                                                  {QStringLiteral("  "), QStringLiteral("orphan")},
                                                  {QStringLiteral("note"), QStringLiteral(" line\n")}});
    // Line breaks are not part of the trim.
    EXPECT_EQ(cleaned, (ParamMap{{QStringLiteral("branch"), QStringLiteral("main")},
                                 {QStringLiteral("note"), QStringLiteral("line\n")}}));

    // "a" and " a" are different keys going in but the same key once trimmed. The test asks for
    // one surviving entry and leaves open which of the two values it holds, so callers should not
    // rely on either.
    const ParamMap collided =
        cleanParams(ParamMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral(" a"), QStringLiteral("2")}});
    // Stops the test here if the size is wrong, since the check that follows means little without
    // it.
    ASSERT_EQ(collided.size(), 1);
    EXPECT_TRUE(collided.contains(QStringLiteral("a")));
}

} // namespace
} // namespace tandro
