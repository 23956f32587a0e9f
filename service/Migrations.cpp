// The schema steps and their runner.
#include "service/Migrations.h"

#include "service/Auth.h"
#include "service/Database.h"
#include "service/Feedback.h"
#include "service/FileLock.h"
#include "service/Procedures.h"
#include "service/RouteCredentials.h"
#include "service/Schema.h"
#include "service/Storage.h"
#include "service/Uploads.h"

#include "platform/Errors.h"

#include <QLoggingCategory>

namespace tandro::service {

// Brings the service's database to the current schema when it is opened. The public run() passes
// the base statements and the list of steps to the overload that does the work, then checks that
// every column the schema names is there. Progress is kept in SQLite's user_version: a step runs
// only when its number is above the stored one, and it stores its own number in the same
// transaction. A run that stops midway therefore resumes at the first step that wasn't committed.
Q_LOGGING_CATEGORY(lcMigrations, "tandro.service.migrations")

namespace {

// SQLite keeps this number in the database file and reports 0 until something sets it, so 0 means
// a new database.
int storedVersion(Database &database)
{
    return int(database.query(QStringLiteral("PRAGMA user_version")).front().front().toLongLong());
}

} // namespace

// Steps stand in rising order and new ones go at the end: the last entry's number counts as the
// latest version, and a step numbered at or below the stored version is skipped. Step 1 changes
// nothing itself, since the base statements create the tables; running it only records version 1.
const std::vector<Migration> &Migrations::steps()
{
    static const std::vector<Migration> all{
        {1, QStringLiteral("the tables of the first release"), [](Database &) {}},
        {2, QStringLiteral("indexes for paging a user's rows in id order and for the passes across users"),
         [](Database &database) {
             // With the user first and the id second, one user's rows can be read in id order
             // without a sort.
             database.executeScript(
                 QStringLiteral("CREATE INDEX IF NOT EXISTS \"tasks_user_id\" ON \"tasks\" (\"user_id\", \"id\");\n"
                                "CREATE INDEX IF NOT EXISTS \"scheduled_delegations_due\" ON \"scheduled_delegations\" "
                                "(\"status\", \"send_at\");\n"
                                "CREATE INDEX IF NOT EXISTS \"delegate_dispatches_expiry\" ON \"delegate_dispatches\" "
                                "(\"status\", \"expires_at\");\n"));
         }},
        // Attachments: upload tickets and the file lock.
        {3, QStringLiteral("upload tickets and file locks"),
         [](Database &database) {
             database.executeScript(Uploads::createStatements() + FileLock::createStatements());
         }},
        {4, QStringLiteral("routes' inbound tokens and signing secrets, kept apart from the REST tables"),
         [](Database &database) { database.executeScript(RouteCredentials::createStatements()); }},
        {5, QStringLiteral("an index for finding a task's runs, newest first"),
         [](Database &database) {
             // The two columns compared for equality come first, so the index can be walked
             // backwards over created_at to give the newest run first.
             database.executeScript(QStringLiteral("CREATE INDEX IF NOT EXISTS \"delegate_dispatches_task\" ON "
                                                   "\"delegate_dispatches\" (\"user_id\", \"task_id\", "
                                                   "\"created_at\");\n"));
         }},
        {6, QStringLiteral("the feature-request board"),
         [](Database &database) { database.executeScript(Feedback::createStatements()); }},
        {7, QStringLiteral("the board's vote and comment counts kept on each request"),
         [](Database &database) { database.executeScript(Feedback::countStatements()); }},
    };
    return all;
}

int Migrations::latestVersion()
{
    return steps().back().version;
}

void Migrations::run(Database &database)
{
    run(database,
        Schema::createStatements() + Auth::createStatements() + Storage::createStatements() +
            Procedures::createStatements(),
        steps());
    // Runs after the steps, so that columns added by them count. Only names are compared: a
    // column's type isn't checked, and extra columns in the database are accepted.
    for (const Table &table : Schema::tables()) {
        for (const Column &column : table.columns) {
            if (!hasColumn(database, table.name, column.name)) {
                throw AppError(QStringLiteral("The service's database lacks the column %1 of %2 that this version "
                                              "of Tandro needs.")
                                   .arg(column.name, table.name));
            }
        }
    }
}

// Works on whatever list it is given; an empty one counts as version 0, so only a database still
// at 0 is accepted with it.
void Migrations::run(Database &database, const QString &baseStatements, const std::vector<Migration> &steps)
{
    const int latest = steps.empty() ? 0 : steps.back().version;
    // Comes before the first write, so a database from a newer version is refused unchanged.
    if (storedVersion(database) > latest) {
        throw AppError(QStringLiteral("The service's database was written by a newer version of Tandro; update "
                                      "Tandro to open it."));
    }
    // Read once, so that every log line names the version the database had at the start, and so
    // that a new database stays recognisable by its 0 while the steps raise the number.
    const int from = storedVersion(database);
    // Runs on every start, also when no step is due, so the base statements have to tolerate
    // tables that already exist.
    database.transaction([&] { database.executeScript(baseStatements); });
    for (const Migration &step : steps) {
        // Read anew for each step, because the step before has just raised it. A database at 5
        // skips steps 1 to 5 and runs 6 and 7.
        if (step.version <= storedVersion(database)) {
            continue;
        }
        if (from > 0) { // a new database has nothing to bring up to date
            qCInfo(lcMigrations).noquote()
                << "Bringing the database from version" << from << "to" << step.version << "with" << step.summary;
        }
        // The change and its version number are committed together. Were the number written
        // separately, a stop between the two would make the next start apply the step a second
        // time.
        database.transaction([&] {
            step.apply(database);
            // PRAGMA takes no bound values; the version is our own number.
            database.executeScript(QStringLiteral("PRAGMA user_version = %1").arg(step.version));
        });
    }
}

bool Migrations::hasColumn(Database &database, const QString &table, const QString &column)
{
    const auto rows =
        database.query(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {table, column});
    return !rows.empty();
}

// SQLite's ADD COLUMN has no IF NOT EXISTS and fails on a column that is already there, hence the
// lookup first; calling this again changes nothing. The names are quoted, but `definition` goes
// into the statement as it stands and so must be SQL written in the code.
void Migrations::addColumnIfMissing(Database &database, const QString &table, const QString &column,
                                    const QString &definition)
{
    if (!hasColumn(database, table, column)) {
        database.executeScript(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                   .arg(Schema::quoted(table), Schema::quoted(column), definition));
    }
}

} // namespace tandro::service
