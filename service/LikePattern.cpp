// LIKE patterns compiled to pieces and scanned with shift-and.
#include "service/LikePattern.h"

namespace tandro::service {

// Compiles a LIKE pattern into pieces split at each unescaped "%" and matches text against them
// without backtracking. A pattern has to pass problem() before it is compiled, since the
// constructor checks no limits and find() keeps its state in an array sized from MaxLength. The
// constructor hands each run to makePiece(), which prepares the bit masks that find() reads.
// matches() then pins the first and last piece to the ends of the text with matchesAt() and lets
// find() place the ones between. Escaped characters don't count as wildcards.
std::optional<QString> LikePattern::problem(QStringView pattern)
{
    if (pattern.size() > MaxLength) {
        return QStringLiteral("A like pattern is at most %1 characters long.").arg(MaxLength);
    }
    int wildcards = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'\\') {
            ++i;
        } else if (pattern[i] == u'%' || pattern[i] == u'_') {
            ++wildcards;
        }
    }
    if (wildcards > MaxWildcards) {
        return QStringLiteral("A like pattern holds at most %1 wildcards.").arg(MaxWildcards);
    }
    return std::nullopt;
}

// Splits the pattern into one piece more than it has unescaped "%": `a\%b%c_` gives "a%b" and
// "c_", the last position of which accepts any character. A backslash at the very end has nothing
// to escape and stands for itself.
LikePattern::LikePattern(QStringView pattern, bool caseInsensitive)
    : m_caseInsensitive(caseInsensitive)
{
    const QString folded = caseInsensitive ? pattern.toString().toCaseFolded() : pattern.toString();
    std::u16string chars;
    std::vector<bool> any;
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar c = folded[i];
        if (c == u'\\' && i + 1 < folded.size()) {
            chars.push_back(folded[++i].unicode());
            any.push_back(false);
        } else if (c == u'%') {
            m_anchoredBothEnds = false;
            m_pieces.push_back(makePiece(std::move(chars), std::move(any)));
            // A moved-from string or vector has no guaranteed content, so both are cleared before
            // the next piece starts.
            chars.clear();
            any.clear();
        } else {
            chars.push_back(c.unicode());
            any.push_back(c == u'_');
        }
    }
    // Added even when empty, as after a closing "%", so m_pieces always has a front and a back for
    // matches().
    m_pieces.push_back(makePiece(std::move(chars), std::move(any)));
}

LikePattern::Piece LikePattern::makePiece(std::u16string chars, std::vector<bool> any)
{
    Piece piece;
    piece.chars = std::move(chars);
    piece.any = std::move(any);
    // Rounds up to whole words: 64 characters take one, 65 take two. An empty piece still gets
    // one, so its tables are never empty.
    piece.words = std::max(1, (piece.size() + 63) / 64);
    const size_t words = size_t(piece.words);
    piece.others.assign(words, 0);
    for (int i = 0; i < piece.size(); ++i) {
        if (piece.any[size_t(i)]) {
            piece.others[size_t(i / 64)] |= std::uint64_t(1) << (i % 64);
        }
    }
    piece.latin1.resize(256 * words);
    for (size_t c = 0; c < 256; ++c) {
        // Every row starts with the "_" positions set, because those accept every character; the
        // loop below adds the positions of the literal ones.
        std::copy(piece.others.begin(), piece.others.end(), piece.latin1.begin() + qsizetype(c * words));
    }
    for (int i = 0; i < piece.size(); ++i) {
        const char16_t c = piece.chars[size_t(i)];
        if (piece.any[size_t(i)]) {
            continue;
        }
        std::uint64_t *mask = nullptr;
        if (c < 256) {
            mask = piece.latin1.data() + size_t(c) * words;
        } else {
            auto it = piece.wide.find(c);
            if (it == piece.wide.end()) {
                // A wide character's first use also starts from the "_" positions, so later
                // lookups need only this one entry.
                it = piece.wide.insert(c, piece.others);
            }
            mask = it->data();
        }
        // Position 70, for example, is bit 6 of word 1.
        mask[i / 64] |= std::uint64_t(1) << (i % 64);
    }
    return piece;
}

const std::uint64_t *LikePattern::Piece::masks(char16_t c) const
{
    if (c < 256) {
        return latin1.data() + size_t(c) * size_t(words);
    }
    const auto it = wide.constFind(c);
    // A wide character that the piece doesn't name can match only at its "_" positions.
    return it == wide.constEnd() ? others.data() : it->data();
}

bool LikePattern::matchesAt(const Piece &piece, QStringView text, qsizetype at)
{
    // Checked before any character is read, so a piece that would run past either end of the text
    // is simply no match.
    if (at < 0 || at + piece.size() > text.size()) {
        return false;
    }
    for (int i = 0; i < piece.size(); ++i) {
        if (!piece.acceptsAt(i, text[at + i].unicode())) {
            return false;
        }
    }
    return true;
}

qsizetype LikePattern::find(const Piece &piece, QStringView text, qsizetype from, qsizetype to)
{
    const int length = piece.size();
    // "%%" leaves an empty piece between its signs; it is found at `from` itself and uses up no
    // text.
    if (length == 0) {
        return from <= to ? from : -1;
    }
    // Shift-and: bit i of `state` is set when the piece's first i + 1 characters end at the current position.
    const int words = piece.words;
    std::array<std::uint64_t, (LikePattern::MaxLength + 63) / 64> state{};
    const int lastWord = (length - 1) / 64;
    const std::uint64_t lastBit = std::uint64_t(1) << ((length - 1) % 64);
    for (qsizetype at = from; at < to; ++at) {
        const std::uint64_t *mask = piece.masks(text[at].unicode());
        // The 1 shifted into the first word lets a new attempt start at every character, while
        // attempts already running move on by one position.
        std::uint64_t carry = 1;
        for (int w = 0; w < words; ++w) {
            const std::uint64_t shifted = (state[size_t(w)] << 1) | carry;
            // The top bit has to be taken from the old state, before the next line overwrites it;
            // it carries a match from position 63 to 64.
            carry = state[size_t(w)] >> 63;
            state[size_t(w)] = shifted & mask[w];
        }
        if (state[size_t(lastWord)] & lastBit) {
            // `at` is the match's last character: "ab" in "xaab" completes at 3, so its start is
            // 2.
            return at - length + 1;
        }
    }
    return -1;
}

bool LikePattern::matches(QStringView original) const
{
    // Kept in a variable of its own because `text` only views it and must stay valid until the end
    // of the match.
    const QString folded = m_caseInsensitive ? original.toString().toCaseFolded() : QString();
    const QStringView text = m_caseInsensitive ? QStringView(folded) : original;
    const Piece &first = m_pieces.front();
    if (m_anchoredBothEnds) {
        return text.size() == first.size() && matchesAt(first, text, 0);
    }
    const Piece &last = m_pieces.back();
    // The length check keeps the two ends from sharing characters: "ab%ba" needs four, so "aba"
    // fails although it starts with "ab" and ends with "ba".
    if (text.size() < first.size() + last.size() || !matchesAt(first, text, 0) ||
        !matchesAt(last, text, text.size() - last.size())) {
        return false;
    }
    // The pieces between find their leftmost places in order: a later place never helps the ones after it.
    qsizetype at = first.size();
    const qsizetype end = text.size() - last.size();
    for (size_t i = 1; i + 1 < m_pieces.size(); ++i) {
        const qsizetype found = find(m_pieces[i], text, at, end);
        if (found < 0) {
            return false;
        }
        // The next piece may start only after this one. With "a%b%b%c", "abbc" matches, but in
        // "abc" the second "b" finds nothing left before the end.
        at = found + m_pieces[i].size();
    }
    return true;
}

} // namespace tandro::service
