// The agent API's table, its error form, and the account deletion.
#include "service/AgentApi.h"

#include "platform/JsonKeys.h"
#include "service/Rows.h"
#include "service/Schema.h"

#include <QJsonObject>
#include <QLoggingCategory>

namespace tandro::service {

Q_LOGGING_CATEGORY(lcAgentApi, "tandro.service.agent")

AgentApiError::AgentApiError(int status, const QString &sentence)
    : std::runtime_error(sentence.toStdString())
    , m_status(status)
    , m_sentence(sentence)
{}

AgentApiError badRequest(const QString &sentence)
{
    return AgentApiError(400, sentence);
}

HttpResponse agentError(int status, const QString &sentence)
{
    return HttpResponse::json(status, QJsonObject{{KeyError, sentence}});
}

AgentApi::AgentApi(Rows &rows)
    : m_rows(rows)
{}

RouteTable &AgentApi::table(HttpRouter &router)
{
    return router.table(Prefix, [](const RouteError &error) { return agentError(error.status, error.message); });
}

RouteHandler AgentApi::handler(std::function<HttpResponse(const RouteRequest &request)> answer)
{
    return answerAtOnce([answer = std::move(answer)](const RouteRequest &request) {
        try {
            return answer(request);
        } catch (const AgentApiError &error) {
            return agentError(error.status(), error.sentence());
        }
    });
}

void AgentApi::install(HttpRouter &router)
{
    table(router).add({.method = "DELETE",
                       .path = QStringLiteral("/account"),
                       .auth = RouteAuth::user,
                       .body = RouteBody::json,
                       .handler = handler([this](const RouteRequest &request) {
                           deleteAccount(request.caller.userId);
                           return HttpResponse::empty(204);
                       })});
}

void AgentApi::addAccountEraser(AccountEraser eraser)
{
    m_erasers.push_back(std::move(eraser));
}

void AgentApi::deleteAccount(const QString &userId)
{
    Q_ASSERT_X(!userId.isEmpty(), "AgentApi", "an account deletion without a user");
    std::vector<std::function<void()>> afterCommit;
    m_rows.write([&] {
        afterCommit.clear();
        // Tasks go first and the other tables after them in reverse order, so the cascades of what is deleted later
        // (a project clearing its tasks' project, a route dropping its queued work) find nothing left to change,
        // and every row gets exactly one DELETE change.
        const QString first = QStringLiteral("tasks");
        m_rows.serverRemove(first, userId, FilterNode());
        const std::vector<Table> &tables = Schema::tables();
        for (auto table = tables.rbegin(); table != tables.rend(); ++table) {
            if (table->name != first) {
                m_rows.serverRemove(table->name, userId, FilterNode());
            }
        }
        for (const AccountEraser &eraser : m_erasers) {
            afterCommit.push_back(eraser(userId));
        }
    });
    for (const std::function<void()> &step : afterCommit) {
        if (step) {
            step();
        }
    }
    qCInfo(lcAgentApi) << "an account was deleted";
}

} // namespace tandro::service
