// One send's overrides of a route's model, effort and parameters, and the twin checks of those overrides and of a
// route being created or edited, each answering with the first problem as a sentence for the user.
#pragma once

#include "model/delegation/DelegationCoding.h"
#include "model/delegation/RouteDraft.h"
#include "model/delegation/Webhook.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace tandro {

// Empty texts and an empty map mean no override.
struct DelegateOverrides
{
    QString model;
    QString effort;
    ParamMap params; // for this send only; the route keeps its own

    bool operator==(const DelegateOverrides &) const = default;
};

// The parameters trimmed (names and values, of spaces and tabs), without pairs whose name or value is then empty.
// When two names become equal after trimming, the one that sorts last before trimming wins.
ParamMap cleanParams(const ParamMap &params);

// The first problem of sending these overrides to a route of `kind`, or nothing when they may be sent. Model and
// effort only apply to Mac routes; the effort is lower-cased before the check; parameters are checked after
// cleaning, names in ascending order, values up to 1000 characters, at most 20 of them.
std::optional<QString> validateSendOptions(const DelegateOverrides &overrides, Webhook::Kind kind);

// The first problem of a route draft, or nothing: a name is required; a Mac route's model and effort (the effort
// taken as typed) must be well formed; parameter names must be well formed and not look like credentials; at most
// 20 parameters. A URL route's model and effort are not looked at, values are not measured.
std::optional<QString> validateRouteDraft(const RouteDraft &draft);

// The whole-text checks behind both validations. Each requires the entire text to match, so a trailing line break
// is refused (these texts reach command lines and environment names).
bool isValidModelId(const QString &model);
bool isValidEffort(const QString &effort);
bool isValidParamName(const QString &name);
// A name that contains a credential-like word (secret, token, password, api key...).
bool looksLikeCredential(const QString &name);

std::size_t qHash(const DelegateOverrides &overrides, std::size_t seed = 0);

} // namespace tandro
