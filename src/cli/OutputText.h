// Small text rules shared by the readers of CLI output: line splitting, cuts by user-perceived characters with an
// ellipsis, and the id patterns that model, effort and session names must match.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace tandro {

// The ellipsis that ends every cut text.
inline constexpr QChar Ellipsis(0x2026);

// Splits at every line break (LF, VT, FF, CR, CR LF, U+0085, U+2028, U+2029) and drops the empty pieces.
QStringList splitOutputLines(QStringView text);

// The text itself when it has at most `limit` user-perceived characters; otherwise its first `limit - 1` followed
// by "…", so the result has exactly `limit`.
QString cutToCharacters(const QString &text, int limit);

// The last `count` user-perceived characters of the text (the whole text when it is shorter).
QString lastCharacters(const QString &text, int count);

// The line as a JSON object, or nothing when it is not valid JSON or not an object at the top.
std::optional<QJsonObject> parseJsonObjectLine(const QString &line);

// Whole-text matches of the patterns CLI names must follow. A trailing line break never passes.
bool matchesModelIdPattern(const QString &text);   // ^[A-Za-z0-9][A-Za-z0-9._:/\[\]-]{0,79}$
bool matchesSessionIdPattern(const QString &text); // ^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$
bool matchesEffortPattern(const QString &text);    // ^[a-z]{1,16}$

} // namespace tandro
