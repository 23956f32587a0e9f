// IdKey: a row's id as the key of a hash table, hashed over all its bits. Qt hashes a QUuid by folding its parts
// together with XOR, so ids that differ only in a few digits (made from counters, as seeded accounts and tests make
// them) crowd into a few buckets and every lookup walks a long chain; the tables of thousands of tasks that a view
// builds on every keystroke key by this instead.
#pragma once

#include <QUuid>

#include <cstring>

namespace tandro {

struct IdKey
{
    QUuid id;

    bool operator==(const IdKey &) const = default;
};

// Every bit of the id reaches every bit of the hash (the finaliser of MurmurHash3, once per half), as the table's
// buckets read the low bits and counters vary in the last digits.
inline size_t qHash(const IdKey &key, size_t seed = 0) noexcept
{
    static_assert(sizeof(QUuid) == 2 * sizeof(quint64));
    quint64 halves[2];
    std::memcpy(halves, &key.id, sizeof(halves));
    const auto mix = [](quint64 bits) {
        bits ^= bits >> 33;
        bits *= 0xFF51AFD7ED558CCDULL;
        bits ^= bits >> 33;
        bits *= 0xC4CEB9FE1A85EC53ULL;
        return bits ^ (bits >> 33);
    };
    return size_t(mix(mix(halves[0] ^ quint64(seed)) ^ halves[1]));
}

} // namespace tandro
