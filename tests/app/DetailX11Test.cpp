// The task detail in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service: real key presses (xdotool, through XTest) add a task, open its detail with Return, rename it by typing
// into the title, and go back to the list with Esc; in the open detail, the Status picker opened and chosen from
// the keyboard completes the task.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "detail/ComposerChip.h"
#include "detail/DetailView.h"
#include "detail/PropertyColumn.h"
#include "detail/TitleField.h"

#include <QDir>
#include <QPointer>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char DetailChildVariable[] = "TANDRO_DETAIL_X11_CHILD";

bool isDetailChild()
{
    return qEnvironmentVariableIsSet(DetailChildVariable);
}

TEST(DetailX11, UnderXvfb)
{
    if (isDetailChild()) {
        GTEST_SKIP() << "this is the child; its cases are DetailX11Child";
    }
    test::runChildUnderXvfb(DetailChildVariable, QStringLiteral("DetailX11Child.*"), QStringLiteral("1280x800x24"));
}

class DetailX11Child : public test::SignedInPanelX11
{
protected:
    DetailX11Child()
        : SignedInPanelX11(DetailChildVariable)
    {}

    DetailView *detail() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<DetailView *>(shown->detailLayer()) : nullptr;
    }
};

TEST_F(DetailX11Child, ReturnOpensTypingRenamesEscGoesBack)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    QuickPanel &panel = this->panel();
    QLineEdit *field = workspace()->searchField();

    // A task to open: typed and added with Return; the cursor rests on it.
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Buy milk")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->tasks().size() == 1; }, 5s));
    const QUuid id = controller->store()->tasks().first().id;
    ASSERT_TRUE(test::waitUntil([field] { return field->text().isEmpty(); }, 2s));
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));

    // Return on the selected task opens its detail, the caret at the end of the title.
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    const QPointer<TitleField> title = detail()->titleField(); // the detail goes with the key that closes it
    ASSERT_TRUE(test::waitUntil([title] { return title && title->hasFocus(); }, 5s)) << "the title has the keyboard";
    EXPECT_TRUE(title->textCursor().atEnd());
    EXPECT_FALSE(workspace()->column()->isVisible()) << "the detail takes the list's place";

    // Typing renames the task as it is typed.
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral(" and eggs")});
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->store()->task(id)->title == QStringLiteral("Buy milk and eggs"); }, 5s))
        << controller->store()->task(id)->title.toStdString();
    EXPECT_TRUE(panel.grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("detail-in-the-panel.png"))));

    // Esc goes back to the list, which shows the new title, with the caret in the field again.
    keys({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->editingTask().has_value(); }, 5s));
    EXPECT_TRUE(test::waitUntil([this] { return workspace()->column()->isVisible(); }, 5s));
    EXPECT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s));
    EXPECT_EQ(controller->store()->task(id)->title, QStringLiteral("Buy milk and eggs"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->isIdle(); }, 10s)) << "the rename was written";
    EXPECT_EQ(controller->store()->errorMessage(), std::nullopt);
}

TEST_F(DetailX11Child, StatusPickerFromTheKeyboardCompletesTheTask)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Water plants")});
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->tasks().size() == 1; }, 5s));
    const QUuid id = controller->store()->tasks().first().id;
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    const QPointer<PropertyColumn> column = detail()->findChild<PropertyColumn *>(); // held as the keys go on
    ASSERT_NE(column, nullptr);
    PropertyRowButton *status = column->pickerButton(PropertyPicker::status);
    ASSERT_TRUE(test::waitUntil([status] { return status->isVisible(); }, 5s));

    // The row takes the keyboard; from there on every step is a real key.
    status->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::waitUntil([status] { return status->hasFocus(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(test::waitUntil([column] { return column && column->options().size() == 5; }, 5s))
        << "the picker opens";
    // Doing, Todo, Draft, Backlog, Done: five Tabs reach Done.
    for (int i = 0; i < 5; ++i) {
        keys({QStringLiteral("key"), QStringLiteral("Tab")});
    }
    OptionRow *done = column->options().last();
    ASSERT_TRUE(test::waitUntil([done] { return done->hasFocus(); }, 2s));
    keys({QStringLiteral("key"), QStringLiteral("space")});
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->store()->task(id)->status == TaskStatus::done; }, 5s))
        << "the task is done";
    EXPECT_TRUE(test::waitUntil([column] { return column && column->options().isEmpty(); }, 5s)) << "the picker closes";
}

} // namespace
} // namespace tandro
