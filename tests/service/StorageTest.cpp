// Storage over loopback: uploads into the caller's own folder, streamed to disk, signed download URLs with expiry,
// signed upload URLs used once whatever their spelling, path escapes refused, content types and cache directives
// checked so they can't carry headers, the size limit, listing and deletion, and other users kept out.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/TimeContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Runs the storage endpoints of a live service through HTTP and checks both the replies and the
// files left under its data folder. A test usually uploads as a signed-up user, asks for a signed
// URL or an upload ticket, then uses that URL through a client built with an empty key, so the
// URL's token alone decides the outcome. Requests whose exact bytes or timing matter go through
// rawRequest or RawConnection instead of Client. The fixture's user and path are the shared state:
// the signing helpers act as that user, and a download URL is signed after its object has been
// uploaded.
constexpr QLatin1StringView LockedBucket("/storage/v1/object/task-files-locked/");

// Note the asymmetry between the helpers: upload() takes the user to act as, while sign() and
// uploadTicket() act as m_user. A test that works with another user must assign m_user before it
// signs, as the expiry test does.
class StorageTest : public ServiceTest
{
protected:
    // The base set-up goes first because signUp() needs the service. The path has to begin with
    // the user's id: that first segment decides whose folder an object is in, and an upload into
    // someone else's is refused.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_user = signUp(QStringLiteral("files@example.com"));
        m_path = m_user.id + QStringLiteral("/task/notes.txt");
    }

    // Returns the reply unchecked, so that tests can look at refusals as well. The extra headers
    // are added after the default content type and don't replace it, so pass things like x-upsert
    // here and send a different content type by another route.
    Reply upload(const User &user, const QString &path, const QByteArray &bytes, const Headers &extra = {})
    {
        Headers headers{{"Content-Type", "text/plain"}};
        headers.append(extra);
        return clientFor(user).send("POST", LockedBucket + path, bytes, headers);
    }

    QString sign(const QString &path, int seconds)
    {
        // The result lacks the "/storage/v1" prefix, which callers add themselves. The status is
        // checked with EXPECT because ASSERT can't be used in a function that returns a value;
        // after a failure the caller goes on with whatever the reply held, possibly an empty
        // string.
        const Reply reply = clientFor(m_user).post(QStringLiteral("/storage/v1/object/sign/task-files-locked/") + path,
                                                   QJsonObject{{QStringLiteral("expiresIn"), seconds}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object().value(QStringLiteral("signedURL")).toString();
    }

    // A signed upload URL for `path`, as the storage API hands it out; an upsert ticket may replace the object.
    QString uploadTicket(const QString &path, bool upsert = false)
    {
        // Whether the upload may replace an existing object is settled here, when the ticket is
        // signed, and not by a header on the later PUT.
        const Reply ticket =
            clientFor(m_user).post(QStringLiteral("/storage/v1/object/upload/sign/task-files-locked/") + path,
                                   QJsonObject(), {{"x-upsert", upsert ? "true" : "false"}});
        EXPECT_EQ(ticket.status, 200) << ticket.body.constData();
        // Unlike sign(), this adds the prefix, so the result can be requested as it is.
        return QStringLiteral("/storage/v1") + ticket.object().value(QStringLiteral("url")).toString();
    }

    // Builds a new QDir on each call, so a wait loop sees the folder as it is now. A folder that
    // doesn't exist also gives an empty list.
    QStringList spoolFiles() const { return QDir(m_folder.filePath(QStringLiteral("spool"))).entryList(QDir::Files); }

    // Storage answers client errors with HTTP 400 and the real status in the body.
    static QString statusCode(const Reply &reply)
    {
        // The status is a JSON string, so compare it with u"404" and not with a number. A missing
        // or non-string field comes out as an empty string, which fails such a comparison.
        return reply.object().value(QStringLiteral("statusCode")).toString();
    }

    User m_user;
    QString m_path;
};

TEST_F(StorageTest, SignedUrlServesTheBytesUntilItExpires)
{
    // The clock is fixed before the sign-up, so the user's access token and the signed URLs are
    // issued on the same clock that later requests are judged by. The user from SetUp() got its
    // token before that, hence the new one.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    const User user = signUp(QStringLiteral("timed@example.com"));
    m_user = user;
    const QString path = user.id + QStringLiteral("/t/report.txt");
    const Reply uploaded = upload(user, path, "hello, file");
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.constData();
    EXPECT_EQ(uploaded.object().value(QStringLiteral("Key")).toString(), QStringLiteral("task-files-locked/") + path);

    // Signed at 09:00:00 for 60 seconds, so the URL runs out at 09:01:00.
    const QString signedUrl = sign(path, 60);
    ASSERT_TRUE(signedUrl.startsWith(QStringLiteral("/object/sign/task-files-locked/")));
    Client browser(m_service->url(), QString()); // the URL is the credential: no key, no bearer
    const Reply fetched = browser.get(QStringLiteral("/storage/v1") + signedUrl);
    ASSERT_EQ(fetched.status, 200) << fetched.body.constData();
    EXPECT_EQ(fetched.body, "hello, file");
    EXPECT_EQ(fetched.header("Content-Type"), "text/plain");
    EXPECT_FALSE(fetched.header("ETag").isEmpty());

    // The URL already carries "?token=", so the parameter is joined with "&". It is added after
    // signing, which shows that the signature doesn't cover it.
    const Reply download =
        browser.get(QStringLiteral("/storage/v1") + signedUrl + QStringLiteral("&download=report.txt"));
    EXPECT_TRUE(download.header("Content-Disposition").startsWith("attachment"));

    // 09:01:01 is 61 seconds after signing, one second past the expiry.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 1, 1), QTimeZone::utc()));
    const Reply expired = browser.get(QStringLiteral("/storage/v1") + signedUrl);
    EXPECT_EQ(expired.status, 400);
    EXPECT_EQ(expired.object().value(QStringLiteral("code")).toString(), u"InvalidJWT");
    EXPECT_EQ(expired.object().value(QStringLiteral("message")).toString(), u"jwt expired");

    // A token for one object opens no other.
    upload(user, user.id + QStringLiteral("/t/other.txt"), "secret");
    // The first token has expired by now and would be refused for that reason alone. A fresh one
    // makes the path the sole mismatch, so the expected code is InvalidSignature and not
    // InvalidJWT.
    const QString fresh = sign(path, 60);
    const QString token = QUrlQuery(QUrl(fresh)).queryItemValue(QStringLiteral("token"));
    const Reply swapped = browser.get(QStringLiteral("/storage/v1/object/sign/task-files-locked/") + user.id +
                                      QStringLiteral("/t/other.txt?token=") + token);
    EXPECT_EQ(swapped.object().value(QStringLiteral("code")).toString(), u"InvalidSignature");
    // An access token is no URL signature.
    const Reply notASignature = browser.get(QStringLiteral("/storage/v1/object/sign/task-files-locked/") + path +
                                            QStringLiteral("?token=") + user.accessToken);
    EXPECT_EQ(notASignature.object().value(QStringLiteral("code")).toString(), u"InvalidJWT");
}

TEST_F(StorageTest, SigningManyPathsAnswersEachInOrder)
{
    const QString second = m_user.id + QStringLiteral("/task/second.txt");
    ASSERT_EQ(upload(m_user, m_path, "first").status, 200);
    ASSERT_EQ(upload(m_user, second, "second").status, 200);
    const User other = signUp(QStringLiteral("neighbour@example.com"));
    const QString theirs = other.id + QStringLiteral("/task/theirs.txt");
    // The neighbour's object really exists, so its refusal below comes from ownership and not from
    // absence.
    ASSERT_EQ(upload(other, theirs, "theirs").status, 200);

    const QString missing = m_user.id + QStringLiteral("/task/missing.txt");
    const Reply reply = clientFor(m_user).post(
        QStringLiteral("/storage/v1/object/sign/task-files-locked"),
        QJsonObject{{QStringLiteral("expiresIn"), 60},
                    {QStringLiteral("paths"), QJsonArray{m_path, missing, theirs, QStringLiteral("../x"), second}}});
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonArray entries = reply.array();
    // The loop below indexes cases by position, so a different count has to stop the test here.
    ASSERT_EQ(entries.size(), 5);
    Client browser(m_service->url(), QString());
    struct Case
    {
        QString path;
        QByteArray bytes; // empty: refused
    };
    const Case cases[] = {
        {m_path, "first"}, {missing, {}}, {theirs, {}}, {QStringLiteral("../x"), {}}, {second, "second"}};
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.path.toStdString());
        const QJsonObject entry = entries[i].toObject();
        EXPECT_EQ(entry.value(QStringLiteral("path")).toString(), c.path);
        if (c.bytes.isEmpty()) {
            // isNull() is true for an explicit JSON null but not for an absent key, so a refused
            // entry must carry "signedURL": null, and a signed one "error": null.
            EXPECT_TRUE(entry.value(QStringLiteral("signedURL")).isNull());
            EXPECT_FALSE(entry.value(QStringLiteral("error")).toString().isEmpty());
            continue;
        }
        EXPECT_TRUE(entry.value(QStringLiteral("error")).isNull());
        EXPECT_EQ(browser.get(QStringLiteral("/storage/v1") + entry.value(QStringLiteral("signedURL")).toString()).body,
                  c.bytes);
    }
}

TEST_F(StorageTest, PathsThatEscapeOrMisnameAreRefused)
{
    // Sent raw: a client library would tidy "..", "." and "%2e" away before the service saw them.
    const QByteArray root = "/storage/v1/object/task-files-locked/" + m_user.id.toLatin1();
    // The suffixes cover plain and percent-encoded dots, an encoded slash (%2F), empty and "."
    // segments, an encoded backslash (%5C), an encoded NUL (%00) and a trailing slash. The NUL
    // stays encoded here, since a real one would end the C string early.
    const char *names[] = {"/../../secrets.json",
                           "/a/../../x",
                           "/%2e%2e/%2e%2e/x",
                           "/%2E%2E%2Fsecrets.json",
                           "//double",
                           "/./x",
                           "/a%5Cb",
                           "/a%00b",
                           "/trailing/"};
    for (const char *suffix : names) {
        SCOPED_TRACE(suffix);
        const Reply reply = rawRequest(m_service->url(),
                                       "POST " + root + suffix + " HTTP/1.1\r\nAuthorization: Bearer " +
                                           m_user.accessToken.toLatin1() + "\r\nContent-Type: text/plain",
                                       "x");
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.object().value(QStringLiteral("code")).toString(), u"InvalidKey") << reply.body.constData();
    }
    // Here the ".." directly follows the bucket, with no user folder in front of it.
    const Reply outside = rawRequest(m_service->url(),
                                     "POST /storage/v1/object/task-files-locked/../secrets.json HTTP/1.1\r\n"
                                     "Authorization: Bearer " +
                                         m_user.accessToken.toLatin1(),
                                     "x");
    EXPECT_EQ(outside.object().value(QStringLiteral("code")).toString(), u"InvalidKey") << outside.body.constData();
    // The token is junk, yet the expected code is InvalidKey: the path is judged before the token
    // is.
    const Reply signing =
        rawRequest(m_service->url(), "GET /storage/v1/object/sign/task-files-locked/" + m_user.id.toLatin1() +
                                         "/../../../secrets.json?token=x HTTP/1.1");
    EXPECT_EQ(signing.object().value(QStringLiteral("code")).toString(), u"InvalidKey") << signing.body.constData();

    // Nothing was written anywhere: the data folder holds only what the service made.
    const QStringList entries = QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // This is an allow-list of top-level names, so a new file that the service creates there must
    // be added to it or this test fails.
    for (const QString &entry : entries) {
        EXPECT_TRUE(entry.startsWith(QStringLiteral("service.")) || entry == u"secrets.json" ||
                    entry == u"route-secrets.key" || entry == u"storage" || entry == u"outbox.jsonl" ||
                    entry == u"spool")
            << entry.toStdString();
    }
    // QDir::Files leaves subfolders out, so the check is that no file lies directly in the storage
    // folder.
    EXPECT_TRUE(QDir(m_folder.filePath(QStringLiteral("storage"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(m_folder.filePath(QStringLiteral("spool"))).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFile::exists(m_folder.filePath(QStringLiteral("secrets.json"))));
}

TEST_F(StorageTest, ObjectsBelongToTheFolderOwner)
{
    ASSERT_EQ(upload(m_user, m_path, "mine").status, 200);
    const User other = signUp(QStringLiteral("intruder@example.com"));
    // section('/', 0, 0) takes the text before the first slash, which is the owner's id, so the
    // other user aims at the owner's folder.
    const Reply planted = upload(other, m_path.section(u'/', 0, 0) + QStringLiteral("/planted.txt"), "x");
    EXPECT_EQ(statusCode(planted), u"403");
    const Reply read = clientFor(other).get(LockedBucket + m_path);
    // Writing into a foreign folder gives 403, but reading or signing a foreign object gives 404,
    // the same answer as for an object that doesn't exist.
    EXPECT_EQ(statusCode(read), u"404");
    const Reply signing = clientFor(other).post(QStringLiteral("/storage/v1/object/sign/task-files-locked/") + m_path,
                                                QJsonObject{{QStringLiteral("expiresIn"), 60}});
    EXPECT_EQ(statusCode(signing), u"404");
    const Reply removal = clientFor(other).send("DELETE", QStringLiteral("/storage/v1/object/task-files-locked"),
                                                toBytes(QJsonObject{{QStringLiteral("prefixes"), QJsonArray{m_path}}}));
    // Deleting a foreign object isn't answered with an error entry; it is just missing from the
    // list of removed objects. The owner's read at the end proves that the object survived.
    EXPECT_EQ(removal.array().size(), 0);
    const Reply anonymous = client().send("POST", LockedBucket + m_path, "x", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(statusCode(anonymous), u"403");
    EXPECT_EQ(clientFor(m_user).get(LockedBucket + m_path).body, "mine");
}

TEST_F(StorageTest, UploadRulesListingAndDeletion)
{
    ASSERT_EQ(upload(m_user, m_path, "one").status, 200);
    const Reply duplicate = upload(m_user, m_path, "two");
    EXPECT_EQ(statusCode(duplicate), u"409");
    EXPECT_EQ(upload(m_user, m_path, "two", {{"x-upsert", "true"}}).status, 200);
    // "one" and "two" are both 3 bytes long, so the size in the listing below can't tell them
    // apart. Reading the content is what shows that the upsert replaced the object.
    EXPECT_EQ(clientFor(m_user).get(LockedBucket + m_path).body, "two");
    ASSERT_EQ(upload(m_user, m_user.id + QStringLiteral("/task/sub/deep.bin"), "deep").status, 200);

    const Reply listed =
        clientFor(m_user).post(QStringLiteral("/storage/v1/object/list/task-files-locked"),
                               QJsonObject{{QStringLiteral("prefix"), QString(m_user.id + QStringLiteral("/task"))},
                                           {QStringLiteral("limit"), 100},
                                           {QStringLiteral("offset"), 0}});
    ASSERT_EQ(listed.status, 200) << listed.body.constData();
    const QJsonArray entries = listed.array();
    // The listing goes one level deep: deep.bin isn't listed itself but appears through its folder
    // "sub", whose null id marks it as a folder and not an object.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("name")).toString(), u"notes.txt");
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("metadata")).toObject().value(QStringLiteral("size")).toInt(),
              3);
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("name")).toString(), u"sub");
    EXPECT_TRUE(entries[1].toObject().value(QStringLiteral("id")).isNull());

    // Deletion takes full paths in the body and answers with what it removed. The missing path is
    // skipped without failing the request, so one entry comes back, named by its full path where
    // the listing gave the bare file name.
    const Reply removed = clientFor(m_user).send(
        "DELETE", QStringLiteral("/storage/v1/object/task-files-locked"),
        toBytes(QJsonObject{
            {QStringLiteral("prefixes"), QJsonArray{m_path, QString(m_user.id + QStringLiteral("/missing"))}}}));
    ASSERT_EQ(removed.status, 200);
    ASSERT_EQ(removed.array().size(), 1);
    EXPECT_EQ(removed.array().first().toObject().value(QStringLiteral("name")).toString(), m_path);
    EXPECT_EQ(statusCode(clientFor(m_user).get(LockedBucket + m_path)), u"404");
}

TEST_F(StorageTest, ObjectsLargerThanTheLimitAreRefused)
{
    // The limit is 25 * 1024 * 1024 = 26214400 bytes, inclusive: one byte more is refused, exactly
    // that many are accepted. The second upload sends no x-upsert, so it would also fail if the
    // refused one had left an object behind.
    const QByteArray tooBig(26214400 + 1, 'x');
    const Reply reply = upload(m_user, m_path, tooBig);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(statusCode(reply), u"413");
    const QByteArray largest(26214400, 'y');
    EXPECT_EQ(upload(m_user, m_path, largest).status, 200);
}

TEST_F(StorageTest, SignedUploadUrlWorksOnceForItsPath)
{
    const Reply ticket = clientFor(m_user).post(
        QStringLiteral("/storage/v1/object/upload/sign/task-files-locked/") + m_path, QJsonObject());
    ASSERT_EQ(ticket.status, 200) << ticket.body.constData();
    const QString url = ticket.object().value(QStringLiteral("url")).toString();
    Client uploader(m_service->url(), QString());
    const Reply first =
        uploader.send("PUT", QStringLiteral("/storage/v1") + url, "via ticket", {{"Content-Type", "application/pdf"}});
    ASSERT_EQ(first.status, 200) << first.body.constData();
    const Reply second =
        uploader.send("PUT", QStringLiteral("/storage/v1") + url, "again", {{"Content-Type", "application/pdf"}});
    EXPECT_EQ(second.status, 400);
    // The path ends in .txt but the object is served as application/pdf: the type comes from the
    // upload's header, not from the file name.
    const Reply stored = clientFor(m_user).get(LockedBucket + m_path);
    EXPECT_EQ(stored.body, "via ticket");
    EXPECT_EQ(stored.header("Content-Type"), "application/pdf");

    const QString token = ticket.object().value(QStringLiteral("token")).toString();
    // This token has been used already, yet the answer is InvalidSignature, so a wrong path is
    // reported ahead of the reuse.
    const Reply elsewhere = uploader.send("PUT",
                                          QStringLiteral("/storage/v1/object/upload/sign/task-files-locked/") +
                                              m_user.id + QStringLiteral("/other.pdf?token=") + token,
                                          "x");
    EXPECT_EQ(elsewhere.object().value(QStringLiteral("code")).toString(), u"InvalidSignature");
}

TEST_F(StorageTest, SignedUploadUrlsAreOneShotWhateverTheSpelling)
{
    // The signature is compared decoded, so a padded one, or one whose last character differs only in bits that
    // decoding drops, still verifies. Using either must use up the ticket for every spelling. The ticket may
    // replace the object, so only its one use keeps a second upload out.
    const QString url = uploadTicket(m_path, true);
    // The token ends the URL, so the text after the last dot is its signature and the URL's last
    // character is the signature's last character.
    const qsizetype dot = url.lastIndexOf(u'.');
    const QString signature = url.mid(dot + 1);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    QString flipped = url;
    // 43 characters of 6 bits hold 258 bits, but the signature's 32 bytes need 256, so the last
    // character has two spare low bits. XOR with 1 flips the lowest: 'Q' (16) becomes 'R' (17),
    // and both decode to the same bytes.
    flipped.back() = alphabet[alphabet.indexOf(signature.back()) ^ 1];
    // %3D is an encoded "=", the padding that URL-safe Base64 usually omits.
    const QString padded = url + QStringLiteral("%3D");
    ASSERT_EQ(signature.size(), 43);

    Client uploader(m_service->url(), QString());
    const auto put = [&](const QString &target, const QByteArray &bytes) {
        return uploader.send("PUT", target, bytes, {{"Content-Type", "text/plain"}});
    };
    // The padded spelling goes first, so the ticket is spent through a different string from the
    // one issued. A record of used tickets keyed on the raw text would let the original URL
    // through afterwards.
    const Reply first = put(padded, "first");
    ASSERT_EQ(first.status, 200) << "the re-spelled token verifies: " << first.body.constData();
    for (const QString &again : {url, flipped, padded}) {
        SCOPED_TRACE(again.right(6).toStdString());
        const Reply reply = put(again, "again");
        EXPECT_EQ(reply.status, 400);
        // The message matters: a status of 400 alone could also mean that the spelling failed to
        // verify.
        EXPECT_EQ(reply.object().value(QStringLiteral("message")).toString(), u"This upload URL was already used.");
    }
    EXPECT_EQ(clientFor(m_user).get(LockedBucket + m_path).body, "first");

    // Two uploads racing on one fresh ticket: both heads pass, only one body is stored.
    const QString second = m_user.id + QStringLiteral("/task/raced.txt");
    const QString raced = uploadTicket(second);
    // Each head announces 2000 bytes but is sent with 1000, so neither upload can finish before
    // both have been accepted.
    const QByteArray head = "PUT " + raced.toLatin1() +
                            " HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                            "Content-Length: 2000\r\n\r\n";
    RawConnection one(m_service->url());
    RawConnection two(m_service->url());
    one.write(head + QByteArray(1000, '1'));
    two.write(head + QByteArray(1000, '2'));
    // Two spool files mean that both requests got past their heads. Sending the remaining halves
    // before that could let one upload finish early, and there would be no race.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return spoolFiles().size() == 2; }));
    one.write(QByteArray(1000, '1'));
    two.write(QByteArray(1000, '2'));
    // Either connection may win, so the statuses are added up: 200 + 400 in whichever order.
    const int statuses = one.waitForAnswer().status + two.waitForAnswer().status;
    EXPECT_EQ(statuses, 200 + 400);
    const QByteArray stored = clientFor(m_user).get(LockedBucket + second).body;
    // The stored object must be one whole body, not a mix of the two.
    EXPECT_TRUE(stored == QByteArray(2000, '1') || stored == QByteArray(2000, '2'));
    EXPECT_TRUE(tandro::test::waitUntil([&] { return spoolFiles().isEmpty(); }));
}

TEST_F(StorageTest, UploadBodiesAreStreamedToDiskNotHeldInMemory)
{
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    // 253 doesn't divide a power of two, so neighbouring blocks differ: a 1024-byte block starts
    // 1024 % 253 = 12 further along the pattern than the one before it. Bytes dropped, repeated or
    // swapped between blocks would show in the comparison below.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i % 253);
    }
    RawConnection connection(m_service->url());
    // Content-Length announces the full 4 MiB but just the first 1 MiB is sent, so the request
    // stays open while the spool file is inspected.
    connection.write("POST " + LockedBucket.toString().toLatin1() + m_path.toLatin1() +
                     " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_user.accessToken.toLatin1() +
                     "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes.left(1024 * 1024));
    // Half way through, what has arrived is already on disk.
    const QString spool = m_folder.filePath(QStringLiteral("spool"));
    EXPECT_TRUE(tandro::test::waitUntil([&] {
        const QStringList files = spoolFiles();
        // The size is read from the file system, so bytes still held in a buffer of the service
        // don't count.
        return files.size() == 1 && QFileInfo(QDir(spool).filePath(files.front())).size() == 1024 * 1024;
    })) << "the body isn't going to disk as it arrives";
    connection.write(bytes.mid(1024 * 1024));
    const Reply reply = connection.waitForAnswer();
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // There is no wait here: the spool file must be gone by the time the answer arrives.
    EXPECT_TRUE(spoolFiles().isEmpty());
    const Reply stored = clientFor(m_user).get(LockedBucket + m_path);
    EXPECT_EQ(stored.body, bytes);
    // The ETag is the MD5 of the content in hex, inside double quotes that are part of the
    // header's value.
    EXPECT_EQ(stored.header("ETag"), '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + '"');
}

TEST_F(StorageTest, ContentTypesAndCacheDirectivesCannotCarryHeaders)
{
    // The head ends with a line break so that a case's own headers can follow directly. x-upsert
    // is set because the cases share one path, and the second accepted one has to replace the
    // first.
    const QByteArray target = "POST " + LockedBucket.toString().toLatin1() + m_path.toLatin1() +
                              " HTTP/1.1\r\nAuthorization: Bearer " + m_user.accessToken.toLatin1() +
                              "\r\nx-upsert: true\r\n";
    // Builds a two-part form: the cacheControl field, then the file under an empty field name. The
    // boundary must match the one in the multipart header below.
    const auto form = [](const QByteArray &fileType, const QByteArray &cacheControl) {
        QByteArray body = "--b0undary\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n" + cacheControl +
                          "\r\n--b0undary\r\nContent-Disposition: form-data; name=\"\"; "
                          "filename=\"notes.txt\"\r\nContent-Type: " +
                          fileType + "\r\n\r\nform bytes\r\n--b0undary--\r\n";
        return body;
    };
    const QByteArray multipart = "Content-Type: multipart/form-data; boundary=b0undary";
    struct Case
    {
        const char *name;
        QByteArray headers;
        QByteArray body;
        QByteArray servedType; // empty: refused
        QByteArray servedCache;
    };
    // Each refused case spoils one value and keeps the others valid, so the refusal can be traced
    // to it. The accepted ones show the two forms of cache directive: a Cache-Control header is
    // served back as sent, while the form's bare "3600" becomes "max-age=3600".
    const Case cases[] = {
        {"bare CR in the content type", "Content-Type: text/plain\rSet-Cookie: a=b", "x", {}, {}},
        {"content type that is no media type", "Content-Type: plain text", "x", {}, {}},
        {"bare CR in the cache directive",
         "Content-Type: text/plain\r\nCache-Control: max-age=60\rSet-Cookie: a=b",
         "x",
         {},
         {}},
        {"line break in the form's cache field", multipart, form("text/plain", "max-age=1\r\nSet-Cookie: a=b"), {}, {}},
        {"bare CR in the form's file type", multipart, form("text/html\rSet-Cookie: a=b", "3600"), {}, {}},
        {"parameters and directives", "Content-Type: text/plain;charset=UTF-8\r\nCache-Control: max-age=60, public",
         "x", "text/plain;charset=UTF-8", "max-age=60, public"},
        {"form with seconds", multipart, form("image/png", "3600"), "image/png", "max-age=3600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = rawRequest(m_service->url(), target + c.headers, c.body);
        if (c.servedType.isEmpty()) {
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(statusCode(reply), u"400") << reply.body.constData();
            continue;
        }
        ASSERT_EQ(reply.status, 200) << reply.body.constData();
        const QString signedUrl = sign(m_path, 60);
        // Both ways of reading are checked, with the access token and through a signed URL, since
        // each must send the stored values.
        for (const Reply &download :
             {clientFor(m_user).get(LockedBucket + m_path),
              Client(m_service->url(), QString()).get(QStringLiteral("/storage/v1") + signedUrl)}) {
            EXPECT_EQ(download.header("Content-Type"), c.servedType);
            EXPECT_EQ(download.header("Cache-Control"), c.servedCache);
            EXPECT_TRUE(download.header("Set-Cookie").isEmpty());
        }
    }

    // Through a signed upload URL too; a refused upload leaves the ticket unused.
    const QString ticket = uploadTicket(m_user.id + QStringLiteral("/task/ticketed.txt"));
    Client uploader(m_service->url(), QString());
    // The charset parameter has no value, so this isn't a valid media type. The refused upload has
    // to come first: the success after it proves that the ticket was still unspent.
    EXPECT_EQ(uploader.send("PUT", ticket, "x", {{"Content-Type", "text/html; charset"}}).status, 400);
    EXPECT_EQ(uploader.send("PUT", ticket, "x", {{"Content-Type", "text/plain"}}).status, 200);
}

} // namespace
} // namespace tandro::service::test
