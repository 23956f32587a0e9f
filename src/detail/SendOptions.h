// The per-send options of the delegation composer as plain values: the overrides the typed texts make, the model
// and effort choices a route's Mac reports, the hint under the parameters field, and the composer's wording that
// depends on the route (placeholders, the options chip's tooltip).
#pragma once

#include "model/delegation/DelegateListener.h"
#include "model/delegation/DelegateOverrides.h"
#include "model/delegation/Webhook.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tandro {

// The overrides as typed: model and effort untouched, the parameters parsed (an empty map when they do not parse,
// with `paramsParsed` false). Trimming, lower-casing and dropping blank pairs happen when the send is checked and
// built.
struct CurrentOverrides
{
    DelegateOverrides overrides;
    bool paramsParsed = true;

    bool operator==(const CurrentOverrides &) const = default;
};
CurrentOverrides currentOverrides(const QString &model, const QString &effort, const QString &params);

// Sending is held back: a send in flight, parameters that do not parse, or options the route's kind refuses.
bool sendBlocked(bool sending, const CurrentOverrides &current, Webhook::Kind kind);

// The line under the parameters field: the parse problem, else the check's problem (both in red), else the quiet
// reminder of what the options are for.
struct OptionsHint
{
    QString text;
    bool isError = false;

    bool operator==(const OptionsHint &) const = default;
};
OptionsHint optionsHint(const CurrentOverrides &current, Webhook::Kind kind);

// One entry of the Models menu: the model's name shown, its id set.
struct ModelChoice
{
    QString id;
    QString name;

    bool operator==(const ModelChoice &) const = default;
};

// The Models menu: the CLI's models as the route's Mac reports them, without the "default" entry. Empty for a URL
// route, without a Mac, or when the Mac has not reported the route's CLI.
QList<ModelChoice> modelChoices(const Webhook &route, const std::optional<DelegateListener> &mac);
// The Efforts menu: the efforts of the model the send would use (the typed model when not blank, else the route's,
// else "default"), looked up in the CLI's full list; empty when it is not there.
QList<QString> effortChoices(const Webhook &route, const std::optional<DelegateListener> &mac,
                             const QString &typedModel);

namespace composerTexts {

// "Instructions for <route> (optional)", or "What <route> should do next (optional)" for a follow-up.
QString instructionsPlaceholder(const QString &routeName, bool isFollowUp);
// "Model — <route's model>" or "Model — route default"; "Effort — <route's effort>" or "Effort — default".
QString modelPlaceholder(const Webhook &route);
QString effortPlaceholder(const Webhook &route);
inline constexpr QStringView ParamsPlaceholder{u"Parameters — branch=main, ticket=BRV-7"}; // not Latin-1: the dash
// The options chip's tooltip: parameters, and model and effort for a Mac route.
QString optionsTooltip(Webhook::Kind kind);

} // namespace composerTexts

} // namespace tandro
