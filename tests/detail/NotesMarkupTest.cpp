// The notes markup: the list-line rule, the splitting of a note into paragraphs and lists, the inline Markdown of
// one block, and the link detector with the places where it reads text differently from the desktop's own.
#include "detail/NotesMarkup.h"
#include "detail/InlineMarkdown.h"
#include "detail/LinkDetector.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace tandro {
namespace {

using notesMarkup::Block;
using notesMarkup::Item;
using notesMarkup::ListItem;

// A readable picture of styled text: plain characters as they are, each styled range in brackets with its marks
// ("b" strong, "i" emphasis, "c" code, "s" strike-through, "->url" a link): "a [b:bold] c".
std::string picture(const StyledText &styled)
{
    QString out;
    // The end of the last span drawn. The loop relies on spans that come in order of their start
    // and don't overlap. For the text "234" with emphasis on the middle character it adds "2",
    // then "[3:i]", moves on to 2, and the tail after the loop adds "4".
    qsizetype at = 0;
    for (const StyledSpan &span : styled.spans) {
        out += styled.text.mid(at, span.start - at);
        // The marks are added in one fixed order, so a style has exactly one spelling: strong and
        // emphasis together are "bi", never "ib".
        QString marks;
        if (span.style.strong) {
            marks += u'b';
        }
        if (span.style.emphasis) {
            marks += u'i';
        }
        if (span.style.code) {
            marks += u'c';
        }
        if (span.style.strikethrough) {
            marks += u's';
        }
        if (!span.style.link.isEmpty()) {
            marks += QStringLiteral("->") + span.style.link;
        }
        // A span without any style would come out as "[text:]". Rows that expect bare words, such
        // as "empty" for a link with no address, therefore also check that no such span is made.
        out += u'[' + styled.text.mid(span.start, span.length) + u':' + marks + u']';
        at = span.start + span.length;
    }
    out += styled.text.mid(at);
    return out.toStdString();
}

// A note's blocks as text: "P(...)" for a paragraph, "L(marker@indent text | ...)" for a list.
std::string picture(const QList<Block> &blocks)
{
    std::string out;
    for (const Block &block : blocks) {
        // The space goes before each block but the first, so an empty note gives an empty string
        // and not a stray space.
        if (!out.empty()) {
            out += ' ';
        }
        if (block.kind == Block::Kind::paragraph) {
            out += "P(" + picture(block.paragraph) + ")";
            continue;
        }
        out += "L(";
        for (qsizetype i = 0; i < block.items.size(); ++i) {
            const ListItem &item = block.items.at(i);
            // The space after the indent is written even when the item has no text. That is why
            // the expected string for an empty item between two others has two spaces before the
            // bar.
            out += (i > 0 ? " | " : "") + item.marker.toStdString() + "@" + std::to_string(item.indent) + " " +
                   picture(item.text);
        }
        out += ")";
    }
    return out;
}

TEST(NotesMarkupListItem, ReadsListLinesByTheRule)
{
    struct Case
    {
        const char *line;
        // No value means that the line is no list line; an item with empty text is still one, as
        // "-" and "1." show.
        std::optional<Item> item;
    };
    // An item holds its text, the prefix the next line would start with, the marker as drawn, and
    // the indent. "09) Nine" gives "10) " as the next prefix, which keeps the bracket, but is
    // drawn as "9.", without the leading zero and with a full stop. A space counts 1 and a tab 2,
    // so " \t - mixed" has an indent of 1 + 2 + 1 = 4. Three digits are the most a number may
    // have: "999." is still read, while "1234." is not. Digits must be ASCII, though Unicode knows
    // others.
    const Case cases[] = {
        {"- milk", Item{"milk", "- ", "•", 0}},
        {"  * eggs", Item{"eggs", "  * ", "•", 2}},
        {"\t• tea", Item{"tea", "\t• ", "•", 2}},
        {"1. First", Item{"First", "2. ", "1.", 0}},
        {"09) Nine", Item{"Nine", "10) ", "9.", 0}},
        {"007. Bond", Item{"Bond", "8. ", "7.", 0}},
        {"999. Last", Item{"Last", "1000. ", "999.", 0}},
        {"-", Item{"", "- ", "•", 0}},
        {"- ", Item{"", "- ", "•", 0}},
        {"1.", Item{"", "2. ", "1.", 0}},
        {"-    spaced", Item{"spaced", "- ", "•", 0}},
        {" \t - mixed", Item{"mixed", " \t - ", "•", 4}},
        {"- two  spaces inside", Item{"two  spaces inside", "- ", "•", 0}},
        {"-milk", std::nullopt},
        {"1.First", std::nullopt},
        {"1 ", std::nullopt},
        {"1", std::nullopt},
        {"1234. Long", std::nullopt},
        {"-\ttab", std::nullopt},
        {"1.\ttab", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"plain words", std::nullopt},
        {"+ plus", std::nullopt},
        {"\u0663. Arabic-Indic three", std::nullopt},
        {"\u00bd. a half", std::nullopt},
        {"1\u00bd. one and a half", std::nullopt},
        {"# heading", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The whole optional is compared, so a line wrongly read as an item fails just as one
        // wrongly refused does.
        EXPECT_EQ(notesMarkup::listItem(QString::fromUtf8(c.line)), c.item);
    }
}

TEST(NotesMarkupBlocks, SplitsNotesIntoParagraphsAndLists)
{
    struct Case
    {
        const char *name;
        const char *text;
        // The expected blocks in the notation of picture(); an empty string means that the note
        // has no blocks at all.
        const char *blocks;
    };
    // Lines are sorted into blocks before any inline Markdown is read. In "**one\n- two**" the
    // second line is a list line, so the two pairs of stars land in different blocks and both stay
    // literal, while in "**one\ntwo**" they share a paragraph and make it strong. A blank line
    // ends whichever block is open and draws nothing itself, so "- a\n\n- b" is two lists and not
    // one.
    const Case cases[] = {
        {"empty", "", ""},
        {"blank lines only", "\n  \n\t\n", ""},
        {"one paragraph", "Buy milk", "P(Buy milk)"},
        {"line breaks and leading white space stay", "first\n  second\n\tthird", "P(first\n  second\n\tthird)"},
        {"numbers as typed, never renumbered", "1. a\n1. b\n1. c", "L(1.@0 a | 1.@0 b | 1.@0 c)"},
        {"a closing bracket is drawn as a full stop", "1) a\n2) b", "L(1.@0 a | 2.@0 b)"},
        {"a paragraph between two lists", "- a\nbetween\n- b", "L(•@0 a) P(between) L(•@0 b)"},
        {"a list right after a paragraph line", "intro\n- a", "P(intro) L(•@0 a)"},
        {"an empty item", "- a\n-\n- c", "L(•@0 a | •@0  | •@0 c)"},
        {"a following line never continues an item", "- a\n  continued", "L(•@0 a) P(  continued)"},
        {"runs of blank lines add nothing", "a\n\n\n\nb", "P(a) P(b)"},
        {"a blank line ends a list", "- a\n\n- b", "L(•@0 a) L(•@0 b)"},
        {"indents", "- a\n  - b\n\t\t- c", "L(•@0 a | •@2 b | •@4 c)"},
        {"a final line feed", "a\n", "P(a)"},
        {"headings stay literal", "# Title\n## Sub", "P(# Title\n## Sub)"},
        {"quotes stay literal", "> quoted", "P(> quoted)"},
        {"a rule stays literal", "---", "P(---)"},
        {"four-space code stays literal", "    code()", "P(    code())"},
        {"HTML stays literal", "<b>bold</b>", "P(<b>bold</b>)"},
        {"a Markdown link over a detected one keeps its target", "[https://a.example.com](https://b.example.com)",
         "P([https://a.example.com:->https://b.example.com])"},
        {"inline Markdown spans lines of one paragraph", "**one\ntwo**", "P([one\ntwo:b])"},
        {"but not a paragraph line and a list line", "**one\n- two**", "P(**one) L(•@0 two**)"},
        {"styled items", "- **bold** and example.com", "L(•@0 [bold:b] and [example.com:->http://example.com])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(picture(notesMarkup::blocks(QString::fromUtf8(c.text))), c.blocks);
    }
}

TEST(NotesMarkupBlocks, DrawsIndentsInEightPixelSteps)
{
    const QList<Block> spaced = notesMarkup::blocks(QString(20, u' ') + QStringLiteral("- twenty spaces"));
    // Checked before first() is called, which must not be done on an empty list.
    ASSERT_EQ(spaced.size(), 1);
    EXPECT_EQ(spaced.first().items.first().indent, 20);
    // At eight pixels a step, 20 spaces would come to 160, so the drawn indent is capped at 64.
    // The cap belongs to the drawing only: the item still reports an indent of 20.
    EXPECT_EQ(notesMarkup::indentPixels(spaced.first().items.first().indent), 64);

    const QList<Block> tabbed = notesMarkup::blocks(QStringLiteral("\t\t\t- three tabs"));
    ASSERT_EQ(tabbed.size(), 1);
    // Three tabs at 2 each make 6, which is below the cap and is drawn at 6 * 8 = 48 pixels.
    EXPECT_EQ(tabbed.first().items.first().indent, 6);
    EXPECT_EQ(notesMarkup::indentPixels(6), 48);
    EXPECT_EQ(notesMarkup::indentPixels(0), 0);
}

TEST(NotesMarkupBlocks, EqualNotesGiveEqualBlocksAndHashes)
{
    // Holds a styled paragraph, a list and a detected link, so the comparison reaches spans and
    // items as well as plain text.
    const QString note = QStringLiteral("Intro **bold**\n- a\n- b example.com");
    const QList<Block> first = notesMarkup::blocks(note);
    const QList<Block> second = notesMarkup::blocks(note);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 2);
    // Equal values must have equal hashes, or a hash container would miss a key it holds. The two
    // blocks come from separate parses, so the hash has to depend on content and not on where the
    // data lies.
    EXPECT_EQ(qHash(first.at(1)), qHash(second.at(1)));
    EXPECT_NE(first.at(0), first.at(1));
    // The items differ only in their number, so the marker has to take part in the comparison.
    EXPECT_NE(notesMarkup::blocks(QStringLiteral("1. a")), notesMarkup::blocks(QStringLiteral("2. a")));
}

TEST(InlineMarkdown, StylesInlineSyntaxAndKeepsWhiteSpace)
{
    struct Case
    {
        const char *text;
        const char *styled;
    };
    // Some rows mark the edges of the syntax. A run of tildes must be one or two long and close
    // with a run of the same length. Stars work inside a word, as in "2*3*4", and underscores
    // don't. In "**bold *and italic***" the last three stars close the emphasis and then the
    // strong text, which gives two neighbouring spans. Of a link within a link only the inner one
    // counts, and the outer brackets stay as text. A picture is reduced to its alternative text
    // without styles or address.
    const Case cases[] = {
        {"plain  text\twith\nbreaks", "plain  text\twith\nbreaks"},
        {"**strong**", "[strong:b]"},
        {"__strong__", "[strong:b]"},
        {"*emphasis*", "[emphasis:i]"},
        {"_emphasis_", "[emphasis:i]"},
        {"***both***", "[both:bi]"},
        {"`code`", "[code:c]"},
        {"`` a`b ``", "[a`b:c]"},
        {"`code **stays**`", "[code **stays**:c]"},
        {"~~struck~~", "[struck:s]"},
        {"~struck~", "[struck:s]"},
        {"~~~three~~~", "~~~three~~~"},
        {"~one~~", "~one~~"},
        {"a * b * c", "a * b * c"},
        {"snake_case_name", "snake_case_name"},
        {"2*3*4", "2[3:i]4"},
        {"\\*escaped\\*", "*escaped*"},
        {"\\a stays", "\\a stays"},
        {"**unclosed", "**unclosed"},
        {"`unclosed", "`unclosed"},
        {"**bold *and italic***", "[bold :b][and italic:bi]"},
        {"[text](https://example.com)", "[text:->https://example.com]"},
        {"[**bold** link](https://example.com)", "[bold:b->https://example.com][ link:->https://example.com]"},
        {"[spaced](<https://example.com/a b>)", "[spaced:->https://example.com/a b]"},
        {"[titled]( https://example.com \"Title\" )", "[titled:->https://example.com]"},
        {"[parens](https://en.wikipedia.org/wiki/A_(b))", "[parens:->https://en.wikipedia.org/wiki/A_(b)]"},
        {"[empty]()", "empty"},
        {"[no address]", "[no address]"},
        {"[space] (https://example.com)", "[space] (https://example.com)"},
        {"[outer [inner](https://in.example)](https://out.example)",
         "[outer [inner:->https://in.example]](https://out.example)"},
        {"![picture](file:///etc/hosts)", "picture"},
        {"![**alt**](https://example.com/a.png)", "alt"},
        {"<https://example.com/x>", "[https://example.com/x:->https://example.com/x]"},
        {"<ada@example.com>", "[ada@example.com:->mailto:ada@example.com]"},
        {"<not a link>", "<not a link>"},
        {"&amp; stays", "&amp; stays"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(picture(parseInlineMarkdown(QString::fromUtf8(c.text))), c.styled);
    }
}

TEST(NotesMarkupStyledText, DetectedLinksFillOnlyWhatMarkdownLeft)
{
    struct Case
    {
        const char *text;
        const char *styled;
    };
    // Markdown is read first and its links take precedence; the detector adds links in what
    // remains. Other styles don't stand in its way: in "**example.com**" the link joins the strong
    // style in one span.
    const Case cases[] = {
        {"see example.com today", "see [example.com:->http://example.com] today"},
        {"[ours](https://a.example.org) and www.b.example.org",
         "[ours:->https://a.example.org] and [www.b.example.org:->http://www.b.example.org]"},
        // The detector sees "example.com", which touches the Markdown link: it is dropped whole.
        {"[example](https://other.org).com", "[example:->https://other.org].com"},
        {"**example.com**", "[example.com:b->http://example.com]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(picture(notesMarkup::styledText(QString::fromUtf8(c.text))), c.styled);
    }
    // The addresses are compared, not the contents: both calls must return the same object.
    EXPECT_EQ(&notesMarkup::linkDetector(), &notesMarkup::linkDetector()) << "made once";
}

// The detector against what the desktop's own link detector finds. Where ours differs on purpose, the case says so.
TEST(LinkDetector, FindsWebAndMailAddresses)
{
    struct Case
    {
        const char *text;
        const char *found; // "range -> url" joined by "; ", empty for none
    };
    const Case cases[] = {
        {"https://example.com/path?q=1#top", "https://example.com/path?q=1#top -> https://example.com/path?q=1#top"},
        {"go to http://example.com.", "http://example.com -> http://example.com"},
        {"(see https://example.com)", "https://example.com -> https://example.com"},
        {"https://en.wikipedia.org/wiki/A_(b), then",
         "https://en.wikipedia.org/wiki/A_(b) -> https://en.wikipedia.org/wiki/A_(b)"},
        {"www.example.org/docs!", "www.example.org/docs -> http://www.example.org/docs"},
        {"example.com", "example.com -> http://example.com"},
        {"Example.COM:8080/a", "Example.COM:8080/a -> http://Example.COM:8080/a"},
        {"docs.example.io, api.example.dev", "docs.example.io -> http://docs.example.io; api.example.dev -> "
                                             "http://api.example.dev"},
        {"mail ada@example.com now", "ada@example.com -> mailto:ada@example.com"},
        {"two: a.com and b.org", "a.com -> http://a.com; b.org -> http://b.org"},
        {"\"https://example.com\"", "https://example.com -> https://example.com"},
        {"no link here", ""},
        {"file.txt and README.md and e.g. this", ""},
        {"v1.2.3", ""},
        // Differences from the desktop's detector, kept on purpose:
        // - any scheme with "//" is an address here (what opens is openExternalLink's choice, not the detector's);
        {"ftp://files.example.com/a", "ftp://files.example.com/a -> ftp://files.example.com/a"},
        {"smb://server/share", "smb://server/share -> smb://server/share"},
        // - a bare domain needs a well-known top-level domain, so made-up ones are not links;
        {"notes.internal and site.zz", ""},
        // - a host written without a scheme must be plain ASCII, and an IP address needs a scheme;
        {"bücher.de", ""},
        {"192.168.1.10/admin", ""},
        {"http://192.168.1.10/admin", "http://192.168.1.10/admin -> http://192.168.1.10/admin"},
        // - phone numbers, dates and street addresses are never links.
        {"call +1 555 0100 on 2025-03-10", ""},
    };
    const LinkDetector &detector = LinkDetector::shared();
    // Stops here if the detector isn't usable; otherwise the rows that expect no link could pass
    // for the wrong reason.
    ASSERT_TRUE(detector.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        QStringList found;
        for (const LinkDetector::Match &match : detector.matches(text)) {
            // The positions apply to the converted QString, so they count UTF-16 units and must
            // not be used on the bytes of the row's own text.
            found.append(text.mid(match.start, match.length) + QStringLiteral(" -> ") + match.url);
        }
        // Joining no matches gives an empty string, so rows with and without links are checked by
        // the same comparison, which covers the number and order of the matches too.
        EXPECT_EQ(found.join(QStringLiteral("; ")), QString::fromUtf8(c.found));
    }
}

} // namespace
} // namespace tandro
