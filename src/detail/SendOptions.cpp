// The composer's per-send options as values: overrides, menus from the Mac's health, the hint and the wording.
#include "detail/SendOptions.h"

#include "model/delegation/DelegateOutcome.h"
#include "platform/Text.h"

namespace tandro {
namespace {

// Turns the typed model, effort and parameters of one send into overrides, and derives from them
// whether the send may go and what the hint says. The block and the hint both look at the parse
// result first and the option check second, so a block for either reason comes with an error hint.
// The menus take another path: they find the route's runner in its Mac's health report and read
// models and efforts from there. Nothing is kept between calls, so a caller asks again whenever an
// input changes.
constexpr QLatin1StringView DefaultModel("default");

// The CLI of the route's runner on its Mac, when the Mac has reported it.
const CLIHealth *routeCLI(const Webhook &route, const std::optional<DelegateListener> &mac)
{
    if (!route.runner || !mac) {
        return nullptr;
    }
    const std::optional<CLIHealth> &health = mac->health.entry(*route.runner);
    return health ? &*health : nullptr;
}

} // namespace

CurrentOverrides currentOverrides(const QString &model, const QString &effort, const QString &params)
{
    // A failed parse leaves an empty map, which looks the same as no parameters at all. The flag
    // keeps the two apart, so test it before using the overrides.
    const std::optional<ParamMap> parsed = parseParams(params);
    return {DelegateOverrides{model, effort, parsed.value_or(ParamMap())}, parsed.has_value()};
}

bool sendBlocked(bool sending, const CurrentOverrides &current, Webhook::Kind kind)
{
    // The option check comes last because after a failed parse it would judge an empty map instead
    // of what was typed.
    return sending || !current.paramsParsed || validateSendOptions(current.overrides, kind).has_value();
}

OptionsHint optionsHint(const CurrentOverrides &current, Webhook::Kind kind)
{
    if (!current.paramsParsed) {
        return {QStringLiteral("Write parameters as name=value, separated by commas."), true};
    }
    if (const std::optional<QString> problem = validateSendOptions(current.overrides, kind)) {
        return {*problem, true};
    }
    return {QStringLiteral("Only for this send; the route keeps its own. Never put a credential in a parameter."),
            false};
}

QList<ModelChoice> modelChoices(const Webhook &route, const std::optional<DelegateListener> &mac)
{
    QList<ModelChoice> choices;
    if (const CLIHealth *cli = routeCLI(route, mac)) {
        for (const CLIModel &model : cli->models) {
            if (model.id != DefaultModel) {
                choices.append({model.id, model.name});
            }
        }
    }
    return choices;
}

QList<QString> effortChoices(const Webhook &route, const std::optional<DelegateListener> &mac,
                             const QString &typedModel)
{
    const CLIHealth *cli = routeCLI(route, mac);
    if (cli == nullptr) {
        return {};
    }
    // A text of only spaces or tabs counts as not typed: with two spaces typed and a route model
    // "x", the efforts of "x" are looked up.
    QString wanted = trimSpacesAndTabs(typedModel).isEmpty() ? route.model.value_or(QString()) : typedModel;
    if (wanted.isEmpty()) {
        // The Models menu leaves this id out, but the search below runs over the CLI's own list,
        // so the entry is still found when the Mac reports it.
        wanted = DefaultModel;
    }
    for (const CLIModel &model : cli->models) {
        if (model.id == wanted) {
            return model.efforts;
        }
    }
    return {};
}

namespace composerTexts {

QString instructionsPlaceholder(const QString &routeName, bool isFollowUp)
{
    return isFollowUp ? QStringLiteral("What ") + routeName + QStringLiteral(" should do next (optional)")
                      : QStringLiteral("Instructions for ") + routeName + QStringLiteral(" (optional)");
}

QString modelPlaceholder(const Webhook &route)
{
    return QStringLiteral("Model — ") + route.model.value_or(QStringLiteral("route default"));
}

QString effortPlaceholder(const Webhook &route)
{
    return QStringLiteral("Effort — ") + route.effort.value_or(QStringLiteral("default"));
}

QString optionsTooltip(Webhook::Kind kind)
{
    return kind == Webhook::Kind::mac ? QStringLiteral("Options for this send: parameters, model and effort")
                                      : QStringLiteral("Options for this send: parameters");
}

} // namespace composerTexts

} // namespace tandro
