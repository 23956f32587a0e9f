// The Keyboard Shortcuts pane in the running app on a real X server (Xvfb), with the show/hide hot key grabbed on
// the server: a real click on the show/hide binding and real key presses record Ctrl+Alt+J, and pressing it then
// brings the panel up over the settings window.
#include "SignedInPanelX11.h"

#include "app/XvfbChild.h"
#include "settings/MacSettingsSidebar.h"
#include "settings/MacSettingsView.h"
#include "settings/MacShortcutSettings.h"
#include "ui/SettingsForm.h"
#include "ui/ShortcutField.h"
#include "ui/TextLabel.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using enum ModifierKey;

constexpr char ChildVariable[] = "TANDRO_SHORTCUTS_X11_CHILD";

TEST(ShortcutsX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are ShortcutsX11Child";
    }
    test::runChildUnderXvfb(ChildVariable, QStringLiteral("ShortcutsX11Child.*"), QStringLiteral("1280x800x24"));
}

class ShortcutsX11Child : public test::SignedInPanelX11
{
protected:
    ShortcutsX11Child()
        : SignedInPanelX11(ChildVariable)
    {
        realKeyGrab = true;
    }

    void clickAt(QPoint global)
    {
        ASSERT_EQ(QProcess::execute(
                      xdotool, {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}),
                  0);
        ASSERT_EQ(QProcess::execute(xdotool, {QStringLiteral("click"), QStringLiteral("1")}), 0);
        test::waitUntil([] { return false; }, 100ms);
    }
    MacSettingsView &settings() const { return *shell->settingsWindow(); }
};

TEST_F(ShortcutsX11Child, RecordANewShowHideKeyAndUseIt)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(hotKeys->isRegistered()) << "Super+Space is grabbed on the server";

    keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
    MacSettingsSidebar &sidebar = *settings().sidebar();
    const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(MacSettingsPane::shortcuts));
    clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
    ASSERT_TRUE(test::waitUntil([this] { return settings().shownPane() == MacSettingsPane::shortcuts; }, 3s));
    auto *pane = qobject_cast<MacShortcutSettings *>(settings().paneView());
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
    sidebar.setFocus();
    keys({QStringLiteral("key"), QStringLiteral("super+space")});
    test::waitUntil([this] { return panel().isVisible(); }, 500ms);
    EXPECT_FALSE(panel().isVisible()) << "Super+Space is no longer the hot key";
    keys({QStringLiteral("key"), QStringLiteral("ctrl+alt+j")});
    EXPECT_TRUE(test::waitUntil([this] { return panel().isVisible(); }, 3s));
}

} // namespace
} // namespace tandro
