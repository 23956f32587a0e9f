// The smaller pieces of the shell: the tray item shows exactly while listening, says where the controls are once
// when there is no tray, and tells when a quit waits for runs.
#include "app/ListenerTray.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(ListenerTray, ShownExactlyWhileListening)
{
    ListenerTray tray([] { return true; });
    EXPECT_FALSE(tray.isShown());
    tray.setListening(true);
    EXPECT_TRUE(tray.isShown());
    EXPECT_TRUE(tray.listeningAction()->isChecked());
    tray.setListening(false);
    EXPECT_FALSE(tray.isShown());

    QSignalSpy toggled(&tray, &ListenerTray::listeningToggled);
    tray.listeningAction()->trigger();
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());

    QStringList titles;
    for (QAction *action : tray.menu()->actions()) {
        if (!action->isSeparator()) {
            titles.append(action->text());
        }
    }
    EXPECT_EQ(titles, (QStringList{"Show Tandro", "Listening", "Settings…", "Quit Tandro"}));

    tray.setQuitWaiting(true);
    EXPECT_EQ(tray.toolTip(), trayToolTip(true));
    EXPECT_TRUE(tray.toolTip().contains(QStringLiteral("waiting")));
}

TEST(ListenerTray, WithoutATraySaysOnceWhereTheControlsAre)
{
    ListenerTray tray([] { return false; });
    QSignalSpy notices(&tray, &ListenerTray::noticeNeeded);
    tray.setListening(true);
    tray.setListening(false);
    tray.setListening(true);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), noTrayNotice());
    EXPECT_FALSE(tray.isShown());
}

} // namespace
} // namespace tandro
