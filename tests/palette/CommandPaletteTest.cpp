// The palette's card on the offscreen platform: where it sits and how tall its list is, the keys it takes (and the
// ones it leaves to the field), clicks on rows and on the backdrop, the list's row edits per keystroke, the date
// mode's calendar and its own keys, its names for screen readers, that another window's keys are left to it, and
// that nothing is caught once it closed. Pictures of four modes, light and dark, go to the build folder.
#include "palette/PaletteFixture.h"

#include "palette/CommandPalette.h"
#include "palette/PaletteListModel.h"
#include "palette/PaletteListView.h"
#include "platform/DefaultsStore.h"
#include "store/StoreTestSeam.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceView.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QDBusConnection>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace test;
using Kind = PaletteMode::Kind;

// Builds a palette over a plain window and drives it by key events sent to its field. Modes are
// changed through the controller, the actions that rows run are collected as text in `recorded`,
// and `closes` counts the calls of the close callback. A test that changes the mode keeps the same
// card, so counts and recorded calls carry over until the test clears or compares them.
class CommandPalette_ : public PaletteFixture
{
protected:
    // A QDBusConnection made from a name that nobody connected is a disconnected one, so the
    // desktop's own motion setting can't reach the tests. The fixed window size is what the
    // geometry checks count with: the card's left edge is worked out from 720.
    CommandPalette_()
        : motion(QDBusConnection(QStringLiteral("palette-tests-without-a-bus")))
        , defaults(defaultsFolder.filePath(QStringLiteral("palette.json")))
        , appearance(defaults)
    {
        window.resize(720, 480);
        window.setPalette(lightPalette());
    }

    ~CommandPalette_() override
    {
        // Deleted while the controller, the store and the members it was given are still alive. It
        // goes before the mode is cleared, so no palette is left to react to that. If a test has
        // deleted it already, the QPointer is null and this does nothing.
        delete palette;
        controller.setPalette(std::nullopt);
    }

    // The fixture with task 2 selected, and the palette open over the window in `mode`.
    CommandPalette &open(const PaletteMode &mode, PaletteReadings readings = {})
    {
        // Attached on the first call only: a test that opens twice keeps its store and its
        // selection.
        if (controller.store() == nullptr) {
            attachFixture();
            select(2);
        }
        // Set before the palette is built, so it starts out in this mode instead of changing to
        // it.
        controller.setPalette(mode);
        palette = new CommandPalette(
            controller, store(), [this] { ++closes, controller.setPalette(std::nullopt); }, recorded,
            std::move(readings), {&appearance, &motion}, &window);
        // No layout places the palette in the window, so it is given the whole area by hand; the
        // backdrop around the card is part of it.
        palette->setGeometry(window.rect());
        window.show();
        palette->show();
        window.activateWindow();
        // A widget has the keyboard focus only in an active window. The order is therefore window
        // active, appearing finished, then the wait for the caret, which may need the event loop
        // to run.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        palette->settle();
        EXPECT_TRUE(waitUntil([this] { return palette->queryField()->hasFocus(); }));
        return *palette;
    }

    QLineEdit *field() const { return palette->queryField(); }
    // The key goes to the field, as a user's would, and not to the palette. Whether the palette
    // takes it first or the field gets it is what the tests look at.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(field(), Qt::Key(key), modifiers);
        palette->settle();
    }
    void type(const QString &text)
    {
        QTest::keyClicks(field(), text);
        palette->settle();
    }
    QStringList shownTitles() const { return titles(palette->items()); }
    QString picture(const QString &name) const { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }

    ReduceMotion motion;
    // Declared before `appearance`, which is constructed from it.
    DefaultsStore defaults;
    AppearanceSettings appearance;
    std::shared_ptr<RecordingActions> recorded = std::make_shared<RecordingActions>();
    QWidget window;
    // The window is the palette's parent and may delete it; the QPointer turns null then, and also
    // when a test deletes the palette itself.
    QPointer<CommandPalette> palette;
    // Never set back within a test, so later steps compare with an earlier count or expect the
    // running total.
    int closes = 0;
};

// A row is 32 high with a gap of 1 between rows and 6 above and below, so n rows need 33n + 11: 44
// for one, 110 for three, 275 for eight. Nine would need 308 and are the first to be capped.
TEST(PaletteListHeight, RowsWithGapsAndPaddingCappedAt280)
{
    EXPECT_EQ(CommandPalette::listHeight(1), 44);
    EXPECT_EQ(CommandPalette::listHeight(3), 110);
    EXPECT_EQ(CommandPalette::listHeight(8), 275);
    EXPECT_EQ(CommandPalette::listHeight(9), 280);
    EXPECT_EQ(CommandPalette::listHeight(10), 280); // 341 capped
}

// Built by hand and not through `open`, which returns a palette already settled: the states before
// showing and during the appearing have to be read in between.
TEST_F(CommandPalette_, OpensAtTheTopWithTheCaretAndRowZero)
{
    attachFixture();
    select(2);
    controller.setPalette(PaletteMode::of(Kind::actions));
    palette = new CommandPalette(
        controller, store(), [this] { ++closes; }, recorded, {}, {&appearance, &motion}, &window);
    palette->setGeometry(window.rect());
    EXPECT_EQ(palette->appearProgress(), 0.0) << "drawn at 97 % and transparent until it shows";
    // The palette exists and a mode is set, yet it must take no keys while it can't be seen.
    EXPECT_FALSE(palette->watchesKeys());
    window.show();
    EXPECT_TRUE(palette->watchesKeys());
    // Read right after showing and before `settle`, while the appearing is still under way.
    EXPECT_NE(palette->graphicsEffect(), nullptr) << "on its way in, not there at once";
    EXPECT_LT(palette->appearProgress(), 1.0);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    palette->settle();
    EXPECT_EQ(palette->appearProgress(), 1.0);
    EXPECT_EQ(palette->graphicsEffect(), nullptr) << "no effect once it is in";
    ASSERT_TRUE(waitUntil([this] { return field()->hasFocus(); }));

    const QRect card = palette->card()->geometry();
    EXPECT_EQ(card.width(), CommandPalette::CardWidth);
    EXPECT_EQ(card.top(), CommandPalette::CardTop);
    EXPECT_EQ(card.left(), (720 - CommandPalette::CardWidth) / 2);
    EXPECT_EQ(palette->index(), 0);
    EXPECT_EQ(palette->listView()->highlightedRow(), 0);
    EXPECT_FALSE(palette->listView()->highlightRect().isEmpty());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Actions"));
    EXPECT_EQ(field()->font().pixelSize(), 15);
    // The actions of one task are more than eight rows: the list stops at 280 and scrolls.
    EXPECT_GT(palette->items().size(), 9);
    EXPECT_EQ(palette->listView()->height(), 280);
    // Ten rows would need 341, more than the 280 shown, so there must be something to scroll.
    EXPECT_GT(palette->listView()->verticalScrollBar()->maximum(), 0);
    // The header, the divider's one pixel and the list add up to the card, with nothing between
    // them.
    EXPECT_EQ(card.height(), CommandPalette::HeaderHeight + 1 + 280);
}

TEST_F(CommandPalette_, ListHeightFollowsTheRows)
{
    open(PaletteMode::of(Kind::priority));
    EXPECT_EQ(shownTitles(), (QStringList{"High", "Medium", "Low", "No priority"}));
    // Four rows: 33 × 4 + 11 = 143, well below the cap.
    EXPECT_EQ(palette->listView()->height(), CommandPalette::listHeight(4));
    type(QStringLiteral("i")); // High, Medium, No priority
    // Low is the one title without an "i". The list must shrink with the rows, to 33 × 3 + 11 =
    // 110, and the card with the list.
    ASSERT_EQ(palette->items().size(), 3);
    EXPECT_EQ(palette->listView()->height(), 110);
    EXPECT_EQ(palette->card()->height(), CommandPalette::HeaderHeight + 1 + 110);
    // The rows stand 33 apart with 6 around them.
    const QRect first = palette->listView()->visualRect(palette->listModel().index(0));
    const QRect third = palette->listView()->visualRect(palette->listModel().index(2));
    EXPECT_EQ(first.height(), 33) << "a row of 32 and the gap below it";
    EXPECT_EQ(third.top() - first.top(), 66);
    // `visualRect` counts from the viewport, so the first row is mapped to the list itself to see
    // the padding.
    EXPECT_EQ(palette->listView()->viewport()->mapTo(palette->listView(), first.topLeft()), QPoint(6, 6));
    // The highlight covers the row's 32 and leaves out the gap that its rectangle in the view
    // includes.
    EXPECT_EQ(palette->listView()->highlightRect().height(), 32);
}

TEST_F(CommandPalette_, ArrowsStopAtTheEndsWhateverTheModifiers)
{
    open(PaletteMode::of(Kind::priority));
    // Already at row 0, so Up must neither go below it nor wrap round to the last row.
    press(Qt::Key_Up);
    EXPECT_EQ(palette->index(), 0);
    // Three steps, each with other modifiers, go from 0 to 3, the last of the four rows. A
    // modifier that let the key through would leave the index short.
    press(Qt::Key_Down);
    press(Qt::Key_Down, Qt::ControlModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(palette->index(), 3);
    press(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(palette->index(), 3) << "Down on the last row stays there";
    EXPECT_EQ(palette->listView()->highlightedRow(), 3);
    press(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(palette->index(), 2);
    EXPECT_TRUE(field()->text().isEmpty()) << "no arrow reached the field";

    // An empty list: Down leaves the index at 0.
    type(QStringLiteral("zzz"));
    // Typing set the index back to 0. Going to "the last row" of an empty list would give -1, so
    // Down needs the lower bound as well.
    ASSERT_TRUE(palette->items().isEmpty());
    press(Qt::Key_Down);
    EXPECT_EQ(palette->index(), 0);
    EXPECT_TRUE(recorded->calls.isEmpty());
}

TEST_F(CommandPalette_, ReturnRunsTheHighlightedRowAndIsAlwaysTaken)
{
    open(PaletteMode::of(Kind::priority));
    // Counts the Returns that get past the palette to the field; it has to stay at 0 through the
    // whole test.
    QSignalSpy fieldReturns(field(), &QLineEdit::returnPressed);
    // A window shortcut on Ctrl+Return would fire without the palette's claim on the key.
    int shortcutFired = 0;
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&shortcutFired] { ++shortcutFired; });

    // Each key comes with its own number of steps down, so the recorded call tells which row ran:
    // 0 is High, 1 Medium, 2 Low, 3 No priority.
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int downs;
        const char *call;
    } cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 0, "setPriority high"},
        {Qt::Key_Return, Qt::ShiftModifier, 1, "setPriority medium"},
        {Qt::Key_Return, Qt::ControlModifier, 2, "setPriority low"},
        {Qt::Key_Enter, Qt::KeypadModifier, 3, "setPriority none"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        recorded->calls.clear();
        // The row run in the pass before closed the palette, which cleared the mode. Setting it
        // again brings the rows back with the highlight on row 0, where the steps start.
        controller.setPalette(PaletteMode::of(Kind::priority));
        for (int i = 0; i < c.downs; ++i) {
            press(Qt::Key_Down);
        }
        const int closedBefore = closes;
        press(c.key, c.modifiers);
        EXPECT_EQ(recorded->calls, QStringList{QString::fromLatin1(c.call)});
        EXPECT_EQ(closes, closedBefore + 1) << "a row that closes closes the palette";
    }
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_EQ(fieldReturns.count(), 0);

    // Nothing to run: an empty list, and an index past the end once the list shrank under it.
    controller.setPalette(PaletteMode::of(Kind::priority));
    recorded->calls.clear();
    type(QStringLiteral("zzz"));
    press(Qt::Key_Return);
    EXPECT_TRUE(recorded->calls.isEmpty());
    EXPECT_EQ(fieldReturns.count(), 0) << "Return on an empty list is still taken";

    controller.setPalette(PaletteMode::of(Kind::actions));
    controller.setPalette(PaletteMode::of(Kind::blockedBy));
    // The count before the list shrinks; the index is set and later compared by it.
    const qsizetype blockers = palette->items().size();
    ASSERT_GE(blockers, 3);
    // One step fewer than there are rows ends on the last one: with three rows, two steps lead
    // from 0 to 2.
    for (qsizetype i = 0; i + 1 < blockers; ++i) {
        press(Qt::Key_Down);
    }
    ASSERT_EQ(palette->index(), blockers - 1);
    // The tasks are taken out of the store and not filtered by typing, because typing would set
    // the index back to 0 and the index could never end up past the end.
    QList<TaskItem> fewer = store().tasks();
    fewer.removeIf([](const TaskItem &task) { return task.id == taskNumber(6) || task.id == taskNumber(7); });
    StoreTestSeam(store()).setTasks(fewer);
    // The palette learns of the change through the store, which may take a turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return palette->items().size() < blockers; }));
    // As the index may point past the rows, running a row has to check the range first. The Return
    // below does exactly that: it is taken, runs nothing and doesn't close.
    EXPECT_EQ(palette->index(), blockers - 1) << "nothing clamps the index";
    EXPECT_TRUE(palette->listView()->highlightRect().isEmpty()) << "no row is highlighted";
    recorded->calls.clear();
    const int closedBefore = closes;
    press(Qt::Key_Return);
    EXPECT_TRUE(recorded->calls.isEmpty());
    EXPECT_EQ(closes, closedBefore);
    EXPECT_EQ(fieldReturns.count(), 0);
    press(Qt::Key_Down);
    // Down limits to the last row instead of adding one. With five rows cut to three, an index of
    // 4 would become 2, not 5.
    EXPECT_EQ(palette->index(), palette->items().size() - 1) << "Down from past the end goes to the last row";
}

TEST_F(CommandPalette_, TypingReachesTheFieldAndBringsTheHighlightBack)
{
    // Moving to row 2 first is what makes the return to row 0 visible once a letter is typed.
    open(PaletteMode::of(Kind::actions));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_EQ(palette->index(), 2);
    type(QStringLiteral("m"));
    EXPECT_EQ(field()->text(), QStringLiteral("m"));
    EXPECT_EQ(palette->query(), QStringLiteral("m"));
    EXPECT_EQ(palette->index(), 0);
    EXPECT_EQ(palette->listView()->highlightedRow(), 0);
    type(QStringLiteral("ove to"));
    // The field now holds "move to", typed in small letters, and finds titles that start with a
    // capital: case doesn't count in the match.
    EXPECT_EQ(shownTitles(), (QStringList{"Move to Todo", "Move to Draft", "Move to Backlog", "Move to Done"}));
    press(Qt::Key_Backspace);
    // Backspace is one of the keys left to the field, which removes its last letter.
    EXPECT_EQ(field()->text(), QStringLiteral("move t"));
    // This mode shows no calendar, so the field is the one place in the card for Tab to go.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field()) << "Tab stays in the card";
}

TEST_F(CommandPalette_, EscapeGoesBackThenCloses)
{
    CommandPalette &shown = open(PaletteMode::of(Kind::actions));
    // The change is made on the open palette. Actions is the mode that Esc must lead back to, and
    // the text typed next must not come back with it.
    controller.setPalette(PaletteMode::of(Kind::reschedule));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Reschedule to, or type one \u2014 \u201Cfriday\u201D"));
    type(QStringLiteral("tom"));
    press(Qt::Key_Escape);
    EXPECT_EQ(controller.palette(), PaletteMode::of(Kind::actions));
    // Compared by address: going back must not build a new card.
    EXPECT_EQ(palette.data(), &shown) << "a mode change keeps the card";
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(shown.query().isEmpty());
    EXPECT_EQ(shown.index(), 0);
    EXPECT_TRUE(waitUntil([this] { return field()->hasFocus(); }));
    EXPECT_EQ(closes, 0);
    // From actions there is no mode to go back to, so the close callback runs, and it is the
    // callback that clears the mode. The Shift shows that modifiers don't matter for Esc either.
    press(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(closes, 1) << "Esc in actions closes";
    EXPECT_EQ(controller.palette(), std::nullopt);
}

TEST_F(CommandPalette_, ModeChangeStartsTheListOverAndPutsTheCaretBack)
{
    open(PaletteMode::of(Kind::actions));
    type(QStringLiteral("re"));
    // The caret is moved away from the end, so that its place after the mode change isn't just
    // left over from typing.
    field()->setCursorPosition(0);
    // Connected after the typing, so it counts just what the mode change and the later letters do.
    QSignalSpy resets(&palette->listModel(), &QAbstractItemModel::modelReset);
    controller.setPalette(PaletteMode::of(Kind::repeatTask));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Repeat"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field())->text(QAccessible::Name), QStringLiteral("Repeat"));
    type(QStringLiteral("da"));
    // Two letters typed into an emptied field leave the caret behind both.
    EXPECT_EQ(field()->cursorPosition(), 2);
    EXPECT_EQ(resets.count(), 1) << "typing edits rows, it never starts the list over";
}

TEST_F(CommandPalette_, RowsChangeByEditsPerKeystroke)
{
    open(PaletteMode::of(Kind::actions));
    // Checks each step the model reports against its rows and stops the test program at the first
    // contradiction, such as a wrong row count between two signals.
    QAbstractItemModelTester tester(&palette->listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&palette->listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy removed(&palette->listModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&palette->listModel(), &QAbstractItemModel::rowsInserted);
    const qsizetype all = palette->items().size();
    type(QStringLiteral("mo"));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);
    // A longer query matches a part of the rows matched before, in the same order, so there is
    // nothing to insert.
    EXPECT_EQ(inserted.count(), 0) << "narrowing the query only removes rows";
    const QStringList narrowed = shownTitles();
    // Two letters were typed, so two steps lead back to the empty query.
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(inserted.count(), 0);
    EXPECT_EQ(palette->items().size(), all);
    // Compared with a list made afresh: the inserted rows must be in their old places, not just be
    // there in the right number.
    EXPECT_EQ(shownTitles(), titles(lists().items(PaletteMode::of(Kind::actions), QString())));
    // Without this, a query that matched nothing would pass too, with the whole list removed and
    // put back.
    EXPECT_FALSE(narrowed.isEmpty());
}

TEST(PaletteListModelEdits, EveryStepLeavesTheNewListAndKeepsStayingRows)
{
    // Turns short texts into rows: "b|1" is the title b with the subtitle 1, while "b" has no
    // subtitle at all, which is not the same as an empty one.
    const auto items = [](const QStringList &texts) {
        QList<PaletteItem> list;
        for (const QString &text : texts) {
            PaletteItem item;
            const QStringList parts = text.split(QLatin1Char('|'));
            item.title = parts.at(0);
            if (parts.size() > 1) {
                item.subtitle = parts.at(1);
            }
            item.systemImage = QStringLiteral("circle");
            list.append(item);
        }
        return list;
    };
    // Forty rows, of which every other one stays and the last one shows a new subtitle: more scattered edits than
    // a view should pay for, so the middle is replaced at once.
    QStringList forty;
    QStringList everyOther;
    // The rows r0 to r39 become r0, r2, and so on to r38, then r39. Row by row that would be 19
    // removals, for r1 to r37; the first case below expects one removal and one insertion instead,
    // and a change for the new subtitle of r39.
    for (int n = 0; n < 40; ++n) {
        forty.append(QStringLiteral("r%1").arg(n));
        if (n % 2 == 0) {
            everyOther.append(QStringLiteral("r%1").arg(n));
        }
    }
    forty.last() += QStringLiteral("|old");
    everyOther.append(QStringLiteral("r39|new"));
    // `removes` and `inserts` count signals, not rows: an empty list that becomes a, b is one
    // insertion of two rows, while a, c and e put around b and d are three. A row is known by its
    // title, so a new subtitle is a change and no removal. Of two equal titles one can stay: a, a,
    // b to a, b, a removes one row and inserts one.
    const struct
    {
        QStringList before;
        QStringList after;
        int removes;
        int inserts;
        int changes; // rows reported changed
    } cases[] = {
        {forty, everyOther, 1, 1, 1},
        {{"a", "b", "c", "d"}, {"b", "d"}, 2, 0, 0},
        {{"b", "d"}, {"a", "b", "c", "d", "e"}, 0, 3, 0},
        {{"a", "b", "c"}, {"x", "b", "y"}, 2, 2, 0},
        {{"a", "b|1", "c"}, {"a", "b|2", "c"}, 0, 0, 1},
        {{"a", "a", "b"}, {"a", "b", "a"}, 1, 1, 0},
        {{}, {"a", "b"}, 0, 1, 0},
        {{"a", "b"}, {}, 1, 0, 0},
        {{"a", "b", "c"}, {"c", "b", "a"}, 1, 1, 0}, // a stays; c and b come before it, the old ones go
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before.join(QLatin1Char(',')).toStdString() + " -> " +
                     c.after.join(QLatin1Char(',')).toStdString());
        PaletteListModel model;
        // Filled before the spies are connected, so this reset isn't among those counted below.
        model.reset(items(c.before));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        int changedRows = 0;
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &to) {
            // One signal may cover several rows, so the rows from first to last are added up, both
            // ends included.
            changedRows += to.row() - from.row() + 1;
        });
        // A stand-in view that replays the edits on its own copy, so the steps are checked, not only the end.
        QStringList replayed;
        // Titles only: a new subtitle comes through `dataChanged`, which this copy doesn't follow.
        for (const QString &text : c.before) {
            replayed.append(text.section(QLatin1Char('|'), 0, 0));
        }
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex &, int first, int last) { replayed.remove(first, last - first + 1); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row) {
                // The rows are read from the model while it is reporting them, so they must be in
                // place by then and not only after the last step. Going from first to last keeps
                // each row number right for the copy as it grows.
                replayed.insert(row, model.items().at(row).title);
            }
        });
        model.update(items(c.after));
        QStringList result;
        for (const PaletteItem &item : model.items()) {
            // Put back into the form of the cases, so a subtitle that was lost or kept by mistake
            // shows in the comparison.
            result.append(item.subtitle ? item.title + QStringLiteral("|") + *item.subtitle : item.title);
        }
        EXPECT_EQ(result, c.after);
        QStringList afterTitles;
        for (const QString &text : c.after) {
            afterTitles.append(text.section(QLatin1Char('|'), 0, 0));
        }
        // The end alone could be right with wrong steps. A view follows the signals, so they must
        // lead to the same list by themselves.
        EXPECT_EQ(replayed, afterTitles);
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(removed.count(), c.removes);
        EXPECT_EQ(inserted.count(), c.inserts);
        EXPECT_EQ(changedRows, c.changes);
    }
}

TEST_F(CommandPalette_, ClicksOnARowAndOnTheBackdrop)
{
    open(PaletteMode::of(Kind::priority));
    ASSERT_EQ(palette->index(), 0);
    PaletteListView *list = palette->listView();
    // Row 2 is Low, while the highlight stands on row 0, so the two can't be mistaken for each
    // other.
    const QRect low = list->visualRect(palette->listModel().index(2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, low.center());
    EXPECT_EQ(recorded->calls, QStringList{"setPriority low"}) << "the clicked row, not the highlighted one";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(palette->index(), 0) << "a click does not move the highlight first";

    // The click on the row closed the palette and cleared the mode; the clicks that follow need it
    // open again.
    controller.setPalette(PaletteMode::of(Kind::priority));
    recorded->calls.clear();
    // On the card, outside the list: nothing happens.
    QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier,
                      palette->card()->geometry().topLeft() + QPoint(CommandPalette::CardWidth - 4, 20));
    EXPECT_EQ(closes, 1);
    // On the dimmed backdrop: closed, nothing run.
    QTest::mouseClick(palette, Qt::LeftButton, Qt::NoModifier, QPoint(20, 300));
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(recorded->calls.isEmpty());
}

TEST_F(CommandPalette_, NoMatchShrinksTheCardToItsHeader)
{
    open(PaletteMode::of(Kind::actions));
    type(QStringLiteral("qqqq"));
    EXPECT_TRUE(palette->items().isEmpty());
    EXPECT_FALSE(palette->divider()->isVisible());
    EXPECT_FALSE(palette->listView()->isVisible());
    // With no rows the divider and the list are hidden and take no room. The padding of 6 above
    // and below goes with them, so the card isn't 11 higher than its header.
    EXPECT_EQ(palette->card()->height(), CommandPalette::HeaderHeight);
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Backspace);
    }
    EXPECT_TRUE(palette->divider()->isVisible());
    EXPECT_TRUE(palette->listView()->isVisible());
    // The empty query brings all the actions back, and with them the capped height.
    EXPECT_EQ(palette->listView()->height(), 280);
}

TEST_F(CommandPalette_, DateModeCalendarFollowsTheQueryAndAClickSetsTheDay)
{
    PaletteReadings readings;
    // "friday" reads as Friday 14 March 2025 (the fixture's today is Monday the 10th).
    readings.typedDay = [](const QString &query) -> std::optional<QDateTime> {
        // The test supplies the reading of dates itself, so the outcome depends neither on the
        // real parser nor on the day it runs.
        if (query.trimmed() == QStringLiteral("friday")) {
            return TimeContext::startOfDay(QDate(2025, 3, 14));
        }
        return std::nullopt;
    };
    open(PaletteMode::of(Kind::pickDate), readings);
    QCalendarWidget *calendar = palette->calendar();
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_TRUE(palette->divider()->isVisible());
    // Nothing is typed yet, so the calendar starts from the selected task 2, which is due on the
    // 11th.
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 11)) << "the target's due day";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(calendar)->text(QAccessible::Name), QStringLiteral("Due date"));
    EXPECT_EQ(field()->placeholderText(), QStringLiteral("Due date"));

    type(QStringLiteral("friday"));
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 14));
    ASSERT_EQ(palette->items().size(), 1) << "the typed day is the mode's only row";
    // Makes the query "fridayx", which reads as no day. The calendar must fall back to the due day
    // and not stay on the 14th.
    type(QStringLiteral("x"));
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 11)) << "no day read: the due day again";
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_TRUE(palette->divider()->isVisible());

    // Tab goes from the field to the calendar and back, never to the panel behind.
    QTest::keyClick(field(), Qt::Key_Tab);
    // The focus lands on a widget inside the calendar, not on the calendar itself, so the next Tab
    // is sent to whatever holds it.
    EXPECT_TRUE(calendar->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), field());

    // A click on the 20th.
    auto *days = calendar->findChild<QTableView *>();
    ASSERT_NE(days, nullptr);
    QModelIndex twentieth;
    // Row 0 of the calendar's table holds the names of the weekdays. The days shown from the
    // months around March are the last of February and the first of April, so 20 occurs once. The
    // inner break leaves one loop only; the check for a valid index ends the outer one.
    for (int row = 1; row < days->model()->rowCount() && !twentieth.isValid(); ++row) {
        for (int column = 0; column < days->model()->columnCount(); ++column) {
            const QModelIndex cell = days->model()->index(row, column);
            if (cell.data().toInt() == 20) {
                twentieth = cell;
                break;
            }
        }
    }
    ASSERT_TRUE(twentieth.isValid());
    recorded->calls.clear();
    QTest::mouseClick(days->viewport(), Qt::LeftButton, Qt::NoModifier, days->visualRect(twentieth).center());
    // The time is recorded in UTC: 04:00 there is the start of the 20th for a clock four hours
    // behind it.
    EXPECT_EQ(recorded->calls, QStringList{"setDueDate at 2025-03-20T04:00:00Z"});
    EXPECT_EQ(closes, 1);

    // Without a due day: today.
    controller.setPalette(std::nullopt);
    // Task 1 is selected before the mode is set again, so the calendar finds it as its target when
    // it opens.
    select(1);
    controller.setPalette(PaletteMode::of(Kind::pickDate));
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 10));
}

TEST_F(CommandPalette_, TheCalendarKeepsItsArrowsAndReturnChoosesItsDay)
{
    open(PaletteMode::of(Kind::pickDate));
    QCalendarWidget *calendar = palette->calendar();
    ASSERT_EQ(calendar->selectedDate(), QDate(2025, 3, 11));
    QTest::keyClick(field(), Qt::Key_Tab);
    // The arrows are sent to the widget that took the focus, since the calendar handles them
    // there. Sent to the field, Down would be the palette's key.
    QWidget *days = QApplication::focusWidget();
    ASSERT_TRUE(calendar->isAncestorOf(days));
    recorded->calls.clear();
    // The arrows move the calendar's day a week on and one day back; the palette's highlight stays.
    QTest::keyClick(days, Qt::Key_Down);
    QTest::keyClick(days, Qt::Key_Left);
    // Down goes from the 11th to the 18th, Left back to the 17th.
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 17));
    EXPECT_EQ(palette->index(), 0);
    // Moving about in the calendar only selects; a due date is set by Return or a click.
    EXPECT_TRUE(recorded->calls.isEmpty());
    // Up leads to the 10th and Down to the 17th again, so the day that Return records was reached
    // by keys alone and is not the due day it began with.
    QTest::keyClick(days, Qt::Key_Up);
    EXPECT_EQ(calendar->selectedDate(), QDate(2025, 3, 10));
    QTest::keyClick(days, Qt::Key_Down);
    // Return chooses the day reached, as a click on it would.
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(recorded->calls, QStringList{"setDueDate at 2025-03-17T04:00:00Z"});
    EXPECT_EQ(closes, 1);
}

TEST_F(CommandPalette_, KeysOfAnotherWindowAreLeftToIt)
{
    open(PaletteMode::of(Kind::priority));
    // A window of its own, not a child of the palette's window, while the palette stays shown with
    // its mode set.
    QLineEdit other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.setFocus();
    QSignalSpy returns(&other, &QLineEdit::returnPressed);
    recorded->calls.clear();
    // Taken by the palette, each key would leave a trace: Down an index of 1, Return a recorded
    // call, Esc a close.
    QTest::keyClick(&other, Qt::Key_Down);
    QTest::keyClick(&other, Qt::Key_Return);
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(returns.count(), 1) << "Return reached the other window's field";
    EXPECT_EQ(palette->index(), 0);
    EXPECT_TRUE(recorded->calls.isEmpty());
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(controller.palette(), PaletteMode::of(Kind::priority));
}

TEST_F(CommandPalette_, RowsHaveNamesForScreenReaders)
{
    open(PaletteMode::of(Kind::priority));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field())->text(QAccessible::Name), QStringLiteral("Priority"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(field())->role(), QAccessible::EditableText);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(palette->listView());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GE(list->childCount(), 4);
    QAccessibleInterface *first = list->child(0);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    // The mark for the value the task has now is part of the row's name, so it can be heard and
    // not just seen.
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("High, Current"));
    // Titles are data: a tooltip shows them as typed.
    PaletteListModel model;
    PaletteItem marked;
    marked.title = QStringLiteral("<b>bold</b>");
    model.reset({marked});
    // Qt shows a tooltip that looks like markup as rich text. Escaped, the title's tags are read
    // as characters.
    EXPECT_TRUE(model.index(0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;bold")));
}

TEST_F(CommandPalette_, NothingIsCaughtOnceClosed)
{
    open(PaletteMode::of(Kind::priority));
    ASSERT_TRUE(palette->watchesKeys());
    // Nothing here deletes the palette when the mode is cleared, so its field can still be sent
    // keys.
    controller.setPalette(std::nullopt);
    EXPECT_FALSE(palette->watchesKeys()) << "the filter goes as the palette leaves";
    QSignalSpy fieldReturns(field(), &QLineEdit::returnPressed);
    recorded->calls.clear();
    QTest::keyClick(field(), Qt::Key_Return);
    QTest::keyClick(field(), Qt::Key_Down);
    // The opposite of the open palette, where the same signal stays at 0.
    EXPECT_EQ(fieldReturns.count(), 1) << "Return reached the field";
    EXPECT_TRUE(recorded->calls.isEmpty());
    EXPECT_EQ(palette->index(), 0);

    // Hidden with a mode still set: nothing is caught either.
    controller.setPalette(PaletteMode::of(Kind::priority));
    // Being shown and having a mode are both needed for the palette to watch keys, so losing
    // either one has to end it.
    palette->hide();
    EXPECT_FALSE(palette->watchesKeys());
}

// The workspace shows the card the app's factory makes while a mode is open, keeps it through mode changes, and lets
// it go after Esc closed it, not from inside the key press that closed it.
TEST_F(CommandPalette_, TheWorkspaceShowsItThroughItsFactory)
{
    attachFixture();
    select(2);
    ShortcutStore shortcuts(defaults);
    WorkspaceFactories factories;
    // The workspace hands in its own close callback, and the palette gets that one. `closes` isn't
    // counted in this test, and clearing the mode is left to the workspace.
    factories.palette = [this](Store &shown, std::function<void()> close, QWidget *parent) -> QWidget * {
        return new CommandPalette(controller, shown, std::move(close), recorded, {}, {&appearance, &motion}, parent);
    };
    auto *workspace = new WorkspaceView(controller, store(), factories, {&shortcuts, &clock, &motion}, &window);
    workspace->setGeometry(window.rect());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    controller.setPalette(PaletteMode::of(Kind::actions));
    // Held in a QPointer, because the test has to see the moment when the workspace deletes it.
    QPointer<CommandPalette> shown = qobject_cast<CommandPalette *>(workspace->paletteLayer());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->watchesKeys());
    ASSERT_TRUE(waitUntil([&shown] { return shown->queryField()->hasFocus(); }));
    controller.setPalette(PaletteMode::of(Kind::reschedule));
    // The factory must not be asked again for a change of mode: a second card would lose the focus
    // and appear anew.
    EXPECT_EQ(workspace->paletteLayer(), shown.data());
    QTest::keyClick(shown->queryField(), Qt::Key_Escape);
    EXPECT_EQ(controller.palette(), PaletteMode::of(Kind::actions));
    QTest::keyClick(shown->queryField(), Qt::Key_Escape);
    EXPECT_EQ(controller.palette(), std::nullopt);
    // The key press is still being handled inside the palette at the time it closes, so deleting
    // it there would pull the widget away under its own handler. The workspace lets go of it at
    // once, as `paletteLayer` shows, and the deletion follows from the event loop.
    ASSERT_FALSE(shown.isNull()) << "still there right after the key that closed it";
    EXPECT_FALSE(shown->watchesKeys());
    EXPECT_EQ(workspace->paletteLayer(), nullptr);
    EXPECT_TRUE(waitUntil([&shown] { return shown.isNull(); })) << "and gone soon after";
    EXPECT_TRUE(waitUntil([workspace] { return workspace->searchField()->hasFocus(); }));
    // A letter that arrives in the search field shows that the focus came back and that no filter
    // of the old palette stands in the way.
    QTest::keyClick(workspace->searchField(), Qt::Key_A);
    EXPECT_EQ(workspace->searchField()->text(), QStringLiteral("a"));
    // The workspace was given the address of `shortcuts`, a local, while its parent window lives
    // on in the fixture. It has to go before the test returns.
    delete workspace;
}

// The card in four modes, light and dark.
TEST_F(CommandPalette_, Pictures)
{
    PaletteReadings readings;
    readings.typedDay = [](const QString &query) -> std::optional<QDateTime> {
        if (query.trimmed() == QStringLiteral("next friday")) {
            return TimeContext::startOfDay(QDate(2025, 3, 21));
        }
        return std::nullopt;
    };
    for (const bool dark : {false, true}) {
        // Set before the palette is built, so the new card starts with these colours.
        window.setPalette(dark ? darkPalette() : lightPalette());
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        open(PaletteMode::of(Kind::actions), readings);
        // Moves the highlight to the second row, so the picture shows it away from its first
        // place.
        press(Qt::Key_Down);
        EXPECT_TRUE(window.grab().save(picture(QStringLiteral("palette-actions-%1.png").arg(scheme))));
        controller.setPalette(PaletteMode::of(Kind::reschedule));
        type(QStringLiteral("next friday"));
        EXPECT_TRUE(window.grab().save(picture(QStringLiteral("palette-reschedule-%1.png").arg(scheme))));
        controller.setPalette(PaletteMode::of(Kind::pickDate));
        EXPECT_TRUE(window.grab().save(picture(QStringLiteral("palette-pickdate-%1.png").arg(scheme))));
        // This mode carries the route its message is for, so it is made by its own function and
        // not by `of`.
        controller.setPalette(PaletteMode::delegateMessage(routeNumber(2)));
        type(QStringLiteral("Try the staging server first"));
        EXPECT_TRUE(window.grab().save(picture(QStringLiteral("palette-message-%1.png").arg(scheme))));
        // Inside the window, the header not overlapping the list.
        const QRect card = palette->card()->geometry();
        EXPECT_TRUE(window.rect().contains(card));
        // `open` builds a new palette in the next pass; without this the old card would stay in
        // the window under it and be in the picture.
        delete palette;
    }
}

} // namespace
} // namespace tandro
