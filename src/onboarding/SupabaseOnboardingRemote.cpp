// The onboarding's two procedures, asked only for the signed-in user.
#include "onboarding/SupabaseOnboardingRemote.h"

#include "backend/BackendClient.h"
#include "platform/Json.h"
#include "platform/Text.h"

namespace tandro {

SupabaseOnboardingRemote::SupabaseOnboardingRemote(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<bool> SupabaseOnboardingRemote::isCompleted(QUuid userId, CancelToken token)
{
    const QJsonValue answer = co_await call(StatusProcedure, userId, token);
    // toObject() turns an array, a bare value or null into an empty object, so without this check
    // the error would speak of a missing field instead of the wrong shape.
    if (!answer.isObject()) {
        throw DecodeError(QStringLiteral("The server's answer isn't a JSON object."));
    }
    co_return json::requiredBool(answer.toObject(), QLatin1StringView("completed"));
}

QCoro::Task<> SupabaseOnboardingRemote::markCompleted(QUuid userId, CancelToken token)
{
    // The returned JSON is dropped: success means only that call() finished without throwing.
    co_await call(CompleteProcedure, userId, token);
}

QCoro::Task<QJsonValue> SupabaseOnboardingRemote::call(QLatin1StringView procedure, QUuid userId, CancelToken token)
{
    const AuthSession session = co_await m_client.auth().session(token);
    // A cancel may arrive while the session is awaited; checked here, it ends the call before a
    // request is built.
    token.throwIfCancelled();
    // Compared only after the wait, against the session just obtained, as the account may have
    // changed since the caller took its userId.
    if (session.user.id != userId) {
        throw OnboardingError(OnboardingError::Kind::sessionChanged);
    }
    QJsonObject arguments;
    arguments.insert(QLatin1StringView("p_user_id"), uuidTextLower(userId));
    const RestQuery request = m_client.rpc(QString(procedure), arguments);
    const RestResponse response = co_await request.execute(token);
    co_return response.json();
}

} // namespace tandro
