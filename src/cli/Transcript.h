// Readable transcript lines and session ids from the JSON events that Claude Code (stream-JSON) and Codex (JSON
// events) print, one per stdout line, while they work.
#pragma once

#include "model/delegation/AIRunner.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandro {

// Every reader here is a pure function that tolerates unknown fields and event types: a value of the wrong type
// counts as absent, and an event it does not know gives nothing.

// The longest transcript line, in user-perceived characters.
inline constexpr int TranscriptLineLimit = 1500;

// A text made fit for one transcript line: line feeds become spaces, spaces and tabs are trimmed from both ends,
// and a text longer than 1,500 characters keeps its first 1,499 followed by "…".
QString clipTranscriptLine(const QString &text);

// The session id a stdout line announces: Codex's "thread.started" event ("thread_id") or Claude Code's "system"
// event of subtype "init" ("session_id"). The line must start with "{" and the id match the session-id pattern;
// nothing otherwise.
std::optional<QString> sessionIdFromEvent(const QString &line, AIRunner runner);

// The transcript lines of one parsed event of either CLI, possibly none.
QStringList eventTranscriptLines(const QJsonObject &event);

// One Claude Code content block as a line ("text", "thinking", "tool_use", "tool_result"); `prefix` ("Agent" or
// "Tool result") leads a text block. Nothing for other or empty blocks.
std::optional<QString> contentBlockLine(const QJsonObject &block, const QString &prefix);

// One item of a Codex to-do list: "[x] " or "[ ] " and its text.
QString todoLine(const QJsonObject &item);

// The "path" strings of Codex file changes, in order.
QStringList changedFilePaths(const QList<QJsonObject> &changes);

} // namespace tandro
