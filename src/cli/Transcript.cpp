// Transcript lines and session ids from the agent CLIs' JSON events.
#include "cli/Transcript.h"

#include "cli/OutputText.h"
#include "model/delegation/DelegationCoding.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonArray>

#include <algorithm>

namespace tandro {
namespace {

// Turns parsed CLI events into short labelled lines for a reader, and picks the session id out of
// a raw line. eventTranscriptLines branches on the event's type: messages of Claude Code go block
// by block through contentBlockLine, and completed Codex items go through itemLines. Longer quoted
// texts pass through clipTranscriptLine before the label is put in front, so a label is not lost
// to a cut. Nothing is remembered between calls, so each event is read on its own and the caller
// keeps the order.
constexpr QLatin1StringView KeyThreadId("thread_id"), KeyText("text"), KeyCommand("command"),
    KeyOutput("aggregated_output"), KeyChanges("changes"), KeyTool("tool"), KeyServer("server"), KeyItems("items"),
    KeyThinking("thinking"), KeyInput("input"), KeyCompleted("completed");

// Nothing but spaces, tabs and line breaks.
bool isBlank(const QString &text)
{
    // An empty text counts as blank too, since all_of over no characters is true.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || coding::isLineBreak(c); });
}

// A finished command reads like "Ran ls (exit 0) → a.txt b.txt". Command and output are clipped
// separately, so a long command can't push the output out of the line.
QString commandLine(const QJsonObject &item)
{
    QString line =
        QStringLiteral("Ran ") + clipTranscriptLine(json::lenientString(item, KeyCommand, QStringLiteral("a command")));
    if (const auto exitCode = json::lenientInt(item, KeyExitCode)) {
        line += QStringLiteral(" (exit ") + QString::number(*exitCode) + u')';
    }
    const std::optional<QString> output = json::lenientString(item, KeyOutput);
    // Without this test a silent command would end in an arrow that points at nothing.
    if (output && !isBlank(*output)) {
        line += QStringLiteral(" \u2192 ") + clipTranscriptLine(*output);
    }
    return line;
}

QStringList itemLines(const QJsonObject &event)
{
    const std::optional<QJsonObject> item = json::lenientObject(event, KeyItem);
    // The type is read only from an item that exists, so once the type is known to be present, the
    // item is too. The dereferences of item below, also those in textLine, rely on this.
    const std::optional<QString> type = item ? json::lenientString(*item, KeyType) : std::nullopt;
    if (!type) {
        return {};
    }
    // A missing text gives no line at all, not a lead with nothing behind it. The lambda holds a
    // reference to the local item and must not outlive this call.
    const auto textLine = [&item](const QString &lead, QLatin1StringView key) -> QStringList {
        if (const auto text = json::lenientString(*item, key)) {
            return {lead + clipTranscriptLine(*text)};
        }
        return {};
    };
    if (*type == u"agent_message") {
        return textLine(QStringLiteral("Agent: "), KeyText);
    }
    if (*type == u"reasoning") {
        return textLine(QStringLiteral("Agent (thinking): "), KeyText);
    }
    if (*type == u"command_execution") {
        return {commandLine(*item)};
    }
    // A missing list of changes is treated like an empty one: the line is still written, with no
    // paths after the lead.
    if (*type == u"file_change") {
        return {QStringLiteral("Changed files: ") +
                changedFilePaths(json::lenientObjectList(*item, KeyChanges).value_or(QList<QJsonObject>()))
                    .join(QStringLiteral(", "))};
    }
    if (*type == u"mcp_tool_call") {
        // With neither name present the line reads "Agent used a tool (MCP)".
        return {QStringLiteral("Agent used ") + json::lenientString(*item, KeyTool, QStringLiteral("a tool")) +
                QStringLiteral(" (") + json::lenientString(*item, KeyServer, QStringLiteral("MCP")) + u')'};
    }
    // Two steps, the first done, give "Plan: [x] Read; [ ] Write".
    if (*type == u"todo_list") {
        QStringList todos;
        for (const QJsonObject &todo : json::lenientObjectList(*item, KeyItems).value_or(QList<QJsonObject>())) {
            todos.append(todoLine(todo));
        }
        return {QStringLiteral("Plan: ") + todos.join(QStringLiteral("; "))};
    }
    if (*type == u"error") {
        return textLine(QStringLiteral("Error: "), KeyMessage);
    }
    return {};
}

QString toolInput(const QJsonObject &block)
{
    // Qt keeps object keys sorted and leaves "/" unescaped, which is the form transcripts show.
    const QJsonValue input = block.value(KeyInput);
    // Input that is absent or neither an object nor an array gives empty text, and the tool_use
    // line then ends after its colon.
    if (input.isObject()) {
        return QString::fromUtf8(json::compact(input.toObject()));
    }
    if (input.isArray()) {
        return QString::fromUtf8(json::compact(input.toArray()));
    }
    return QString();
}

QString toolResultContent(const QJsonObject &block)
{
    const QJsonValue content = block.value(KeyContent);
    if (content.isString()) {
        return content.toString();
    }
    // Content can be one string or a list of parts. Parts without a "text" string are passed over,
    // and the remaining texts are joined with single spaces.
    if (const auto parts = json::lenientObjectList(block, KeyContent)) {
        QStringList texts;
        for (const QJsonObject &part : *parts) {
            if (const auto text = json::lenientString(part, KeyText)) {
                texts.append(*text);
            }
        }
        return texts.join(u' ');
    }
    return QString();
}

} // namespace

QString clipTranscriptLine(const QString &text)
{
    // Line feeds are replaced before trimming, so those at the ends vanish as spaces do: "\n ok\n"
    // becomes "ok". The cut comes last, so the limit is spent on text that stays. The replacement
    // works on a copy because it changes the string in place.
    return cutToCharacters(trimSpacesAndTabs(QString(text).replace(u'\n', u' ')), TranscriptLineLimit);
}

std::optional<QString> sessionIdFromEvent(const QString &line, AIRunner runner)
{
    // This rules out ordinary output without the cost of a parse. The line isn't trimmed first, so
    // a leading space also means no id.
    if (!line.startsWith(u'{')) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> event = parseJsonObjectLine(line);
    if (!event) {
        return std::nullopt;
    }
    const std::optional<QString> type = json::lenientString(*event, KeyType);
    std::optional<QString> id;
    switch (runner) {
    case AIRunner::codex:
        // An absent type compares unequal to the literal, so it needs no test of its own.
        if (type == u"thread.started") {
            id = json::lenientString(*event, KeyThreadId);
        }
        break;
    case AIRunner::claude:
        if (type == u"system" && json::lenientString(*event, KeySubtype) == u"init") {
            id = json::lenientString(*event, KeySessionId);
        }
        break;
    }
    // Ids of both CLIs pass this one gate. An id such as "-abc" is refused, since the first
    // character must be a letter or digit.
    if (!id || !matchesSessionIdPattern(*id)) {
        return std::nullopt;
    }
    return id;
}

QStringList eventTranscriptLines(const QJsonObject &event)
{
    const std::optional<QString> type = json::lenientString(event, KeyType);
    if (!type) {
        return {};
    }
    if (*type == u"user" || *type == u"assistant") {
        const std::optional<QJsonObject> message = json::lenientObject(event, KeyMessage);
        // A user message whose content is a plain string is what was sent to the agent; one with a
        // list of blocks goes on to the loop below. For an assistant message, just the list form
        // is read.
        if (*type == u"user" && message) {
            if (const auto content = json::lenientString(*message, KeyContent)) {
                return {QStringLiteral("Sent to the agent: ") + clipTranscriptLine(*content)};
            }
        }
        const auto blocks = message ? json::lenientObjectList(*message, KeyContent) : std::nullopt;
        if (!blocks) {
            return {};
        }
        // The prefix labels text blocks alone, so a text block inside a user event reads as a tool
        // result.
        const QString prefix = *type == u"assistant" ? QStringLiteral("Agent") : QStringLiteral("Tool result");
        QStringList lines;
        for (const QJsonObject &block : *blocks) {
            if (auto line = contentBlockLine(block, prefix)) {
                lines.append(std::move(*line));
            }
        }
        return lines;
    }
    if (*type == u"result") {
        if (const auto result = json::lenientString(event, KeyResult)) {
            return {QStringLiteral("Final reply: ") + clipTranscriptLine(*result)};
        }
        return {};
    }
    if (*type == u"error") {
        if (const auto message = json::lenientString(event, KeyMessage)) {
            return {QStringLiteral("Error: ") + clipTranscriptLine(*message)};
        }
        return {};
    }
    // Other item events reach the empty return below, so an item still in progress adds no line.
    if (*type == u"item.completed") {
        return itemLines(event);
    }
    return {};
}

std::optional<QString> contentBlockLine(const QJsonObject &block, const QString &prefix)
{
    const std::optional<QString> type = json::lenientString(block, KeyType);
    if (!type) {
        return std::nullopt;
    }
    if (*type == u"text") {
        const std::optional<QString> text = json::lenientString(block, KeyText);
        if (!text || isBlank(*text)) {
            return std::nullopt;
        }
        return prefix + QStringLiteral(": ") + clipTranscriptLine(*text);
    }
    if (*type == u"thinking") {
        const std::optional<QString> thinking = json::lenientString(block, KeyThinking);
        if (!thinking || isBlank(*thinking)) {
            return std::nullopt;
        }
        // The label is fixed here; the prefix passed in plays no part for thinking.
        return QStringLiteral("Agent (thinking): ") + clipTranscriptLine(*thinking);
    }
    if (*type == u"tool_use") {
        // The input is clipped by itself, so the tool's name stays whole however long the input
        // is.
        return QStringLiteral("Agent used ") + json::lenientString(block, KeyName, QStringLiteral("a tool")) +
               QStringLiteral(": ") + clipTranscriptLine(toolInput(block));
    }
    if (*type == u"tool_result") {
        // A result with no readable content still gives its label, unlike a blank text block,
        // which gives nothing.
        return QStringLiteral("Tool result: ") + clipTranscriptLine(toolResultContent(block));
    }
    return std::nullopt;
}

QString todoLine(const QJsonObject &item)
{
    // An absent flag is not equal to true, so the step shows as open.
    const QString mark =
        json::lenientBool(item, KeyCompleted) == true ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    return mark + json::lenientString(item, KeyText, QString());
}

QStringList changedFilePaths(const QList<QJsonObject> &changes)
{
    QStringList paths;
    // Changes without a path are skipped, and a path that occurs twice is listed twice.
    for (const QJsonObject &change : changes) {
        if (const auto path = json::lenientString(change, KeyPath)) {
            paths.append(*path);
        }
    }
    return paths;
}

} // namespace tandro
