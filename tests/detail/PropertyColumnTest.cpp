// The property column on real widgets offscreen: a picker opened and chosen by keyboard, closing 0.18 s later on
// the test clock; a picked date written at once with the picker left open, a typed one once the edit ends; a menu
// opened by keyboard that writes its entry; every control named for screen readers; the pickers unfolding and
// folding away, the chosen fill sliding and the hover fill coming along their springs on the stepped animation
// clock, and all of it at once under reduced motion; and the column with a picker open in light and dark.
#include "detail/PropertyColumn.h"
#include "DetailFixture.h"
#include "detail/ChoiceHighlight.h"
#include "detail/ComposerChip.h"
#include "detail/DetailViewState.h"
#include "detail/TransitionBox.h"
#include "store/Store.h"
#include "ui/ScriptedPortal.h"

#include <QAbstractAnimation>
#include <QAccessible>
#include <QDateEdit>
#include <QDir>
#include <QEnterEvent>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

class PropertyColumnTest : public test::DetailFixture
{
protected:
    // The task and its project are stored before the state is made, since the state starts from
    // the stored task. The state comes before the column, which is built on a reference to it.
    // Without a reader of its own, the column follows the fixture's motion setting.
    PropertyColumn &show(bool dark = false, ReduceMotion *reader = nullptr)
    {
        TaskItem item = task(1);
        // The day before the fixture's today, so that the due row starts out as an alert.
        item.dueDate = QStringLiteral("2025-03-09");
        item.projectId = test::projectNumber(1);
        attach({{item, task(2)}, {test::project(1, QStringLiteral("Website"), QStringLiteral("purple"))}});
        state = std::make_unique<DetailViewState>(*store().task(taskId(1)), controller);
        auto *column = new PropertyColumn(*state, nullptr, reader != nullptr ? reader : &motion);
        column->setFixedWidth(248);
        column->setAutoFillBackground(true);
        showInPanel(column, dark);
        // The width stays at the fixed 248; this gives the column the full height of the window
        // once it is in place.
        column->resize(248, window.height());
        return *column;
    }
    // Returned as a copy, so a task taken before an action can be compared with the one stored
    // after it.
    TaskItem stored(int n) { return *store().task(taskId(n)); }
    static QString nameOf(QObject *object)
    {
        // An object without an accessible interface gives an empty name, so a control that isn't
        // exposed fails the comparison and doesn't crash the test.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }

    std::unique_ptr<DetailViewState> state;
};

TEST_F(PropertyColumnTest, StatusPickerByKeyboardClosesAfterTheChoice)
{
    PropertyColumn &column = show();
    PropertyRowButton *status = column.pickerButton(PropertyPicker::status);
    status->setFocus(Qt::TabFocusReason);
    QTest::keyClick(status, Qt::Key_Space);
    test::drainEvents();
    ASSERT_EQ(state->openPicker(), PropertyPicker::status);
    const QList<OptionRow *> options = column.options();
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(options[1]->title(), QStringLiteral("Todo"));
    EXPECT_TRUE(options[1]->isOn());
    EXPECT_EQ(nameOf(status), QStringLiteral("Status: Todo"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), options[0]) << "Tab reaches the first option";
    QTest::keyClick(options[0], Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(stored(1).status, TaskStatus::doing);
    EXPECT_EQ(nameOf(status), QStringLiteral("Status: Doing"));
    EXPECT_TRUE(column.options()[0]->isOn());
    EXPECT_EQ(state->openPicker(), PropertyPicker::status) << "still open during the highlight's move";
    // The close waits on the Store's clock, which moves only when a test advances it, so the
    // picker can't close early on a slow machine.
    clock.advance(180ms);
    test::drainEvents();
    EXPECT_FALSE(state->openPicker().has_value());
    // The choices are gone from the column as soon as the picker closes, though the box that held
    // them is still on screen until it has folded away.
    EXPECT_TRUE(column.options().isEmpty());
    // The keyboard stays with the row whose picker closed, not with whatever follows its choices once they go.
    ASSERT_TRUE(test::waitUntil([&column] { return !column.optionsBox(PropertyPicker::status)->isVisible(); }));
    test::drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), status);
    EXPECT_TRUE(status->hasKeyboardFocus()) << "with its focus ring, as the keyboard left it";
    EXPECT_TRUE(column.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("property-column-after-choice.png"))));
}

TEST_F(PropertyColumnTest, TheCloseAfterAChoiceGoesWithTheColumn)
{
    PropertyColumn &column = show();
    QTest::mouseClick(column.pickerButton(PropertyPicker::status), Qt::LeftButton);
    test::drainEvents();
    ASSERT_EQ(state->openPicker(), PropertyPicker::status);
    // Other work may already be waiting on the clock, so the test compares with this count and not
    // with zero.
    const int waiting = clock.pendingCount();
    // The status it has already: nothing is written, and only the close waits.
    const TaskItem before = stored(1);
    QTest::mouseClick(column.options()[1], Qt::LeftButton);
    EXPECT_EQ(stored(1), before);
    EXPECT_EQ(clock.pendingCount(), waiting + 1) << "the close waits on the Store's clock";

    // The detail goes before the close is due: nothing of the column waits on the Store's clock after it.
    delete &column;
    test::drainEvents();
    EXPECT_EQ(clock.pendingCount(), waiting);
    // The open picker is recorded in the state, which outlives the column. Dropping the waiting
    // close without carrying it out would leave the picker marked open for the next column built
    // on that state.
    EXPECT_FALSE(state->openPicker().has_value()) << "the cancelled close closed the picker all the same";
}

TEST_F(PropertyColumnTest, PickedDateKeepsDueOpen)
{
    PropertyColumn &column = show();
    EXPECT_EQ(column.pickerButton(PropertyPicker::due)->row().isAlert, true) << "due yesterday, not done";
    QTest::mouseClick(column.pickerButton(PropertyPicker::due), Qt::LeftButton);
    test::drainEvents();
    ASSERT_NE(column.dateField(), nullptr);
    EXPECT_EQ(column.dateField()->date(), QDate(2025, 3, 9));
    EXPECT_EQ(column.pickDateRow()->toolTip(), QStringLiteral("Pick a date"));
    // Setting the date in one go, with no keys typed, stands for a pick and is expected in the
    // Store without the edit having to end.
    column.dateField()->setDate(QDate(2025, 4, 2));
    test::drainEvents();
    EXPECT_EQ(stored(1).dueDate, QStringLiteral("2025-04-02"));
    // Well past the 0.18 s after which a chosen status closes its picker, so a close started by
    // the date would have shown by now.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(state->openPicker(), PropertyPicker::due) << "a picked date leaves the picker open";
    EXPECT_EQ(nameOf(column.dateField()), QStringLiteral("Pick a date"));
}

TEST_F(PropertyColumnTest, ATypedDateIsWrittenOnceTheEditEnds)
{
    PropertyColumn &column = show();
    QTest::mouseClick(column.pickerButton(PropertyPicker::due), Qt::LeftButton);
    test::drainEvents();
    QDateEdit *field = column.dateField();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    // With the day section selected, the typed digits replace the "09" and leave month and year
    // alone.
    field->setSelectedSection(QDateTimeEdit::DaySection);
    const qsizetype steps = store().undoStack().size();
    // "2" alone is a whole day already: the second of March must not be written on the way to the 25th.
    QTest::keyClicks(field, QStringLiteral("25"));
    test::drainEvents();
    EXPECT_EQ(stored(1).dueDate, QStringLiteral("2025-03-09")) << "nothing written while typing";
    QTest::keyClick(field, Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(stored(1).dueDate, QStringLiteral("2025-03-25"));
    // Counted against the steps from before the typing: had "2" been written on its way to "25",
    // there would be two.
    EXPECT_EQ(store().undoStack().size(), steps + 1) << "one undo step for the edit";
    EXPECT_EQ(state->openPicker(), PropertyPicker::due);
}

TEST_F(PropertyColumnTest, PickersUnfoldAndFoldAlongTheSpringAndTheChosenFillSlides)
{
    PropertyColumn &column = show();
    // Made before the click, so the animations the click starts move only by the steps given
    // below. This clock is separate from the Store's clock, which times the close.
    test::ManualAnimationDriver animations;
    PropertyRowButton *status = column.pickerButton(PropertyPicker::status);
    PropertyMenuButton *project = column.menuButton(0);
    TransitionBox *box = column.optionsBox(PropertyPicker::status);
    // The place of the row below the picker while it is closed; the later positions are measured
    // against it.
    const int projectTop = project->y();

    QTest::mouseClick(status, Qt::LeftButton);
    ASSERT_EQ(state->openPicker(), PropertyPicker::status);
    animations.step(40ms);
    // Stepping changes the progress, but widgets move only when the layout runs again, so the
    // positions below need this first.
    test::relayout();
    EXPECT_GT(box->progress(), 0);
    EXPECT_LT(box->progress(), 1);
    EXPECT_GT(status->shownTurn(), 0) << "the chevron turns with the picker";
    EXPECT_LT(status->shownTurn(), 1);
    QWidget *list = box->content();
    EXPECT_LT(box->drawnShift(), 0) << "the choices come down from under the row";
    EXPECT_GT(box->drawnOpacity(), 0);
    EXPECT_LT(box->drawnOpacity(), 1);
    EXPECT_GT(project->y(), projectTop) << "the rows below make room as it unfolds";
    // Strictly between closed and open: the row neither stays where it was nor jumps the full
    // height of the list at once.
    EXPECT_LT(project->y(), projectTop + list->height());
    // Long enough for the spring to settle, so exact end values can be compared from here on.
    animations.step(2s);
    test::relayout();
    EXPECT_EQ(box->progress(), 1);
    EXPECT_EQ(status->shownTurn(), 1);
    EXPECT_EQ(box->drawnShift(), 0);
    EXPECT_FALSE(box->drawsThroughEffect()) << "nothing drawn through an effect at rest";
    EXPECT_EQ(box->height(), list->height());
    // Open, the picker takes its own height and 2 pixels more; closed, both are gone, as the last
    // check on this row shows.
    EXPECT_EQ(project->y(), projectTop + box->height() + 2);

    // Choosing Doing: the fill slides up from Todo, then the picker folds away 0.18 s later.
    ChoiceHighlight *fill = column.highlight(PropertyPicker::status);
    const QList<OptionRow *> options = column.options();
    ASSERT_EQ(options.size(), 5);
    EXPECT_EQ(fill->shownRect(), options[1]->geometry());
    EXPECT_EQ(options[1]->shownFillOpacity(), 0) << "the chosen row leaves its fill to the list";
    QTest::mouseClick(options[0], Qt::LeftButton);
    ASSERT_EQ(stored(1).status, TaskStatus::doing);
    animations.step(30ms);
    EXPECT_LT(fill->shownRect().top(), options[1]->y());
    EXPECT_GT(fill->shownRect().top(), options[0]->y());
    animations.step(2s);
    EXPECT_EQ(fill->shownRect(), options[0]->geometry());

    // Advancing the Store's clock only starts the folding: the box no longer counts as present but
    // stays visible until the animation clock has been stepped through.
    clock.advance(180ms);
    test::relayout();
    ASSERT_FALSE(state->openPicker().has_value());
    EXPECT_FALSE(box->isPresent());
    EXPECT_TRUE(box->isVisible()) << "folding away";
    animations.step(40ms);
    test::relayout();
    EXPECT_GT(box->progress(), 0);
    EXPECT_LT(box->progress(), 1);
    animations.step(2s);
    test::relayout();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(status->shownTurn(), 0);
    EXPECT_EQ(project->y(), projectTop);
    EXPECT_TRUE(list->findChildren<OptionRow *>().isEmpty()) << "its choices went with it";
}

TEST_F(PropertyColumnTest, ThePointersFillComesAlongTheQuickSpring)
{
    PropertyColumn &column = show();
    test::ManualAnimationDriver animations;
    PropertyRowButton *priority = column.pickerButton(PropertyPicker::priority);
    PropertyMenuButton *remind = column.menuButton(1);
    // The two kinds of button are different types, so each is paired with a function that reads
    // its fill, and one loop can check both.
    const std::pair<QWidget *, std::function<double()>> rows[] = {
        {priority, [priority] { return priority->shownHoverLayer(); }},
        {remind, [remind] { return remind->shownHoverLayer(); }},
    };
    for (const auto &[row, fill] : rows) {
        SCOPED_TRACE(row->metaObject()->className());
        // The events are sent by hand, so the result doesn't depend on where a real pointer is.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), row->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(row, &enter);
        animations.step(20ms);
        EXPECT_GT(fill(), 0);
        EXPECT_LT(fill(), PropertyRowHoverOpacity);
        animations.step(1s);
        EXPECT_DOUBLE_EQ(fill(), PropertyRowHoverOpacity);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        animations.step(20ms);
        // Just after the pointer has left, the fill is still there: it fades along the spring and
        // doesn't drop at once.
        EXPECT_GT(fill(), 0);
        animations.step(1s);
        EXPECT_EQ(fill(), 0);
    }
}

TEST_F(PropertyColumnTest, UnderReducedMotionPickersAndFillsChangeAtOnce)
{
    const auto reduced = test::ReducedMotion::make();
    // The setting is read through a desktop portal on a private bus. Without one there is no
    // reduced motion to test, so the test is skipped and not failed.
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    PropertyColumn &column = show(false, reduced->motion.get());
    // Never stepped in this test. Anything that still went through an animation would stay at its
    // starting value, so every end value below shows that the change was made at once.
    test::ManualAnimationDriver animations;
    PropertyRowButton *status = column.pickerButton(PropertyPicker::status);
    TransitionBox *box = column.optionsBox(PropertyPicker::status);
    QTest::mouseClick(status, Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(box->progress(), 1);
    EXPECT_FALSE(box->isMoving());
    EXPECT_EQ(status->shownTurn(), 1);
    EXPECT_FALSE(box->drawsThroughEffect());
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), status->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(status, &enter);
    EXPECT_DOUBLE_EQ(status->shownHoverLayer(), PropertyRowHoverOpacity);

    const QList<OptionRow *> options = column.options();
    ASSERT_EQ(options.size(), 5);
    QTest::mouseClick(options[0], Qt::LeftButton);
    // Checked straight after the click, without draining events: the fill must already be in its
    // new place.
    EXPECT_FALSE(column.highlight(PropertyPicker::status)->isSliding());
    EXPECT_EQ(column.highlight(PropertyPicker::status)->shownRect(), options[0]->geometry());
    // Reduced motion takes away the movement, not the pause: the picker still closes only after
    // 0.18 s.
    clock.advance(180ms);
    test::drainEvents();
    EXPECT_FALSE(box->isVisible()) << "gone at once";
    EXPECT_EQ(status->shownTurn(), 0);
}

TEST_F(PropertyColumnTest, MenuOpensByKeyboardAndWrites)
{
    PropertyColumn &column = show();
    PropertyMenuButton *repeat = column.menuButton(2);
    EXPECT_EQ(nameOf(repeat), QStringLiteral("Repeat: Never"));
    repeat->setFocus(Qt::TabFocusReason);
    // Set before the key that opens the menu, so its body runs at the next turn of an event loop,
    // when the menu is already up, whether that loop is the menu's own or the drain below. The
    // assertion inside leaves only this function; the test itself goes on.
    QTimer::singleShot(0, [&] {
        QMenu *menu = repeat->menu();
        ASSERT_TRUE(menu->isVisible());
        EXPECT_EQ(nameOf(menu), QStringLiteral("Repeat"));
        // Never, then Daily (the divider is skipped).
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(repeat, Qt::Key_Space);
    test::drainEvents();
    EXPECT_EQ(stored(1).recurrence, Recurrence::daily);
    EXPECT_EQ(nameOf(repeat), QStringLiteral("Repeat: Daily"));

    QStringList names;
    // The menus by their index: project, remind, repeat, blocked by. Only Repeat may have changed
    // its name.
    for (int i = 0; i < 4; ++i) {
        names.append(nameOf(column.menuButton(i)));
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Project: Website"), QStringLiteral("Remind: Never"),
                                  QStringLiteral("Repeat: Daily"), QStringLiteral("Blocked by: Nothing")}));
}

TEST_F(PropertyColumnTest, PicturesWithAPickerOpen)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            window.setPalette(darkPalette());
            QApplication::setPalette(window.palette());
        }
        // The dark round keeps the column of the light one, with its picker still open, and
        // changes just the palette. It thus also shows that a column already on screen takes on
        // new colours.
        PropertyColumn &column = dark ? *window.findChild<PropertyColumn *>() : show();
        if (!dark) {
            QTest::mouseClick(column.pickerButton(PropertyPicker::due), Qt::LeftButton);
            test::drainEvents();
        }
        // The picture once the picker has unfolded.
        ASSERT_TRUE(test::waitUntil([&column] {
            const QList<QAbstractAnimation *> animations = column.findChildren<QAbstractAnimation *>();
            // True when no animation is left running, and also when there is none. Only animations
            // that are children of the column are seen.
            return std::none_of(animations.cbegin(), animations.cend(), [](const QAbstractAnimation *animation) {
                return animation->state() == QAbstractAnimation::Running;
            });
        }));
        // As tall as it asks, as its scroll area lets it be in the pane.
        column.resize(column.width(), std::max(column.height(), column.sizeHint().height()));
        test::relayout();
        EXPECT_EQ(column.optionsBox(PropertyPicker::due)->height(),
                  column.optionsBox(PropertyPicker::due)->content()->height())
            << "every choice shows";
        for (QWidget *child : column.findChildren<QWidget *>()) {
            // A widget's geometry is given in its parent's coordinates, so comparing it with the
            // column's own rectangle makes sense only for direct children. Hidden ones may keep an
            // old position and are passed over.
            if (child->isVisible() && child->parentWidget() == &column) {
                EXPECT_TRUE(column.rect().contains(child->geometry())) << child->metaObject()->className();
            }
        }
        const QString path = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(dark ? QStringLiteral("property-column-dark.png")
                                                : QStringLiteral("property-column-light.png"));
        EXPECT_TRUE(column.grab().save(path));
    }
}

} // namespace
} // namespace tandro
