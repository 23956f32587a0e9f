// The settings window's decisions without a window: which rows the sidebar lists (Usage Limits with a machine that
// reports usage, or while chosen), the avatar's letter, the account pane's phases and looks, and when the Appearance
// pane offers to reset the glass.
#include "settings/AccountPane.h"
#include "settings/AppearancePane.h"
#include "settings/Avatar.h"
#include "settings/SettingsSidebar.h"

#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreTestSeam.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using Pane = SettingsPane;

// The last sighting is counted back from TimeContext::now(), so a test that fixes the time has to
// do so before it calls this.
DelegateListener machine(const QString &name, bool enabled, qint64 secondsAgo)
{
    DelegateListener listener;
    listener.id = QUuid::createUuid();
    listener.name = name;
    listener.enabled = enabled;
    listener.lastSeenAt = TimeContext::now().addSecs(-secondsAgo);
    return listener;
}

// The sidebar's order without Usage Limits: twelve panes, with the listener at row 5 and
// Appearance at row 6. The row numbers expected in the tests below follow from it.
const QList<Pane> WithoutUsage = {Pane::account, Pane::lists,    Pane::files,      Pane::filters,
                                  Pane::agents,  Pane::listener, Pane::appearance, Pane::shortcuts,
                                  Pane::history, Pane::feedback, Pane::support,    Pane::about};

// Works on a copy and puts Usage Limits right after the listener: 5 + 1 gives row 6, and
// Appearance moves down to row 7.
QList<Pane> withUsage()
{
    QList<Pane> panes = WithoutUsage;
    panes.insert(panes.indexOf(Pane::listener) + 1, Pane::usage);
    return panes;
}

TEST(SettingsSidebarRows, UsageLimitsWithAQualifyingMachineOrWhileChosen)
{
    // Stands before the case table, because machine() reads this clock while the table is being
    // built.
    const ScopedTimeContext time("America/New_York", QLocale(QLocale::English, QLocale::UnitedStates),
                                 test::utc("2025-03-10T15:00:00Z"));
    QTemporaryDir folder;
    TestClock clock;
    WorkspaceController controller(StoreOptions{folder.path(), &clock, &test::offlineClient()});
    controller.attachStore(QUuid::createUuid());
    Store &store = *controller.store();
    constexpr qint64 Day = 86400;

    // One call of settingsSidebarPanes(): hasStore decides between the store and a null pointer,
    // and an empty chosen stands for no pane being chosen.
    struct Case
    {
        const char *name;
        QList<DelegateListener> listeners;
        bool hasStore;
        std::optional<Pane> chosen;
        bool listsUsage;
    };
    // The two cases of 29 and 31 days lie on either side of the age at which a machine stops
    // counting, without fixing the exact limit. Being chosen lists Usage Limits even with no store
    // at all.
    const Case cases[] = {
        {"no store", {}, false, Pane::account, false},
        {"no store, Usage Limits chosen", {}, false, Pane::usage, true},
        {"no machines", {}, true, std::nullopt, false},
        {"a machine switched on", {machine("Studio", true, 60)}, true, Pane::account, true},
        {"switched off, no usage", {machine("Studio", false, 60)}, true, Pane::account, false},
        {"switched on, seen 31 days ago", {machine("Studio", true, 31 * Day)}, true, Pane::account, false},
        {"switched on, seen 29 days ago", {machine("Studio", true, 29 * Day)}, true, Pane::account, true},
        {"none qualifies, Usage Limits chosen", {machine("Studio", false, 60)}, true, Pane::usage, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the machines of the case before, so no case depends on the one ahead of it.
        // Where no store is passed, the list set here plays no part.
        StoreTestSeam(store).setListeners(c.listeners);
        EXPECT_EQ(settingsSidebarPanes(c.hasStore ? &store : nullptr, c.chosen),
                  c.listsUsage ? withUsage() : WithoutUsage);
    }
    // The store is detached and the events drained while the controller, the clock and the folder
    // still exist; as locals they go when the test ends.
    controller.attachStore(std::nullopt);
    test::drainEvents();
}

TEST(SettingsSidebarRows, TheModelFollowsByRowInsertsAndRemovals)
{
    SettingsSidebarModel model;
    // In fatal mode a breach of the item model's contract, such as a wrong row count during an
    // insertion, stops the run at the call that caused it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setPanes(WithoutUsage);
    EXPECT_EQ(model.rowCount(), 12);
    // Connected after the first fill, so they see just the step to thirteen rows and the step back
    // to twelve.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setPanes(withUsage());
    ASSERT_EQ(inserted.count(), 1);
    // Row 6 is the place withUsage() gives Usage Limits, right after the listener at row 5.
    EXPECT_EQ(inserted.first().at(1).toInt(), 6);
    EXPECT_EQ(model.panes(), withUsage());
    model.setPanes(WithoutUsage);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.first().at(1).toInt(), 6);
    // Neither direction may fall back on a reset, from which a view could not keep its current
    // row.
    EXPECT_EQ(reset.count(), 0);

    // Rows that open a group stand apart; the account row says what it stands for.
    EXPECT_FALSE(model.startsGroup(0));
    // The model is back at twelve rows here: Workflow is row 1, Files 2, Agents 4 and Appearance
    // 6. Looking the rows up by pane keeps these checks valid when the order changes.
    EXPECT_TRUE(model.startsGroup(model.rowOf(Pane::lists)));
    EXPECT_FALSE(model.startsGroup(model.rowOf(Pane::files)));
    EXPECT_TRUE(model.startsGroup(model.rowOf(Pane::agents)));
    EXPECT_TRUE(model.startsGroup(model.rowOf(Pane::appearance)));
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Not signed in"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("ada@example.com"));
    // The accessible text puts "Account" in front, since an address read aloud would not tell what
    // the row opens.
    EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Account, ada@example.com"));
    EXPECT_EQ(model.index(model.rowOf(Pane::lists)).data().toString(), QStringLiteral("Workflow"));
    model.setEmail(QStringLiteral("ada@example.com"));
    EXPECT_EQ(changed.count(), 1) << "the same address changes nothing";
}

TEST(SettingsAvatar, TheFirstCharacterUpperCased)
{
    // letter holds UTF-8 bytes, which the loop decodes with fromUtf8 before comparing; a plain
    // Latin-1 reading would break the accented cases.
    struct Case
    {
        std::optional<QString> email;
        const char *letter;
    };
    // A digit has no upper case and stays as it is. A null address and a missing one give the same
    // question mark, so the avatar is not left blank.
    const Case cases[] = {
        {QStringLiteral("ada@example.com"), "A"},
        {QStringLiteral("Grace@example.com"), "G"},
        {QStringLiteral("7up@example.com"), "7"},
        {QStringLiteral("élan@example.com"), "É"},
        {QStringLiteral("e\u0301lan@example.com"), "E\u0301"}, // one letter made of two code points stays whole
        {QString(), "?"},
        {std::nullopt, "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(avatarLetter(c.email), QString::fromUtf8(c.letter));
    }
    EXPECT_EQ(sidebarAccountText(std::nullopt), QStringLiteral("Not signed in"));
    EXPECT_EQ(sidebarAccountText(QStringLiteral("ada@example.com")), QStringLiteral("ada@example.com"));
}

// The steps form one chain: each gets the state the step before it returned. Moving or removing
// one changes what the later ones start from.
TEST(AccountPane, PhasesFromIdleThroughDeletionAndBack)
{
    const QString email = QStringLiteral("ada@example.com");
    AccountPaneState state;
    struct Step
    {
        const char *name;
        // A step takes the state by value and returns the next one, so the pane's own transition
        // functions fit here unwrapped, and a lambda is needed just where a step has a second
        // argument or does nothing.
        std::function<AccountPaneState(AccountPaneState)> step;
        AccountPhase phase;
        bool canAskToDelete;
        bool showsProgress;
        std::optional<QString> alert;
    };
    const QString refusal = QStringLiteral("The session of this token has ended.");
    // Asking again while a deletion runs leaves the phase at deleting, so no second confirmation
    // opens over it. A refusal passes through failed, where its message is the alert, and closing
    // that alert returns to idle; a successful deletion goes to idle directly.
    const Step steps[] = {
        {"idle", [](AccountPaneState s) { return s; }, AccountPhase::idle, true, false, std::nullopt},
        {"asked", askedToDelete, AccountPhase::confirming, true, false, std::nullopt},
        {"cancelled", confirmationClosed, AccountPhase::idle, true, false, std::nullopt},
        {"asked again", askedToDelete, AccountPhase::confirming, true, false, std::nullopt},
        {"confirmed", deletionStarted, AccountPhase::deleting, false, true, std::nullopt},
        {"asked while deleting", askedToDelete, AccountPhase::deleting, false, true, std::nullopt},
        {"refused", [&](AccountPaneState s) { return deletionEnded(s, refusal); }, AccountPhase::failed, true, false,
         refusal},
        {"OK", alertClosed, AccountPhase::idle, true, false, std::nullopt},
        {"asked once more", askedToDelete, AccountPhase::confirming, true, false, std::nullopt},
        {"confirmed once more", deletionStarted, AccountPhase::deleting, false, true, std::nullopt},
        {"deleted", [](AccountPaneState s) { return deletionEnded(s, std::nullopt); }, AccountPhase::idle, true, false,
         std::nullopt},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        state = step.step(state);
        EXPECT_EQ(accountPhase(state), step.phase);
        // The look is computed afresh from the state and the address, so the phase alone decides
        // what the checks below expect while the address stays the same throughout.
        const AccountPaneLook look = accountPaneLook(state, email);
        EXPECT_EQ(look.canAskToDelete, step.canAskToDelete);
        EXPECT_EQ(look.showsProgress, step.showsProgress);
        EXPECT_EQ(look.alertMessage, step.alert);
        EXPECT_EQ(look.headerText, email);
        EXPECT_EQ(look.accountValue, email);
    }
    // Without an address both lines read a dash.
    const AccountPaneLook signedOut = accountPaneLook({}, std::nullopt);
    EXPECT_EQ(signedOut.headerText, QStringLiteral("—"));
    EXPECT_EQ(signedOut.accountValue, QStringLiteral("—"));
}

TEST(AppearancePane, ResetShowsFurtherThanAHalfHundredthFromTheDefault)
{
    struct Case
    {
        double transparency;
        bool shows;
    };
    // The default is 0.1 and the tolerance 0.005: 0.104 is 0.004 away and hides the reset, 0.106
    // is 0.006 away and shows it. The cases keep clear of exactly 0.105 and 0.095, where
    // floating-point rounding would decide.
    const Case cases[] = {{0.1, false},  {0.104, false}, {0.096, false}, {0.106, true},
                          {0.094, true}, {0, true},      {1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.transparency);
        EXPECT_EQ(showsTransparencyReset(c.transparency), c.shows);
    }
    // The slider counts in thousandths, so 0.106 becomes 106. Values outside 0 to 1 are held at
    // the ends: 1.5 gives 1000 and -1 gives 0.
    EXPECT_EQ(transparencySliderValue(0.1), 100);
    EXPECT_EQ(transparencySliderValue(0.106), 106);
    EXPECT_EQ(transparencySliderValue(1.5), 1000);
    EXPECT_EQ(transparencySliderValue(-1), 0);
    EXPECT_DOUBLE_EQ(transparencyFromSlider(104), 0.104);
    // The same limit seen from the slider: position 104 reads back as 0.104, within the tolerance,
    // and 106 as 0.106, beyond it.
    EXPECT_FALSE(showsTransparencyReset(transparencyFromSlider(104)));
    EXPECT_TRUE(showsTransparencyReset(transparencyFromSlider(106)));
}

} // namespace
} // namespace tandro
