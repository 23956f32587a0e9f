/*
 * Produces a local image file for an attachment and does the downloading behind it. previewFileURL
 * derives a fixed path from the attachment's id and name, returns a copy already there, and
 * otherwise resolves an address, downloads it, checks that the bytes are an image and only then
 * touches the disk. downloadCached refuses addresses that are not web ones and stops answers over
 * the byte limit. Failures come back as an empty optional, not as an error text.
 */
#include "detail/AttachmentPreview.h"

#include "platform/ReplySignals.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace tandro {

namespace {

constexpr int TransferTimeoutMs = 60'000;
const QString JpegType = QStringLiteral("image/jpeg");

// A folder only the user may enter, made when missing; refused when it, or what stands in its place, is a
// symbolic link or not a folder, since another local user could have planted it.
bool ensurePrivateFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return false;
    }
    // mkdir makes one level only, so the parent must exist already; previewFileURL therefore goes
    // from the cache folder down.
    if (!info.exists() && !QDir().mkdir(path)) {
        return false;
    }
    // Looked up afresh, since the first look may predate the folder. A plain file standing at the
    // path also fails here.
    const QFileInfo made(path);
    if (made.isSymLink() || !made.isDir()) {
        return false;
    }
    // Applied to a folder that already existed too, so looser permissions are tightened on the
    // next write.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool decodesAsImage(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asks the reader for the format and the size instead of decoding the picture. A format that
    // cannot tell its size gives an invalid one, which counts as empty and is refused.
    return reader.canRead() && !reader.size().isEmpty();
}

} // namespace

QString previewFileName(const Attachment &attachment)
{
    QString base;
    if (attachment.kind == AttachmentKind::file) {
        base = attachment.title;
    } else {
        const QUrl url(attachment.url, QUrl::StrictMode);
        if (url.isValid()) {
            base = url.fileName();
        }
    }
    // A slash left in the name would make the path point into a subfolder.
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (base.isEmpty()) {
        base = QStringLiteral("Photo");
    }
    const FileTypeRegistry &registry = FileTypeRegistry::system();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden name, not an extension, hence the test against 0 rather
    // than -1.
    if (dot > 0) {
        const std::optional<FileType> own = registry.typeForExtension(QStringView(base).mid(dot + 1));
        if (own && own->isImage) {
            return base;
        }
    }
    const QMimeDatabase database;
    // An unknown content type is treated like a missing one. The extension is added, not swapped:
    // "scan.pdf" with type image/png becomes "scan.pdf.png".
    QMimeType type = attachment.contentType ? database.mimeTypeForName(*attachment.contentType) : QMimeType();
    if (!type.isValid()) {
        type = database.mimeTypeForName(JpegType);
    }
    QString extension = type.preferredSuffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("jpg");
    }
    return base + QLatin1Char('.') + extension;
}

bool isFetchableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString previewFolder(const QString &cacheFolder, const QUuid &attachmentId)
{
    return QDir(cacheFolder)
        .filePath(QStringLiteral("Previews/") + attachmentId.toString(QUuid::WithoutBraces).toUpper());
}

QCoro::Task<std::optional<QUrl>> previewFileURL(Attachment attachment, PreviewSources sources)
{
    // Attachments with a null id would all share one folder.
    if (sources.cacheFolder.isEmpty() || attachment.id.isNull()) {
        co_return std::nullopt;
    }
    const QString folder = previewFolder(sources.cacheFolder, attachment.id);
    const QString path = QDir(folder).filePath(previewFileName(attachment));
    const QFileInfo existing(path);
    if (existing.isSymLink()) {
        co_return std::nullopt;
    }
    // A copy is reused only if neither its own folder nor "Previews" above it is a link. Otherwise
    // the fetch goes on and ensurePrivateFolder refuses before anything is written.
    if (existing.isFile() && !QFileInfo(folder).isSymLink() && !QFileInfo(QFileInfo(folder).path()).isSymLink()) {
        co_return QUrl::fromLocalFile(path);
    }
    if (!sources.resolve || !sources.download) {
        co_return std::nullopt;
    }
    const std::optional<QUrl> address = co_await sources.resolve(attachment);
    if (!address) {
        co_return std::nullopt;
    }
    const std::optional<QByteArray> data = co_await sources.download(*address);
    // Checked before writing because a stored file is returned by later calls without another
    // look: an error page saved here would stay the preview.
    if (!data || !decodesAsImage(*data)) {
        co_return std::nullopt;
    }
    // Each level is checked before the next is made inside it. The file's own link test is
    // repeated because two suspensions lie between the first one and this write.
    if (!QDir().mkpath(sources.cacheFolder) || !ensurePrivateFolder(QFileInfo(folder).path()) ||
        !ensurePrivateFolder(folder) || QFileInfo(path).isSymLink()) {
        co_return std::nullopt;
    }
    // The data goes to a temporary file that commit renames into place, so a partly written
    // picture never stands at the path that the check for an existing copy trusts.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        co_return std::nullopt;
    }
    co_return QUrl::fromLocalFile(path);
}

QNetworkAccessManager &previewNetwork()
{
    // Made on the first call and kept for the life of the process; the manager owns its cache.
    static QNetworkAccessManager *network = [] {
        auto *manager = new QNetworkAccessManager();
        auto *cache = new QNetworkDiskCache(manager);
        cache->setCacheDirectory(
            QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("Network")));
        manager->setCache(cache);
        return manager;
    }();
    return *network;
}

qint64 iconByteLimit(const Attachment &attachment)
{
    return attachment.kind == AttachmentKind::link ? SiteIconByteLimit : ImageByteLimit;
}

QCoro::Task<std::optional<QByteArray>> downloadCached(QNetworkAccessManager &network, QUrl url, qint64 byteLimit)
{
    if (!isFetchableAddress(url)) {
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    // A redirect from http to https is followed; one from https down to http ends as an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(TransferTimeoutMs);
    // Guarded because the reply can be deleted while the coroutine waits, for instance along with
    // its manager.
    QPointer<QNetworkReply> reply = network.get(request);
    // Anyone can name these addresses: an answer larger than its use allows is cut off as soon as its head says so
    // or its body shows it, rather than read whole into memory.
    QNetworkReply *answer = reply.data();
    ReplySignals &answerSignals = ReplySignals::of(answer);
    QObject::connect(&answerSignals, &ReplySignals::metaDataChanged, &answerSignals, [answer, byteLimit] {
        bool known = false;
        const qint64 length = answer->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        // An answer without a declared length gets past this test and is left to the count of
        // arriving bytes below.
        if (known && length > byteLimit) {
            answer->abort();
        }
    });
    // Every arrival is looked at: the reply's progress signal is rationed, and between two of them a fast sender
    // delivers megabytes past the limit.
    QObject::connect(&answerSignals, &ReplySignals::readyRead, &answerSignals, [answer, byteLimit] {
        // Nothing is read before the end, so the bytes available are the whole body so far.
        if (answer->bytesAvailable() > byteLimit) {
            answer->abort();
        }
    });
    co_await ReplyFinished{answer};
    if (reply == nullptr) {
        co_return std::nullopt;
    }
    reply->deleteLater();
    // An abort from either limit check arrives here as an error too, so an oversized answer gives
    // none.
    if (reply->error() != QNetworkReply::NoError) {
        co_return std::nullopt;
    }
    QByteArray data = reply->readAll();
    if (data.size() > byteLimit) {
        co_return std::nullopt; // a copy from the cache, stored before there was a limit
    }
    co_return data;
}

} // namespace tandro
