// The agent API's attachment routes over loopback: upload tickets, the one-shot PUT, confirmation into a row, the
// storage sweep, the file lock with its hosted links, and link previews fetched from pages a test server serves.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/FileLock.h"
#include "service/Previews.h"
#include "service/Secrets.h"
#include "service/Timestamp.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Prefix of the agent API's own routes. The tests also call /rest/v1 for rows and /storage/v1 for
// objects, and those paths are written out where they are used.
constexpr QLatin1StringView Api("/api/agent");

// The target (path and query) of an absolute URL the service handed out, to send through the test client.
QString targetOf(const QString &url)
{
    const QUrl parsed(url);
    // Both parts are taken fully encoded because QUrl decodes some escapes by default: a file name
    // such as "a b.txt" has to go out as a%20b.txt to make a valid request line. A URL without a
    // query gets no trailing question mark.
    return parsed.path(QUrl::FullyEncoded) + (parsed.hasQuery() ? u'?' + parsed.query(QUrl::FullyEncoded) : QString());
}

// Builds the value of an HTTP Basic header, which is the Base64 form of name:password. The name
// "anyone" is arbitrary; the lock tests expect the password alone to decide.
QByteArray basic(const QString &password)
{
    const QByteArray pair = QByteArray("anyone:") + password.toUtf8();
    return "Basic " + pair.toBase64();
}

// Serves the pages the previews fetch: a page with a title and icon, redirects, and a page that never ends.
class PageServer : public QObject
{
public:
    // The server starts to listen in its constructor, so port() and url() give usable values as
    // soon as the object exists. The fixture relies on that when it builds the service's options.
    PageServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied on each signal.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The socket is the context object of this connection, so the lambda, which holds
                // a bare pointer to the socket, can't run after the socket is gone.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                // deleteLater puts the deletion off until control is back in the event loop,
                // because the socket may still be inside its own signal handling here.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so test runs side by side don't collide.
        // serverPort() then reports the chosen one.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }
    // Stays 0 until a test sets it, and has to be set before /inside is requested, since the
    // redirect is built from it at that moment.
    quint16 forbiddenPort = 0; // a loopback port the redirect points at
    // Counts the filler queued after the first write, in steps of 16 KiB; the head and the title
    // are not included. It runs on over all connections until a test sets it back to 0.
    int endlessBytes = 0;

private:
    // Answers by the path alone: "GET /page HTTP/1.1" split at spaces has "/page" as its second
    // part, and value(1) gives an empty array if there is no second part. A path without a branch
    // below gets no answer at all.
    void serve(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray path = request.split(' ').value(1);
        if (path == "/page") {
            // The page makes the title reader work: the tag is in upper case, the text has a line
            // break and spaces around it, and it holds an entity. The icon's address is relative,
            // so it has to be resolved against the page's own URL.
            const QByteArray body = "<html><head><TITLE>\n Tea &amp; Biscuits </TITLE>"
                                    "<link rel=\"shortcut icon\" href=\"/img/tea.png\"></head><body>hi</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
        } else if (path == "/loop") {
            // The page redirects to itself, so only a limit on the reader's side can end the
            // chain.
            socket->write("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/inside") {
            // The first address is the permitted page server and only the redirect leads
            // elsewhere, so a check made just on the URL the caller gave would miss it.
            socket->write("HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:" + QByteArray::number(forbiddenPort) +
                          "/\r\nContent-Length: 0\r\n\r\n");
        } else if (path == "/huge-chunk") {
            // A chunk size near the largest number there is, then the page ends.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "7ffffffffffffffd\r\n<title>Huge</title>");
            // The size sent above is 2^63 - 3, so adding more than two to it overflows a signed
            // 64-bit number. disconnectFromHost() still sends what is queued before it closes, so
            // the reader gets the title and then an end in the middle of the chunk.
            socket->disconnectFromHost();
        } else if (path == "/endless" || path == "/endless-head") {
            // The long head comes in one write, so it may well arrive whole in one read.
            const QByteArray longHeader =
                path == "/endless-head" ? "X-Filler: " + QByteArray(40 * 1024, 'x') + "\r\n" : QByteArray();
            // The head gives neither a length nor chunked encoding, so the body lasts until the
            // connection closes, which this end doesn't do by itself. For /endless-head the filler
            // line adds a little over 40 KiB before the blank line that ends the head.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + longHeader + "\r\n<title>Endless</title>");
            // What this end writes is what the reader took plus what lies between: this socket's own buffer, kept
            // small here, and the reader's kernel buffer. A reader that stops taking stops the writes.
            socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
            const QByteArray filler(16 * 1024, 'x');
            // A chain of writes: when one block has left the socket's buffer, the next 16 KiB are
            // queued. bytesWritten can also report part of a block, hence the test for an empty
            // buffer. The 64 MiB ceiling, 4096 blocks, makes a reader without a cap fail the byte
            // count in the test rather than run on for ever.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, filler] {
                if (socket->bytesToWrite() == 0 && endlessBytes < 64 * 1024 * 1024) {
                    endlessBytes += int(filler.size());
                    socket->write(filler);
                }
            });
        }
    }

    QTcpServer m_server;
};

// Gives each test a running service, a signed-up user "ada" and one task of hers, along with a
// page server for the previews. The helpers ticket(), put() and confirm() are the three steps of
// an upload, in that order, and upload() runs them together.
class AttachmentsApiTest : public ServiceTest
{
protected:
    // Names the page server's port as the loopback port that previews may fetch from; the preview
    // test expects other loopback ports to be refused. The page server is a member, so it is
    // already listening when SetUp() runs.
    ServiceOptions options() const override
    {
        ServiceOptions options = ServiceTest::options();
        options.previewLoopbackPort = pages.port();
        return options;
    }

    void SetUp() override
    {
        // The base set-up has to come first, because signing up and creating the task are requests
        // to the running service.
        ServiceTest::SetUp();
        ada = signUp(QStringLiteral("ada@example.com"));
        task = newId();
        // A fatal failure inside SetUp() keeps the test body from running, so no test goes on
        // without its task.
        ASSERT_EQ(clientFor(ada).post(QStringLiteral("/rest/v1/tasks"), taskRow(task, QStringLiteral("Write"))).status,
                  201);
    }

    // Asks for an upload ticket; the answer carries upload_url for put() and storage_path for
    // confirm(). The size is only what the caller claims, so a test can ask for 25 MiB without
    // sending a byte. The default name has a space in it so that the encoding of links is tested
    // as well.
    Reply ticket(const User &user, const QString &taskId, qint64 size, const QString &name = QStringLiteral("a b.txt"))
    {
        return clientFor(user).post(Api + QStringLiteral("/uploads"),
                                    QJsonObject{{QStringLiteral("task_id"), taskId.toLower()},
                                                {QStringLiteral("file_name"), name},
                                                {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                                                {QStringLiteral("byte_size"), size}});
    }

    // The PUT without credentials, as the app sends it.
    Reply put(const QString &uploadUrl, const QByteArray &bytes)
    {
        return client().send("PUT", targetOf(uploadUrl), bytes, {{"Content-Type", "text/plain"}, {"apikey", ""}});
    }

    // Turns an uploaded object into an attachment row, and works only with the path a ticket gave
    // out for the same user and task. It sends a width but no height, which the first upload test
    // uses to check that a missing value is stored as null.
    Reply confirm(const User &user, const QString &taskId, const QString &path,
                  const QString &name = QStringLiteral("a b.txt"))
    {
        return clientFor(user).post(Api + QStringLiteral("/tasks/") + taskId.toLower() + QStringLiteral("/attachments"),
                                    QJsonObject{{QStringLiteral("storage_path"), path},
                                                {QStringLiteral("file_name"), name},
                                                {QStringLiteral("width"), 640}});
    }

    // A whole upload of `bytes`; the new attachment row.
    QJsonObject upload(const QByteArray &bytes)
    {
        const Reply issued = ticket(ada, task, bytes.size());
        // These checks are EXPECT and not ASSERT because a fatal assertion needs a function that
        // returns void. After a failed step the helper therefore goes on and may return an empty
        // object.
        EXPECT_EQ(issued.status, 200) << issued.body.constData();
        EXPECT_EQ(put(issued.object().value(QStringLiteral("upload_url")).toString(), bytes).status, 200);
        const Reply made = confirm(ada, task, issued.object().value(QStringLiteral("storage_path")).toString());
        EXPECT_EQ(made.status, 200) << made.body.constData();
        const QString id =
            made.object().value(QStringLiteral("attachment")).toObject().value(QStringLiteral("id")).toString();
        // The row is read back through the table route and not taken from the confirmation's
        // answer, so the tests see what was stored, including storage_path and url.
        const Reply row = clientFor(ada).get(QStringLiteral("/rest/v1/task_attachments?id=eq.") + id);
        return row.array().first().toObject();
    }

    // Makes an object look older by writing to the service's database file directly, so the sweep
    // can be tested without waiting. The times are in microseconds: 3700 seconds is 3,700,000,000,
    // too much for 32 bits, which is why the parameter is a qint64.
    void setObjectAge(const QString &path, qint64 seconds)
    {
        Database db;
        db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        db.execute(
            QStringLiteral("UPDATE storage_objects SET created_at = ?, updated_at = ? WHERE name = ?"),
            {storedTimestamp(nowMicros() - seconds * 1000000), storedTimestamp(nowMicros() - seconds * 1000000), path});
    }

    PageServer pages;
    User ada;
    QString task;
};

// Follows one file of 11 bytes through the three steps and checks that the size and type from the
// ticket, and the name and width from the confirmation, end up in the row.
TEST_F(AttachmentsApiTest, UploadRunsFromTicketThroughPutToAnAttachmentRow)
{
    const QByteArray bytes("hello, file");
    const QJsonObject row = upload(bytes);
    EXPECT_EQ(row.value(QStringLiteral("kind")).toString(), QStringLiteral("file"));
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), QStringLiteral("a b.txt"));
    EXPECT_EQ(row.value(QStringLiteral("byte_size")).toInteger(), bytes.size());
    EXPECT_EQ(row.value(QStringLiteral("content_type")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(row.value(QStringLiteral("width")).toInteger(), 640);
    // The confirmation sent no height. It has to be stored as null, which says "not known", and
    // not as 0.
    EXPECT_TRUE(row.value(QStringLiteral("height")).isNull());
    const QString url = row.value(QStringLiteral("url")).toString();
    EXPECT_TRUE(url.startsWith(m_service->url().toString() + QStringLiteral("/api/agent/files/")));
    // The link ends in the file's name, with the space percent-encoded.
    EXPECT_TRUE(url.endsWith(QStringLiteral("/a%20b.txt"))) << url.toStdString();
    // Unlocked, the hosted link opens for anyone.
    const Reply file = client().get(targetOf(url), {{"apikey", ""}});
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, bytes);
}

// Uploads the same script under each content type and fetches it by two routes. A type that can
// run has to come back as a download, and the nosniff and sandbox headers are expected for every
// type, the harmless ones too.
TEST_F(AttachmentsApiTest, StoredFilesNeverRunAsPagesOfTheServicesOrigin)
{
    struct Case
    {
        const char *type;
        bool download; // a type a browser would run or show as a page goes out as a download
    };
    // The rows go beyond the plain type names: a type with a charset parameter, one in mixed case,
    // and XML types known only by their +xml ending. A comparison with a fixed list of exact
    // strings would let some of these through.
    const Case cases[] = {
        {"text/html", true},
        {"text/html; charset=utf-8", true},
        {"Text/HTML", true},
        {"application/xhtml+xml", true},
        {"image/svg+xml", true},
        {"text/xml", true},
        {"application/xml", true},
        {"application/atom+xml", true},
        {"text/xsl", true},
        {"text/javascript", true},
        {"application/javascript", true},
        {"application/ecmascript", true},
        {"text/plain", false},
        {"image/png", false},
        {"application/pdf", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QString type = QString::fromLatin1(c.type);
        // The content is HTML in every case, also under text/plain and image/png. The declared
        // type alone decides about the download, and nosniff stops a browser from finding out by
        // itself that the bytes are a page.
        const QByteArray bytes("<script>alert(document.cookie)</script>");
        // The request is written out here because ticket() always declares text/plain.
        const Reply issued = clientFor(ada).post(Api + QStringLiteral("/uploads"),
                                                 QJsonObject{{QStringLiteral("task_id"), task.toLower()},
                                                             {QStringLiteral("file_name"), QStringLiteral("page.html")},
                                                             {QStringLiteral("content_type"), type},
                                                             {QStringLiteral("byte_size"), bytes.size()}});
        ASSERT_EQ(issued.status, 200) << issued.body.constData();
        const QString path = issued.object().value(QStringLiteral("storage_path")).toString();
        ASSERT_EQ(client()
                      .send("PUT", targetOf(issued.object().value(QStringLiteral("upload_url")).toString()), bytes,
                            {{"Content-Type", c.type}, {"apikey", ""}})
                      .status,
                  200);
        const Reply made = confirm(ada, task, path, QStringLiteral("page.html"));
        ASSERT_EQ(made.status, 200) << made.body.constData();
        const QString id =
            made.object().value(QStringLiteral("attachment")).toObject().value(QStringLiteral("id")).toString();
        // The hosted link, and the storage download of the same object.
        const Reply answers[] = {
            client().get(Api + QStringLiteral("/files/") + id + QStringLiteral("/page.html"), {{"apikey", ""}}),
            clientFor(ada).get(QStringLiteral("/storage/v1/object/task-files-locked/") + path),
        };
        for (const Reply &file : answers) {
            EXPECT_EQ(file.status, 200);
            EXPECT_EQ(file.body, bytes);
            EXPECT_EQ(file.header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(file.header("Content-Security-Policy"), "sandbox");
            // Comparing with c.download checks both directions: a type that can run must be a
            // download, and a harmless one must not be forced into one.
            EXPECT_EQ(file.header("Content-Disposition").startsWith("attachment;"), c.download)
                << file.header("Content-Disposition").constData();
        }
    }
}

TEST_F(AttachmentsApiTest, TicketsAndPutsHoldToTheirLimits)
{
    // The limit is 25 MiB, 25 * 1024 * 1024 = 26214400 bytes. One byte more is refused when the
    // ticket is asked for, and exactly the limit is still accepted below.
    const Reply tooLarge = ticket(ada, task, 26214401);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_FALSE(tooLarge.object().value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_EQ(ticket(ada, task, 26214400).status, 200);
    // The new id belongs to no task at all, and the answer is 404.
    EXPECT_EQ(ticket(ada, newId(), 10).status, 404) << "a task that isn't the caller's";

    // The rest of the test uses this one ticket for 10 bytes, and the order of the calls matters:
    // every refusal has to leave the ticket usable for the next step.
    const Reply issued = ticket(ada, task, 10);
    const QString uploadUrl = issued.object().value(QStringLiteral("upload_url")).toString();
    const QString path = issued.object().value(QStringLiteral("storage_path")).toString();
    EXPECT_EQ(confirm(ada, task, path).status, 400) << "nothing arrived yet";
    // Storage answers in its own form: the real status is in the body.
    const Reply over = put(uploadUrl, QByteArray(11, 'x'));
    EXPECT_EQ(over.object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("413"))
        << "more bytes than ticketed: " << over.body.constData();
    // The refused PUT must not have left an object behind, so the confirmation still finds
    // nothing.
    EXPECT_EQ(confirm(ada, task, path).status, 400);
    // The upload that was too large did not use up the URL; only a successful PUT does.
    EXPECT_EQ(put(uploadUrl, QByteArray(10, 'x')).status, 200);
    // The division accepts any status outside the 200s, as the test doesn't care how the second
    // PUT is turned down.
    EXPECT_NE(put(uploadUrl, QByteArray(10, 'y')).status / 100, 2) << "the URL is one-shot";

    const User grace = signUp(QStringLiteral("grace@example.com"));
    // The object is there by now, so these two refusals come from the wrong user and the wrong
    // task. Neither may use up the ticket, because the right confirmation after them has to
    // succeed.
    EXPECT_EQ(confirm(grace, task, path).status, 404) << "another user's ticket";
    EXPECT_EQ(confirm(ada, newId(), path).status, 404) << "another task's ticket";
    EXPECT_EQ(confirm(ada, task, path).status, 200);
    EXPECT_EQ(confirm(ada, task, path).status, 404) << "a ticket makes one attachment";
}

TEST_F(AttachmentsApiTest, SweepDeletesOnlyUnreferencedObjectsOlderThanAnHour)
{
    const QJsonObject kept = upload("attached");
    // Two hours is well past the sweep's limit, so only the attachment row that refers to this
    // object can save it.
    setObjectAge(kept.value(QStringLiteral("storage_path")).toString(), 7200);
    struct Case
    {
        const char *name;
        qint64 age;
        bool goes;
    };
    // The limit is 3600 seconds: 3700 is just past it and 600 is clearly below it.
    const Case cases[] = {{"old.txt", 3700, true}, {"young.txt", 600, false}};
    QStringList paths;
    for (const Case &c : cases) {
        // These uploads are never confirmed, so no attachment row refers to their objects.
        const Reply issued = ticket(ada, task, 3, QString::fromLatin1(c.name));
        const QString path = issued.object().value(QStringLiteral("storage_path")).toString();
        ASSERT_EQ(put(issued.object().value(QStringLiteral("upload_url")).toString(), "abc").status, 200);
        setObjectAge(path, c.age);
        paths.append(path);
    }
    const Reply swept = clientFor(ada).post(Api + QStringLiteral("/storage/gc"), QJsonObject());
    ASSERT_EQ(swept.status, 200) << swept.body.constData();
    // One deletion out of three objects: the attached one is spared by its row and young.txt by
    // its age.
    EXPECT_EQ(swept.object().value(QStringLiteral("deleted")).toInteger(), 1);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Reply stored = clientFor(ada).get(QStringLiteral("/storage/v1/object/task-files-locked/") + paths[i]);
        // The object has to be readable exactly when it was not due to go, so one comparison
        // serves both cases.
        EXPECT_EQ(stored.status == 200, !cases[i].goes);
    }
    // The sweep's count alone doesn't tell which object went, so the attached file is also fetched
    // through its link.
    EXPECT_EQ(client().get(targetOf(kept.value(QStringLiteral("url")).toString()), {{"apikey", ""}}).status, 200);
}

TEST_F(AttachmentsApiTest, LockedLinksOpenOnlyWithThePasswordAnAgentKeyOrTheSession)
{
    const QJsonObject row = upload("secret bytes");
    const QString link = targetOf(row.value(QStringLiteral("url")).toString());
    const Client api = clientFor(ada);
    // The whole object is compared, so an additional field in the answer would fail the test too.
    // The count of 1 is the file uploaded above.
    EXPECT_EQ(api.get(Api + QStringLiteral("/files/lock")).object(),
              (QJsonObject{{QStringLiteral("locked"), false}, {QStringLiteral("files"), 1}}));
    // Three characters are too short for a password. The refusal must come before the lock is set.
    EXPECT_EQ(api.send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"abc"})").status, 400);
    const Reply locked = api.send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"open sesame"})");
    ASSERT_EQ(locked.status, 200) << locked.body.constData();
    EXPECT_TRUE(locked.object().value(QStringLiteral("locked")).toBool());

    // The hash is stored, never the password.
    {
        Database db;
        db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        const QString stored = db.query(QStringLiteral("SELECT password_hash FROM file_locks")).front()[0].toString();
        EXPECT_FALSE(stored.contains(QStringLiteral("open sesame")));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("$argon2id$")));
    }

    // The key is "bv_" and 40 characters. Only its SHA-256 hash and its first 11 characters,
    // "bv_kkkkkkkk", are registered, so the service has to hash the key it is shown to recognise
    // it.
    const QString key = QStringLiteral("bv_") + QString(40, u'k');
    ASSERT_EQ(api.post(QStringLiteral("/rest/v1/agent_keys"),
                       QJsonObject{{QStringLiteral("name"), QStringLiteral("CI")},
                                   {QStringLiteral("key_hash"), sha256Hex(key.toUtf8())},
                                   {QStringLiteral("key_prefix"), key.left(11)}})
                  .status,
              201);
    const User grace = signUp(QStringLiteral("grace@example.com"));
    struct Case
    {
        const char *name;
        QByteArray authorization;
        int status;
    };
    // A password comes in a Basic header, and a session or an agent key in a Bearer header. The
    // refused rows are near misses: a password one letter off, a valid session of the wrong user,
    // and a key of the right form that nobody registered.
    const Case cases[] = {
        {"nothing", "", 401},
        {"a wrong password", basic(QStringLiteral("open sesami")), 401},
        {"the password", basic(QStringLiteral("open sesame")), 200},
        {"the owner's session", "Bearer " + ada.accessToken.toUtf8(), 200},
        {"another user's session", "Bearer " + grace.accessToken.toUtf8(), 401},
        {"the owner's agent key", "Bearer " + key.toUtf8(), 200},
        {"an unknown agent key", "Bearer bv_" + QByteArray(40, 'z'), 401},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Headers headers{{"apikey", ""}};
        // For the first row the header is left out altogether, which is not the same as sending it
        // empty.
        if (!c.authorization.isEmpty()) {
            headers.append({"Authorization", c.authorization});
        }
        const Reply reply = client().send("GET", link, QByteArray(), headers);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        if (c.status == 401) {
            // This challenge is what makes a browser ask for the password. The charset tells it to
            // send the password as UTF-8, so one with letters outside ASCII matches as well.
            EXPECT_EQ(reply.header("WWW-Authenticate"), R"(Basic realm="Tandro files", charset="UTF-8")");
        } else {
            EXPECT_EQ(reply.body, "secret bytes");
        }
    }

    // A new password replaces the old one; unlocking forgets it and opens the link to anyone.
    ASSERT_EQ(api.send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"new one!"})").status, 200);
    EXPECT_EQ(client()
                  .send("GET", link, {}, {{"apikey", ""}, {"Authorization", basic(QStringLiteral("open sesame"))}})
                  .status,
              401);
    EXPECT_EQ(
        client().send("GET", link, {}, {{"apikey", ""}, {"Authorization", basic(QStringLiteral("new one!"))}}).status,
        200);
    const Reply unlocked = api.remove(Api + QStringLiteral("/files/lock"));
    // The default of true makes the check fail if the field is missing; with the usual default of
    // false, a missing field would pass as unlocked.
    EXPECT_FALSE(unlocked.object().value(QStringLiteral("locked")).toBool(true));
    EXPECT_EQ(client().get(link, {{"apikey", ""}}).status, 200);
}

// At the real cost of a hash, so that requests arriving together are all in flight before the first hash ends.
class FileLockAtRealCostTest : public AttachmentsApiTest
{
protected:
    ServiceOptions options() const override
    {
        // Starts from the parent's options and not from the base class's, so the page server's
        // port stays set.
        ServiceOptions options = AttachmentsApiTest::options();
        options.passwordHashCost = PasswordHashCost::interactive;
        return options;
    }
};

// Sends many wrong passwords before the first one can be judged. If failures were counted only
// after the hash, the whole burst would pass the limit check while the count was still 0.
TEST_F(FileLockAtRealCostTest, GuessesArrivingTogetherAreCountedBeforeTheyAreChecked)
{
    const QString link = targetOf(upload("bytes").value(QStringLiteral("url")).toString());
    ASSERT_EQ(clientFor(ada).send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"right one"})").status,
              200);
    constexpr int Guesses = 40;
    QList<int> statuses;
    const QByteArray head =
        "GET " + link.toUtf8() + " HTTP/1.1\r\nAuthorization: " + basic(QStringLiteral("wrong")) + "\r\n";
    for (int i = 0; i < Guesses; ++i) {
        // The callbacks write to a local list by reference, so the test has to wait for them all
        // before it ends.
        rawRequestAsync(m_service->url(), QHostAddress::LocalHost, head, QByteArray(),
                        [&](const Reply &reply) { statuses.append(reply.status); });
    }
    ASSERT_TRUE(tandro::test::waitUntil([&] { return statuses.size() == Guesses; }, std::chrono::seconds(60)));
    EXPECT_EQ(statuses.count(401), FileLock::MaxFailuresPerAddress) << "only as many passwords are checked as the "
                                                                       "limit allows, however many come at once";
    // Together with the count above this covers every answer, so no guess ended in another status.
    // With a limit of 5, the 40 guesses would split into 5 times 401 and 35 times 429.
    EXPECT_EQ(statuses.count(429), Guesses - FileLock::MaxFailuresPerAddress);

    // From elsewhere the right password is checked and opens the file, again and again: a right one is no failure.
    const QByteArray right =
        "GET " + link.toUtf8() + " HTTP/1.1\r\nAuthorization: " + basic(QStringLiteral("right one")) + "\r\n";
    // One round more than the limit: if right passwords were counted as failures too, the last
    // round would be refused.
    for (int i = 0; i < FileLock::MaxFailuresPerAddress + 1; ++i) {
        SCOPED_TRACE(i);
        // The answer is declared inside the loop, so the reply of an earlier round can't satisfy a
        // later wait.
        std::optional<Reply> answer;
        // A second loopback address stands for another caller. The first address has used up its
        // failures, and the limit is kept per address.
        rawRequestAsync(m_service->url(), QHostAddress(QStringLiteral("127.0.0.2")), right, QByteArray(),
                        [&](const Reply &reply) { answer = reply; });
        ASSERT_TRUE(tandro::test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "bytes");
    }
}

TEST_F(FileLockAtRealCostTest, TheLaterOfTwoLockChangesWins)
{
    const QString link = targetOf(upload("bytes").value(QStringLiteral("url")).toString());
    const Client api = clientFor(ada);
    const QString lock = Api + QStringLiteral("/files/lock");
    // A lock whose password is still being hashed when it is taken off again, or set anew.
    const auto slowLock = [&](RawConnection &connection, const QByteArray &password) {
        // The two raw strings are {"password":" and "}, with the password put between them
        // unescaped, so it must not contain a quote or a backslash.
        const QByteArray body = R"({"password":")" + password + R"("})";
        connection.write("PUT " + lock.toUtf8() + " HTTP/1.1\r\nHost: " + m_service->url().authority().toUtf8() +
                         "\r\nAuthorization: Bearer " + ada.accessToken.toUtf8() +
                         "\r\napikey: " + m_service->publishableKey().toUtf8() +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\n\r\n" + body);
        // An answer from the service's thread after the lock's bytes were there: the lock is being hashed by now.
        ASSERT_EQ(client().get(QStringLiteral("/")).status, 200);
    };
    {
        RawConnection put(m_service->url());
        slowLock(put, "first password");
        // The unlock is the later request though it finishes first. When the hash is ready, the
        // older lock must not be written over it.
        const Reply unlocked = api.remove(lock);
        EXPECT_EQ(unlocked.object().value(QStringLiteral("locked")), false);
        const Reply late = put.waitForAnswer(std::chrono::seconds(30));
        // A lock that was overtaken is not an error for its caller: it gets a 200 with the state
        // that holds now.
        EXPECT_EQ(late.status, 200) << late.body.constData();
        EXPECT_EQ(late.object().value(QStringLiteral("locked")), false) << "it answers the state the unlock left";
        EXPECT_EQ(api.get(lock).object().value(QStringLiteral("locked")), false);
        EXPECT_EQ(client().get(link, {{"apikey", ""}}).status, 200);
    }
    {
        RawConnection first(m_service->url());
        slowLock(first, "first password");
        RawConnection second(m_service->url());
        slowLock(second, "second password");
        // Both requests succeed whichever hash ends first; which password counts is decided by the
        // order in which they arrived, and the loop below checks that.
        EXPECT_EQ(first.waitForAnswer(std::chrono::seconds(30)).status, 200);
        EXPECT_EQ(second.waitForAnswer(std::chrono::seconds(30)).status, 200);
        for (const auto &[password, status] : {std::pair{"first password", 401}, std::pair{"second password", 200}}) {
            SCOPED_TRACE(password);
            EXPECT_EQ(
                client()
                    .send("GET", link, {}, {{"apikey", ""}, {"Authorization", basic(QString::fromLatin1(password))}})
                    .status,
                status);
        }
    }
}

TEST_F(AttachmentsApiTest, WrongPasswordsAreRateLimited)
{
    const QString link = targetOf(upload("bytes").value(QStringLiteral("url")).toString());
    ASSERT_EQ(clientFor(ada).send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"right one"})").status,
              200);
    // The number is written out here, while the burst test reads FileLock::MaxFailuresPerAddress.
    // This test holds only for a limit of exactly five: with a lower one the loop would fail, and
    // with a higher one the right password below would be let in.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(
            client().send("GET", link, {}, {{"apikey", ""}, {"Authorization", basic(QStringLiteral("wrong"))}}).status,
            401);
    }
    // Past the limit even the right password waits, so guessing can't go on at full speed.
    const Reply refused =
        client().send("GET", link, {}, {{"apikey", ""}, {"Authorization", basic(QStringLiteral("right one"))}});
    EXPECT_EQ(refused.status, 429);
    // toInt() gives 0 for a header that is missing or not a number, so this also checks that the
    // wait is given in whole seconds.
    EXPECT_GT(refused.header("Retry-After").toInt(), 0);
    // The owner's own credentials are not held up by someone else's guesses.
    EXPECT_EQ(client()
                  .send("GET", link, {}, {{"apikey", ""}, {"Authorization", "Bearer " + ada.accessToken.toUtf8()}})
                  .status,
              200);
}

// Checks the rule twice: when a row is written through the table routes, and again when a file is
// served, with a row put into the database behind the service's back.
TEST_F(AttachmentsApiTest, AnAttachmentNamesOnlyAFileOfItsOwnUser)
{
    const QJsonObject adas = upload("ada's bytes");
    const QString adasPath = adas.value(QStringLiteral("storage_path")).toString();
    ASSERT_EQ(clientFor(ada).send("PUT", Api + QStringLiteral("/files/lock"), R"({"password":"open sesame"})").status,
              200);

    const User grace = signUp(QStringLiteral("grace@example.com"));
    const Client graces = clientFor(grace);
    const QString gracesTask = newId();
    ASSERT_EQ(graces.post(QStringLiteral("/rest/v1/tasks"), taskRow(gracesTask, QStringLiteral("Mine"))).status, 201);
    // Builds a row on Grace's own task that is valid in everything but the path, so a refusal can
    // only come from storage_path.
    const auto attachment = [&](const QString &id, const QJsonValue &path) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("task_id"), gracesTask},
                           {QStringLiteral("kind"), QStringLiteral("file")},
                           {QStringLiteral("url"), QStringLiteral("https://example.com/f")},
                           {QStringLiteral("title"), QStringLiteral("f.txt")},
                           {QStringLiteral("storage_path"), path}};
    };
    // A row without a stored file is allowed. It is there as the target for the upsert and the
    // update below, and later for the planted path.
    const QString linkId = newId();
    ASSERT_EQ(graces.post(QStringLiteral("/rest/v1/task_attachments"), attachment(linkId, QJsonValue::Null)).status,
              201);

    // Neither an insert, an upsert nor an update may point a row at another account's object.
    struct Write
    {
        const char *name;
        QByteArray method;
        QString target;
        QJsonValue body;
        Headers headers;
    };
    // The array holds a row with a path under Grace's own id before the one with Ada's path, so
    // checking only the first element would let the second through.
    const Write writes[] = {
        {"insert", "POST", QStringLiteral("/rest/v1/task_attachments"), attachment(newId(), adasPath), {}},
        {"insert of an array",
         "POST",
         QStringLiteral("/rest/v1/task_attachments"),
         QJsonArray{attachment(newId(), QString(grace.id + QStringLiteral("/x"))), attachment(newId(), adasPath)},
         {}},
        {"upsert",
         "POST",
         QStringLiteral("/rest/v1/task_attachments?on_conflict=id"),
         attachment(linkId, adasPath),
         {{"Prefer", "resolution=merge-duplicates"}}},
        {"update",
         "PATCH",
         QStringLiteral("/rest/v1/task_attachments?id=eq.") + linkId.toLower(),
         QJsonObject{{QStringLiteral("storage_path"), adasPath}},
         {}},
    };
    for (const Write &w : writes) {
        SCOPED_TRACE(w.name);
        Headers headers = w.headers;
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        const Reply reply = graces.send(w.method, w.target, toBytes(w.body), headers);
        EXPECT_EQ(reply.status, 400) << reply.body.constData();
        // 23514 is PostgreSQL's code for a violated check constraint, so a client sees this
        // refusal as it would see one from a database rule.
        EXPECT_EQ(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("23514"));
    }
    const QJsonArray kept = graces.get(QStringLiteral("/rest/v1/task_attachments?select=id,storage_path")).array();
    // Only the row made at the start is left. The acceptable half of the array must not have been
    // stored either, so a refused batch leaves nothing behind.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept.first()[QStringLiteral("storage_path")].isNull());

    // A row written before the check existed is no way in either: serving asks who owns the object, locked or not.
    {
        Database db;
        db.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        db.execute(QStringLiteral("UPDATE task_attachments SET storage_path = ? WHERE id = ?"),
                   {adasPath, linkId.toLower()});
    }
    const QString planted = Api + QStringLiteral("/files/") + linkId.toLower() + QStringLiteral("/f.txt");
    // The locked case has to come first, since the lock set at the start is taken off in the
    // second round. No password is sent in either round, and the answer is 404 even while locked,
    // not a request for a password.
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        if (!locked) {
            ASSERT_EQ(clientFor(ada).remove(Api + QStringLiteral("/files/lock")).status, 200);
        }
        const Reply leaked = client().get(planted, {{"apikey", ""}});
        EXPECT_EQ(leaked.status, 404) << leaked.body.constData();
        EXPECT_NE(leaked.body, "ada's bytes");
    }

    // The owner's own rows keep working, the same row put back (an undo) among them.
    const QString adasLink = targetOf(adas.value(QStringLiteral("url")).toString());
    // Opens without a password because the loop above has removed the lock.
    EXPECT_EQ(client().get(adasLink, {{"apikey", ""}}).body, "ada's bytes");
    const QString adasId = adas.value(QStringLiteral("id")).toString();
    ASSERT_EQ(clientFor(ada).remove(QStringLiteral("/rest/v1/task_attachments?id=eq.") + adasId).status / 100, 2);
    // The row is sent back just as it was read, with its old id and storage_path. The link
    // contains the id, so the old link has to work again, which also requires that deleting the
    // row left the object in place.
    const Reply restored = clientFor(ada).post(QStringLiteral("/rest/v1/task_attachments"), adas);
    EXPECT_EQ(restored.status, 201) << restored.body.constData();
    EXPECT_EQ(client().get(adasLink, {{"apikey", ""}}).body, "ada's bytes");
}

TEST_F(AttachmentsApiTest, PreviewGivesTheTitleAndIconOfAPage)
{
    // The page's URL is percent-encoded as a whole, so its own colon and slashes stay inside the
    // one query value.
    const Reply reply =
        clientFor(ada).get(Api + QStringLiteral("/preview?url=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(pages.url(QStringLiteral("/page")))));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    EXPECT_EQ(reply.object().value(QStringLiteral("title")).toString(), QStringLiteral("Tea & Biscuits"));
    // The icon's address is only worked out from the page, not checked: the page server has no
    // answer for /img/tea.png.
    EXPECT_EQ(reply.object().value(QStringLiteral("favicon_url")).toString(),
              pages.url(QStringLiteral("/img/tea.png")));
    EXPECT_EQ(reply.object().value(QStringLiteral("url")).toString(), pages.url(QStringLiteral("/page")));
}

TEST_F(AttachmentsApiTest, PreviewRefusesAddressesInsideAndSurvivesHostilePages)
{
    // The redirect leads to the service's own port, where something really listens. The refusal
    // must therefore come from the address check and not from a failed connection.
    pages.forbiddenPort = m_service->port();
    struct Case
    {
        const char *name;
        QString url;
        int status;
    };
    // A 400 means that the address itself is not allowed, also when a redirect leads to it. A 502
    // means that the address was fine but the page gave no usable answer, as with the loop.
    const Case cases[] = {
        {"a private address", QStringLiteral("http://10.1.2.3/"), 400},
        {"a link-local address", QStringLiteral("http://169.254.169.254/latest/meta-data"), 400},
        {"loopback on another port", QStringLiteral("http://127.0.0.1:%1/").arg(m_service->port()), 400},
        {"IPv6 loopback", QStringLiteral("http://[::1]:%1/").arg(m_service->port()), 400},
        {"loopback inside IPv6", QStringLiteral("http://[::127.0.0.1]:%1/").arg(m_service->port()), 400},
        {"a name for loopback", QStringLiteral("http://localhost:%1/").arg(m_service->port()), 400},
        {"another scheme", QStringLiteral("file:///etc/passwd"), 400},
        {"a redirect to 127.0.0.1", pages.url(QStringLiteral("/inside")), 400},
        {"a redirect loop", pages.url(QStringLiteral("/loop")), 502},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = clientFor(ada).get(Api + QStringLiteral("/preview?url=") +
                                               QString::fromLatin1(QUrl::toPercentEncoding(c.url)));
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        EXPECT_FALSE(reply.object().value(QStringLiteral("error")).toString().isEmpty());
    }

    // A page that never ends is read up to the cap and no further.
    const Reply endless =
        clientFor(ada).get(Api + QStringLiteral("/preview?url=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(pages.url(QStringLiteral("/endless")))));
    EXPECT_EQ(endless.status, 200) << endless.body.constData();
    EXPECT_EQ(endless.object().value(QStringLiteral("title")).toString(), QStringLiteral("Endless"));
    // The figure includes what was still in buffers when the reader stopped, so 8 MiB is a loose
    // bound. It is far below the 64 MiB the page would send to a reader without a cap.
    EXPECT_LT(pages.endlessBytes, 8 * 1024 * 1024);

    // A head past the bound is refused, and the page behind it is not taken in while the time runs.
    pages.endlessBytes = 0;
    const Reply longHead =
        clientFor(ada).get(Api + QStringLiteral("/preview?url=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(pages.url(QStringLiteral("/endless-head")))));
    EXPECT_EQ(longHead.status, 502) << longHead.body.constData();
    EXPECT_EQ(longHead.object().value(QStringLiteral("error")).toString(),
              QStringLiteral("That page's answer couldn't be read."));
    // The answer alone wouldn't show this: a reader could give the right error and still have
    // taken in the page until its time ran out.
    EXPECT_LT(pages.endlessBytes, 8 * 1024 * 1024);

    // A chunk that claims more than any page holds gives what did arrive.
    const Reply huge =
        clientFor(ada).get(Api + QStringLiteral("/preview?url=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(pages.url(QStringLiteral("/huge-chunk")))));
    EXPECT_EQ(huge.status, 200) << huge.body.constData();
    EXPECT_EQ(huge.object().value(QStringLiteral("title")).toString(), QStringLiteral("Huge"));
}

// Tests the address check directly, without a service or a connection, so public addresses can be
// tried without reaching them.
TEST(PreviewAddresses, OnlyPublicAddressesPass)
{
    struct Case
    {
        const char *address;
        bool isPublic;
    };
    const Case cases[] = {{"93.184.216.34", true},    {"2606:2800:220:1::1", true},
                          {"127.0.0.1", false},       {"10.0.0.1", false},
                          {"172.16.5.4", false},      {"192.168.1.1", false},
                          {"169.254.1.1", false},     {"100.64.0.1", false},
                          {"0.0.0.0", false},         {"::1", false},
                          {"fe80::1", false},         {"fd00::1", false},
                          {"::ffff:10.0.0.1", false}, {"224.0.0.1", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.isPublic);
    }
}

TEST(PreviewAddresses, IPv6FormsCarryingAnIPv4AddressAreJudgedByIt)
{
    struct Case
    {
        const char *address;
        bool isPublic;
    };
    const Case cases[] = {
        // 127.0.0.1 spelled in every form that carries an IPv4 address.
        {"::127.0.0.1", false},                 // IPv4-compatible
        {"::7f00:1", false},                    // the same, in hexadecimal
        {"::ffff:127.0.0.1", false},            // IPv4-mapped
        {"::ffff:0:127.0.0.1", false},          // IPv4-translated
        {"64:ff9b::127.0.0.1", false},          // NAT64
        {"64:ff9b::7f00:1", false},             // NAT64 in hexadecimal
        {"64:ff9b:1::7f00:1", false},           // NAT64 of a local network
        {"2002:7f00:1::", false},               // 6to4
        {"2002:7f00:1:1::1", false},            // 6to4, a host behind it
        {"2001:0:5ef5:79fb::80ff:fffe", false}, // Teredo, its client 127.0.0.1 (stored inverted)
        {"2001:0:7f00:1::a247:27dd", false},    // Teredo through a server at 127.0.0.1
        // Other addresses inside the network, carried the same ways.
        {"::10.0.0.1", false},
        {"64:ff9b::10.0.0.1", false},
        {"64:ff9b::169.254.169.254", false},
        {"2002:c0a8:101::1", false},
        {"2001:0:5ef5:79fb::3f57:fefe", false}, // Teredo, its client 192.168.1.1
        // Public addresses carried the same ways stay public.
        {"64:ff9b::93.184.216.34", true},
        {"2002:5db8:d822::1", true},
        {"2001:0:5ef5:79fb::a247:27dd", true},
        {"::ffff:93.184.216.34", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        const QHostAddress address(QString::fromLatin1(c.address));
        // Makes sure that the text was read as IPv6. A mistyped row would give a null address, and
        // a refusal of that would say nothing about the form being tested.
        ASSERT_EQ(address.protocol(), QAbstractSocket::IPv6Protocol);
        EXPECT_EQ(isPublicAddress(address), c.isPublic);
    }
}

} // namespace
} // namespace tandro::service::test
