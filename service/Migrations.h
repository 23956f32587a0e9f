// The database's shape across versions: the schema version kept in the database (PRAGMA user_version) and the
// ordered steps that bring an older data folder up to the one this build needs, so a new column or table never
// breaks an existing folder.
//
// At every start the modules' base statements run first (CREATE ... IF NOT EXISTS, so new tables and indexes reach
// old folders by themselves), then each step newer than the folder's version, in order, each in a transaction of
// its own that also records its version: a start that stops half-way resumes at the step that failed. Steps are
// what the base statements can't say: a column added to an existing table, data rewritten. They must be harmless
// on a fresh database, which gets every step too. Last, every column the REST tables name must exist, so a
// forgotten step stops the service at start instead of failing requests later.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace tandro::service {

class Database;

struct Migration
{
    int version;     // the schema version this step leads to
    QString summary; // what it does, for the log
    std::function<void(Database &)> apply;
};

class Migrations
{
public:
    Migrations() = delete;

    // This build's steps, oldest first, and the version they lead to.
    static const std::vector<Migration> &steps();
    static int latestVersion();

    // Brings `database` to this build's schema. Throws AppError with a sentence for a database of a newer version
    // or one that lacks a column after the steps, SqlError when a step fails (that step is undone).
    static void run(Database &database);
    // The same with given base statements and steps, without the column check (tests check the runner with steps
    // of their own).
    static void run(Database &database, const QString &baseStatements, const std::vector<Migration> &steps);

    // For steps: whether `table` has `column`, and adding it (with its SQL type and constraints) when it lacks it.
    static bool hasColumn(Database &database, const QString &table, const QString &column);
    static void addColumnIfMissing(Database &database, const QString &table, const QString &column,
                                   const QString &definition);
};

} // namespace tandro::service
