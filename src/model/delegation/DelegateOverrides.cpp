// Send options and route draft validation.
#include "model/delegation/DelegateOverrides.h"

#include "platform/Hashing.h"
#include "platform/Text.h"

#include <QRegularExpression>

namespace tandro {
namespace {

// Checks the model, effort and parameters of a single send or of a route draft, and answers with a
// sentence for the first problem found or with nothing. Both validators use the same small
// predicates over the patterns below, so a rule changed there changes both. They differ in
// preparation: a send's parameters are cleaned first, a draft's are judged as they stand. The
// order of the checks decides which sentence the user sees.
constexpr int MaxParams = 20;
// Exactly 1000 passes. The sentence in validateSendOptions spells the number out, so change both
// together.
constexpr int MaxValueLength = 1000;

// Whole-text patterns: QRegularExpression::anchoredPattern wraps them in \A(?:...)\z, which (unlike "^...$") does
// not let a final line break through. One compiled set per thread: the CLI layer checks model ids, efforts and
// parameter names off the main thread too, and a pattern compiles lazily on its first match.
const QRegularExpression &modelPattern()
{
    // The first character must be a letter or digit, so a text starting with "-" cannot pass for a
    // model id; up to 79 more make 80 at most.
    thread_local const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([A-Za-z0-9][A-Za-z0-9._:/\[\]-]{0,79})")));
    return pattern;
}

const QRegularExpression &effortPattern()
{
    thread_local const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z]{1,16}")));
    return pattern;
}

const QRegularExpression &paramNamePattern()
{
    thread_local const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_]{0,39}")));
    return pattern;
}

const QRegularExpression &credentialPattern()
{
    // Searched for anywhere in the name, not anchored: "max_tokens" is a well-formed name but is
    // refused because it contains "token". Only lower case matches, which suffices in the
    // validators since isValidParamName has refused capitals by then.
    thread_local const QRegularExpression pattern(
        QStringLiteral("(secret|token|password|passwd|api_?key|apikey|bearer|credential|private_?key)"));
    return pattern;
}

bool matchesWhole(const QRegularExpression &pattern, const QString &text)
{
    return pattern.match(text).hasMatch();
}

QString wrongKindSentence()
{
    return QStringLiteral("Model and effort only apply to Claude Code or Codex routes.");
}
QString badModelSentence()
{
    return QStringLiteral("A model id is letters, digits and . _ : / - [ ] \u2014 like opus or gpt-6-sol.");
}
QString badEffortSentence()
{
    return QStringLiteral("An effort is one lowercase word, like high.");
}
QString badNameSentence(const QString &name)
{
    return quoted(name) + QStringLiteral(" \u2014 parameter names are lowercase letters, digits and _.");
}
QString tooManySentence()
{
    // The 20 is fixed text and must follow MaxParams.
    return QStringLiteral("At most 20 parameters.");
}

} // namespace

bool isValidModelId(const QString &model)
{
    return matchesWhole(modelPattern(), model);
}

bool isValidEffort(const QString &effort)
{
    return matchesWhole(effortPattern(), effort);
}

bool isValidParamName(const QString &name)
{
    return matchesWhole(paramNamePattern(), name);
}

bool looksLikeCredential(const QString &name)
{
    return credentialPattern().match(name).hasMatch();
}

ParamMap cleanParams(const ParamMap &params)
{
    ParamMap cleaned;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QString name = coding::trimBlanks(it.key());
        const QString value = coding::trimBlanks(it.value());
        if (name.isEmpty() || value.isEmpty()) {
            continue;
        }
        cleaned.insert(name, value);
    }
    return cleaned;
}

std::optional<QString> validateSendOptions(const DelegateOverrides &overrides, Webhook::Kind kind)
{
    const QString model = coding::trimBlanks(overrides.model);
    // Lower-cased only for the check: "High" passes, yet the overrides still hold it as typed.
    const QString effort = coding::trimBlanks(overrides.effort).toLower();
    // Asked before the formats, so a malformed model on another kind of route gets the sentence
    // about the kind. Blank texts mean no override and pass.
    if (kind != Webhook::Kind::mac && (!model.isEmpty() || !effort.isEmpty())) {
        return wrongKindSentence();
    }
    if (!model.isEmpty() && !isValidModelId(model)) {
        return badModelSentence();
    }
    if (!effort.isEmpty() && !isValidEffort(effort)) {
        return badEffortSentence();
    }
    const ParamMap params = cleanParams(overrides.params);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QString &name = it.key();
        if (!isValidParamName(name)) {
            return badNameSentence(name);
        }
        if (looksLikeCredential(name)) {
            return quoted(name) +
                   QStringLiteral(" looks like a credential. Put it in the route's secret, not a parameter.");
        }
        if (graphemeCount(it.value()) > MaxValueLength) {
            return quoted(name) + QStringLiteral(" is longer than 1000 characters.");
        }
    }
    // Counts what is left after cleaning: 21 differently named pairs, one with a blank value, are
    // 20 and pass.
    if (params.size() > MaxParams) {
        return tooManySentence();
    }
    return std::nullopt;
}

std::optional<QString> validateRouteDraft(const RouteDraft &draft)
{
    if (trimWhitespace(draft.name).isEmpty()) {
        return QStringLiteral("Give it a name.");
    }
    if (draft.kind == Webhook::Kind::mac) {
        const QString model = coding::trimBlanks(draft.model);
        if (!model.isEmpty() && !isValidModelId(model)) {
            return badModelSentence();
        }
        // Neither trimmed nor lower-cased, so " high" and "High" are refused here though
        // validateSendOptions takes both.
        if (!draft.effort.isEmpty() && !isValidEffort(draft.effort)) {
            return badEffortSentence();
        }
    }
    // Taken uncleaned: a name with a trailing space is refused, and a pair with an empty value
    // still counts toward the limit.
    for (auto it = draft.params.constBegin(); it != draft.params.constEnd(); ++it) {
        const QString &name = it.key();
        if (!isValidParamName(name)) {
            return badNameSentence(name);
        }
        if (looksLikeCredential(name)) {
            return quoted(name) + QStringLiteral(" looks like a credential. Use the route's secret for that.");
        }
    }
    if (draft.params.size() > MaxParams) {
        return tooManySentence();
    }
    return std::nullopt;
}

std::size_t qHash(const DelegateOverrides &overrides, std::size_t seed)
{
    // The map is sorted, so equal overrides feed their pairs in the same order and hash alike.
    return qHashMulti(seed, overrides.model, overrides.effort,
                      qHashRange(overrides.params.constKeyValueBegin(), overrides.params.constKeyValueEnd()));
}

} // namespace tandro
