// The sign-in screen's state and requests.
#include "onboarding/SignInController.h"

#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "platform/Observable.h"
#include "platform/Text.h"
#include "store/SessionController.h"

#include <QDir>
#include <QLoggingCategory>

#include <exception>
#include <utility>

// Keeps the sign-in screen's state and turns its actions into session requests. An action passes
// its guard, then begin marks the controller busy and starts run, a coroutine that awaits the
// session and hands the outcome to finish, which updates mode, message and fields before it ends
// the busy state. The form is derived from the mode and from the session's need for a new
// password, which followSession keeps in step with the session's signals. Field changes go through
// small setters over publish, whose signals drive the screen.
Q_LOGGING_CATEGORY(lcSignIn, "tandro.onboarding.signin")

namespace tandro {
namespace {

constexpr QLatin1StringView ConfirmText("Check your inbox to confirm your email, then sign in.");
constexpr QLatin1StringView NewCodeText("A new code is on its way.");
constexpr QLatin1StringView UnknownFailureText("Something went wrong. Please try again.");

// Sign-in and sign-up show the failure as the service or the network described it.
QString description(const std::exception &error)
{
    // Only an AppError carries a sentence fit for the screen; any other exception gets the general
    // text, so its what() is not shown.
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return UnknownFailureText;
}

// The home folder as "~", as people write it.
QString displayedPath(const QString &path)
{
    const QString home = QDir::homePath();
    // The slash is part of the comparison so that only whole folder names match. With the home
    // "/home/me", "/home/me/box.txt" becomes "~/box.txt", while "/home/men/box.txt" stays as it
    // is. A home that is empty or the root is not shortened.
    if (!home.isEmpty() && home != QLatin1StringView("/") && path.startsWith(home + u'/')) {
        return u'~' + path.mid(home.size());
    }
    return path;
}

// A free coroutine that takes the session alone, by value, so the guarded pointer lives in the
// coroutine's frame and leaving the reset does not depend on the controller still existing.
QCoro::Task<> leaveReset(QPointer<SessionController> session)
{
    if (session) {
        co_await session->cancelPasswordReset();
    }
}

} // namespace

QString signInFormName(SignInForm form)
{
    // There is no default case, so a compiler that checks enum switches can point out a form added
    // without a name. The last return serves only a value outside the enum.
    switch (form) {
    case SignInForm::signIn:
        return QStringLiteral("sign-in");
    case SignInForm::resetRequest:
        return QStringLiteral("reset-request");
    case SignInForm::code:
        return QStringLiteral("code");
    case SignInForm::newPassword:
        return QStringLiteral("new-password");
    }
    return QString();
}

SignInController::SignInController(SessionController &session, QString outboxFile, QObject *parent)
    : QObject(parent)
    , m_session(&session)
    , m_outboxFile(std::move(outboxFile))
    , m_needsNewPassword(session.needsNewPassword())
{
    // The connections report only later changes. What the session already holds is read by hand:
    // the need for a new password in the initialiser list, a waiting link error by the call at the
    // end. noteForm runs before that call, so the log has the starting form first and then the one
    // the error leads to.
    connect(&session, &SessionController::isResettingPasswordChanged, this, &SignInController::followSession);
    connect(&session, &SessionController::userIdChanged, this, &SignInController::followSession);
    connect(&session, &SessionController::resetLinkErrorChanged, this, &SignInController::takeResetLinkError);
    connect(this, &SignInController::modeChanged, this, &SignInController::noteForm);
    connect(this, &SignInController::needsNewPasswordChanged, this, &SignInController::noteForm);
    noteForm();
    takeResetLinkError();
}

SignInController::~SignInController() = default;

SignInForm SignInController::form() const
{
    // The session's state outranks the mode: while a new password is needed, changing m_mode does
    // not change the form that shows.
    if (m_needsNewPassword) {
        return SignInForm::newPassword;
    }
    switch (m_mode) {
    case SignInMode::signIn:
    case SignInMode::signUp:
        return SignInForm::signIn;
    case SignInMode::forgot:
        return SignInForm::resetRequest;
    case SignInMode::code:
        return SignInForm::code;
    }
    return SignInForm::signIn;
}

SignInField SignInController::initialFocus() const
{
    // No case for the code form is needed: m_email is still empty during construction, so a link
    // error taken there leads to the reset request, which has the e-mail field.
    return m_needsNewPassword ? SignInField::newPassword : SignInField::email;
}

QString SignInController::subtitle() const
{
    switch (form()) {
    case SignInForm::newPassword:
        return QStringLiteral("Choose a new password.");
    case SignInForm::signIn:
        return QStringLiteral("The simplest task manager.");
    case SignInForm::resetRequest:
        return QStringLiteral("Reset your password.");
    case SignInForm::code:
        return QStringLiteral("Check your email.");
    }
    return QString();
}

QString SignInController::primaryTitle() const
{
    switch (form()) {
    case SignInForm::signIn:
        // Sign-in and sign-up share one form, so the form alone cannot tell their titles apart and
        // the mode is read as well.
        return m_mode == SignInMode::signUp ? QStringLiteral("Create account") : QStringLiteral("Sign in");
    case SignInForm::resetRequest:
        return QStringLiteral("Send reset code");
    case SignInForm::code:
        return QStringLiteral("Continue");
    case SignInForm::newPassword:
        return QStringLiteral("Save password");
    }
    return QString();
}

QString SignInController::toggleTitle() const
{
    return m_mode == SignInMode::signUp ? QStringLiteral("Have an account? Sign in")
                                        : QStringLiteral("New here? Create an account");
}

QString SignInController::codeSentence() const
{
    QString sentence = QStringLiteral("If ") + m_email +
                       QStringLiteral(" has a Tandro account, we sent it a code. Enter it here, or open the email’s "
                                      "link on this Mac.");
    if (!m_outboxFile.isEmpty()) {
        // The embedded service has no mail server: without this line a local user would wait for a mail forever.
        sentence += QStringLiteral("\nTandro’s local server sends no mail: the code is in ") +
                    displayedPath(m_outboxFile) + u'.';
    }
    return sentence;
}

bool SignInController::canSubmit() const
{
    // The minimum is inclusive: "abcde" counts 5 and is refused, "abcdef" counts 6 and passes. The
    // e-mail need only be non-empty here; whether it is valid is left to the service.
    return !m_isBusy && !m_email.isEmpty() && graphemeCount(m_password) >= MinimumPasswordLength;
}

bool SignInController::canSendCode() const
{
    return !m_isBusy && m_email.contains(u'@');
}

bool SignInController::canVerify() const
{
    return !m_isBusy && graphemeCount(m_code) == CodeLength;
}

bool SignInController::canSavePassword() const
{
    return !m_isBusy && graphemeCount(m_newPassword) >= MinimumPasswordLength;
}

void SignInController::setEmail(const QString &email)
{
    publish(this, m_email, email, &SignInController::emailChanged);
}

void SignInController::setPassword(const QString &password)
{
    setPasswordValue(password);
}

void SignInController::setCode(const QString &code)
{
    // Outside the code form the text is stored as given and starts no request.
    if (form() != SignInForm::code) {
        setCodeValue(code);
        return;
    }
    // Letters and separators vanish as they come, so a pasted "1234-5678" is the code itself; a ninth digit is
    // dropped.
    setCodeValue(normalizedCode(code));
    // The stored code is counted, not the argument: "1234-5678" has nine characters but is kept as
    // eight digits, so it is checked at once. While a request runs, verifyCode's own guard turns a
    // further call away.
    if (graphemeCount(m_code) == CodeLength) {
        verifyCode();
    }
}

void SignInController::setNewPassword(const QString &newPassword)
{
    setNewPasswordValue(newPassword);
}

void SignInController::activatePrimary()
{
    // Each action checks its guard again, so calling this while the button is disabled does
    // nothing.
    switch (form()) {
    case SignInForm::signIn:
        submit();
        return;
    case SignInForm::resetRequest:
        sendCode();
        return;
    case SignInForm::code:
        verifyCode();
        return;
    case SignInForm::newPassword:
        savePassword();
        return;
    }
}

void SignInController::submit()
{
    if (!canSubmit()) {
        return;
    }
    // The mode is read once, here. Switching between sign-in and sign-up afterwards does not
    // change the request under way.
    const Request request = m_mode == SignInMode::signUp ? Request::signUp : Request::signIn;
    begin(request, m_email, m_password);
}

void SignInController::toggleSignUp()
{
    // Any mode other than sign-up leads to sign-up. The e-mail and password stay as typed, so
    // switching costs the user nothing.
    setModeValue(m_mode == SignInMode::signUp ? SignInMode::signIn : SignInMode::signUp);
    setMessage(std::nullopt);
}

void SignInController::setMode(SignInMode mode)
{
    // The mode changes first, so that listeners of modeChanged have shown the e-mail field by the
    // time the focus is requested. The code is dropped, as it belongs to the reset being left or
    // begun anew.
    setModeValue(mode);
    setMessage(std::nullopt);
    setCodeValue(QString());
    emit focusRequested(SignInField::email);
}

void SignInController::sendCode()
{
    if (!canSendCode()) {
        return;
    }
    begin(Request::sendCode, trimSpacesAndTabs(m_email), QString());
}

void SignInController::verifyCode()
{
    if (!canVerify()) {
        return;
    }
    // Trimmed the same way as in sendCode, so that the code is checked against the very address it
    // was requested for.
    begin(Request::verifyCode, trimSpacesAndTabs(m_email), m_code);
}

void SignInController::savePassword()
{
    if (!canSavePassword()) {
        return;
    }
    begin(Request::savePassword, m_newPassword, QString());
}

void SignInController::cancelReset()
{
    if (!canCancel() || !m_session) {
        return;
    }
    // The session ends the reset only once the sign-out has cleared the user: ended first, the user the code signed
    // in would count as signed in for a moment, long enough for the workspace to show and a Store to open.
    TaskHandle::start([session = m_session](CancelToken) { return leaveReset(session); });
    // m_needsNewPassword is not touched here: it mirrors the session, and followSession updates it
    // when the session reports the change.
    setNewPasswordValue(QString());
    setCodeValue(QString());
    setModeValue(SignInMode::signIn);
    setMessage(std::nullopt);
    emit focusRequested(SignInField::email);
}

// Callers must have passed their guard. What `first` and `second` hold depends on the request:
// e-mail and password to sign in or up, e-mail alone to send a code, e-mail and code to verify
// one, the new password alone to save it. Busy is set before the task starts, so no second action
// can pass its guard in between.
void SignInController::begin(Request request, QString first, QString second)
{
    setBusy(true);
    setMessage(std::nullopt);
    TaskHandle::start([self = QPointer(this), session = m_session, request, first = std::move(first),
                       second = std::move(second)](CancelToken token) {
        return run(self, session, request, first, second, std::move(token));
    });
}

// Static, with every argument by value, because the controller or the session may be destroyed
// while the coroutine is suspended. After an await, `self` must be tested before it is used.
QCoro::Task<> SignInController::run(QPointer<SignInController> self, QPointer<SessionController> session,
                                    Request request, QString first, QString second, CancelToken token)
{
    if (!session) {
        co_return;
    }
    std::optional<bool> mustConfirm;
    std::optional<QString> failure;
    try {
        switch (request) {
        case Request::signIn:
            co_await session->client().auth().signIn(std::move(first), std::move(second), token);
            break;
        case Request::signUp:
            mustConfirm = co_await session->signUp(std::move(first), std::move(second));
            break;
        case Request::sendCode:
            co_await session->sendPasswordReset(std::move(first));
            break;
        case Request::verifyCode:
            co_await session->verifyResetCode(std::move(first), std::move(second));
            break;
        case Request::savePassword:
            co_await session->updatePassword(std::move(first));
            break;
        }
    } catch (const CancelledError &) {
        // A cancelled request ends the busy state without a message. This handler stands before
        // the general one, so that a cancellation is not reported as a failure.
        if (self) {
            self->setBusy(false);
        }
        co_return;
    } catch (const std::exception &error) {
        const bool isAccount = request == Request::signIn || request == Request::signUp;
        failure = isAccount ? description(error) : authErrorMessage(error);
    }
    if (self) {
        self->finish(request, !failure.has_value(), mustConfirm, std::move(failure));
    }
}

void SignInController::finish(Request request, bool succeeded, std::optional<bool> mustConfirm,
                              std::optional<QString> failure)
{
    if (!succeeded) {
        // What the screen shows, never what was typed.
        qCDebug(lcSignIn).noquote() << "The request failed:" << failure.value_or(QString());
        setMessage(std::move(failure));
        // Emptying a refused code lets the next one be typed from the start and checked again at
        // its eighth digit.
        if (request == Request::verifyCode) {
            setCodeValue(QString());
        }
        setBusy(false);
        return;
    }
    switch (request) {
    case Request::signIn:
        break;
    case Request::signUp:
        if (mustConfirm.value_or(false)) {
            setMessage(QString(ConfirmText));
            // setMode would erase the message just set, so only the value changes. The e-mail and
            // password stay, ready for signing in once the address is confirmed.
            setModeValue(SignInMode::signIn);
        }
        break;
    case Request::sendCode:
        // Only a code sent again from the code form says so; the first one simply opens the form.
        setMessage(m_mode == SignInMode::code ? std::optional<QString>(NewCodeText) : std::nullopt);
        setCodeValue(QString());
        setModeValue(SignInMode::code);
        emit focusRequested(SignInField::code);
        break;
    // Nothing to change here: the new-password form appears through followSession once the session
    // reports that one is needed.
    case Request::verifyCode:
        break;
    case Request::savePassword:
        // Both passwords are dropped: the old one no longer fits the account, and the new one
        // should not linger in a hidden field.
        setPasswordValue(QString());
        setNewPasswordValue(QString());
        setModeValue(SignInMode::signIn);
        break;
    }
    setBusy(false);
}

void SignInController::followSession()
{
    const bool needs = m_session && m_session->needsNewPassword();
    // Two session signals lead here, often with the same answer. Only a real change goes on, so
    // the message is not erased and the focus not moved a second time.
    if (!publish(this, m_needsNewPassword, needs, &SignInController::needsNewPasswordChanged)) {
        return;
    }
    if (needs) {
        setMessage(std::nullopt);
        emit focusRequested(SignInField::newPassword);
    }
}

void SignInController::noteForm()
{
    const SignInForm shown = form();
    // Going from sign-in to sign-up changes the mode but not the form, so it adds no line to the
    // log.
    if (shown == m_loggedForm) {
        return;
    }
    m_loggedForm = shown;
    qCDebug(lcSignIn).noquote() << "Form:" << signInFormName(shown);
}

void SignInController::takeResetLinkError()
{
    if (!m_session || !m_session->resetLinkError()) {
        return;
    }
    // Copied before clearResetLinkError, which ends the session's own value. Should clearing
    // signal a change, the call that follows finds no error and stops at the guard above.
    const QString error = *m_session->resetLinkError();
    // With an address typed the user can go on with the code; without one, they ask for a new mail first.
    setModeValue(m_email.isEmpty() ? SignInMode::forgot : SignInMode::code);
    setMessage(error);
    m_session->clearResetLinkError();
}

// The private setters change one value and announce it, nothing more. Clearing the message, moving
// the focus or checking a code is up to the callers, which is why finish can combine them freely.
void SignInController::setModeValue(SignInMode mode)
{
    publish(this, m_mode, mode, &SignInController::modeChanged);
}

void SignInController::setBusy(bool busy)
{
    publish(this, m_isBusy, busy, &SignInController::isBusyChanged);
}

void SignInController::setMessage(std::optional<QString> message)
{
    publish(this, m_message, std::move(message), &SignInController::messageChanged);
}

void SignInController::setCodeValue(QString code)
{
    publish(this, m_code, std::move(code), &SignInController::codeChanged);
}

void SignInController::setPasswordValue(QString password)
{
    publish(this, m_password, std::move(password), &SignInController::passwordChanged);
}

void SignInController::setNewPasswordValue(QString newPassword)
{
    publish(this, m_newPassword, std::move(newPassword), &SignInController::newPasswordChanged);
}

} // namespace tandro
