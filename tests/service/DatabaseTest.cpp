// The service's database under a stream of commits: the write-ahead log is copied into the database file by the
// checkpointer's own thread, the log stays bounded although commits never pause, and every committed row is there
// for a connection that opens the file while the writer still holds it (as after the process was killed). Text reads
// back as it was written.
#include "service/Database.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

constexpr int Commits = 6000;
// The bound the log keeps to: the checkpointer's trigger times eight, and what one commit adds past it.
constexpr qint64 MaxLogPages = 8 * 1000 + 8;

TEST(DatabaseTest, CommitsLeaveTheCheckpointsToTheCheckpointerAndKeepTheLogBounded)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("service.sqlite3"));
    Database db;
    db.open(path);
    db.executeScript(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"));
    const qint64 pageSize = db.query(QStringLiteral("PRAGMA page_size")).front().front().toLongLong();
    // A row of about a page: every commit adds a page or two to the log, as a task row with its indexes does.
    const QString body(int(pageSize) - 200, u'x');
    qint64 largestLog = 0;
    for (int i = 0; i < Commits; ++i) {
        db.transaction([&] { db.execute(QStringLiteral("INSERT INTO rows (body) VALUES (?)"), {body}); });
        largestLog = std::max(largestLog, QFileInfo(path + QStringLiteral("-wal")).size());
    }

    // SQLite's automatic checkpoint would have run on the committing thread, and this counter would stay at 0.
    EXPECT_TRUE(tandro::test::waitUntil([&] { return db.backgroundCheckpoints() > 0; }))
        << "the checkpointer never ran";
    EXPECT_LE(largestLog, 32 + MaxLogPages * (pageSize + 24)) << "the log grew past its bound";

    Database reader;
    reader.open(path);
    EXPECT_EQ(reader.query(QStringLiteral("SELECT count(*) FROM rows")).front().front().toInt(), Commits);
    EXPECT_EQ(reader.query(QStringLiteral("PRAGMA integrity_check")).front().front().toString(), u"ok");
}

// Text comes back as it was stored, a leading U+FEFF too: it is a character of the text, not a byte-order mark. The
// service's LIKE sees the same text, so "staff…" doesn't match what only reads as it where the mark goes unseen.
TEST(DatabaseTest, TextReadsBackAsStored)
{
    QTemporaryDir folder;
    Database db;
    db.open(QDir(folder.path()).filePath(QStringLiteral("service.sqlite3")));
    db.executeScript(QStringLiteral("CREATE TABLE texts (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"));
    const QString mark(QChar(0xFEFF));
    const QString plain = QStringLiteral("staff-desk@example.com");
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"plain", plain},
        {"one leading mark", mark + plain},
        {"two leading marks", mark + mark + plain},
        {"the mark alone", mark},
        {"a mark inside", QStringLiteral("staff") + mark + QStringLiteral("-desk@example.com")},
        {"a mark at the end", plain + mark},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        db.execute(QStringLiteral("INSERT INTO texts (body) VALUES (?)"), {c.text});
        const SqlRow row = db.query(QStringLiteral("SELECT body, length(body), pg_like(body, ?, 0) FROM texts "
                                                   "WHERE id = ?"),
                                    {plain, db.lastInsertRowId()})
                               .front();
        EXPECT_EQ(row[0].toString(), c.text);
        EXPECT_EQ(row[1].toLongLong(), c.text.size()) << "SQLite counts the characters stored";
        EXPECT_EQ(row[2].toLongLong() != 0, c.text == plain);
    }
}

} // namespace
} // namespace tandro::service::test