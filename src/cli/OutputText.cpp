// Line splitting, character cuts and name patterns for CLI output.
#include "cli/OutputText.h"

#include "platform/Text.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tandro {
namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// \A and \z: a "$" would also accept the text followed by one line feed.
QRegularExpression wholeTextPattern(const char *pattern)
{
    return QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(QLatin1StringView(pattern)));
}

} // namespace

QStringList splitOutputLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            if (i > start) {
                lines.append(text.mid(start, i - start).toString());
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.append(text.mid(start).toString());
    }
    return lines;
}

QString cutToCharacters(const QString &text, int limit)
{
    // A text of no more UTF-16 units than the limit cannot have more characters; skip the counting.
    if (text.size() <= limit || graphemeCount(text) <= limit) {
        return text;
    }
    return stringPrefix(text, std::max(limit - 1, 0)) + Ellipsis;
}

QString lastCharacters(const QString &text, int count)
{
    if (count <= 0) {
        return QString();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    for (int i = 0; i < count; ++i) {
        if (finder.toPreviousBoundary() <= 0) {
            return text;
        }
    }
    return text.mid(finder.position());
}

std::optional<QJsonObject> parseJsonObjectLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

bool matchesModelIdPattern(const QString &text)
{
    static const QRegularExpression pattern = wholeTextPattern("[A-Za-z0-9][A-Za-z0-9._:/\\[\\]-]{0,79}");
    return pattern.match(text).hasMatch();
}

bool matchesSessionIdPattern(const QString &text)
{
    static const QRegularExpression pattern = wholeTextPattern("[A-Za-z0-9][A-Za-z0-9._:-]{0,127}");
    return pattern.match(text).hasMatch();
}

bool matchesEffortPattern(const QString &text)
{
    static const QRegularExpression pattern = wholeTextPattern("[a-z]{1,16}");
    return pattern.match(text).hasMatch();
}

} // namespace tandro
