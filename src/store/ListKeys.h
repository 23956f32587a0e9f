// The keys of the Store's cached task lists and counts. Equality and hashing cover the same four fields; keys that
// differ only in their day are different keys, and status lists compare in order.
#pragma once

#include "model/TaskLists.h"
#include "model/TaskQuery.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>

#include <optional>

namespace tandro {

// The platform's "distant past": the day of every count key, and the start value of the Store's "last done at"
// times.
inline QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

struct ListKey
{
    TaskScope scope;
    TaskStatus status;
    std::optional<TaskQuery> query;
    QDateTime day; // the start of the day the list was asked for; compared as an instant

    bool operator==(const ListKey &) const = default;
};

struct CountKey
{
    TaskScope scope;
    std::optional<QList<TaskStatus>> statuses;
    std::optional<TaskQuery> query;
    QDateTime day;

    bool operator==(const CountKey &) const = default;
};

size_t qHash(const ListKey &key, size_t seed = 0);
size_t qHash(const CountKey &key, size_t seed = 0);

} // namespace tandro
