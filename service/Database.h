// The service's SQLite database: one connection, used only on the service's worker thread, in WAL mode, with
// prepared statements whose every value is bound; the log is checkpointed on a thread of its own.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tandro::service {

class WalCheckpointer;

// A failed statement. `extendedCode` is SQLite's extended result code, so callers can tell a unique violation
// (SQLITE_CONSTRAINT_UNIQUE) from a full disk.
class SqlError : public std::runtime_error
{
public:
    SqlError(int extendedCode, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(extendedCode)
    {}
    int extendedCode() const { return m_code; }
    bool isUniqueViolation() const;

private:
    int m_code;
};

// Values bound to and read from statements: null, 64-bit integer, double, text or bytes.
using SqlValue = QVariant;
using SqlValues = std::vector<SqlValue>;

// One result row: values in select-list order.
using SqlRow = std::vector<SqlValue>;

class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating it 0600 when missing) and sets WAL, NORMAL sync and a busy time-out. Throws SqlError. The
    // log is copied into the database file by a checkpointer of its own (see Database.cpp), not by commits.
    void open(const QString &path);
    void close();

    // Runs one statement with bound values and returns every row. Throws SqlError.
    std::vector<SqlRow> query(const QString &sql, const SqlValues &values = {});
    // Runs one statement and calls `row` with the statement on each result row, to be read with sqlite3_column_*
    // functions there and then (the values go when the next row comes): for reads that turn rows into answer text
    // without making values of them first. Throws SqlError.
    void eachRow(const QString &sql, const SqlValues &values, const std::function<void(sqlite3_stmt *)> &row);
    // Runs one statement; returns the number of rows it changed.
    int execute(const QString &sql, const SqlValues &values = {});
    // Runs a script of statements without values (schema set-up only).
    void executeScript(const QString &sql);
    qint64 lastInsertRowId() const;

    // Runs `work` inside BEGIN IMMEDIATE .. COMMIT; any exception rolls back and propagates. Nested calls join the
    // outer transaction.
    void transaction(const std::function<void()> &work);

    sqlite3 *handle() const { return m_db; }

    // Checkpoints run so far: by the checkpointer, and the short ones a commit finished itself.
    quint64 backgroundCheckpoints() const;
    quint64 inlineCheckpoints() const { return m_inlineCheckpoints; }

private:
    static int onCommit(void *self, sqlite3 *db, const char *name, int frames);
    void afterCommit(int frames);

    sqlite3_stmt *prepare(const QString &sql);
    void bind(sqlite3_stmt *statement, const SqlValues &values);
    [[noreturn]] void fail(int code, const QString &what);

    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements; // prepared once, reset after each use
    int m_depth = 0;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    quint64 m_inlineCheckpoints = 0;
    int m_logFrames = 0; // the log's length after the last commit, in pages
};

} // namespace tandro::service
