// The session against the local service in-process: sign-up with and without confirmation, the fields following
// the auth events, the reset by code and by link, cancelling a reset, the order of sign-out, account deletion; and
// the tables of the code field, the auth sentences and reset links.
#include "store/SessionController.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "model/delegation/RememberedDelegations.h"
#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "service/Service.h"
#include "store/SignedURLCache.h"
#include "store/SnapshotWriter.h"
#include "store/Store.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using service::Service;
using service::ServiceOptions;
using test::Pending;

// Runs SessionController and BackendClient objects against a service started inside the test
// process and checks what the controller publishes, what the client holds and what stays on disk.
// The fixture owns the service, the clients and the controllers; a test starts the service, makes
// a client from its configuration, then a session on that client. Sign-ins and sign-outs reach the
// session's fields as auth events through the event loop, so tests mostly wait for a field or
// drain the loop before they judge it. The table tests at the end need no service: they feed
// codes, links and thrown errors to free functions and compare the results.
constexpr QLatin1StringView Password("correct horse battery");
constexpr QLatin1StringView Email("ada@example.com");
// The tests compare whole sentences, so a change of wording in the controller's code has to be
// made here as well.
constexpr QLatin1StringView
    CodeExpiredText("That code is wrong or has expired. Check the latest email, or send a new code.");
constexpr QLatin1StringView LinkExpiredText("This reset link has expired or was already used. Send a new one.");
constexpr QLatin1StringView
    OtherDeviceText("This link only works on the device you asked from. Enter the code from the email instead.");

// Every published change of the five fields, in order, by property name.
class ChangeLog
{
public:
    // Records from construction on. A test that cares about the first change makes the log before
    // it waits for that change, and one that doesn't care about earlier changes makes it after
    // them.
    explicit ChangeLog(SessionController &session)
    {
        // The connection keeps just the pointer to the name, which is enough because the names
        // passed below are string literals.
        const auto track = [this, &session](auto signal, const char *name) {
            QObject::connect(&session, signal, &session, [this, name] { m_names.append(QString::fromUtf8(name)); });
        };
        track(&SessionController::isReadyChanged, "isReady");
        track(&SessionController::userIdChanged, "userId");
        track(&SessionController::emailChanged, "email");
        track(&SessionController::isResettingPasswordChanged, "isResettingPassword");
        track(&SessionController::resetLinkErrorChanged, "resetLinkError");
    }

    // Hands the names over and leaves an empty list behind, so a call gives the changes since the
    // call before it. An exact comparison then also catches a change that was published twice.
    QStringList take() { return std::exchange(m_names, {}); }

private:
    QStringList m_names;
};

// Every log line written while it lives, with debug output of every category switched on.
class LogCapture
{
public:
    // Keeps a pointer to the caller's list, so the list must be declared before the capture and
    // outlive it. The target is static because a Qt message handler is a plain function without an
    // object; two captures at the same time would therefore share one target.
    explicit LogCapture(QStringList &lines)
    {
        {
            // The target is set before the handler is installed, so the first line already has
            // somewhere to go. The inner block releases the mutex early because the handler takes
            // the same one, and it isn't recursive.
            const std::lock_guard lock(s_mutex);
            s_lines = &lines;
        }
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            // The service logs from its own thread while the test logs from this one.
            const std::lock_guard lock(s_mutex);
            // A line logged on another thread can enter the handler, wait for the mutex and get it
            // only after the destructor has cleared the target. Such a line is dropped.
            if (s_lines) {
                // The category may be null, and then the line starts with the space.
                s_lines->append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
            }
        });
    }
    ~LogCapture()
    {
        // New lines go back to the previous handler first. Taking the mutex afterwards waits for
        // an append still under way, so once the destructor returns nothing writes to the caller's
        // list any more.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        const std::lock_guard lock(s_mutex);
        s_lines = nullptr;
    }

private:
    static inline std::mutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// Holds what a test talks to, so that a test can end at any failed assertion and the destructor
// still takes everything down in order. Controllers point at clients and clients talk to the
// service, so the order of teardown is controllers, clients, service.
class SessionControllerTest : public ::testing::Test
{
protected:
    // Members are built before this body runs, so the temporary folder exists by now. The folder
    // is a static setting of DefaultsStore, which is why the destructor has to undo it for the
    // tests that follow.
    SessionControllerTest() { DefaultsStore::setFolderForTesting(defaultsFolder.path()); }
    ~SessionControllerTest() override
    {
        // The coroutines kept in `loops` are destroyed after this body, with the members, so they
        // are still there to finish during the two drains. Clearing the clients before the
        // controllers would leave controllers with dangling client pointers.
        sessions.clear();
        test::drainEvents(); // the event loops end once they see their controller gone
        clients.clear();
        test::drainEvents(); // each client's refresh loop ends once its cancelled pause is delivered
        backend.reset();
        DefaultsStore::setFolderForTesting(QString());
    }

    // Has to come before makeClient and agentAPIURL, which dereference `backend`.
    void startService(ServiceOptions options = {}) { backend = test::startLocalService(serviceFolder.path(), options); }

    // The default argument is evaluated anew for each call, so a plain makeClient() acts as
    // another device with nothing stored. Passing a storage that an earlier client used acts as a
    // relaunch of the same app. The returned reference survives later calls, since the vector
    // moves pointers and not clients.
    BackendClient &makeClient(std::shared_ptr<MemorySessionStorage> storage = std::make_shared<MemorySessionStorage>())
    {
        clients.push_back(std::make_unique<BackendClient>(test::localServiceConfig(*backend), std::move(storage)));
        return *clients.back();
    }

    // The path is absolute, so resolving it replaces the path of the service's URL and keeps
    // scheme, host and port.
    QUrl agentAPIURL() const { return backend->url().resolved(QUrl(QStringLiteral("/api/agent"))); }

    // A controller on `client` whose event loop runs for the rest of the test.
    SessionController &makeSession(BackendClient &client, QUrl agentAPI = QUrl())
    {
        // An empty `agentAPI` means the service's own address. The refusal test passes the address
        // of a fake site instead, to choose the answers itself.
        sessions.push_back(std::make_unique<SessionController>(
            SessionOptions{&client, dataFolder.path(), agentAPI.isEmpty() ? agentAPIURL() : agentAPI}));
        SessionController &session = *sessions.back();
        loops.emplace_back(session.start());
        return session;
    }

    // Tests for the presence of a user, not for which user it is. If the state already holds it is
    // satisfied at once, so it can't show a switch from one user to another; compare the id for
    // that.
    static bool waitForUser(SessionController &session, bool signedIn)
    {
        return test::waitUntil([&session, signedIn] { return session.userId().has_value() == signedIn; });
    }

    // Opens the link of the service's latest mail as a browser would, and gives where it sends the browser.
    QUrl openMailLink() const
    {
        QNetworkAccessManager browser;
        QNetworkRequest open{QUrl(backend->outbox().last().link)};
        // The redirect leads to an app link, which a network manager can't load. With manual
        // handling the reply ends at the redirect and its Location header can be read.
        open.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(open);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
        // function that returns one. The same goes for signUp and signedOutUser.
        EXPECT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
        const QUrl target(QString::fromUtf8(reply->rawHeader("Location")));
        delete reply;
        return target;
    }

    // Spells out the file name of a user's snapshot. Checks that a file is missing mean something
    // only while this name matches the one the Store writes; SignOutLeavesNoFileOfTheUserBehind
    // first asserts that the file exists under it.
    QString cachePath(const QUuid &userId) const
    {
        return dataFolder.filePath(QStringLiteral("cache-") + uuidTextLower(userId) + QStringLiteral(".json"));
    }

    // Signs `email` up on `client` (confirmed at once) and waits until `session` follows.
    QUuid signUp(SessionController &session, const QString &email = Email)
    {
        // False means that no confirmation is asked for, so this helper fits only a service
        // without requireEmailConfirmation.
        EXPECT_FALSE(test::run(session.signUp(email, Password)));
        EXPECT_TRUE(waitForUser(session, true));
        // After a failed wait the null id keeps the caller running with the failure recorded,
        // where dereferencing the empty optional would be undefined.
        return session.userId().value_or(QUuid());
    }

    // A service that mails without a pause between mails, and a user who signed up and out again: where every
    // reset starts.
    struct SignedOut
    {
        // References into the fixture's vectors, valid until the fixture is torn down.
        BackendClient &client;
        SessionController &session;
        QUuid userId;
    };
    SignedOut signedOutUser()
    {
        ServiceOptions options;
        // The reset tests send several mails right after one another. With the default interval
        // the second would be refused, as ResetMailsTooCloseTogetherSayHowLongToWait shows.
        options.mailInterval = 0s;
        startService(options);
        BackendClient &client = makeClient();
        SessionController &session = makeSession(client);
        const QUuid userId = signUp(session);
        test::run(session.signOut());
        EXPECT_TRUE(waitForUser(session, false));
        return SignedOut{client, session, userId};
    }

    // The folders are declared first and so destroyed last, after whatever wrote into them has
    // gone.
    QTemporaryDir serviceFolder;
    QTemporaryDir dataFolder;
    QTemporaryDir defaultsFolder;
    std::unique_ptr<Service> backend;
    std::vector<std::unique_ptr<BackendClient>> clients;
    std::vector<std::unique_ptr<SessionController>> sessions;
    // Keeps the running event loop of each controller alive. Its entries match `sessions` one to
    // one.
    std::vector<Pending<void>> loops;
};

TEST_F(SessionControllerTest, SignUpSignsInAtOnceOrAsksForConfirmation)
{
    startService();
    SessionController &session = makeSession(makeClient());
    // Ready without a user is a state of its own: the controller has looked for a stored session
    // and found none. Before that, a missing user would say nothing.
    ASSERT_TRUE(test::waitUntil([&session] { return session.isReady(); }));
    EXPECT_FALSE(session.userId().has_value());

    EXPECT_FALSE(test::run(session.signUp(Email, Password)));
    ASSERT_TRUE(waitForUser(session, true));
    EXPECT_EQ(session.email(), Email);

    // makeClient takes its configuration from the current `backend`, so the second service must be
    // up before the second client is made. The first client and controller stay in the fixture but
    // aren't used again.
    backend.reset();
    // A folder of its own, so that the second service doesn't start on the files of the first.
    QTemporaryDir confirmingFolder;
    ServiceOptions options;
    options.requireEmailConfirmation = true;
    backend = test::startLocalService(confirmingFolder.path(), options);
    SessionController &confirming = makeSession(makeClient());
    ASSERT_TRUE(test::waitUntil([&confirming] { return confirming.isReady(); }));
    EXPECT_TRUE(test::run(confirming.signUp(QStringLiteral("grace@example.com"), Password)));
    EXPECT_EQ(backend->outbox().last().kind, QStringLiteral("signup"));
    // Nothing can be waited for when the point is that nothing happens. The drain delivers
    // whatever is queued, so a sign-in reported by mistake would show up in the checks below.
    test::drainEvents();
    EXPECT_FALSE(confirming.userId().has_value());
    EXPECT_FALSE(confirming.client().auth().currentSession().has_value());
}

TEST_F(SessionControllerTest, FieldsFollowTheEventsAndPublishOnlyChanges)
{
    startService();
    // Held by the test because the relaunch further down builds a second client on the same
    // storage.
    auto storage = std::make_shared<MemorySessionStorage>();
    BackendClient &client = makeClient(storage);
    SessionController &session = makeSession(client);
    ChangeLog log(session);
    ASSERT_TRUE(test::waitUntil([&session] { return session.isReady(); }));
    EXPECT_EQ(log.take(), QStringList{"isReady"}); // a first start with nobody signed in

    // Signed in by the sign-in view directly on the client, like every other sign-in.
    test::run(client.auth().signUp(Email, Password, {}));
    ASSERT_TRUE(waitForUser(session, true));
    // The order counts as well as the names: userId is published before email, both when signing
    // in and when signing out.
    EXPECT_EQ(log.take(), (QStringList{"userId", "email"}));

    // A renewal and a password change of the same user change nothing the views see; the sign-out after them
    // shows they were handled, since events are handled in order.
    test::run(client.auth().refreshSession({}));
    test::run(session.updatePassword(QStringLiteral("another password")));
    test::run(session.signOut());
    ASSERT_TRUE(waitForUser(session, false));
    EXPECT_EQ(log.take(), (QStringList{"userId", "email"}));
    EXPECT_FALSE(session.email().has_value());
    // Signing out takes back the user but not the readiness, which is why isReady is missing from
    // the changes above.
    EXPECT_TRUE(session.isReady());

    // A stored session is reported at launch: user, e-mail and ready at once.
    test::run(client.auth().signIn(Email, QStringLiteral("another password"), {}));
    ASSERT_TRUE(waitForUser(session, true));
    SessionController &relaunched = makeSession(makeClient(storage));
    ChangeLog relaunchLog(relaunched);
    ASSERT_TRUE(test::waitUntil([&relaunched] { return relaunched.isReady(); }));
    // isReady comes last, so a view that waits for it already finds the user and the e-mail set.
    // Published the other way round, a signed-in user would look signed out for a moment.
    EXPECT_EQ(relaunchLog.take(), (QStringList{"userId", "email", "isReady"}));
    EXPECT_EQ(relaunched.userId(), session.userId());
    EXPECT_EQ(relaunched.email(), Email);
}

TEST_F(SessionControllerTest, ResetByCode)
{
    const SignedOut user = signedOutUser();
    BackendClient &client = user.client;
    SessionController &session = user.session;
    const QUuid userId = user.userId;

    test::run(session.sendPasswordReset(Email));
    const QString code = backend->outbox().last().code;
    ASSERT_EQ(code.size(), 8);
    // A fixed wrong code could happen to be the real one. If the service sent 00000000, 11111111
    // is tried; for any other code, such as 48210937, it is 00000000.
    const QString wrong = code == QLatin1String("00000000") ? QStringLiteral("11111111") : QStringLiteral("00000000");
    try {
        test::run(session.verifyResetCode(Email, wrong));
        ADD_FAILURE() << "a wrong code was accepted";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("otp_expired"));
        EXPECT_EQ(authErrorMessage(error), CodeExpiredText);
    }
    // A refused code must also take back the reset that the check had begun, or the app would ask
    // for a new password with nobody signed in.
    EXPECT_FALSE(session.isResettingPassword());

    // Made after the refused attempt, so its changes don't count here. The right code is still
    // accepted after one wrong try.
    ChangeLog log(session);
    test::run(session.verifyResetCode(Email, code));
    // The check ends with the sign-in it caused taken: the new password is asked for from then on.
    EXPECT_EQ(session.userId(), userId);
    EXPECT_TRUE(session.needsNewPassword());
    // Delivers the recovery event that follows the sign-in, so that a change it caused would be in
    // the log compared next.
    test::drainEvents();
    // The reset was under way before the sign-in arrived, and the recovery event after it changed nothing.
    EXPECT_EQ(log.take(), (QStringList{"isResettingPassword", "userId", "email"}));
    EXPECT_EQ(session.userId(), userId);
    EXPECT_TRUE(session.needsNewPassword());

    test::run(session.updatePassword(QStringLiteral("a new password")));
    EXPECT_FALSE(session.isResettingPassword());
    EXPECT_FALSE(session.needsNewPassword());
    // Signing out and in again shows that the service stored the new password; the fields above
    // show only what the controller believes.
    test::run(session.signOut());
    EXPECT_NO_THROW(test::run(client.auth().signIn(Email, QStringLiteral("a new password"), {})));
}

TEST_F(SessionControllerTest, ResetMailsTooCloseTogetherSayHowLongToWait)
{
    // Default options on purpose: the interval between mails that signedOutUser switches off is
    // what is tested here.
    startService();
    SessionController &session = makeSession(makeClient());
    signUp(session);
    test::run(session.sendPasswordReset(Email));
    try {
        test::run(session.sendPasswordReset(Email));
        ADD_FAILURE() << "a second mail within the interval was sent";
    } catch (const AuthError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("over_email_send_rate_limit"));
        const QString text = authErrorMessage(error);
        // The number of seconds depends on the time passed since the first mail, so only the word
        // is looked for. The next check then makes sure the service's sentence is shown unchanged.
        EXPECT_TRUE(text.contains(QStringLiteral("seconds"))) << text.toStdString();
        EXPECT_EQ(text, error.serverMessage());
    }
}

TEST_F(SessionControllerTest, ResetByLinkWorksOnceAndOnlyWhereItWasAsked)
{
    const SignedOut user = signedOutUser();
    SessionController &session = user.session;
    const QUuid userId = user.userId;

    test::run(session.sendPasswordReset(Email));
    const QUrl link = openMailLink();
    ASSERT_TRUE(isResetLink(link)) << link.toString().toStdString();
    test::run(session.handleURL(link));
    // The link, unlike a typed code, is checked here by waiting for the user, since the sign-in
    // arrives as an event.
    ASSERT_TRUE(waitForUser(session, true));
    EXPECT_EQ(session.userId(), userId);
    EXPECT_TRUE(session.needsNewPassword());
    EXPECT_FALSE(session.resetLinkError().has_value());
    test::run(session.updatePassword(QStringLiteral("a new password")));
    EXPECT_FALSE(session.isResettingPassword());

    // The same app link again: its code is spent and this device no longer holds the proof key.
    test::run(session.handleURL(link));
    EXPECT_EQ(session.resetLinkError(), OtherDeviceText);
    // The user is still signed in from the first use of the link. A spent link must set the error
    // without sending that user back to the new-password form.
    EXPECT_FALSE(session.isResettingPassword());
    test::run(session.signOut());
    ASSERT_TRUE(waitForUser(session, false));

    // The mail's link opened a second time: the service sends the browser back with "otp_expired".
    test::run(session.sendPasswordReset(Email));
    // Both come from the same mail. `first` carries a code that hasn't been exchanged and is used
    // further down; `second` carries the service's error instead of a code.
    const QUrl first = openMailLink();
    const QUrl second = openMailLink();
    test::run(session.handleURL(second));
    EXPECT_EQ(session.resetLinkError(), LinkExpiredText);
    EXPECT_FALSE(session.isResettingPassword());
    EXPECT_FALSE(session.userId().has_value());

    // A link asked for on this device but opened by another app instance (another client).
    SessionController &elsewhere = makeSession(makeClient());
    // This client was made with a storage of its own, so it holds no proof key for the request
    // although the code in the link is unused.
    test::run(elsewhere.handleURL(first));
    EXPECT_EQ(elsewhere.resetLinkError(), OtherDeviceText);
    EXPECT_FALSE(elsewhere.isResettingPassword());
    test::drainEvents();
    EXPECT_FALSE(elsewhere.userId().has_value());

    // Any other URL is left alone.
    test::run(session.handleURL(QUrl(QStringLiteral("brevanti://open-task?id=1"))));
    // The sentence from the expired link is still there: a foreign URL neither clears it nor
    // replaces it.
    EXPECT_EQ(session.resetLinkError(), LinkExpiredText);

    // The sign-in view clears the sentence once it has shown it; clearing nothing tells nobody.
    ChangeLog changes(session);
    session.clearResetLinkError();
    EXPECT_FALSE(session.resetLinkError().has_value());
    session.clearResetLinkError();
    // Two calls, one entry: the second call found nothing to clear and published nothing.
    EXPECT_EQ(changes.take(), QStringList({"resetLinkError"}));
}

// The user's Store, the hooks and the service are wound down in an order that leaves nothing of the user on disk.
TEST_F(SessionControllerTest, SignOutLeavesNoFileOfTheUserBehind)
{
    startService();
    BackendClient &client = makeClient();
    SessionController &session = makeSession(client);
    const QUuid userId = signUp(session);

    // Time moves only when the test advances this clock, so the test decides when a scheduled
    // write starts. It is declared before the Store because the Store keeps a pointer to it.
    TestClock clock;
    Store store(userId, StoreOptions{dataFolder.path(), &clock, &client});
    // Tells the controller which Store belongs to the user. Signing out closes this one, as the
    // hook sees below.
    session.setCurrentStore(&store);
    DelegationMap delegations;
    delegations.insert(QUuid::createUuid(), Delegation{QUuid(), std::nullopt, QStringLiteral("Claude Code"),
                                                       QDateTime::currentDateTimeUtc()});
    saveDelegations(delegations, userId);
    ASSERT_TRUE(DefaultsStore::group().contains(delegationsKey(userId)));

    // One snapshot on disk, and another write on its way to the disk on a worker thread when the user signs out.
    store.scheduleCacheWrite();
    bool written = false;
    QObject::connect(&store, &Store::snapshotWritten, &store, [&written] { written = true; });
    // Moves past the quiet period that scheduleCacheWrite begins. The write itself still takes
    // real time on a worker, hence the wait for the signal.
    clock.advance(400ms);
    ASSERT_TRUE(test::waitUntil([&written] { return written; }));
    // Proves that cachePath names the right file; without this the checks for a missing file could
    // pass for the wrong reason.
    ASSERT_TRUE(QFile::exists(cachePath(userId)));
    // Only scheduled so far. It starts when the clock is advanced again, just before the sign-out.
    store.scheduleCacheWrite();

    struct HookView
    {
        // What a hook finds at the moment it runs. The defaults of the flags are the opposite of
        // what the test expects, so a field left unfilled fails the check instead of passing it.
        std::optional<QUuid> userId;
        bool storeClosed = false;
        bool fileExists = true;
        bool delegationsKept = true;
        bool widgetUserKept = true;
        bool sessionHeld = false;
    };
    std::vector<HookView> seen;
    // Captures the test's locals by reference and is copied into the hook, so the sign-out has to
    // finish while they are in scope.
    const auto look = [&](std::optional<QUuid> id) {
        seen.push_back(HookView{id, store.isClosed(), QFile::exists(cachePath(userId)),
                                DefaultsStore::group().contains(delegationsKey(userId)),
                                DefaultsStore::group().contains(QStringLiteral("widget.userId")),
                                client.auth().currentSession().has_value()});
    };
    // The order of the steps inside signOut can be seen only from within it. Looking afterwards
    // would show the same end state for a wrong order.
    session.addSignOutHook([look](std::optional<QUuid> id) -> QCoro::Task<> {
        look(id);
        co_return;
    });
    const quint64 removed = session.addSignOutHook([](std::optional<QUuid>) -> QCoro::Task<> {
        ADD_FAILURE() << "a removed hook ran";
        co_return;
    });
    session.removeSignOutHook(removed);

    // Reaching the quiet period starts the second write. The assertion makes sure it is really
    // under way, otherwise the sign-out would meet no write at all and the test would prove less
    // than it says.
    clock.advance(SnapshotWriter::QuietPeriod);
    ASSERT_TRUE(store.cacheTask().isRunning());
    test::run(session.signOut());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].userId, userId);
    EXPECT_TRUE(seen[0].storeClosed);
    EXPECT_FALSE(seen[0].fileExists);
    EXPECT_FALSE(seen[0].delegationsKept);
    EXPECT_FALSE(seen[0].widgetUserKept);
    // The hooks come after the local clean-up but before the session ends, so a hook can still
    // make requests as the user.
    EXPECT_TRUE(seen[0].sessionHeld) << "the hooks ran after the session had ended";
    EXPECT_FALSE(client.auth().currentSession().has_value());
    ASSERT_TRUE(waitForUser(session, false));

    // The write that was under way never lands, and the closed Store writes no snapshot and saves no delegation.
    clock.advance(1s);
    // First the workers finish, then the drain delivers what they queued for this thread. Checking
    // the file before both could miss a late write.
    QThreadPool::globalInstance()->waitForDone(2000);
    test::drainEvents();
    EXPECT_FALSE(QFile::exists(cachePath(userId)));
    // Calls that would normally save something, made on a Store that is already closed. Either one
    // could bring back data of the signed-out user.
    store.pruneDelegations();
    store.scheduleCacheWrite();
    clock.advance(1s);
    QThreadPool::globalInstance()->waitForDone(2000);
    test::drainEvents();
    EXPECT_FALSE(QFile::exists(cachePath(userId)));
    EXPECT_FALSE(DefaultsStore::group().contains(delegationsKey(userId)));
}

TEST_F(SessionControllerTest, SigningOutForgetsTheSignedFileURLs)
{
    startService();
    BackendClient &client = makeClient();
    SessionController &session = makeSession(client);
    const QUuid userId = signUp(session);
    // SiteLinks keeps its configuration for the whole process, so it is reset before use and again
    // at the end, to pass nothing on to other tests.
    SiteLinks::resetForTesting();
    SiteLinks::configure({backend->url(), backend->publishableKey(), backend->url()});
    const QString path = uuidTextLower(userId) + QStringLiteral("/notes.txt");
    test::run(client.storage(SignedURLCache::Bucket).upload(path, "notes", QStringLiteral("text/plain"), {}, {}));
    Attachment file;
    file.kind = AttachmentKind::file;
    file.url = agentAPIURL().toString() + QStringLiteral("/files/") + uuidTextLower(QUuid::createUuid()) +
               QStringLiteral("/notes.txt");
    file.storagePath = path;
    // Resolving fills the cache and the next line confirms it. Without an entry to begin with, the
    // empty cache after the sign-out would prove nothing.
    ASSERT_TRUE(test::run(SignedURLCache::shared().resolve(client, file)).has_value());
    ASSERT_TRUE(SignedURLCache::shared().cached(file).has_value());

    test::run(session.signOut());
    ASSERT_TRUE(waitForUser(session, false));
    // The URLs open the files without credentials: the next user of this app must not get them.
    EXPECT_EQ(SignedURLCache::shared().cached(file), std::nullopt);
    SiteLinks::resetForTesting();
}

TEST_F(SessionControllerTest, SignOutWithNobodySignedInStillClearsTheWidgetAndTheService)
{
    startService();
    BackendClient &client = makeClient();
    SessionController &session = makeSession(client);
    ASSERT_TRUE(test::waitUntil([&session] { return session.isReady(); }));
    // A widget id can be left over although nobody is signed in; signing out has to remove it in
    // that case too.
    DefaultsStore::group().setValue(QStringLiteral("widget.userId"), uuidText(QUuid::createUuid()));
    // The stream is opened before the sign-out and its first event, the initial state, is read
    // off, so that the next one must be the event the sign-out causes.
    AuthEventStream events = client.auth().authStateChanges();
    EXPECT_EQ(test::run(events.next({}))->kind, AuthEventKind::initialSession);

    test::run(session.signOut());
    EXPECT_FALSE(DefaultsStore::group().contains(QStringLiteral("widget.userId")));
    EXPECT_EQ(test::run(events.next({}))->kind, AuthEventKind::signedOut);
}

// Leaving the new-password form never shows the workspace (a user without a reset under way), not even between
// the end of the reset and the sign-out, and leaves no file of the user behind.
TEST_F(SessionControllerTest, CancellingAResetShowsNoWorkspaceAndLeavesNoFile)
{
    const SignedOut user = signedOutUser();
    BackendClient &client = user.client;
    SessionController &session = user.session;
    const QUuid userId = user.userId;

    int workspaceShown = 0;
    // Both signals are watched because a change of either field can produce the forbidden pair. If
    // the sign-in were published before the reset had begun, userId would be set with
    // isResettingPassword false, and the count would go from 0 to 1.
    QObject::connect(&session, &SessionController::userIdChanged, &session,
                     [&] { workspaceShown += session.userId() && !session.isResettingPassword(); });
    QObject::connect(&session, &SessionController::isResettingPasswordChanged, &session,
                     [&] { workspaceShown += session.userId() && !session.isResettingPassword(); });

    test::run(session.sendPasswordReset(Email));
    test::run(session.verifyResetCode(Email, backend->outbox().last().code));
    ASSERT_TRUE(waitForUser(session, true));
    ASSERT_TRUE(session.needsNewPassword());

    // The Store made for the user writes its snapshot just as the user leaves the form.
    TestClock clock;
    Store store(userId, StoreOptions{dataFolder.path(), &clock, &client});
    session.setCurrentStore(&store);
    // The clock isn't advanced until after the cancellation, so this write is still pending when
    // the user leaves the form.
    store.scheduleCacheWrite();

    test::run(session.cancelPasswordReset());
    ASSERT_TRUE(test::waitUntil([&session] { return !session.isResettingPassword(); }));
    EXPECT_FALSE(session.userId().has_value());
    // Far enough for the pending write to start, had cancelling not closed the Store.
    clock.advance(1s);
    QThreadPool::globalInstance()->waitForDone(2000);
    test::drainEvents();
    EXPECT_FALSE(QFile::exists(cachePath(userId)));
    EXPECT_FALSE(DefaultsStore::group().contains(QStringLiteral("widget.userId")));

    // Cancelled while the code is still being checked: the check ends quietly and nobody is signed in.
    test::run(session.sendPasswordReset(Email));
    // Starts the check without waiting for its end, so the cancellation on the next line meets it
    // half-way.
    Pending<void> checking(session.verifyResetCode(Email, backend->outbox().last().code));
    test::run(session.cancelPasswordReset());
    // The caller gets a CancelledError and not an AuthError, so it can tell a deliberate end from
    // a refused code.
    EXPECT_THROW(checking.get(), CancelledError);
    ASSERT_TRUE(test::waitUntil([&session] { return !session.isResettingPassword(); }));
    test::drainEvents();
    EXPECT_FALSE(session.userId().has_value());
    EXPECT_FALSE(client.auth().currentSession().has_value());
    // Read at the very end, so it covers both cancellations and the sign-in between them.
    EXPECT_EQ(workspaceShown, 0);
}

TEST_F(SessionControllerTest, DeletingTheAccountRemovesItAndSignsOut)
{
    startService();
    BackendClient &client = makeClient();
    SessionController &session = makeSession(client);
    QStringList logged;
    // Begins before the sign-up, so the lines logged while the tokens are issued are captured as
    // well.
    const LogCapture capture(logged);
    const QUuid userId = signUp(session);
    // Copied now because the session is gone after the deletion, while the renewal attempt and the
    // search of the log still need the tokens.
    const QString accessToken = client.auth().currentSession()->accessToken;
    const QString refreshToken = client.auth().currentSession()->refreshToken;

    BackendClient &otherClient = makeClient();
    SessionController &other = makeSession(otherClient);
    const QUuid otherId = signUp(other, QStringLiteral("grace@example.com"));
    // A row of another user, written through that user's own client. It is what the deletion must
    // leave alone.
    const QJsonObject task{{"id", uuidText(QUuid::createUuid())},
                           {"user_id", uuidText(otherId)},
                           {"title", "Keep me"},
                           {"status", "todo"},
                           {"position", 1}};
    test::run(otherClient.from("tasks").insert(task).execute({}));
    test::run(client.from("tasks")
                  .insert(QJsonObject{{"id", uuidText(QUuid::createUuid())},
                                      {"user_id", uuidText(userId)},
                                      {"title", "Delete me"},
                                      {"status", "todo"},
                                      {"position", 1}})
                  .execute({}));

    test::run(session.deleteAccount());
    ASSERT_TRUE(waitForUser(session, false));
    EXPECT_FALSE(client.auth().currentSession().has_value());

    // The deleted user can neither renew the old session nor sign in again.
    QNetworkAccessManager network;
    // Built by hand because the client has dropped its session and would no longer send the old
    // refresh token.
    QNetworkRequest renew(backend->url().resolved(QUrl(QStringLiteral("/auth/v1/token?grant_type=refresh_token"))));
    renew.setRawHeader("apikey", backend->publishableKey().toUtf8());
    renew.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = network.post(renew, QJsonDocument(QJsonObject{{"refresh_token", refreshToken}}).toJson());
    ASSERT_TRUE(test::waitUntil([reply] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    delete reply;
    EXPECT_THROW(test::run(client.auth().signIn(Email, Password, {})), AuthError);

    // The other account is untouched.
    const QJsonArray kept = test::run(otherClient.from("tasks").select("title").execute({})).rows();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject().value("title").toString(), QStringLiteral("Keep me"));

    // Without a session there is nothing to delete.
    EXPECT_THROW(test::run(session.deleteAccount()), NotSignedInError);

    // The tokens went into headers and the keyring only, never into the log.
    EXPECT_FALSE(logged.isEmpty()) << "the capture saw nothing, so it proves nothing";
    // as_const keeps the loop from detaching the shared list, which would copy it.
    for (const QString &line : std::as_const(logged)) {
        EXPECT_FALSE(line.contains(accessToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(refreshToken)) << line.toStdString();
    }
}

// A refusal keeps the account and this device's session; the site's sentence is shown only when the answer is the
// agreed shape.
TEST_F(SessionControllerTest, ARefusedDeletionThrowsTheSitesSentenceAndSignsNobodyOut)
{
    startService();
    BackendClient &client = makeClient();
    SessionController &session = makeSession(client);
    const QUuid userId = signUp(session);

    // The same account signed in on a second device, whose session the first device's deletion ends: the service
    // itself refuses the second deletion.
    BackendClient &secondClient = makeClient();
    SessionController &second = makeSession(secondClient);
    // Signs in on the client directly; the controller follows through its event loop, as with any
    // other sign-in.
    test::run(secondClient.auth().signIn(Email, Password, {}));
    ASSERT_TRUE(waitForUser(second, true));
    test::run(session.deleteAccount());
    try {
        test::run(second.deleteAccount());
        ADD_FAILURE() << "a deletion with an ended session succeeded";
    } catch (const AccountDeletionError &error) {
        // The service's own sentence reaches the caller unchanged.
        EXPECT_EQ(error.message(), QStringLiteral("The session of this token has ended."));
    }
    test::drainEvents();
    // A refused deletion doesn't sign out, even when the refusal says that the session has ended.
    // The user and the local session both stay.
    EXPECT_EQ(second.userId(), userId);
    EXPECT_TRUE(secondClient.auth().currentSession().has_value());

    // Answers only a stand-in for the site gives.
    test::FakeHttpServer site;
    const QString fallback = QStringLiteral("The account couldn't be deleted. Please try again.");
    struct Case
    {
        const char *name;
        test::FakeResponse answer;
        QString message; // empty: deleted and signed out
    };
    // A sentence counts only when the body is a JSON object whose members are strings:
    // {"error":"No.","retry":5} gives the fallback although its error is a string. The status
    // decides about success, so 200 with the broken body "ok{" is a deletion. That row must stay
    // last, because it signs the user out and a row after it would have no session to delete with.
    const Case cases[] = {
        {"sentence under error", test::FakeResponse::json(401, R"({"error":"Your session has expired."})"),
         "Your session has expired."},
        {"sentence with a 5xx", test::FakeResponse::json(502, R"({"error":"The mail service failed."})"),
         "The mail service failed."},
        {"empty body", test::FakeResponse::json(401, ""), fallback},
        {"not JSON", test::FakeResponse{500, {{"Content-Type", "text/html"}}, "<h1>Internal error</h1>"}, fallback},
        {"an array", test::FakeResponse::json(400, R"(["error"])"), fallback},
        {"no error member", test::FakeResponse::json(400, R"({"message":"Bad request."})"), fallback},
        {"a member that is not a string", test::FakeResponse::json(403, R"({"error":"No.","retry":5})"), fallback},
        {"error that is not a string", test::FakeResponse::json(403, R"({"error":{"text":"No."}})"), fallback},
        {"2xx with a body that is never read", test::FakeResponse{200, {{"Content-Type", "text/plain"}}, "ok{"},
         QString()},
    };
    BackendClient &siteClient = makeClient();
    SessionController &onSite = makeSession(siteClient, site.url().resolved(QUrl(QStringLiteral("/api/agent"))));
    signUp(onSite, QStringLiteral("grace@example.com"));
    // One token serves the whole table, since the refusals leave the session as it is.
    const QString accessToken = siteClient.auth().currentSession()->accessToken;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        site.setHandler([&c](const test::RecordedRequest &) { return c.answer; });
        try {
            test::run(onSite.deleteAccount());
            // Reached only when nothing was thrown, which is right just for the row without a
            // message.
            EXPECT_TRUE(c.message.isEmpty()) << "a refusal counted as a deletion";
        } catch (const AccountDeletionError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        test::drainEvents();
        // An empty message stands for a deletion, so user and session must be gone exactly then
        // and present in the refused rows.
        EXPECT_EQ(onSite.userId().has_value(), !c.message.isEmpty());
        EXPECT_EQ(siteClient.auth().currentSession().has_value(), !c.message.isEmpty());
        const test::RecordedRequest sent = site.requests().last();
        EXPECT_EQ(sent.method, "DELETE");
        EXPECT_EQ(sent.path(), "/api/agent/account");
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + accessToken.toUtf8());
        EXPECT_TRUE(sent.body.isEmpty());
    }
    // One request per row, nine in total. A retry after the 500 or the 502 would raise the count.
    EXPECT_EQ(site.requests().size(), std::size(cases));
}

TEST(SessionTexts, NormalizedCode)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString kept;
    };
    // Digits of other scripts become ASCII digits, and characters that merely have a numeric value
    // are dropped: "1½2²3①4" gives "1234". The limit of eight applies to the digits kept, not to
    // the characters typed, so " 1234-5678 " loses nothing while nine mixed digits lose the ninth.
    // The mathematical digits take two UTF-16 units each, so reading unit by unit would miss them.
    const Case cases[] = {
        {"plain", "12345678", "12345678"},
        {"spaces and hyphens", " 1234-5678 ", "12345678"},
        {"ten digits", "1234567890", "12345678"},
        {"letters only", "abcdefgh", ""},
        {"empty", "", ""},
        {"full-width digits", QStringLiteral(u"１２３４５６７８"), "12345678"},
        {"Arabic-Indic digits", QStringLiteral(u"٠١٢٣٤٥٦٧"), "01234567"},
        {"Devanagari digits", QStringLiteral(u"९८७६५४३२"), "98765432"},
        {"mathematical digits beyond the first plane", QStringLiteral(u"𝟏𝟐𝟑"), "123"},
        {"fractions, superscripts and circled numbers dropped", QStringLiteral(u"1½2²3①4"), "1234"},
        {"Roman numerals dropped", QStringLiteral(u"Ⅻ12"), "12"},
        {"cut after eight mixed digits", QStringLiteral(u"１2٣4５6٧8９"), "12345678"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedCode(c.typed), c.kept);
    }
}

TEST(SessionTexts, AuthErrorMessage)
{
    struct Case
    {
        const char *name;
        // Throws instead of returning an error, so rows with unrelated exception types fit in one
        // table.
        std::function<void()> raise;
        QString text;
    };
    // For the rate limit the service's sentence is used only when it names the seconds; "email
    // rate limit exceeded" is replaced by advice to wait a few minutes. An exception of a foreign
    // type gets a general sentence, so that its technical text never reaches the user.
    const Case cases[] = {
        {"expired code", [] { throw AuthError(403, "otp_expired", "Token has expired or is invalid"); },
         CodeExpiredText},
        {"rate limit with seconds",
         [] {
             throw AuthError(429, "over_email_send_rate_limit",
                             "For security purposes, you can only request this after 42 seconds.");
         },
         "For security purposes, you can only request this after 42 seconds."},
        {"rate limit without seconds",
         [] { throw AuthError(429, "over_email_send_rate_limit", "email rate limit exceeded"); },
         "Too many emails were sent. Wait a few minutes, then try again."},
        {"other auth error", [] { throw AuthError(422, "same_password", "New password should be different."); },
         "New password should be different."},
        {"network", [] { throw NetworkError(NetworkError::Kind::unreachable, "refused"); },
         "Couldn't reach Tandro: check your internet connection and try again."},
        {"not signed in", [] { throw NotSignedInError(); }, "You're not signed in. Sign in and try again."},
        {"not ours", [] { throw std::runtime_error("std::bad_alloc"); }, "Something went wrong. Please try again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
        } catch (const std::exception &error) {
            // Caught by reference to the base class, which keeps the real type. authErrorMessage
            // has to tell the errors apart from just that reference.
            EXPECT_EQ(authErrorMessage(error), c.text);
        }
    }
}

TEST(SessionTexts, IsResetLink)
{
    struct Case
    {
        const char *url;
        bool isReset;
    };
    // Scheme and host decide; path, query and fragment don't matter. In "brevanti:reset-password"
    // the words are a path and the host is empty, so it fails, and "reset-passwords" is simply
    // another host.
    const Case cases[] = {
        {"brevanti://reset-password", true},
        {"brevanti://reset-password?code=abc", true},
        {"brevanti://reset-password/any/path?x=1#frag", true},
        {"brevanti://reset-password#error=access_denied&error_code=otp_expired", true},
        {"brevanti://open-task?id=1", false},
        {"brevanti://reset-passwords", false},
        {"brevanti:reset-password", false},
        {"https://reset-password/", false},
        {"tandro://reset-password", false},
        {"reset-password", false},
        {"//reset-password", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isResetLink(QUrl(QString::fromUtf8(c.url))), c.isReset);
    }
    // The address given as the redirect target must be recognised by the same check, or a reset
    // link would come back to the app and be ignored.
    EXPECT_TRUE(isResetLink(resetPasswordRedirectURL()));
    EXPECT_EQ(resetPasswordRedirectURL().toString(), QStringLiteral("brevanti://reset-password"));
}

TEST(SessionTexts, ResetLinkErrorMessage)
{
    struct Case
    {
        const char *name;
        std::function<void()> raise;
        QString text;
    };
    // Only a network failure and otp_expired get sentences of their own; the remaining rows, even
    // an unrelated exception, end in the advice to enter the code. The network sentence depends on
    // the kind of failure: timedOut here reads differently from unreachable in the table of auth
    // messages.
    const Case cases[] = {
        {"no network", [] { throw NetworkError(NetworkError::Kind::timedOut, "timeout"); },
         "Couldn't reach Tandro: the server didn't answer in time."},
        {"expired or used link", [] { throw AuthError(0, "otp_expired", "Email link is invalid or has expired"); },
         LinkExpiredText},
        {"no proof key here",
         [] { throw AuthError(0, "pkce_code_verifier_not_found", "This link only works on the device."); },
         OtherDeviceText},
        {"proof key of another request", [] { throw AuthError(400, "bad_code_verifier", "code challenge"); },
         OtherDeviceText},
        {"code already exchanged", [] { throw AuthError(404, "flow_state_not_found", "invalid flow state"); },
         OtherDeviceText},
        {"anything else", [] { throw std::runtime_error("odd"); }, OtherDeviceText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
        } catch (const std::exception &error) {
            EXPECT_EQ(resetLinkErrorMessage(error), c.text);
        }
    }
}

} // namespace
} // namespace tandro
