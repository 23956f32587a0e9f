// Handing tasks to agents: POST delegate (now, at a time, or once the task's blocker is done), the posts to URL
// routes, the scheduled-send runner with POST delegations/run to nudge it, and the expiry of queued work no Mac took
// within a day. Lives on the service's worker thread, made once per start.
#pragma once

#include "service/RateLimiter.h"

#include "model/delegation/DelegateOverrides.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tandro::service {

class CrossUser;
class HttpRouter;
class RouteCredentials;
class Rows;
class Scheduler;

class Delegations
{
public:
    // `sharedUse`: URL routes may post only to public addresses (ServiceOptions::sharedUse).
    Delegations(Rows &rows, CrossUser &crossUser, RouteCredentials &credentials, bool sharedUse);
    ~Delegations(); // drops the posts under way without finishing them

    // POST delegate with the user's access token; POST delegations/run with no credentials at all.
    void install(HttpRouter &router);
    // Adds the runner of scheduled sends and the expiry of queued work to `scheduler`, which must outlive their
    // use here (delegations/run runs the sends pass through it).
    void schedule(Scheduler &scheduler);
    void pruneLimits();

    // Sends every scheduled send that is due, each once: a send is taken with a guarded pending → sending update,
    // so a second pass, however it overlaps the first, finds nothing left to take.
    void sendDue();
    // Ends queued work whose day is up: "expired", with its event, and the task back to "todo".
    void expireQueued();
    // Fails the sends a stopped service left under way, whose outcome nobody knows: the user sees the failure and
    // may schedule them again, where left "sending" they would never go and never could be re-armed.
    void failInterruptedSends();

    static constexpr std::chrono::seconds SendsPeriod{15};
    static constexpr std::chrono::seconds ExpiryPeriod{60};
    static constexpr std::chrono::seconds PostTimeLimit{10};
    // Nudges of the sends pass one client address may make per minute; more are answered alike and do nothing.
    static constexpr int NudgesPerMinute = 10;

private:
    // What became of handing a task to its route.
    struct Delivery
    {
        std::optional<QString> error; // the sentence of a failure
        QJsonObject answer;           // the delegate answer, on success
    };
    using Delivered = std::function<void(Delivery)>;

    void delegate(const QString &userId, const QJsonObject &body, const std::function<void(int, QJsonObject)> &answer);
    void deliver(const QString &userId, const QJsonObject &task, const QJsonObject &route, const QString &message,
                 const DelegateOverrides &overrides, const QString &source, Delivered done);
    void postToRoute(const QString &userId, const QJsonObject &task, const QJsonObject &route, const QString &message,
                     const DelegateOverrides &overrides, Delivered done);
    void sendOne(const QString &userId, const QString &sendId);

    Rows &m_rows;
    CrossUser &m_crossUser;
    RouteCredentials &m_credentials;
    bool m_sharedUse;
    Scheduler *m_scheduler = nullptr;
    std::unique_ptr<QObject> m_posts; // parent of the posts under way
    RateLimiter m_nudges{NudgesPerMinute, std::chrono::seconds(60)};
};

} // namespace tandro::service
