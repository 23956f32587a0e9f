// The fixed configuration of the backend client: where the project is, its publishable key, and the timing of
// requests and of the realtime connection.
#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tandro {

struct HttpRequest;

struct RealtimeOptions
{
    std::chrono::milliseconds heartbeatInterval{25000};
    std::chrono::milliseconds reconnectDelay{7000};
    std::chrono::milliseconds timeout{10000}; // a join or leave without a reply fails after this
    int maxRetryAttempts = 5;                 // reconnections in a row before the channels are given up
    std::chrono::milliseconds disconnectOnNoSubscriptionsDelay{50000};
    bool disconnectOnSessionLoss = true;

    bool operator==(const RealtimeOptions &) const = default;
};

struct BackendConfig
{
    QUrl projectURL;        // e.g. https://<ref>.supabase.co, or the local service's http://127.0.0.1:<port>
    QString publishableKey; // sent as "apikey" with every request
    std::chrono::milliseconds requestTimeout{60000};
    RealtimeOptions realtime;

    bool operator==(const BackendConfig &) const = default;

    // The project URL with `path` ("/rest/v1/tasks") appended after exactly one slash.
    QUrl endpoint(QStringView path) const;
    // Sets the publishable key as "apikey" and the bearer: the access token when there is one, else (signed out) the
    // key itself when it is a legacy JWT. The newer "sb_publishable_" keys are not tokens and never go out as a bearer.
    void authorize(HttpRequest &request, const std::optional<QString> &accessToken) const;
};

} // namespace tandro
