// PostgreSQL's LIKE matching ("%" any run, "_" one character, "\" escapes the next) in time linear in the text:
// the pattern is split at its "%" into pieces, and each piece is found at its leftmost place with a bit-parallel
// scan, so no text and pattern can make the match backtrack. Patterns are bounded in length and wildcards, as a
// request's filter is outside input.
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tandro::service {

class LikePattern
{
public:
    static constexpr int MaxLength = 256;   // characters of the pattern
    static constexpr int MaxWildcards = 16; // "%" and "_" together

    // What is wrong with a pattern as a filter (a sentence), or nothing when it may be used.
    static std::optional<QString> problem(QStringView pattern);

    // `caseInsensitive`: ILIKE, comparing case-folded text.
    LikePattern(QStringView pattern, bool caseInsensitive);

    bool matches(QStringView text) const;

private:
    // One run of the pattern between "%"s: characters, some of them "_" (any character).
    struct Piece
    {
        std::u16string chars;
        std::vector<bool> any;
        // Bit masks of the shift-and scan, `words` 64-bit words per character: bit i is set when position i of the
        // piece accepts the character. Characters below 256 in a table, others in a hash, the rest take `others`.
        int words = 0;
        std::vector<std::uint64_t> latin1; // 256 * words
        QHash<char16_t, std::vector<std::uint64_t>> wide;
        std::vector<std::uint64_t> others;

        int size() const { return int(chars.size()); }
        bool acceptsAt(int index, char16_t c) const { return any[size_t(index)] || chars[size_t(index)] == c; }
        const std::uint64_t *masks(char16_t c) const;
    };

    static Piece makePiece(std::u16string chars, std::vector<bool> any);
    // Whether `piece` matches `text` at `at` exactly.
    static bool matchesAt(const Piece &piece, QStringView text, qsizetype at);
    // The leftmost place in [from, to) where `piece` starts and fits before `to`, or -1.
    static qsizetype find(const Piece &piece, QStringView text, qsizetype from, qsizetype to);

    bool m_caseInsensitive;
    bool m_anchoredBothEnds = true; // no "%" at all: the text must be exactly the one piece
    std::vector<Piece> m_pieces;    // first and last anchored at their ends unless the pattern had no "%"
};

} // namespace tandro::service
