// The sign-in screen against the local service in-process: creating an account with and without a confirmation
// mail, a wrong password, the reset by the code the service writes to its outbox file, and mails asked for too close
// together.
#include "onboarding/SignInController.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "platform/DefaultsStore.h"
#include "service/Service.h"
#include "store/SessionController.h"
#include "support/Pending.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using service::ServiceOptions;

// Each test signs this address up afresh: the service's folder is a new temporary one for every
// fixture, so no account is left over from another test.
constexpr QLatin1StringView Email("ada@example.com");
constexpr QLatin1StringView Password("correct horse");

// The objects form a chain: the controller refers to the session, the session holds a plain
// pointer to the client, and the client is configured from the running backend. They are therefore
// built from the backend up and taken down from the controller back.
class SignInServiceTest : public ::testing::Test
{
protected:
    SignInServiceTest() { DefaultsStore::setFolderForTesting(defaultsFolder.path()); }
    ~SignInServiceTest() override
    {
        // The user of an object goes before the object it uses. Draining after the session's reset
        // delivers what is still queued while the client exists, and the backend goes last because
        // the client talks to it.
        controller.reset();
        session.reset();
        test::drainEvents();
        client.reset();
        test::drainEvents(); // the client's refresh loop ends once its cancelled pause is delivered
        backend.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    // The service with `options`, a session on it that follows its events, and the screen's controller.
    void start(ServiceOptions options = {})
    {
        // The order is fixed: the client's configuration and outboxFile() both read from *backend,
        // so it must be set first. A test that needs other options fills them in before calling
        // this.
        backend = test::startLocalService(serviceFolder.path(), options);
        client = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                 std::make_shared<MemorySessionStorage>());
        session = std::make_unique<SessionController>(SessionOptions{client.get(), dataFolder.path(), QUrl()});
        // The pending result of start() is kept rather than waited for, since it runs on while the
        // session follows events. Readiness is read from isReady() instead.
        loop.emplace(session->start());
        ASSERT_TRUE(test::waitUntil([this] { return session->isReady(); }));
        controller = std::make_unique<SignInController>(*session, outboxFile());
    }

    // Dereferences the backend, so it may be called only after start() has made it.
    QString outboxFile() const { return QDir(backend->dataFolder()).filePath(QStringLiteral("outbox.jsonl")); }

    // The last mail of the outbox file, as a local user would read it.
    QJsonObject lastMailInFile() const
    {
        QFile file(outboxFile());
        if (!file.open(QIODevice::ReadOnly)) {
            // ASSERT_ macros need a function that returns void, so the failure is recorded here
            // and an empty object handed back. The caller's check of "kind" then fails too.
            ADD_FAILURE() << "no outbox file";
            return {};
        }
        // Each line is one JSON object. Without trimmed(), a file ending in a newline, such as
        // "a\nb\n", would split into "a", "b" and an empty last piece, and last() would pick the
        // empty one.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

    // Opens `link` as a browser would, without following where it sends the browser.
    static void openAsBrowser(const QString &link)
    {
        QNetworkAccessManager browser;
        QNetworkRequest open{QUrl(link)};
        // With the manual policy the reply finishes at the service's own redirect answer, so no
        // request goes to the address it points to.
        open.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(open);
        // Only the end of the reply is checked, not its status. Whether the link did its work
        // shows in the sign-in that the test tries next.
        EXPECT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
        delete reply;
    }

    // Idle covers the controller's own work only. The session's user id is a separate state, so
    // tests wait for that with a waitUntil of their own.
    bool waitIdle() const
    {
        return test::waitUntil([this] { return !controller->isBusy(); });
    }

    // Toggles only when exactly one of the wanted and the current mode is signUp. The forgot mode
    // counts as "not signUp", so asking for signIn from there toggles nothing; callers must
    // already have left it.
    void submit(SignInMode mode, const QString &email, const QString &password)
    {
        if ((mode == SignInMode::signUp) != (controller->mode() == SignInMode::signUp)) {
            controller->toggleSignUp();
        }
        controller->setEmail(email);
        controller->setPassword(password);
        controller->submit();
        ASSERT_TRUE(waitIdle());
    }

    // Members are destroyed in reverse order, so the folders declared here are removed after
    // everything declared below them.
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<service::Service> backend;
    std::unique_ptr<BackendClient> client;
    std::unique_ptr<SessionController> session;
    // Optional because it can be filled only once a session exists. The destructor's body leaves
    // it alone, so it lives until the session is gone and the last events are drained.
    std::optional<test::Pending<void>> loop;
    std::unique_ptr<SignInController> controller;
};

TEST_F(SignInServiceTest, ACreatedAccountThatMustBeConfirmedSignsInOnceTheMailsLinkIsOpened)
{
    ServiceOptions options;
    options.requireEmailConfirmation = true;
    start(options);
    submit(SignInMode::signUp, Email, Password);
    EXPECT_EQ(controller->message(), QStringLiteral("Check your inbox to confirm your email, then sign in."));
    // The controller returned to sign-in by itself and kept both fields; the bare submit() calls
    // below rely on that.
    EXPECT_EQ(controller->mode(), SignInMode::signIn);
    EXPECT_FALSE(session->userId().has_value());

    // Before the address is confirmed the service refuses, in its own words.
    controller->submit();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(controller->message().has_value());
    EXPECT_TRUE(controller->message()->contains(QStringLiteral("Email not confirmed")))
        << controller->message()->toStdString();

    const QJsonObject mail = lastMailInFile();
    EXPECT_EQ(mail.value("kind").toString(), QStringLiteral("signup"));
    openAsBrowser(mail.value("link").toString());
    controller->submit();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(controller->message().has_value());
    ASSERT_TRUE(test::waitUntil([this] { return session->userId().has_value(); }));
    EXPECT_EQ(session->email(), Email);
}

// With the default options no confirmation is asked for, so signing up leaves no message and
// brings a user id directly.
TEST_F(SignInServiceTest, ACreatedAccountIsSignedInAtOnceAndAWrongPasswordShowsTheServicesSentence)
{
    start();
    submit(SignInMode::signUp, Email, Password);
    EXPECT_FALSE(controller->message().has_value());
    ASSERT_TRUE(test::waitUntil([this] { return session->userId().has_value(); }));
    test::run(session->signOut());
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }));

    // The address is the one just signed up, so the password is the only thing that can be refused
    // here.
    submit(SignInMode::signIn, Email, QStringLiteral("not the password"));
    ASSERT_TRUE(controller->message().has_value());
    EXPECT_TRUE(controller->message()->contains(QStringLiteral("Invalid login credentials")))
        << controller->message()->toStdString();
    EXPECT_FALSE(session->userId().has_value());

    submit(SignInMode::signIn, Email, Password);
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_TRUE(test::waitUntil([this] { return session->userId().has_value(); }));
}

TEST_F(SignInServiceTest, APasswordIsResetWithTheCodeFromTheOutboxFile)
{
    ServiceOptions options;
    // No wait between mails, so the interval that the last test checks cannot get in the way here.
    options.mailInterval = 0s;
    start(options);
    submit(SignInMode::signUp, Email, Password);
    ASSERT_TRUE(test::waitUntil([this] { return session->userId().has_value(); }));
    // Kept to prove that the reset leads back to the same account: it is compared after the code,
    // after saving and after the final sign-in.
    const std::optional<QUuid> userId = session->userId();
    test::run(session->signOut());
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }));

    controller->setMode(SignInMode::forgot);
    // The address is padded with two spaces and a tab. That a recovery mail still arrives shows
    // that the padding is dropped on the way.
    controller->setEmail(QStringLiteral("  ") + Email + u'\t');
    controller->sendCode();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(controller->form(), SignInForm::code);
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_TRUE(controller->codeSentence().endsWith(QStringLiteral("outbox.jsonl.")));

    // A wrong code first: refused, the field emptied.
    const QJsonObject mail = lastMailInFile();
    ASSERT_EQ(mail.value("kind").toString(), QStringLiteral("recovery"));
    const QString code = mail.value("code").toString();
    ASSERT_EQ(code.size(), 8);
    // Setting eight digits starts the check by itself, so no submit follows. The value must differ
    // from the real code: 00000000 is used unless that happens to be the code, and then 11111111.
    controller->setCode(code == QStringLiteral("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(controller->message(),
              QStringLiteral("That code is wrong or has expired. Check the latest email, or send a new code."));
    EXPECT_EQ(controller->code(), QString());

    // The code as the mail gives it, typed with the groups apart.
    controller->setCode(code.left(4) + u' ' + code.mid(4));
    // For a code 12345678 the field was given "1234 5678", nine characters. The space is dropped,
    // the eight digits remain, and the check starts.
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(session->needsNewPassword());
    EXPECT_EQ(session->userId(), userId);
    ASSERT_EQ(controller->form(), SignInForm::newPassword);
    // Return pressed again at once asks for the new password rather than sending the used code again, whose refusal
    // would end the reset and leave the person signed in without one.
    controller->activatePrimary();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(session->needsNewPassword());
    EXPECT_FALSE(controller->message().has_value());
    controller->setNewPassword(QStringLiteral("a new password"));
    controller->savePassword();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_FALSE(session->isResettingPassword());
    EXPECT_EQ(session->userId(), userId);

    test::run(session->signOut());
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }));
    // The old password must fail after the reset; any message will do, since the wording is
    // checked elsewhere.
    submit(SignInMode::signIn, Email, Password);
    EXPECT_TRUE(controller->message().has_value());
    submit(SignInMode::signIn, Email, QStringLiteral("a new password"));
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_TRUE(test::waitUntil([this, userId] { return session->userId() == userId; }));
}

TEST_F(SignInServiceTest, ASecondMailWithinTheIntervalSaysHowLongToWait)
{
    start();
    submit(SignInMode::signUp, Email, Password);
    ASSERT_TRUE(test::waitUntil([this] { return session->userId().has_value(); }));
    test::run(session->signOut());
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }));

    controller->setMode(SignInMode::forgot);
    controller->setEmail(Email);
    controller->sendCode();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(controller->form(), SignInForm::code);
    controller->sendCode(); // "Send a new code" at once
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(controller->message().has_value());
    // The start and the word "seconds" are checked apart because the number between them depends
    // on how much time has passed.
    EXPECT_TRUE(
        controller->message()->startsWith(QStringLiteral("For security purposes, you can only request this after")))
        << controller->message()->toStdString();
    EXPECT_TRUE(controller->message()->contains(QStringLiteral("seconds")));
    // The refusal leaves the person on the code form instead of sending them back to the request.
    EXPECT_EQ(controller->form(), SignInForm::code);
}

} // namespace
} // namespace tandro
