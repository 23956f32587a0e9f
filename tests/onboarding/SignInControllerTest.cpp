// The sign-in screen's state and requests over a scripted session: the guards of each action (lengths in
// user-perceived characters, the "@" rule, busy), the code field's filter, the messages of each outcome, the reset
// link's failure, Cancel, and that no password reaches a log.
#include "onboarding/SignInController.h"

#include "ScriptedSession.h"

#include <QLoggingCategory>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

namespace tandro {
namespace {

using test::FakeResponse;
using test::ScriptedSession;

// These texts are compared with the whole message, so a change of wording in the controller has to
// be repeated here. A Latin-1 view suits them because they are plain ASCII; a typographic
// apostrophe would need a UTF-16 literal.
constexpr QLatin1StringView
    CodeExpiredText("That code is wrong or has expired. Check the latest email, or send a new code.");
constexpr QLatin1StringView ConfirmText("Check your inbox to confirm your email, then sign in.");
constexpr QLatin1StringView NewCodeText("A new code is on its way.");

// Both look the same on screen but differ in length: this one is a single UTF-16 code unit, the
// next one is two. A length check on QString::size() would treat them differently.
const QString Composed = QStringLiteral("\u00e9");    // é as one code point
const QString Decomposed = QStringLiteral("e\u0301"); // e and a combining acute: one character to a reader

class SignInControllerTest : public ::testing::Test
{
protected:
    // Starting waits until the session is ready, so each test body begins with nobody signed in
    // and the auth events already followed.
    SignInControllerTest() { auth.start(); }

    // The controller in the code form for `email`, the first code sent.
    void openCodeForm(SignInController &controller, const QString &email = QStringLiteral("ada@example.com"))
    {
        // The address has to be set before the send, because sendCode() does nothing without an
        // "@" in it.
        controller.setEmail(email);
        controller.setMode(SignInMode::forgot);
        controller.sendCode();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's own
        // checks still run afterwards.
        ASSERT_TRUE(test::waitUntil([&controller] { return !controller.isBusy(); }));
        ASSERT_EQ(controller.form(), SignInForm::code);
    }

    // Also true for a controller that never became busy, which the rows with a refused action rely
    // on.
    bool waitIdle(SignInController &controller)
    {
        return test::waitUntil([&controller] { return !controller.isBusy(); });
    }

    // GoogleTest builds a new fixture for each test, so request counts start at zero and no script
    // carries over. Controllers are locals of the test body and are therefore gone before the
    // session they refer to.
    ScriptedSession auth;
};

TEST_F(SignInControllerTest, PasswordsCountUserPerceivedCharacters)
{
    struct Case
    {
        const char *name;
        QString password;
        bool enough;
    };
    // The rows separate characters from code units and code points. Five decomposed letters are 10
    // units and five thumbs with a skin tone are 20 units or 10 code points, yet both count as
    // five characters and stay below the minimum of six.
    const Case cases[] = {
        {"five letters", QStringLiteral("abcde"), false},
        {"six letters", QStringLiteral("abcdef"), true},
        {"five composed é", Composed.repeated(5), false},
        {"six composed é", Composed.repeated(6), true},
        // Ten code units, five characters: still too short.
        {"five decomposed é", Decomposed.repeated(5), false},
        {"six decomposed é", Decomposed.repeated(6), true},
        {"five emoji with skin tones", QStringLiteral("\U0001F44D\U0001F3FD").repeated(5), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Signing in and signing up share the minimum, and a new controller for each keeps the
        // fields and the busy state of one from reaching the other.
        for (const SignInMode mode : {SignInMode::signIn, SignInMode::signUp}) {
            SignInController controller(*auth.session);
            if (mode == SignInMode::signUp) {
                controller.toggleSignUp();
            }
            controller.setEmail(QStringLiteral("ada@example.com"));
            controller.setPassword(c.password);
            EXPECT_EQ(controller.canSubmit(), c.enough);
            // Called even when canSubmit() is false, since the key does not go through the
            // button's enabled state: submit() must apply the guard itself. The next line reads
            // isBusy() without waiting, so the flag has to be set before submit() returns.
            controller.submit(); // Return in the password field
            EXPECT_EQ(controller.isBusy(), c.enough);
            ASSERT_TRUE(waitIdle(controller));
        }
        // The new password of a reset follows the same count.
        SignInController controller(*auth.session);
        // Only the guard is asked here. Nothing is saved, so this part adds no request to the
        // counts below.
        controller.setNewPassword(c.password);
        EXPECT_EQ(controller.canSavePassword(), c.enough);
    }
    // Only the long enough ones went out, once per mode.
    EXPECT_EQ(auth.count("/auth/v1/token"), 3);
    // Three rows are long enough: six plain letters, six composed and six decomposed ones. A short
    // password that slipped through would raise the count above 3.
    EXPECT_EQ(auth.count("/auth/v1/signup"), 3);
}

TEST_F(SignInControllerTest, AnEmailOfSpacesCountsAndGoesAsTyped)
{
    // A refusal keeps the user signed out and lets the test check that the typed fields survive
    // it.
    auth.script("/auth/v1/token", ScriptedSession::authError(400, "validation_failed", "Unable to validate email"));
    SignInController controller(*auth.session);
    EXPECT_FALSE(controller.canSubmit());
    controller.setEmail(QStringLiteral("   "));
    controller.setPassword(QStringLiteral("secret"));
    // Three spaces are enough for the e-mail here because submit() does not trim; the code
    // request, in contrast, does trim the address.
    ASSERT_TRUE(controller.canSubmit());
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    // value(0) yields an empty request if none was recorded, so a missing request shows up as a
    // failed comparison instead of an out-of-range access.
    EXPECT_EQ(test::parsedObject(auth.requestsTo("/auth/v1/token").value(0).body).value("email").toString(),
              QStringLiteral("   "));
    // The service's sentence, as the client words a refusal.
    ASSERT_TRUE(controller.message().has_value());
    // Only the service's sentence is looked for, which leaves the client free to put words around
    // it.
    EXPECT_TRUE(controller.message()->contains(QStringLiteral("Unable to validate email")))
        << controller.message()->toStdString();
    EXPECT_EQ(controller.email(), QStringLiteral("   "));
    EXPECT_EQ(controller.password(), QStringLiteral("secret"));
}

TEST_F(SignInControllerTest, AnAtSignAnywhereSendsTheCodeToTheTrimmedAddress)
{
    struct Case
    {
        const char *name;
        QString typed;
        bool enabled;
        QString sent;
    };
    const Case cases[] = {
        {"empty", QString(), false, QString()},
        {"no at sign", QStringLiteral("ada.example.com"), false, QString()},
        {"only the at sign", QStringLiteral("@"), true, QStringLiteral("@")},
        {"at the start", QStringLiteral("@example.com"), true, QStringLiteral("@example.com")},
        {"spaces and tabs around", QStringLiteral(" \tada@example.com\t "), true, QStringLiteral("ada@example.com")},
        {"a line break stays", QStringLiteral("ada@example.com\n"), true, QStringLiteral("ada@example.com\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server keeps its requests across the rows, so each row counts from where the one
        // before it ended.
        const int before = auth.count("/auth/v1/recover");
        SignInController controller(*auth.session);
        controller.setEmail(c.typed);
        controller.setMode(SignInMode::forgot);
        EXPECT_EQ(controller.canSendCode(), c.enabled);
        // Called for the disabled rows too, to show that the action itself refuses and not just
        // canSendCode().
        controller.sendCode();
        ASSERT_TRUE(waitIdle(controller));
        ASSERT_EQ(auth.count("/auth/v1/recover"), before + (c.enabled ? 1 : 0));
        if (c.enabled) {
            // last() needs a non-empty list, which the ASSERT on the count has just established.
            EXPECT_EQ(test::parsedObject(auth.requestsTo("/auth/v1/recover").last().body).value("email").toString(),
                      c.sent);
            EXPECT_EQ(controller.mode(), SignInMode::code);
            // The code form names the address as typed.
            EXPECT_TRUE(controller.codeSentence().startsWith(QStringLiteral("If ") + c.typed + u' '));
        }
    }
}

TEST_F(SignInControllerTest, TheCodeFieldKeepsDigitsAndChecksAtEight)
{
    struct Case
    {
        const char *name;
        QStringList edits;    // the field's text after each edit, as typed or pasted
        QString kept;         // what the field holds at the end
        int checks;           // codes sent to the service
        QString checked = {}; // the code sent
    };
    // Filtering comes before counting: "1234-5678" has nine characters but leaves eight digits and
    // is checked, while "½²1234567" leaves seven and is not. Full-width digits are turned into
    // their ASCII form, both in the field and in the request. In the ninth-digit row the second
    // edit is cut back to the same eight digits and must not start another check.
    const Case cases[] = {
        {"letters vanish as they are typed", {"1", "1a", "12", "12b"}, "12", 0},
        {"a pasted code with a dash checks once", {"1234-5678"}, "12345678", 1, "12345678"},
        {"a pasted code with a space checks once", {"1234 5678"}, "12345678", 1, "12345678"},
        {"typed digit by digit",
         {"1", "12", "123", "1234", "12345", "123456", "1234567", "12345678"},
         "12345678",
         1,
         "12345678"},
        {"a ninth digit is dropped", {"12345678", "123456789"}, "12345678", 1, "12345678"},
        {"full-width digits count", {QStringLiteral("１２３４５６７８")}, "12345678", 1, "12345678"},
        {"fractions and superscripts are no digits", {QStringLiteral("½²1234567")}, "1234567", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each row, because a row that checks a code ends by scripting a refusal for
        // the same endpoint.
        auth.script("/auth/v1/verify", std::nullopt); // held: the check stays under way
        const int before = auth.count("/auth/v1/verify");
        SignInController controller(*auth.session);
        openCodeForm(controller);
        for (const QString &edit : c.edits) {
            controller.setCode(edit);
        }
        EXPECT_EQ(controller.code(), c.kept);
        ASSERT_TRUE(test::waitUntil([&] { return auth.count("/auth/v1/verify") == before + c.checks; }));
        // The wait ends as soon as the expected number is reached, at once for rows that expect
        // none. Draining gives a surplus request the chance to arrive before the count is compared
        // again.
        test::drainEvents();
        EXPECT_EQ(auth.count("/auth/v1/verify"), before + c.checks);
        if (c.checks > 0) {
            EXPECT_EQ(test::parsedObject(auth.requestsTo("/auth/v1/verify").last().body).value("token").toString(),
                      c.checked);
            // Let the held check end so the next case starts signed out.
            auth.script("/auth/v1/verify", ScriptedSession::authError(403, "otp_expired", "Token has expired"));
            // A script applies only to requests that arrive after it is set, so the one already
            // held has to be answered separately.
            auth.server.answerHeld(ScriptedSession::authError(403, "otp_expired", "Token has expired"));
            ASSERT_TRUE(waitIdle(controller));
        }
    }
}

TEST_F(SignInControllerTest, TheCodeIsNotFilteredOutsideTheCodeForm)
{
    SignInController controller(*auth.session);
    // A new controller shows the sign-in form, where setCode() stores the text as given. The
    // filter and the automatic check belong to the code form alone.
    controller.setCode(QStringLiteral("12-34"));
    EXPECT_EQ(controller.code(), QStringLiteral("12-34"));
    EXPECT_EQ(auth.count("/auth/v1/verify"), 0);
}

TEST_F(SignInControllerTest, ARejectedCodeEmptiesTheFieldAndANewOneIsCheckedAgain)
{
    auth.script("/auth/v1/verify", ScriptedSession::authError(403, "otp_expired", "Token has expired or is invalid"));
    SignInController controller(*auth.session);
    openCodeForm(controller);
    controller.setCode(QStringLiteral("11112222"));
    ASSERT_TRUE(waitIdle(controller));
    // The service's own wording is replaced here, unlike the refusal of a new code for being asked
    // too soon, which is shown as it came.
    EXPECT_EQ(controller.message(), CodeExpiredText);
    EXPECT_EQ(controller.code(), QString());
    // A refused code must not leave the session in a reset, or the new-password form would open
    // for somebody who is not signed in.
    EXPECT_FALSE(auth.session->isResettingPassword());
    EXPECT_EQ(controller.form(), SignInForm::code);

    auth.unscript("/auth/v1/verify");
    // The eighth digit starts this check without a call to verifyCode(), so the refusal before it
    // must have left the controller idle and ready to check again.
    controller.setCode(QStringLiteral("33334444"));
    EXPECT_FALSE(controller.message().has_value()); // cleared when the new check starts
    ASSERT_TRUE(test::waitUntil([this] { return auth.session->needsNewPassword(); }));
    ASSERT_TRUE(waitIdle(controller));
    // One refused and one accepted; each code was sent exactly once.
    EXPECT_EQ(auth.count("/auth/v1/verify"), 2);
    EXPECT_EQ(controller.form(), SignInForm::newPassword);
}

TEST_F(SignInControllerTest, OnlyACodeSentAgainSaysANewOneIsOnItsWay)
{
    SignInController controller(*auth.session);
    // A spy records only what is emitted after it is made, so it has to exist before the code form
    // opens.
    QSignalSpy focus(&controller, &SignInController::focusRequested);
    openCodeForm(controller);
    EXPECT_FALSE(controller.message().has_value());
    // last() must not be called on an empty spy, so the test stops here if no focus was requested.
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_EQ(focus.last().value(0).value<SignInField>(), SignInField::code);

    // Three digits are too few to start a check. They are there to show that sending again
    // discards a partly typed code.
    controller.setCode(QStringLiteral("123"));
    controller.sendCode(); // "Send a new code"
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_EQ(controller.message(), NewCodeText);
    EXPECT_EQ(controller.code(), QString());
    EXPECT_EQ(controller.mode(), SignInMode::code);

    // A failed send keeps the form as it was and names the failure.
    auth.script("/auth/v1/recover",
                ScriptedSession::authError(429, "over_email_send_rate_limit",
                                           "For security purposes, you can only request this after 41 seconds."));
    controller.sendCode();
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_EQ(controller.message(),
              QStringLiteral("For security purposes, you can only request this after 41 seconds."));
    EXPECT_EQ(controller.mode(), SignInMode::code);

    // "Back to sign in" clears message and code and goes to the e-mail.
    controller.setCode(QStringLiteral("12"));
    // Leaving the code form has a message and two digits to clear at this point, so the checks
    // below do not pass merely because the fields were empty.
    controller.setMode(SignInMode::signIn);
    EXPECT_EQ(controller.form(), SignInForm::signIn);
    EXPECT_FALSE(controller.message().has_value());
    EXPECT_EQ(controller.code(), QString());
    EXPECT_EQ(focus.last().value(0).value<SignInField>(), SignInField::email);
}

TEST_F(SignInControllerTest, SignUpOutcomes)
{
    // The service wants the address confirmed: back to sign in, the fields kept.
    auth.script("/auth/v1/signup", FakeResponse::json(200, auth.userJson()));
    // The scripted reply holds a user but no tokens. That is how a sign-up waiting for
    // confirmation differs from one that signs the user in, so no user id may appear in the
    // session.
    SignInController controller(*auth.session);
    controller.toggleSignUp();
    EXPECT_EQ(controller.primaryTitle(), QStringLiteral("Create account"));
    EXPECT_EQ(controller.toggleTitle(), QStringLiteral("Have an account? Sign in"));
    controller.setEmail(QStringLiteral("ada@example.com"));
    controller.setPassword(QStringLiteral("secret!"));
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_EQ(controller.message(), ConfirmText);
    // With the mode back at sign-in and both fields kept, the user can submit again after
    // confirming without retyping anything.
    EXPECT_EQ(controller.mode(), SignInMode::signIn);
    EXPECT_EQ(controller.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(controller.password(), QStringLiteral("secret!"));
    EXPECT_FALSE(auth.session->userId().has_value());

    // Toggling keeps the fields and clears the message.
    controller.toggleSignUp();
    EXPECT_EQ(controller.mode(), SignInMode::signUp);
    EXPECT_FALSE(controller.message().has_value());
    EXPECT_EQ(controller.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(controller.password(), QStringLiteral("secret!"));

    // A refusal shows the service's sentence.
    auth.script("/auth/v1/signup", ScriptedSession::authError(422, "user_already_exists", "User already registered"));
    // The toggle above went back to sign-up with the fields still filled, so this sends the same
    // address and password again.
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    ASSERT_TRUE(controller.message().has_value());
    EXPECT_TRUE(controller.message()->contains(QStringLiteral("User already registered")));

    // Without confirmation the service signs the new account in; nothing more to say.
    auth.unscript("/auth/v1/signup");
    // The usual reply carries tokens, so this time the account is signed in. Its success must also
    // remove the refusal's message.
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_FALSE(controller.message().has_value());
    // The session learns of the user through its auth events, which may be handled after the
    // controller has become idle, hence the wait.
    EXPECT_TRUE(test::waitUntil([this] { return auth.session->userId().has_value(); }));
}

TEST_F(SignInControllerTest, AResetLinkFailureOpensTheFormToGoOnFrom)
{
    struct Case
    {
        const char *name;
        QString email;
        SignInForm form;
    };
    // The code form names an address, so it opens only if one was typed. Without one the user
    // lands on the form that asks for it.
    const Case cases[] = {
        {"no address typed", QString(), SignInForm::resetRequest},
        {"an address typed", QStringLiteral("ada@example.com"), SignInForm::code},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The controller exists before the link is handled, so this covers a failure that arrives
        // while the screen is showing; the case after the loop covers the other order.
        SignInController controller(*auth.session);
        controller.setEmail(c.email);
        // A link carrying the service's refusal, opened on this machine.
        test::run(auth.session->handleURL(
            QUrl(QStringLiteral("brevanti://reset-password#error=access_denied&error_code=otp_expired"
                                "&error_description=Email+link+is+invalid+or+has+expired"))));
        EXPECT_EQ(controller.form(), c.form);
        EXPECT_EQ(controller.message(),
                  QStringLiteral("This reset link has expired or was already used. Send a new one."));
        // Showing the error also removes it from the session, so a controller made later does not
        // report the same failure again.
        EXPECT_FALSE(auth.session->resetLinkError().has_value());
    }

    // A failure that came before the screen showed is taken when it shows.
    test::run(auth.session->handleURL(QUrl(QStringLiteral("brevanti://reset-password?code=unknown"))));
    ASSERT_TRUE(auth.session->resetLinkError().has_value());
    // The loop's controllers are gone by now, so the error has stayed in the session until this
    // constructor takes it. The new controller has no address, hence the request form.
    SignInController later(*auth.session);
    EXPECT_EQ(later.form(), SignInForm::resetRequest);
    EXPECT_TRUE(later.message().has_value());
    EXPECT_FALSE(auth.session->resetLinkError().has_value());
}

TEST_F(SignInControllerTest, WhileBusyNothingStartsASecondRequest)
{
    SignInController controller(*auth.session);
    openCodeForm(controller);
    auth.script("/auth/v1/verify", std::nullopt);
    // The eighth digit starts the check inside setCode(), so the controller is busy before any
    // event is processed. The script set just before holds the reply and keeps it busy.
    controller.setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(controller.isBusy());
    // The first request has to be recorded before the attempts below; otherwise a count of 1 could
    // not tell a late first request from a forbidden second one.
    ASSERT_TRUE(test::waitUntil([this] { return auth.count("/auth/v1/verify") == 1; }));

    EXPECT_FALSE(controller.canVerify());
    EXPECT_FALSE(controller.canSendCode()); // "Send a new code"
    EXPECT_FALSE(controller.canCancel());
    // These calls go past the disabled buttons, as keys and pasting can, so each action has to
    // check the busy state itself.
    controller.activatePrimary();
    controller.verifyCode(); // Return in the code field
    controller.sendCode();
    // Eight different digits would start a check on an idle controller.
    controller.setCode(QStringLiteral("87654321"));
    test::drainEvents();
    EXPECT_EQ(auth.count("/auth/v1/verify"), 1);
    // The one request is the first code, sent by openCodeForm().
    EXPECT_EQ(auth.count("/auth/v1/recover"), 1);

    // The check signs the user in: the new-password form, which is busy the same way while it saves.
    auth.unscript("/auth/v1/verify");
    // release() builds the usual reply without looking at the scripts, so the held check gets a
    // session with tokens and counts as accepted.
    auth.release("/auth/v1/verify");
    ASSERT_TRUE(waitIdle(controller));
    ASSERT_EQ(controller.form(), SignInForm::newPassword);
    // Has to be in place before savePassword(), or the save would be answered at once and there
    // would be no busy time to test.
    auth.script("/auth/v1/user", std::nullopt);
    controller.setNewPassword(QStringLiteral("brand new"));
    controller.savePassword();
    ASSERT_TRUE(controller.isBusy());
    EXPECT_FALSE(controller.canSavePassword());
    EXPECT_FALSE(controller.canCancel());
    controller.savePassword(); // Return in the field
    // Cancelling signs the user out, which must not happen while the new password is being saved.
    // The logout count of 0 and the reset that is still open prove that the call had no effect.
    controller.cancelReset();  // "Cancel"
    ASSERT_TRUE(test::waitUntil([this] { return auth.count("/auth/v1/user") == 1; }));
    test::drainEvents();
    EXPECT_EQ(auth.count("/auth/v1/user"), 1);
    EXPECT_EQ(auth.count("/auth/v1/logout"), 0);
    EXPECT_TRUE(auth.session->needsNewPassword());

    auth.unscript("/auth/v1/user");
    auth.release("/auth/v1/user");
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_FALSE(auth.session->needsNewPassword());
    EXPECT_EQ(controller.mode(), SignInMode::signIn);
    // A successful save empties the old password as well, whereas cancelling a reset keeps it.
    EXPECT_EQ(controller.password(), QString());
    EXPECT_EQ(controller.newPassword(), QString());
}

TEST_F(SignInControllerTest, AnAcceptedCodeOpensTheNewPasswordFormAndCancelSignsOut)
{
    SignInController controller(*auth.session);
    QSignalSpy focus(&controller, &SignInController::focusRequested);
    // Typed before the reset begins, to show later that neither the code form nor Cancel touches
    // the sign-in password.
    controller.setPassword(QStringLiteral("old secret"));
    openCodeForm(controller);
    // The second send puts a message on the form, so the check after the accepted code can show
    // that it was cleared.
    controller.sendCode();
    ASSERT_TRUE(waitIdle(controller));
    ASSERT_EQ(controller.message(), NewCodeText);
    controller.setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(waitIdle(controller));
    ASSERT_TRUE(auth.session->needsNewPassword());
    EXPECT_EQ(controller.form(), SignInForm::newPassword);
    EXPECT_EQ(controller.subtitle(), QStringLiteral("Choose a new password."));
    EXPECT_EQ(controller.primaryTitle(), QStringLiteral("Save password"));
    EXPECT_FALSE(controller.message().has_value());
    EXPECT_EQ(focus.last().value(0).value<SignInField>(), SignInField::newPassword);

    controller.setNewPassword(QStringLiteral("half typed"));
    // The form is reset before this call returns, while the sign-out needs the event loop. The
    // checks up to the wait below therefore see the new form with the user still signed in.
    controller.cancelReset();
    // The form returns at once; the e-mail and the password stay.
    EXPECT_EQ(controller.mode(), SignInMode::signIn);
    EXPECT_EQ(controller.newPassword(), QString());
    EXPECT_EQ(controller.code(), QString());
    EXPECT_EQ(controller.email(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(controller.password(), QStringLiteral("old secret"));
    EXPECT_FALSE(controller.message().has_value());
    EXPECT_EQ(focus.last().value(0).value<SignInField>(), SignInField::email);
    // The reset ends only with the sign-out.
    EXPECT_TRUE(auth.session->isResettingPassword());
    ASSERT_TRUE(test::waitUntil([this] { return !auth.session->userId().has_value(); }));
    // Were the reset to end before the user is gone, the session would for a moment look like an
    // ordinary sign-in.
    EXPECT_FALSE(auth.session->isResettingPassword());
    EXPECT_EQ(auth.count("/auth/v1/logout"), 1);
    EXPECT_EQ(controller.form(), SignInForm::signIn);
}

TEST_F(SignInControllerTest, TheCodeFormNamesTheOutboxOnlyWithTheEmbeddedService)
{
    SignInController hosted(*auth.session);
    // The address comes back in the sentence exactly as typed, tags included and unescaped:
    // codeSentence() returns plain text, not markup.
    hosted.setEmail(QStringLiteral("<b>ada</b>@example.com"));
    EXPECT_EQ(
        hosted.codeSentence(),
        QStringLiteral("If <b>ada</b>@example.com has a Tandro account, we sent it a code. Enter it here, or open "
                       "the email’s link on this Mac."));

    // The path lies under the home folder of whoever runs the test, and the sentence must shorten
    // that part to "~", so the expected text is the same on every machine.
    const QString file = QDir::homePath() + QStringLiteral("/.local/share/Tandro/service/outbox.jsonl");
    SignInController local(*auth.session, file);
    local.setEmail(QStringLiteral("ada@example.com"));
    const QStringList lines = local.codeSentence().split(u'\n');
    // Stops the test before lines[1] is read if the second line is absent. The first line is the
    // sentence without the outbox, tested above.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("Tandro’s local server sends no mail: the code is in "
                                       "~/.local/share/Tandro/service/outbox.jsonl."));
}

// Every log line written while it lives, with debug output of every category switched on.
class LogCapture
{
public:
    // The list is static and outlives each capture, so it is emptied first, before the handler can
    // add to it.
    LogCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        // The lambda captures nothing, because Qt takes a plain function pointer here. It does not
        // pass lines on, so they stay out of the usual log output until the previous handler is
        // back.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            // Qt calls the handler on whichever thread logs, so both the append and the read in
            // text() take the lock.
            const std::lock_guard lock(s_mutex);
            s_lines.append(message);
        });
    }
    // The handler and the rules apply to the whole process, so they must not outlast the capture
    // and affect the tests that run afterwards.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QString text() const
    {
        const std::lock_guard lock(s_mutex);
        return s_lines.join(u'\n');
    }

private:
    static inline std::mutex s_mutex;
    // Static because the handler has no object to write to. Two captures alive at once would share
    // this list, and the second would empty it for the first.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(SignInControllerTest, PasswordsNeverReachALog)
{
    // Both passwords are distinctive enough that no log line would contain them by chance, as one
    // could with a word like "secret".
    const QString password = QStringLiteral("p4ssw0rd-in-the-clear");
    const QString newPassword = QStringLiteral("n3w-p4ssw0rd-in-the-clear");
    // Made before the controller, so that anything logged from its construction onwards is caught.
    LogCapture logs;
    SignInController controller(*auth.session);
    controller.setEmail(QStringLiteral("ada@example.com"));
    controller.setPassword(password);
    auth.script("/auth/v1/token", ScriptedSession::authError(400, "invalid_credentials", "Invalid login credentials"));
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    controller.toggleSignUp();
    // The toggle keeps the fields, so the same password now goes through the sign-up request too,
    // this time with a successful reply.
    controller.submit();
    ASSERT_TRUE(waitIdle(controller));
    openCodeForm(controller);
    controller.setCode(QStringLiteral("12345678"));
    ASSERT_TRUE(waitIdle(controller));
    auth.script("/auth/v1/user", ScriptedSession::authError(422, "weak_password", "Password is too weak"));
    controller.setNewPassword(newPassword);
    controller.savePassword();
    ASSERT_TRUE(waitIdle(controller));
    // The service's sentence proves that the request with the new password was really sent and
    // refused, so the failure path is covered before the save is repeated with the usual reply.
    EXPECT_EQ(controller.message(), QStringLiteral("Password is too weak"));
    auth.unscript("/auth/v1/user");
    controller.savePassword();
    ASSERT_TRUE(waitIdle(controller));

    // Read once at the end, over the lines of the whole run: a refused sign-in, an accepted
    // sign-up, a reset, and a save first refused and then tried again.
    EXPECT_FALSE(logs.text().contains(password));
    EXPECT_FALSE(logs.text().contains(newPassword));
}

} // namespace
} // namespace tandro
