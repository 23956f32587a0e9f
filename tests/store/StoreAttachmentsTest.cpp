// Links and files on tasks against the local service in-process: previews from a page a test server serves, uploads
// from ticket to row with their progress rows, refusals before a byte is read, removal and undo, signed URLs, the
// file lock and the daily clean-up of done tasks' files.
#include "StoreWriteFixture.h"

#include "model/delegation/Webhook.h"
#include "platform/DefaultsStore.h"
#include "platform/SiteLinks.h"
#include "store/FileLockRules.h"
#include "store/SignedURLCache.h"
#include "store/StoreTestSeam.h"
#include "store/UploadPipeline.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::run;
using test::waitUntil;

// One page with a title and an icon.
class PageServer : public QObject
{
public:
    // Answers with one fixed page whatever path is asked for, so a test controls the title and the
    // icon address that a preview finds. The request is read and dropped, not parsed.
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several queued connections, so the loop takes them until
            // nextPendingConnection returns null.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is sender and context alike, so the handler ends with it. The server
                // is the parent of the sockets it hands out, and they are destroyed with it.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    const QByteArray body = "<title>Tea &amp; Biscuits</title><link rel=icon href=/tea.png>";
                    // The length is taken from the body itself, so the text above can be edited
                    // without the header going wrong.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    // disconnectFromHost lets bytes still waiting to be written go out first;
                    // abort would drop them and cut the page short.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free port, which port() reads back. Listening in the
        // constructor means the number is there as soon as the object exists.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// Replaces the service started by the base fixture with one that differs in its options, and adds
// a page server and a scratch folder. The data folder stays the base fixture's, so what was stored
// there before the swap is still found by the new service.
class StoreAttachments : public test::StoreWriteTest
{
protected:
    StoreAttachments()
    {
        // The same service on the same port, now allowed to preview the test's page.
        const quint16 port = backend->port();
        // The old service has to go before the new one starts, since both use the same port and
        // data folder. That is why the port is read first: afterwards there is no service to ask.
        backend.reset();
        service::ServiceOptions options;
        options.dataFolder = serviceFolder.path();
        options.passwordHashCost = service::PasswordHashCost::minimum;
        options.port = port;
        // Members are constructed before this body runs, so the page server is already listening
        // and its port is known.
        options.previewLoopbackPort = pages.port();
        backend = std::make_unique<service::Service>(options);
        backend->start();
        SiteLinks::resetForTesting();
        // SiteLinks is shared by the whole process, so it is pointed at the new service here and
        // reset in the destructor, which keeps one test's addresses out of the next.
        SiteLinks::configure({backend->url(), backend->publishableKey(), backend->url()});
        // The shared cache outlives a single test; clearing it stops a URL signed for an earlier
        // test from being handed out in this one.
        SignedURLCache::shared().clear();
    }
    ~StoreAttachments() override { SiteLinks::resetForTesting(); }

    // Writes a file into the scratch folder and returns its path. The file is closed when the
    // function returns, so the bytes are on disk before a test uses the path. The check is an
    // EXPECT because ASSERT needs a function that returns void.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Undoes failDatabaseWrites("task_attachments", "DELETE") through a second connection to the
    // database file, while the service keeps running. The trigger's name is spelled out below, so
    // another table or operation needs its own name here. A failed ASSERT leaves this helper, not
    // the test that called it.
    void restoreDatabaseWrites()
    {
        sqlite3 *db = nullptr;
        const QByteArray path = QDir(serviceFolder.path()).filePath(QStringLiteral("service.sqlite3")).toUtf8();
        // Without the create flag a wrong path is an error, not a new empty database.
        ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The service has the same database in use, so a lock it holds is waited for, up to five
        // seconds, instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        // There is no IF EXISTS, so a trigger that is missing or named differently fails the test
        // here and not later in a confusing place.
        EXPECT_EQ(sqlite3_exec(db, "DROP TRIGGER fail_DELETE_task_attachments", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Both members are constructed before the fixture's constructor body, which needs the page
    // server's port, and destroyed after its destructor body.
    PageServer pages;
    QTemporaryDir files;
};

// Follows one link through its whole life: a row with a stand-by title at once, the page's title
// and icon after the preview, then undo and redo on the server as well as in the store.
TEST_F(StoreAttachments, ALinkGetsItsPreviewAndIsWrittenUndoneAndRedone)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Read"));
    seed(store, {task});
    const QUrl link(QStringLiteral("http://127.0.0.1:%1/article").arg(pages.port()));
    store.addLink(link, task);
    ASSERT_EQ(store.attachments().size(), 1);
    // Checked before any waiting: the row appears within the call, with the host as its title
    // until the preview answers.
    EXPECT_EQ(store.attachments().first().title, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitForIdle(store));
    const Attachment added = store.attachments().first();
    // The page says "Tea &amp; Biscuits", so the entity has been decoded on the way to the title.
    EXPECT_EQ(added.title, QStringLiteral("Tea & Biscuits"));
    // The page gives the icon as "/tea.png", which is resolved against the page's address, port
    // included.
    EXPECT_EQ(added.faviconURL, QStringLiteral("http://127.0.0.1:%1/tea.png").arg(pages.port()));
    EXPECT_TRUE(store.pendingAttachments().isEmpty());
    ASSERT_EQ(serverAttachments().size(), 1);
    // The server's row carries the preview's title too, so the improved title is not just a local
    // change.
    EXPECT_EQ(serverAttachments().first().title, QStringLiteral("Tea & Biscuits"));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Add Link"));

    store.undo();
    EXPECT_TRUE(store.attachments().isEmpty());
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(serverAttachments().isEmpty());
    store.redo();
    ASSERT_TRUE(waitForIdle(store));
    ASSERT_EQ(serverAttachments().size(), 1);
    // Redo brings the row back under its first id, so whatever refers to the attachment by id
    // still finds it.
    EXPECT_EQ(serverAttachments().first().id, added.id);
}

// The service was given the port of the test page on loopback and nothing else, so this address
// gets no preview. The link is still added: it keeps its host as title, has no icon and raises no
// error.
TEST_F(StoreAttachments, ALinkToAPrivateAddressKeepsTheTitleItWasAddedWith)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Router"));
    seed(store, {task});
    store.addLink(QUrl(QStringLiteral("http://192.168.1.1/admin")), task);
    ASSERT_TRUE(waitForIdle(store));
    ASSERT_EQ(store.attachments().size(), 1);
    EXPECT_EQ(store.attachments().first().title, QStringLiteral("192.168.1.1"));
    EXPECT_EQ(store.attachments().first().faviconURL, std::nullopt);
    EXPECT_EQ(store.errorMessage(), std::nullopt) << "a preview fails silently";
}

// Covers the whole way of a file: the progress row, the stored attachment, the same row read by a
// second store, and the bytes fetched back through a signed URL.
TEST_F(StoreAttachments, AnUploadShowsItsRowAndEndsAsAnAttachmentAnotherStoreSees)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Report"));
    seed(store, {task});
    const QByteArray bytes(300 * 1000, 'r');
    const QString path = writeFile(QStringLiteral("report.txt"), bytes);
    QList<FileUpload> seen;
    // Copies the first row at each change, because the states pass too quickly to be read
    // afterwards. Empty lists are skipped: the row's disappearance is signalled as well, and there
    // is no first element to copy then. The connection must exist before attachFile, which signals
    // within the call.
    QObject::connect(&store, &Store::uploadsChanged, [&] {
        if (!store.uploads().isEmpty()) {
            seen.append(store.uploads().first());
        }
    });
    store.attachFile(FileSource::file(path), task);
    ASSERT_EQ(store.uploadsOfTask(task.id).size(), 1);
    // The row shows at once, preparing. The file is read on the pool, which may have finished by the time the call
    // returns, so the first row shown says so, not necessarily the row held now.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().isPreparing);
    EXPECT_EQ(seen.first().statusText(), QStringLiteral("Preparing…"));
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(store.uploads().isEmpty());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    ASSERT_FALSE(seen.isEmpty());
    // The last copy taken before the row vanished shows the finished upload: no longer preparing,
    // all 300000 bytes counted and a fraction of one.
    EXPECT_FALSE(seen.last().isPreparing);
    EXPECT_EQ(seen.last().byteCount, bytes.size());
    EXPECT_DOUBLE_EQ(seen.last().fraction, 1.0);

    ASSERT_EQ(store.attachments().size(), 1);
    const Attachment file = store.attachments().first();
    EXPECT_EQ(file.kind, AttachmentKind::file);
    EXPECT_EQ(file.title, QStringLiteral("report.txt"));
    EXPECT_EQ(file.byteSize, bytes.size());
    EXPECT_TRUE(isHostedFile(file));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Attach File"));

    // A second store has none of the first one's memory, so an equal attachment after its refresh
    // must have come from the service.
    Store &other = openStore();
    run(other.refresh(true));
    ASSERT_EQ(other.attachments().size(), 1);
    EXPECT_EQ(other.attachments().first(), file);

    // The signed URL opens the bytes, and is reused while more than 300 s of its hour remain.
    QDateTime now = TimeContext::now();
    // The cache reads the time through this lambda, which holds "now" by reference, so changing
    // the variable moves the cache's clock without waiting.
    SignedURLCache cache([&now] { return now; });
    EXPECT_EQ(cache.cached(file), std::nullopt) << "a hosted file is never opened at its own address";
    // Asks the service for a signed URL and keeps it, so that cached() can answer from then on
    // without a request.
    const std::optional<QUrl> signedURL = run(cache.resolve(*client, file));
    ASSERT_TRUE(signedURL.has_value());
    // No headers are set on the request here; the signed URL is what names and opens the file.
    const HttpResponse download =
        run(client->http().send(HttpRequest{.url = *signedURL, .headers = {}, .body = {}}, {}));
    EXPECT_EQ(download.body, bytes);
    // An hour is 3600 s. After 3299 s there are 301 s left and the URL is still reused; one second
    // later exactly 300 s are left and it is dropped.
    now = now.addSecs(3299);
    EXPECT_EQ(cache.cached(file), signedURL);
    now = now.addSecs(1);
    EXPECT_EQ(cache.cached(file), std::nullopt) << "300 s left is no longer fresh";
    // Resolving again after that replaces the stale entry, so the cache answers once more.
    EXPECT_TRUE(run(cache.resolve(*client, file)).has_value());
    EXPECT_TRUE(cache.cached(file).has_value());
    cache.clear();
    EXPECT_EQ(cache.cached(file), std::nullopt);
}

// The refusal has to leave nothing behind: no progress row, no attachment and no undo step, just
// the sentence that names both sizes.
TEST_F(StoreAttachments, ATooLargeFileIsRefusedWithItsSentenceAndNothingIsSent)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Big"));
    seed(store, {task});
    const QString path = files.filePath(QStringLiteral("big.pdf"));
    {
        // The inner block closes the file before the store looks at it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(26 * 1024 * 1024)); // sparse: nothing is written, so a read would be the only cost
    }
    store.attachFile(FileSource::file(path), task);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(store.uploads().isEmpty());
    EXPECT_TRUE(store.attachments().isEmpty());
    EXPECT_EQ(store.errorMessage(), AttachmentError::tooLarge(26 * 1024 * 1024).message());
    // Sizes are shown in decimal megabytes: 26 * 1024 * 1024 is 27262976 bytes, which is written
    // as 27.3 MB. The check above ties the message to the error type, this one pins the wording.
    EXPECT_EQ(store.errorMessage(), QStringLiteral("That file is 27.3 MB — the limit is 26.2 MB."));
    EXPECT_TRUE(store.undoStack().isEmpty());
}

// Removal acts locally first and reaches the server later, so the store is checked before the wait
// and the server after it.
TEST_F(StoreAttachments, RemovingAnAttachmentIsUndoneWithItsRow)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Links"));
    const Attachment link = newAttachment(task, QStringLiteral("guide"));
    seed(store, {task}, {link});
    store.removeAttachment(store.attachments().first());
    EXPECT_TRUE(store.attachments().isEmpty());
    // The id is noted as deleted as soon as the row goes, and undo has to take it out again, as
    // checked below.
    EXPECT_TRUE(store.deletedIds().contains(link.id));
    EXPECT_EQ(store.undoTitle(), QStringLiteral("Remove Link"));
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(serverAttachments().isEmpty());
    // The activity entry is waited for separately, as the store being idle is not taken to mean
    // that the entry has been written.
    ASSERT_TRUE(waitForActivity(1));
    const Activity logged = serverActivity().first();
    EXPECT_EQ(logged.field, Activity::Field::link);
    // A removal is logged as a change from the link's address to nothing, so the old value is the
    // URL and the new value is empty.
    EXPECT_EQ(logged.oldValue, link.url);
    EXPECT_EQ(logged.newValue, std::nullopt);

    store.undo();
    EXPECT_FALSE(store.deletedIds().contains(link.id));
    ASSERT_TRUE(waitForIdle(store));
    ASSERT_EQ(serverAttachments().size(), 1);
    EXPECT_EQ(serverAttachments().first().id, link.id);
}

// The local removal runs ahead of the server, so a refused delete has to be taken back: the id
// leaves the deleted set and the row returns. The second half proves that the returned row is a
// normal one, by removing it for good.
TEST_F(StoreAttachments, AFailedRemovalLetsTheAttachmentComeBackSoItCanBeRemovedAgain)
{
    Store &store = openStore();
    const TaskItem task = newTask(QStringLiteral("Links"));
    const Attachment link = newAttachment(task, QStringLiteral("guide"));
    seed(store, {task}, {link});
    // The service's own database now refuses deletes on this table, so the request travels the
    // normal way and fails at its end.
    failDatabaseWrites("task_attachments", "DELETE");

    store.removeAttachment(store.attachments().first());
    EXPECT_TRUE(store.deletedIds().contains(link.id));
    // The error message is the sign that the refusal has arrived; before that the id is still
    // rightly marked as deleted.
    ASSERT_TRUE(test::waitUntil([&store] { return store.errorMessage().has_value(); }));
    EXPECT_FALSE(store.deletedIds().contains(link.id)) << "the server still holds the row";
    clock.advance(100ms);
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_EQ(serverAttachments().size(), 1);
    ASSERT_EQ(store.attachments().size(), 1) << "the row is back, so it can be removed again";
    EXPECT_EQ(store.attachments().first().id, link.id);

    restoreDatabaseWrites();
    store.removeAttachment(store.attachments().first());
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_TRUE(serverAttachments().isEmpty());
    EXPECT_TRUE(store.attachments().isEmpty());
}

// Goes through the states of the lock in order: open, refused password, locked, password changed,
// open again. The state is fetched first, so the first check is about the service's answer.
TEST_F(StoreAttachments, TheFileLockIsSetChangedAndCleared)
{
    Store &store = openStore();
    run(store.fetchFileLock());
    EXPECT_EQ(store.filesLocked(), false);
    try {
        run(store.lockFiles(QStringLiteral("abc")));
        // Reached if no exception is thrown, so a password that is accepted by mistake fails the
        // test instead of passing quietly.
        ADD_FAILURE() << "a three-character password was taken";
    } catch (const DelegationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Use at least 4 characters."));
    }
    EXPECT_EQ(store.filesLocked(), false);
    run(store.lockFiles(QStringLiteral("open sesame")));
    EXPECT_EQ(store.filesLocked(), true);
    // A new password may be set over the old one without unlocking first, and the files stay
    // locked.
    run(store.lockFiles(QStringLiteral("changed it")));
    EXPECT_EQ(store.filesLocked(), true);
    run(store.unlockFiles());
    EXPECT_EQ(store.filesLocked(), false);
}

// Cleaning takes files of tasks done more than two days ago, once a day for a user. It runs three
// times here: refused by the server, successful, and again on the same day.
TEST_F(StoreAttachments, TheDailyCleanUpRemovesOldDoneFilesOnceADayAndOnlyAfterSucceeding)
{
    Store &store = openStore();
    TaskItem old = newTask(QStringLiteral("Shipped"), TaskStatus::done);
    // Two days are 172800 s, so this task lies one second beyond the limit and the next one a
    // second within it.
    old.completedAt = TimeContext::now().addSecs(-172801);
    TaskItem recent = newTask(QStringLiteral("Just done"), TaskStatus::done);
    recent.completedAt = TimeContext::now().addSecs(-172799);
    Attachment oldFile = newAttachment(old, QStringLiteral("old.pdf"));
    oldFile.kind = AttachmentKind::file;
    // newAttachment gives a link unless the kind is changed, so this one is left as it comes. It
    // hangs on the old task to show that links are spared whatever the task's age.
    Attachment oldLink = newAttachment(old, QStringLiteral("link"));
    Attachment recentFile = newAttachment(recent, QStringLiteral("recent.pdf"));
    recentFile.kind = AttachmentKind::file;
    seed(store, {old, recent}, {oldFile, oldLink, recentFile});
    // The stamp is kept per user, under the id without braces and in upper case. The test spells
    // the key out, so a change to its form shows up here.
    const QString key = QStringLiteral("storage.gc.") + userId.toString(QUuid::WithoutBraces).toUpper();

    // A delete the server refuses brings the rows back and leaves the day unstamped, so the next load tries again.
    failDatabaseWrites("task_attachments", "DELETE");
    run(Store::dailyStorageCleanup(&store));
    ASSERT_TRUE(waitForIdle(store));
    EXPECT_EQ(store.attachments().size(), 3);
    EXPECT_FALSE(store.deletedIds().contains(oldFile.id));
    EXPECT_FALSE(DefaultsStore::app().contains(key));

    restoreDatabaseWrites();
    run(Store::dailyStorageCleanup(&store));
    ASSERT_TRUE(waitForIdle(store));
    QList<QUuid> kept;
    for (const Attachment &attachment : store.attachments()) {
        kept.append(attachment.id);
    }
    // The link stays because it is not a file, the recent file because its task was done too
    // lately. The list is compared in order, so the survivors keep theirs.
    EXPECT_EQ(kept, (QList<QUuid>{oldLink.id, recentFile.id}));
    EXPECT_EQ(serverAttachments().size(), 2);
    EXPECT_TRUE(DefaultsStore::app().contains(key));

    // Within the day nothing runs.
    Attachment another = newAttachment(old, QStringLiteral("another.pdf"));
    another.kind = AttachmentKind::file;
    // Puts the row into the store without a write to the server. It is a file of the old task, so
    // a clean-up that ran would take it and leave two rows; three rows prove that the day's stamp
    // held it back.
    StoreTestSeam(store).setAttachments(store.attachments() + QList<Attachment>{another});
    run(Store::dailyStorageCleanup(&store));
    EXPECT_EQ(store.attachments().size(), 3);
}

TEST(AttachmentTexts, SentencesStatusLinesAndPasswordProblems)
{
    FileUpload upload;
    EXPECT_EQ(upload.statusText(), QStringLiteral("Preparing…"));
    upload.isPreparing = false;
    // An eighth is 12.5 percent, which is shown rounded up to 13. With no byte count set, the
    // percentage stands alone.
    upload.fraction = 0.125;
    EXPECT_EQ(upload.statusText(), QStringLiteral("13%"));
    upload.fraction = 1;
    upload.byteCount = 1500000;
    EXPECT_EQ(upload.statusText(), QStringLiteral("1.5 MB · 100%"));
    EXPECT_EQ(AttachmentError::tooLarge(30000000).message(),
              QStringLiteral("That file is 30.0 MB — the limit is 26.2 MB."));
    EXPECT_EQ(AttachmentError::unreadable().message(), QStringLiteral("That file couldn't be read."));
    EXPECT_EQ(fileUploader::refusedUploadSentence(403), QStringLiteral("The upload was refused (403)."));
    // A total of zero has no fraction, so none is returned instead of dividing by it. More sent
    // than the total, 12 of 10, is capped at one.
    EXPECT_EQ(fileUploader::progressFraction(5, 0), std::nullopt);
    EXPECT_EQ(fileUploader::progressFraction(12, 10), 1.0);

    struct Case
    {
        QString password;
        QString repeated;
        std::optional<QString> problem;
    };
    const QString tooShort = QStringLiteral("Use at least 4 characters.");
    const QString mismatch = QStringLiteral("The two passwords don't match.");
    // Length is checked before equality: "abc" against "xyz" is reported as too short, not as a
    // mismatch. Characters are counted as a reader sees them. The four accented letters pass,
    // while the three thumbs are refused although each is two code points, and so six code points
    // or twelve UTF-16 units together.
    const Case cases[] = {
        {QStringLiteral("abc"), QStringLiteral("abc"), tooShort},
        {QStringLiteral("abc"), QStringLiteral("xyz"), tooShort},
        {QStringLiteral("abcd"), QStringLiteral("abce"), mismatch},
        {QStringLiteral("abcd"), QStringLiteral("abcd"), std::nullopt},
        {QStringLiteral("éàüö"), QStringLiteral("éàüö"), std::nullopt},
        {QStringLiteral("👍🏽👍🏽👍🏽"), QStringLiteral("👍🏽👍🏽👍🏽"), tooShort}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(fileLockPasswordProblem(c.password, c.repeated), c.problem);
    }
}

TEST(AttachmentLinks, NormalisationAndWhatMayBeOpened)
{
    struct Case
    {
        const char *text;
        std::optional<QString> link;
    };
    // Text is trimmed, and an address without a scheme gets https. Inner spaces, a bare word and
    // schemes other than http and https are refused. A private address is a valid link, even
    // though it may get no preview.
    const Case cases[] = {
        {"  example.com/docs \n", QStringLiteral("https://example.com/docs")},
        {"HTTPS://Example.com", QStringLiteral("https://example.com")}, // the scheme is compared lowercased
        {"https://example.com/a b", std::nullopt},
        {"word", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"localhost:8080", std::nullopt},
        {"http://10.0.0.1/x", QStringLiteral("http://10.0.0.1/x")},
        {"   ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QUrl> url = normalizedLink(QString::fromUtf8(c.text));
        // Both sides are optional strings, so a refused text compares as "none" and a wrongly
        // accepted one shows its URL in the failure.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.link);
    }
    // Rows from other devices and agents never open anything but the web.
    Attachment attachment;
    attachment.kind = AttachmentKind::link;
    SignedURLCache cache;
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "smb://server/share", "ssh://host"}) {
        SCOPED_TRACE(url);
        attachment.url = QString::fromLatin1(url);
        // Checked in both places that hand out something to open: the cache, which returns a
        // link's own address without signing it, and the rule for plain text addresses.
        EXPECT_EQ(cache.cached(attachment), std::nullopt);
        EXPECT_EQ(openableURL(attachment.url), std::nullopt);
    }
    attachment.url = QStringLiteral("https://example.com/page");
    EXPECT_EQ(cache.cached(attachment), QUrl(attachment.url));
}

// Encodes an image in memory. The format must be passed, because a buffer has no file name from
// which Qt could tell it.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

TEST(MediaPreparation, ImagesAreReencodedAndLimitsHold)
{
    // The long side is brought down to 2048 and the other follows: 2000 * 2048 / 3000 is 1365.3,
    // so the height is 1365. The opaque bitmap comes out as JPEG, and its extension changes with
    // it.
    QImage photo(3000, 2000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QByteArray photoBytes = encoded(photo, "BMP");
    const PreparedFile jpeg = prepareData(photoBytes, QStringLiteral("IMG_1.bmp"), QStringLiteral("image/bmp"));
    EXPECT_EQ(jpeg.fileName, QStringLiteral("IMG_1.jpg"));
    EXPECT_EQ(jpeg.contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(jpeg.width, 2048);
    EXPECT_EQ(jpeg.height, 1365);

    // A picture with transparency stays PNG, as JPEG has no alpha channel. It is below the size
    // limit and keeps its width, and the missing name is replaced by a general one.
    QImage diagram(100, 50, QImage::Format_ARGB32);
    diagram.fill(Qt::transparent);
    const PreparedFile png = prepareData(encoded(diagram, "PNG"), QString(), QStringLiteral("image/png"));
    EXPECT_EQ(png.fileName, QStringLiteral("image.png"));
    EXPECT_EQ(png.contentType, QStringLiteral("image/png"));
    EXPECT_EQ(png.width, 100);

    // Bytes that do not decode as an image pass through unchanged, with their name and without a
    // width, rather than being refused.
    const PreparedFile notImage = prepareData("not a picture", QStringLiteral("fake.png"), QStringLiteral("image/png"));
    EXPECT_EQ(notImage.fileName, QStringLiteral("fake.png"));
    EXPECT_EQ(notImage.data, QByteArray("not a picture"));
    EXPECT_EQ(notImage.width, std::nullopt);

    // The limit is inclusive: a file of exactly that many bytes is taken whole.
    EXPECT_EQ(prepareData(QByteArray(uploadByteLimit, 'a'), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"))
                  .data.size(),
              uploadByteLimit);
    try {
        prepareData(QByteArray(), QStringLiteral("empty.txt"), QStringLiteral("text/plain"));
        ADD_FAILURE() << "an empty file was taken";
    } catch (const AttachmentError &error) {
        EXPECT_EQ(error.kind(), AttachmentError::Kind::unreadable);
    }
    EXPECT_EQ(mimeType(QStringLiteral("README")), QStringLiteral("application/octet-stream"));
    EXPECT_EQ(pastedFileName(std::nullopt, QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9))),
              QStringLiteral("Photo 2026-03-03 at 14.05.09.jpg"));
}

TEST(MediaPreparation, VideosBecomeSmallerMP4sThroughFfmpeg)
{
    QTemporaryDir folder;
    // Not a video at all, though named like one: the export fails and the file goes as it is.
    const QString fake = folder.filePath(QStringLiteral("clip.mov"));
    {
        // The block closes the file, so the text is on disk before it is prepared.
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a movie");
    }
    const PreparedFile asGiven = prepareFileNow(FileSource::file(fake));
    EXPECT_EQ(asGiven.fileName, QStringLiteral("clip.mov"));
    // The type follows from the extension here, since the content is plain text.
    EXPECT_EQ(asGiven.contentType, QStringLiteral("video/quicktime"));

    const QString program = videoConverter();
    ASSERT_FALSE(program.isEmpty()) << "scripts/bootstrap installs ffmpeg";
    // Two seconds of 1080p at near-lossless quality: far larger than the 720p export.
    const QString source = folder.filePath(QStringLiteral("holiday.mov"));
    QProcess make;
    // The picture comes from ffmpeg's own test pattern, so no sample video is needed: 25 frames a
    // second for two seconds are 50 frames. Motion JPEG compresses every frame by itself, which
    // makes the source large. The flag -nostdin keeps ffmpeg from reading the test's input.
    make.start(program,
               {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=1920x1080:rate=25"),
                QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mjpeg"),
                QStringLiteral("-q:v"), QStringLiteral("2"), source});
    ASSERT_TRUE(make.waitForFinished(60000));
    // Checked before the export, so that a source that could not be made is not mistaken for a
    // failure of prepareFileNow.
    ASSERT_EQ(make.exitCode(), 0);
    const PreparedFile video = prepareFileNow(FileSource::file(source));
    EXPECT_EQ(video.fileName, QStringLiteral("holiday.mp4"));
    EXPECT_EQ(video.contentType, QStringLiteral("video/mp4"));
    EXPECT_LT(video.data.size(), QFileInfo(source).size());
    EXPECT_EQ(video.width, std::nullopt);

    // Pasted video bytes never go through the export.
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = sourceFile.readAll();
    // The same bytes that were converted as a file come back untouched when given as bytes, so the
    // kind of source decides and not the name or the content.
    const PreparedFile pasted = prepareFileNow(FileSource::bytes(bytes, QStringLiteral("pasted.mov")));
    EXPECT_EQ(pasted.data, bytes);
}

} // namespace
} // namespace tandro
