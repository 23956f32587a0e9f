// Hashing of records: every record's qHash folds its fields with qHashMulti, in declaration order, and an optional
// field goes in through hashOptional.
#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace tandro {

// The hash of an optional field, to pass to qHashMulti: presence is hashed before the value, so an absent field and
// a present empty one differ; an enumeration hashes by its value (enumerations have no qHash of their own).
template <typename T>
std::size_t hashOptional(const std::optional<T> &value, std::size_t seed = 0)
{
    if (!value) {
        return qHashMulti(seed, false);
    }
    if constexpr (std::is_enum_v<T>) {
        return qHashMulti(seed, true, static_cast<std::underlying_type_t<T>>(*value));
    } else {
        return qHashMulti(seed, true, *value);
    }
}

} // namespace tandro
