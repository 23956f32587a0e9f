// Small text rules shared by the readers of CLI output: line splitting, the notes CLIs print around what matters,
// cuts by user-perceived characters with an ellipsis, curly quotes, and the pattern session ids must match. Model ids
// and efforts are checked by isValidModelId and isValidEffort (model/delegation/DelegateOverrides.h), the same rules
// the send options use.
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

// Recognises, line by line, what a CLI prints about its own setup rather than about the work: warning lines
// ("warning:" in any case at the start, after spaces and tabs) with the "- " hint lines that follow them, Rust
// stack traces ("Stack backtrace:" in any case and the numbered frames and indented "at" lines after it), and the
// lines of its own log (an RFC 3339 instant, then ERROR, WARN, INFO, DEBUG or TRACE: Codex logs a failed model-list
// refresh that way on every start without a network). Give it the plain-text lines in order; a line it was not
// given (a JSON event between them) does not end a warning or a trace.
class OutputNoise
{
public:
    // Whether `line` is such a note; a blank line is not, and leaves the current warning or trace open.
    bool isNoise(QStringView line);

private:
    enum class Block {
        none,
        warning,
        backtrace,
    };
    Block m_block = Block::none;
};

// The lines of `text` that are not notes in the sense of OutputNoise, joined with line feeds.
QString withoutNoise(QStringView text);

// The text itself when it has at most `limit` user-perceived characters; otherwise its first `limit - 1` followed
// by "…", so the result has exactly `limit`.
QString cutToCharacters(const QString &text, int limit);

// The last `count` user-perceived characters of the text (the whole text when it is shorter).
QString lastCharacters(const QString &text, int count);

// The line as a JSON object, or nothing when it is not valid JSON or not an object at the top.
std::optional<QJsonObject> parseJsonObjectLine(const QString &line);

// Whole-text match of ^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$; a trailing line break never passes.
bool matchesSessionIdPattern(const QString &text);

} // namespace tandro
