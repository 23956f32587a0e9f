// Text helpers shared by every layer.
#include "platform/Text.h"

#include "platform/TimeContext.h"

#include <QCollator>
#include <QTextBoundaryFinder>

#include <optional>

namespace tandro {

bool isWhitespaceOrLineBreak(QChar c)
{
    // QChar::isSpace covers the Unicode separators, TAB..CR, NEL and NBSP; the line and paragraph separators are
    // separators too, but be explicit about them since they are what "line break" means beyond CR and LF.
    return c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029);
}

namespace {

template <typename Predicate>
QString trimBy(QStringView text, Predicate isTrimmed)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin])) {
        ++begin;
    }
    while (end > begin && isTrimmed(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isTabOrSpaceSeparator(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimSpacesAndTabs(QStringView text)
{
    return trimBy(text, isSpaceOrTab);
}

QString trimTabsAndSpaceSeparators(QStringView text)
{
    return trimBy(text, isTabOrSpaceSeparator);
}

QString trimWhitespace(QStringView text)
{
    return trimBy(text, isWhitespaceOrLineBreak);
}

std::optional<QString> nonBlank(const QString &text)
{
    for (const QChar c : text) {
        if (!isWhitespaceOrLineBreak(c)) {
            return text;
        }
    }
    return std::nullopt;
}

std::optional<QString> nonBlank(const std::optional<QString> &text)
{
    return text ? nonBlank(*text) : std::nullopt;
}

std::optional<QString> trimmedNonEmpty(QStringView text)
{
    QString trimmed = trimWhitespace(text);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

namespace {

bool isRegionalIndicator(char32_t codePoint)
{
    return codePoint >= 0x1F1E6 && codePoint <= 0x1F1FF;
}

char32_t codePointBefore(QStringView text, qsizetype position)
{
    if (position >= 2 && text[position - 1].isLowSurrogate() && text[position - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(text[position - 2], text[position - 1]);
    }
    return position >= 1 ? text[position - 1].unicode() : 0;
}

char32_t codePointAt(QStringView text, qsizetype position)
{
    if (position + 1 < text.size() && text[position].isHighSurrogate() && text[position + 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(text[position], text[position + 1]);
    }
    return position < text.size() ? text[position].unicode() : 0;
}

// Grapheme boundaries in order, ending with text.size(). Qt's finder breaks between the two regional indicators
// of a flag, so boundaries inside a pair (an odd number of indicators before them) are dropped here.
template <typename Visit>
void forEachGraphemeEnd(QStringView text, Visit visit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype boundary;
    while ((boundary = finder.toNextBoundary()) != -1) {
        if (boundary < text.size() && isRegionalIndicator(codePointAt(text, boundary)) &&
            isRegionalIndicator(codePointBefore(text, boundary))) {
            int indicatorsBefore = 0;
            for (qsizetype p = boundary; p > 0 && isRegionalIndicator(codePointBefore(text, p)); p -= 2) {
                ++indicatorsBefore;
            }
            if (indicatorsBefore % 2 == 1) {
                continue;
            }
        }
        if (!visit(boundary)) {
            return;
        }
    }
}

// Below U+0300 every code unit is a user-perceived character of its own, CR before LF the one exception; such
// text (most titles and notes) is counted and cut without the boundary finder.
bool isOneUnitPerCharacter(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x300 || c == u'\r') {
            return false;
        }
    }
    return true;
}

} // namespace

int graphemeCount(QStringView text)
{
    if (isOneUnitPerCharacter(text)) {
        return int(text.size());
    }
    int count = 0;
    forEachGraphemeEnd(text, [&count](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString stringPrefix(QStringView text, int count)
{
    if (count <= 0) {
        return QString();
    }
    if (text.size() <= count) {
        return text.toString();
    }
    // The unit after the cut must be checked too: a combining mark there belongs to the last character kept.
    if (isOneUnitPerCharacter(text.first(count + 1))) {
        return text.first(count).toString();
    }
    qsizetype end = 0;
    int taken = 0;
    forEachGraphemeEnd(text, [&](qsizetype boundary) {
        end = boundary;
        return ++taken < count;
    });
    return text.left(end).toString();
}

namespace {

// Plain ASCII (most titles and notes) is its own compatibility decomposition and composition and has no marks, so
// folding it is lower-casing: done here without the two normalisations, which cost most of a fold.
std::optional<QString> foldAscii(QStringView text)
{
    QString folded(text.size(), Qt::Uninitialized);
    QChar *out = folded.data();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= 0x80) {
            return std::nullopt;
        }
        *out++ = QChar(unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit);
    }
    return folded;
}

} // namespace

QString foldForSearch(QStringView text)
{
    if (std::optional<QString> folded = foldAscii(text)) {
        return *std::move(folded);
    }
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
            category == QChar::Mark_SpacingCombining) {
            continue;
        }
        folded.append(c);
    }
    return folded.toCaseFolded().normalized(QString::NormalizationForm_C);
}

namespace {

// QCollator is expensive to make; keep one per thread and remake it when the user's locale changes.
QCollator &collatorFor(Qt::CaseSensitivity sensitivity)
{
    struct Cached
    {
        quint64 generation = 0;
        std::optional<QCollator> collator;
    };
    thread_local Cached cached[2];
    Cached &entry = cached[sensitivity == Qt::CaseInsensitive ? 0 : 1];
    // Sorting compares thousands of pairs; checking a number is much cheaper than fetching and comparing locales.
    const quint64 generation = TimeContext::localeGeneration();
    if (!entry.collator || entry.generation != generation) {
        entry.generation = generation;
        entry.collator.emplace(TimeContext::locale());
        entry.collator->setCaseSensitivity(sensitivity);
        entry.collator->setNumericMode(false);
    }
    return *entry.collator;
}

} // namespace

int localizedCaseInsensitiveCompare(QStringView a, QStringView b)
{
    return collatorFor(Qt::CaseInsensitive).compare(a, b);
}

QCollatorSortKey localizedCaseInsensitiveSortKey(const QString &text)
{
    return collatorFor(Qt::CaseInsensitive).sortKey(text);
}

QString capitalizedWords(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            result.append(atWordStart ? c.toUpper() : c.toLower());
            atWordStart = false;
        } else {
            result.append(c);
            atWordStart = isWhitespaceOrLineBreak(c) || c == u'-' || c == u'_';
        }
    }
    return result;
}

QString quoted(const QString &text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString uuidTextLower(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') {
                return std::nullopt;
            }
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return std::nullopt;
        }
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000") {
        return std::nullopt;
    }
    return uuid;
}

} // namespace tandro
