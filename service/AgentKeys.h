// Agent keys ("Bearer bv_…") as credentials of the agent API: finding the key a request presents, and what a key
// may do here besides opening hosted files: add a draft task to its owner's account.
#pragma once

#include "service/HttpServer.h"

#include <QString>

#include <optional>

namespace tandro::service {

class CrossUser;
class HttpRouter;
class Rows;

// The key a request came with and whose account it acts for.
struct AgentKeyCaller
{
    QString keyId;  // lower case
    QString userId; // lower case
    QString name;
};

// Lives on the service's worker thread, made once per start.
class AgentKeys
{
public:
    AgentKeys(Rows &rows, const CrossUser &crossUser);

    // The key whose SHA-256 is that of the request's bearer, when the bearer is an agent key ("bv_…"); nothing for
    // any other or no bearer. A revoked key is gone with its row, so it fails from the moment it is deleted. Marks
    // the key used.
    std::optional<AgentKeyCaller> callerOf(const HttpRequest &request);

    // POST /api/agent/tasks with an agent key: {"title", "notes"?} becomes a "draft" task made by the agent, with
    // the key's id and name, and its history row; answers 201 {"task": row}.
    void install(HttpRouter &router);

private:
    Rows &m_rows;
    const CrossUser &m_crossUser;
};

} // namespace tandro::service
