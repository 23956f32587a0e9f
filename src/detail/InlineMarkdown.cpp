// The inline Markdown reader: a scan into pieces of text, a stack of emphasis delimiters and one of link brackets,
// resolved the way CommonMark resolves them.
#include "detail/InlineMarkdown.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace tandro {
namespace {

// A stretch of the output. Delimiter runs and brackets are pieces of their own, whose characters go when they are
// used up, so the indexes of pieces never move.
struct Piece
{
    // For a run of emphasis characters this shrinks as they are used up; whatever is left when the
    // scan ends is shown literally.
    QString text;
    InlineStyle style;
};

// A run of `*`, `_` or `~` that may still open or close a style. Entries are in source order, and
// `piece` is the index of the piece holding the run's characters, whose text must shrink in step
// with `length`.
struct Delimiter
{
    qsizetype piece;
    QChar character;
    qsizetype length;   // characters left in the run
    // Stays fixed while `length` shrinks, because the rule of three in processEmphasis() is about
    // the run as it was typed.
    qsizetype original; // characters the run had
    bool canOpen;
    bool canClose;
};

// An unanswered `[` or `![`. It goes inactive when a link closes inside it; its `]` is then
// literal, but the entry still has to be popped by that `]` so that outer brackets pair correctly.
struct Bracket
{
    qsizetype piece;
    size_t delimiters; // the size of the delimiter stack when the bracket was met
    bool image;
    bool active = true;
};

// The four ASCII ranges of punctuation. These are the characters a backslash can escape; before
// anything else the backslash itself stays in the text.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`') || (u >= u'{' && u <= u'~');
}

// Symbols such as currency signs count as well as punctuation proper, which affects whether a
// delimiter run beside them can open or close.
bool isPunctuation(QChar c)
{
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

// Scans once from left to right, collecting pieces and two stacks. Links are settled as soon as
// their `]` is met, emphasis inside them at the same moment, and the remaining emphasis after the
// scan. An object is good for one run(), since nothing resets the pieces.
class Parser
{
public:
    explicit Parser(const QString &source)
        : m_source(source)
    {}

    StyledText run()
    {
        // Each branch returns or sets an index beyond the current one, which is what guarantees
        // that the loop ends.
        const qsizetype size = m_source.size();
        qsizetype i = 0;
        while (i < size) {
            const QChar c = m_source.at(i);
            // The escaped character goes in as plain text, so `\*` never reaches delimiterRun()
            // and cannot open or close emphasis.
            if (c == u'\\' && i + 1 < size && isAsciiPunctuation(m_source.at(i + 1))) {
                appendText(QString(m_source.at(i + 1)));
                i += 2;
            } else if (c == u'`') {
                i = codeSpan(i);
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = delimiterRun(i);
            } else if (c == u'[') {
                openBracket(false);
                ++i;
            } else if (c == u'!' && i + 1 < size && m_source.at(i + 1) == u'[') {
                openBracket(true);
                i += 2;
            } else if (c == u']') {
                i = closeBracket(i);
            } else if (c == u'<') {
                i = autolink(i);
            } else {
                // The search starts one past `i`, so a special character that no branch claimed,
                // such as a `!` without `[` or a backslash before a letter, is taken as text
                // instead of stalling the loop.
                qsizetype end = i + 1;
                while (end < size && !isSpecial(m_source.at(end))) {
                    ++end;
                }
                appendText(m_source.mid(i, end - i));
                i = end;
            }
        }
        // Has to wait for the end of the scan, because a closer may be the very last run. Runs
        // that find no partner keep their characters and come out as typed.
        processEmphasis(0);
        StyledText out;
        out.text.reserve(size);
        for (const Piece &piece : m_pieces) {
            out.append(piece.text, piece.style);
        }
        return out;
    }

private:
    // Has to name each character that run() branches on. One left out would be swallowed in the
    // middle of a stretch of plain text and its branch would not see it.
    static bool isSpecial(QChar c)
    {
        switch (c.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'~':
        case u'[':
        case u']':
        case u'!':
        case u'<':
            return true;
        default:
            return false;
        }
    }

    void appendText(const QString &text)
    {
        // Plain text joins the piece before it unless that piece is a delimiter run or a bracket.
        if (!m_pieces.empty() && m_lastIsText) {
            m_pieces.back().text += text;
            return;
        }
        m_pieces.push_back({text, {}});
        m_lastIsText = true;
    }

    // The returned index stays valid for the whole parse, because pieces are only appended;
    // delimiters and brackets rely on that.
    qsizetype appendMarker(const QString &text)
    {
        m_pieces.push_back({text, {}});
        m_lastIsText = false;
        return qsizetype(m_pieces.size()) - 1;
    }

    qsizetype runLength(qsizetype from, QChar c) const
    {
        qsizetype end = from;
        while (end < m_source.size() && m_source.at(end) == c) {
            ++end;
        }
        return end - from;
    }

    // Only a run of exactly the same length closes the span; other runs are skipped whole. In
    // "``a`b``" the opening run is 2 long, the single backtick at index 3 is passed over, the run
    // at 5 matches, and the content is "a`b".
    qsizetype codeSpan(qsizetype start)
    {
        const qsizetype length = runLength(start, u'`');
        qsizetype search = start + length;
        while (search < m_source.size()) {
            const qsizetype found = m_source.indexOf(u'`', search);
            if (found < 0) {
                break;
            }
            const qsizetype closing = runLength(found, u'`');
            if (closing == length) {
                QString content = m_source.mid(start + length, found - start - length);
                // One space goes from each side, only when both are there and the content is not
                // blank. This lets a span begin or end with a backtick: "`` ` ``" has the content
                // " ` " and shows a single backtick.
                if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
                    content.trimmed().size() > 0) {
                    content = content.mid(1, content.size() - 2);
                }
                InlineStyle code;
                code.code = true;
                m_pieces.push_back({content, code});
                m_lastIsText = false;
                return found + closing;
            }
            search = found + closing;
        }
        appendText(m_source.mid(start, length)); // no closing run: the backticks are literal
        // The whole run is passed, so its tail is not tried again as a shorter opening run.
        return start + length;
    }

    // Decides from the characters on either side whether the run can open, close, both or neither.
    // The `*` in "a * b" has spaces on both sides, so it is neither and remains as text.
    qsizetype delimiterRun(qsizetype start)
    {
        const QChar c = m_source.at(start);
        const qsizetype length = runLength(start, c);
        // The start and end of the source count as line breaks, hence as white space, so a run at
        // the very start can open and one at the very end can close.
        const QChar before = start > 0 ? m_source.at(start - 1) : QChar(u'\n');
        const qsizetype end = start + length;
        const QChar after = end < m_source.size() ? m_source.at(end) : QChar(u'\n');
        const bool leftFlanking =
            !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool rightFlanking =
            !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        // Underscores inside a word do nothing: in "snake_case" the run flanks both sides with
        // letters around it, so both flags turn false. An asterisk in the same place could open
        // and close.
        if (c == u'_') {
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        const qsizetype piece = appendMarker(m_source.mid(start, length));
        if (canOpen || canClose) {
            m_delimiters.push_back({piece, c, length, length, canOpen, canClose});
        }
        return end;
    }

    void openBracket(bool image)
    {
        // The stack size is recorded so that closeBracket() can settle the emphasis begun inside
        // the brackets without touching what was begun before them.
        const qsizetype piece = appendMarker(image ? QStringLiteral("![") : QStringLiteral("["));
        m_brackets.push_back({piece, m_delimiters.size(), image});
    }

    qsizetype closeBracket(qsizetype at)
    {
        if (m_brackets.empty()) {
            appendText(QStringLiteral("]"));
            return at + 1;
        }
        // A copy, because the entry is popped below while its fields are still needed.
        Bracket opener = m_brackets.back();
        if (!opener.active) {
            m_brackets.pop_back();
            appendText(QStringLiteral("]"));
            return at + 1;
        }
        QString destination;
        // On failure the bracket's piece keeps its "[" or "![", and scanning resumes right after
        // the "]", so the text in parentheses is read as ordinary inline text. Whatever was put
        // into `destination` is dropped.
        const std::optional<qsizetype> end = inlineDestination(at + 1, destination);
        if (!end) {
            m_brackets.pop_back();
            appendText(QStringLiteral("]"));
            return at + 1;
        }
        m_brackets.pop_back();
        // Emphasis inside the link is settled first and its delimiters dropped, so it cannot pair
        // across the bracket. In "*a [b* c](d)" the second asterisk finds no opener above the
        // recorded size and stays literal.
        processEmphasis(opener.delimiters);
        m_pieces[size_t(opener.piece)].text.clear();
        // Everything after the opener belongs to the link text, because the "]" and the
        // destination were never made into pieces.
        for (size_t p = size_t(opener.piece) + 1; p < m_pieces.size(); ++p) {
            if (opener.image) {
                m_pieces[p].style = {}; // a description is plain text, and is never a link
            } else {
                m_pieces[p].style.link = destination;
            }
        }
        if (!opener.image) {
            // No link inside a link: every earlier opener of a link stops being one.
            for (Bracket &earlier : m_brackets) {
                // In "[a [b](c) d](e)" only "b" becomes a link. Image openers stay active: "![a
                // [b](c)](d)" still closes as an image, and the loop above then wipes the link
                // from its description.
                if (!earlier.image) {
                    earlier.active = false;
                }
            }
        }
        m_lastIsText = false; // what follows must not take the link
        return *end;
    }

    // Reads "(destination "title")" from `from`; the index after the ")" when it is one.
    std::optional<qsizetype> inlineDestination(qsizetype from, QString &destination) const
    {
        const qsizetype size = m_source.size();
        if (from >= size || m_source.at(from) != u'(') {
            return std::nullopt;
        }
        qsizetype i = skipWhitespace(from + 1);
        if (i >= size) {
            return std::nullopt;
        }
        // The form in angle brackets may hold spaces and unbalanced parentheses, but no line break
        // and no unescaped "<".
        if (m_source.at(i) == u'<') {
            ++i;
            while (i < size && m_source.at(i) != u'>') {
                const QChar c = m_source.at(i);
                if (c == u'\n' || c == u'<') {
                    return std::nullopt;
                }
                if (c == u'\\' && i + 1 < size && isAsciiPunctuation(m_source.at(i + 1))) {
                    destination += m_source.at(i + 1);
                    i += 2;
                    continue;
                }
                destination += c;
                ++i;
            }
            if (i >= size) {
                return std::nullopt;
            }
            ++i;
        } else {
            // Without angle brackets, parentheses must balance. In "(b(c))" the inner pair takes
            // the depth to 1 and back to 0, so the destination is "b(c)" and the last ")" ends it.
            // An empty destination is accepted.
            int depth = 0;
            while (i < size) {
                const QChar c = m_source.at(i);
                if (isSpace(c) || c.category() == QChar::Other_Control) {
                    break;
                }
                if (c == u'\\' && i + 1 < size && isAsciiPunctuation(m_source.at(i + 1))) {
                    destination += m_source.at(i + 1);
                    i += 2;
                    continue;
                }
                if (c == u'(') {
                    if (++depth > 32) {
                        return std::nullopt;
                    }
                } else if (c == u')') {
                    if (depth == 0) {
                        break;
                    }
                    --depth;
                }
                destination += c;
                ++i;
            }
            if (depth != 0) {
                return std::nullopt;
            }
        }
        // A title needs white space before it, which is what comparing with this index checks. The
        // title is checked for its closing mark and skipped; its text is not kept.
        const qsizetype afterDestination = i;
        i = skipWhitespace(i);
        if (i < size && i > afterDestination &&
            (m_source.at(i) == u'"' || m_source.at(i) == u'\'' || m_source.at(i) == u'(')) {
            const QChar close = m_source.at(i) == u'(' ? QChar(u')') : m_source.at(i);
            const QChar open = m_source.at(i);
            ++i;
            while (i < size && m_source.at(i) != close) {
                if (m_source.at(i) == u'\\' && i + 1 < size) {
                    i += 2;
                    continue;
                }
                if (open == u'(' && m_source.at(i) == u'(') {
                    return std::nullopt;
                }
                ++i;
            }
            if (i >= size) {
                return std::nullopt;
            }
            i = skipWhitespace(i + 1);
        }
        if (i >= size || m_source.at(i) != u')') {
            return std::nullopt;
        }
        return i + 1;
    }

    // Spaces, tabs and at most one line break.
    qsizetype skipWhitespace(qsizetype i) const
    {
        bool sawLineBreak = false;
        while (i < m_source.size()) {
            const QChar c = m_source.at(i);
            if (c == u'\n') {
                if (sawLineBreak) {
                    break;
                }
                sawLineBreak = true;
            } else if (c != u' ' && c != u'\t') {
                break;
            }
            ++i;
        }
        return i;
    }

    qsizetype autolink(qsizetype start)
    {
        // `\G` ties the match to the given offset, so an address further on is not picked up. The
        // scheme is 2 to 32 characters long, and group 1 is the address without its angle
        // brackets.
        static const QRegularExpression uri(QStringLiteral(R"(\G<([A-Za-z][A-Za-z0-9+.\-]{1,31}:[^\s<>\x00-\x1f]*)>)"));
        static const QRegularExpression email(
            QStringLiteral(R"(\G<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?)"
                           R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?)*)>)"));
        for (const QRegularExpression *pattern : {&uri, &email}) {
            const QRegularExpressionMatch match = pattern->match(m_source, start);
            if (match.hasMatch() && match.capturedStart() == start) {
                InlineStyle link;
                link.link = pattern == &email ? QStringLiteral("mailto:") + match.captured(1) : match.captured(1);
                m_pieces.push_back({match.captured(1), link});
                m_lastIsText = false;
                return match.capturedEnd();
            }
        }
        // Only the "<" is consumed, so an HTML tag stays as text while Markdown after the "<" is
        // still read.
        appendText(QStringLiteral("<"));
        return start + 1;
    }

    void styleBetween(qsizetype first, qsizetype last, QChar character, bool strong)
    {
        // Leaves out the pieces of both runs. Flags are only ever set, so nested styles add up:
        // "***a***" is matched twice and "a" ends up strong and emphasised.
        for (qsizetype p = first + 1; p < last; ++p) {
            InlineStyle &style = m_pieces[size_t(p)].style;
            if (character == u'~') {
                style.strikethrough = true;
            } else if (strong) {
                style.strong = true;
            } else {
                style.emphasis = true;
            }
        }
    }

    // Matches closers with openers above `bottom` in the delimiter stack, then drops that part of the stack.
    void processEmphasis(size_t bottom)
    {
        // The lowest place an opener for a closer of this kind may be, once a search came up empty.
        std::map<std::tuple<char16_t, int, bool>, size_t> openersBottom;
        size_t current = bottom;
        while (current < m_delimiters.size()) {
            Delimiter &closer = m_delimiters[current];
            if (!closer.canClose) {
                ++current;
                continue;
            }
            // Closers alike in character, original length modulo 3 and ability to open share one
            // floor, which spares later ones a search through openers already ruled out.
            const auto key = std::make_tuple(closer.character.unicode(), int(closer.original % 3), closer.canOpen);
            const size_t floor = std::max(bottom, openersBottom.count(key) ? openersBottom[key] : bottom);
            std::optional<size_t> found;
            for (size_t o = current; o-- > floor;) {
                const Delimiter &opener = m_delimiters[o];
                if (opener.character != closer.character || !opener.canOpen) {
                    continue;
                }
                // CommonMark's rule of three. In "*a**b*" the middle run can open and close, and 1
                // + 2 is divisible by 3, so it pairs with neither neighbour; the outer asterisks
                // pair and "a**b" is emphasised.
                if (closer.character != u'~' && (opener.canClose || closer.canOpen) &&
                    (opener.original + closer.original) % 3 == 0 &&
                    !(opener.original % 3 == 0 && closer.original % 3 == 0)) {
                    continue;
                }
                found = o;
                break;
            }
            if (found && closer.character == u'~' &&
                (m_delimiters[*found].length != closer.length || closer.length > 2)) {
                found.reset(); // tildes strike through only in equal runs of one or two
            }
            if (!found) {
                openersBottom[key] = current;
                // A run that can only close is finished here, and erasing it brings the next entry
                // to `current`. One that can also open must stay for later closers.
                if (!closer.canOpen) {
                    m_delimiters.erase(m_delimiters.begin() + qsizetype(current));
                } else {
                    ++current;
                }
                continue;
            }
            Delimiter &opener = m_delimiters[*found];
            // Two characters make strong and one makes emphasis. With 3 on each side the first
            // round uses 2, and the closer is tried again with the 1 left.
            const qsizetype used =
                closer.character == u'~' ? closer.length : (opener.length >= 2 && closer.length >= 2 ? 2 : 1);
            styleBetween(opener.piece, closer.piece, closer.character, used == 2 && closer.character != u'~');
            opener.length -= used;
            closer.length -= used;
            QString &openerText = m_pieces[size_t(opener.piece)].text;
            openerText.chop(used);
            m_pieces[size_t(closer.piece)].text.remove(0, used);
            // Delimiters between the two can no longer match anything; a floor above the opener may now point past
            // the end, so searches start from the opener again.
            for (auto &entry : openersBottom) {
                entry.second = std::min(entry.second, *found);
            }
            // Erasing moves the entries, so `opener` and `closer` must not be used from here on;
            // the code below goes by index. The closer now sits right after the opener, or in its
            // place once the opener is used up.
            m_delimiters.erase(m_delimiters.begin() + qsizetype(*found) + 1, m_delimiters.begin() + qsizetype(current));
            current = *found + 1;
            if (m_delimiters[*found].length == 0) {
                m_delimiters.erase(m_delimiters.begin() + qsizetype(*found));
                --current;
            }
            if (m_delimiters[current].length == 0) {
                m_delimiters.erase(m_delimiters.begin() + qsizetype(current));
            }
        }
        // Only entries above `bottom` go; those below belong to text outside the brackets and may
        // still find a partner.
        m_delimiters.resize(std::min(m_delimiters.size(), bottom));
    }

    // A reference, so the source must outlive the parser; the temporary in parseInlineMarkdown()
    // lives only for the call.
    const QString &m_source;
    std::vector<Piece> m_pieces;
    std::vector<Delimiter> m_delimiters;
    std::vector<Bracket> m_brackets;
    // False after a marker, a code span, an autolink or a finished link, so that later text starts
    // a new piece without their style.
    bool m_lastIsText = false;
};

} // namespace

StyledText parseInlineMarkdown(const QString &text)
{
    return Parser(text).run();
}

} // namespace tandro
