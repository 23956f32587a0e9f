// The session: auth events into fields, the reset by code and by link, sign-out in its safe order, account deletion,
// and the sentences of failed auth steps.
#include "store/SessionController.h"

#include "backend/AsyncQueue.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "model/delegation/RememberedDelegations.h"
#include "platform/Observable.h"
#include "platform/SiteLinks.h"
#include "store/AgentAPI.h"
#include "store/SignedURLCache.h"
#include "store/Snapshot.h"
#include "store/Store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSession, "tandro.store.session")

namespace tandro {
namespace {

constexpr qsizetype CodeLength = 8;

constexpr QLatin1StringView ResetScheme("brevanti");
constexpr QLatin1StringView ResetHost("reset-password");

constexpr QLatin1StringView
    CodeExpiredText("That code is wrong or has expired. Check the latest email, or send a new code.");
constexpr QLatin1StringView TooManyEmailsText("Too many emails were sent. Wait a few minutes, then try again.");
constexpr QLatin1StringView LinkExpiredText("This reset link has expired or was already used. Send a new one.");
constexpr QLatin1StringView
    OtherDeviceText("This link only works on the device you asked from. Enter the code from the email instead.");
constexpr QLatin1StringView DeletionFallbackText("The account couldn't be deleted. Please try again.");
constexpr QLatin1StringView UnknownFailureText("Something went wrong. Please try again.");

} // namespace

QUrl resetPasswordRedirectURL()
{
    QUrl url;
    url.setScheme(ResetScheme);
    url.setHost(ResetHost);
    return url;
}

QString normalizedCode(QStringView text)
{
    QString code;
    for (const char32_t character : text.toUcs4()) {
        if (code.size() == CodeLength) {
            break;
        }
        // Only decimal digits: a digit of another script (full-width, Arabic-Indic) is the same digit to the
        // service once written in ASCII, while other numerals (fractions, superscripts, circled numbers) are not
        // digits of a code at all.
        if (QChar::category(character) != QChar::Number_DecimalDigit) {
            continue;
        }
        const int digit = QChar::digitValue(character);
        if (digit >= 0 && digit <= 9) {
            code.append(QChar(u'0' + digit));
        }
    }
    return code;
}

QString authErrorMessage(const std::exception &error)
{
    if (const auto *auth = dynamic_cast<const AuthError *>(&error)) {
        if (auth->code() == u"otp_expired") {
            return CodeExpiredText;
        }
        if (auth->code() == u"over_email_send_rate_limit") {
            // The service's own text says how many seconds to wait; without that, a general one.
            return auth->serverMessage().contains(u"seconds") ? auth->serverMessage() : TooManyEmailsText;
        }
        // The sign-in view shows the service's own words for its refusals; a failure the client found itself has
        // only its sentence.
        return auth->serverMessage().isEmpty() ? auth->message() : auth->serverMessage();
    }
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return UnknownFailureText;
}

bool isResetLink(const QUrl &url)
{
    return !url.scheme().isEmpty() && url.scheme() == ResetScheme && url.host(QUrl::FullyEncoded) == ResetHost;
}

QString resetLinkErrorMessage(const std::exception &error)
{
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        return network->message();
    }
    if (const auto *auth = dynamic_cast<const AuthError *>(&error); auth && auth->code() == u"otp_expired") {
        return LinkExpiredText;
    }
    return OtherDeviceText;
}

SessionController::SessionController(SessionOptions options, QObject *parent)
    : QObject(parent)
    , m_client(options.client)
    , m_dataFolder(options.dataFolder.isEmpty() ? defaultDataFolder() : options.dataFolder)
    , m_agentAPIURL(options.agentAPIURL)
{}

SessionController::~SessionController()
{
    m_lifetime.cancel();
    m_resetToken.cancel();
    m_signOut.cancel();
}

BackendClient &SessionController::client() const
{
    if (!m_client) {
        m_client = &makeBackendClient();
    }
    return *m_client;
}

void SessionController::setIsReady(bool value)
{
    publish(this, m_isReady, value, &SessionController::isReadyChanged);
}

void SessionController::setUserId(std::optional<QUuid> value)
{
    publish(this, m_userId, std::move(value), &SessionController::userIdChanged);
}

void SessionController::setEmail(std::optional<QString> value)
{
    publish(this, m_email, std::move(value), &SessionController::emailChanged);
}

void SessionController::setIsResettingPassword(bool value)
{
    publish(this, m_isResettingPassword, value, &SessionController::isResettingPasswordChanged);
}

void SessionController::setResetLinkError(std::optional<QString> value)
{
    publish(this, m_resetLinkError, std::move(value), &SessionController::resetLinkErrorChanged);
}

void SessionController::clearResetLinkError()
{
    setResetLinkError(std::nullopt);
}

void SessionController::setCurrentStore(Store *store)
{
    m_store = store;
}

quint64 SessionController::addSignOutHook(SignOutHook hook)
{
    const quint64 id = m_nextHook++;
    m_signOutHooks.append({id, std::move(hook)});
    return id;
}

void SessionController::removeSignOutHook(quint64 id)
{
    m_signOutHooks.removeIf([id](const std::pair<quint64, SignOutHook> &entry) { return entry.first == id; });
}

void SessionController::applyEvent(const AuthEvent &event)
{
    switch (event.kind) {
    case AuthEventKind::initialSession:
    case AuthEventKind::signedIn:
    case AuthEventKind::tokenRefreshed:
    case AuthEventKind::userUpdated:
        setUserId(event.session ? std::optional<QUuid>(event.session->user.id) : std::nullopt);
        setEmail(event.session ? event.session->user.email : std::nullopt);
        break;
    case AuthEventKind::signedOut:
    case AuthEventKind::userDeleted:
        // Signed URLs open the user's files without credentials: the next user of this process gets none of them.
        SignedURLCache::shared().clear();
        setUserId(std::nullopt);
        setEmail(std::nullopt);
        if (m_endResetOnSignOut) {
            // A cancelled reset ends only now that nobody is signed in, so the workspace never shows in between.
            m_endResetOnSignOut = false;
            setIsResettingPassword(false);
        }
        break;
    case AuthEventKind::passwordRecovery:
    case AuthEventKind::mfaChallengeVerified:
        return;
    }
    setIsReady(true);
}

QCoro::Task<> SessionController::start()
{
    if (m_isFollowing) {
        co_return;
    }
    const CancelToken lifetime = m_lifetime;
    AuthEventStream events = client().auth().authStateChanges();
    m_isFollowing = true;
    try {
        for (;;) {
            const std::optional<AuthEvent> event = co_await events.next(lifetime);
            lifetime.throwIfCancelled();
            if (!event) {
                break;
            }
            applyEvent(*event);
        }
    } catch (const CancelledError &) {
        co_return; // the controller is gone
    }
    m_isFollowing = false;
}

QCoro::Task<bool> SessionController::signUp(QString email, QString password)
{
    const CancelToken lifetime = m_lifetime;
    const SignUpResult result = co_await client().auth().signUp(std::move(email), std::move(password), lifetime);
    co_return !result.session.has_value();
}

QCoro::Task<> SessionController::sendPasswordReset(QString email)
{
    co_await client().auth().resetPasswordForEmail(std::move(email), resetPasswordRedirectURL(), m_lifetime);
}

CancelToken SessionController::beginReset()
{
    m_resetToken = CancelToken();
    m_endResetOnSignOut = false;
    return m_resetToken;
}

QCoro::Task<> SessionController::verifyResetCode(QString email, QString code)
{
    const CancelToken lifetime = m_lifetime;
    const CancelToken token = beginReset();
    setIsResettingPassword(true);
    std::optional<QUuid> signedIn;
    try {
        const AuthSession session =
            co_await client().auth().verifyOtp(std::move(email), std::move(code), OtpType::recovery, token);
        lifetime.throwIfCancelled();
        token.throwIfCancelled();
        signedIn = session.user.id;
    } catch (const CancelledError &) {
        throw; // cancelled by cancelPasswordReset or the controller going away: neither wants the state touched
    } catch (...) {
        lifetime.throwIfCancelled();
        setIsResettingPassword(false);
        throw;
    }
    // The check ends only once the sign-in it caused has reached `userId`. Ended before, the code form would stand
    // ready with its accepted code for a moment, and that code sent again is refused, which ends the reset while the
    // person stays signed in: the workspace would open without a new password.
    co_await untilUserIs(*signedIn, token);
}

QCoro::Task<> SessionController::untilUserIs(QUuid userId, CancelToken token)
{
    if (!m_isFollowing || m_userId == userId) {
        co_return; // nothing applies events, or they are already applied
    }
    // The client queued the sign-in's event before it answered, and events are applied in order: the user turns up.
    Wakeup arrived;
    const QMetaObject::Connection watch =
        connect(this, &SessionController::userIdChanged, this, [this, userId, arrived] {
            if (m_userId == userId) {
                arrived.wake();
            }
        });
    try {
        co_await waitForWakeup(arrived, token);
    } catch (...) {
        disconnect(watch);
        throw;
    }
    disconnect(watch);
}

QCoro::Task<> SessionController::handleURL(QUrl url)
{
    if (!isResetLink(url)) {
        co_return;
    }
    const CancelToken lifetime = m_lifetime;
    const CancelToken token = beginReset();
    setIsResettingPassword(true);
    setResetLinkError(std::nullopt);
    try {
        co_await client().auth().sessionFromURL(std::move(url), token);
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        if (lifetime.isCancelled() || token.isCancelled()) {
            co_return;
        }
        setIsResettingPassword(false);
        setResetLinkError(resetLinkErrorMessage(error));
    }
}

QCoro::Task<> SessionController::updatePassword(QString newPassword)
{
    const CancelToken lifetime = m_lifetime;
    co_await client().auth().updatePassword(std::move(newPassword), lifetime);
    lifetime.throwIfCancelled();
    setIsResettingPassword(false);
}

QCoro::Task<> SessionController::cancelPasswordReset()
{
    const CancelToken lifetime = m_lifetime;
    m_resetToken.cancel();
    // Whatever session the reset made ends with the sign-out's "SIGNED_OUT", which arrives after it; the reset ends
    // when that event is handled. Without the event loop running, nothing would end it, so it ends here.
    m_endResetOnSignOut = m_isFollowing;
    co_await signOut();
    if (lifetime.isCancelled()) {
        co_return;
    }
    if (!m_isFollowing) {
        m_endResetOnSignOut = false;
        setIsResettingPassword(false);
    }
}

QCoro::Task<> SessionController::signOut()
{
    if (!m_signOut.isRunning()) {
        m_signOut = TaskHandle::start([this](CancelToken token) { return runSignOut(std::move(token)); });
    }
    const TaskHandle running = m_signOut;
    co_await running.finished();
}

QCoro::Task<> SessionController::runSignOut(CancelToken token)
{
    const QPointer<Store> store = m_store;
    std::optional<QUuid> userId = m_userId;
    if (!userId && store) {
        userId = store->userId();
    }

    // The last edits reach the server first, within the same bound as a quit; then nothing more may reach the
    // disk for this user: the Store stops writing, and a snapshot write already on its way either lands now or is
    // dropped, before the file is removed below.
    if (store) {
        co_await store->flush(store->clock().now() + StoreFlushBound);
        token.throwIfCancelled();
    }
    if (store) {
        store->close();
        const TaskHandle write = store->cacheTask();
        co_await write.finished();
        token.throwIfCancelled();
    }
    if (userId) {
        removeCacheFile(m_dataFolder, *userId);
        clearDelegations(*userId);
    }
    writeWidgetUserId(std::nullopt);

    // Hooks may still need the session (to fail this Mac's runs on the service), so they run before it ends.
    const QList<std::pair<quint64, SignOutHook>> hooks = m_signOutHooks;
    for (const auto &entry : hooks) {
        try {
            co_await entry.second(userId);
        } catch (const CancelledError &) {
        } catch (const std::exception &error) {
            qCWarning(lcSession) << "a sign-out step failed:" << error.what();
        }
        token.throwIfCancelled();
    }

    try {
        co_await client().auth().signOut(SignOutScope::local, token);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
        qCInfo(lcSession) << "the service did not confirm the sign-out";
    }
}

QCoro::Task<> SessionController::deleteAccount()
{
    const CancelToken lifetime = m_lifetime;
    const AuthSession session = co_await client().auth().session(lifetime);
    lifetime.throwIfCancelled();

    HttpRequest request;
    request.method = "DELETE";
    request.url = SiteLinks::appendingPath(m_agentAPIURL.isEmpty() ? SiteLinks::agentAPIURL() : m_agentAPIURL,
                                           QStringLiteral("account"));
    request.setHeader("Authorization", QByteArray("Bearer ") + session.accessToken.toUtf8());
    request.timeout = AccountDeletionTimeout;
    const HttpResponse response = co_await client().http().send(std::move(request), lifetime);
    lifetime.throwIfCancelled();

    if (response.isSuccess()) {
        co_await signOut();
        co_return;
    }
    qCInfo(lcSession) << "the account deletion was refused with status" << response.status;
    throw AccountDeletionError(agentAPIRefusalText(response.body, DeletionFallbackText));
}

} // namespace tandro
