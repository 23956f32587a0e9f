// Trimming, blank tests, grapheme counting, folding, comparison and UUID text.
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(Text, TrimSets)
{
    struct Case
    {
        const char16_t *input;
        const char16_t *spacesAndTabs;
        const char16_t *spaceSeparatorsAndTabs;
        const char16_t *whitespace;
    };
    const Case cases[] = {
        {u"  a b\t", u"a b", u"a b", u"a b"},
        {u"\n a \n", u"\n a \n", u"\n a \n", u"a"},
        {u"\t\r\nx\u00A0\u2028", u"\r\nx\u00A0\u2028", u"\r\nx\u00A0\u2028", u"x"},
        {u"", u"", u"", u""},
        {u" \t ", u"", u"", u""},
        // No-break, em, narrow no-break and ideographic spaces are separators; a line separator is a line break.
        {u"\u00A0\u2003a\u202F\u3000", u"\u00A0\u2003a\u202F\u3000", u"a", u"a"},
        {u"\u2028 a \u2029", u"\u2028 a \u2029", u"\u2028 a \u2029", u"a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.input).toStdString());
        EXPECT_EQ(trimSpacesAndTabs(QString::fromUtf16(c.input)), QString::fromUtf16(c.spacesAndTabs));
        EXPECT_EQ(trimTabsAndSpaceSeparators(QString::fromUtf16(c.input)),
                  QString::fromUtf16(c.spaceSeparatorsAndTabs));
        EXPECT_EQ(trimWhitespace(QString::fromUtf16(c.input)), QString::fromUtf16(c.whitespace));
    }
}

TEST(Text, NonBlankKeepsTheTextUntouched)
{
    EXPECT_EQ(nonBlank(QString()), std::nullopt);
    EXPECT_EQ(nonBlank(QStringLiteral(" \t\r\n ")), std::nullopt);
    EXPECT_EQ(nonBlank(QStringLiteral("  a  ")), QStringLiteral("  a  "));
    EXPECT_EQ(trimmedNonEmpty(u"  a  "), QStringLiteral("a"));
    EXPECT_EQ(trimmedNonEmpty(u" \n "), std::nullopt);
}

TEST(Text, GraphemesAreNeverSplit)
{
    // "e" + combining acute, a family emoji joined by ZWJs, a flag made of two regional indicators.
    const QString text = QString::fromUtf16(u"e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E9\U0001F1EAz");
    EXPECT_EQ(graphemeCount(text), 4);
    EXPECT_EQ(stringPrefix(text, 1), QString::fromUtf16(u"e\u0301"));
    EXPECT_EQ(stringPrefix(text, 3), text.left(text.size() - 1));
    EXPECT_EQ(stringPrefix(text, 10), text);
    EXPECT_EQ(stringPrefix(text, 0), QString());
    EXPECT_EQ(graphemeCount(u""), 0);
}

TEST(Text, PlainTextCountsAndCutsLikeTheBoundaryFinder)
{
    EXPECT_EQ(graphemeCount(u"Plan the trip"), 13);
    EXPECT_EQ(stringPrefix(u"Plan the trip", 4), QStringLiteral("Plan"));
    // A combining mark right after the cut stays with the last character kept.
    EXPECT_EQ(stringPrefix(u"cafe\u0301s", 4), QString::fromUtf16(u"cafe\u0301"));
    // CR LF is one character.
    EXPECT_EQ(graphemeCount(u"a\r\nb"), 3);
    EXPECT_EQ(stringPrefix(u"a\r\nb", 2), QStringLiteral("a\r\n"));
}

TEST(Text, FoldingIgnoresCaseAndDiacritics)
{
    EXPECT_EQ(foldForSearch(u"Élan Vital"), foldForSearch(u"elan vital"));
    EXPECT_EQ(foldForSearch(u"STRASSE"), QStringLiteral("strasse"));
    EXPECT_EQ(foldForSearch(u"naïve café"), QStringLiteral("naive cafe"));
    EXPECT_NE(foldForSearch(u"abc"), foldForSearch(u"abd"));
    // Plain ASCII folds as the full decomposition, case folding and composition would fold it, every character
    // alone and in a mix with one that is not ASCII.
    for (char16_t unit = 0; unit < 0x80; ++unit) {
        const QString one(QChar{unit});
        const QString full =
            one.normalized(QString::NormalizationForm_KD).toCaseFolded().normalized(QString::NormalizationForm_C);
        EXPECT_EQ(foldForSearch(one), full) << int(unit);
        EXPECT_EQ(foldForSearch(QString(one + u'\u00C9')), full + u'e') << int(unit);
    }
    EXPECT_EQ(foldForSearch(u"Ship The API v2.0, NOW!"), QStringLiteral("ship the api v2.0, now!"));
    EXPECT_EQ(foldForSearch(u""), QString());
}

TEST(Text, LocalizedComparisonFollowsTheLocale)
{
    ScopedTimeContext context;
    EXPECT_LT(localizedCaseInsensitiveCompare(u"apple", u"Banana"), 0);
    EXPECT_EQ(localizedCaseInsensitiveCompare(u"apple", u"APPLE"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare(u"äpfel", u"Zebra"), 0); // not after z as a code-point sort would have it
    TimeContext::setLocale(QLocale(QLocale::Swedish, QLocale::Sweden));
    EXPECT_GT(localizedCaseInsensitiveCompare(u"äpfel", u"Zebra"), 0); // Swedish sorts ä after z
}

TEST(Text, UuidTextIsStrict)
{
    const QString upper = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    const std::optional<QUuid> parsed = parseUuid(upper);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(uuidText(*parsed), upper);
    EXPECT_EQ(uuidTextLower(*parsed), upper.toLower());
    EXPECT_EQ(parseUuid(upper.toLower()), parsed);
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"), QUuid());

    const char16_t *bad[] = {u"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", u"3F2504E04F8911D39A0C0305E82C3301",
                             u"3F2504E0-4F89-11D3-9A0C-0305E82C330",    u"3F2504E0-4F89-11D3-9A0C-0305E82C330G",
                             u"3F2504E0_4F89-11D3-9A0C-0305E82C3301",   u"",
                             u" 3F2504E0-4F89-11D3-9A0C-0305E82C3301"};
    for (const char16_t *text : bad) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(parseUuid(QString::fromUtf16(text)), std::nullopt);
    }
}

TEST(Text, CapitalizedWords)
{
    EXPECT_EQ(capitalizedWords(u"max plan"), QStringLiteral("Max Plan"));
    EXPECT_EQ(capitalizedWords(u"PRO"), QStringLiteral("Pro"));
}

} // namespace
} // namespace tandro
