// The sign-in screen's widgets offscreen: every control named for screen readers and reachable from the keyboard,
// Return in each field, the code field showing only what it keeps, disabled controls while busy, each form laid out
// inside the panel; and pictures of each form in light and dark in the build folder.
#include "onboarding/SignInView.h"

#include "onboarding/OnboardingButton.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"
#include "ui/PanelGlass.h"

#include "ScriptedSession.h"
#include "ui/ScriptedPortal.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::ScriptedSession;

// The panel as a person sees it: the glass in a 720 × 480 rounded rectangle with the screen on it.
class PanelFrame final : public QWidget
{
public:
    static constexpr QSize Size{720, 480};

    explicit PanelFrame(ColorScheme scheme)
        : m_settings(m_defaults)
    {
        setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        // Leaves the frame's own background unpainted, so what lies outside the glass's rounded
        // corners stays transparent.
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(Size);
        // Created before any content, so it lies at the bottom: a child added later is stacked
        // above it.
        auto *glass = new GlassBackground(22, 0, m_settings, this);
        glass->setGeometry(rect());
    }

    // The frame takes ownership, so the content is deleted with it. Changing the parent hides a
    // widget, which is why show() has to follow.
    void setContent(QWidget *content)
    {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }

    // Saves what shows into the build folder as `name`.png.
    void save(const QString &name)
    {
        QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is drawn over
        // it.
        picture.fill(Qt::transparent);
        // DrawChildren alone leaves out the frame's window background, so the corners keep the
        // transparent fill.
        render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        // The picture lands beside the test's executable, and a later run overwrites the one of
        // the same name.
        ASSERT_TRUE(picture.save(QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"))));
    }

private:
    // The order of these three matters: the folder gives the path for the defaults, and the
    // settings are built from the defaults.
    QTemporaryDir m_folder;
    DefaultsStore m_defaults{m_folder.filePath(QStringLiteral("defaults.json"))};
    AppearanceSettings m_settings;
};

// Asks the accessibility interface, as a screen reader would, so a name counts wherever it comes
// from. A widget without an interface gives an empty name, which expectNamed below reports as a
// failure.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

QAccessible::Role accessibleRole(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->role() : QAccessible::NoRole;
}

// The controls a person can reach in the form that shows, in reading order.
QList<QWidget *> visibleControls(const SignInView &view)
{
    QList<QWidget *> controls;
    // The list's type is spelled out because the accessors return different widget classes, from
    // which no common type could be deduced.
    for (QWidget *control : std::initializer_list<QWidget *>{
             view.emailField(), view.passwordField(), view.codeField(), view.newPasswordField(), view.primaryButton(),
             view.toggleButton(), view.forgotButton(), view.sendAgainButton(), view.backButton(),
             view.cancelButton()}) {
        // isVisible() is true only when the parents are shown as well, so the frame must be on
        // screen before this is called; otherwise the list is empty and the checks built on it
        // pass without looking at anything.
        if (control->isVisible()) {
            controls.append(control);
        }
    }
    return controls;
}

// Every visible part inside the panel, none over another, no label cut short.
void expectLaidOut(const SignInView &view)
{
    QList<QWidget *> parts = visibleControls(view);
    for (QLabel *label : {view.subtitleLabel(), view.codeSentenceLabel(), view.messageLabel()}) {
        if (label->isVisible()) {
            parts.append(label);
            // heightForWidth() is the height the text needs when wrapped at the label's present
            // width; a smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    // A margin of 40 on each side: in the 720 × 480 panel this leaves 640 × 400. The boxes
    // compared with it are in their parent's coordinates, so the comparison holds for direct
    // children of the view.
    const QRect inside = view.rect().adjusted(40, 40, -40, -40);
    for (int i = 0; i < parts.size(); ++i) {
        const QRect box = parts[i]->geometry();
        EXPECT_TRUE(inside.contains(box)) << accessibleName(parts[i]).toStdString();
        // A part narrower than its size hint would have its text squeezed or cut.
        EXPECT_GE(box.width(), parts[i]->sizeHint().width()) << accessibleName(parts[i]).toStdString();
        // Starting at i + 1 compares each pair once: four parts give six comparisons. Boxes that
        // merely touch do not intersect.
        for (int j = i + 1; j < parts.size(); ++j) {
            EXPECT_FALSE(box.intersects(parts[j]->geometry()))
                << accessibleName(parts[i]).toStdString() << " overlaps " << accessibleName(parts[j]).toStdString();
        }
    }
}

class SignInViewTest : public ::testing::Test
{
protected:
    SignInViewTest() { auth.start(); }

    // The view is made without a parent and handed to the frame, which then owns it. The returned
    // pointer is good only as long as the frame is.
    SignInView *show(PanelFrame &frame, QString outboxFile = QString())
    {
        auto *view = new SignInView(*auth.session, std::move(outboxFile), nullptr, &test::usualMotion());
        frame.setContent(view);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
        return view;
    }

    bool waitIdle(const SignInView &view)
    {
        return test::waitUntil([&view] { return !view.controller().isBusy(); });
    }

    // Lives in the fixture while frames are local to each test, so a view is gone before the
    // session it refers to.
    ScriptedSession auth;
};

// One walk through the forms, in which each step starts from the form and the focus the step
// before it left. Moving or removing a step changes what the later ones find.
TEST_F(SignInViewTest, EveryControlHasANameARoleAndAKeyboardPath)
{
    PanelFrame frame(ColorScheme::light);
    SignInView *view = show(frame);
    // The keyboard starts in the e-mail field.
    EXPECT_EQ(QApplication::focusWidget(), view->emailField());

    // The visible controls are gathered anew on each call, so the same check serves whichever form
    // is showing.
    const auto expectNamed = [view] {
        for (QWidget *control : visibleControls(*view)) {
            const QString name = accessibleName(control);
            EXPECT_FALSE(name.isEmpty());
            const bool isField = qobject_cast<QLineEdit *>(control) != nullptr;
            EXPECT_EQ(accessibleRole(control), isField ? QAccessible::EditableText : QAccessible::Button)
                << name.toStdString();
            // Tests the one bit for Tab: a control that takes focus only by a click, or not at
            // all, fails.
            EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << name.toStdString();
        }
    };
    expectNamed();
    EXPECT_EQ(accessibleName(view->emailField()), QStringLiteral("Email"));
    EXPECT_EQ(accessibleName(view->passwordField()), QStringLiteral("Password"));
    EXPECT_EQ(accessibleName(view->primaryButton()), QStringLiteral("Sign in"));
    EXPECT_EQ(accessibleName(view->toggleButton()), QStringLiteral("New here? Create an account"));

    // Type the address, Return to the password, Tab along the form in reading order.
    QTest::keyClicks(view->emailField(), QStringLiteral("ada@example.com"));
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), view->passwordField());
    QTest::keyClicks(view->passwordField(), QStringLiteral("secre"));
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    QTest::keyClick(view->passwordField(), Qt::Key_Return); // five characters: nothing
    // Gives a request sent by mistake the chance to go out, so that the count of zero below means
    // something.
    test::drainEvents();
    EXPECT_EQ(auth.count("/auth/v1/token"), 0);
    QTest::keyClicks(view->passwordField(), QStringLiteral("t"));
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    EXPECT_EQ(view->passwordField()->echoMode(), QLineEdit::Password);
    // Tab skips disabled widgets, so the primary button is in this order only because the sixth
    // character has just enabled it. The first entry is where the focus already is, hence the loop
    // from 1.
    const QList<QWidget *> order = {view->passwordField(), view->primaryButton(), view->toggleButton(),
                                    view->forgotButton()};
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), order[i]) << i;
    }

    // Space on "Forgot password?" opens the reset form with the keyboard in the e-mail field.
    QTest::keyClick(view->forgotButton(), Qt::Key_Space);
    EXPECT_EQ(view->controller().form(), SignInForm::resetRequest);
    EXPECT_EQ(QApplication::focusWidget(), view->emailField());
    expectNamed();
    EXPECT_EQ(accessibleName(view->backButton()), QStringLiteral("Back to sign in"));

    // Return in the e-mail field sends the code; the keyboard goes to the code field.
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    ASSERT_TRUE(waitIdle(*view));
    // The address was typed on the sign-in form and not again here, so this request also shows
    // that it was carried over.
    EXPECT_EQ(auth.count("/auth/v1/recover"), 1);
    EXPECT_EQ(view->controller().form(), SignInForm::code);
    EXPECT_EQ(QApplication::focusWidget(), view->codeField());
    expectNamed();
    EXPECT_EQ(accessibleName(view->codeField()), QStringLiteral("Code"));
    EXPECT_EQ(accessibleName(view->sendAgainButton()), QStringLiteral("Send a new code"));

    // Letters vanish as they are typed; Return with fewer than 8 digits checks nothing.
    QTest::keyClicks(view->codeField(), QStringLiteral("12ab3"));
    EXPECT_EQ(view->codeField()->text(), QStringLiteral("123"));
    QTest::keyClick(view->codeField(), Qt::Key_Return);
    EXPECT_FALSE(view->primaryButton()->isEnabled());

    // A pasted code checks at once; while it runs, the primary button and "Send a new code" are disabled.
    auth.script("/auth/v1/verify", std::nullopt);
    // "123" is still in the field. Selecting it makes insert() replace it, as a paste would,
    // instead of adding to it.
    view->codeField()->selectAll();
    view->codeField()->insert(QStringLiteral("1234-5678"));
    // Nine characters went in and the hyphen fell out. A field that cut its input at eight
    // characters first would have kept "1234-567" and lost the last digit.
    EXPECT_EQ(view->codeField()->text(), QStringLiteral("12345678"));
    // The verify request is scripted without an answer, so the controller stays busy until
    // release() and the disabled state can be looked at in peace.
    ASSERT_TRUE(view->controller().isBusy());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    EXPECT_FALSE(view->sendAgainButton()->isEnabled());
    QTest::keyClick(view->codeField(), Qt::Key_Return);
    // Waits for the request to arrive, so that there is a held one for release() to let go.
    ASSERT_TRUE(test::waitUntil([this] { return auth.count("/auth/v1/verify") == 1; }));
    auth.unscript("/auth/v1/verify");
    auth.release("/auth/v1/verify");
    ASSERT_TRUE(waitIdle(*view));
    // Still one: the Return pressed while the check was running sent no second request.
    EXPECT_EQ(auth.count("/auth/v1/verify"), 1);

    // The new-password form: the keyboard in its field, Cancel reachable and named.
    ASSERT_EQ(view->controller().form(), SignInForm::newPassword);
    EXPECT_EQ(QApplication::focusWidget(), view->newPasswordField());
    expectNamed();
    EXPECT_EQ(accessibleName(view->newPasswordField()), QStringLiteral("New password"));
    EXPECT_EQ(view->newPasswordField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(view->newPasswordField(), QStringLiteral("brand new"));
    QTest::keyClick(view->newPasswordField(), Qt::Key_Return);
    ASSERT_TRUE(waitIdle(*view));
    EXPECT_EQ(auth.count("/auth/v1/user"), 1);
    EXPECT_FALSE(auth.session->needsNewPassword());
}

// Markup goes in by both routes, typed by the person and sent back in the service's error, and
// must be shown as the characters it consists of.
TEST_F(SignInViewTest, UserTextIsShownAsPlainText)
{
    PanelFrame frame(ColorScheme::light);
    SignInView *view = show(frame);
    QTest::keyClicks(view->emailField(), QStringLiteral("<img src=x>@example.com"));
    view->controller().setMode(SignInMode::forgot);
    auth.script("/auth/v1/recover", ScriptedSession::authError(400, "validation_failed", "<b>Bad</b> address"));
    view->controller().sendCode();
    ASSERT_TRUE(waitIdle(*view));
    for (QLabel *label : {view->codeSentenceLabel(), view->messageLabel(), view->subtitleLabel()}) {
        // A QLabel left at its default format guesses from the text and would render these tags,
        // so each label must be set to plain text explicitly.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(view->messageLabel()->text(), QStringLiteral("<b>Bad</b> address"));
}

TEST_F(SignInViewTest, CancelDuringAResetIsDisabledWhileSaving)
{
    PanelFrame frame(ColorScheme::light);
    SignInView *view = show(frame);
    view->controller().setEmail(QStringLiteral("ada@example.com"));
    view->controller().setMode(SignInMode::forgot);
    view->controller().sendCode();
    ASSERT_TRUE(waitIdle(*view));
    // Eight digits start the check without a further call, and its success leads to the
    // new-password form.
    view->controller().setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(waitIdle(*view));
    ASSERT_EQ(view->controller().form(), SignInForm::newPassword);
    // Holds the save open, so that Cancel can be tried in the middle of it.
    auth.script("/auth/v1/user", std::nullopt);
    QTest::keyClicks(view->newPasswordField(), QStringLiteral("brand new"));
    QTest::mouseClick(view->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(view->controller().isBusy());
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    EXPECT_FALSE(view->primaryButton()->isEnabled());
    // A disabled button ignores the click. Events are drained before counting, so a sign-out that
    // had been started would be seen.
    QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
    test::drainEvents();
    EXPECT_EQ(auth.count("/auth/v1/logout"), 0);
    // The save is allowed to finish before the frame goes out of scope, so the test does not end
    // in the middle of a request.
    auth.unscript("/auth/v1/user");
    auth.release("/auth/v1/user");
    ASSERT_TRUE(waitIdle(*view));
}

// Each form, as a person sees it on the panel, in light and dark; one with a message. Checked by geometry, saved for
// a reviewer to look at.
TEST_F(SignInViewTest, EachFormFitsThePanel)
{
    // Gives the code sentence a path of realistic length, so the layout is checked with text that
    // takes up room.
    const QString outbox = QDir::homePath() + QStringLiteral("/.local/share/Tandro/service/outbox.jsonl");
    // Both rounds share one scripted session, so a round must end signed out and with its script
    // removed for the next to start from the same state.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        PanelFrame frame(scheme);
        SignInView *view = show(frame, outbox);
        SignInController &controller = view->controller();
        const auto snap = [&](const char *name) {
            // Lets posted layout and state changes take effect first; otherwise the geometry of
            // the form before could be measured.
            test::drainEvents();
            expectLaidOut(*view);
            frame.save(QStringLiteral("sign-in-") + QString::fromLatin1(name) + suffix);
        };
        snap("form");

        // The answer holds a user, and the controller responds with a message rather than a
        // sign-in, which is the state the first picture after submitting needs.
        auth.script("/auth/v1/signup", test::FakeResponse::json(200, auth.userJson()));
        QTest::keyClicks(view->emailField(), QStringLiteral("ada.lovelace@example.com"));
        QTest::keyClicks(view->passwordField(), QStringLiteral("correct horse"));
        controller.toggleSignUp();
        controller.submit();
        ASSERT_TRUE(waitIdle(*view));
        ASSERT_TRUE(controller.message().has_value());
        snap("confirm-message");
        // The submit went back to sign-in by itself, so this second toggle opens the sign-up form
        // again.
        controller.toggleSignUp();
        snap("sign-up");

        controller.setMode(SignInMode::forgot);
        snap("reset-request");
        controller.sendCode();
        ASSERT_TRUE(waitIdle(*view));
        // Sending again at once brings up a message, so the code form is measured with its message
        // label showing.
        controller.sendCode();
        ASSERT_TRUE(waitIdle(*view));
        ASSERT_TRUE(controller.message().has_value());
        snap("code-empty");
        // Four digits are too few to start a check, so the form stays as it is for the picture.
        QTest::keyClicks(view->codeField(), QStringLiteral("1234"));
        snap("code");

        controller.setCode(QStringLiteral("12345678"));
        ASSERT_TRUE(waitIdle(*view));
        ASSERT_EQ(controller.form(), SignInForm::newPassword);
        snap("new-password");
        controller.cancelReset();
        // The sign-out must have come through before the next round opens its view on the same
        // session.
        ASSERT_TRUE(test::waitUntil([this] { return !auth.session->userId().has_value(); }));
        auth.unscript("/auth/v1/signup");
    }
}

} // namespace
} // namespace tandro
