// Final replies, blocked verdicts and failure sentences of agent runs.
#include "cli/RunOutcome.h"

#include "cli/OutputText.h"
#include "cli/SecretRedaction.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <array>

namespace tandro {

namespace {

// Judges an agent run from its captured output: the reply to show, whether the run ended blocked,
// and the sentence that explains a failure. For a failure, failureDetail first picks the telling
// lines out of mixed JSON events and plain text. cliFailureText then looks for known phrases in
// those lines, in a fixed order, and quotes the last of them only when no phrase fits. The
// functions keep no state between calls.
constexpr QLatin1StringView KeyIsError("is_error");

// Both text limits count user-perceived characters and include the ellipsis of a cut text.
constexpr int ReplyLimit = 4000;
constexpr int SentenceLimit = 300;
constexpr int WaitingJobsShown = 3;

// Lower-cased as the markers are written: they hold no letter whose case mapping depends on the locale.
QString lowered(const QString &text)
{
    return text.toLower();
}

} // namespace

// Markers must be written in lower case, because they are searched for, case-sensitively, in
// lower-cased text. The array is static, so the returned span stays valid after the call.
std::span<const QString> signInMarkers()
{
    // The size must equal the number of entries. A larger one would leave empty strings at the
    // end, and since every text contains the empty string, each failure would then match.
    static const std::array<QString, 11> markers{
        QStringLiteral("please run /login"),       QStringLiteral("invalid api key"),
        QStringLiteral("not logged in"),           QStringLiteral("not authenticated"),
        QStringLiteral("please log in"),           QStringLiteral("run `codex login`"),
        QStringLiteral("run codex login"),         QStringLiteral("authentication_error"),
        QStringLiteral("oauth token has expired"), QStringLiteral("401 unauthorized"),
        QStringLiteral("login required"),
    };
    return markers;
}

// Phrases such as "not found" are too broad alone, so cliFailureText applies this list only to
// lines that also mention a model.
std::span<const QString> modelMarkers()
{
    static const std::array<QString, 12> markers{
        QStringLiteral("not found"),       QStringLiteral("does not exist"),  QStringLiteral("not supported"),
        QStringLiteral("unknown model"),   QStringLiteral("invalid model"),   QStringLiteral("not available"),
        QStringLiteral("isn't available"), QStringLiteral("no access"),       QStringLiteral("not_found_error"),
        QStringLiteral("unsupported"),     QStringLiteral("isn't described"), QStringLiteral("model catalog"),
    };
    return markers;
}

std::span<const QString> rateLimitMarkers()
{
    static const std::array<QString, 9> markers{
        QStringLiteral("rate limit"), QStringLiteral("rate_limit"),        QStringLiteral("usage limit"),
        QStringLiteral("quota"),      QStringLiteral("too many requests"), QStringLiteral("status 429"),
        QStringLiteral("error 429"),  QStringLiteral("limit reached"),     QStringLiteral("credit balance"),
    };
    return markers;
}

std::span<const QString> networkMarkers()
{
    static const std::array<QString, 11> markers{
        QStringLiteral("enotfound"),
        QStringLiteral("econnrefused"),
        QStringLiteral("econnreset"),
        QStringLiteral("etimedout"),
        QStringLiteral("could not resolve host"),
        QStringLiteral("network is unreachable"),
        QStringLiteral("network error"),
        QStringLiteral("failed to connect"),
        QStringLiteral("connection refused"),
        QStringLiteral("stream disconnected"),
        QStringLiteral("waiting for network"), // Codex's "Reconnecting... waiting for network (…)"
    };
    return markers;
}

bool containsAnyMarker(std::span<const QString> markers, const QString &text)
{
    for (const QString &marker : markers) {
        if (text.contains(marker)) {
            return true;
        }
    }
    return false;
}

bool isLostSessionError(AIRunner runner, const QString &output)
{
    // Searches the whole output, not failureDetail's extract, so the phrase is found on a plain
    // line as well as inside a JSON event.
    const QString text = lowered(output);
    switch (runner) {
    case AIRunner::codex:
        return text.contains(QStringLiteral("no rollout found for thread id"));
    case AIRunner::claude:
        return text.contains(QStringLiteral("no conversation found with session id"));
    }
    return false;
}

std::optional<QString> lastResultEventText(const QString &output)
{
    const QStringList lines = splitOutputLines(output);
    // Walks backwards so that the last result event wins when the output holds several.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        // A cheap test that spares most lines the JSON parsing. Other events may contain the word
        // too, so the type is still checked below.
        if (!it->contains(QStringLiteral("\"result\""))) {
            continue;
        }
        const std::optional<QJsonObject> event = parseJsonObjectLine(*it);
        if (!event || json::lenientString(*event, KeyType) != u"result") {
            continue;
        }
        // The search ends here even when this event has no text: the answer is then nullopt, not
        // the reply of an earlier result.
        return json::lenientString(*event, KeyResult);
    }
    return std::nullopt;
}

std::optional<QString> runResultText(AIRunner runner, const QString &output, const std::optional<QString> &lastMessage)
{
    QString raw;
    switch (runner) {
    case AIRunner::codex:
        // For Codex the output is not consulted; without a last message the run has no reply.
        raw = lastMessage.value_or(QString());
        break;
    case AIRunner::claude:
        // Output that starts with a brace but has no result text leaves raw empty, so a stream of
        // JSON is never shown as the reply.
        if (const std::optional<QString> result = lastResultEventText(output)) {
            raw = *result;
        } else if (!trimSpacesAndTabs(output).startsWith(u'{')) {
            // Not a stream of events at all: a crash or a plain message says more than nothing.
            raw = output;
        }
        break;
    }
    // Redacted before the cut below, since a secret cut in half might no longer be recognised.
    const QString reply = redactSecrets(trimWhitespace(raw));
    if (reply.isEmpty()) {
        return std::nullopt;
    }
    return cutToCharacters(reply, ReplyLimit);
}

bool isBlockedMarker(const QString &text)
{
    for (const QString &line : splitOutputLines(text)) {
        // Only the first line with content decides: "Done." followed by "BLOCKED: no access" is
        // not a blocked reply.
        if (trimSpacesAndTabs(line).isEmpty()) {
            continue;
        }
        QString bare = line;
        // Takes Markdown marks out of the whole line, so "**BLOCKED:** no access" becomes
        // "BLOCKED: no access". The trim follows because "## Blocked:" leaves a leading space.
        bare.remove(u'*').remove(u'_').remove(u'#');
        return lowered(trimSpacesAndTabs(bare)).startsWith(QStringLiteral("blocked:"));
    }
    return false;
}

BlockedVerdict blockedVerdict(AIRunner runner, const std::optional<QString> &finalReply, const QStringList &waitingOn)
{
    // Unfinished background work outranks the reply, even one that reads as complete.
    if (!waitingOn.isEmpty()) {
        QString jobs = waitingOn.mid(0, WaitingJobsShown).join(QStringLiteral("; "));
        // Five jobs show as the first three and an ellipsis; exactly three show without one.
        if (waitingOn.size() > WaitingJobsShown) {
            jobs += QStringLiteral("; ") + Ellipsis;
        }
        const QString message = displayName(runner) +
                                QStringLiteral(" stopped while it was still waiting on background work (") + jobs +
                                QStringLiteral("). Follow up to pick it up again.");
        return BlockedVerdict::blocked(cutToCharacters(message, SentenceLimit));
    }
    if (finalReply && isBlockedMarker(*finalReply)) {
        return BlockedVerdict::blocked();
    }
    return BlockedVerdict::notBlocked();
}

QString failureDetail(const QString &output)
{
    // Claude Code reports a lost session on stderr and again in its result event; Codex repeats its reconnect
    // message while it waits. One copy of a line says all there is.
    QStringList lines;
    // The set answers whether a line was seen, while the list keeps the order of first appearance.
    QSet<QString> seen;
    const auto append = [&lines, &seen](const QString &text) {
        // Event texts can span several lines; splitting them lets each line be matched against
        // copies already taken from plain output.
        for (const QString &line : splitOutputLines(text)) {
            if (!seen.contains(line)) {
                seen.insert(line);
                lines.append(line);
            }
        }
    };
    // One instance for the whole loop, because it remembers an open warning or trace from one line
    // to the next.
    OutputNoise noise;
    for (const QString &line : splitOutputLines(output)) {
        const QString trimmed = trimSpacesAndTabs(line);
        const std::optional<QJsonObject> event =
            trimmed.startsWith(u'{') ? parseJsonObjectLine(trimmed) : std::optional<QJsonObject>();
        const std::optional<QString> type = event ? json::lenientString(*event, KeyType) : std::nullopt;
        // Plain text and JSON without a string type both end up here and are kept unless they are
        // noise.
        if (!type) {
            if (!noise.isNoise(line)) {
                append(line);
            }
            continue;
        }
        // Event types other than the three handled here add nothing, so what the agent wrote along
        // the way cannot be mistaken for a failure message.
        if (*type == QStringLiteral("result")) {
            const std::optional<QString> subtype = json::lenientString(*event, KeySubtype);
            // Either sign is enough: the error flag, or a subtype other than "success". A result
            // with neither counts as a success, and its reply stays out of the detail.
            const bool failed =
                json::lenientBool(*event, KeyIsError, false) || (subtype && *subtype != QStringLiteral("success"));
            if (!failed) {
                continue;
            }
            if (const std::optional<QString> result = json::lenientString(*event, KeyResult)) {
                append(*result);
            }
            if (const std::optional<QJsonArray> errors = json::lenientArray(*event, KeyErrors)) {
                // One element that is not a string leaves out the whole list; an empty list passes
                // and adds nothing.
                const bool allStrings = std::all_of(errors->begin(), errors->end(),
                                                    [](const QJsonValue &value) { return value.isString(); });
                if (allStrings) {
                    for (const QJsonValue &value : *errors) {
                        append(value.toString());
                    }
                }
            }
        } else if (*type == QStringLiteral("error")) {
            if (const std::optional<QString> message = json::lenientString(*event, KeyMessage)) {
                append(*message);
            }
        } else if (*type == QStringLiteral("turn.failed")) {
            // Here the message sits one level deeper than in an "error" event.
            const std::optional<QJsonObject> error = json::lenientObject(*event, KeyError);
            if (const std::optional<QString> message = error ? json::lenientString(*error, KeyMessage) : std::nullopt) {
                append(*message);
            }
        }
    }
    return lines.join(u'\n');
}

QString cliFailureText(AIRunner runner, const std::optional<QString> &model, const QString &output, int exitCode)
{
    const QString name = displayName(runner);
    const QString detail = failureDetail(output);
    const QString lowerDetail = lowered(detail);

    // The first group that matches decides. A detail with both "401 unauthorized" and "stream
    // disconnected" is reported as a missing sign-in, not as a network problem.
    if (containsAnyMarker(signInMarkers(), lowerDetail)) {
        switch (runner) {
        case AIRunner::codex:
            return name +
                   QStringLiteral(" isn't signed in on this Mac. Open Terminal, run codex login, then try again.");
        case AIRunner::claude:
            return name + QStringLiteral(
                              " isn't signed in on this Mac. Open Terminal, run claude and sign in, then try again.");
        }
    }
    // Tested line by line, so "model" and the marker must share a line: "using model x" followed
    // by "file not found" does not match.
    for (const QString &line : splitOutputLines(lowerDetail)) {
        if (line.contains(QStringLiteral("model")) && containsAnyMarker(modelMarkers(), line)) {
            const QString subject = model ? quoted(*model) : QStringLiteral("The model");
            return subject + QStringLiteral(" isn't available to ") + name +
                   QStringLiteral(" on this Mac. Pick another model for the route, or leave it on the default.");
        }
    }
    if (containsAnyMarker(rateLimitMarkers(), lowerDetail)) {
        return name + QStringLiteral(" hit a usage or rate limit. Try again later.");
    }
    if (containsAnyMarker(networkMarkers(), lowerDetail)) {
        return name +
               QStringLiteral(" couldn't reach its service from this Mac. Check the Mac's connection and try again.");
    }

    // Lines that say "Error:" name the failure; whatever else the CLI printed only pushes them out of the sentence.
    QStringList tailLines;
    QStringList errorLines;
    // Starts again from the detail in its original case, as this text is shown. It needs redacting
    // here because the sentences above quote nothing from the output.
    for (const QString &line : splitOutputLines(redactSecrets(detail))) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (trimmed.isEmpty()) {
            continue;
        }
        tailLines.append(trimmed);
        if (trimmed.startsWith(QLatin1StringView("error:"), Qt::CaseInsensitive)) {
            errorLines.append(trimmed);
        }
    }
    // With "Error: bad flag" followed by five lines of usage help, only the error line is left to
    // quote.
    if (!errorLines.isEmpty()) {
        tailLines = errorLines;
    }
    const QString code = QString::number(exitCode);
    if (tailLines.isEmpty()) {
        return name + QStringLiteral(" exited with code ") + code + QStringLiteral(" without saying why.");
    }
    // Takes the last three lines: five lines start at index 2, and two lines would give -1, which
    // is raised to 0. The explicit type is needed because the literal 0 is an int and the size is
    // not.
    const QString tail = tailLines.mid(std::max<qsizetype>(0, tailLines.size() - 3)).join(QStringLiteral(" \u00B7 "));
    // The name and exit code come first, so a cut shortens the quoted lines.
    return cutToCharacters(name + QStringLiteral(" exited with code ") + code + QStringLiteral(": ") + tail,
                           SentenceLimit);
}

} // namespace tandro
