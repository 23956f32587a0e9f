// Run notifications: their identifiers, bodies and subjects, the recording sink, and the desktop server over a
// private session bus (replacement by title, markup escaping, clicks, and the fallback when no server answers), and
// a click reported by the listener that owns the sink, for the shell to show the panel.
#include "listener/RunNotifications.h"

#include "FakeNotificationServer.h"
#include "ListenerTestSupport.h"
#include "RunTestSupport.h"
#include "support/PrivateBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::PrivateBus;
using test::runs::FakeNotificationServer;
using test::runs::runId;

TEST(RunNotificationTest, IdentifiersReplaceOnlyTheSameTitleOfTheSameDispatch)
{
    const QUuid a = runId(5, 1);
    const QUuid b = runId(5, 2);
    const QString sent = runNotificationIdentifier(a, QStringLiteral("Sent to Codex"));
    EXPECT_TRUE(sent.startsWith(QStringLiteral("dispatch-00000005-0000-4000-8000-000000000001-")))
        << sent.toStdString();
    bool isNumber = false;
    sent.mid(QStringLiteral("dispatch-00000005-0000-4000-8000-000000000001-").size()).toLongLong(&isNumber);
    EXPECT_TRUE(isNumber);
    EXPECT_EQ(sent, runNotificationIdentifier(a, QStringLiteral("Sent to Codex")));
    EXPECT_NE(sent, runNotificationIdentifier(a, QStringLiteral("Codex finished")));
    EXPECT_NE(sent, runNotificationIdentifier(b, QStringLiteral("Sent to Codex")));
    EXPECT_EQ(RunNotification::ThreadIdentifier, QStringLiteral("delegate-listener"));
}

TEST(RunNotificationTest, BodiesAndSubjects)
{
    EXPECT_EQ(sentNotificationBody(QStringLiteral("Laptop"), QStringLiteral("opus"), QStringLiteral("Fix it")),
              QStringLiteral("Laptop · opus — Fix it"));
    EXPECT_EQ(sentNotificationBody(QStringLiteral("Laptop"), std::nullopt, QStringLiteral("Fix it")),
              QStringLiteral("Laptop — Fix it"));
    EXPECT_EQ(sentNotificationBody(std::nullopt, QStringLiteral("opus"), QStringLiteral("Fix it")),
              QStringLiteral("opus — Fix it"));
    EXPECT_EQ(sentNotificationBody(std::nullopt, std::nullopt, QStringLiteral("Fix it")), QStringLiteral(" — Fix it"));

    struct Case
    {
        const char *name;
        std::optional<QString> title;
        QString prompt;
        QString subject;
    };
    const QString longTitle = QString(130, u'x');
    const Case cases[] = {
        {"the title, cut to 120", longTitle, QStringLiteral("a\nb"), QString(120, u'x')},
        {"a title is taken as it is", QStringLiteral("  Key sk-ant-api03-Zx81nd7Yq2Lm  "), QString(),
         QStringLiteral("  Key sk-ant-api03-Zx81nd7Yq2Lm  ")},
        {"one line", std::nullopt, QStringLiteral("Just this"), QStringLiteral("a request")},
        {"the second non-empty line", std::nullopt, QStringLiteral("Title\r\n\r\nSecond\u2028Third"),
         QStringLiteral("Second")},
        {"redacted", std::nullopt, QStringLiteral("T\nUse sk-ant-api03-Zx81nd7Yq2LmC4vR9"),
         QStringLiteral("Use [redacted]")},
        {"cut to 120 characters", std::nullopt, QStringLiteral("T\n") + QStringLiteral("word ").repeated(40),
         QStringLiteral("word ").repeated(24)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notificationSubject(c.title, c.prompt), c.subject);
    }
    EXPECT_EQ(notificationExcerpt(QString(300, u'z')), QString(180, u'z'));
    EXPECT_EQ(escapeNotificationMarkup(QStringLiteral("<b>a & b</b> \"q\"")),
              QStringLiteral("&lt;b&gt;a &amp; b&lt;/b&gt; \"q\""));
}

TEST(RunNotificationTest, TheRecordingSinkShowsOneNotificationPerIdentifier)
{
    RecordingNotificationSink sink;
    const QUuid id = runId(5, 1);
    sink.post(RunNotification::make(id, QStringLiteral("Sent to Codex"), QStringLiteral("one")));
    sink.post(RunNotification::make(id, QStringLiteral("Codex finished"), QStringLiteral("two")));
    sink.post(RunNotification::make(id, QStringLiteral("Sent to Codex"), QStringLiteral("three")));
    EXPECT_EQ(sink.posted().size(), 3);
    ASSERT_EQ(sink.shown().size(), 2);
    EXPECT_EQ(sink.shown().at(0).body, QStringLiteral("three"));
    EXPECT_EQ(sink.shown().at(1).body, QStringLiteral("two"));
}

class DBusNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.isRunning()) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
    }

    PrivateBus bus;
    QList<RunNotification> fellBack;
};

TEST_F(DBusNotificationTest, ARepeatedTitleReplacesAndMarkupIsEscapedWhenTheServerReadsIt)
{
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain bodies");
        const QString suffix = markup ? QStringLiteral("m") : QStringLiteral("p");
        FakeNotificationServer server(bus.connect(QStringLiteral("server-") + suffix),
                                      markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                             : QStringList{QStringLiteral("body")});
        ASSERT_TRUE(server.isRegistered());
        DBusNotificationSink sink(bus.connect(QStringLiteral("client-") + suffix),
                                  [this](const RunNotification &n) { fellBack.append(n); });
        const QUuid a = runId(5, 1);
        const QUuid b = runId(5, 2);
        sink.post(RunNotification::make(a, QStringLiteral("Sent to Codex"), QStringLiteral("<b>Fix</b> & ship")));
        sink.post(RunNotification::make(a, QStringLiteral("Codex finished"), QStringLiteral("done")));
        sink.post(RunNotification::make(a, QStringLiteral("Sent to Codex"), QStringLiteral("again")));
        sink.post(RunNotification::make(b, QStringLiteral("Sent to Codex"), QStringLiteral("other")));
        ASSERT_TRUE(test::waitUntil([&] { return server.calls.size() == 4; }, std::chrono::seconds(5)));

        EXPECT_EQ(server.calls.at(0).appName, QStringLiteral("Tandro"));
        EXPECT_EQ(server.calls.at(0).summary, QStringLiteral("Sent to Codex"));
        EXPECT_EQ(server.calls.at(0).body,
                  markup ? QStringLiteral("&lt;b&gt;Fix&lt;/b&gt; &amp; ship") : QStringLiteral("<b>Fix</b> & ship"));
        EXPECT_EQ(server.calls.at(0).replacesId, 0u);
        EXPECT_EQ(server.calls.at(1).replacesId, 0u) << "another title stands beside it";
        EXPECT_EQ(server.calls.at(2).replacesId, server.calls.at(0).answeredId) << "the same title replaces";
        EXPECT_EQ(server.calls.at(3).replacesId, 0u) << "another dispatch's notification is its own";
        EXPECT_TRUE(server.calls.at(0).actions.contains(QStringLiteral("default")));
        EXPECT_TRUE(fellBack.isEmpty());

        QSignalSpy clicked(&sink, &DBusNotificationSink::activated);
        server.click(server.calls.at(3).answeredId);
        ASSERT_TRUE(clicked.wait(2000));
        EXPECT_EQ(clicked.first().first().value<QUuid>(), b);
    }
}

TEST_F(DBusNotificationTest, WithoutAServerTheFallbackShowsEachNotification)
{
    DBusNotificationSink sink(bus.connect(QStringLiteral("lonely")),
                              [this](const RunNotification &n) { fellBack.append(n); });
    sink.post(RunNotification::make(runId(5, 1), QStringLiteral("Sent to Codex"), QStringLiteral("a")));
    sink.post(RunNotification::make(runId(5, 1), QStringLiteral("Codex finished"), QStringLiteral("b")));
    ASSERT_TRUE(test::waitUntil([&] { return fellBack.size() == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(fellBack.at(0).title, QStringLiteral("Sent to Codex"));
    EXPECT_EQ(fellBack.at(1).title, QStringLiteral("Codex finished"));

    // A server that starts later is found by the next notification.
    FakeNotificationServer server(bus.connect(QStringLiteral("late-server")), {QStringLiteral("body")});
    sink.post(RunNotification::make(runId(5, 1), QStringLiteral("Codex failed"), QStringLiteral("c")));
    ASSERT_TRUE(test::waitUntil([&] { return server.calls.size() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(fellBack.size(), 2);
}

TEST_F(DBusNotificationTest, TheListenerReportsWhichRunsNotificationWasClicked)
{
    FakeNotificationServer server(bus.connect(QStringLiteral("server-l")), {QStringLiteral("body")});
    ASSERT_TRUE(server.isRegistered());
    auto sink = std::make_shared<DBusNotificationSink>(bus.connect(QStringLiteral("client-l")),
                                                       [this](const RunNotification &n) { fellBack.append(n); });
    // A listener that never listens: only its sink is of interest, and its backend is never asked.
    QTemporaryDir folder;
    DefaultsStore defaults(folder.filePath(QStringLiteral("defaults.json")));
    TestClock clock;
    BackendConfig config;
    config.projectURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    config.publishableKey = QStringLiteral("test-key");
    BackendClient client(config, std::make_shared<MemorySessionStorage>(), clock);
    ListenerOptions options;
    options.client = &client;
    options.defaults = &defaults;
    options.clock = &clock;
    options.hostName = [] { return QStringLiteral("Test machine"); };
    options.notifications = sink;
    DelegateListenerController listener(options);
    QSignalSpy clicked(&listener, &DelegateListenerController::notificationActivated);

    const QUuid a = runId(5, 1);
    const QUuid b = runId(5, 2);
    sink->post(RunNotification::make(a, QStringLiteral("Sent to Claude Code"), QStringLiteral("one")));
    sink->post(RunNotification::make(b, QStringLiteral("Sent to Claude Code"), QStringLiteral("two")));
    ASSERT_TRUE(test::waitUntil([&] { return server.calls.size() == 2; }, std::chrono::seconds(5)));
    // Each click names its own run, in the order clicked.
    for (const int call : {1, 0}) {
        server.click(server.calls.at(call).answeredId);
    }
    ASSERT_TRUE(test::waitUntil([&] { return clicked.size() == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(clicked.at(0).first().value<QUuid>(), b);
    EXPECT_EQ(clicked.at(1).first().value<QUuid>(), a);
    EXPECT_TRUE(fellBack.isEmpty());
}

} // namespace
} // namespace tandro
