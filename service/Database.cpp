// SQLite through its C interface: prepared-statement cache, bound values, transactions and the LIKE function that
// follows PostgreSQL (case-sensitive LIKE, Unicode-aware ILIKE).
#include "service/Database.h"

#include "service/JsonText.h"
#include "service/LikePattern.h"

#include <QFile>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandro::service {
namespace {

QString textArgument(sqlite3_value *value)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
    return textFromUtf8(QByteArrayView(bytes, sqlite3_value_bytes(value)));
}

// A compiled pattern kept with the statement, with the text it came from.
struct CompiledLike
{
    QString source;
    bool caseInsensitive;
    LikePattern pattern;
};

// pg_like(value, pattern, insensitive): NULL when either side is NULL, as in PostgreSQL. The pattern is compiled
// once per statement run: SQLite keeps it with the bound argument.
void pgLike(sqlite3_context *context, int, sqlite3_value **args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const QString source = textArgument(args[1]);
    const bool caseInsensitive = sqlite3_value_int(args[2]) != 0;
    auto *compiled = static_cast<CompiledLike *>(sqlite3_get_auxdata(context, 1));
    if (!compiled || compiled->caseInsensitive != caseInsensitive || compiled->source != source) {
        compiled = new CompiledLike{source, caseInsensitive, LikePattern(source, caseInsensitive)};
        const bool matched = compiled->pattern.matches(textArgument(args[0]));
        // SQLite may free it at once, when the argument isn't constant; it is not used after this call.
        sqlite3_set_auxdata(context, 1, compiled, [](void *data) { delete static_cast<CompiledLike *>(data); });
        sqlite3_result_int(context, matched ? 1 : 0);
        return;
    }
    sqlite3_result_int(context, compiled->pattern.matches(textArgument(args[0])) ? 1 : 0);
}

// How many pages the log holds before the checkpointer copies it: SQLite's own default for its automatic
// checkpoints, which a commit would run itself.
constexpr int CheckpointFrames = 1000;
// Only a checkpoint that reaches the log's end lets the next commit start the log over from its beginning, and
// under a steady stream of commits the checkpointer never does (each run leaves what was committed meanwhile). Once
// the log is this long a commit copies the rest itself, when that is short: the checkpointer has synced all before
// it, so the commit's copy and syncs are brief, and far rarer than SQLite's full checkpoint every 1,000 pages.
constexpr int RestartFrames = 4 * CheckpointFrames;
constexpr int TailFrames = 256;
// Past this, a commit copies whatever is left (waiting for a run under way), so the log can't grow without bound
// when the checkpointer lags.
constexpr int MaxLogFrames = 8 * CheckpointFrames;

} // namespace

// Copies the write-ahead log into the database file on a thread and connection of its own, so the copy and the
// two syncs around it don't hold up a commit and the answer waiting on it. A checkpoint never blocks the writer
// (passive), and whatever was committed is in the log already: a crash of the process loses nothing of it.
class WalCheckpointer
{
public:
    // Where the last run left the log: its length and how much of it is in the database file, in pages. Both 0
    // when nothing is known of the present log (it started over since).
    struct Progress
    {
        bool running = false;
        int logFrames = 0;
        int copiedFrames = 0;
    };

    explicit WalCheckpointer(const QByteArray &path)
    {
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            sqlite3_close(m_db);
            throw SqlError(SQLITE_CANTOPEN, QStringLiteral("The checkpointer's connection failed: ") + message);
        }
        // A connection learns that the file is in WAL mode on its first read; until then a checkpoint does nothing.
        sqlite3_exec(m_db, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
        m_thread = std::thread([this] { loop(); });
    }

    ~WalCheckpointer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        sqlite3_close(m_db);
    }

    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    void request()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_running || m_requested) {
                return;
            }
            m_requested = true;
            m_running = true;
        }
        m_wake.notify_one();
    }

    Progress progress() const
    {
        const std::lock_guard lock(m_mutex);
        Progress progress = m_progress;
        progress.running = m_running;
        return progress;
    }

    // The log was finished by someone else and starts over: what is known of it no longer holds.
    void forget()
    {
        const std::lock_guard lock(m_mutex);
        m_progress.logFrames = 0;
        m_progress.copiedFrames = 0;
    }

    // Waits for the run under way, if any, to end.
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running; });
    }

    // Runs that found the log (and copied what they could).
    quint64 runs() const { return m_runs; }

private:
    void loop()
    {
        pthread_setname_np(pthread_self(), "tandro-wal");
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_requested || m_stopping; });
            if (m_stopping) {
                return;
            }
            m_requested = false;
            lock.unlock();
            int logFrames = 0;
            int copiedFrames = 0;
            const int rc =
                sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
            const bool ran = rc == SQLITE_OK && logFrames > 0;
            m_runs += ran ? 1 : 0;
            lock.lock();
            m_running = false;
            m_progress.logFrames = ran ? logFrames : 0;
            m_progress.copiedFrames = ran ? copiedFrames : 0;
            m_idle.notify_all();
        }
    }

    sqlite3 *m_db = nullptr;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_requested = false;
    bool m_running = false;
    bool m_stopping = false;
    Progress m_progress;
    std::atomic<quint64> m_runs{0};
};

bool SqlError::isUniqueViolation() const
{
    return m_code == SQLITE_CONSTRAINT_UNIQUE || m_code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

Database::Database() = default;

Database::~Database()
{
    close();
}

quint64 Database::backgroundCheckpoints() const
{
    return m_checkpointer ? m_checkpointer->runs() : 0;
}

int Database::onCommit(void *self, sqlite3 *, const char *, int frames)
{
    static_cast<Database *>(self)->afterCommit(frames);
    return SQLITE_OK;
}

void Database::afterCommit(int frames)
{
    if (!m_checkpointer) {
        return;
    }
    if (frames < m_logFrames) {
        m_checkpointer->forget(); // the log started over
    }
    m_logFrames = frames;
    if (frames < CheckpointFrames) {
        return;
    }
    WalCheckpointer::Progress progress = m_checkpointer->progress();
    if (progress.running) {
        if (frames < MaxLogFrames) {
            return;
        }
        // The checkpointer lags far behind: the writer waits for it rather than let the log grow on.
        m_checkpointer->waitIdle();
        progress = m_checkpointer->progress();
    }
    // What the last run didn't copy, and what was committed since it looked; all of it when the log is new to it.
    const bool known = progress.logFrames > 0;
    const int left = known ? frames - progress.copiedFrames : frames;
    const int since = known ? frames - progress.logFrames : frames;
    if (frames < MaxLogFrames && (frames < RestartFrames || left > TailFrames)) {
        // A run for every few hundred pages: each syncs the log and the file, which needn't happen per commit.
        if (since >= TailFrames) {
            m_checkpointer->request();
        }
        return;
    }
    // The checkpointer is idle and only this thread wakes it: this run reaches the log's end, and the next commit
    // starts the log over.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    ++m_inlineCheckpoints;
    m_checkpointer->forget();
}

void Database::open(const QString &path)
{
    close();
    // Create the file private before SQLite sees it; its WAL and shared-memory files take the same mode.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SqlError(SQLITE_CANTOPEN, QStringLiteral("The database file can't be created."));
    }
    ::fchmod(fd, 0600);
    ::close(fd);

    const int rc = sqlite3_open_v2(native.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw SqlError(rc, message);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
    sqlite3_create_function_v2(m_db, "pg_like", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, pgLike, nullptr,
                               nullptr, nullptr);
    // WAL keeps the file consistent through a crash at any point, and with NORMAL sync an answered write survives
    // a crash of the process; only a power loss can drop the last commits. FULL sync (an fsync per commit) held
    // writes to about 130 a second on ordinary disks, too few for several devices and listeners at once.
    executeScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;"));
    const auto mode = query(QStringLiteral("PRAGMA journal_mode"));
    if (mode.empty() || mode.front().front().toString().compare(u"wal", Qt::CaseInsensitive) != 0) {
        throw SqlError(SQLITE_ERROR, QStringLiteral("The database can't switch to write-ahead logging."));
    }
    m_logFrames = 0;
    m_checkpointer = std::make_unique<WalCheckpointer>(native);
    // Replaces SQLite's automatic checkpoint, which a commit would run itself.
    sqlite3_wal_hook(m_db, &Database::onCommit, this);
}

void Database::close()
{
    m_checkpointer.reset();
    for (sqlite3_stmt *statement : std::as_const(m_statements)) {
        sqlite3_finalize(statement);
    }
    m_statements.clear();
    if (m_db) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    m_depth = 0;
}

[[noreturn]] void Database::fail(int code, const QString &what)
{
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : code;
    const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    throw SqlError(extended, what + QStringLiteral(": ") + message);
}

sqlite3_stmt *Database::prepare(const QString &sql)
{
    if (!m_db) {
        throw SqlError(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    }
    if (sqlite3_stmt *cached = m_statements.value(sql)) {
        return cached;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        fail(rc, QStringLiteral("prepare"));
    }
    // Statements built from request shapes vary; keep the cache bounded.
    if (m_statements.size() > 512) {
        for (sqlite3_stmt *old : std::as_const(m_statements)) {
            sqlite3_finalize(old);
        }
        m_statements.clear();
    }
    m_statements.insert(sql, statement);
    return statement;
}

void Database::bind(sqlite3_stmt *statement, const SqlValues &values)
{
    const int expected = sqlite3_bind_parameter_count(statement);
    if (expected != int(values.size())) {
        throw SqlError(SQLITE_RANGE,
                       QStringLiteral("A statement got %1 values for %2 parameters.").arg(values.size()).arg(expected));
    }
    for (int i = 0; i < int(values.size()); ++i) {
        const SqlValue &value = values[size_t(i)];
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement, i + 1);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(statement, i + 1, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(statement, i + 1, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob64(statement, i + 1, bytes.constData(), sqlite3_uint64(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray utf8 = value.toString().toUtf8();
                rc = sqlite3_bind_text64(statement, i + 1, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(rc, QStringLiteral("bind"));
        }
    }
}

std::vector<SqlRow> Database::query(const QString &sql, const SqlValues &values)
{
    std::vector<SqlRow> rows;
    eachRow(sql, values, [&rows](sqlite3_stmt *statement) {
        const int columns = sqlite3_column_count(statement);
        SqlRow row;
        row.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                row.emplace_back();
                break;
            case SQLITE_INTEGER:
                row.emplace_back(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_BLOB: {
                const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, i));
                row.emplace_back(QByteArray(bytes, sqlite3_column_bytes(statement, i)));
                break;
            }
            default: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                // As stored, a leading U+FEFF too: staff checks, tokens and mails compare what was written.
                row.emplace_back(textFromUtf8(QByteArrayView(text, sqlite3_column_bytes(statement, i))));
                break;
            }
            }
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

void Database::eachRow(const QString &sql, const SqlValues &values, const std::function<void(sqlite3_stmt *)> &row)
{
    sqlite3_stmt *statement = prepare(sql);
    struct Reset
    {
        sqlite3_stmt *s;
        ~Reset()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{statement};
    bind(statement, values);
    while (true) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) {
            return;
        }
        if (rc != SQLITE_ROW) {
            fail(rc, QStringLiteral("step"));
        }
        row(statement);
    }
}

int Database::execute(const QString &sql, const SqlValues &values)
{
    query(sql, values);
    return sqlite3_changes(m_db);
}

void Database::executeScript(const QString &sql)
{
    if (!m_db) {
        throw SqlError(SQLITE_MISUSE, QStringLiteral("The database is closed."));
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        throw SqlError(sqlite3_extended_errcode(m_db), message);
    }
}

qint64 Database::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

void Database::transaction(const std::function<void()> &work)
{
    if (m_depth > 0) {
        ++m_depth;
        try {
            work();
        } catch (...) {
            --m_depth;
            throw;
        }
        --m_depth;
        return;
    }
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_depth = 1;
    try {
        work();
        execute(QStringLiteral("COMMIT"));
        m_depth = 0;
    } catch (...) {
        m_depth = 0;
        try {
            if (!sqlite3_get_autocommit(m_db)) {
                execute(QStringLiteral("ROLLBACK"));
            }
        } catch (const SqlError &) {
            // The original failure is what the caller needs to see.
        }
        throw;
    }
}

} // namespace tandro::service
