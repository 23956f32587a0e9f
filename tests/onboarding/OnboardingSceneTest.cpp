// The onboarding's illustrations: what each shows at every stage and between two stages, that they fit their frame
// unclipped, and the stage clock on a test clock: its timing, reduced motion, a step change, hiding. Pictures of the
// five at their final stage go into the build folder (scene-<step>-light.png and -dark.png).
#include "onboarding/OnboardingScene.h"
#include "onboarding/DemoScenes.h"

#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/ScriptedPortal.h"
#include "ui/Symbols.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontMetricsF>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using SceneKind = SceneItem::Kind;

// Listed in the order of the raw values, 0 to 4, by which nameOf() and the surface counts below
// index their tables. The tests that loop over the steps see only what stands here, so a new step
// has to be added by hand.
constexpr OnboardingStep AllSteps[] = {OnboardingStep::tasks, OnboardingStep::agents, OnboardingStep::drafts,
                                       OnboardingStep::results, OnboardingStep::analytics};

const char *nameOf(OnboardingStep step)
{
    // Indexed by raw value without a bounds check: the order must match the enum's, and a new step
    // needs its name here before nameOf() is called with it.
    const char *names[] = {"tasks", "agents", "drafts", "results", "analytics"};
    return names[rawValue(step)];
}

// `elapsed` is the time in seconds since the stage began. The default of infinity puts every
// transition at its end, so a call without it gives the settled stage, while a small value such as
// 0.05 catches a transition midway.
SceneDescription at(OnboardingStep step, int stage, double elapsed = std::numeric_limits<double>::infinity())
{
    return DemoScenes::describe(step, SceneMoment{stage, elapsed});
}

// The first item of `kind` showing `text` (texts) or belonging to `owner` (the rest).
const SceneItem *find(const SceneDescription &items, SceneKind kind, const QString &key,
                      const std::function<bool(const SceneItem &)> &also = {})
{
    // The result points into `items`, so a caller must keep the description in a local for as long
    // as it uses the item. Hidden items match too unless `also` rules them out, which lets a test
    // check the scale or trim of something not yet showing.
    for (const SceneItem &item : items) {
        // A text is known by its words and the other kinds by their owner, often a row's title.
        // Looking for a text by its owner, or for an icon by a label that isn't its owner, finds
        // nothing.
        const bool matches = kind == SceneKind::text ? item.text == key : item.owner == key;
        if (item.kind == kind && matches && (!also || also(item))) {
            return &item;
        }
    }
    return nullptr;
}

// Whether a text shows (an item of it is visible).
bool shows(const SceneDescription &items, const QString &text)
{
    // A hidden match doesn't end the search: the same words may stand in the description more than
    // once, and one visible item is enough.
    for (const SceneItem &item : items) {
        if (item.kind == SceneKind::text && item.text == text && item.isVisible()) {
            return true;
        }
    }
    return false;
}

// Like find() for visible items, but a miss is recorded as a test failure. Use it only where the
// item must be there; for an expected absence use anyVisible() or shows(), which report nothing.
const SceneItem &visible(const SceneDescription &items, SceneKind kind, const QString &key)
{
    // Returned after a miss so that the caller's reference stays valid. It is static because the
    // reference outlives the call. A function that returns a value can't use ASSERT_NE, so the
    // test goes on and compares against this default item.
    static const SceneItem none;
    const SceneItem *item = find(items, kind, key, [](const SceneItem &candidate) { return candidate.isVisible(); });
    EXPECT_NE(item, nullptr) << "nothing visible for " << key.toStdString();
    return item != nullptr ? *item : none;
}

bool anyVisible(const SceneDescription &items, SceneKind kind, const QString &key)
{
    return find(items, kind, key, [](const SceneItem &item) { return item.isVisible(); }) != nullptr;
}

TEST(DemoScenes, StageZeroShowsOnlyTheEmptyCards)
{
    // By raw value: tasks, drafts and results begin with one card each, agents and analytics with
    // none.
    const int surfaces[] = {1, 0, 1, 1, 0};
    for (const OnboardingStep step : AllSteps) {
        SCOPED_TRACE(nameOf(step));
        int count = 0;
        // Checking the kind and counting belong together: the first rules out anything but
        // surfaces, the second catches a missing card or one too many.
        for (const SceneItem &item : at(step, 0)) {
            if (item.isVisible()) {
                EXPECT_EQ(item.kind, SceneKind::surface) << item.owner.toStdString() << " " << item.text.toStdString();
                ++count;
            }
        }
        EXPECT_EQ(count, surfaces[rawValue(step)]);
    }
}

TEST(DemoScenes, TasksComeInOneByOneAndTheFirstGetsDone)
{
    const QString rows[] = {QStringLiteral("Send the proposal"), QStringLiteral("Plan the launch"),
                            QStringLiteral("Renew passport")};
    for (int stage = 0; stage <= 4; ++stage) {
        SCOPED_TRACE(stage);
        const SceneDescription scene = at(OnboardingStep::tasks, stage);
        for (int row = 0; row < 3; ++row) {
            // Row r enters at stage r + 1, so stage 2 shows rows 0 and 1 but not row 2. Stage 4
            // brings no further row; it completes the first one.
            EXPECT_EQ(shows(scene, rows[row]), stage >= row + 1) << rows[row].toStdString();
        }
    }
    const SceneDescription last = at(OnboardingStep::tasks, 4);
    const SceneItem &done = visible(last, SceneKind::text, rows[0]);
    EXPECT_TRUE(done.struck);
    EXPECT_EQ(done.color.ink, SceneInk::secondary);
    // The icon is looked up by the row's title, which is its owner, so this also ties each status
    // to its own row.
    EXPECT_EQ(visible(last, SceneKind::statusIcon, rows[0]).status, TaskStatus::done);
    EXPECT_FALSE(visible(last, SceneKind::text, rows[1]).struck);
    EXPECT_EQ(visible(last, SceneKind::text, rows[1]).color.ink, SceneInk::primary);
    EXPECT_EQ(visible(last, SceneKind::statusIcon, rows[1]).status, TaskStatus::doing);
    EXPECT_EQ(visible(last, SceneKind::statusIcon, rows[2]).status, TaskStatus::todo);
    EXPECT_TRUE(shows(last, QStringLiteral("Today")));
    EXPECT_TRUE(shows(last, QStringLiteral("Website")));
    EXPECT_TRUE(shows(last, QStringLiteral("Friday")));
    const SceneDescription stage3 = at(OnboardingStep::tasks, 3);
    // The row is in place since stage 1 but still open at stage 3, so the strike belongs to stage
    // 4 alone.
    EXPECT_FALSE(visible(stage3, SceneKind::text, rows[0]).struck);

    // A row on its way up: faded and lower, then in place.
    const SceneDescription halfway = at(OnboardingStep::tasks, 2, 0.05);
    // Stage 2 is the one at which the second row enters, so the two descriptions differ for this
    // row only in how far its entry has come.
    const SceneDescription settled = at(OnboardingStep::tasks, 2);
    const SceneItem *rising = find(halfway, SceneKind::text, rows[1]);
    const SceneItem *risen = find(settled, SceneKind::text, rows[1]);
    ASSERT_TRUE(rising && risen);
    EXPECT_GT(rising->opacity, 0);
    EXPECT_LT(rising->opacity, 1);
    // Y grows downwards, so a larger top means lower on the scene. The distance still to go may
    // not exceed the full offset the row starts from.
    EXPECT_GT(rising->rect.top(), risen->rect.top());
    EXPECT_LE(rising->rect.top() - risen->rect.top(), DemoScenes::RiseOffset);
}

TEST(DemoScenes, TheProductJoinsItsAgentsOneAfterAnother)
{
    const QString agents[] = {QStringLiteral("ChatGPT"), QStringLiteral("Claude Code"), QStringLiteral("Codex")};
    EXPECT_EQ(DemoScenes::finalStage(OnboardingStep::agents), 5);
    for (int stage = 0; stage <= 5; ++stage) {
        SCOPED_TRACE(stage);
        const SceneDescription scene = at(OnboardingStep::agents, stage);
        const SceneItem *mark = find(scene, SceneKind::productMark, QStringLiteral("Tandro"));
        // The mark, the fork and the logos are in the description at every stage, also while
        // hidden. That is why find() is used here without a visibility test: the waiting scale of
        // 0.8 and trim of 0 can be checked as well.
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->isVisible(), stage >= 1);
        EXPECT_DOUBLE_EQ(mark->scale, stage >= 1 ? 1 : 0.8);
        const SceneItem *fork = find(scene, SceneKind::fork, QStringLiteral("fork"));
        ASSERT_NE(fork, nullptr);
        EXPECT_DOUBLE_EQ(fork->trim, stage >= 2 ? 1 : 0);
        for (int i = 0; i < 3; ++i) {
            // Stages 1 and 2 belong to the mark and the fork, so agent i enters at stage i + 3:
            // ChatGPT at 3, Claude Code at 4 and Codex at 5, the final stage.
            EXPECT_EQ(shows(scene, agents[i]), stage >= i + 3) << agents[i].toStdString();
            const SceneItem *logo = find(scene, SceneKind::agentLogo, agents[i]);
            ASSERT_NE(logo, nullptr);
            EXPECT_DOUBLE_EQ(logo->scale, stage >= i + 3 ? 1 : 0.8);
        }
    }
    // Mid-draw the fork is partly there.
    const SceneDescription drawing = at(OnboardingStep::agents, 2, 0.1);
    const double trim = find(drawing, SceneKind::fork, QStringLiteral("fork"))->trim;
    EXPECT_GT(trim, 0);
    EXPECT_LT(trim, 1);
    // The legs end over the three columns' centres.
    const SceneDescription last = at(OnboardingStep::agents, 5);
    const QRectF forkRect = find(last, SceneKind::fork, QStringLiteral("fork"))->rect;
    for (int i = 0; i < 3; ++i) {
        const QRectF logo = find(last, SceneKind::agentLogo, agents[i])->rect;
        // The centre of column i of three equal columns lies at (1 + 2i) / 6 of the width: 1/6,
        // 3/6 and 5/6. With a fork 300 wide these are 50, 150 and 250 from its left edge.
        const qreal legX = forkRect.left() + forkRect.width() * (1 + 2 * i) / 6;
        EXPECT_NEAR(logo.center().x(), legX, 0.01) << agents[i].toStdString();
    }
}

TEST(DemoScenes, OneDraftIsAcceptedTheOtherWaits)
{
    const QString first = QStringLiteral("Draft the launch post");
    const QString second = QStringLiteral("Review the Q4 budget");
    // Finds the fill behind a row's Accept button. The row's title alone isn't enough to name it,
    // so the corner radius above 3 tells it from flatter fills of the same owner. Hidden fills are
    // left out, so null means that the button is gone.
    const auto acceptOf = [](const SceneDescription &scene, const QString &row) {
        return find(scene, SceneKind::fill, row,
                    [](const SceneItem &item) { return item.isVisible() && item.radius > 3; });
    };

    const SceneDescription stage1 = at(OnboardingStep::drafts, 1);
    EXPECT_TRUE(shows(stage1, QStringLiteral("DRAFTS")));
    EXPECT_TRUE(shows(stage1, first));
    EXPECT_FALSE(shows(stage1, second));
    EXPECT_FALSE(anyVisible(stage1, SceneKind::surface, second)) << "the second card waits for its stage";
    EXPECT_EQ(visible(stage1, SceneKind::statusIcon, first).status, TaskStatus::draft);
    EXPECT_TRUE(shows(stage1, QStringLiteral("Suggested by ChatGPT")));
    EXPECT_TRUE(anyVisible(stage1, SceneKind::agentMark, first));

    const SceneDescription stage2 = at(OnboardingStep::drafts, 2);
    EXPECT_TRUE(shows(stage2, second));
    EXPECT_TRUE(shows(stage2, QStringLiteral("Suggested by Claude Code")));
    // 0.14 is the button's faint tint at rest. Stage 3 turns it to full opacity and shrinks it to
    // 0.94, which together make up the press.
    EXPECT_DOUBLE_EQ(acceptOf(stage2, first)->color.opacity, 0.14);

    const SceneDescription stage3 = at(OnboardingStep::drafts, 3);
    const SceneItem *pressed = acceptOf(stage3, first);
    ASSERT_NE(pressed, nullptr);
    EXPECT_DOUBLE_EQ(pressed->color.opacity, 1);
    EXPECT_DOUBLE_EQ(pressed->scale, 0.94);
    // Texts are found by their words, not by row, so this takes the first visible "Accept" in the
    // description and counts on the first row being listed before the second. Its ink changes
    // because the fill behind it is now solid.
    EXPECT_EQ(visible(stage3, SceneKind::text, QStringLiteral("Accept")).color.ink, SceneInk::background);
    EXPECT_DOUBLE_EQ(acceptOf(stage3, second)->color.opacity, 0.14) << "the second is never pressed";

    const SceneDescription stage4 = at(OnboardingStep::drafts, 4);
    EXPECT_TRUE(shows(stage4, QStringLiteral("TODO")));
    // The heading is replaced rather than joined by a second one, although the second row is still
    // a draft.
    EXPECT_FALSE(shows(stage4, QStringLiteral("DRAFTS")));
    EXPECT_EQ(visible(stage4, SceneKind::statusIcon, first).status, TaskStatus::todo);
    EXPECT_TRUE(shows(stage4, QStringLiteral("Accepted")));
    EXPECT_FALSE(shows(stage4, QStringLiteral("Suggested by ChatGPT")));
    // The symbol's name is compared as well as its owner, so another symbol in the row can't pass
    // for the checkmark. It gives null while the checkmark is hidden, as at stage 3.
    const auto checkOf = [&first](const SceneDescription &scene) {
        return find(scene, SceneKind::symbol, first, [](const SceneItem &item) {
            return item.isVisible() && item.symbol == QStringLiteral("checkmark");
        });
    };
    ASSERT_NE(checkOf(stage4), nullptr);
    EXPECT_DOUBLE_EQ(checkOf(stage4)->scale, 1);
    EXPECT_EQ(checkOf(stage3), nullptr);
    EXPECT_EQ(acceptOf(stage4, first), nullptr) << "the first row's buttons are gone";
    ASSERT_NE(acceptOf(stage4, second), nullptr) << "the second row still offers them";
    EXPECT_EQ(visible(stage4, SceneKind::statusIcon, second).status, TaskStatus::draft);

    // Between 3 and 4 the buttons fade out while the checkmark grows in.
    const SceneDescription between = at(OnboardingStep::drafts, 4, 0.08);
    const SceneItem *leaving = acceptOf(between, first);
    // acceptOf() and checkOf() skip hidden items, so finding both at this one moment already
    // proves that the fade out and the growth overlap. The opacities and the scale then show that
    // neither has ended.
    ASSERT_NE(leaving, nullptr);
    EXPECT_LT(leaving->opacity, 1);
    ASSERT_NE(checkOf(between), nullptr);
    EXPECT_LT(checkOf(between)->scale, 1);
    EXPECT_LT(checkOf(between)->opacity, 1);
}

TEST(DemoScenes, TheDelegatedTaskComesBackDoneWithItsNote)
{
    const QString title = QStringLiteral("Fix the sign-in redirect");
    const QString note =
        QStringLiteral("Patched the callback URL and added a test. The pull request is ready for your review.");
    for (int stage = 0; stage <= 4; ++stage) {
        SCOPED_TRACE(stage);
        const SceneDescription scene = at(OnboardingStep::results, stage);
        EXPECT_EQ(shows(scene, title), stage >= 1);
        // The delegated line belongs to stage 2 alone. At stage 3 the "Completed by Codex" text is
        // there in its stead, so this is an equality where the other checks are thresholds.
        EXPECT_EQ(anyVisible(scene, SceneKind::delegated, title), stage == 2);
        EXPECT_EQ(shows(scene, QStringLiteral("Completed by Codex")), stage >= 3);
        EXPECT_EQ(shows(scene, note), stage >= 4);
        EXPECT_EQ(shows(scene, QStringLiteral("Completion note")), stage >= 4);
        // visible() records a failure for a missing item, and at stage 0 the row isn't there yet,
        // hence the guard.
        if (stage >= 1) {
            const bool done = stage >= 3;
            EXPECT_EQ(visible(scene, SceneKind::statusIcon, title).status, done ? TaskStatus::done : TaskStatus::doing);
            EXPECT_EQ(visible(scene, SceneKind::text, title).struck, done);
        }
    }
    // The note's label carries the checked text symbol, one the registry draws.
    const SceneDescription noted = at(OnboardingStep::results, 4);
    // This symbol is owned by the label "Completion note", not by the task's title as the row's
    // own items are.
    const SceneItem &badge = visible(noted, SceneKind::symbol, QStringLiteral("Completion note"));
    EXPECT_EQ(badge.symbol, QStringLiteral("text.badge.checkmark"));
    EXPECT_FALSE(Symbols::resourcePath(badge.symbol).isEmpty());
    const SceneDescription working = at(OnboardingStep::results, 2);
    const SceneItem &delegated = visible(working, SceneKind::delegated, title);
    EXPECT_EQ(delegated.agent, QStringLiteral("Codex"));
    EXPECT_DOUBLE_EQ(delegated.size, 13);
}

TEST(DemoScenes, TheWeekCountsUpGrowsBarByBarThenShowsItsLegend)
{
    // Collects the big figures in the order of the description, telling them from labels by font
    // size alone. It relies on no other text in this scene having the title3 size.
    const auto valueTexts = [](const SceneDescription &scene) {
        QStringList values;
        for (const SceneItem &item : scene) {
            if (item.kind == SceneKind::text && item.font.pixelSize() == Theme::pixelSize(TextStyle::title3)) {
                values.append(item.text);
            }
        }
        return values;
    };
    // Collects the heights of one series of bars, Monday first. Opacity tells the series apart: 1
    // for your own work, 0.38 for the agents'. The comparison is exact, so the numbers here must
    // be those the scene uses. The width test leaves out narrower accent fills.
    const auto barHeights = [](const SceneDescription &scene, double opacity) {
        QList<qreal> heights;
        for (const SceneItem &item : scene) {
            if (item.kind == SceneKind::fill && item.color.ink == SceneInk::accent && item.color.opacity == opacity &&
                item.rect.width() > 8) {
                heights.append(item.rect.height());
            }
        }
        return heights;
    };
    EXPECT_FALSE(shows(at(OnboardingStep::analytics, 0), QStringLiteral("Done")));
    const SceneDescription stage1 = at(OnboardingStep::analytics, 1);
    EXPECT_TRUE(shows(stage1, QStringLiteral("Done")));
    // The figures come in at zero and reach their values only with stage 2, so the labels and the
    // count are two separate steps.
    EXPECT_EQ(valueTexts(stage1), (QStringList{"0", "0", "0%"}));
    EXPECT_EQ(valueTexts(at(OnboardingStep::analytics, 2)), (QStringList{"128", "6", "41%"}));
    const QStringList counting = valueTexts(at(OnboardingStep::analytics, 2, 0.1));
    EXPECT_GT(counting[0].toInt(), 0);
    EXPECT_LT(counting[0].toInt(), 128) << "counts up";

    // Before they grow, all seven bars stand as stubs 2 high, not 0. The shares below subtract
    // this stub.
    EXPECT_EQ(barHeights(at(OnboardingStep::analytics, 2), 1), QList<qreal>(7, 2));
    const SceneDescription stage3 = at(OnboardingStep::analytics, 3);
    EXPECT_EQ(barHeights(stage3, 1), (QList<qreal>{21, 35, 14, 42, 28, 49, 35}));
    EXPECT_EQ(barHeights(stage3, 0.38), (QList<qreal>{7, 14, 14, 21, 7, 28, 21}));
    // Monday's bar leads, Sunday's follows 0.24 s behind.
    const SceneDescription growing = at(OnboardingStep::analytics, 3, 0.15);
    const QList<qreal> mine = barHeights(growing, 1);
    // The share of its own growth a bar has made, from stub to full height. Bare heights wouldn't
    // compare, as Sunday's bar ends taller. Halfway, Monday stands at 11.5 and Sunday at 18.5, and
    // both give 0.5: 9.5 / 19 and 16.5 / 33. At 0.15 s Sunday is still waiting, so its share is 0.
    const double mondayShare = (mine[0] - 2) / (21 - 2);
    const double sundayShare = (mine[6] - 2) / (35 - 2);
    EXPECT_GT(mondayShare, sundayShare);
    EXPECT_DOUBLE_EQ(barHeights(at(OnboardingStep::analytics, 3, 0.02), 1)[6], 2) << "Sunday has not started";

    // The legend is the last to come: absent at stage 3 even when the bars are fully grown.
    EXPECT_FALSE(shows(stage3, QStringLiteral("You")));
    const SceneDescription stage4 = at(OnboardingStep::analytics, 4);
    EXPECT_TRUE(shows(stage4, QStringLiteral("You")));
    EXPECT_TRUE(shows(stage4, QStringLiteral("Agents")));
    for (const char *day : DemoScenes::Days) {
        EXPECT_TRUE(shows(stage4, QString::fromLatin1(day)));
    }
}

// The panel has one size, which leaves the scene its widest frame.
TEST(DemoScenes, EveryStageFitsItsFrameAndNoTextIsCut)
{
    for (const qreal width : {DemoScenes::MaxWidth}) {
        for (const OnboardingStep step : AllSteps) {
            for (int stage = 0; stage <= DemoScenes::finalStage(step); ++stage) {
                SCOPED_TRACE(testing::Message() << nameOf(step) << " stage " << stage << " width " << width);
                const QRectF frame(0, 0, width, DemoScenes::Height);
                // A billion seconds is far past the end of any transition, so each stage is
                // measured settled, without the offset of rows still rising.
                for (const SceneItem &item : DemoScenes::describe(step, SceneMoment{stage, 1e9}, width)) {
                    if (!item.isVisible()) {
                        continue;
                    }
                    // The frame is widened by a hundredth on each side so that rounding in the
                    // layout doesn't count as overflow.
                    EXPECT_TRUE(frame.adjusted(-0.01, -0.01, 0.01, 0.01).contains(item.rect))
                        << item.owner.toStdString() << " " << item.text.toStdString();
                    // A text that wraps may be longer than its rectangle is wide, so only single
                    // lines are measured. Half a pixel is allowed for rounding in the font
                    // metrics.
                    if (item.kind == SceneKind::text && !item.wraps) {
                        EXPECT_LE(QFontMetricsF(item.font).horizontalAdvance(item.text), item.rect.width() + 0.5)
                            << "elided: " << item.text.toStdString();
                    }
                }
            }
        }
    }
}

TEST(DemoScenes, TheForkDrawsAlongItsPath)
{
    const QRectF rect(0, 0, 300, 46);
    const QPainterPath path = forkPath(rect);
    EXPECT_TRUE(trimmedPath(path, 0).isEmpty());
    const QRectF whole = trimmedPath(path, 1).boundingRect();
    // In a rectangle 300 wide the outer legs stand at 1/6 and 5/6 of the width, so the whole path
    // reaches from 50 to 250 and not to the edges.
    EXPECT_NEAR(whole.left(), 50, 0.01);
    EXPECT_NEAR(whole.right(), 250, 0.01);
    EXPECT_NEAR(whole.top(), 0, 0.01);
    EXPECT_NEAR(whole.bottom(), 46, 0.01);
    // The stem comes first: a tenth of the way is the stem alone.
    const QRectF start = trimmedPath(path, 0.05).boundingRect();
    // The stem runs straight down the middle at 150, so left and right agree as long as no branch
    // has begun.
    EXPECT_NEAR(start.left(), 150, 0.01);
    EXPECT_NEAR(start.right(), 150, 0.01);
    EXPECT_GT(start.height(), 0);
}

// Runs a scene on a clock that moves only when the test says so. A scene is a local of the test
// body, so it is destroyed before TearDown() drains the events, and `clock`, a member here,
// outlives both.
class SceneClock : public ::testing::Test
{
protected:
    // A scene's cancelled clock finishes while the test clock is still there.
    void TearDown() override { test::drainEvents(); }

    void advance(std::chrono::milliseconds by)
    {
        // Moving the clock makes waits fall due; draining then lets the scene act on them. Without
        // the second step a test would read the stage from before the advance.
        clock.advance(by);
        test::drainEvents();
    }

    TestClock clock;
};

TEST_F(SceneClock, AdvancesAfterAFirstShortPauseThenEveryStageAndStops)
{
    OnboardingScene scene(OnboardingStep::agents, nullptr, &test::usualMotion(), clock);
    scene.resize(400, 300);
    scene.show();
    // Waiting for the window takes real time but none on the test clock, so the scene is still at
    // the start of its first pause afterwards.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    EXPECT_EQ(scene.stage(), 0);
    EXPECT_TRUE(scene.isClockRunning());
    // The first pause is 140 ms and each later stage takes 420 ms. Stopping one millisecond short
    // and then adding it shows that the scene moves neither early nor late. Stage 5 is thus
    // reached after 140 + 4 * 420 = 1820 ms.
    advance(139ms);
    EXPECT_EQ(scene.stage(), 0);
    advance(1ms);
    EXPECT_EQ(scene.stage(), 1);
    EXPECT_TRUE(scene.isEasing());
    advance(419ms);
    EXPECT_EQ(scene.stage(), 1);
    advance(1ms);
    EXPECT_EQ(scene.stage(), 2);
    for (int stage = 3; stage <= 5; ++stage) {
        advance(420ms);
        EXPECT_EQ(scene.stage(), stage);
    }
    EXPECT_FALSE(scene.isClockRunning()) << "the final stage ends the clock";
    EXPECT_EQ(clock.pendingCount(), 0);
    advance(5s);
    EXPECT_EQ(scene.stage(), 5) << "no loop";
    // The easing isn't ended by advancing the test clock, so this waits for it in real time, for
    // three seconds at most.
    EXPECT_TRUE(test::waitUntil([&] { return !scene.isEasing(); }, 3s)) << "the last easing ends";
}

TEST_F(SceneClock, AStepChangeCancelsTheClockAndStartsOver)
{
    OnboardingScene scene(OnboardingStep::tasks, nullptr, &test::usualMotion(), clock);
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    // 140 ms of first pause and 420 ms for the next stage: exactly stage 2.
    advance(560ms);
    ASSERT_EQ(scene.stage(), 2);
    scene.setStep(OnboardingStep::drafts);
    EXPECT_EQ(scene.stage(), 0);
    // Checked before any event is drained: setStep() must withdraw the old wait at once. Were it
    // left, two clocks would advance the same scene.
    EXPECT_EQ(clock.pendingCount(), 1) << "only the new scene's clock";
    // The new step begins with the short first pause again, not with the 420 ms between stages.
    advance(140ms);
    EXPECT_EQ(scene.stage(), 1);
    EXPECT_EQ(scene.accessibleName(), DemoScenes::accessibleSentence(OnboardingStep::drafts));
}

TEST_F(SceneClock, NothingRunsOnceHidden)
{
    OnboardingScene scene(OnboardingStep::results, nullptr, &test::usualMotion(), clock);
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    advance(560ms);
    ASSERT_EQ(scene.stage(), 2);
    EXPECT_TRUE(scene.isShimmering()) << "the delegated line shines while it shows";
    scene.hide();
    // The stage clock's end is seen only after its pending events have run, so they are drained
    // before the checks.
    test::drainEvents();
    EXPECT_FALSE(scene.isClockRunning());
    EXPECT_FALSE(scene.isEasing());
    EXPECT_FALSE(scene.isShimmering());
    EXPECT_EQ(clock.pendingCount(), 0);
    // Long enough for the remaining stages had the clock gone on. Hiding keeps the stage; it is
    // the next show that sets it back to 0.
    advance(2s);
    EXPECT_EQ(scene.stage(), 2) << "stopped where it was";

    scene.show();
    EXPECT_EQ(scene.stage(), 0) << "a new show starts over";
    // 140 + 2 * 420 ms, counted from the new show, leads to stage 3, where the delegated line
    // leaves.
    advance(980ms);
    ASSERT_EQ(scene.stage(), 3);
    // The line is still fading out while the stage eases in, so the shimmer is checked only after
    // that.
    EXPECT_TRUE(test::waitUntil([&] { return !scene.isEasing(); }, 3s));
    EXPECT_FALSE(scene.isShimmering()) << "gone with the delegated line";
}

TEST_F(SceneClock, ReducedMotionShowsTheFinalStageAtOnceWithoutAClock)
{
    // Declared outside the loop because each scene gets a bare pointer to its motion setting,
    // which has to outlive the scene.
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    for (const OnboardingStep step : AllSteps) {
        SCOPED_TRACE(nameOf(step));
        OnboardingScene scene(step, nullptr, reduced->motion.get(), clock);
        scene.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
        // No advance() comes before this: the final stage must be there with the first show.
        EXPECT_EQ(scene.stage(), DemoScenes::finalStage(step));
        EXPECT_FALSE(scene.isClockRunning());
        EXPECT_FALSE(scene.isEasing());
        EXPECT_FALSE(scene.isShimmering());
        EXPECT_EQ(clock.pendingCount(), 0);
        EXPECT_EQ(scene.moment().progress(), 1);
    }
}

// Timer events delivered to anything but `ignored` while it lives.
class TimerEvents final : public QObject
{
public:
    explicit TimerEvents(const QObject *ignored)
        : m_ignored(ignored)
    {
        // A filter on the application sees the events of the other objects in its thread before
        // they do, so a timer is counted without knowing which object owns it. The destructor
        // takes the filter off again.
        qApp->installEventFilter(this);
    }
    ~TimerEvents() override { qApp->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The conditional covers the whole test, so this adds 1 or 0. `m_ignored` is only
        // compared, never dereferenced.
        count += event->type() == QEvent::Timer && watched != m_ignored ? 1 : 0;
        // Events are counted but let through. Swallowing them would also stop the timer that ends
        // the loop.
        return false;
    }

private:
    const QObject *m_ignored;
};

// On the real clock, hidden while its stage clock waits, inside a loop of its own (as a modal one would be): the
// wait's timer must not wake the thread when its time comes, though nothing is there to advance.
TEST(OnboardingScene, AHiddenSceneWakesNoTimerOnTheRealClock)
{
    test::ManualAnimationDriver animations;
    OnboardingScene scene(OnboardingStep::tasks, nullptr, &test::usualMotion());
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));
    // Both asserts are needed for the count to mean anything: a wait must have been pending, and
    // hiding must have cancelled it.
    ASSERT_TRUE(scene.isClockRunning());
    scene.hide();
    ASSERT_FALSE(scene.isClockRunning());

    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Ignores the test's own timer, which has to fire to quit the loop. Declared after `end`, it
    // is destroyed first.
    const TimerEvents timers(&end);
    // Past the latest moment the cancelled wait was due.
    end.start(OnboardingScene::LaterAdvance + 300ms);
    // No events were drained since hide(), so whatever the cancelled wait still has queued is
    // handled in this loop and counted if it is a timer.
    loop.exec();
    EXPECT_EQ(timers.count, 0);
}

TEST(OnboardingScene, IsOneImageNamedByItsStepsSentence)
{
    OnboardingScene scene(OnboardingStep::tasks, nullptr, &test::usualMotion());
    // Qt keeps and owns the interface, so the test doesn't delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&scene);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Graphic);
    EXPECT_EQ(accessible->text(QAccessible::Name),
              QStringLiteral("A short list of tasks. The first one is marked done."));
    // The texts in the picture are painted, not widgets: a screen reader gets the one sentence and
    // no children to step through.
    EXPECT_EQ(accessible->childCount(), 0);
    EXPECT_FALSE(accessible->text(QAccessible::Name).contains(QStringLiteral("Send the proposal")));
    const QString sentences[] = {
        QStringLiteral("ChatGPT, Claude Code and Codex, each connected to Tandro."),
        QStringLiteral("Two tasks drafted by agents. One is accepted into the list, the other waits for your review."),
        QStringLiteral("A task delegated to Codex comes back done, with a completion note describing the result."),
        QStringLiteral("A summary of completed tasks, the current streak, and a week of work split between you and "
                       "your agents.")};
    for (int i = 0; i < 4; ++i) {
        // The table starts at agents, since the sentence for tasks, raw value 0, is checked above.
        // Entry i therefore belongs to step i + 1.
        EXPECT_EQ(DemoScenes::accessibleSentence(OnboardingStep(i + 1)), sentences[i]);
    }
}

TEST(OnboardingScene, SavesPicturesOfTheFiveAtTheirFinalStage)
{
    // Reduced motion puts a scene at its final stage as soon as it shows, so a picture can be
    // taken without waiting for clock or easing.
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    const QDir folder(QCoreApplication::applicationDirPath());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const OnboardingStep step : AllSteps) {
            QWidget backdrop;
            // Set on the parent, from which the scene inherits its palette, so one backdrop
            // settles the colours of both.
            backdrop.setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
            backdrop.setAutoFillBackground(true);
            backdrop.resize(400, 300);
            // The backdrop owns the scene and deletes it at the end of each round, while
            // `reduced`, whose motion it points to, lives on.
            auto *scene = new OnboardingScene(step, &backdrop, reduced->motion.get());
            // Centred in the 400 by 300 backdrop: 30 + 340 + 30 across and 18 + 264 + 18 down.
            scene->setGeometry(30, 18, 340, 264);
            backdrop.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
            const QString name =
                QStringLiteral("scene-%1-%2.png")
                    .arg(QString::fromLatin1(nameOf(step)),
                         scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            // save() gives false when the file can't be written, so an unwritable build folder
            // fails the test. Pictures from an earlier run are overwritten.
            EXPECT_TRUE(backdrop.grab().save(folder.filePath(name)));
        }
    }
}

} // namespace
} // namespace tandro
