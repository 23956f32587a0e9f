// The update checker against a loopback feed signed with a key made for the test: a newer version is reported, a
// feed whose signature does not verify says nothing, no feed switches checking off, and a check hides the quick
// panel before anything shows.
#include "settings/AppUpdater.h"

#include "platform/DefaultsStore.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"
#include "ui/PanelHost.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sodium.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Each instance makes a fresh signing key pair, so two instances give a right and a wrong key.
// feed() builds the whole response body the updater expects, and sign() makes the signature inside
// it.
struct TestKey
{
    // libsodium writes into these buffers through raw pointers and checks no length, so both must
    // have their full size before the constructor body runs.
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};

    TestKey()
    {
        // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
        // failure. Several keys are made in one process, so 1 has to pass as well.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }

    QByteArray sign(const QByteArray &entry) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        // A detached signature has a fixed length, so the length output is left null. It covers
        // the raw entry bytes, not their base64 form or the envelope.
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(entry.constData()), quint64(entry.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }

    // Without a signature argument the entry is signed with this key. Passing one lets a test pair
    // an entry with a signature made for other bytes, or with one cut short.
    QByteArray feed(const QByteArray &entry, std::optional<QByteArray> signature = std::nullopt) const
    {
        const QJsonObject envelope{{"feed", QString::fromLatin1(entry.toBase64())},
                                   {"signature", QString::fromLatin1(signature.value_or(sign(entry)).toBase64())}};
        return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    }
};

// Version 0.3.0 is newer than the 0.2.0 that the fixture's options give as the installed version,
// so this entry counts as an update.
const QByteArray &newerEntry()
{
    static const QByteArray entry(R"({"version":"0.3.0","page":"https://example.com/download","notes":"Faster."})");
    return entry;
}

// Each case is checked against the same public key. Most break one thing about the signature or
// the envelope; the last is signed properly but lacks a version, which shows that a valid
// signature alone is not enough.
TEST(UpdateFeed, OnlyASignedFeedIsRead)
{
    const TestKey key;
    const TestKey otherKey;
    QByteArray tampered = newerEntry();
    // The changed entry is still well-formed JSON with a version, so only the signature check can
    // turn it down.
    tampered.replace("0.3.0", "9.9.9");
    struct Case
    {
        const char *name;
        QByteArray body;
        bool read;
    };
    const Case cases[] = {
        {"signed with the key", key.feed(newerEntry()), true},
        {"signed with another key", otherKey.feed(newerEntry()), false},
        {"entry changed after signing", key.feed(tampered, key.sign(newerEntry())), false},
        {"signature cut short", key.feed(newerEntry(), key.sign(newerEntry()).left(63)), false},
        {"no signature", QJsonDocument(QJsonObject{{"feed", QString::fromLatin1(newerEntry().toBase64())}}).toJson(),
         false},
        {"not JSON", "<rss/>", false},
        {"signed but no version", key.feed(R"({"page":"https://example.com"})"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifiedUpdateFeed(c.body, key.publicKey).has_value(), c.read);
    }
    const std::optional<UpdateFeedEntry> entry = verifiedUpdateFeed(key.feed(newerEntry()), key.publicKey);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, QStringLiteral("0.3.0"));
    EXPECT_EQ(entry->page, QUrl("https://example.com/download"));
    // A page that is not a web address is dropped.
    const auto script = verifiedUpdateFeed(key.feed(R"({"version":"1.0","page":"file:///bin/sh"})"), key.publicKey);
    // The entry itself is still read: a file: address costs it only its page, not its version.
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->page.isEmpty());
    // A public key has 32 bytes; with 31 even a properly signed feed is refused.
    EXPECT_FALSE(verifiedUpdateFeed(key.feed(newerEntry()), key.publicKey.left(31)));
}

TEST(UpdateFeed, VersionOrder)
{
    EXPECT_TRUE(isNewerVersion(u"0.2.0", u"0.1.0"));
    // Parts are compared as numbers: 10 is greater than 9, although as text "1.10" would sort
    // before "1.9".
    EXPECT_TRUE(isNewerVersion(u"1.10", u"1.9"));
    EXPECT_TRUE(isNewerVersion(u"1.0.1", u"1.0"));
    // A missing part counts as zero, so 1.0.0 equals 1.0 and is not newer, while 1.0.1 above is.
    EXPECT_FALSE(isNewerVersion(u"1.0.0", u"1.0"));
    EXPECT_FALSE(isNewerVersion(u"0.1.0", u"0.2.0"));
    // A version with a part that isn't a plain number is not offered, even though its 2 is greater
    // than 1. The empty version below is treated the same way.
    EXPECT_FALSE(isNewerVersion(u"2.0-beta", u"1.0"));
    EXPECT_FALSE(isNewerVersion(u"", u"1.0"));
}

// The floating panel as the updater reaches it: installed while it lives.
class FakePanel final : public PanelHost
{
public:
    // The panel registers itself for as long as it lives and takes itself off in the destructor,
    // so PanelHost is not left holding a destroyed panel.
    FakePanel() { PanelHost::install(this); }
    ~FakePanel() override { PanelHost::uninstall(this); }

    void show() override { m_visible = true; }
    void hide() override { m_visible = false; }
    void endMove() override {}
    bool isVisible() const override { return m_visible; }
    QWidget *panelWidget() const override { return nullptr; }

private:
    bool m_visible = false;
};

// The tests share a loopback server, a clock that moves when they advance it and a settings file
// in a temporary folder. Members are built in the order they are declared, so the folder must stay
// above the defaults whose path comes from it.
class AppUpdaterTest : public ::testing::Test
{
protected:
    AppUpdaterTest()
        : defaults(folder.filePath(QStringLiteral("defaults.json")))
    {
        // No check starts on its own while the test runs.
        defaults.setValue(QStringLiteral("updates.automaticallyCheck"), false);
    }

    // The key is a parameter so that a test can pass one of the wrong length. The updater gets
    // pointers to the fixture's defaults and clock, which outlive it because each updater is local
    // to a test body.
    AppUpdaterOptions options(QByteArray publicKey)
    {
        return {server.url().resolved(QUrl("/feed.json")),
                std::move(publicKey),
                QStringLiteral("0.2.0"),
                &defaults,
                &clock,
                false};
    }

    QTemporaryDir folder;
    DefaultsStore defaults;
    TestClock clock;
    test::FakeHttpServer server;
    TestKey key;
};

TEST_F(AppUpdaterTest, NoFeedSwitchesChecksOff)
{
    AppUpdater updater(AppUpdaterOptions{QUrl(), QByteArray(), QString(), &defaults, &clock, false});
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.lastUpdateCheckDate().has_value());
    // The call is made although checking is off: it has to return quietly and ask nothing.
    updater.checkForUpdates();
    test::drainEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    // A key of the wrong length is no key.
    AppUpdater badKey(options(key.publicKey.left(16)));
    EXPECT_FALSE(badKey.canCheckForUpdates());
}

// This is the whole path of a user's check: request, signature, version comparison, notice. The
// presenter collects the notices in a list, so no window is needed.
TEST_F(AppUpdaterTest, ASignedFeedReportsTheNewerVersion)
{
    server.setHandler(
        [this](const test::RecordedRequest &) { return test::FakeResponse::json(200, key.feed(newerEntry())); });
    AppUpdater updater(options(key.publicKey));
    ASSERT_TRUE(updater.canCheckForUpdates());
    QList<UpdateNotice> notices;
    updater.setPresenter([&notices](const UpdateNotice &notice) { notices.append(notice); });

    updater.checkForUpdates();
    // The updater counts as busy as soon as checkForUpdates returns, before the reply is in, and
    // is free again once the notice has been given.
    EXPECT_FALSE(updater.canCheckForUpdates()) << "one check at a time";
    ASSERT_TRUE(test::waitUntil([&notices] { return !notices.isEmpty(); }, 2s));
    EXPECT_EQ(notices.first().kind, UpdateNotice::Kind::updateAvailable);
    EXPECT_EQ(notices.first().message, QStringLiteral("Tandro 0.3.0 is available. You have 0.2.0."));
    ASSERT_TRUE(notices.first().entry);
    EXPECT_EQ(notices.first().entry->page, QUrl("https://example.com/download"));
    EXPECT_TRUE(updater.canCheckForUpdates());
    ASSERT_TRUE(updater.lastUpdateCheckDate().has_value());
    EXPECT_EQ(server.requests().size(), 1);
    // The date is kept for the next launch.
    AppUpdater again(options(key.publicKey));
    EXPECT_EQ(again.lastUpdateCheckDate(), updater.lastUpdateCheckDate());
}

TEST_F(AppUpdaterTest, ABadSignatureIsIgnored)
{
    server.setHandler([this](const test::RecordedRequest &) {
        QByteArray tampered = newerEntry();
        // Version 0.9.0 would be newer than 0.2.0, so the check would report an update if the
        // signature were not looked at.
        tampered.replace("0.3.0", "0.9.0");
        return test::FakeResponse::json(200, key.feed(tampered, key.sign(newerEntry())));
    });
    AppUpdater updater(options(key.publicKey));
    QList<UpdateNotice> notices;
    updater.setPresenter([&notices](const UpdateNotice &notice) { notices.append(notice); });
    updater.checkForUpdates();
    ASSERT_TRUE(test::waitUntil([&notices] { return !notices.isEmpty(); }, 2s));
    // A check the user started doesn't end in silence: it gives a failed notice without an entry.
    // No check date is recorded, and another check may start at once.
    EXPECT_EQ(notices.first().kind, UpdateNotice::Kind::failed);
    EXPECT_FALSE(notices.first().entry.has_value());
    EXPECT_FALSE(updater.lastUpdateCheckDate().has_value());
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST_F(AppUpdaterTest, AFeedThatNeverEndsOrOverflowsFailsTheCheck)
{
    struct Case
    {
        const char *name;
        std::optional<test::FakeResponse> answer; // nullopt: held, as a feed that trickles forever looks
    };
    // The last body is correctly signed and newer, so only its status 500 can fail the check.
    const Case cases[] = {
        {"never answers", std::nullopt},
        {"a body far past any feed", test::FakeResponse::json(200, QByteArray(4 * 1024 * 1024, 'x'))},
        {"a server error", test::FakeResponse::json(500, key.feed(newerEntry()))},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The handler is replaced in each round and holds a reference to that round's case, which
        // lives in the array above.
        server.setHandler([&testCase](const test::RecordedRequest &) { return testCase.answer; });
        AppUpdater updater(options(key.publicKey));
        QList<UpdateNotice> notices;
        updater.setPresenter([&notices](const UpdateNotice &notice) { notices.append(notice); });
        // The server keeps its requests from earlier rounds, so this round's request is recognised
        // by the count going up.
        const qsizetype asked = server.requests().size();
        updater.checkForUpdates();
        // The time runs out only once this check's request is in, answered or held; the caps below are for a
        // check that hangs, not a budget.
        ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() > asked; }, 30s));
        // For the held answer, this advance is what runs out the deadline. All three cases must
        // end in the same notice, whatever made them fail.
        clock.advance(AppUpdater::RequestTimeout);
        ASSERT_TRUE(test::waitUntil([&notices] { return !notices.isEmpty(); }, 30s));
        EXPECT_EQ(notices.first().kind, UpdateNotice::Kind::failed);
        EXPECT_EQ(notices.first().message,
                  QStringLiteral("Couldn't check for updates: the update feed couldn't be reached."));
        EXPECT_FALSE(updater.lastUpdateCheckDate().has_value());
        EXPECT_TRUE(updater.canCheckForUpdates()) << "the user can try again";
    }
}

TEST_F(AppUpdaterTest, AnUpdaterDestroyedDuringACheckEndsIt)
{
    server.setHandler([](const test::RecordedRequest &) { return std::nullopt; }); // held: the check stays open
    // The list is declared outside the block so that it outlives the updater and can be read after
    // the updater is gone.
    QList<UpdateNotice> notices;
    {
        AppUpdater updater(options(key.publicKey));
        updater.setPresenter([&notices](const UpdateNotice &notice) { notices.append(notice); });
        updater.checkForUpdates();
        // The updater must not be destroyed before the server holds its request, or the test would
        // not cover a check that is under way.
        ASSERT_TRUE(test::waitUntil([this] { return server.heldCount() > 0; }, 30s));
        EXPECT_EQ(clock.pendingCount(), 1) << "the check's deadline";
    }
    test::drainEvents();
    // A check still waiting for its reply would hold its deadline on the clock for ever.
    EXPECT_EQ(clock.pendingCount(), 0) << "the check ended with its updater";
    EXPECT_TRUE(notices.isEmpty()) << "nobody is told of a check that was dropped";
}

TEST_F(AppUpdaterTest, ACheckHidesThePanelFirst)
{
    server.setHandler([](const test::RecordedRequest &) { return std::nullopt; }); // held: the check stays open
    FakePanel panels;
    panels.show();
    AppUpdater updater(options(key.publicKey));
    updater.checkForUpdates();
    // No events have run since the call, so the panel was hidden inside checkForUpdates itself and
    // not when a reply came.
    EXPECT_FALSE(panels.isVisible()) << "hidden before the feed is even asked";

    // A scheduled check that finds an update hides the panel; the same for a user's check leaves things be.
    panels.show();
    // The second argument tells whether the user started the check: with true the panel stays
    // visible, with false it is hidden.
    updater.updateWillShow(true, true);
    EXPECT_TRUE(panels.isVisible());
    updater.updateWillShow(true, false);
    EXPECT_FALSE(panels.isVisible());
}

// The feed offers 0.2.0, the version already installed, so the check succeeds with nothing to
// report.
TEST_F(AppUpdaterTest, AScheduledCheckRunsWhenSwitchedOn)
{
    server.setHandler([this](const test::RecordedRequest &) {
        return test::FakeResponse::json(200, key.feed(R"({"version":"0.2.0"})"));
    });
    AppUpdater updater(options(key.publicKey));
    QList<UpdateNotice> notices;
    updater.setPresenter([&notices](const UpdateNotice &notice) { notices.append(notice); });
    // The fixture turned automatic checks off before the updater was built, so nothing is waiting
    // on the clock until the switch goes on.
    EXPECT_EQ(clock.pendingCount(), 0);
    updater.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    clock.advance(AppUpdater::FirstCheckDelay);
    // No notice will come, so the recorded date is the sign that the check has finished.
    ASSERT_TRUE(test::waitUntil([&updater] { return updater.lastUpdateCheckDate().has_value(); }, 2s));
    EXPECT_TRUE(notices.isEmpty()) << "a scheduled check that finds nothing new says nothing";
    // The switch that would download and install is kept and does nothing.
    updater.setAutomaticallyDownloadsUpdates(true);
    // A new updater reads the switch back from the shared defaults, and the request count below
    // shows that setting it asked the server for nothing more.
    EXPECT_TRUE(AppUpdater(options(key.publicKey)).automaticallyDownloadsUpdates());
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace tandro
