// SignInView: the panel's sign-in screen: the product's mark and name over one of four forms (sign in or create an
// account, ask for a reset code, enter the code, choose a new password) and one line of feedback, all over a
// SignInController of its own.
#pragma once

#include "onboarding/SignInController.h"

#include <QWidget>

class QLabel;
class QLineEdit;

namespace tandro {

class OnboardingButton;
class ReduceMotion;
class SessionController;

// Main thread. The root view makes a fresh one, every field empty, each time it switches to it; the keyboard goes to
// the e-mail field (the new password's during a reset) the first time it shows.
class SignInView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int FieldWidth = 280;
    static constexpr int TextWidth = 320;
    static constexpr int PrimaryLabelWidth = 260;

    // `outboxFile`: see SignInController. `motion` null: ReduceMotion::shared().
    explicit SignInView(SessionController &session, QString outboxFile = QString(), QWidget *parent = nullptr,
                        ReduceMotion *motion = nullptr);

    SignInController &controller() const { return *m_controller; }

    QLineEdit *emailField() const { return m_emailField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *codeField() const { return m_codeField; }
    QLineEdit *newPasswordField() const { return m_newPasswordField; }
    OnboardingButton *primaryButton() const { return m_primaryButton; }
    OnboardingButton *toggleButton() const { return m_toggleButton; }
    OnboardingButton *forgotButton() const { return m_forgotButton; }
    OnboardingButton *sendAgainButton() const { return m_sendAgainButton; }
    OnboardingButton *backButton() const { return m_backButton; }
    OnboardingButton *cancelButton() const { return m_cancelButton; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }
    QLabel *codeSentenceLabel() const { return m_codeSentenceLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void apply();
    void applyColors();
    void focusField(SignInField field);
    void returnInEmail();

    SignInController *m_controller; // child
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel;
    QLabel *m_codeSentenceLabel;
    QLineEdit *m_emailField;
    QLineEdit *m_passwordField;
    QLineEdit *m_codeField;
    QLineEdit *m_newPasswordField;
    OnboardingButton *m_primaryButton;
    OnboardingButton *m_toggleButton;
    OnboardingButton *m_forgotButton;
    OnboardingButton *m_sendAgainButton;
    OnboardingButton *m_backButton;
    OnboardingButton *m_cancelButton;
    QLabel *m_messageLabel;
    bool m_hasShown = false;
};

} // namespace tandro
