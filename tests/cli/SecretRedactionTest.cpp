// Secret redaction: which credentials are caught, what stays, and the order of the patterns.
#include "cli/SecretRedaction.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Runs texts through redactSecrets and compares the whole outcome, so the words around a secret
// are checked as well as the secret. One table sets near misses beside the matches: a token one
// character too short, a prefix in the wrong case, a key glued to a letter. A second test redacts
// a result again. The keys are built by repeating a short unit, which keeps their lengths easy to
// work out.
QString repeated(const char *unit, int count)
{
    return QString::fromLatin1(unit).repeated(count);
}

TEST(SecretRedaction, Table)
{
    // Ten different characters three times over, so the token pattern has to accept every one of
    // these signs to take all 30.
    const QString token30 = repeated("aB3-_.~+/=", 3);
    // 4 × 8 = 32 characters. With "xbv_" in front that is 36, below the 40 at which length alone
    // decides; "abcd" brings it to exactly 40.
    const QString key32 = repeated("Ab9_", 8);
    // Three units give 48 digits, cut to 40. The table also tries 39, which must stay.
    const QString hex40 = repeated("0123456789abcdef", 3).left(40);
    struct Case
    {
        const char *name;
        QString text;
        QString expected;
    };
    // Where patterns overlap, the outcome shows which one takes the text: "Bearer bv_..." becomes
    // a single placeholder, not "Bearer" followed by one. Base64 padding goes with its run, while
    // the full stop after it stays.
    const Case cases[] = {
        {"bearer header keeps its name", QStringLiteral("Authorization: Bearer ") + token30,
         QStringLiteral("Authorization: [redacted]")},
        {"bearer in capitals", QStringLiteral("BEARER\t") + token30 + QStringLiteral(" end"),
         QStringLiteral("[redacted] end")},
        {"bearer token of 7 characters stays", QStringLiteral("Bearer abcdefg"), QStringLiteral("Bearer abcdefg")},
        {"agent key in a sentence", QStringLiteral("the key bv_") + key32 + QStringLiteral(" leaked"),
         QStringLiteral("the key [redacted] leaked")},
        {"route token and secret", QStringLiteral("bvt_") + key32 + QStringLiteral(", bvs_") + key32,
         QStringLiteral("[redacted], [redacted]")},
        {"glued key shorter than 40 stays", QStringLiteral("xbv_") + key32, QStringLiteral("xbv_") + key32},
        {"glued key of 40 or more goes by length", QStringLiteral("xbv_") + key32 + QStringLiteral("abcd"),
         QStringLiteral("[redacted]")},
        {"provider key", QStringLiteral("OPENAI_API_KEY=sk-proj_ab12CD34"),
         QStringLiteral("OPENAI_API_KEY=[redacted]")},
        {"provider prefix is case-sensitive", QStringLiteral("SK-proj_ab12CD34"), QStringLiteral("SK-proj_ab12CD34")},
        {"provider prefix needs a word start", QStringLiteral("task-proj_ab12CD34"),
         QStringLiteral("task-proj_ab12CD34")},
        {"github tokens", QStringLiteral("ghp_abcdEFGH1234 and github_pat_11ABCDEFG_xyz"),
         QStringLiteral("[redacted] and [redacted]")},
        {"not a github prefix", QStringLiteral("ghx_abcdEFGH1234"), QStringLiteral("ghx_abcdEFGH1234")},
        {"commit hash of 40", QStringLiteral("commit ") + hex40, QStringLiteral("commit [redacted]")},
        {"commit hash of 39 stays", QStringLiteral("commit ") + hex40.left(39),
         QStringLiteral("commit ") + hex40.left(39)},
        {"base64 with padding", QStringLiteral("blob ") + repeated("QUJD", 10) + QStringLiteral("==."),
         QStringLiteral("blob [redacted].")},
        {"bearer swallows a product key", QStringLiteral("Bearer bv_") + key32, QStringLiteral("[redacted]")},
        {"a letter beyond ASCII is no word boundary", QStringLiteral("\u00E9bv_") + key32,
         QStringLiteral("\u00E9bv_") + key32},
        {"plain text", QStringLiteral("Ran npm test: 42 passed, 0 failed."),
         QStringLiteral("Ran npm test: 42 passed, 0 failed.")},
        {"empty", QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redactSecrets(c.text), c.expected);
    }
}

TEST(SecretRedaction, TheReplacementIsStable)
{
    const QString once = redactSecrets(QStringLiteral("a sk-abcdefgh1234 b ghs_abcdefgh1234"));
    EXPECT_EQ(once, QStringLiteral("a [redacted] b [redacted]"));
    // The placeholder must not match a pattern itself, or text that passes through redaction twice
    // would change again.
    EXPECT_EQ(redactSecrets(once), once);
}

} // namespace
} // namespace tandro
