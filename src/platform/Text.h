// Text helpers shared by every layer: the two trim sets, blank tests, user-perceived characters, search folding,
// localized comparison and the text form of UUIDs.
#pragma once

#include <QCollatorSortKey>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace tandro {

// Between the parts of a one-line summary: a middle dot with a space on each side.
inline constexpr QStringView PartSeparator = u" \u00B7 ";

// Removes spaces and tabs only from both ends (line breaks stay).
QString trimSpacesAndTabs(QStringView text);
// Removes tabs and every Unicode space separator (U+0020, no-break, em, ideographic and the rest of category Zs)
// from both ends; line breaks stay.
QString trimTabsAndSpaceSeparators(QStringView text);
// Removes white space and line breaks (every Unicode space separator, tab, CR, LF, VT, FF, NEL, U+2028/9).
QString trimWhitespace(QStringView text);
bool isWhitespaceOrLineBreak(QChar c);

// The text itself, unchanged, when it holds a character that is neither white space nor a line break.
std::optional<QString> nonBlank(const QString &text);
std::optional<QString> nonBlank(const std::optional<QString> &text);

// The text trimmed of white space and line breaks, or nothing when that leaves it empty.
std::optional<QString> trimmedNonEmpty(QStringView text);

// Counts and cuts by user-perceived characters (grapheme clusters), so an emoji or an accented letter made of
// several code points is never split.
int graphemeCount(QStringView text);
// The first `count` user-perceived characters; no ellipsis is added.
QString stringPrefix(QStringView text, int count);

// Case- and diacritic-insensitive form for searching and matching ("Élan" and "elan" fold alike).
QString foldForSearch(QStringView text);

// Localized, case-insensitive comparison in the user's locale (TimeContext::locale()): < 0, 0, > 0.
int localizedCaseInsensitiveCompare(QStringView a, QStringView b);
// The key whose compare() orders texts as localizedCaseInsensitiveCompare does: a long sort computes each text's key
// once instead of running the collator on every comparison.
QCollatorSortKey localizedCaseInsensitiveSortKey(const QString &text);

// Words capitalised: the first letter of every word in upper case, the rest in lower case.
QString capitalizedWords(QStringView text);

// UUIDs as 36-character hyphenated text. Upper case is what the backend is written; lower case where a peer needs it.
QString uuidText(const QUuid &uuid);
QString uuidTextLower(const QUuid &uuid);
// The text between curly double quotes, as sentences quote a name, a title or a path.
QString quoted(const QString &text);

// Strict: exactly 36 characters, hyphens at 8, 13, 18 and 23, hexadecimal digits of either case elsewhere.
std::optional<QUuid> parseUuid(QStringView text);

} // namespace tandro
