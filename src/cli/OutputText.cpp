// Line splitting, CLI notes, character cuts, quotes and the session-id pattern for CLI output.
#include "cli/OutputText.h"

#include "model/delegation/DelegationCoding.h"
#include "platform/Text.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace tandro {

QStringList splitOutputLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (coding::isLineBreak(text[i])) {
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

namespace {

// "   0: <unknown>", "  12: std::rt::lang_start" and, with full traces, "   3:     0x55d0c0d5c1a2 - main".
bool isFrameLine(QStringView trimmed)
{
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed[digits].isDigit()) {
        ++digits;
    }
    return digits > 0 && digits < trimmed.size() && trimmed[digits] == u':';
}

// A line of a CLI's own log, as Rust's tracing writes it: "2026-12-17T02:22:38.292672Z ERROR codex_core::x: …",
// an RFC 3339 instant, then the level.
bool isLogLine(QStringView trimmed)
{
    thread_local const QRegularExpression pattern(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:?\d{2})\s+(ERROR|WARN|INFO|DEBUG|TRACE)\s)"));
    return pattern.match(trimmed).hasMatch();
}

} // namespace

bool OutputNoise::isNoise(QStringView line)
{
    const QString trimmed = trimSpacesAndTabs(line);
    if (trimmed.isEmpty()) {
        return false;
    }
    if (trimmed.startsWith(QLatin1StringView("warning:"), Qt::CaseInsensitive)) {
        m_block = Block::warning;
        return true;
    }
    if (trimmed.compare(QLatin1StringView("stack backtrace:"), Qt::CaseInsensitive) == 0) {
        m_block = Block::backtrace;
        return true;
    }
    if (isLogLine(trimmed)) {
        m_block = Block::none;
        return true;
    }
    switch (m_block) {
    case Block::none:
        break;
    case Block::warning:
        if (trimmed.startsWith(QLatin1StringView("- "))) {
            return true;
        }
        break;
    case Block::backtrace:
        if (isFrameLine(trimmed) || trimmed.startsWith(QLatin1StringView("at "))) {
            return true;
        }
        break;
    }
    m_block = Block::none;
    return false;
}

QString withoutNoise(QStringView text)
{
    OutputNoise noise;
    QStringList kept;
    for (const QString &line : splitOutputLines(text)) {
        if (!noise.isNoise(line)) {
            kept.append(line);
        }
    }
    return kept.join(u'\n');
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

bool matchesSessionIdPattern(const QString &text)
{
    // anchoredPattern gives \A(?:...)\z, so unlike "^...$" a final line feed never passes. One compiled pattern per
    // thread: the readers of a run's output call this on its reading thread.
    thread_local const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._:-]{0,127}")));
    return pattern.match(text).hasMatch();
}

} // namespace tandro
