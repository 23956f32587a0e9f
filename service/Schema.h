// The tables clients reach through REST and realtime: their columns, types, defaults, allowed words, keys and
// what a client may do with them. This list is the whitelist: no table or column name from a request reaches SQL
// unless it is found here.
#pragma once

#include "service/RestQuery.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tandro::service {

enum class ColumnType { uuid, text, number, integer, boolean, timestamp, day, json };

// What a JSON column must hold.
enum class JsonShape { any, object, array, stringArray, objectArray, stringMap };

enum class DefaultKind {
    none,        // a missing value is NULL (refused when the column is not nullable)
    value,       // Column::defaultValue
    now,         // the write's time
    randomUuid,  // a new random UUID
    orderedUuid, // a new UUID whose text sorts by creation time
};

struct Column
{
    QString name;
    ColumnType type = ColumnType::text;
    bool nullable = false;
    DefaultKind defaultKind = DefaultKind::none;
    QJsonValue defaultValue;
    QStringList words;       // the only texts allowed, when not empty
    QStringList updateWords; // the only texts a client update may write, when not empty
    bool readable = true;    // false: write-only (never answered, unknown to select, filters and order)
    bool insertable = true;  // a client may give it on insert
    bool updatable = true;   // a client may change it
    bool stamped = false;    // set to the write's time on every insert and update, whatever the client sent
    int maxLength = 0;       // in characters; 0 for no limit beyond the body limit
    bool trimSpacesAndTabs = false;
    JsonShape shape = JsonShape::any;
    QString pgType; // the PostgreSQL type name realtime messages report
};

// A bound on client inserts: rows per request, and rows per client address within a window. For tables that take
// rows without a session, where only the address tells senders apart.
struct InsertLimit
{
    int rowsPerRequest = 0;
    int rowsPerWindow = 0;
    std::chrono::seconds window{0};
};

// A check beyond single columns: returns a sentence saying what is wrong with the row, or nothing.
using RowCheck = std::function<std::optional<QString>(const QJsonObject &row)>;

// What a row must hold for a client update that writes `patch` to change it, beyond the client's own filter: the
// transitions a row may take. Rows that don't qualify are left alone, like rows outside the filter. Nothing: the
// filter alone decides.
using UpdateGuard = std::function<std::optional<FilterNode>(const QJsonObject &patch)>;

struct Table
{
    QString name;
    std::vector<Column> columns;
    // Columns of the stored primary key; "user_id" among them when the key is per user.
    QStringList primaryKey;
    // Conflict targets as clients name them (the implicit user_id left out); the first is the default.
    std::vector<QStringList> conflictTargets;
    bool canSelect = true;
    bool canInsert = true;
    bool canUpdate = true;
    bool canDelete = true;
    bool anonymousInsert = false;                     // the publishable key alone may insert (the support form)
    bool userOptional = false;                        // user_id may be null (rows written without a session)
    bool realtime = true;                             // realtime registrations may name it
    std::vector<std::pair<QString, RowCheck>> checks; // constraint name, check
    std::optional<InsertLimit> insertLimit;
    UpdateGuard updateGuard;

    const Column *column(QStringView name) const; // any column, readable or not
    const Column *readableColumn(QStringView name) const;
    std::vector<const Column *> readableColumns() const;
};

class Schema
{
public:
    // The tables of the REST interface, in a fixed order.
    static const std::vector<Table> &tables();
    static const Table *table(QStringView name);

    // SQL that creates the REST tables and their indexes (idempotent).
    static QString createStatements();
    // `name` in double quotes, for names taken from this schema only.
    static QString quoted(const QString &name);
};

} // namespace tandro::service
