// A route: where a delegated task goes, a row of "webhooks"; its one-line target label; and the error the
// delegation operations throw.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/DelegationCoding.h"
#include "platform/EnumWords.h"
#include "platform/Errors.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// A failure of a delegation operation (a refused request, invalid send options, a refused folder); its message is
// the sentence shown to the user as it stands.
class DelegationError : public AppError
{
public:
    using AppError::AppError;
};

// One route. Decoding is lenient where the route list needs it: only a missing "id" or "name", a malformed UUID or
// timestamp, or a value of the wrong type fails the row; every other gap takes its default (see fromJson).
struct Webhook
{
    enum class Kind { url, mac };

    QUuid id;
    QUuid userId;
    QString name;
    QString url; // empty when the row has none
    double position = 0;
    std::optional<QDateTime> lastUsedAt;
    QDateTime createdAt;
    Kind kind = Kind::url;
    std::optional<AIRunner> runner;
    std::optional<QString> model;
    std::optional<QString> effort;
    std::optional<QUuid> listenerId; // absent: not tied to one Mac
    ParamMap params;
    std::optional<QString> secretHint; // only a hint; the secret itself is never stored

    bool operator==(const Webhook &) const = default;

    // Missing (or null) "user_id" takes a fresh random UUID, "url" the empty text, "position" 0, "created_at" the
    // current time; "kind" is mac only for exactly "mac"; "runner" is a runner only for an exact runner word;
    // "params" that is not an object of texts becomes the empty map.
    static Webhook fromJson(const QJsonObject &json);
    // Absent optionals are left out; "params" is always written.
    QJsonObject toJson() const;

    // Where the route's work goes, in one line: a URL route's host without "www."; a Mac route's runner, model and
    // effort joined by " · ", then " on " and the Mac's name (or "your Mac").
    QString targetLabel(const std::optional<QString> &macName) const;
};

inline constexpr EnumWords<Webhook::Kind, 2> WebhookKindWords{{{
    {Webhook::Kind::url, QLatin1StringView("url")},
    {Webhook::Kind::mac, QLatin1StringView("mac")},
}}};

inline QString toWire(Webhook::Kind value)
{
    return WebhookKindWords.text(value);
}
inline std::optional<Webhook::Kind> webhookKindFromWire(QStringView word)
{
    return WebhookKindWords.fromWord(word);
}

std::size_t qHash(const Webhook &route, std::size_t seed = 0);

} // namespace tandro
