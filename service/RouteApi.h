// Routes through the agent API: creating and changing a route (checked by the same rules as the app's route
// editor), minting a Mac route's inbound token, setting or deleting a URL route's signing secret, and the inbound
// path where a token queues work for its route.
#pragma once

#include "service/RateLimiter.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace tandro::service {

class HttpRouter;
class RouteCredentials;
class Rows;

// Lives on the service's worker thread, made once per start.
class RouteApi
{
public:
    // `baseUrl` answers the service's own address (its idea of the web site), which the inbound URL starts with.
    RouteApi(Rows &rows, RouteCredentials &credentials, std::function<QUrl()> baseUrl);

    // POST webhooks, PATCH webhooks/<id>, POST webhooks/<id>/token, PUT and DELETE webhooks/<id>/secret with the
    // user's access token; POST inbound/<id> with the route's token. Refusals are {"error": sentence}: 400 for a
    // request the rules refuse, 401 for a missing or wrong token, 404 for a route that isn't the caller's.
    void install(HttpRouter &router);
    // Forgets counts of inbound posts that have aged out.
    void pruneLimits();

    // Inbound posts one client address may make per minute, right token or wrong.
    static constexpr int InboundPerMinute = 60;
    // Inbound posts one route takes per minute with its token, from every address together.
    static constexpr int InboundPerRoutePerMinute = 60;

private:
    Rows &m_rows;
    RouteCredentials &m_credentials;
    std::function<QUrl()> m_baseUrl;
    RateLimiter m_inbound{InboundPerMinute, std::chrono::seconds(60)};
    RateLimiter m_inboundPerRoute{InboundPerRoutePerMinute, std::chrono::seconds(60)};
};

} // namespace tandro::service
