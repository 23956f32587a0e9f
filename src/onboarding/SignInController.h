// SignInController: what the sign-in screen holds and does, without widgets: the four fields, the mode, the one
// line of feedback and the busy flag; signing in and up, sending and checking the e-mailed reset code, setting the new
// password and leaving a reset, over the session.
#pragma once

#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace tandro {

class SessionController;

enum class SignInMode { signIn, signUp, forgot, code };
enum class SignInField { email, password, code, newPassword };
// Which form shows: the new-password form while a reset signed a user in, else the one of the mode.
enum class SignInForm { signIn, resetRequest, code, newPassword };
// The form's name in the log ("code").
QString signInFormName(SignInForm form);

// Main thread; the screen makes one each time it shows. Each action passes its guard (nothing while busy, nothing with
// a field too short), marks the controller busy and runs its request as a task of its own: a request under way when
// the controller goes still ends, and its answer is dropped. Failures become `message`, never an exception.
//
// `outboxFile` names the file the embedded service writes its mails to; empty for a hosted backend, which sends real
// ones.
class SignInController final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
    Q_PROPERTY(SignInMode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool needsNewPassword READ needsNewPassword NOTIFY needsNewPasswordChanged)

public:
    static constexpr int MinimumPasswordLength = 6;
    static constexpr int CodeLength = 8;

    explicit SignInController(SessionController &session, QString outboxFile = QString(), QObject *parent = nullptr);
    ~SignInController() override;

    const QString &email() const { return m_email; }
    const QString &password() const { return m_password; }
    const QString &code() const { return m_code; }
    const QString &newPassword() const { return m_newPassword; }
    SignInMode mode() const { return m_mode; }
    bool isBusy() const { return m_isBusy; }
    const std::optional<QString> &message() const { return m_message; }
    bool needsNewPassword() const { return m_needsNewPassword; }
    const QString &outboxFile() const { return m_outboxFile; }

    SignInForm form() const;
    // Where the keyboard goes when the screen first shows.
    SignInField initialFocus() const;

    // What the form shows.
    QString subtitle() const;
    QString primaryTitle() const;
    QString toggleTitle() const;
    // The code form's text, naming the e-mail as typed, and the outbox file when there is one.
    QString codeSentence() const;
    bool canSubmit() const;
    bool canSendCode() const;
    bool canVerify() const;
    bool canSavePassword() const;
    bool canCancel() const { return !m_isBusy; }

    void setEmail(const QString &email);
    void setPassword(const QString &password);
    // While the code form shows, keeps only the code's digits (at most 8) and checks the code as soon as it has 8.
    void setCode(const QString &code);
    void setNewPassword(const QString &newPassword);

    // The primary action of the form that shows.
    void activatePrimary();
    // Sign in, or create the account, with the e-mail and password as typed.
    void submit();
    void toggleSignUp();
    // "Forgot password?" and "Back to sign in".
    void setMode(SignInMode mode);
    void sendCode();
    void verifyCode();
    void savePassword();
    // Leaves the reset: the session signs out, and the form returns to sign-in at once.
    void cancelReset();

signals:
    void emailChanged();
    void passwordChanged();
    void codeChanged();
    void newPasswordChanged();
    void modeChanged();
    void isBusyChanged();
    void messageChanged();
    void needsNewPasswordChanged();
    // The keyboard should go to `field`; emitted each time, also when it asks for the same field again.
    void focusRequested(SignInField field);

private:
    enum class Request { signIn, signUp, sendCode, verifyCode, savePassword };

    static QCoro::Task<> run(QPointer<SignInController> self, QPointer<SessionController> session, Request request,
                             QString first, QString second, CancelToken token);
    void begin(Request request, QString first, QString second);
    void finish(Request request, bool succeeded, std::optional<bool> mustConfirm, std::optional<QString> failure);
    void followSession();
    void noteForm();
    void takeResetLinkError();
    void setModeValue(SignInMode mode);
    void setBusy(bool busy);
    void setMessage(std::optional<QString> message);
    void setCodeValue(QString code);
    void setPasswordValue(QString password);
    void setNewPasswordValue(QString newPassword);

    QPointer<SessionController> m_session;
    QString m_outboxFile;
    QString m_email;
    QString m_password;
    QString m_code;
    QString m_newPassword;
    SignInMode m_mode = SignInMode::signIn;
    bool m_isBusy = false;
    std::optional<QString> m_message;
    bool m_needsNewPassword = false;
    std::optional<SignInForm> m_loggedForm;
};

} // namespace tandro
