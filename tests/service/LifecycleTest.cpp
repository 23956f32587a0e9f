// The service's life on a data folder: restarts keep users, refresh tokens, rows and keys; one folder serves one
// service; start-up failures are clear sentences; secrets stay private.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tandro::service::test {
namespace {

class LifecycleTest : public ServiceTest
{
protected:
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
    const Reply refreshed = client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                                          QJsonObject{{QStringLiteral("refresh_token"), user.refreshToken}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body.constData();
    const Reply signIn =
        client().post(QStringLiteral("/auth/v1/token?grant_type=password"),
                      QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("password"), user.password}});
    ASSERT_EQ(signIn.status, 200);
    Client again = client();
    again.setToken(signIn.object().value(QStringLiteral("access_token")).toString());
    const QJsonArray rows = again.get(QStringLiteral("/rest/v1/tasks")).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toObject().value(QStringLiteral("title")).toString(), u"Durable");
    EXPECT_EQ(
        again.get(QStringLiteral("/storage/v1/object/task-files-locked/") + user.id + QStringLiteral("/f.txt")).body,
        "kept");
}

TEST_F(LifecycleTest, OneFolderServesOneService)
{
    ServiceOptions same = options();
    Service second(same);
    try {
        second.start();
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
    Service retry(busy);
    EXPECT_NO_THROW(retry.start());

    QTemporaryDir locked;
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
    ServiceOptions unwritable = options();
    unwritable.dataFolder = QDir(locked.path()).filePath(QStringLiteral("inside"));
    Service denied(unwritable);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_THROW(denied.start(), AppError);
    }
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(LifecycleTest, SecretsAndDatabaseArePrivate)
{
    signUp(QStringLiteral("private@example.com"));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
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
    EXPECT_EQ(key.size(), 46);
    EXPECT_TRUE(key.startsWith(QStringLiteral("sb_publishable_")));
    QTemporaryDir otherFolder;
    ServiceOptions otherOptions = options();
    otherOptions.dataFolder = otherFolder.path();
    Service other(otherOptions);
    other.start();
    EXPECT_NE(other.publishableKey(), key);
}

} // namespace
} // namespace tandro::service::test
