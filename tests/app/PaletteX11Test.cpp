// The command palette in the app's own panel on a real X server (Xvfb, no window manager), signed in to the local
// service, every step a real key press (xdotool, through XTest): Ctrl+K opens the palette over the list, "prio" and
// Return open the priority list, Down and Return set the selected task's priority; "resch", Return and "tomorrow"
// with Return set its due day; Esc closes the palette and the list takes its keys again.
#include "SignedInPanelX11.h"
#include "XvfbChild.h"
#include "model/BackendDates.h"
#include "palette/CommandPalette.h"
#include "platform/TimeContext.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char PaletteChildVariable[] = "TANDRO_PALETTE_X11_CHILD";

bool isPaletteChild()
{
    return qEnvironmentVariableIsSet(PaletteChildVariable);
}

TEST(PaletteX11, UnderXvfb)
{
    if (isPaletteChild()) {
        GTEST_SKIP() << "this is the child; its cases are PaletteX11Child";
    }
    test::runChildUnderXvfb(PaletteChildVariable, QStringLiteral("PaletteX11Child.*"), QStringLiteral("1280x800x24"));
}

class PaletteX11Child : public test::SignedInPanelX11
{
protected:
    PaletteX11Child()
        : SignedInPanelX11(PaletteChildVariable)
    {}

    CommandPalette *palette() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<CommandPalette *>(shown->paletteLayer()) : nullptr;
    }
    void type(const QString &text)
    {
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    void key(const QString &name) { keys({QStringLiteral("key"), name}); }
    // Ctrl+K, and the palette's field has the caret.
    void openPalette()
    {
        key(QStringLiteral("ctrl+k"));
        ASSERT_TRUE(test::waitUntil([this] { return palette() != nullptr; }, 5s)) << "Ctrl+K opens the palette";
        ASSERT_TRUE(test::waitUntil([this] { return palette()->queryField()->hasFocus(); }, 5s));
        EXPECT_EQ(controller->palette(), PaletteMode::of(PaletteMode::Kind::actions));
    }
};

TEST_F(PaletteX11Child, PriorityAndDueDayFromTheKeyboardThenEscCloses)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    type(QStringLiteral("Water plants"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->tasks().size() == 1; }, 5s));
    const QUuid id = controller->store()->tasks().first().id;
    ASSERT_TRUE(test::waitUntil(
        [this, &id] { return controller->selectedTask() && controller->selectedTask()->id == id; }, 2s));

    // "prio", Return: the priority list in the same card; Down, Return: Medium.
    openPalette();
    ASSERT_FALSE(HasFatalFailure());
    CommandPalette *card = palette();
    type(QStringLiteral("prio"));
    ASSERT_TRUE(test::waitUntil([card] { return card->query() == QStringLiteral("prio"); }, 2s));
    EXPECT_EQ(workspace()->searchField()->text(), QString()) << "typing reaches the palette's field only";
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        test::waitUntil([this] { return controller->palette() == PaletteMode::of(PaletteMode::Kind::priority); }, 2s));
    EXPECT_EQ(palette(), card) << "a mode change keeps the card";
    EXPECT_TRUE(card->query().isEmpty());
    key(QStringLiteral("Down"));
    ASSERT_TRUE(test::waitUntil([card] { return card->index() == 1; }, 2s));
    EXPECT_EQ(controller->selectedTask()->id, id) << "Down moved the highlight, not the list's selection";
    EXPECT_TRUE(panel().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("palette-in-the-panel.png"))));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        test::waitUntil([this, &id] { return controller->store()->task(id)->priority == TaskPriority::medium; }, 5s));
    EXPECT_TRUE(test::waitUntil([this] { return !controller->palette() && palette() == nullptr; }, 5s));

    // "resch", Return, "tomorrow", Return: due tomorrow.
    openPalette();
    ASSERT_FALSE(HasFatalFailure());
    type(QStringLiteral("resch"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil(
        [this] { return controller->palette() == PaletteMode::of(PaletteMode::Kind::reschedule); }, 2s));
    type(QStringLiteral("tomorrow"));
    ASSERT_TRUE(test::waitUntil([this] { return palette()->query() == QStringLiteral("tomorrow"); }, 2s));
    key(QStringLiteral("Return"));
    const QString tomorrow = formatDay(TimeContext::today().addDays(1));
    ASSERT_TRUE(
        test::waitUntil([this, &id, &tomorrow] { return controller->store()->task(id)->dueDate == tomorrow; }, 5s))
        << controller->store()->task(id)->dueDate.value_or(QStringLiteral("none")).toStdString();
    EXPECT_TRUE(test::waitUntil([this] { return !controller->palette(); }, 5s));

    // Esc closes; then the list's keys work again and no key is caught.
    openPalette();
    ASSERT_FALSE(HasFatalFailure());
    QPointer<CommandPalette> closing = palette();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return !controller->palette(); }, 2s));
    EXPECT_TRUE(test::waitUntil([&closing] { return closing.isNull(); }, 5s)) << "the palette goes";
    QLineEdit *field = workspace()->searchField();
    EXPECT_TRUE(test::waitUntil([field] { return field->hasFocus(); }, 5s));
    type(QStringLiteral("x"));
    EXPECT_TRUE(test::waitUntil([field] { return field->text() == QStringLiteral("x"); }, 2s));

    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->isIdle(); }, 10s)) << "the changes were written";
    EXPECT_EQ(controller->store()->errorMessage(), std::nullopt);
    const TaskItem written = *controller->store()->task(id);
    EXPECT_EQ(written.priority, TaskPriority::medium);
    EXPECT_EQ(written.dueDate, tomorrow);
}

} // namespace
} // namespace tandro
