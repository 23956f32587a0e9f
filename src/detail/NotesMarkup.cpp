// The notes markup: the list-line rule, the splitting into blocks and the styling of one block's text.
#include "detail/NotesMarkup.h"

#include "detail/InlineMarkdown.h"

#include <QHashFunctions>

namespace tandro::notesMarkup {
namespace {

// Splits a note into paragraphs and lists and styles their text. blocks() walks the lines: a blank
// one closes what is open, one that listItem() accepts joins the current list, and others join the
// current paragraph. Paragraphs and item contents go through styledText(), which parses the inline
// markdown and then links the addresses found in the result. The notes editor continues lists with
// the same listItem(), so typing and drawing agree on what a list line is.
bool isHorizontalSpace(QChar c)
{
    if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
        return false;
    }
    return c.isSpace();
}

bool isBlank(QStringView line)
{
    // An empty line is blank too, as all_of holds for an empty range.
    return std::all_of(line.begin(), line.end(), isHorizontalSpace);
}

// After a marker: the line ends, or a space follows and every space after it is skipped. Nothing for anything else.
std::optional<QString> contentAfterMarker(QStringView rest)
{
    if (rest.isEmpty()) {
        return QString();
    }
    // The space is required, so "-5", "*word*" and "1.5" are not list lines.
    if (rest.front() != u' ') {
        return std::nullopt;
    }
    qsizetype i = 0;
    while (i < rest.size() && rest.at(i) == u' ') {
        ++i;
    }
    return rest.sliced(i).toString();
}

} // namespace

std::optional<Item> listItem(QStringView line)
{
    qsizetype start = 0;
    int indent = 0;
    while (start < line.size() && (line.at(start) == u' ' || line.at(start) == u'\t')) {
        // A tab counts as two columns and a space as one, but `next` repeats the indentation
        // exactly as typed.
        indent += line.at(start) == u'\t' ? 2 : 1;
        ++start;
    }
    const QStringView indentation = line.first(start);
    const QStringView rest = line.sliced(start);
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    const QChar first = rest.front();
    if (first == u'-' || first == u'*' || first == QChar(0x2022)) {
        const std::optional<QString> content = contentAfterMarker(rest.sliced(1));
        if (!content) {
            return std::nullopt;
        }
        // "  * a" gives the content "a", the next marker "  * " and an indent of 2. The typed
        // character is kept for the next line, while the drawn marker is the same bullet for all
        // three.
        return Item{*content, indentation.toString() + first + u' ', QStringLiteral("•"), indent};
    }
    // A run of number characters (of any script, by code point), at most three, that must be ASCII digits.
    qsizetype end = 0;
    int characters = 0;
    while (end < rest.size()) {
        // A surrogate pair is read as one code point, so a digit outside the basic plane counts
        // once towards the limit of three.
        const char32_t codePoint = QChar::isHighSurrogate(rest.at(end).unicode()) && end + 1 < rest.size()
                                       ? QChar::surrogateToUcs4(rest.at(end), rest.at(end + 1))
                                       : rest.at(end).unicode();
        if (!QChar::isNumber(codePoint)) {
            break;
        }
        end += QChar::requiresSurrogates(codePoint) ? 2 : 1;
        ++characters;
    }
    if (characters == 0 || characters > 3) {
        return std::nullopt;
    }
    const QStringView digits = rest.first(end);
    // isNumber() also accepts characters such as "½" and the digits of other scripts; a line
    // starting with one is turned away here.
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    if (end >= rest.size() || (rest.at(end) != u'.' && rest.at(end) != u')')) {
        return std::nullopt;
    }
    const QChar punctuation = rest.at(end);
    const std::optional<QString> content = contentAfterMarker(rest.sliced(end + 1));
    if (!content) {
        return std::nullopt;
    }
    // Three digits at most cannot overflow. Leading zeros are dropped and the drawn marker takes a
    // full stop: "007) x" is drawn as "7." and continued with "8) ".
    const int number = digits.toInt();
    return Item{*content, indentation.toString() + QString::number(number + 1) + punctuation + u' ',
                QString::number(number) + u'.', indent};
}

QList<Block> blocks(const QString &text)
{
    QList<Block> out;
    QStringList paragraph;
    QList<ListItem> list;
    auto closeParagraph = [&] {
        if (!paragraph.isEmpty()) {
            out.append(Block::makeParagraph(styledText(paragraph.join(u'\n'))));
            paragraph.clear();
        }
    };
    auto closeList = [&] {
        if (!list.isEmpty()) {
            out.append(Block::makeList(list));
            list.clear();
        }
    };
    qsizetype lineStart = 0;
    // The end position itself is included, so an empty text, or the end after a final line feed,
    // is read as one blank line and adds no block.
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0) {
            lineEnd = text.size();
        }
        const QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart);
        if (isBlank(line)) {
            closeParagraph();
            closeList();
        } else if (const std::optional<Item> item = listItem(line)) {
            // Each kind of line closes the other kind first, so at most one of the two is open and
            // blocks come out in text order: a text line, an item and a text line give three
            // blocks.
            closeParagraph();
            list.append({item->marker, item->indent, styledText(item->content)});
        } else {
            closeList();
            paragraph.append(line.toString());
        }
        lineStart = lineEnd + 1;
    }
    closeParagraph();
    closeList();
    return out;
}

StyledText styledText(const QString &text)
{
    StyledText styled = parseInlineMarkdown(text);
    const LinkDetector &detector = linkDetector();
    if (!detector.isValid()) {
        return styled;
    }
    // Addresses are sought in the parsed text, because the link ranges count its characters and
    // not those of the markup. A range where the parser already set a link keeps that link.
    for (const LinkDetector::Match &match : detector.matches(styled.text)) {
        if (!styled.hasLinkIn(match.start, match.length)) {
            styled.setLink(match.start, match.length, match.url);
        }
    }
    return styled;
}

const LinkDetector &linkDetector()
{
    return LinkDetector::shared();
}

size_t qHash(const ListItem &item, size_t seed)
{
    return qHashMulti(seed, item.marker, item.indent, item.text);
}

size_t qHash(const Block &block, size_t seed)
{
    seed = qHashMulti(seed, int(block.kind), block.paragraph, block.items.size());
    // Each item's hash seeds the next, so the order of the items counts.
    for (const ListItem &item : block.items) {
        seed = qHash(item, seed);
    }
    return seed;
}

} // namespace tandro::notesMarkup
