// The sign-in screen's widgets, bound to its controller through one apply function.
#include "onboarding/SignInView.h"

#include "onboarding/OnboardingButton.h"
#include "ui/BrevantiMark.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {
namespace {

// Builds the sign-in screen once, with the widgets of all its forms in one column, and lets the
// controller decide which of them show. Typed text goes to the controller's setters; their change
// signals come back to apply, which rewrites the widgets from the controller's state. Fields are
// written with their signals blocked, so the round ends there. Keyboard focus travels apart from
// this, through focusRequested.
constexpr int Margin = 40;
constexpr int PartSpacing = 26;
constexpr int LineSpacing = 10;
constexpr int LinkSpacing = 14;
constexpr qreal MarkSize = 34;

QLineEdit *makeField(const QString &label, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // The label is the placeholder, which a screen reader does not read as the field's name.
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setFixedWidth(SignInView::FieldWidth);
    field->setFont(Theme::font(TextStyle::body));
    field->setTextMargins(4, 3, 4, 3);
    return field;
}

QLineEdit *makePasswordField(const QString &label, QWidget *parent)
{
    QLineEdit *field = makeField(label, parent);
    field->setEchoMode(QLineEdit::Password);
    // The echo mode only masks what is displayed. The hints ask input methods and on-screen
    // keyboards not to predict, capitalise or store what is typed.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    return field;
}

QLabel *makeTextLabel(TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The e-mail as typed and the service's sentences are shown, never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(style));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QLabel *makeWrappingLabel(QWidget *parent)
{
    QLabel *label = makeTextLabel(TextStyle::callout, parent);
    label->setWordWrap(true);
    // The width is fixed at creation because setWrappedText measures against label->width(),
    // possibly before any layout has run.
    label->setFixedWidth(SignInView::TextWidth);
    return label;
}

// A wrapped label grows to show every line: the box layout would give it the height of its unwrapped hint.
void setWrappedText(QLabel *label, const QString &text)
{
    label->setText(text);
    // Measured anew for each text, so the label also shrinks after a long message. heightForWidth
    // may answer -1 for no preference, which max turns into 0, since a minimum height cannot be
    // negative.
    label->setMinimumHeight(std::max(0, label->heightForWidth(label->width())));
}

// A secondary action: the title alone, in the accent.
OnboardingButton *makeLink(const QString &title, QWidget *parent, ReduceMotion *motion)
{
    auto *link = new OnboardingButton(OnboardingButton::Style::plain, title, parent, motion);
    link->setPlainColor(Hierarchy::secondary, true);
    return link;
}

void setTextKeepingCaret(QLineEdit *field, const QString &text)
{
    // QLineEdit::setText moves the caret to the end, so a field that already holds the text is
    // left alone; otherwise each key typed in the middle would throw the caret back. The blocker
    // keeps a correction made here from returning to the controller as if the user had typed it.
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}

} // namespace

SignInView::SignInView(SessionController &session, QString outboxFile, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_controller(new SignInController(session, std::move(outboxFile), this))
{
    setAccessibleName(QStringLiteral("Sign in"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(Margin, Margin, Margin, Margin);
    column->setSpacing(PartSpacing);
    // This stretch and the one after the message share the spare height equally, which keeps the
    // content centred vertically.
    column->addStretch(1);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(LineSpacing);
    header->addWidget(new BrevantiMark(MarkSize, Hierarchy::primary, this), 0, Qt::AlignHCenter);
    m_titleLabel = makeTextLabel(TextStyle::title2, this);
    m_titleLabel->setFont(Theme::font(TextStyle::title2, QFont::DemiBold));
    m_titleLabel->setText(QStringLiteral("Tandro"));
    header->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
    m_subtitleLabel = makeTextLabel(TextStyle::body, this);
    header->addWidget(m_subtitleLabel, 0, Qt::AlignHCenter);
    column->addLayout(header);

    auto *form = new QVBoxLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(PartSpacing);
    auto *fields = new QVBoxLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(LineSpacing);
    // The fields of all forms stand in the same column. A box layout gives hidden widgets no room,
    // so the visible ones close up without gaps.
    m_codeSentenceLabel = makeWrappingLabel(this);
    fields->addWidget(m_codeSentenceLabel, 0, Qt::AlignHCenter);
    m_emailField = makeField(QStringLiteral("Email"), this);
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    fields->addWidget(m_emailField, 0, Qt::AlignHCenter);
    m_passwordField = makePasswordField(QStringLiteral("Password"), this);
    fields->addWidget(m_passwordField, 0, Qt::AlignHCenter);
    m_codeField = makeField(QStringLiteral("Code"), this);
    m_codeField->setFont(Theme::font(TextStyle::title3));
    m_codeField->setAlignment(Qt::AlignCenter);
    m_codeField->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    fields->addWidget(m_codeField, 0, Qt::AlignHCenter);
    m_newPasswordField = makePasswordField(QStringLiteral("New password"), this);
    fields->addWidget(m_newPasswordField, 0, Qt::AlignHCenter);
    form->addLayout(fields);

    auto *buttons = new QVBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(LineSpacing);
    // Created without a title; the apply call at the end of the constructor fills it in, as it
    // does for the toggle link.
    m_primaryButton = new OnboardingButton(OnboardingButton::Style::prominent, QString(), this, motion);
    m_primaryButton->setMinimumLabelWidth(PrimaryLabelWidth);
    buttons->addWidget(m_primaryButton, 0, Qt::AlignHCenter);
    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(LinkSpacing);
    links->addStretch(1);
    m_toggleButton = makeLink(QString(), this, motion);
    m_forgotButton = makeLink(QStringLiteral("Forgot password?"), this, motion);
    m_sendAgainButton = makeLink(QStringLiteral("Send a new code"), this, motion);
    m_backButton = makeLink(QStringLiteral("Back to sign in"), this, motion);
    m_cancelButton = makeLink(QStringLiteral("Cancel"), this, motion);
    for (OnboardingButton *link : {m_toggleButton, m_forgotButton, m_sendAgainButton, m_backButton, m_cancelButton}) {
        links->addWidget(link);
    }
    links->addStretch(1);
    buttons->addLayout(links);
    form->addLayout(buttons);
    column->addLayout(form);

    m_messageLabel = makeWrappingLabel(this);
    column->addWidget(m_messageLabel, 0, Qt::AlignHCenter);
    column->addStretch(1);

    SignInController *controller = m_controller;
    connect(m_emailField, &QLineEdit::textChanged, controller, &SignInController::setEmail);
    connect(m_passwordField, &QLineEdit::textChanged, controller, &SignInController::setPassword);
    connect(m_newPasswordField, &QLineEdit::textChanged, controller, &SignInController::setNewPassword);
    // The controller may keep less than was typed (letters, a ninth digit): the field shows what it kept.
    connect(m_codeField, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The direct apply is needed when filtering leaves the code as it was. After "12", typing
        // "a" gives the field "12a" but the controller still holds "12"; with no change to
        // announce, only this call puts the field back to "12".
        m_controller->setCode(text);
        apply();
    });
    connect(m_emailField, &QLineEdit::returnPressed, this, &SignInView::returnInEmail);
    // Return calls the actions directly and not through the button, so a disabled button does not
    // stop it; the controller's guards do.
    connect(m_passwordField, &QLineEdit::returnPressed, controller, &SignInController::submit);
    connect(m_codeField, &QLineEdit::returnPressed, controller, &SignInController::verifyCode);
    connect(m_newPasswordField, &QLineEdit::returnPressed, controller, &SignInController::savePassword);
    connect(m_primaryButton, &QAbstractButton::clicked, controller, &SignInController::activatePrimary);
    connect(m_toggleButton, &QAbstractButton::clicked, controller, &SignInController::toggleSignUp);
    // A lambda, because clicked passes a bool while setMode expects a mode. The controller is the
    // context object, so the connection ends with it.
    connect(m_forgotButton, &QAbstractButton::clicked, controller,
            [controller] { controller->setMode(SignInMode::forgot); });
    connect(m_backButton, &QAbstractButton::clicked, controller,
            [controller] { controller->setMode(SignInMode::signIn); });
    connect(m_sendAgainButton, &QAbstractButton::clicked, controller, &SignInController::sendCode);
    connect(m_cancelButton, &QAbstractButton::clicked, controller, &SignInController::cancelReset);

    // These signals share one type without arguments, which lets them stand in one list. An action
    // that changes several values runs apply several times: leaving the code form can announce the
    // mode, the message and the code in turn. So apply must cope with each state in between.
    for (const auto signal :
         {&SignInController::emailChanged, &SignInController::passwordChanged, &SignInController::codeChanged,
          &SignInController::newPasswordChanged, &SignInController::modeChanged, &SignInController::isBusyChanged,
          &SignInController::messageChanged, &SignInController::needsNewPasswordChanged}) {
        connect(controller, signal, this, &SignInView::apply);
    }
    connect(controller, &SignInController::focusRequested, this, &SignInView::focusField);
    applyColors();
    // No signal has reached the view yet, and the controller may have taken a link error in its
    // own constructor, before these connections existed. This call shows that starting state.
    apply();
}

// Reads everything from the controller and keeps nothing of its own, so it may run at any time and
// any number of times. A new controller value needs its signal in the constructor's list as well
// as a line here.
void SignInView::apply()
{
    const SignInController &controller = *m_controller;
    const SignInForm form = controller.form();
    const bool signInForm = form == SignInForm::signIn;
    const bool codeForm = form == SignInForm::code;

    m_subtitleLabel->setText(controller.subtitle());
    m_codeSentenceLabel->setVisible(codeForm);
    if (codeForm) {
        setWrappedText(m_codeSentenceLabel, controller.codeSentence());
    }

    m_emailField->setVisible(signInForm || form == SignInForm::resetRequest);
    m_passwordField->setVisible(signInForm);
    m_codeField->setVisible(codeForm);
    m_newPasswordField->setVisible(form == SignInForm::newPassword);
    // Hidden fields are updated too, so that a password or code the controller has cleared does
    // not reappear when its form next shows.
    setTextKeepingCaret(m_emailField, controller.email());
    setTextKeepingCaret(m_passwordField, controller.password());
    setTextKeepingCaret(m_codeField, controller.code());
    setTextKeepingCaret(m_newPasswordField, controller.newPassword());

    // The form changes at once, its button's title with it.
    m_primaryButton->setText(controller.primaryTitle());
    // The button follows the guard of the action it would start. Each of these guards is false
    // while busy, so the button is disabled during a request.
    switch (form) {
    case SignInForm::signIn:
        m_primaryButton->setEnabled(controller.canSubmit());
        break;
    case SignInForm::resetRequest:
        m_primaryButton->setEnabled(controller.canSendCode());
        break;
    case SignInForm::code:
        m_primaryButton->setEnabled(controller.canVerify());
        break;
    case SignInForm::newPassword:
        m_primaryButton->setEnabled(controller.canSavePassword());
        break;
    }

    m_toggleButton->setText(controller.toggleTitle());
    m_toggleButton->setVisible(signInForm);
    // The form is the same for signing in and signing up, so the mode has to be tested too:
    // someone creating an account has no password to forget.
    m_forgotButton->setVisible(signInForm && controller.mode() == SignInMode::signIn);
    m_sendAgainButton->setVisible(codeForm);
    m_sendAgainButton->setEnabled(!controller.isBusy());
    m_backButton->setVisible(form == SignInForm::resetRequest || codeForm);
    m_cancelButton->setVisible(form == SignInForm::newPassword);
    m_cancelButton->setEnabled(controller.canCancel());

    m_messageLabel->setVisible(controller.message().has_value());
    // Runs without a message as well: the empty text resets the minimum height a longer message
    // had left behind.
    setWrappedText(m_messageLabel, controller.message().value_or(QString()));
}

void SignInView::applyColors()
{
    // Taken from the view's palette and not from the labels', whose text colour has been replaced
    // here before; a repeated run therefore starts from the current theme. Only WindowText is
    // changed in each label's own palette.
    const QColor secondary = Theme::label(palette(), Hierarchy::secondary);
    for (QLabel *label : {m_subtitleLabel, m_codeSentenceLabel, m_messageLabel}) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, secondary);
        label->setPalette(colors);
    }
}

// The field should be visible by now. The controller changes the mode or the need for a new
// password before it requests the focus, and apply runs in between.
void SignInView::focusField(SignInField field)
{
    switch (field) {
    case SignInField::email:
        m_emailField->setFocus(Qt::OtherFocusReason);
        return;
    case SignInField::password:
        m_passwordField->setFocus(Qt::OtherFocusReason);
        return;
    case SignInField::code:
        m_codeField->setFocus(Qt::OtherFocusReason);
        return;
    case SignInField::newPassword:
        m_newPasswordField->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void SignInView::returnInEmail()
{
    // In the reset request the e-mail is the only field, so Return sends the code. When signing in
    // or up it moves on to the password, whose own Return submits.
    if (m_controller->form() == SignInForm::resetRequest) {
        m_controller->sendCode();
    } else {
        focusField(SignInField::password);
    }
}

void SignInView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing places the focus; when the view is hidden and shown again, the
    // keyboard is not pulled away from the field the user had chosen.
    if (!m_hasShown) {
        m_hasShown = true;
        focusField(m_controller->initialFocus());
    }
}

void SignInView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A colour set on a label does not follow the theme by itself, so it is worked out again here.
    // Setting the labels' palettes sends this event to the labels and not to the view, so it does
    // not loop.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

} // namespace tandro
