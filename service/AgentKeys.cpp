// Agent-key credentials and the draft tasks agents add.
#include "service/AgentKeys.h"

#include "platform/JsonKeys.h"
#include "service/AgentApi.h"
#include "service/Auth.h"
#include "service/CrossUser.h"
#include "service/HttpRouter.h"
#include "service/Rows.h"
#include "service/Secrets.h"
#include "service/Timestamp.h"

#include <QUuid>

#include <any>

namespace tandro::service {
namespace {

// Checks agent keys and turns a posted title and notes into a draft task in the account of the
// key's owner. The route's admit step calls callerOf with the request head and keeps the caller it
// finds in the request's context, from which the handler takes the account and the key's name. The
// handler checks the body first, then inserts the task and its history row in one write on Rows,
// so neither is stored without the other.
QString newRowId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

AgentKeys::AgentKeys(Rows &rows, const CrossUser &crossUser)
    : m_rows(rows)
    , m_crossUser(crossUser)
{}

std::optional<AgentKeyCaller> AgentKeys::callerOf(const HttpRequest &request)
{
    const QByteArray bearer = Auth::bearerOf(request);
    // The prefix and the length are tested before hashing, so other credentials cost no lookup; a
    // bearer of exactly 200 bytes still passes.
    if (!bearer.startsWith("bv_") || bearer.size() > 200) {
        return std::nullopt;
    }
    const auto owner = m_crossUser.agentKeyByHash(sha256Hex(bearer));
    if (!owner) {
        return std::nullopt;
    }
    // Writing last_used_at also fetches the row, whose name goes into the result; no updated row
    // means the key vanished after the lookup, and the caller is refused.
    const auto updated =
        m_rows.serverUpdate(QStringLiteral("agent_keys"), owner->userId, Rows::equals(QStringLiteral("id"), owner->id),
                            QJsonObject{{QStringLiteral("last_used_at"), answerTimestamp(nowMicros())}});
    if (updated.empty()) {
        return std::nullopt;
    }
    return AgentKeyCaller{owner->id, owner->userId, updated.front().value(QStringLiteral("name")).toString()};
}

void AgentKeys::install(HttpRouter &router)
{
    // RouteAuth::none, because the credential is an agent key and not a user's access token; admit
    // does the check instead.
    AgentApi::table(router).add(
        {.method = "POST",
         .path = QStringLiteral("/tasks"),
         .auth = RouteAuth::none,
         .body = RouteBody::json,
         .bodyLimit = 256 * 1024,
         .admit = [this](RouteRequest &head) -> std::optional<HttpResponse> {
             const auto key = callerOf(head.http);
             if (!key) {
                 return agentError(401, QStringLiteral("This needs a valid agent key as the bearer token."));
             }
             // Stored by value as an AgentKeyCaller: the handler's any_cast names exactly this
             // type and would throw std::bad_any_cast for another.
             head.context = *key;
             return std::nullopt;
         },
         .handler = AgentApi::handler([this](const RouteRequest &request) {
             const auto key = std::any_cast<AgentKeyCaller>(request.context);
             const QJsonObject body = request.json.toObject();
             const QJsonValue title = body.value(KeyTitle);
             const QJsonValue notes = body.value(KeyNotes);
             if (!title.isString() || title.toString().trimmed().isEmpty()) {
                 throw AgentApiError(400, QStringLiteral("Give the task a title."));
             }
             // Missing and null notes both pass, and toString() below stores them as an empty
             // string.
             if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) {
                 throw AgentApiError(400, QStringLiteral("A task's notes are text."));
             }
             QJsonObject task;
             m_rows.write([&] {
                 // Agents' drafts go to the end of the manual order.
                 double last = 0;
                 // Starting from 0, an account without tasks gets position 1; positions 1 and 2.5
                 // give 3.5. Reading inside the write keeps the maximum and the insert together.
                 for (const QJsonObject &row : m_rows.serverSelect(QStringLiteral("tasks"), key.userId, FilterNode())) {
                     last = std::max(last, row.value(QStringLiteral("position")).toDouble());
                 }
                 const QString now = answerTimestamp(nowMicros());
                 task = m_rows.serverInsert(QStringLiteral("tasks"), key.userId,
                                            QJsonObject{{QStringLiteral("id"), newRowId()},
                                                        {KeyTitle, title.toString().trimmed()},
                                                        {KeyNotes, notes.toString()},
                                                        {QStringLiteral("status"), QStringLiteral("draft")},
                                                        {QStringLiteral("position"), last + 1},
                                                        {QStringLiteral("created_by"), QStringLiteral("agent")},
                                                        {QStringLiteral("agent_key_id"), key.keyId},
                                                        {QStringLiteral("agent_label"), key.name},
                                                        {QStringLiteral("created_at"), now}});
                 // The history row takes the id and title from the inserted task, so the two agree
                 // even on the trimmed title.
                 m_rows.serverInsert(QStringLiteral("activity"), key.userId,
                                     QJsonObject{{QStringLiteral("id"), newRowId()},
                                                 {QStringLiteral("entity"), QStringLiteral("task")},
                                                 {QStringLiteral("entity_id"), task.value(QStringLiteral("id"))},
                                                 {KeyTitle, task.value(KeyTitle)},
                                                 {QStringLiteral("action"), QStringLiteral("created")},
                                                 {QStringLiteral("actor"), QStringLiteral("agent")},
                                                 {QStringLiteral("source"), QStringLiteral("agent")},
                                                 {QStringLiteral("agent_label"), key.name},
                                                 {QStringLiteral("agent_key_id"), key.keyId}});
             });
             return HttpResponse::json(201, QJsonObject{{QStringLiteral("task"), task}});
         })});
}

} // namespace tandro::service
