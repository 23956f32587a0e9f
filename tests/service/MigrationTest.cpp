// Schema versions: a data folder written by the first release opens, keeps its rows and ends up with the same shape
// as a fresh folder; steps run in order, each in its own transaction; a newer folder is refused with a sentence.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/Migrations.h"

#include "support/TestSupport.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Prepares SQLite files in older, half-migrated and newer states and checks the version, rows and
// shape that a start or a migration run leaves. The helpers locate the database file, read its
// version and turn its schema into text that can be compared. One test lets a service upgrade an
// old folder and compares it with a fresh one, one drives Migrations::run directly with small
// steps of its own, and the last expects start() to refuse. SQLite's user_version number links
// them, as it tells which steps are still due.
QString databasePath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("service.sqlite3"));
}

int versionOf(Database &database)
{
    return int(database.query(QStringLiteral("PRAGMA user_version")).front().front().toLongLong());
}

// Every table's columns and every index, as one comparable text per object.
QStringList shapeOf(Database &database)
{
    // Sorting by name makes two databases comparable whatever order their objects were created in.
    // Names that start with sqlite_ are SQLite's own and are left out.
    QStringList shape;
    for (const SqlRow &object : database.query(QStringLiteral(
             "SELECT type, name, tbl_name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        const QString type = object[0].toString();
        const QString name = object[1].toString();
        QStringList parts{type, name, object[2].toString()};
        // Anything that isn't a table is read as an index, whose missing fields are filled with
        // '', 0 and 0 so that the loop below finds four values either way. A column declared title
        // TEXT NOT NULL becomes "title TEXT 1 0". Because of the sort by cid, column order counts
        // too: a column added by a migration must stand where a fresh schema has it.
        const QString pragma = type == u"table" ? QStringLiteral("SELECT name, type, \"notnull\", pk FROM "
                                                                 "pragma_table_info(?) ORDER BY cid")
                                                : QStringLiteral("SELECT name, '', 0, 0 FROM pragma_index_info(?) "
                                                                 "ORDER BY seqno");
        for (const SqlRow &column : database.query(pragma, {name})) {
            parts.append(column[0].toString() + u' ' + column[1].toString() + u' ' + column[2].toString() + u' ' +
                         column[3].toString());
        }
        shape.append(parts.join(u'|'));
    }
    return shape;
}

// No service runs until a test starts one, so a test can first put m_old into the state it needs.
// m_fresh stays empty until a service builds the current schema there.
class MigrationTest : public ::testing::Test
{
protected:
    ServiceOptions optionsFor(const QString &folder) const
    {
        ServiceOptions options;
        options.dataFolder = folder;
        options.passwordHashCost = PasswordHashCost::minimum;
        return options;
    }

    QTemporaryDir m_old;
    QTemporaryDir m_fresh;
};

TEST_F(MigrationTest, AFolderOfTheFirstReleaseOpensWithItsRowsAndTheCurrentShape)
{
    QFile fixture(tandro::test::fixturePath(QStringLiteral("service/schema-v1.sql")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    {
        // The inner scope ends this connection before the service opens the same file.
        Database database;
        database.open(databasePath(m_old.path()));
        database.executeScript(QString::fromUtf8(fixture.readAll()));
        ASSERT_EQ(versionOf(database), 1);
    }

    Service service(optionsFor(m_old.path()));
    service.start();
    Client client(service.url(), service.publishableKey());
    // No sign-up comes first: the account and its task are in the fixture script, so this also
    // shows that the old password still works.
    const Reply signIn =
        client.post(QStringLiteral("/auth/v1/token?grant_type=password"),
                    QJsonObject{{QStringLiteral("email"), QStringLiteral("earlier@example.com")},
                                {QStringLiteral("password"), QStringLiteral("from the first release")}});
    ASSERT_EQ(signIn.status, 200) << signIn.body.constData();
    client.setToken(signIn.object().value(QStringLiteral("access_token")).toString());
    const QJsonArray tasks = client.get(QStringLiteral("/rest/v1/tasks")).array();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().toObject().value(QStringLiteral("title")).toString(), u"Written by the first release");
    EXPECT_EQ(tasks.first().toObject().value(QStringLiteral("due_date")).toString(), u"2026-03-02");
    // Writes work on the migrated folder too.
    EXPECT_EQ(client.post(QStringLiteral("/rest/v1/tasks"), taskRow(newId(), QStringLiteral("Written now"))).status,
              201);
    // Stopped before the file is opened directly below, so the shape is read from a database that
    // the service has finished with.
    service.stop();

    Service freshService(optionsFor(m_fresh.path()));
    freshService.start();
    freshService.stop();

    Database migrated;
    migrated.open(databasePath(m_old.path()));
    Database fresh;
    fresh.open(databasePath(m_fresh.path()));
    EXPECT_EQ(versionOf(migrated), Migrations::latestVersion());
    EXPECT_EQ(versionOf(fresh), Migrations::latestVersion());
    EXPECT_EQ(shapeOf(migrated), shapeOf(fresh));
}

TEST_F(MigrationTest, StepsRunInOrderEachInItsOwnTransaction)
{
    Database database;
    database.open(databasePath(m_old.path()));
    // Both runs below are given this script, and IF NOT EXISTS lets it meet a notes table that is
    // already there.
    const QString base = QStringLiteral("CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY, body TEXT);");
    QStringList ran;
    // The version is noted before the work is done, so a step that throws still appears in ran.
    // That is why the first run lists 3 although the database stays at version 2.
    const auto step = [&](int version, std::function<void(Database &)> work) {
        return Migration{version, QStringLiteral("step %1").arg(version), [&ran, version, work](Database &db) {
                             ran.append(QString::number(version));
                             work(db);
                         }};
    };
    const Migration first = step(1, [](Database &) {});
    const Migration addColumn = step(2, [](Database &db) {
        Migrations::addColumnIfMissing(db, QStringLiteral("notes"), QStringLiteral("title"),
                                       QStringLiteral("TEXT NOT NULL DEFAULT ''"));
    });
    // The first statement succeeds and the second throws, so half_done shows whether work done
    // earlier in the same step is rolled back.
    const Migration failing = step(3, [](Database &db) {
        db.executeScript(QStringLiteral("CREATE TABLE half_done (id INTEGER)"));
        db.executeScript(QStringLiteral("INSERT INTO no_such_table VALUES (1)"));
    });
    EXPECT_THROW(Migrations::run(database, base, {first, addColumn, failing}), SqlError);
    EXPECT_EQ(ran, QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(versionOf(database), 2) << "the steps before the failing one are kept";
    EXPECT_TRUE(Migrations::hasColumn(database, QStringLiteral("notes"), QStringLiteral("title")));
    EXPECT_TRUE(database.query(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE name = 'half_done'")).empty())
        << "the failing step is undone whole";

    // The next start resumes at the step that failed, and only there.
    ran.clear();
    const Migration fixed =
        step(3, [](Database &db) { db.executeScript(QStringLiteral("CREATE TABLE half_done (id INTEGER)")); });
    // The file is at version 2, so steps 1 and 2 are skipped. This step creates half_done without
    // IF NOT EXISTS, which works because the failed attempt left no such table.
    Migrations::run(database, base, {first, addColumn, fixed});
    EXPECT_EQ(ran, QStringList({QStringLiteral("3")}));
    EXPECT_EQ(versionOf(database), 3);
}

TEST_F(MigrationTest, AFolderOfANewerVersionIsRefused)
{
    {
        Database database;
        database.open(databasePath(m_old.path()));
        database.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(Migrations::latestVersion() + 1));
    }
    Service service(optionsFor(m_old.path()));
    try {
        service.start();
        FAIL() << "a newer database must not be opened";
    } catch (const AppError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("newer version"))) << error.message().toStdString();
        EXPECT_TRUE(error.message().endsWith(u'.'));
    }
    EXPECT_FALSE(service.isRunning());
}

} // namespace
} // namespace tandro::service::test
