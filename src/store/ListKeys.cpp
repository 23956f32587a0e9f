// Hashing of the list-cache keys, over the fields their equality compares.
#include "store/ListKeys.h"

namespace tandro {
namespace {

size_t hashQuery(const std::optional<TaskQuery> &query, size_t seed)
{
    return query ? qHashMulti(seed, true, *query) : qHashMulti(seed, false);
}

size_t hashDay(const QDateTime &day, size_t seed)
{
    return day.isValid() ? qHashMulti(seed, day.toMSecsSinceEpoch()) : qHashMulti(seed, -1);
}

} // namespace

size_t qHash(const ListKey &key, size_t seed)
{
    seed = qHash(key.scope, seed);
    seed = qHashMulti(seed, static_cast<int>(key.status));
    return hashDay(key.day, hashQuery(key.query, seed));
}

size_t qHash(const CountKey &key, size_t seed)
{
    seed = qHash(key.scope, seed);
    if (key.statuses) {
        for (const TaskStatus status : *key.statuses) {
            seed = qHashMulti(seed, static_cast<int>(status));
        }
        seed = qHashMulti(seed, key.statuses->size());
    } else {
        seed = qHashMulti(seed, -1);
    }
    return hashDay(key.day, hashQuery(key.query, seed));
}

} // namespace tandro
