// The catalogue of actions and the store of the user's bindings: rules, sentences, matching, the stored JSON and
// the hot key's say in every show/hide change.
#include "ui/ShortcutStore.h"
#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using enum ModifierKey;
using Kind = ShortcutProblem::Kind;

// Drives ShortcutStore through its public calls and checks what each change leaves behind. Most
// cases follow one path: a binding is assigned, cleared or restored, then the effective binding,
// the override map and the bytes read back from a temporary JSON file are compared. The catalogue
// of actions and the validation rules need no store, so they run without the fixture. A derived
// fixture adds a registration callback that can refuse chosen keys, which shows how a refusal
// undoes a show/hide change. Equality of character bindings ignores the key code, so a case that
// cares about the code compares it separately.
Shortcut make(quint16 keyCode, const char *character, ShortcutModifiers modifiers)
{
    return Shortcut{keyCode, QString::fromUtf8(character), modifiers};
}

// Gives each test its own folder and defaults file, so no binding leaks from one test into the
// next. Tests that need a store build it themselves, after they have prepared the file.
class ShortcutStoreTest : public ::testing::Test
{
protected:
    // Also runs while m_defaults is being initialised, so it may use only members declared before
    // that one.
    QString path() const { return m_folder.filePath(QStringLiteral("defaults.json")); }
    // The stored bytes as a fresh reader of the file sees them.
    QByteArray stored() const { return DefaultsStore(path()).data(ShortcutStore::DefaultsKey).value_or(""); }
    // Writes through a second, short-lived DefaultsStore on the same file, as if the value came
    // from an earlier run. The reload makes m_defaults drop what it held before, so call this
    // before building the ShortcutStore that should see the value.
    void writeStored(const QVariant &value)
    {
        DefaultsStore(path()).setValue(ShortcutStore::DefaultsKey, value);
        m_defaults.reload();
    }

    // Must stay above m_defaults: members are initialised in declaration order, and path() needs
    // the folder to exist. The folder is also removed only after m_defaults is gone.
    QTemporaryDir m_folder;
    DefaultsStore m_defaults{path()};
};

// Pins the catalogue row by row. The raw names are the keys of the stored JSON, so renaming one
// would orphan the bindings users have saved under it. The order matters as well, because rows are
// compared by position.
TEST(ShortcutAction, CatalogueInOrder)
{
    struct Row
    {
        const char *raw;
        const char *title;
        ShortcutGroup group;
        const char *shows; // "" for none
    };
    const Row rows[] = {
        {"showHide", "Show / hide Tandro", ShortcutGroup::anywhere, "⌃Space"},
        {"newTask", "New task", ShortcutGroup::tasks, "⌘N"},
        {"toggleDone", "Toggle done", ShortcutGroup::tasks, "⌘⏎"},
        {"completeWithNote", "Complete with note", ShortcutGroup::tasks, "⇧⏎"},
        {"moveToTodo", "Move to Todo", ShortcutGroup::tasks, "⇧⌘T"},
        {"moveToDoing", "Move to Doing", ShortcutGroup::tasks, "⇧⌘I"},
        {"moveToDraft", "Move to Draft", ShortcutGroup::tasks, "⇧⌘D"},
        {"moveToBacklog", "Move to Backlog", ShortcutGroup::tasks, "⇧⌘B"},
        {"moveToDone", "Move to Done", ShortcutGroup::tasks, "⇧⌘K"},
        {"moveUp", "Move task up", ShortcutGroup::tasks, "⌥↑"},
        {"moveDown", "Move task down", ShortcutGroup::tasks, "⌥↓"},
        {"copyToPrompt", "Copy to prompt", ShortcutGroup::tasks, ""},
        {"deleteTask", "Delete task", ShortcutGroup::tasks, "⌘X"},
        {"commandPalette", "Command palette", ShortcutGroup::navigation, "⌘K"},
        {"jumpToProject", "Jump to a project", ShortcutGroup::navigation, "⌘P"},
        {"filterActive", "Active", ShortcutGroup::navigation, "⌘1"},
        {"filterBacklog", "Backlog", ShortcutGroup::navigation, "⌘2"},
        {"filterAll", "All", ShortcutGroup::navigation, "⌘3"},
        {"nextCategory", "Next category", ShortcutGroup::navigation, "⇥"},
        {"previousCategory", "Previous category", ShortcutGroup::navigation, "⇧⇥"},
        {"find", "Search", ShortcutGroup::navigation, "⌘F"},
        {"refresh", "Refresh", ShortcutGroup::navigation, "⌘R"},
        {"showBrevanti", "Show Tandro", ShortcutGroup::navigation, "⌥⌘N"},
        {"undo", "Undo", ShortcutGroup::app, "⌘Z"},
        {"redo", "Redo", ShortcutGroup::app, "⇧⌘Z"},
        {"settings", "Settings", ShortcutGroup::app, "⌘,"},
    };
    const auto all = allShortcutActions();
    // Has to be an assertion that ends the test: the loop below uses one index for both sequences,
    // and a size mismatch would read past the end of the shorter one.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(rawValue(all[i]), QString::fromUtf8(rows[i].raw));
        // The reverse lookup must land on the same action, or a stored binding would be read back
        // for another one.
        EXPECT_EQ(shortcutActionFromRawValue(QString::fromUtf8(rows[i].raw)), all[i]);
        EXPECT_EQ(title(all[i]), QString::fromUtf8(rows[i].title));
        EXPECT_EQ(group(all[i]), rows[i].group);
        const std::optional<Shortcut> binding = defaultShortcut(all[i]);
        // An action without a default is compared as empty text, which is how the copyToPrompt row
        // with "" passes.
        EXPECT_EQ(binding ? binding->symbolText() : QString(), QString::fromUtf8(rows[i].shows));
    }
    // The lookup is case-sensitive: "ShowHide" differs from "showHide" only in its first letter
    // and finds nothing.
    EXPECT_EQ(shortcutActionFromRawValue(u"ShowHide"), std::nullopt);

    QStringList groupTitles;
    // Inside this loop the variable hides the group() function; title() still resolves, to the
    // overload for groups.
    for (const ShortcutGroup group : allShortcutGroups()) {
        groupTitles << title(group);
    }
    EXPECT_EQ(groupTitles, (QStringList{"Anywhere", "Tasks", "Lists and navigation", "Edit and app"}));
    EXPECT_EQ(actions(ShortcutGroup::anywhere), QList<ShortcutAction>{ShortcutAction::showHide});
    // Actions of a group come back in catalogue order, so a list built from them keeps undo before
    // redo.
    EXPECT_EQ(actions(ShortcutGroup::app),
              (QList<ShortcutAction>{ShortcutAction::undo, ShortcutAction::redo, ShortcutAction::settings}));
}

TEST_F(ShortcutStoreTest, StartsWithTheDefaults)
{
    ShortcutStore store(m_defaults);
    for (const ShortcutAction action : allShortcutActions()) {
        EXPECT_EQ(store.shortcut(action), defaultShortcut(action)) << rawValue(action).toStdString();
        // A default is not an override, even where the default is no key at all. That keeps
        // copyToPrompt, unbound from the start, apart from an action the user has cleared.
        EXPECT_FALSE(store.hasOverride(action));
    }
    EXPECT_EQ(store.shortcut(ShortcutAction::copyToPrompt), std::nullopt);
    // Building a store and reading from it writes nothing; the key first appears with a successful
    // change.
    EXPECT_FALSE(m_defaults.contains(ShortcutStore::DefaultsKey));
}

// Ctrl+K belongs to the command palette by default. Giving it to newTask needs two overrides in
// one commit: the new binding, and an explicit none for the palette, which would otherwise still
// claim its default.
TEST_F(ShortcutStoreTest, AssigningATakenKeyTakesItFromItsHolder)
{
    ShortcutStore store(m_defaults);
    EXPECT_EQ(store.assign(make(40, "k", {command}), ShortcutAction::newTask),
              AssignOutcome::tookFrom(ShortcutAction::commandPalette));
    EXPECT_EQ(store.shortcut(ShortcutAction::commandPalette), std::nullopt);
    EXPECT_EQ(store.shortcut(ShortcutAction::newTask), make(40, "k", {command}));
    // An override without a key is stored as an empty object. The modifiers number is a bit mask
    // in which command is 8, and the entries are sorted by name, so the bytes can be compared
    // directly.
    EXPECT_EQ(stored(), R"({"commandPalette":{},"newTask":{"shortcut":{"character":"k","keyCode":40,"modifiers":8}}})");

    // Giving back the key removes the override as it now equals the default.
    EXPECT_EQ(store.restoreDefault(ShortcutAction::commandPalette), AssignOutcome::tookFrom(ShortcutAction::newTask));
    // newTask does not fall back to its own default Ctrl+N when it loses Ctrl+K. It keeps an
    // explicit none until the user assigns or restores something.
    EXPECT_EQ(stored(), R"({"newTask":{}})");
}

// Separates two kinds of notice: overridesChanged follows real changes of the override map, while
// the didChange callback follows each successful commit.
TEST_F(ShortcutStoreTest, AssigningTheCurrentBindingStoresNothing)
{
    ShortcutStore store(m_defaults);
    QSignalSpy changed(&store, &ShortcutStore::overridesChanged);
    int didChange = 0;
    store.setDidChange([&didChange] { ++didChange; });

    // Another key typing "n" counts as the same binding.
    EXPECT_EQ(store.assign(make(99, "n", {command}), ShortcutAction::newTask), AssignOutcome::saved());
    EXPECT_FALSE(store.hasOverride(ShortcutAction::newTask));
    // The commit left the override map as it was, so the signal stays silent although the callback
    // runs.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(didChange, 1); // every successful commit saves and tells, even an empty one
    // An empty map is written as an empty object; the key itself is not removed from the defaults.
    EXPECT_EQ(stored(), "{}");

    // No key differs from the default Ctrl+N, so this does create an override, and the signal
    // fires for the first time.
    EXPECT_EQ(store.assign(std::nullopt, ShortcutAction::newTask), AssignOutcome::saved());
    EXPECT_TRUE(store.hasOverride(ShortcutAction::newTask));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stored(), R"({"newTask":{}})");
}

// Checks that combinations owned by the system or by standard menus are refused before anything is
// changed.
TEST_F(ShortcutStoreTest, ReservedCombinationsAreRefusedForEveryAction)
{
    struct Case
    {
        Shortcut shortcut;
        const char *sentence;
    };
    // Entries with an empty character are recognised by key code, here 48 and 118 with Alt. The
    // others are recognised by the character typed, which is why the last entry is still Quit with
    // an unknown key code.
    const Case cases[] = {
        {make(12, "q", {command}), "That's Quit — pick another."},
        {make(13, "w", {command}), "That's Close Window — pick another."},
        {make(4, "h", {command}), "That's Hide — pick another."},
        {make(4, "h", {option, command}), "That's Hide Others — pick another."},
        {make(46, "m", {command}), "That's Minimize — pick another."},
        {make(0, "a", {command}), "That's Select All — pick another."},
        {make(8, "c", {command}), "That's Copy — pick another."},
        {make(9, "v", {command}), "That's Paste — pick another."},
        {make(48, "", {option}), "That's Switch Windows — pick another."},
        {make(118, "", {option}), "That's Close Window — pick another."},
        {make(37, "l", {control}), "That's Lock Screen — pick another."},
        {make(Shortcut::UnknownKeyCode, "q", {command}), "That's Quit — pick another."}, // another key typing q
    };
    ShortcutStore store(m_defaults);
    for (const Case &c : cases) {
        // Show/hide and in-app actions are validated by different rules, so one action of each
        // sort is tried.
        for (const ShortcutAction action : {ShortcutAction::showHide, ShortcutAction::newTask}) {
            SCOPED_TRACE(c.sentence);
            const AssignOutcome outcome = store.assign(c.shortcut, action);
            ASSERT_EQ(outcome.kind, AssignOutcome::Kind::rejected);
            // The two assertions guard the dereferences below; reading an empty problem would be
            // undefined behaviour.
            ASSERT_TRUE(outcome.problem.has_value());
            EXPECT_EQ(outcome.problem->kind, Kind::reserved);
            EXPECT_EQ(ShortcutStore::problemMessage(*outcome.problem), QString::fromUtf8(c.sentence));
        }
    }
    // Not one of the refused attempts may leave an override, and none may write the file.
    EXPECT_TRUE(store.overrides().empty());
    EXPECT_FALSE(m_defaults.contains(ShortcutStore::DefaultsKey));
}

// Show/hide works everywhere, so its key must not be one that types or moves the cursor by itself.
// In-app actions are also kept off the bare keys that work the task list. Shift alone does not
// count as a protecting modifier for characters or arrows.
TEST(ShortcutStoreRules, ShowHideAndInAppValidation)
{
    struct Case
    {
        const char *name;
        ShortcutAction action;
        Shortcut shortcut;
        // Empty means the binding is allowed.
        std::optional<Kind> problem;
    };
    const auto showHide = ShortcutAction::showHide;
    const auto inApp = ShortcutAction::newTask;
    // The same key can fail for different reasons: Space alone counts as typing for show/hide, but
    // as a list key inside the app. Shift does not rescue Shift+Down, yet Shift+Return and
    // Shift+Space are allowed, and completeWithNote relies on the former by default. Tab and
    // function keys need no modifier.
    const Case cases[] = {
        {"show/hide F5 alone", showHide, make(96, "", {}), std::nullopt},
        {"show/hide Shift+A", showHide, make(0, "a", {shift}), Kind::typesOnItsOwn},
        {"show/hide Shift+Up", showHide, make(126, "", {shift}), Kind::typesOnItsOwn},
        {"show/hide Space alone", showHide, make(49, "", {}), Kind::typesOnItsOwn},
        {"show/hide Super+Space", showHide, make(49, "", {control}), std::nullopt},
        {"show/hide Alt+Shift+K", showHide, make(40, "k", {option, shift}), std::nullopt},
        {"A alone", inApp, make(0, "a", {}), Kind::typesOnItsOwn},
        {"Shift+A", inApp, make(0, "a", {shift}), Kind::typesOnItsOwn},
        {"Up alone", inApp, make(126, "", {}), Kind::movesInList},
        {"Shift+Down", inApp, make(125, "", {shift}), Kind::movesInList},
        {"Return alone", inApp, make(36, "", {}), Kind::movesInList},
        {"Space alone", inApp, make(49, "", {}), Kind::movesInList},
        {"Home alone", inApp, make(115, "", {}), Kind::movesInList},
        {"Esc alone", inApp, make(53, "", {}), Kind::movesInList},
        {"Backspace alone", inApp, make(51, "", {}), Kind::movesInList},
        {"Tab", inApp, make(48, "", {}), std::nullopt},
        {"Shift+Return", inApp, make(36, "", {shift}), std::nullopt},
        {"Shift+Space", inApp, make(49, "", {shift}), std::nullopt},
        {"F3", inApp, make(99, "", {}), std::nullopt},
        {"Alt+Up", inApp, make(126, "", {option}), std::nullopt},
        {"Super+A", inApp, make(0, "a", {control}), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Called without a store: the answer depends on the key and the action alone, not on who
        // holds the key now.
        const std::optional<ShortcutProblem> problem = ShortcutStore::validate(c.shortcut, c.action);
        // Compares only the kind; the optional is rebuilt so that "no problem" on both sides
        // counts as equal.
        EXPECT_EQ(problem ? std::optional(problem->kind) : std::nullopt, c.problem);
    }
    // These three sentences follow from the kind alone, so the text beside it stays empty.
    EXPECT_EQ(ShortcutStore::problemMessage({Kind::typesOnItsOwn, QString()}),
              QStringLiteral("Add Ctrl, Alt or Super — on its own that key types."));
    EXPECT_EQ(ShortcutStore::problemMessage({Kind::movesInList, QString()}),
              QStringLiteral("That key moves around the list on its own. Add Ctrl, Alt or Super."));
    EXPECT_EQ(ShortcutStore::problemMessage({Kind::takenByOtherApp, QString()}),
              QStringLiteral("Another app already uses that shortcut."));
}

// Follows a Qt key event through its conversion to a Shortcut and on to the action holding that
// binding. On this platform Ctrl plays command, Alt plays option and Super plays control.
TEST_F(ShortcutStoreTest, KeyEventsMatchActionsInCatalogueOrder)
{
    ShortcutStore store(m_defaults);
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<ShortcutAction> expected;
    };
    // Enter on the keypad has to act as Return, and keypad 1 has to match the binding that types 1
    // although its key code is a different one. Shift+Tab arrives from Qt as Backtab.
    const Case cases[] = {
        {"Ctrl+Shift+T", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::moveToTodo},
        {"keypad Enter with Ctrl", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, ShortcutAction::toggleDone},
        {"Return with Ctrl", Qt::Key_Return, Qt::ControlModifier, ShortcutAction::toggleDone},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, ShortcutAction::completeWithNote},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, ShortcutAction::nextCategory},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, ShortcutAction::previousCategory},
        {"Ctrl+K", Qt::Key_K, Qt::ControlModifier, ShortcutAction::commandPalette},
        {"Ctrl+Shift+K", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::moveToDone},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, ShortcutAction::redo},
        {"Ctrl+Alt+N", Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, ShortcutAction::showBrevanti},
        {"Super+Space", Qt::Key_Space, Qt::MetaModifier, ShortcutAction::showHide},
        {"Alt+Down", Qt::Key_Down, Qt::AltModifier, ShortcutAction::moveDown},
        {"Ctrl+comma", Qt::Key_Comma, Qt::ControlModifier, ShortcutAction::settings},
        {"keypad 1 with Ctrl", Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier, ShortcutAction::filterActive},
        {"T alone", Qt::Key_T, Qt::NoModifier, std::nullopt},
        {"Alt+T", Qt::Key_T, Qt::AltModifier, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The event carries no text, so a letter binding can match only because the character is
        // worked out from the key.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(store.actionForEvent(&event), c.expected);
    }
    // The combination is bound, so only the event type can make this fail to match. Otherwise a
    // single keystroke would trigger its action twice.
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(store.actionForEvent(&release), std::nullopt);

    // Another layout's key that types "t" with Ctrl+Shift matches as well.
    const KeyPress otherLayout{std::nullopt, Qt::Key_K, false, QStringLiteral("t"), {shift, command}};
    // The typed character outranks the key: going by Qt::Key_K, this press would be Ctrl+Shift+K
    // and yield moveToDone.
    EXPECT_EQ(store.actionHolding(*Shortcut::fromKeyPress(otherLayout)), ShortcutAction::moveToTodo);

    store.assign(make(40, "k", {command}), ShortcutAction::newTask);
    const QKeyEvent ctrlK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    // The same event gave commandPalette in the table above, so matching follows the current
    // bindings and not the defaults.
    EXPECT_EQ(store.actionForEvent(&ctrlK), ShortcutAction::newTask);
}

// Saves one binding and one explicit none, then reads both back through new objects.
TEST_F(ShortcutStoreTest, StoredJsonRoundTrip)
{
    {
        ShortcutStore store(m_defaults);
        EXPECT_EQ(store.assign(make(17, "t", {option, command}), ShortcutAction::newTask), AssignOutcome::saved());
        EXPECT_TRUE(store.clear(ShortcutAction::showHide));
    }
    // The mask 10 is option (2) plus command (8).
    EXPECT_EQ(stored(), R"({"newTask":{"shortcut":{"character":"t","keyCode":17,"modifiers":10}},"showHide":{}})");

    // A new DefaultsStore has to take its values from the file, so nothing held in memory by
    // m_defaults can make this pass.
    DefaultsStore reopened(path());
    ShortcutStore store(reopened);
    EXPECT_EQ(store.overrides(), (ShortcutStore::Overrides{{ShortcutAction::newTask, make(17, "t", {option, command})},
                                                           {ShortcutAction::showHide, std::nullopt}}));
    // Checked by itself because equality of a character binding does not look at the key code.
    EXPECT_EQ(store.shortcut(ShortcutAction::newTask)->keyCode, 17);
}

// Reading is all or nothing: one malformed entry discards the good ones beside it. Unknown but
// well-formed actions are merely skipped.
TEST_F(ShortcutStoreTest, StoredDataThatCannotBeReadGivesTheDefaults)
{
    // Only the inside of an object, without its braces, so the cases can place other entries next
    // to it.
    const char *good = R"("newTask":{"shortcut":{"keyCode":17,"character":"t","modifiers":10}})";
    struct Case
    {
        const char *name;
        QVariant stored;
        ShortcutStore::Overrides expected;
    };
    // The store expects its JSON as bytes. The last case passes the same JSON as a string and gets
    // the defaults.
    const auto bytes = [](const QString &text) { return QVariant(text.toUtf8()); };
    const ShortcutStore::Overrides newTaskOnly{{ShortcutAction::newTask, make(17, "t", {option, command})}};
    // An unknown action is decoded before it is skipped, so a malformed one still spoils the whole
    // value. Modifiers of 300 do not fit the eight-bit mask. A null shortcut and a missing one
    // both mean an explicit none, while a shortcut of another type is malformed.
    const Case cases[] = {
        {"one good entry", bytes(QStringLiteral("{%1}").arg(good)), newTaskOnly},
        {"one malformed entry beside a good one",
         bytes(QStringLiteral(R"({%1,"find":{"shortcut":{"keyCode":3,"character":"f","modifiers":300}}})").arg(good)),
         {}},
        {"an unknown action is skipped",
         bytes(QStringLiteral(R"({%1,"zoom":{"shortcut":{"keyCode":6,"character":"z","modifiers":8}}})").arg(good)),
         newTaskOnly},
        {"an unknown action that is malformed",
         bytes(QStringLiteral(R"({%1,"zoom":{"shortcut":{"keyCode":"6"}}})").arg(good)),
         {}},
        {"a null shortcut is an explicit none",
         bytes(QStringLiteral(R"({"find":{"shortcut":null}})")),
         {{ShortcutAction::find, std::nullopt}}},
        {"an entry equal to the default is kept",
         bytes(QStringLiteral(R"({"find":{"shortcut":{"keyCode":3,)"
                              R"("character":"f","modifiers":8}}})")),
         {{ShortcutAction::find, make(3, "f", {command})}}},
        {"an entry that is no object", bytes(QStringLiteral(R"({"find":5})")), {}},
        {"a shortcut that is no object", bytes(QStringLiteral(R"({"find":{"shortcut":[]}})")), {}},
        {"not JSON", bytes(QStringLiteral("{newTask")), {}},
        {"a JSON array", bytes(QStringLiteral("[]")), {}},
        {"text instead of data", QVariant(QStringLiteral("{%1}").arg(good)), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the store is built, because the overrides are expected right after
        // construction.
        writeStored(c.stored);
        ShortcutStore store(m_defaults);
        EXPECT_EQ(store.overrides(), c.expected);
        // Whatever could not be read stays until the next change overwrites it.
        EXPECT_EQ(m_defaults.value(ShortcutStore::DefaultsKey), c.stored);
    }

    // The unknown entry is well formed this time, so newTask survives the reading.
    writeStored(bytes(QStringLiteral(R"({%1,"zoom":{}})").arg(good)));
    ShortcutStore store(m_defaults);
    store.clear(ShortcutAction::find);
    // Saving writes the whole map of known overrides and not a patch of the old value.
    EXPECT_EQ(stored(),
              R"({"find":{},"newTask":{"shortcut":{"character":"t","keyCode":17,"modifiers":10}}})"); // zoom is gone
}

// The hot key's answer decides every show/hide change.
class ShortcutStoreHotKeyTest : public ShortcutStoreTest
{
protected:
    // The callback takes the place of the desktop's hot key service: it records each request and
    // answers false for keys listed in m_refused. A request for no key, which releases the hot
    // key, always succeeds. Installing the callback causes no request by itself, since the first
    // test below counts them from the start.
    void SetUp() override
    {
        m_store.setRegisterGlobal([this](const std::optional<Shortcut> &shortcut) {
            m_registered.append(shortcut);
            return !(shortcut && m_refused.contains(*shortcut));
        });
        m_store.setDidChange([this] { ++m_didChange; });
    }

    // Built from the base fixture's m_defaults, which exists by then because base classes are
    // constructed first.
    ShortcutStore m_store{m_defaults};
    QList<std::optional<Shortcut>> m_registered;
    QList<Shortcut> m_refused;
    int m_didChange = 0;
};

// Ctrl+K would have to be taken from the command palette, so a refusal has to undo two changes,
// not one.
TEST_F(ShortcutStoreHotKeyTest, ARefusedShowHideKeyRollsTheCommitBack)
{
    m_refused = {make(40, "k", {command})};
    // Nothing has been stored yet, so this is empty; the comparison below shows that the refused
    // commit did not write even an empty object.
    const QByteArray before = stored();
    const AssignOutcome outcome = m_store.assign(make(40, "k", {command}), ShortcutAction::showHide);
    EXPECT_EQ(outcome, AssignOutcome::rejected({Kind::takenByOtherApp, QString()}));
    EXPECT_EQ(ShortcutStore::problemMessage(*outcome.problem),
              QStringLiteral("Another app already uses that shortcut."));
    // The holder keeps its key, the previous hot key is registered again, nothing is saved or announced.
    EXPECT_EQ(m_store.shortcut(ShortcutAction::commandPalette), make(40, "k", {command}));
    EXPECT_EQ(m_store.shortcut(ShortcutAction::showHide), defaultShortcut(ShortcutAction::showHide));
    EXPECT_TRUE(m_store.overrides().empty());
    // The order tells the sequence: the wanted key is tried first, and after the refusal the old
    // one is requested again. Without that second request the app would be left without a hot key.
    EXPECT_EQ(m_registered,
              (QList<std::optional<Shortcut>>{make(40, "k", {command}), defaultShortcut(ShortcutAction::showHide)}));
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(m_didChange, 0);

    // Changes that leave show/hide alone never ask the hot key; clearing it always succeeds.
    m_registered.clear();
    EXPECT_EQ(m_store.assign(make(17, "t", {option, command}), ShortcutAction::newTask), AssignOutcome::saved());
    EXPECT_TRUE(m_registered.isEmpty());
    EXPECT_TRUE(m_store.clear(ShortcutAction::showHide));
    // Clearing asks the callback once, with no key, so that the old hot key is released.
    EXPECT_EQ(m_registered, QList<std::optional<Shortcut>>{std::nullopt});
    // One for the newTask change and one for clearing show/hide; the refused commit added nothing.
    EXPECT_EQ(m_didChange, 2);
}

// Restoring everything may not cost the user a hot key that works: if the default is refused,
// show/hide alone keeps its override.
TEST_F(ShortcutStoreHotKeyTest, RestoreAllKeepsAWorkingShowHideKey)
{
    const Shortcut mine = make(49, "", {option, command});
    ASSERT_EQ(m_store.assign(mine, ShortcutAction::showHide), AssignOutcome::saved());
    ASSERT_EQ(m_store.assign(make(17, "t", {option, command}), ShortcutAction::newTask), AssignOutcome::saved());
    // Ctrl+X is the default of deleteTask, so this leaves two overrides for the restore to remove.
    ASSERT_EQ(m_store.assign(make(7, "x", {command}), ShortcutAction::find),
              AssignOutcome::tookFrom(ShortcutAction::deleteTask));
    // Set only now, after the preparation, so the refusal hits the restore and not the earlier
    // assignments.
    m_refused = {*defaultShortcut(ShortcutAction::showHide)};
    m_registered.clear();

    m_store.restoreAllDefaults();
    EXPECT_EQ(m_store.overrides(), (ShortcutStore::Overrides{{ShortcutAction::showHide, mine}}));
    EXPECT_EQ(m_store.shortcut(ShortcutAction::deleteTask), make(7, "x", {command}));
    // The default is tried first, then the working key is registered again.
    EXPECT_EQ(m_registered, (QList<std::optional<Shortcut>>{defaultShortcut(ShortcutAction::showHide), mine}));
    EXPECT_EQ(stored(), R"({"showHide":{"shortcut":{"character":"","keyCode":49,"modifiers":10}}})");

    // With the default free, everything returns to it.
    m_refused.clear();
    // Running the same call again succeeds once the key is free, so the earlier refusal leaves no
    // lasting mark.
    m_store.restoreAllDefaults();
    EXPECT_TRUE(m_store.overrides().empty());
    EXPECT_EQ(m_registered.last(), defaultShortcut(ShortcutAction::showHide));
}

// Restoring a single default follows the same rules as assigning it: it takes the key from its
// present holder and can be refused.
TEST_F(ShortcutStoreHotKeyTest, RestoringADefaultTakesItBack)
{
    ASSERT_EQ(m_store.assign(make(7, "x", {command}), ShortcutAction::find),
              AssignOutcome::tookFrom(ShortcutAction::deleteTask));
    EXPECT_EQ(m_store.shortcut(ShortcutAction::deleteTask), std::nullopt);
    EXPECT_EQ(m_store.restoreDefault(ShortcutAction::deleteTask), AssignOutcome::tookFrom(ShortcutAction::find));
    // find loses Ctrl+X and is left with no key; it does not return to its default Ctrl+F.
    EXPECT_EQ(m_store.shortcut(ShortcutAction::find), std::nullopt);
    EXPECT_FALSE(m_store.hasOverride(ShortcutAction::deleteTask));

    ASSERT_EQ(m_store.assign(make(35, "p", {option}), ShortcutAction::copyToPrompt), AssignOutcome::saved());
    // The default here is no key, so restoring it just drops the override, and nobody has to give
    // anything up.
    EXPECT_EQ(m_store.restoreDefault(ShortcutAction::copyToPrompt), AssignOutcome::saved());
    EXPECT_FALSE(m_store.hasOverride(ShortcutAction::copyToPrompt));

    // A show/hide default the desktop refuses is not restored.
    ASSERT_EQ(m_store.assign(make(96, "", {}), ShortcutAction::showHide), AssignOutcome::saved());
    // F5 is already accepted at this point; only the return to the default will be refused.
    m_refused = {*defaultShortcut(ShortcutAction::showHide)};
    EXPECT_EQ(m_store.restoreDefault(ShortcutAction::showHide),
              AssignOutcome::rejected({Kind::takenByOtherApp, QString()}));
    // The refusal leaves F5 in place, unlike a clear, which would have left show/hide without a
    // key.
    EXPECT_EQ(m_store.shortcut(ShortcutAction::showHide), make(96, "", {}));
}

} // namespace
} // namespace tandro
