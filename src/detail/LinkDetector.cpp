// The link detector: one regular expression with a branch per kind of address, and the trimming of what ends one.
#include "detail/LinkDetector.h"

#include <QStringList>

namespace tandro {
namespace {

// The top-level domains a bare domain ("example.com") is recognised under. A fixed list, so "file.txt" or "e.g."
// never becomes a link; an address under another domain needs "www." or a scheme.
const QStringList &wellKnownDomains()
{
    // The entries are joined into the regular expression as they stand, so each must be plain
    // letters. Their order does not matter: if "co" matches the start of a longer word, the
    // lookahead after it rejects it.
    static const QStringList domains = {
        QStringLiteral("com"),    QStringLiteral("org"),   QStringLiteral("net"),   QStringLiteral("edu"),
        QStringLiteral("gov"),    QStringLiteral("mil"),   QStringLiteral("int"),   QStringLiteral("io"),
        QStringLiteral("dev"),    QStringLiteral("app"),   QStringLiteral("ai"),    QStringLiteral("co"),
        QStringLiteral("me"),     QStringLiteral("info"),  QStringLiteral("biz"),   QStringLiteral("us"),
        QStringLiteral("uk"),     QStringLiteral("de"),    QStringLiteral("fr"),    QStringLiteral("nl"),
        QStringLiteral("eu"),     QStringLiteral("ca"),    QStringLiteral("au"),    QStringLiteral("jp"),
        QStringLiteral("cn"),     QStringLiteral("in"),    QStringLiteral("ru"),    QStringLiteral("br"),
        QStringLiteral("es"),     QStringLiteral("it"),    QStringLiteral("ch"),    QStringLiteral("se"),
        QStringLiteral("no"),     QStringLiteral("fi"),    QStringLiteral("dk"),    QStringLiteral("pl"),
        QStringLiteral("be"),     QStringLiteral("at"),    QStringLiteral("cz"),    QStringLiteral("nz"),
        QStringLiteral("ie"),     QStringLiteral("za"),    QStringLiteral("kr"),    QStringLiteral("tw"),
        QStringLiteral("hk"),     QStringLiteral("sg"),    QStringLiteral("mx"),    QStringLiteral("ar"),
        QStringLiteral("pt"),     QStringLiteral("gr"),    QStringLiteral("il"),    QStringLiteral("tv"),
        QStringLiteral("fm"),     QStringLiteral("gg"),    QStringLiteral("ly"),    QStringLiteral("so"),
        QStringLiteral("sh"),     QStringLiteral("to"),    QStringLiteral("xyz"),   QStringLiteral("site"),
        QStringLiteral("online"), QStringLiteral("tech"),  QStringLiteral("cloud"), QStringLiteral("page"),
        QStringLiteral("blog"),   QStringLiteral("news"),  QStringLiteral("shop"),  QStringLiteral("store"),
        QStringLiteral("design"), QStringLiteral("email"), QStringLiteral("link"),  QStringLiteral("live"),
    };
    return domains;
}

// Builds one alternation with a named group per kind of address. matches() tells the kinds apart
// by those names, so both must change together. The lookbehinds keep a match from starting in the
// middle of a word or of another address.
QString pattern()
{
    // One part of a host name: 1 to 63 characters with no hyphen at either end.
    const QString label = QStringLiteral("[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?");
    // An optional port of up to five digits, then an optional path, query or fragment that runs to
    // white space, an angle bracket or a double quote.
    const QString rest = QStringLiteral(R"((?::\d{1,5})?(?:[/?#][^\s<>"]*)?)");
    const QString scheme = QStringLiteral(R"((?<scheme>(?<![\w+.-])[A-Za-z][A-Za-z0-9+.-]{0,31}://[^\s<>"]+))");
    // QString::arg() replaces only a percent sign followed by a number, so the literal ones in the
    // character classes survive.
    const QString mail =
        QStringLiteral(R"((?<mail>(?<![\w.%+@-])[A-Za-z0-9._%+-]+@(?:%1\.)+[A-Za-z]{2,63}(?![\w-])))").arg(label);
    const QString www = QStringLiteral(R"((?<www>(?<![\w.@-])www\.(?:%1\.)*%1(?![\w-])%2))").arg(label, rest);
    // Only the ending ignores case explicitly, as the labels already take both. "notes.community"
    // is refused: after "com" comes another letter, which the lookahead forbids.
    const QString bare = QStringLiteral(R"((?<bare>(?<![\w.@/-])(?:%1\.)+(?i:%2)(?![\w-])%3))")
                             .arg(label, wellKnownDomains().join(u'|'), rest);
    return scheme + u'|' + mail + u'|' + www + u'|' + bare;
}

// How much of a matched address to keep: trailing sentence punctuation and unbalanced closing brackets go.
qsizetype trimmedLength(QStringView address)
{
    // Repeats because one cut can expose the next. "a.io/b)." loses the full stop, then the ")"
    // that has no "(", leaving 6 of 8 characters; "a.io/b_(c)" is balanced and stays whole.
    qsizetype length = address.size();
    while (length > 0) {
        const QChar last = address.at(length - 1);
        static const QString sentenceEnds = QStringLiteral(".,:;!?'\"");
        if (sentenceEnds.contains(last)) {
            --length;
            continue;
        }
        const QChar open = last == u')'   ? QChar(u'(')
                           : last == u']' ? QChar(u'[')
                           : last == u'}' ? QChar(u'{')
                                          : QChar();
        if (!open.isNull()) {
            const QStringView kept = address.first(length);
            if (kept.count(open) < kept.count(last)) {
                --length;
                continue;
            }
        }
        break;
    }
    return length;
}

} // namespace

// With this option `\w` covers letters beyond ASCII, so an accented letter right before an address
// also counts as being inside a word.
LinkDetector::LinkDetector()
    : m_pattern(pattern(), QRegularExpression::UseUnicodePropertiesOption)
{
    m_pattern.optimize();
}

// The pattern is compiled once, on the first call, and the same detector serves every later
// caller.
const LinkDetector &LinkDetector::shared()
{
    static const LinkDetector detector;
    return detector;
}

QList<LinkDetector::Match> LinkDetector::matches(const QString &text) const
{
    QList<Match> found;
    if (!isValid()) {
        return found;
    }
    // The search goes on after the full match, not after the trimmed one, so the characters cut
    // off are not searched again.
    QRegularExpressionMatchIterator it = m_pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype length = trimmedLength(QStringView(text).sliced(match.capturedStart(), match.capturedLength()));
        if (length == 0) {
            continue;
        }
        const QString address = text.sliced(match.capturedStart(), length);
        QString url;
        if (match.capturedLength(QStringLiteral("scheme")) > 0) {
            url = address;
        } else if (match.capturedLength(QStringLiteral("mail")) > 0) {
            url = QStringLiteral("mailto:") + address;
        } else {
            url = QStringLiteral("http://") + address;
        }
        // Position and length refer to the original text without the trimmed tail; the address may
        // be longer than that stretch because of the prefix.
        found.append({match.capturedStart(), length, url});
    }
    return found;
}

} // namespace tandro
