// The PostgREST URL grammar the service understands: column lists, filters (also inside and/or trees), order,
// limit and offset, conflict targets and insert column lists, plus the Prefer header. Parsing checks the shape
// only; column names are checked against the table when the query is compiled.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandro::service {

struct SelectItem
{
    QString column;          // "*" for every readable column
    QString alias;           // the answer key when not the column name
    QStringList jsonPath;    // keys after "->" / "->>"
    bool lastAsText = false; // the last step was "->>"
    QString cast;            // "text" for "::text"; empty for none
};

struct Condition
{
    QString column;
    QString op; // eq, neq, gt, gte, lt, lte, like, ilike, is, in
    bool negated = false;
    QString value;    // the literal after the operator
    QStringList list; // the values of "in"
};

struct FilterNode
{
    enum class Kind { condition, all, any };
    Kind kind = Kind::all;
    bool negated = false;
    Condition condition;
    std::vector<FilterNode> children;

    bool isEmpty() const { return kind != Kind::condition && children.empty(); }
};

struct OrderItem
{
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst; // none: nulls last
};

struct RestQuery
{
    std::vector<SelectItem> select; // empty: every readable column
    FilterNode where;               // an `all` node of every filter parameter
    std::vector<OrderItem> order;
    std::optional<qint64> limit;
    qint64 offset = 0;
    QStringList onConflict;
    std::optional<QStringList> columns;
};

// The most values one "in" list may hold.
constexpr int MaxInValues = 1000;

// Parses a raw (still percent-encoded) query string. `reservedForRpc` leaves out nothing; procedure calls pass
// their filters through the same grammar. Throws RestError (PGRST100) naming what did not parse.
RestQuery parseRestQuery(const QByteArray &rawQuery);

// The "Prefer" header's preferences, from every header line and comma list.
struct Preferences
{
    enum class Return { minimal, representation, headersOnly };
    Return returning = Return::minimal;
    bool countExact = false;
    enum class Resolution { none, mergeDuplicates, ignoreDuplicates };
    Resolution resolution = Resolution::none;
    bool missingDefault = false;
    bool strict = false;
    QStringList applied; // the recognised preferences, for Preference-Applied
};

// Throws RestError (PGRST122) for an unknown preference under handling=strict.
Preferences parsePreferences(const QList<QByteArray> &headerValues);

} // namespace tandro::service
