// The Workflow pane's and the rollover-rule editor's decisions: rule titles, a new rule, the editor's project and
// "Every task" switches, the weekday picker's rules and its widget under key and mouse, and the footers.
#include "settings/RolloverRuleEditor.h"
#include "settings/WeekdayPicker.h"
#include "settings/WorkflowPane.h"
#include "support/TestSupport.h"
#include "ui/ScriptedPortal.h"
#include "ui/ShortcutAction.h"
#include "ui/SpringAnimation.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Pads n with zeros to twelve decimal digits, the length of a UUID's last group, so 1 gives an id
// ending in 000000000001. The same n gives the same id on each call, whatever the name, and n must
// stay within twelve digits for the text to parse as a UUID.
Project numberedProject(int n, const QString &name)
{
    Project made;
    made.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
    made.name = name;
    made.color = QStringLiteral("blue");
    return made;
}

TEST(WorkflowRules, RuleTitlesNameLiveProjectsInTheOrderChosen)
{
    const Project alpha = numberedProject(1, QStringLiteral("Alpha"));
    const Project beta = numberedProject(2, QStringLiteral("Beta"));
    // Gets an id like the others but is left out of the projects list below, so a rule that holds
    // this id refers to a project that can no longer be looked up.
    const Project gone = numberedProject(3, QStringLiteral("Gone"));
    const QList<Project> projects = {alpha, beta};
    struct Case
    {
        const char *what;
        QList<QUuid> projectIds;
        bool noProject;
        QString title;
    };
    // A rule whose projects have all been deleted must not read "Every task", since its list of
    // ids is not empty: with only gone.id the title falls back to "Chosen projects". That fallback
    // gives way once another part can be named, so the same rule with noProject set reads "No
    // project" alone.
    const QList<Case> cases = {
        {"no projects and not no-project", {}, false, "Every task"},
        {"names in the order chosen", {beta.id, alpha.id}, false, "Beta, Alpha"},
        {"no project comes last", {beta.id, alpha.id}, true, "Beta, Alpha, No project"},
        {"a deleted project is skipped", {gone.id, alpha.id}, false, "Alpha"},
        {"only deleted projects", {gone.id}, false, "Chosen projects"},
        {"only deleted projects and no project", {gone.id}, true, "No project"},
        {"no project alone", {}, true, "No project"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RolloverRule rule;
        rule.projectIds = c.projectIds;
        rule.noProject = c.noProject;
        EXPECT_EQ(rolloverRuleTitle(rule, projects), c.title);
    }
}

TEST(WorkflowRules, ANewRuleCoversEveryTaskSkipsTheWeekendAndMovesOn)
{
    // Two rules are made so that their ids can be compared: each call has to give a fresh,
    // non-null id, or two added rules could not be told apart.
    const RolloverRule first = newRolloverRule();
    const RolloverRule second = newRolloverRule();
    EXPECT_FALSE(first.id.isNull());
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.projectIds.isEmpty());
    EXPECT_FALSE(first.noProject);
    // Days are numbered from 1 for Monday to 7 for Sunday, so this set is Saturday and Sunday. The
    // explanation checked below follows from it: after Friday, 5, the days 6 and 7 are passed over
    // and the next open day is Monday, 1.
    EXPECT_EQ(first.skipDays, (WeekdaySet{6, 7}));
    EXPECT_FALSE(first.staysOverdue);
    EXPECT_EQ(first.explanation(), QStringLiteral("Left undone on Friday, a task moves straight to Monday."));
    EXPECT_EQ(ruleEditorDefaultTitle(true), QStringLiteral("Add"));
    EXPECT_EQ(ruleEditorDefaultTitle(false), QStringLiteral("Save"));
}

TEST(WorkflowRules, ProjectSwitchesKeepTheOrderOfChoosingAndEveryTaskClearsThem)
{
    const QUuid a = numberedProject(1, "A").id;
    const QUuid b = numberedProject(2, "B").id;
    RolloverRule rule = newRolloverRule();
    // withRuleProject returns the changed rule and leaves its argument as it was, so the result
    // has to be assigned back. The two later calls inside expectations drop their results, and
    // therefore both start from the stored order B, A.
    rule = withRuleProject(rule, b, true);
    rule = withRuleProject(rule, a, true);
    EXPECT_EQ(rule.projectIds, (QList<QUuid>{b, a})) << "B then A is stored as B, A";
    EXPECT_FALSE(rule.isForEveryTask());
    // B is already in the list B, A. Choosing it again takes it out of its old place and puts it
    // at the end, giving A, B with no duplicate.
    EXPECT_EQ(withRuleProject(rule, b, true).projectIds, (QList<QUuid>{a, b})) << "choosing again moves it last";
    EXPECT_EQ(withRuleProject(rule, b, false).projectIds, QList<QUuid>{a});

    // With projects and noProject both set, the rule is limited in two ways, and turning "Every
    // task" on has to lift both. The skipped days and the id are not part of that choice and must
    // survive it, so that the result is still the same rule.
    rule.noProject = true;
    EXPECT_EQ(withEveryTask(rule, false), rule) << "turning Every task off changes nothing";
    const RolloverRule every = withEveryTask(rule, true);
    EXPECT_TRUE(every.isForEveryTask());
    EXPECT_EQ(every.skipDays, rule.skipDays);
    EXPECT_EQ(every.id, rule.id);
}

TEST(WorkflowRules, TheWeekKeepsOneOpenDayAndPresetsMatchOnlyTheirExactSet)
{
    // A toggle adds a day that is missing from the skipped set and removes one that is there: 5
    // joins {6, 7}, while 6 leaves it.
    EXPECT_EQ(toggledDay({6, 7}, 5), (WeekdaySet{5, 6, 7}));
    EXPECT_EQ(toggledDay({6, 7}, 6), WeekdaySet{7});

    // Six of the seven days are skipped, so Sunday is the only day a task could still move to.
    // Skipping it too would leave no day at all, which is why it alone is disabled.
    const WeekdaySet six = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(isDayEnabled(six, 7)) << "the one open day cannot be skipped";
    for (int day = 1; day <= 6; ++day) {
        EXPECT_TRUE(isDayEnabled(six, day)) << "a skipped day can always be opened";
    }
    // Five skipped days leave both 6 and 7 open, so either may still be skipped. The limit applies
    // only to the last open day.
    EXPECT_TRUE(isDayEnabled({1, 2, 3, 4, 5}, 7));

    const QList<WeekdayPreset> &presets = weekdayPresets();
    // An assertion that ends the test, because the loop below uses each preset's index to read a
    // list of exactly three expected values.
    ASSERT_EQ(presets.size(), 3);
    struct Case
    {
        WeekdaySet skipped;
        QList<bool> active; // Weekend, Weekdays, None
    };
    // {5, 6, 7} contains the whole weekend and {7} is a part of it, yet neither lights the Weekend
    // preset. A match means equal sets, not an overlap or a superset.
    const QList<Case> cases = {
        {{6, 7}, {true, false, false}}, {{5, 6, 7}, {false, false, false}}, {{1, 2, 3, 4, 5}, {false, true, false}},
        {{}, {false, false, true}},     {{7}, {false, false, false}},
    };
    for (const Case &c : cases) {
        for (qsizetype i = 0; i < presets.size(); ++i) {
            EXPECT_EQ(isPresetActive(presets.at(i), c.skipped), c.active.at(i))
                << presets.at(i).title.toStdString() << " over " << c.skipped.size() << " days";
        }
    }
}

TEST(WorkflowRules, FootersFollowTheSettingsAndTheCompleteWithNoteBinding)
{
    EXPECT_EQ(completionNotesFooter(defaultShortcut(ShortcutAction::completeWithNote)),
              QStringLiteral("Lets a finished task carry a note — what was done, where the result is. An agent can "
                             "leave one, and so can you: Shift+Return completes the selected task and asks for one, "
                             "or press and hold a task's circle."));
    // Without a binding the whole clause about the keys is dropped, and the sentence goes straight
    // on to pressing the circle, so the footer never names a shortcut that does not exist.
    EXPECT_EQ(completionNotesFooter(std::nullopt),
              QStringLiteral("Lets a finished task carry a note — what was done, where the result is. An agent can "
                             "leave one, and so can you: press and hold a task's circle."));

    const QString off = QStringLiteral(
        "Off, a task left undone keeps its day and turns red. On, it moves on to the next day once the day turns.");
    // No settings row is given here, so the expectations below pin the fallback values: completion
    // notes and chains on, rollover off, and with it no rules.
    const WorkflowLook noRow = workflowLook(true, std::nullopt);
    EXPECT_TRUE(noRow.showsStoreSections);
    EXPECT_TRUE(noRow.completionNotes);
    EXPECT_FALSE(noRow.rollover);
    EXPECT_FALSE(noRow.showsRules);
    EXPECT_TRUE(noRow.showChains);
    EXPECT_EQ(noRow.rolloverFooter, off);

    // The three values are set to the opposite of those expected without a row, so each check
    // below can pass only if the look really reads the settings.
    UserSettings settings = UserSettings::defaults(QUuid::createUuid());
    settings.rollover = true;
    settings.completionNotes = false;
    settings.showChains = false;
    const WorkflowLook on = workflowLook(true, settings);
    EXPECT_TRUE(on.showsRules);
    EXPECT_FALSE(on.completionNotes);
    EXPECT_FALSE(on.showChains);
    EXPECT_TRUE(on.rolloverFooter.startsWith(QStringLiteral("A task left undone moves on to the next day")));

    // The same settings are passed again, with rollover on and chains off. The opposite results,
    // no rules and chains shown, prove that the missing Store outweighs what the row says.
    const WorkflowLook signedOut = workflowLook(false, settings);
    EXPECT_FALSE(signedOut.showsStoreSections);
    EXPECT_TRUE(signedOut.showChains) << "without a Store chains show on";
    EXPECT_FALSE(signedOut.showsRules);
}

// GoogleTest builds a new fixture object for each test, so the days one test skips and the focus
// it sets never reach the next.
class WeekdayPickerWidget : public ::testing::Test
{
protected:
    WeekdayPicker picker{26};
};

TEST_F(WeekdayPickerWidget, SpaceAndClicksToggleDaysAndTheLastOpenDayIsDisabled)
{
    picker.setSkipped(weekendDays());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Attached only after the opening set is in place, so the count of one checked below belongs
    // to the key press alone.
    QSignalSpy edits(&picker, &WeekdayPicker::skippedEdited);

    EXPECT_TRUE(picker.chip(0)->isActive());
    EXPECT_FALSE(picker.chip(2)->isActive());
    picker.dayButton(1)->setFocus();
    QTest::keyClick(picker.dayButton(1), Qt::Key_Space);
    EXPECT_EQ(picker.skipped(), (WeekdaySet{1, 6, 7}));
    EXPECT_FALSE(picker.chip(0)->isActive()) << "Weekend is active only for exactly Saturday and Sunday";
    ASSERT_EQ(edits.size(), 1);

    // Monday, Saturday and Sunday are skipped by now. Adding Tuesday to Thursday gives {1, 2, 3,
    // 4, 6, 7}, six days, which leaves Friday as the last open day.
    for (int day = 2; day <= 4; ++day) {
        QTest::mouseClick(picker.dayButton(day), Qt::LeftButton);
    }
    EXPECT_EQ(picker.skipped().size(), 6u);
    EXPECT_FALSE(picker.dayButton(5)->isEnabled());
    QTest::mouseClick(picker.dayButton(5), Qt::LeftButton);
    EXPECT_EQ(picker.skipped().size(), 6u) << "a disabled day takes no click";
    QTest::mouseClick(picker.dayButton(3), Qt::LeftButton);
    EXPECT_TRUE(picker.dayButton(5)->isEnabled()) << "opening a skipped day enables the other again";

    // A preset replaces the whole set instead of adding to it: "None" empties the five days still
    // skipped, and "Weekdays" then sets exactly Monday to Friday.
    QTest::mouseClick(picker.chip(2), Qt::LeftButton);
    EXPECT_TRUE(picker.skipped().empty());
    EXPECT_TRUE(picker.chip(2)->isActive());
    QTest::mouseClick(picker.chip(1), Qt::LeftButton);
    EXPECT_EQ(picker.skipped(), workdays());
}

TEST(WeekdayPickerMotion, AChangeSpringsToItsNewLookAndReducedMotionSkipsTheSpring)
{
    // Declared before the picker and so destroyed after it, which keeps the driver in place for as
    // long as the picker's animations exist. Their time moves only when the test calls step.
    test::ManualAnimationDriver animations;
    WeekdayPicker picker(26, nullptr, &test::usualMotion());
    picker.setSkipped(weekendDays());
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // The set the editor opens with shows at once.
    EXPECT_DOUBLE_EQ(picker.dayButton(6)->circleOpacity(), 0.14);
    EXPECT_DOUBLE_EQ(picker.chip(0)->fillOpacity(), 0.1);

    // Monday skipped: its state changes at once, its look springs from open to skipped; "Weekend" lets go.
    QTest::mouseClick(picker.dayButton(1), Qt::LeftButton);
    EXPECT_TRUE(picker.dayButton(1)->isSkipped());
    EXPECT_FALSE(picker.chip(0)->isActive());
    // No time has passed yet, so the circle still has the open look, 0.04, although isSkipped
    // already answers true. A skipped day rests at 0.14.
    EXPECT_DOUBLE_EQ(picker.dayButton(1)->circleOpacity(), 0.04);
    // Qt starts the first animations on the test's clock through two queued calls: let both arrive, so that the
    // step below moves them.
    test::drainEvents();
    animations.step(40ms);
    // Both bounds are strict, so the step has to land inside the movement. A change that jumped to
    // its end, or one that never started, would fail here.
    EXPECT_GT(picker.dayButton(1)->skippedLook(), 0.0);
    EXPECT_LT(picker.dayButton(1)->skippedLook(), 1.0);
    EXPECT_GT(picker.chip(0)->activeLook(), 0.0);
    EXPECT_LT(picker.chip(0)->activeLook(), 1.0);
    // Long enough for the spring to come to rest. The exact comparisons below also require it to
    // finish on its target value, not merely near it.
    animations.step(2s);
    EXPECT_EQ(picker.dayButton(1)->lookMotion()->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(picker.dayButton(1)->circleOpacity(), 0.14);
    EXPECT_DOUBLE_EQ(picker.chip(0)->fillOpacity(), 0.04);

    // A chip springs the days it changes and itself.
    QTest::mouseClick(picker.chip(2), Qt::LeftButton);
    animations.step(40ms);
    EXPECT_GT(picker.dayButton(7)->skippedLook(), 0.0);
    EXPECT_LT(picker.dayButton(7)->skippedLook(), 1.0);
    EXPECT_LT(picker.chip(2)->activeLook(), 1.0);
    animations.step(2s);
    EXPECT_DOUBLE_EQ(picker.dayButton(7)->circleOpacity(), 0.04);
    EXPECT_DOUBLE_EQ(picker.chip(2)->fillOpacity(), 0.1);

    const auto reduced = test::ReducedMotion::make();
    // GTEST_SKIP returns from the test, so the spring checks above have already run by then.
    // Checks that do not need the portal belong above this point, or they are lost where no bus
    // can be started.
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    // The picker gets a raw pointer into reduced, which is declared first and therefore outlives
    // it.
    WeekdayPicker still(26, nullptr, reduced->motion.get());
    still.setSkipped(weekendDays());
    still.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&still));
    QTest::mouseClick(still.chip(1), Qt::LeftButton);
    // No step follows the click, so the test's clock stands still. The final opacities can be
    // there only because the change was applied without a spring.
    EXPECT_EQ(still.dayButton(1)->lookMotion()->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(still.dayButton(1)->circleOpacity(), 0.14);
    EXPECT_DOUBLE_EQ(still.dayButton(7)->circleOpacity(), 0.04);
    EXPECT_DOUBLE_EQ(still.chip(1)->fillOpacity(), 0.1);
    EXPECT_DOUBLE_EQ(still.chip(0)->fillOpacity(), 0.04);
}

TEST_F(WeekdayPickerWidget, DaysAreNamedInFullWithTheirStateAsValueMondayFirst)
{
    // One skipped day among seven is enough to see both states, and it shows that each button
    // reports its own day and not a state shared by the week.
    picker.setSkipped({7});
    for (int day = 1; day <= 7; ++day) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(picker.dayButton(day));
        ASSERT_NE(face, nullptr);
        // Days count from 1 but the list of names from 0, hence the minus one: day 1 reads the
        // entry at 0, Monday.
        EXPECT_EQ(face->text(QAccessible::Name), weekdayNames().at(day - 1));
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Value), day == 7 ? QStringLiteral("Skipped") : QStringLiteral("Open"));
        // The state is exposed twice, as the value text and as the checked flag, and the two have
        // to agree for assistive tools that read only one of them.
        EXPECT_EQ(face->state().checked, day == 7);
    }
    EXPECT_EQ(picker.dayButton(1)->accessibleName(), QStringLiteral("Monday"));
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(picker.chip(i));
        EXPECT_EQ(face->text(QAccessible::Name), weekdayPresets().at(i).title);
    }
}

} // namespace
} // namespace tandro
