// The listener's settings: what creation reads, clamps and makes, what assigning writes and publishes, and the
// summary model choice.
#include "ListenerTestSupport.h"

#include <QSignalSpy>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Checks the listener's settings by building a real controller over the fixture's defaults store,
// changing values through its setters or straight in the store, and comparing getters, stored
// keys, signals and the drain count. The store belongs to the fixture and outlives a controller,
// so building a second one shows what was really saved. Building or resetting destroys the earlier
// controller, so a reference to it must not be used afterwards.
class ListenerSettingsTest : public ListenerFixture
{};

TEST_F(ListenerSettingsTest, CreationReadsDefaultsAndMakesTheIdOnce)
{
    DelegateListenerController &first = makeListener();
    EXPECT_FALSE(first.isEnabled());
    EXPECT_TRUE(first.stopRunsOnQuit());
    EXPECT_FALSE(first.reduceMenuBarMotion());
    EXPECT_EQ(first.claudePath(), QString());
    EXPECT_EQ(first.codexPath(), QString());
    EXPECT_EQ(first.defaultFolder(), u"~");
    EXPECT_EQ(first.maxConcurrentRuns(), 5);
    EXPECT_EQ(first.claudeSummaryModel(), QString());
    EXPECT_EQ(first.codexSummaryModel(), QString());
    EXPECT_FALSE(first.userId().has_value());
    EXPECT_TRUE(first.recent().isEmpty());
    EXPECT_EQ(server.requests().size(), 0) << "creation writes no row";

    // Copied out, since `first` dangles once the listener is reset below.
    const QUuid id = first.listenerId();
    EXPECT_FALSE(id.isNull());
    const QString stored = defaults.string(QStringLiteral("delegateListener.id")).value_or(QString());
    EXPECT_EQ(stored, id.toString(QUuid::WithoutBraces).toUpper()) << "kept in upper case";
    // Only the controller goes; the store stays, so the next one can find the id there.
    listener.reset();
    EXPECT_EQ(makeListener().listenerId(), id) << "a second creation keeps it";

    // Text that doesn't parse as a UUID counts as no id: creation makes a new one and writes it
    // over the bad text.
    defaults.setValue(QStringLiteral("delegateListener.id"), QStringLiteral("not a uuid"));
    const QUuid replaced = makeListener().listenerId();
    EXPECT_NE(replaced, id);
    EXPECT_EQ(defaults.string(QStringLiteral("delegateListener.id")),
              replaced.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(ListenerSettingsTest, StoredValuesOfTheWrongTypeOrRangeGiveTheDefaultsAndBounds)
{
    // Numbers out of range move to the nearest bound, 0 to 1 and 50 to 20. A value of another type
    // isn't converted: the text "7" and the real 3.0 both give the default 5, and the text "false"
    // and the integer 0 leave stopping on quit at its default, true.
    const struct
    {
        const char *name;
        QVariant runs;
        int expectedRuns;
        QVariant stopOnQuit;
        bool expectedStop;
    } cases[] = {
        {"zero runs", QVariant(qint64(0)), 1, QVariant(false), false},
        {"fifty runs", QVariant(qint64(50)), 20, QVariant(true), true},
        {"runs as digits", QVariant(QStringLiteral("7")), 5, QVariant(QStringLiteral("false")), true},
        {"runs as a real", QVariant(3.0), 5, QVariant(qint64(0)), true},
        {"in range", QVariant(qint64(12)), 12, QVariant(), true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Stored before the controller is built, because creation is what reads these keys.
        defaults.setValue(QStringLiteral("delegateListener.maxConcurrentRuns"), row.runs);
        defaults.setValue(QStringLiteral("delegateListener.stopRunsOnQuit"), row.stopOnQuit);
        DelegateListenerController &made = makeListener();
        EXPECT_EQ(made.maxConcurrentRuns(), row.expectedRuns);
        EXPECT_EQ(made.stopRunsOnQuit(), row.expectedStop);
    }
}

TEST_F(ListenerSettingsTest, AssigningWritesEveryTimeAndNotifiesOnlyOnChange)
{
    DelegateListenerController &made = makeListener();
    QSignalSpy folderChanged(&made, &DelegateListenerController::defaultFolderChanged);
    QSignalSpy quitChanged(&made, &DelegateListenerController::stopRunsOnQuitChanged);

    // With the key gone, finding "~" there afterwards can only come from the setter. The
    // controller still holds "~" from its creation, so for it nothing changes.
    defaults.remove(QStringLiteral("delegateListener.defaultFolder"));
    made.setDefaultFolder(QStringLiteral("~"));
    EXPECT_EQ(folderChanged.count(), 0) << "the same value notifies nobody";
    EXPECT_EQ(defaults.string(QStringLiteral("delegateListener.defaultFolder")), u"~") << "but is written";
    made.setDefaultFolder(QStringLiteral("~/code"));
    EXPECT_EQ(folderChanged.count(), 1);

    // True is already the value in force, so this is another unchanged assignment: no signal, but
    // the key is written.
    made.setStopRunsOnQuit(true);
    EXPECT_EQ(quitChanged.count(), 0);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("delegateListener.stopRunsOnQuit")), true);

    made.setClaudePath(QStringLiteral("/opt/claude"));
    made.setCodexPath(QStringLiteral("/opt/codex"));
    made.setReduceMenuBarMotion(true);
    made.setClaudeSummaryModel(QStringLiteral("sonnet"));
    made.setCodexSummaryModel(QStringLiteral("gpt-5-mini"));
    // `made` dangles from here on; what `again` reports has been through the store.
    listener.reset();
    DelegateListenerController &again = makeListener();
    EXPECT_EQ(again.claudePath(), u"/opt/claude");
    EXPECT_EQ(again.codexPath(), u"/opt/codex");
    EXPECT_TRUE(again.reduceMenuBarMotion());
    EXPECT_EQ(again.claudeSummaryModel(), u"sonnet");
    EXPECT_EQ(again.codexSummaryModel(), u"gpt-5-mini");
    EXPECT_EQ(again.defaultFolder(), u"~/code");
}

TEST_F(ListenerSettingsTest, TheRunCapIsClampedAndRaisingItStartsOneDrain)
{
    DelegateListenerController &made = makeListener();
    // The clamp comes before the write, so the store gets 20 and not 25.
    made.setMaxConcurrentRuns(25);
    EXPECT_EQ(made.maxConcurrentRuns(), 20);
    EXPECT_EQ(defaults.integer(QStringLiteral("delegateListener.maxConcurrentRuns")), 20);
    made.setMaxConcurrentRuns(0);
    EXPECT_EQ(made.maxConcurrentRuns(), 1);

    made.setMaxConcurrentRuns(3);
    // Going from 1 to 3 is a raise too, so the count is zeroed after it and only the raise from 3
    // to 4 is measured.
    drains = 0;
    made.setMaxConcurrentRuns(4);
    drainEvents();
    EXPECT_EQ(drains, 1) << "raising from 3 to 4";
    // The count isn't zeroed again, so staying at 1 means that neither of these two calls started
    // a drain.
    made.setMaxConcurrentRuns(3);
    made.setMaxConcurrentRuns(3);
    drainEvents();
    EXPECT_EQ(drains, 1) << "lowering, or keeping, starts none";
}

TEST_F(ListenerSettingsTest, SummaryModelTakesAValidSettingElseTheDefault)
{
    DelegateListenerController &made = makeListener();
    // Blanks around a name are trimmed before it is judged; an empty name or one that begins with
    // a dash gives way to the default.
    const struct
    {
        const char *setting;
        const char *expected;
    } claude[] = {
        {"  sonnet\t", "sonnet"},
        {"", "haiku"},
        {"-opus", "haiku"},
    };
    for (const auto &row : claude) {
        SCOPED_TRACE(row.setting);
        made.setClaudeSummaryModel(QString::fromLatin1(row.setting));
        EXPECT_EQ(made.summaryModel(AIRunner::claude), QString::fromLatin1(row.expected));
    }

    // The longest name accepted is 80 characters; one more falls back to the default.
    made.setClaudeSummaryModel(QString(80, QLatin1Char('a')));
    EXPECT_EQ(made.summaryModel(AIRunner::claude), QString(80, QLatin1Char('a')));
    made.setClaudeSummaryModel(QString(81, QLatin1Char('a')));
    EXPECT_EQ(made.summaryModel(AIRunner::claude), u"haiku") << "81 characters";

    // Claude has a default without any health report, but Codex has none until its models are
    // known, so the result is empty and not a guess.
    EXPECT_EQ(made.summaryModel(AIRunner::codex), std::nullopt) << "no Codex health";
    CLIHealth codex;
    codex.installed = true;
    // The expected model is last in the list, so taking the first one listed would fail here.
    for (const char *id : {"gpt-5", "gpt-5-mini", "gpt-5-luna"}) {
        CLIModel model;
        model.id = QString::fromLatin1(id);
        codex.models.append(model);
    }
    ListenerHealth health;
    health.codex = codex;
    // The health is handed over directly, since the fixture replaces the health check with a
    // counter. The Codex setting is still empty, so the choice and the default must agree.
    made.setHealth(health);
    EXPECT_EQ(made.summaryModel(AIRunner::codex), u"gpt-5-luna");
    EXPECT_EQ(made.defaultSummaryModel(AIRunner::codex), u"gpt-5-luna");
}

TEST_F(ListenerSettingsTest, LowercasedIdsKeepTheCollectionsOrder)
{
    EXPECT_TRUE(DelegateListenerController::lowercasedIds(QSet<QUuid>()).isEmpty());
    // Entered as 2 then 1, but a QMap iterates in key order, so 1 comes first. The ids are the
    // map's keys; its null values play no part.
    QMap<QUuid, QUuid> map{{numberedId(5, 2), QUuid()}, {numberedId(5, 1), QUuid()}};
    EXPECT_EQ(DelegateListenerController::lowercasedIds(map),
              (QStringList{QStringLiteral("00000005-0000-4000-8000-000000000001"),
                           QStringLiteral("00000005-0000-4000-8000-000000000002")}));
}

} // namespace
} // namespace tandro::test
