// The table between an enumeration and the words that stand for it on the wire or on disk. Words come from this
// explicit table, never from QMetaEnum, so renaming an enumerator cannot change a protocol.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

namespace tandro {

template <typename Enum, std::size_t Count>
struct EnumWords
{
    std::array<std::pair<Enum, QLatin1StringView>, Count> entries; // in declaration order

    QLatin1StringView word(Enum value) const
    {
        for (const auto &[candidate, text] : entries) {
            if (candidate == value) {
                return text;
            }
        }
        Q_ASSERT_X(false, "EnumWords::word", "an enumerator is missing from its word table");
        return QLatin1StringView();
    }
    QString text(Enum value) const { return QString(word(value)); }

    // Exact, case-sensitive match; nothing for any other word.
    std::optional<Enum> fromWord(QStringView text) const
    {
        for (const auto &[candidate, word] : entries) {
            if (text == word) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    std::array<Enum, Count> all() const
    {
        std::array<Enum, Count> values{};
        for (std::size_t i = 0; i < Count; ++i) {
            values[i] = entries[i].first;
        }
        return values;
    }
};

} // namespace tandro
