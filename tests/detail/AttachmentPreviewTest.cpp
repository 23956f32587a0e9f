// The preview copy of an image attachment: its file name; a copy made once and then reused without a request; data
// that is no image refused with nothing written; folders only the user may enter, and a planted symbolic link
// refused; the schemes thumbnails and previews may fetch, and downloads cut off past the size their use allows.
#include "detail/AttachmentPreview.h"
#include "../support/Pending.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// The id is fixed, so every attachment built here maps to the same preview folder, and its
// upper-case form is what the folder check below expects. The title goes into the address as it
// stands: an empty title leaves an address that ends in "/files/".
Attachment file(const QString &title, std::optional<QString> contentType)
{
    Attachment attachment;
    attachment.id = QUuid::fromString(QStringLiteral("{6f1b9a52-2d4e-4c1a-9b7e-0a1b2c3d4e5f}"));
    attachment.kind = AttachmentKind::file;
    attachment.title = title;
    attachment.url = QStringLiteral("https://files.example.com/files/") + title;
    attachment.contentType = std::move(contentType);
    return attachment;
}

// Built on file(), so a link has the same id and still carries the title "ignored". If a link's
// title ever shaped its preview name, that word would turn up in the result.
Attachment link(const QString &url)
{
    Attachment attachment = file(QStringLiteral("ignored"), std::nullopt);
    attachment.kind = AttachmentKind::link;
    attachment.url = url;
    return attachment;
}

// Encodes a real image, since the preview code looks at the bytes. Tests compare a written copy
// with a second call, so both calls must give the same bytes.
QByteArray png()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PreviewFileName, NamesTheCopy)
{
    // The suffix comes from the MIME database of the machine running the test, as the expected
    // names must match its preferred spelling for JPEG. An empty answer would turn expectations
    // such as "odd." into nonsense, hence the assertion.
    const QString jpeg = QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg")).preferredSuffix();
    ASSERT_FALSE(jpeg.isEmpty());
    struct Case
    {
        Attachment attachment;
        QString name;
    };
    // An image suffix in the title wins over the content type, so "Receipt.jpg" stays although the
    // type says PNG. A suffix that is no image's is kept and another added: "notes.txt" becomes
    // "notes.txt." plus the JPEG suffix. A slash turns into a dash, so a title can't name a
    // subfolder. An unknown type falls back to JPEG, and a missing name to "Photo". A link takes
    // the last part of its path, without the query.
    const Case cases[] = {
        {file(QStringLiteral("Receipt.png"), QStringLiteral("image/png")), QStringLiteral("Receipt.png")},
        {file(QStringLiteral("Receipt.jpg"), QStringLiteral("image/png")), QStringLiteral("Receipt.jpg")},
        {file(QStringLiteral("scan"), QStringLiteral("image/png")), QStringLiteral("scan.png")},
        {file(QStringLiteral("2025/03 plan.gif"), std::nullopt), QStringLiteral("2025-03 plan.gif")},
        {file(QStringLiteral("notes.txt"), std::nullopt), QStringLiteral("notes.txt.") + jpeg},
        {file(QString(), QStringLiteral("image/png")), QStringLiteral("Photo.png")},
        {file(QStringLiteral("odd"), QStringLiteral("no/such-type")), QStringLiteral("odd.") + jpeg},
        {link(QStringLiteral("https://example.com/img/cat.webp?size=2")), QStringLiteral("cat.webp")},
        {link(QStringLiteral("https://example.com/")), QStringLiteral("Photo.") + jpeg},
        {link(QStringLiteral("not a url at all %%")), QStringLiteral("Photo.") + jpeg},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.attachment.title.toStdString() + " " + each.attachment.url.toStdString());
        EXPECT_EQ(previewFileName(each.attachment), each.name);
    }
}

TEST(FetchableAddress, WebAddressesOnly)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/a.png", true}, {"http://example.com/favicon.ico", true},
        {"HTTPS://example.com/x", true},     {"file:///etc/passwd", false},
        {"qrc:/icons/app.png", false},       {"data:image/png;base64,AAAA", false},
        {"smb://host/share/a.png", false},   {"javascript:alert(1)", false},
        {"https:///nohost", false},          {"", false},
    };
    for (const auto &[text, fetchable] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(isFetchableAddress(QUrl(QString::fromLatin1(text))), fetchable);
    }
}

class PreviewFetch : public ::testing::Test
{
protected:
    PreviewSources sources(QByteArray data)
    {
        PreviewSources out;
        out.cacheFolder = cache.path();
        out.resolve = [this](Attachment attachment) -> QCoro::Task<std::optional<QUrl>> {
            ++resolves;
            co_return QUrl(attachment.url);
        };
        out.download = [this, data](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
            ++downloads;
            co_return data;
        };
        return out;
    }
    std::optional<QUrl> fetch(const Attachment &attachment, const QByteArray &data)
    {
        return test::run(previewFileURL(attachment, sources(data)));
    }

    // GoogleTest builds a new fixture for each test, so the folder starts empty and both counters
    // start at zero.
    QTemporaryDir cache;
    int resolves = 0;
    int downloads = 0;
};

// The title has no suffix, so the name on disk also shows that the one derived from the content
// type is used.
TEST_F(PreviewFetch, WritesOnceInPrivateFoldersThenReuses)
{
    const Attachment photo = file(QStringLiteral("Receipt"), QStringLiteral("image/png"));
    const std::optional<QUrl> first = fetch(photo, png());
    ASSERT_TRUE(first.has_value());
    const QString folder = previewFolder(cache.path(), photo.id);
    EXPECT_EQ(first->toLocalFile(), folder + QStringLiteral("/Receipt.png"));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Previews/6F1B9A52-2D4E-4C1A-9B7E-0A1B2C3D4E5F")));
    QFile written(first->toLocalFile());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png());
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    for (const QString &each : {folder, QFileInfo(folder).path()}) {
        SCOPED_TRACE(each.toStdString());
        // Qt reports the current user's rights in separate flags beside the owner's. They are
        // masked out; a group or other bit would remain and fail the comparison. The loop covers
        // the attachment's folder and the "Previews" folder above it.
        EXPECT_EQ(QFile::permissions(each) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), ownerOnly);
    }

    EXPECT_EQ(fetch(photo, png()), first);
    EXPECT_EQ(resolves, 1) << "an existing copy is shown without any request";
    EXPECT_EQ(downloads, 1);
}

// Title and content type both claim PNG here, so the refusal can come only from the downloaded
// bytes. That "Previews" does not exist afterwards shows that the data is checked before a folder
// is made.
TEST_F(PreviewFetch, RefusesWhatIsNoImageAndWritesNothing)
{
    const Attachment photo = file(QStringLiteral("Receipt.png"), QStringLiteral("image/png"));
    EXPECT_EQ(fetch(photo, QByteArrayLiteral("<html>Not found</html>")), std::nullopt);
    EXPECT_EQ(fetch(photo, QByteArrayLiteral("%PDF-1.7\n")), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QDir(cache.path()).filePath(QStringLiteral("Previews"))));

    // The download would deliver a proper image, so a missing result can come only from the
    // address that did not resolve.
    PreviewSources unresolved = sources(png());
    unresolved.resolve = [](Attachment) -> QCoro::Task<std::optional<QUrl>> { co_return std::nullopt; };
    EXPECT_EQ(test::run(previewFileURL(photo, unresolved)), std::nullopt);
}

TEST_F(PreviewFetch, RefusesAPlantedLink)
{
    const Attachment photo = file(QStringLiteral("Receipt.png"), QStringLiteral("image/png"));
    QTemporaryDir elsewhere;
    // Nothing is ever created at this path, so the link to it dangles. A file appearing here would
    // mean that the copy was written through the link.
    const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("victim"));
    const QString folder = previewFolder(cache.path(), photo.id);
    ASSERT_TRUE(QDir().mkpath(folder));

    // A link where the copy goes: not reused, not written through.
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(QStringLiteral("Receipt.png"))));
    EXPECT_EQ(fetch(photo, png()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(target));

    // A link in place of the attachment's folder.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_EQ(fetch(photo, png()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath(QStringLiteral("Receipt.png"))));
}

// A web server with one answer: its head, with or without the body's length, then `total` bytes written only as
// fast as the client takes them. It counts what went out, so a test sees whether the client hung up early.
class StreamingServer final : public QObject
{
public:
    // Port 0 lets the system pick a free port, which url() then reads back. Each accepted socket
    // is a child of m_server and is freed with it.
    StreamingServer(qint64 total, bool declaresLength)
        : m_total(total)
        , m_declaresLength(declaresLength)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { writeMore(socket); });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/icon.png").arg(m_server.serverPort())); }
    // Counts bytes handed to the socket, including those still queued, not bytes the client has
    // received.
    qint64 sent() const { return m_sent; }

private:
    // A request may arrive in pieces, so it is gathered until the blank line that ends its head.
    // m_answered holds for the whole server, not for one connection, so each test case needs a
    // server of its own.
    void answer(QTcpSocket *socket)
    {
        m_request += socket->readAll();
        if (m_answered || !m_request.contains("\r\n\r\n")) {
            return;
        }
        m_answered = true;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: no-store\r\n";
        // Without a length, the client learns where the body ends from the closing connection.
        head += m_declaresLength ? "Content-Length: " + QByteArray::number(m_total) + "\r\n"
                                 : QByteArray("Connection: close\r\n");
        socket->write(head + "\r\n");
        writeMore(socket);
    }
    // Runs once after the head and again whenever the socket reports bytes written. It adds chunks
    // only while less than 256 KiB is queued; queueing all at once would bring sent() to the total
    // straight away and hide an early hang-up.
    void writeMore(QTcpSocket *socket)
    {
        constexpr qint64 Chunk = 64 * 1024;
        while (m_answered && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * Chunk &&
               m_sent < m_total) {
            const qint64 size = std::min(Chunk, m_total - m_sent);
            socket->write(QByteArray(size, 'x'));
            m_sent += size;
        }
        if (m_sent == m_total && socket->bytesToWrite() == 0 && !m_declaresLength) {
            socket->disconnectFromHost(); // the end of a body without a length
        }
    }

    QTcpServer m_server;
    qint64 m_total;
    bool m_declaresLength;
    QByteArray m_request;
    bool m_answered = false;
    qint64 m_sent = 0;
};

TEST(CachedDownload, RefusesWhatRunsPastItsLimitAndCutsItOff)
{
    // The limit is inclusive: a body of exactly 65,536 bytes is taken, with or without a declared
    // length. An overrun with a length can be seen in the head, but one without can be noticed
    // only by counting what arrives, so both forms are tried.
    constexpr qint64 Limit = 64 * 1024;
    constexpr qint64 Endless = 64 * 1024 * 1024; // far more than the sockets' buffers hold between the two ends
    struct Case
    {
        const char *name;
        qint64 total;
        bool declaresLength;
        bool taken;
    };
    const Case cases[] = {
        {"a length past the limit", Endless, true, false},
        {"no length, running on", Endless, false, false},
        {"a length of the limit", Limit, true, true},
        {"no length, ending at the limit", Limit, false, true},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        StreamingServer server(each.total, each.declaresLength);
        QNetworkAccessManager network;
        const std::optional<QByteArray> data =
            test::run(downloadCached(network, server.url(), Limit), std::chrono::seconds(20));
        if (each.taken) {
            ASSERT_TRUE(data.has_value());
            EXPECT_EQ(data->size(), each.total);
        } else {
            EXPECT_EQ(data, std::nullopt);
            EXPECT_LT(server.sent(), each.total) << "the client hung up early";
        }
    }
}

} // namespace
} // namespace tandro
