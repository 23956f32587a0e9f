// The Keyboard Shortcuts and Filters panes in the running app on a real X server (Xvfb), with the show/hide hot key
// grabbed on the server: a real click on the show/hide binding and real key presses record Ctrl+Alt+J, and pressing
// it then brings the panel up over the settings window; a filter dragged with the real pointer moves in the list and
// the whole order is stored.
#include "SignedInPanelX11.h"

#include "app/XvfbChild.h"
#include "settings/FiltersPane.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "settings/ShortcutsPane.h"
#include "ui/SettingsForm.h"
#include "ui/ShortcutField.h"
#include "ui/TextLabel.h"

#include <QDir>
#include <QListView>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using enum ModifierKey;

constexpr char SettingsPanesChildVariable[] = "TANDRO_SETTINGS_PANES_X11_CHILD";

TEST(SettingsPanesX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(SettingsPanesChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are SettingsPanesX11Child";
    }
    test::runChildUnderXvfb(SettingsPanesChildVariable, QStringLiteral("SettingsPanesX11Child.*"),
                            QStringLiteral("1280x800x24"));
}

class SettingsPanesX11Child : public test::SignedInPanelX11
{
protected:
    SettingsPanesX11Child()
        : SignedInPanelX11(SettingsPanesChildVariable)
    {
        realKeyGrab = true;
    }

    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    void moveTo(QPoint global)
    {
        pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
    }
    void clickAt(QPoint global)
    {
        moveTo(global);
        pointer({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Opens the settings with Ctrl+, and shows `pane` by a click on its row.
    void openPane(SettingsPane pane)
    {
        keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
        ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
        SettingsSidebar &sidebar = *settings().sidebar();
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(pane));
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        ASSERT_TRUE(test::waitUntil([&] { return settings().shownPane() == pane; }, 3s));
    }
    SettingsWindow &settings() const { return *shell->settingsWindow(); }
};

TEST_F(SettingsPanesX11Child, RecordANewShowHideKeyAndUseIt)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(hotKeys->isRegistered()) << "Super+Space is grabbed on the server";

    openPane(SettingsPane::shortcuts);
    if (HasFatalFailure()) {
        return;
    }
    auto *pane = qobject_cast<ShortcutsPane *>(settings().paneView());
    ASSERT_NE(pane, nullptr);

    ShortcutField *field = pane->row(ShortcutAction::showHide).field;
    clickAt(field->mapToGlobal(field->rect().center()));
    ASSERT_TRUE(test::waitUntil([&] { return pane->recorder().action() == ShortcutAction::showHide; }, 3s));
    EXPECT_FALSE(hotKeys->isRegistered()) << "given up while its key may be recorded";

    keys({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    const Shortcut recorded{38, QStringLiteral("j"), {option, command}};
    ASSERT_TRUE(test::waitUntil([&] { return shortcuts->shortcut(ShortcutAction::showHide) == recorded; }, 3s));
    EXPECT_FALSE(pane->recorder().action());
    EXPECT_EQ(field->look().text, QStringLiteral("Ctrl+Alt+J"));
    EXPECT_EQ(pane->section(ShortcutGroup::anywhere)->footer()->text(), QStringLiteral("Works over any app."));
    EXPECT_TRUE(hotKeys->isRegistered());
    EXPECT_TRUE(settings().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("settings-shortcuts-on-x11.png"))));

    // The new key, pressed on the server, brings the panel up; the old one no longer does. The focus leaves the
    // field first: a Space there would start recording again.
    ASSERT_FALSE(panel().isVisible());
    settings().sidebar()->setFocus();
    keys({QStringLiteral("key"), QStringLiteral("super+space")});
    test::waitUntil([this] { return panel().isVisible(); }, 500ms);
    EXPECT_FALSE(panel().isVisible()) << "Super+Space is no longer the hot key";
    keys({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    EXPECT_TRUE(test::waitUntil([this] { return panel().isVisible(); }, 3s));
}

TEST_F(SettingsPanesX11Child, DragAFilterWithThePointer)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    openPane(SettingsPane::filters);
    if (HasFatalFailure()) {
        return;
    }
    auto *pane = qobject_cast<FiltersPane *>(settings().paneView());
    ASSERT_NE(pane, nullptr);
    QListView *list = pane->list();
    ASSERT_EQ(pane->model()->rowCount(), 3);

    // Active, pressed on its title, dragged below All.
    const QRect first = list->visualRect(pane->model()->index(0));
    const QRect last = list->visualRect(pane->model()->index(2));
    const QPoint start = list->viewport()->mapToGlobal(QPoint(first.left() + 60, first.center().y()));
    const QPoint end = list->viewport()->mapToGlobal(QPoint(last.left() + 60, last.bottom() - 3));
    // One xdotool run for the whole gesture: once the drag starts, Qt's drag loop holds this thread until the drop,
    // so the steps after the press cannot wait on it.
    QStringList gesture = {QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()),
                           QStringLiteral("mousedown"), QStringLiteral("1")};
    for (int step = 1; step <= 6; ++step) {
        const QPoint at = start + (end - start) * step / 6;
        gesture << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mousemove")
                << QString::number(at.x()) << QString::number(at.y());
    }
    gesture << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess drag;
    drag.start(xdotool, gesture);
    ASSERT_TRUE(test::waitUntil(
        [this] { return controller->store()->settings() && !controller->store()->settings()->filterOrder.isEmpty(); },
        3s));
    EXPECT_EQ(controller->store()->settings()->filterOrder,
              (QStringList{QStringLiteral("backlog"), QStringLiteral("all"), QStringLiteral("active")}));
    EXPECT_EQ(pane->model()->rows().at(2).title, QStringLiteral("Active"));
    // The gesture may have ended already, while the order was awaited.
    if (drag.state() != QProcess::NotRunning) {
        EXPECT_TRUE(drag.waitForFinished(5000));
    }
    EXPECT_EQ(drag.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(drag.exitCode(), 0);
}

} // namespace
} // namespace tandro
