// Showing a run's log in the file manager over a private bus: the pane never waits for the file manager, a slow
// one opens no second window when it answers, and only a refusal or a missing bus opens the log's folder.
#include "FakeFileManager.h"
#include "listenerui/ListenerPane.h"
#include "support/PrivateBus.h"
#include "support/TestSupport.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

namespace tandro {
namespace test {

OpenedFiles::OpenedFiles()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

OpenedFiles::~OpenedFiles()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

} // namespace test

namespace {

TEST(RevealLog, AsksWithoutWaitingAndOpensTheFolderOnlyWhenNoFileManagerShowsIt)
{
    test::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeFileManager manager(bus.connect(QStringLiteral("file-manager")));
    ASSERT_TRUE(manager.registered);
    const QDBusConnection app = bus.connect(QStringLiteral("app"));
    test::OpenedFiles opened;

    // A file manager that takes its time: the call returns at once and nothing else opens, then or when it answers.
    const QString slow = QStringLiteral("/tmp/tandro-logs/slow.log");
    revealInFileManager(slow, app);
    EXPECT_TRUE(opened.urls.isEmpty()) << "no waiting, no stand-in window";
    ASSERT_TRUE(test::waitUntil([&] { return manager.shown.size() == 1; }));
    EXPECT_EQ(manager.shown.first(), QUrl::fromLocalFile(slow).toString());
    manager.answer();

    // One that refuses: its folder opens. Its answer comes after the slow one's on the same connection, so by then
    // the slow call has finished, having opened nothing.
    manager.refuses = true;
    revealInFileManager(QStringLiteral("/tmp/tandro-logs/refused/run.log"), app);
    ASSERT_TRUE(test::waitUntil([&] { return !opened.urls.isEmpty(); }));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/tandro-logs/refused"))});

    // No session bus at all: the folder opens.
    revealInFileManager(QStringLiteral("/tmp/tandro-logs/alone/run.log"),
                        QDBusConnection(QStringLiteral("tests-without-a-bus")));
    ASSERT_TRUE(test::waitUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls.last(), QUrl::fromLocalFile(QStringLiteral("/tmp/tandro-logs/alone")));
}

} // namespace
} // namespace tandro
