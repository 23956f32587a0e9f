// The web site's agent API under /api/agent, as the app calls it with the user's access token: the one route table
// every agent route joins, its answers in the API's own form, and its first route, the deletion of the caller's
// account.
#pragma once

#include "service/HttpRouter.h"
#include "service/HttpServer.h"

#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>

namespace tandro::service {

class Rows;

// A refusal of an agent route, answered with `status` and {"error": sentence}: 400 a request that fails validation,
// 401 no valid access token, 404 an unknown id or another user's object (never told apart, so nobody learns what
// others have), 413 a body too large, 429 too many requests, 502 a failure of something the service called out to.
class AgentApiError : public std::runtime_error
{
public:
    AgentApiError(int status, const QString &sentence);

    int status() const { return m_status; }
    QString sentence() const { return m_sentence; }

private:
    int m_status;
    QString m_sentence;
};

// A request that fails validation (400).
AgentApiError badRequest(const QString &sentence);

// {"error": sentence} with `status`: every failing answer of the agent API has this shape, all values strings.
HttpResponse agentError(int status, const QString &sentence);

// Lives on the service's worker thread, made once per start.
class AgentApi
{
public:
    static inline const QString Prefix = QStringLiteral("/api/agent");

    explicit AgentApi(Rows &rows);

    // The table under /api/agent, answering the router's own refusals (no or a bad token, a malformed body, an
    // unknown path) in the API's form. Routes take the caller's access token (RouteAuth::user) unless they say
    // otherwise; a handler made with `handler` answers an AgentApiError it throws in the same form.
    static RouteTable &table(HttpRouter &router);
    static RouteHandler handler(std::function<HttpResponse(const RouteRequest &request)> answer);

    // Adds this API's routes.
    void install(HttpRouter &router);

    // Forgets a user's data kept outside the REST tables (the auth user with its sessions, stored files, the
    // onboarding mark...), inside the deletion's transaction; what it returns (may be empty) runs after the
    // deletion is committed, for what a rollback could not bring back, such as files on disk.
    using AccountEraser = std::function<std::function<void()>(const QString &userId)>;
    void addAccountEraser(AccountEraser eraser);

    // Deletes the account: every row of the user in every REST table (each a DELETE change to the user's realtime
    // channels), then what the erasers keep, all in one transaction. Throws SqlError, and then nothing is deleted.
    void deleteAccount(const QString &userId);

private:
    Rows &m_rows;
    std::vector<AccountEraser> m_erasers;
};

} // namespace tandro::service
