// The tray window against the local service with the fake agent CLI: a delegated run shows under Running while it
// goes and under Recent as done once it has ended; a run stopped from the window ends canceled with the window's
// reason.
#include "listenerui/ListenerTrayWindow.h"

#include "../listener/ListenerServiceFixture.h"
#include "listenerui/ListenerGlyphModel.h"
#include "listenerui/ListenerRows.h"
#include "ui/TextLabel.h"

#include <QTest>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

class MenuServiceTest : public ListenerServiceFixture
{
protected:
    QJsonObject rowOf(BackendClient &client, const QUuid &id)
    {
        return rows(client, QStringLiteral("delegate_dispatches")).value(id);
    }
};

TEST_F(MenuServiceTest, RunsShowWhileTheyGoAndEndAsRecentOrStopped)
{
    const Account ada = signUp(QStringLiteral("ada@example.com"));
    BackendClient &phone = signIn(ada);
    const QUuid quick = macRoute(ada, QStringLiteral("Studio Mac"), QJsonObject());
    const QUuid slow = macRoute(ada, QStringLiteral("Long Mac"), QJsonObject{{"fake", "sleep"}});

    DelegateListenerController &listener = makeRunningListener(*ada.client);
    ListenerGlyphModel glyph(listener);
    ListenerTrayWindow menu(listener, glyph, {});
    menu.popUp(QRect());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    listener.setEnabled(true);
    listener.setUser(ada.id);
    ASSERT_TRUE(waitUntil([&listener] { return listener.isConnected() && listener.lastHeartbeat(); }));
    // The listener takes a run up on its channel's insert and refills a freed slot and Recent when a run ends, but a
    // drain that is reloading the recent runs takes such a start only as a request for a later pass: the next poll
    // makes it. No poll comes on this clock, so the waits for runs drain whenever the listener is idle, as it would.
    const auto polling = [&listener](std::function<bool()> done) {
        return [&listener, done = std::move(done)] {
            if (!done() && !listener.draining()) {
                run(listener.drain());
            }
            return done();
        };
    };

    // A quick run: under Running while it goes (or at least once it was claimed), then Recent shows it done.
    const QUuid done = delegate(ada, runs::RunService::insertTask(*ada.client, ada.id, std::nullopt), quick);
    ASSERT_TRUE(waitUntil(polling([&] {
                              const ListenerRowsModel &recent = menu.recentList()->rows();
                              return recent.rowOf(done) >= 0 && recent.look(recent.rowOf(done)).status.label == u"Done";
                          }),
                          30s));
    EXPECT_EQ(rowOf(phone, done).value(QStringLiteral("status")).toString(), u"done");
    EXPECT_EQ(menu.runningList()->rows().rowOf(done), -1);

    // A slow one: it shows under Running with its route's name, and the window's stop ends it canceled.
    const QUuid stopped = delegate(ada, runs::RunService::insertTask(*ada.client, ada.id, std::nullopt), slow);
    ASSERT_TRUE(waitUntil(polling([&] { return menu.runningList()->rows().rowOf(stopped) >= 0; }), 30s));
    EXPECT_EQ(menu.titleLabel()->text(), QStringLiteral("Running a task"));
    EXPECT_EQ(menu.runningCountLabel()->text(), QStringLiteral("1 of 5"));
    EXPECT_TRUE(menu.isScanning());
    ListenerListView *list = menu.runningList();
    const QRect item = list->visualRect(list->model()->index(list->rows().rowOf(stopped), 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      ListenerRowDelegate::runGeometry(item).stop.center().toPoint());
    ASSERT_TRUE(waitUntil(
        [&] { return rowOf(phone, stopped).value(QStringLiteral("status")).toString() == u"canceled"; }, 30s));
    EXPECT_EQ(rowOf(phone, stopped).value(QStringLiteral("error")).toString(), u"Stopped on the Mac.");
    ASSERT_TRUE(waitUntil([&] { return menu.runningList()->rows().rowCount() == 0; }, 10s));
    EXPECT_TRUE(menu.runningEmptyLabel()->isVisible());
    EXPECT_FALSE(menu.isScanning());
}

} // namespace
} // namespace tandro::test
