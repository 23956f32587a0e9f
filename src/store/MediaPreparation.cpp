// Image re-encoding through Qt's image plugins, video export through ffmpeg, and the limit.
#include "store/MediaPreparation.h"

#include "platform/AsyncPool.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <QUuid>

#include <libheif/heif.h>

namespace tandro {
namespace {

// Turns a file path or bytes in memory into a PreparedFile within the upload limit. prepareFile
// hands prepareFileNow to runConcurrently; there a video path tries exportVideo first, and
// whatever that does not settle is read whole and passed to prepareData. Image types then go
// through prepareImage, and the size of the outcome is checked. A step that merely gains nothing
// reports an empty optional or a null image, so its caller can go on with the original bytes,
// while AttachmentError means that the bytes at hand cannot be sent.
constexpr QLatin1StringView OctetStream("application/octet-stream");
// The longest a video export may take before the file is sent as it is.
constexpr int VideoExportTimeoutMs = 10 * 60 * 1000;

// Cuts at the last dot, so "a.tar.gz" gives "a.tar". A name whose only dot leads, such as ".png",
// has an empty base and takes the fallback.
QString baseName(const QString &fileName, const QString &fallback)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : (dot == 0 ? QString() : name);
    return base.isEmpty() ? fallback : base;
}

std::optional<QByteArray> encodeImage(const QImage &image, bool png, double quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    // The step's 0.72 becomes 72 on Qt's 0-100 scale. PNG stays lossless at any quality, so a PNG
    // shrinks between steps mainly through its smaller side.
    writer.setQuality(int(quality * 100));
    if (!writer.write(png ? image : image.convertToFormat(QImage::Format_RGB888))) {
        return std::nullopt;
    }
    return bytes;
}

// The bytes of a file, copied into memory of our own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw AttachmentError::unreadable();
    }
    QByteArray bytes = file.readAll();
    // readAll cannot report failure itself: it may hand back a short or empty array, so the error
    // state has to be asked before the bytes are used.
    if (file.error() != QFileDevice::NoError) {
        throw AttachmentError::unreadable();
    }
    return bytes;
}

// A HEIF/HEIC image decoded with libheif, for systems whose Qt has no plugin for it; a null image otherwise.
QImage decodeHeif(const QByteArray &data)
{
    // An ISO media file starts with a four-byte box size, then "ftyp", then a four-byte brand,
    // hence the 12 bytes. Other formats stop here without reaching libheif.
    if (data.size() < 12 || data.mid(4, 4) != "ftyp") {
        return QImage();
    }
    heif_context *context = heif_context_alloc();
    const auto freeContext = qScopeGuard([context] { heif_context_free(context); });
    // The context keeps pointing into `data` instead of copying it, so `data` must stay unchanged
    // until the context is freed. The guards see to the order: they run in reverse, releasing
    // image, handle and context before this function returns.
    if (heif_context_read_from_memory_without_copy(context, data.constData(), size_t(data.size()), nullptr).code !=
        heif_error_Ok) {
        return QImage();
    }
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok) {
        return QImage();
    }
    const auto freeHandle = qScopeGuard([handle] { heif_image_handle_release(handle); });
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image *image = nullptr;
    // libheif applies the stored rotation and mirroring while decoding, as the orientation transform asks.
    if (heif_decode_image(handle, &image, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok) {
        return QImage();
    }
    const auto freeImage = qScopeGuard([image] { heif_image_release(image); });
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0) {
        return QImage();
    }
    // This QImage only borrows libheif's pixels, which freeImage releases on return, so the deep
    // copy is what the caller can keep. Rows may be padded, so the stride is passed rather than
    // worked out from the width.
    return QImage(pixels, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
}

} // namespace

QString FileSource::fileName() const
{
    if (const QString *path = std::get_if<QString>(&source)) {
        return QFileInfo(*path).fileName();
    }
    return std::get<Bytes>(source).fileName;
}

QString mimeType(const QString &fileName, const FileTypeRegistry &registry)
{
    const QString extension = QFileInfo(fileName).suffix();
    if (extension.isEmpty()) {
        return OctetStream;
    }
    const std::optional<FileType> type = registry.typeForExtension(extension);
    // A registered type without a MIME type is treated like an unknown extension.
    return type && !type->mimeType.isEmpty() ? type->mimeType : OctetStream;
}

QString pastedFileName(const std::optional<QString> &contentType, const QDateTime &date)
{
    const bool movie = contentType && contentType->startsWith(QStringLiteral("video/"));
    QString extension;
    if (contentType) {
        extension = QMimeDatabase().mimeTypeForName(*contentType).preferredSuffix();
    }
    if (extension.isEmpty()) {
        extension = QStringLiteral("jpg");
    }
    // The C locale keeps digits and layout the same for every user. The quotes make "at" literal
    // text, since a bare "a" is an AM/PM mark in Qt's date formats.
    const QString stamp = QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    return (movie ? QStringLiteral("Video") : QStringLiteral("Photo")) + u' ' + stamp + u'.' + extension;
}

// Returns the first encoding that fits, trying the largest step first. When none fits, the
// original is returned if it is within the limit, else the last candidate, still too large, which
// the caller must check. Nothing is returned when the data does not decode or every encoding
// failed.
std::optional<PreparedFile> prepareImage(const QByteArray &data, const QString &fileName)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize storedSize = reader.size();
    const int largestStep = imageEncodingSteps[0].maxSide;
    // A 4032×3024 photo is read at 2048×1536. The box is square, so the result still fits when the
    // orientation transform swaps the sides. If the reader cannot tell the size beforehand, the
    // image is decoded whole and the loop below scales it.
    if (storedSize.isValid() && std::max(storedSize.width(), storedSize.height()) > largestStep) {
        // Decoding at the first step's size lets the JPEG decoder skip most of a large photo's detail, which costs
        // far less than decoding it whole and scaling it down afterwards.
        reader.setScaledSize(storedSize.scaled(largestStep, largestStep, Qt::KeepAspectRatio));
    }
    QImage image = reader.canRead() ? reader.read() : QImage();
    if (image.isNull()) {
        image = decodeHeif(data); // HEIC photos, where Qt's plugins can't read them
        storedSize = image.size();
    }
    if (image.isNull()) {
        return std::nullopt;
    }
    // This asks whether the pixel format can carry alpha, not whether a pixel is transparent, so a
    // fully opaque image in such a format also becomes a PNG.
    const bool png = image.hasAlphaChannel();
    const QString name = baseName(fileName, QStringLiteral("image")) + (png ? u".png"_qs : u".jpg"_qs);
    const QString type = png ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    std::optional<PreparedFile> candidate;
    for (const ImageEncodingStep &step : imageEncodingSteps) {
        // Each step scales from the decoded image, not from the previous step's result, so losses
        // do not add up. An image already within the step's side is never enlarged.
        const QImage scaled =
            std::max(image.width(), image.height()) > step.maxSide
                ? image.scaled(step.maxSide, step.maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : image;
        const std::optional<QByteArray> bytes = encodeImage(scaled, png, step.quality);
        if (!bytes) {
            // A failed encoding leaves an earlier candidate in place and moves on to the next
            // step.
            continue;
        }
        candidate = PreparedFile{*bytes, name, type, scaled.width(), scaled.height()};
        if (bytes->size() <= uploadByteLimit) {
            return candidate;
        }
    }
    if (!candidate) {
        return std::nullopt;
    }
    // The original is sent under its own name, with a type taken from that name, because `name`
    // and `type` describe the re-encoded bytes.
    if (data.size() <= uploadByteLimit) {
        PreparedFile given{data, fileName, mimeType(fileName), std::nullopt, std::nullopt};
        if (storedSize.isValid()) {
            given.width = storedSize.width();
            given.height = storedSize.height();
        }
        return given;
    }
    return candidate;
}

PreparedFile prepareData(const QByteArray &data, const QString &fileName, const QString &contentType)
{
    if (contentType.startsWith(QStringLiteral("image/"))) {
        // An image that cannot be re-encoded is no error: it falls through and is treated like any
        // other file.
        if (std::optional<PreparedFile> image = prepareImage(data, fileName)) {
            if (image->data.size() > uploadByteLimit) {
                throw AttachmentError::tooLarge(image->data.size());
            }
            return *image;
        }
    }
    if (data.size() > uploadByteLimit) {
        throw AttachmentError::tooLarge(data.size());
    }
    if (data.isEmpty()) {
        throw AttachmentError::unreadable();
    }
    return PreparedFile{data, fileName, contentType, std::nullopt, std::nullopt};
}

QString videoConverter()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

std::optional<PreparedFile> exportVideo(const QString &path)
{
    const QString program = videoConverter();
    if (program.isEmpty()) {
        return std::nullopt;
    }
    const QString target =
        QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    // Runs on every exit, including the throw below. Being declared before the process and the
    // file, it runs after both are destroyed, so the target is closed by then.
    const auto removeTarget = qScopeGuard([&target] { QFile::remove(target); });
    QProcess process;
    process.setProgram(program);
    // The 1280×720 preset: H.264 and AAC, scaled down (never up) to fit, even sides as H.264 needs.
    process.setArguments({QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-y"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
                          QStringLiteral("scale=w='min(1280,iw)':h='min(720,ih)':force_original_aspect_ratio="
                                         "decrease:force_divisible_by=2"),
                          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                          QStringLiteral("veryfast"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                          QStringLiteral("-movflags"), QStringLiteral("+faststart"), target});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // waitForFinished also returns false when the program never started, so that case ends here as
    // well as a timeout. Killing a process that has already ended does nothing; the short wait
    // lets a running one stop before its output is removed.
    if (!process.waitForFinished(VideoExportTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    const qint64 exported = QFileInfo(target).size();
    // A source that disappeared during the export counts as endlessly large, so a finished export
    // is still used.
    const qint64 original = QFileInfo(path).exists() ? QFileInfo(path).size() : std::numeric_limits<qint64>::max();
    if (exported <= 0 || exported >= original) {
        return std::nullopt;
    }
    if (exported > uploadByteLimit) {
        throw AttachmentError::tooLarge(exported);
    }
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return PreparedFile{file.readAll(), baseName(path, QStringLiteral("video")) + QStringLiteral(".mp4"),
                        QStringLiteral("video/mp4"), std::nullopt, std::nullopt};
}

PreparedFile prepareFileNow(const FileSource &source)
{
    if (const auto *bytes = std::get_if<FileSource::Bytes>(&source.source)) {
        // Pasted bytes skip the video export, which needs a path; without a given type the name's
        // extension decides.
        return prepareData(bytes->data, bytes->fileName, bytes->contentType.value_or(mimeType(bytes->fileName)));
    }
    const QString path = std::get<QString>(source.source);
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString contentType = mimeType(fileName);
    if (contentType.startsWith(QStringLiteral("video/"))) {
        try {
            if (std::optional<PreparedFile> video = exportVideo(path)) {
                return *video;
            }
        } catch (const AttachmentError &) {
            // A too-large export is dropped: the file as given is tested against the limit instead.
        }
    }
    if (!info.isFile() || !info.isReadable()) {
        throw AttachmentError::unreadable();
    }
    // Only an image can shrink on the way; anything else too large is refused before a byte is read.
    if (!contentType.startsWith(QStringLiteral("image/")) && info.size() > uploadByteLimit) {
        throw AttachmentError::tooLarge(info.size());
    }
    // prepareData checks the limit again on the bytes actually read, which covers a file that grew
    // after its size was taken.
    return prepareData(readFile(path), fileName, contentType);
}

// The source is taken by value because a suspended coroutine can outlive its caller's arguments.
QCoro::Task<PreparedFile> prepareFile(FileSource source)
{
    auto work = [source = std::move(source)] { return prepareFileNow(source); };
    co_return co_await runConcurrently(work);
}

} // namespace tandro
