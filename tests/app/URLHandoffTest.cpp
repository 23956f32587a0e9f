// The hand-off of opened URLs: a second launch gives them to the running instance (here a test double holding the
// listening end, and once a session) over a socket only the user can reach; a crashed instance's leftover socket is
// taken over, a live one's is not; oversized or malformed messages are dropped.
#include "app/URLHandoff.h"

#include "backend/BackendClient.h"
#include "store/SessionController.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tandro {
namespace {

// Stands for the running app: takes the hand-offs and keeps every URL it was given.
class FakeInstance
{
public:
    explicit FakeInstance(const QString &name)
        : handoff(name)
    {
        QObject::connect(&handoff, &URLHandoff::urlOpened, &handoff, [this](const QUrl &url) { opened.append(url); });
    }

    bool waitForURLs(qsizetype count) const
    {
        return test::waitUntil([this, count] { return opened.size() >= count; }, std::chrono::seconds(2));
    }

    URLHandoff handoff;
    QList<QUrl> opened;
};

class URLHandoffTest : public ::testing::Test
{
protected:
    QString name() const { return folder.filePath(QStringLiteral("tandro-url")); }

    QTemporaryDir folder;
};

TEST_F(URLHandoffTest, ASecondLaunchHandsItsURLsToTheRunningInstance)
{
    EXPECT_FALSE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=1")}, name()))
        << "nobody runs yet, so this launch is the first";

    FakeInstance instance(name());
    ASSERT_TRUE(instance.handoff.listen());
    const QList<QUrl> urls{QUrl("brevanti://reset-password?code=2f1c-9a"),
                           QUrl("brevanti://reset-password#error=access_denied&error_code=otp_expired"),
                           QUrl(QStringLiteral(u"https://example.com/ä?q=a b"))};
    ASSERT_TRUE(URLHandoff::sendToRunningInstance(urls, name()));
    ASSERT_TRUE(instance.waitForURLs(3));
    EXPECT_EQ(instance.opened, urls);

    // A launch without a URL reaches the instance too: it gives it nothing to open and asks it to show itself.
    int reopened = 0;
    QObject::connect(&instance.handoff, &URLHandoff::reopenRequested, [&reopened] { ++reopened; });
    EXPECT_TRUE(URLHandoff::sendToRunningInstance({}, name()));
    ASSERT_TRUE(test::waitUntil([&reopened] { return reopened == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(instance.opened.size(), 3);

    // Only the owner may open the socket.
    const QFileInfo socket(instance.handoff.socketPath());
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(URLHandoffTest, ALiveInstanceKeepsItsNameAndALeftoverOneIsTakenOver)
{
    {
        FakeInstance first(name());
        ASSERT_TRUE(first.handoff.listen());
        FakeInstance second(name());
        EXPECT_FALSE(second.handoff.listen());
        ASSERT_TRUE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=1")}, name()));
        ASSERT_TRUE(first.waitForURLs(1));
        EXPECT_TRUE(second.opened.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(name())) << "a closed instance leaves no socket behind";

    // A crashed instance leaves its socket file with nobody listening behind it.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name());
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(descriptor);
    ASSERT_TRUE(QFile::exists(name()));
    EXPECT_FALSE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password")}, name()));

    FakeInstance restarted(name());
    ASSERT_TRUE(restarted.handoff.listen());
    ASSERT_TRUE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=2")}, name()));
    ASSERT_TRUE(restarted.waitForURLs(1));
    EXPECT_EQ(restarted.opened.front(), QUrl("brevanti://reset-password?code=2"));
}

TEST_F(URLHandoffTest, ABareNameDoesNotDependOnTheLaunchFolder)
{
    // A bare name's socket, and the lock that keeps two launches from both taking it, sit in the temporary folder:
    // a launch started from a folder that is gone (or that it cannot write) still becomes the instance.
    struct CurrentFolder
    {
        QString saved = QDir::currentPath();
        ~CurrentFolder() { QDir::setCurrent(saved); }
    } restore;
    {
        QTemporaryDir gone;
        ASSERT_TRUE(QDir::setCurrent(gone.path()));
    }
    const QString bare = QStringLiteral("tandro-url-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));

    FakeInstance instance(bare);
    ASSERT_TRUE(instance.handoff.listen());
    ASSERT_TRUE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=1")}, bare));
    ASSERT_TRUE(instance.waitForURLs(1));
}

TEST_F(URLHandoffTest, MalformedAndOversizedMessagesAreDropped)
{
    FakeInstance instance(name());
    ASSERT_TRUE(instance.handoff.listen());

    QLocalSocket raw;
    raw.connectToServer(name());
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write("relative/path\nnot a url at all\n\n%zz://x\nbrevanti://reset-password?code=ok\r\n");
    ASSERT_TRUE(raw.waitForBytesWritten(2000));
    ASSERT_TRUE(instance.waitForURLs(1));
    EXPECT_EQ(instance.opened, QList<QUrl>{QUrl("brevanti://reset-password?code=ok")});

    // A line that never ends is cut off once it passes the limit; the connection is dropped.
    raw.write(QByteArray(URLHandoff::MaxMessageBytes + 1024, 'a'));
    raw.flush();
    ASSERT_TRUE(test::waitUntil([&raw] {
        if (raw.state() == QLocalSocket::ConnectedState) {
            raw.waitForBytesWritten(10);
        }
        return raw.state() == QLocalSocket::UnconnectedState;
    }));
    EXPECT_EQ(instance.opened.size(), 1);

    // The instance still takes the next launch.
    ASSERT_TRUE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=next")}, name()));
    ASSERT_TRUE(instance.waitForURLs(2));
}

TEST_F(URLHandoffTest, TheInstanceGivesResetLinksToTheSession)
{
    // A client whose service is never reached: a link whose proof key this device does not hold fails before any
    // request.
    BackendConfig config;
    config.projectURL = QUrl("http://127.0.0.1:9");
    config.publishableKey = QStringLiteral("sb_publishable_test");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    SessionController session(SessionOptions{&client, folder.path(), QUrl()});

    URLHandoff handoff(name());
    QObject::connect(&handoff, &URLHandoff::urlOpened, &session,
                     [&session](const QUrl &url) { session.handleURL(url); });
    ASSERT_TRUE(handoff.listen());
    ASSERT_TRUE(URLHandoff::sendToRunningInstance({QUrl("brevanti://reset-password?code=abc")}, name()));
    ASSERT_TRUE(test::waitUntil([&session] { return session.resetLinkError().has_value(); }));
    EXPECT_EQ(session.resetLinkError(),
              QStringLiteral("This link only works on the device you asked from. Enter the code from the email "
                             "instead."));
    EXPECT_FALSE(session.isResettingPassword());
}

TEST(URLHandoffArguments, OnlyAbsoluteURLsAfterTheProgramName)
{
    const QList<QUrl> urls = urlsFromArguments(
        {"/usr/bin/tandro", "brevanti://reset-password?code=1", "--verbose", "relative", "https://example.com/a"});
    EXPECT_EQ(urls, (QList<QUrl>{QUrl("brevanti://reset-password?code=1"), QUrl("https://example.com/a")}));
    EXPECT_TRUE(urlsFromArguments({"brevanti://reset-password"}).isEmpty());
}

// Which launch texts reach the session as password-reset links: the scheme exactly as the app writes it, and the
// reset host; a missing host is not the reset host.
TEST(URLHandoffArguments, ResetLinksFromALaunch)
{
    struct Case
    {
        const char *text;
        bool isReset;
    };
    const Case cases[] = {
        {"brevanti://reset-password#access_token=a&type=recovery", true},
        {"brevanti://reset-password?code=1", true},
        {"BREVANTI://reset-password?code=1", false},
        {"Brevanti://reset-password?code=1", false},
        {"brevanti://other-host?code=1", false},
        {"brevanti:reset-password", false},
        {"brevanti:///reset-password", false},
        {"https://reset-password/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QList<QUrl> urls = urlsFromArguments({"tandro", QString::fromUtf8(c.text)});
        EXPECT_EQ(std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return isResetLink(url); }), c.isReset);
    }
}

// What `make run` installs: a desktop entry that makes the app the handler of "brevanti:" links, started with the
// link as its argument, whatever characters the path to the executable holds.
TEST(DesktopEntry, RegistersTheAppForBrevantiLinks)
{
    QTemporaryDir home;
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    install.setProcessEnvironment(environment);
    const QString executable = QStringLiteral(R"(/opt/my apps/$HOME "x"\tandro%1)");
    install.start(test::fixturePath(QStringLiteral("../../scripts/install-desktop-entry")), {executable});
    ASSERT_TRUE(install.waitForFinished(10000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    QFile entry(home.filePath(QStringLiteral("data/applications/tandro.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/brevanti;")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    // Quoted, with the reserved characters escaped inside the quotes and every backslash escaped once more for the
    // file's string rules; the percent sign doubled so it is no field code.
    EXPECT_TRUE(lines.contains(QStringLiteral(R"(Exec="/opt/my apps/\\$HOME \\"x\\"\\\\tandro%%1" %u)")))
        << lines.join(u'\n').toStdString();
}

TEST(URLHandoffName, PerUserInTheRuntimeFolder)
{
    const QString name = URLHandoff::defaultServerName();
    EXPECT_TRUE(name.endsWith(QStringLiteral("tandro-url-%1").arg(::getuid()))) << name.toStdString();
}

} // namespace
} // namespace tandro
