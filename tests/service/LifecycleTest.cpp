// The service's life on a data folder: restarts keep users, refresh tokens, rows and keys; one folder serves one
// service; start-up failures are clear sentences; secrets stay private.
#include "ServiceTestSupport.h"

#include "service/Outbox.h"

#include "support/TestSupport.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tandro::service::test {
namespace {

// Runs services against real data folders and checks what outlives a restart, what makes a start
// fail and who may read the files left behind. The fixture's tests work through the service in
// m_service, and the fixture itself adds just an upload helper. Further services are built from
// options() with the folder or port changed where needed, and a start that must fail is caught as
// an AppError. The two plain tests at the end start no service: one fills an Outbox in a folder of
// its own, the other asks for a warning text by address.
class LifecycleTest : public ServiceTest
{
protected:
    // Stores a small file under the user's own id and returns just the HTTP status, so the caller
    // decides what counts as success. The restart test reads the same path back and expects the
    // body "kept".
    int upload(const User &user)
    {
        return clientFor(user)
            .send("POST", QStringLiteral("/storage/v1/object/task-files-locked/") + user.id + QStringLiteral("/f.txt"),
                  "kept", {{"Content-Type", "text/plain"}})
            .status;
    }
};

TEST_F(LifecycleTest, RestartKeepsUsersSessionsAndRows)
{
    const User user = signUp(QStringLiteral("stay@example.com"));
    const QString taskId = newId();
    ASSERT_EQ(clientFor(user).post(QStringLiteral("/rest/v1/tasks"), taskRow(taskId, QStringLiteral("Durable"))).status,
              201);
    ASSERT_EQ(upload(user), 200);
    const QString key = m_service->publishableKey();

    restart();
    EXPECT_EQ(m_service->publishableKey(), key) << "the key belongs to the data folder";
    // The old access token still verifies: the signing secret is the folder's too.
    EXPECT_EQ(clientFor(user).get(QStringLiteral("/auth/v1/user")).status, 200);
    // This refresh token was issued before the restart, so a 200 shows that the session was kept,
    // not just the user.
    const Reply refreshed = client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                          QJsonObject{{QStringLiteral("refresh_token"), user.refreshToken}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.constData();
    const Reply signIn =
        client().post(QStringLiteral("/auth/v1/token?grant_type=password"),
                      QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("password"), user.password}});
    ASSERT_EQ(signIn.status, 200);
    // A client from client() has no user token yet, and /rest/v1/tasks answers 401 without one, so
    // the token is set before the rows are read.
    Client again = client();
    again.setToken(signIn.object().value(QStringLiteral("access_token")).toString());
    const QJsonArray rows = again.get(QStringLiteral("/rest/v1/tasks")).array();
    // Asserted, not just expected: first() below must not be called on an empty array.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toObject().value(QStringLiteral("title")).toString(), u"Durable");
    EXPECT_EQ(
        again.get(QStringLiteral("/storage/v1/object/task-files-locked/") + user.id + QStringLiteral("/f.txt")).body,
        "kept");
}

TEST_F(LifecycleTest, OneFolderServesOneService)
{
    // The options are taken unchanged, so the second service asks for the folder that m_service is
    // already using.
    ServiceOptions same = options();
    Service second(same);
    try {
        second.start();
        // FAIL() records the failure and returns from the test without throwing, so the handler
        // below sees errors from start() alone.
        FAIL() << "a second service on the same folder must not start";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("in use"))) << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(u'.'));
    }
    EXPECT_FALSE(second.isRunning());
    // The first one is unaffected.
    EXPECT_EQ(client().get(QStringLiteral("/rest/v1/tasks")).status, 401);
}

TEST_F(LifecycleTest, BusyPortAndUnwritableFolderAreClearFailures)
{
    QTcpServer squatter;
    // Port 0 lets the system pick a free port. The squatter listens until the test ends, so that
    // port is still taken when the service asks for it.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir other;
    ServiceOptions busy = options();
    busy.dataFolder = other.path();
    busy.port = squatter.serverPort();
    Service blocked(busy);
    try {
        blocked.start();
        FAIL() << "the port is taken";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.message().contains(QString::number(squatter.serverPort()))) << error.message().toStdString();
    }
    // The failed start let go of its folder: a service can use it now.
    busy.port = 0;
    // The blocked service is still in scope here, so the folder must have been released by the
    // failed start itself, not by a destructor.
    Service retry(busy);
    EXPECT_NO_THROW(retry.start());

    QTemporaryDir locked;
    // The folder can be read and entered but not written to, so the subfolder "inside" can't be
    // created in it.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
    ServiceOptions unwritable = options();
    unwritable.dataFolder = QDir(locked.path()).filePath(QStringLiteral("inside"));
    Service denied(unwritable);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_THROW(denied.start(), AppError);
    }
    // QTemporaryDir deletes its folder when it goes out of scope, so the write permission is given
    // back first.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(LifecycleTest, SecretsAndDatabaseArePrivate)
{
    signUp(QStringLiteral("private@example.com"));
    // A file passes when none of these bits is set: mode 0600 gives an empty result, 0640 leaves
    // ReadGroup and fails. The execute bits are added for the folder alone, where they grant
    // entry.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The -wal file is SQLite's write-ahead log and can hold recent rows, so it needs the same
    // privacy. It is checked while the service runs, as SQLite normally removes it when the last
    // connection closes.
    for (const char *name : {"secrets.json", "service.sqlite3", "service.sqlite3-wal"}) {
        SCOPED_TRACE(name);
        const QFileInfo file(QDir(m_folder.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.exists());
        EXPECT_EQ(file.permissions() & others, QFile::Permissions());
    }
    EXPECT_EQ(QFileInfo(m_folder.path()).permissions() & (others | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    // The key has the hosted service's publishable form and is not built in: two folders, two keys.
    const QString key = m_service->publishableKey();
    // The prefix takes 15 of the 46 characters, which leaves 31 for the part that differs.
    EXPECT_EQ(key.size(), 46);
    EXPECT_TRUE(key.startsWith(QStringLiteral("sb_publishable_")));
    QTemporaryDir otherFolder;
    ServiceOptions otherOptions = options();
    otherOptions.dataFolder = otherFolder.path();
    Service other(otherOptions);
    other.start();
    EXPECT_NE(other.publishableKey(), key);
}

TEST(Outbox, KeepsTheLatestMailsInMemoryAndEveryMailInTheFile)
{
    QTemporaryDir folder;
    Outbox outbox;
    outbox.setFolder(folder.path());
    QLoggingCategory::setFilterRules(QStringLiteral("tandro.service.mail.info=false")); // a line per mail otherwise
    // With 25 mails over the limit, user0 to user24 must drop out of memory: user25 is then the
    // oldest kept and Sent - 1 the newest.
    constexpr int Sent = Outbox::MaxKept + 25;
    for (int i = 0; i < Sent; ++i) {
        OutboxMail mail;
        mail.to = QStringLiteral("user%1@example.com").arg(i);
        mail.kind = QStringLiteral("recovery");
        outbox.send(mail);
    }
    // Filter rules hold for the whole process, so the empty string clears the one set above before
    // other tests run.
    QLoggingCategory::setFilterRules(QString());
    const QList<OutboxMail> kept = outbox.mails();
    ASSERT_EQ(kept.size(), Outbox::MaxKept);
    EXPECT_EQ(kept.front().to, u"user25@example.com") << "the oldest go first";
    EXPECT_EQ(kept.back().to, QStringLiteral("user%1@example.com").arg(Sent - 1));
    QFile file(QDir(folder.path()).filePath(QStringLiteral("outbox.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each mail is one line, so the newline count must reach Sent; the limit of MaxKept doesn't
    // apply to the file.
    EXPECT_EQ(file.readAll().count('\n'), Sent);
}

TEST(Service, WarnsBeforeListeningBeyondThisComputer)
{
    for (const char *address : {"127.0.0.1", "127.0.0.2", "::1"}) {
        SCOPED_TRACE(address);
        EXPECT_TRUE(Service::plainHttpWarning(QHostAddress(QString::fromLatin1(address))).isEmpty());
    }
    for (const char *address : {"0.0.0.0", "::", "192.168.1.20"}) {
        SCOPED_TRACE(address);
        const QString warning = Service::plainHttpWarning(QHostAddress(QString::fromLatin1(address)));
        EXPECT_TRUE(warning.contains(QStringLiteral("plain HTTP"))) << warning.toStdString();
        EXPECT_TRUE(warning.contains(QString::fromLatin1(address)));
        EXPECT_TRUE(warning.endsWith(u'.'));
    }
}

} // namespace
} // namespace tandro::service::test
