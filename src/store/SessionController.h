// SessionController: the app's one authentication state (ready, who is signed in, where a password reset stands)
// and the account operations of the sign-in, onboarding and account views, with the texts of their failures.
#pragma once

#include "platform/Async.h"
#include "platform/Errors.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tandro {

class BackendClient;
class Store;
struct AuthEvent;

// The web site refused to delete the account. The message is the site's own sentence, or the fallback one.
class AccountDeletionError : public AppError
{
public:
    using AppError::AppError;
};

// "brevanti://reset-password": where reset e-mails send the user back to.
QUrl resetPasswordRedirectURL();

// What to keep of text typed or pasted into the reset-code field: each decimal digit of any script as its ASCII
// digit, in order, at most 8 of them; everything else (spaces, hyphens, letters, fractions) is dropped.
QString normalizedCode(QStringView text);
// The sentence shown for a failed reset e-mail, code check or new password.
QString authErrorMessage(const std::exception &error);
// Whether an opened URL is a reset link: the scheme "brevanti" and the host "reset-password"; path and query are
// not looked at.
bool isResetLink(const QUrl &url);
// The sentence kept in `resetLinkError` when a reset link could not be used.
QString resetLinkErrorMessage(const std::exception &error);

// Where the controller finds its collaborators. The defaults are the app's: the one shared client, the app's data
// folder (offline snapshots) and the web site's agent API.
struct SessionOptions
{
    BackendClient *client = nullptr; // null: makeBackendClient()
    QString dataFolder;              // empty: the Store's default data folder
    QUrl agentAPIURL;                // empty: SiteLinks::agentAPIURL()
};

// One per process, on the main thread, owned by the app environment. Its fields follow the client's auth events
// (start()); every other operation's effect on `userId` and `email` comes through those events, in the order the
// service reports them. Each field's change signal is emitted only when the value really changes.
//
// Signing out ends this device's session in an order that loses no edit and leaves nothing of the user behind: the
// current Store (setCurrentStore) sends its last edits (at most 3 s) and is closed and its snapshot write finished or
// dropped, then the user's snapshot file, remembered delegations and the widget's user id are removed, then the
// sign-out hooks other parts registered are awaited in order (they may still use the session), and last the service is
// told. Sign-out never fails.
//
// Operations hand failures back unchanged unless said otherwise; cancellation (the controller going away, or a
// reset cancelled with cancelPasswordReset) ends them with CancelledError and is never shown.
class SessionController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isReady READ isReady NOTIFY isReadyChanged)
    Q_PROPERTY(std::optional<QUuid> userId READ userId NOTIFY userIdChanged)
    Q_PROPERTY(std::optional<QString> email READ email NOTIFY emailChanged)
    Q_PROPERTY(bool isResettingPassword READ isResettingPassword WRITE setIsResettingPassword NOTIFY
                   isResettingPasswordChanged)
    Q_PROPERTY(std::optional<QString> resetLinkError READ resetLinkError NOTIFY resetLinkErrorChanged)

public:
    static constexpr std::chrono::seconds AccountDeletionTimeout{30};
    // How long signing out waits for the Store's last edits to reach the server.
    static constexpr std::chrono::seconds StoreFlushBound{3};

    explicit SessionController(SessionOptions options = {}, QObject *parent = nullptr);
    ~SessionController() override;

    bool isReady() const { return m_isReady; }
    const std::optional<QUuid> &userId() const { return m_userId; }
    const std::optional<QString> &email() const { return m_email; }
    bool isResettingPassword() const { return m_isResettingPassword; }
    const std::optional<QString> &resetLinkError() const { return m_resetLinkError; }
    // A reset signed the user in and the new password is still to be chosen.
    bool needsNewPassword() const { return m_isResettingPassword && m_userId.has_value(); }

    // The sign-in view may set it back to false.
    void setIsResettingPassword(bool value);
    // The sign-in view has shown the reset link's failure; tells only when there was one.
    void clearResetLinkError();

    BackendClient &client() const;

    // Follows the client's auth events until the client goes away (or this controller does).
    QCoro::Task<> start();

    // True when the service made the account without a session: the address must be confirmed first.
    QCoro::Task<bool> signUp(QString email, QString password);
    QCoro::Task<> sendPasswordReset(QString email);
    // The reset counts as under way before the check is sent, so the sign-in it causes already finds it; the check
    // ends once that sign-in has reached `userId` (needsNewPassword() holds then).
    QCoro::Task<> verifyResetCode(QString email, QString code);
    // Opens a reset link; any other URL is ignored. Never throws: a failure ends the reset and leaves its sentence
    // in `resetLinkError`.
    QCoro::Task<> handleURL(QUrl url);
    // Sets the new password and ends the reset; on failure the reset stays under way.
    QCoro::Task<> updatePassword(QString newPassword);
    // The user left the reset: stops a code check or link exchange still under way and signs out. The reset stays
    // under way until the sign-out has cleared `userId`, so the workspace never shows in between.
    QCoro::Task<> cancelPasswordReset();
    // Never throws. A sign-out already under way is joined.
    QCoro::Task<> signOut();
    // Deletes the account on the web site, then signs out. Throws NotSignedInError without a session,
    // NetworkError without an answer, and AccountDeletionError when the site refuses (nothing is signed out then).
    QCoro::Task<> deleteAccount();

    // The Store of the signed-in user, closed first when signing out. Held weakly: a Store that goes away is simply
    // forgotten.
    void setCurrentStore(Store *store);

    // Work that must end before this device's session does (such as failing the runs this Mac still holds); it gets
    // the id of the user signing out, or none. Hooks run in the order they were added, each awaited; a failure is
    // logged and the sign-out goes on.
    using SignOutHook = std::function<QCoro::Task<>(std::optional<QUuid> userId)>;
    quint64 addSignOutHook(SignOutHook hook);
    void removeSignOutHook(quint64 id);

signals:
    void isReadyChanged();
    void userIdChanged();
    void emailChanged();
    void isResettingPasswordChanged();
    void resetLinkErrorChanged();

private:
    void applyEvent(const AuthEvent &event);
    // Waits until the events applied so far make `userId` the user's; at once when no events are being followed.
    QCoro::Task<> untilUserIs(QUuid userId, CancelToken token);
    QCoro::Task<> runSignOut(CancelToken token);
    void setIsReady(bool value);
    void setUserId(std::optional<QUuid> value);
    void setEmail(std::optional<QString> value);
    void setResetLinkError(std::optional<QString> value);
    // A fresh token for a code check or link exchange, replacing (not cancelling) the previous one.
    CancelToken beginReset();

    mutable BackendClient *m_client;
    QString m_dataFolder;
    QUrl m_agentAPIURL;
    const CancelToken m_lifetime; // cancelled when the controller goes
    CancelToken m_resetToken;
    TaskHandle m_signOut;
    QPointer<Store> m_store;
    QList<std::pair<quint64, SignOutHook>> m_signOutHooks;
    quint64 m_nextHook = 1;
    bool m_endResetOnSignOut = false;
    bool m_isFollowing = false; // start() is reading the auth events

    bool m_isReady = false;
    std::optional<QUuid> m_userId;
    std::optional<QString> m_email;
    bool m_isResettingPassword = false;
    std::optional<QString> m_resetLinkError;
};

} // namespace tandro
