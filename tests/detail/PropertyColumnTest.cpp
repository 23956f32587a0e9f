// The property column on real widgets offscreen: a picker opened and chosen by keyboard, closing 0.18 s later on
// the test clock; a picked date written at once with the picker left open; a menu opened by keyboard that writes
// its entry; every control named for screen readers; and the column with a picker open in light and dark.
#include "detail/PropertyColumn.h"
#include "DetailFixture.h"
#include "detail/ComposerChip.h"
#include "detail/MacDetailState.h"
#include "store/Store.h"

#include <QAccessible>
#include <QDateEdit>
#include <QDir>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

class PropertyColumnTest : public test::DetailFixture
{
protected:
    PropertyColumn &show(bool dark = false)
    {
        TaskItem item = task(1);
        item.dueDate = QStringLiteral("2025-03-09");
        item.projectId = test::projectNumber(1);
        attach({{item, task(2)}, {test::project(1, QStringLiteral("Website"), QStringLiteral("purple"))}});
        state = std::make_unique<MacDetailState>(*store().task(taskId(1)), controller);
        auto *column = new PropertyColumn(*state);
        column->setFixedWidth(248);
        column->setAutoFillBackground(true);
        showInPanel(column, dark);
        column->resize(248, window.height());
        return *column;
    }
    TaskItem stored(int n) { return *store().task(taskId(n)); }
    static QString nameOf(QObject *object)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }

    std::unique_ptr<MacDetailState> state;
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
    clock.advance(180ms);
    test::drainEvents();
    EXPECT_FALSE(state->openPicker().has_value());
    EXPECT_TRUE(column.options().isEmpty());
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
    column.dateField()->setDate(QDate(2025, 4, 2));
    test::drainEvents();
    EXPECT_EQ(stored(1).dueDate, QStringLiteral("2025-04-02"));
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(state->openPicker(), PropertyPicker::due) << "a picked date leaves the picker open";
    EXPECT_EQ(nameOf(column.dateField()), QStringLiteral("Pick a date"));
}

TEST_F(PropertyColumnTest, MenuOpensByKeyboardAndWrites)
{
    PropertyColumn &column = show();
    PropertyMenuButton *repeat = column.menuButton(2);
    EXPECT_EQ(nameOf(repeat), QStringLiteral("Repeat: Never"));
    repeat->setFocus(Qt::TabFocusReason);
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
        PropertyColumn &column = dark ? *window.findChild<PropertyColumn *>() : show();
        if (!dark) {
            QTest::mouseClick(column.pickerButton(PropertyPicker::due), Qt::LeftButton);
            test::drainEvents();
        }
        for (QWidget *child : column.findChildren<QWidget *>()) {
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
