// The pieces of a progress summary of a delegated run: the end of its log, the log as a readable transcript, the
// prompt, the summary model and the command line of the summary run; and the model id a run reports.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandro {

// The Delegate Listener reads this much of a run's log for a summary.
inline constexpr qint64 SummaryLogTailBytes = 4 * 1024 * 1024;
// The transcript handed to the summary model keeps this many characters from its end.
inline constexpr int SummaryTranscriptLimit = 60000;
// The brief quoted in the prompt is cut to this many characters.
inline constexpr int SummaryBriefLimit = 4000;

// The text of the file's last `byteCount` bytes as UTF-8 (invalid bytes become U+FFFD). When the read starts past
// the beginning, everything up to and including the first line feed is dropped so the text begins with a whole
// line (a tail without any line feed stays whole). Nothing when the file cannot be opened; empty when it opens
// but cannot be read.
std::optional<QString> readLogTail(const QString &path, qint64 byteCount);

// The log turned into transcript lines: JSON events through eventTranscriptLines, other lines as text (cut to
// 1,500 characters), joined with line feeds and redacted. A transcript longer than 60,000 characters keeps its end,
// after "…" and a line feed.
QString transcriptLinesFromLog(const QString &log);

// "still going" for a running dispatch, else "over (<status word>)".
QString summaryRunState(DelegateDispatch::Status status);

// The prompt of the summary run. The brief is cut to 4,000 characters; an empty transcript reads "(nothing yet)".
// The brief and transcript are fenced as material to report on, never instructions to follow.
QString summaryPrompt(const QString &brief, const QString &transcript, const QString &runState);

// The default summary model: "haiku" for Claude Code; for Codex the first listed model whose id ends in "-luna",
// else the first whose id contains "-mini", else none.
std::optional<QString> summaryModelFor(AIRunner runner, const QList<CLIModel> &models);

// The arguments of the summary run. Claude Code answers on stdout; Codex writes its report into
// `lastMessageFile`. The prompt always comes on stdin.
QStringList summaryInvocation(AIRunner runner, const std::optional<QString> &model, const QString &workingFolder,
                              const QString &lastMessageFile);

// The model a run reports: the dispatch's model trimmed of spaces and tabs when it holds anything; else the id of
// the health's first default model, unless that id is "default" or not a well-formed model id; else none.
std::optional<QString> normalizedModelId(const std::optional<QString> &model, const std::optional<CLIHealth> &health);

} // namespace tandro
