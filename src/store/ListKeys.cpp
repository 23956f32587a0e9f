// Hashing of the list-cache keys, over the fields their equality compares.
#include "store/ListKeys.h"

#include "platform/Hashing.h"

namespace tandro {

size_t qHash(const ListKey &key, size_t seed)
{
    return qHashMulti(seed, key.scope, static_cast<int>(key.status), hashOptional(key.query), key.day);
}

size_t qHash(const CountKey &key, size_t seed)
{
    return qHashMulti(seed, key.scope, hashOptional(key.statuses), hashOptional(key.query), key.day);
}

} // namespace tandro
