// User settings: defaults for missing keys, strict present values, and the patch of changed fields.
#include "model/UserSettings.h"

#include "TaskListFixtures.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace listtest;

// Pins how user settings travel to and from JSON and how a patch is worked out between two
// settings values. Decoding tests feed literal objects to fromJson, and encoding tests pass toJson
// output back through it, so both directions have to agree. Patch tests edit a copy of a base
// value and hand the edited value first and the base second to fromChanges. The owner below is
// shared throughout; its lower-case text reads as the same id as the upper-case form the encoder
// writes.
const QUuid Owner(QStringLiteral("cccccccc-0000-4000-8000-000000000003"));

// A row holding just the owner and a row with an explicit null under every other key must both
// equal the defaults, so the decoder has to treat null and a missing key alike. The second row
// also spells the owner in capitals, which must not matter when ids are compared.
TEST(UserSettingsJson, MissingRowAndMissingKeysMeanTheDefaults)
{
    const UserSettings defaults = UserSettings::defaults(Owner);
    EXPECT_TRUE(defaults.filterOrder.isEmpty());
    EXPECT_TRUE(defaults.hiddenFilters.isEmpty());
    EXPECT_TRUE(defaults.showChains && defaults.deleteDoneFiles && defaults.scheduleDelegate &&
                defaults.completionNotes);
    EXPECT_FALSE(defaults.timeZone.has_value());
    EXPECT_FALSE(defaults.rollover);
    EXPECT_TRUE(defaults.rolloverRules.isEmpty());

    for (const char *json :
         {R"({"user_id":"cccccccc-0000-4000-8000-000000000003"})",
          R"({"user_id":"CCCCCCCC-0000-4000-8000-000000000003","filter_order":null,"hidden_filters":null,
              "show_chains":null,"delete_done_files":null,"schedule_delegate":null,"completion_notes":null,
              "time_zone":null,"rollover":null,"rollover_rules":null})"}) {
        SCOPED_TRACE(json);
        EXPECT_EQ(UserSettings::fromJson(test::object(json)), defaults);
    }
}

// The fallback to defaults stops at missing and null: a value that is present with the wrong type
// must throw instead of quietly becoming the default. The owner has no default, so the first row
// fails although its rollover value is valid.
TEST(UserSettingsJson, PresentValuesMustDecode)
{
    struct Case
    {
        const char *name;
        const char *json;
    };
    const Case cases[] = {
        {"no owner", R"({"rollover":true})"},
        {"owner is no UUID", R"({"user_id":"me"})"},
        {"order holds a number", R"({"user_id":"cccccccc-0000-4000-8000-000000000003","filter_order":[1]})"},
        {"switch as text", R"({"user_id":"cccccccc-0000-4000-8000-000000000003","show_chains":"yes"})"},
        {"zone as number", R"({"user_id":"cccccccc-0000-4000-8000-000000000003","time_zone":1})"},
        {"rule that is no object", R"({"user_id":"cccccccc-0000-4000-8000-000000000003","rollover_rules":[1]})"},
        {"rule without id", R"({"user_id":"cccccccc-0000-4000-8000-000000000003","rollover_rules":[{}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(UserSettings::fromJson(test::object(c.json)), DecodeError);
    }
}

TEST(UserSettingsJson, EncodesEveryKeyAndLeavesAnUnsetZoneOut)
{
    UserSettings settings = UserSettings::defaults(Owner);
    settings.filterOrder = {QStringLiteral("all"), QStringLiteral("active")};
    RolloverRule rule;
    rule.id = uuid(7);
    rule.skipDays = weekendDays();
    settings.rolloverRules = {rule};

    const QJsonObject json = settings.toJson();
    // The settings have ten keys and the unset zone is dropped, which leaves nine. A new key in
    // the encoder changes this count.
    EXPECT_EQ(json.size(), 9);
    EXPECT_FALSE(json.contains(QLatin1String("time_zone")));
    EXPECT_EQ(json.value(QLatin1String("user_id")).toString(), QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003"));
    // The dropped zone must read back as unset, and the rule with its skip days must survive the
    // trip unchanged.
    EXPECT_EQ(UserSettings::fromJson(json), settings);

    settings.timeZone = QStringLiteral("Europe/Berlin");
    EXPECT_EQ(settings.toJson().value(QLatin1String("time_zone")).toString(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(UserSettings::fromJson(settings.toJson()), settings);
}

TEST(UserSettingsPatchTest, ChangedFields)
{
    using Key = UserSettingsKey;
    // The base has two filters, a zone and a rule with two projects, so that the cases below have
    // something to reorder, clear or append to.
    const UserSettings base = [] {
        UserSettings settings = UserSettings::defaults(Owner);
        settings.filterOrder = {QStringLiteral("active"), QStringLiteral("all")};
        settings.timeZone = QStringLiteral("Europe/Berlin");
        RolloverRule rule;
        rule.id = uuid(7);
        rule.projectIds = {uuid(1), uuid(2)};
        rule.skipDays = {6, 7};
        settings.rolloverRules = {rule};
        return settings;
    }();
    struct Case
    {
        const char *name;
        std::function<void(UserSettings &)> change;
        QSet<Key> expected;
    };
    const Case cases[] = {
        {"nothing", [](UserSettings &) {}, {}},
        {"rollover on", [](UserSettings &s) { s.rollover = true; }, {Key::rollover}},
        {"filters reordered",
         [](UserSettings &s) {
             // The same two filters as in the base, swapped. Order is part of the value here, so
             // this counts as a change.
             s.filterOrder = {QStringLiteral("all"), QStringLiteral("active")};
         },
         {Key::filterOrder}},
        {"only the owner", [](UserSettings &s) { s.userId = uuid(1); }, {}},
        {"skip days given in another order",
         [](UserSettings &s) {
             // Goes through fromJson because the decoder has to bring [7,6] and the base's {6,7}
             // to equal values. The rule id and the project ids match the base, in the same order,
             // so the skip days are the sole difference and no field may be reported.
             s.rolloverRules[0] = RolloverRule::fromJson(test::object(
                 R"({"id":"00000000-0000-4000-8000-000000000007","skip_days":[7,6],
                     "project_ids":["00000000-0000-4000-8000-000000000001","00000000-0000-4000-8000-000000000002"]})"));
         },
         {}},
        {"project ids in another order",
         [](UserSettings &s) {
             // Unlike skip days, project ids keep their order, so swapping them marks the rules as
             // changed.
             s.rolloverRules[0].projectIds = {uuid(2), uuid(1)};
         },
         {Key::rolloverRules}},
        {"a rule added", [](UserSettings &s) { s.rolloverRules.append(s.rolloverRules[0]); }, {Key::rolloverRules}},
        {"zone cleared", [](UserSettings &s) { s.timeZone.reset(); }, {Key::timeZone}},
        {"two switches",
         [](UserSettings &s) {
             s.showChains = false;
             s.completionNotes = false;
         },
         {Key::showChains, Key::completionNotes}},
        {"hidden filter", [](UserSettings &s) { s.hiddenFilters = {QStringLiteral("backlog")}; }, {Key::hiddenFilters}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so no change carries over into the next row.
        UserSettings changed = base;
        c.change(changed);
        const UserSettingsPatch patch = UserSettingsPatch::fromChanges(changed, base);
        EXPECT_EQ(patch.fields, c.expected);
        // The patch carries the complete edited settings, not just the changed fields. In the
        // owner case the field set is empty while the settings still hold the new owner.
        EXPECT_EQ(patch.settings, changed);
    }
}

TEST(UserSettingsPatchTest, EncodesOwnerAndChangedKeysOnly)
{
    UserSettings previous = UserSettings::defaults(Owner);
    previous.timeZone = QStringLiteral("Europe/Berlin");
    UserSettings changed = previous;
    changed.showChains = false;
    changed.rollover = true;
    // The zone is set on both sides and therefore stays out. The owner is written even though it
    // is never reported as a changed field.
    EXPECT_EQ(
        UserSettingsPatch::fromChanges(changed, previous).toJson(),
        test::object(R"({"user_id":"CCCCCCCC-0000-4000-8000-000000000003","show_chains":false,"rollover":true})"));

    // Starting again from the previous value drops the two switches set above, which would
    // otherwise show up among the keys of the second patch.
    changed = previous;
    changed.timeZone.reset();
    RolloverRule rule;
    rule.id = QUuid(QStringLiteral("dddddddd-0000-4000-8000-000000000004"));
    rule.projectIds = {QUuid(QStringLiteral("EEEEEEEE-0000-4000-8000-000000000005"))};
    changed.rolloverRules = {rule};
    const QJsonObject json = UserSettingsPatch::fromChanges(changed, previous).toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(json.keys(), (QStringList{"rollover_rules", "time_zone", "user_id"}));
    // A patch writes a cleared zone as an explicit null, whereas the full encoding leaves the key
    // out. Without the null, a cleared zone would look the same as an unchanged one.
    EXPECT_TRUE(json.value(QLatin1String("time_zone")).isNull());
    const QJsonObject written = json.value(QLatin1String("rollover_rules")).toArray().first().toObject();
    // Project ids are written in lower case and the rule's own id in upper case. Each id starts
    // from text in the opposite case, so the result comes from the encoder and not from the input.
    EXPECT_EQ(written.value(QLatin1String("project_ids")).toArray(),
              QJsonArray{QStringLiteral("eeeeeeee-0000-4000-8000-000000000005")});
    EXPECT_EQ(written.value(QLatin1String("id")).toString(), QStringLiteral("DDDDDDDD-0000-4000-8000-000000000004"));
}

} // namespace
} // namespace tandro
