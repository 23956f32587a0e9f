// Turning a chosen or pasted file into bytes ready to upload: images re-encoded to a bounded size (PNG when they
// have transparency, else JPEG), videos re-encoded to an H.264 MP4 of at most 1280×720 when the `ffmpeg` program
// is installed and that makes them smaller, the stored name and MIME type settled, and the upload limit enforced.
// Preparation reads and decodes whole files, so it runs on the thread pool, never on the main thread.
#pragma once

#include "model/FileTypeRegistry.h"
#include "store/FileUpload.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <variant>

namespace tandro {

struct PreparedFile
{
    QByteArray data;
    QString fileName;
    QString contentType;
    std::optional<qint64> width;
    std::optional<qint64> height;

    bool operator==(const PreparedFile &) const = default;
};

// Where an attachment's bytes come from: a file the user chose, or pasted bytes with their name and type.
struct FileSource
{
    struct Bytes
    {
        QByteArray data;
        QString fileName;
        std::optional<QString> contentType;
    };
    std::variant<QString, Bytes> source; // a local file path, or bytes

    static FileSource file(const QString &path) { return {path}; }
    static FileSource bytes(QByteArray data, QString fileName, std::optional<QString> contentType = std::nullopt)
    {
        return {Bytes{std::move(data), std::move(fileName), std::move(contentType)}};
    }
    // The name shown while the file is prepared.
    QString fileName() const;
};

// The (largest pixel side, quality 0-1) steps image re-encoding tries in order until the result fits the limit.
struct ImageEncodingStep
{
    int maxSide;
    double quality;
};
inline constexpr ImageEncodingStep imageEncodingSteps[] = {{2048, 0.72}, {1600, 0.6}, {1280, 0.5}, {1024, 0.4}};

// Prepares the source on the thread pool; throws AttachmentError (tooLarge, unreadable).
QCoro::Task<PreparedFile> prepareFile(FileSource source);
// The same, on the calling thread.
PreparedFile prepareFileNow(const FileSource &source);
// Bytes already in memory; throws AttachmentError.
PreparedFile prepareData(const QByteArray &data, const QString &fileName, const QString &contentType);
// Image bytes re-encoded, or nothing when they hold no image that decodes.
std::optional<PreparedFile> prepareImage(const QByteArray &data, const QString &fileName);
// The video at `path` as an MP4 smaller than the file, or nothing (no `ffmpeg`, a failed export, or no gain).
// Throws tooLarge when the export is smaller than the file but above the limit.
std::optional<PreparedFile> exportVideo(const QString &path);
// The program that converts videos, or empty when none is installed.
QString videoConverter();

// The MIME type for a file name by its extension; "application/octet-stream" when unknown.
QString mimeType(const QString &fileName, const FileTypeRegistry &registry = FileTypeRegistry::system());
// The name given to pasted bytes of `contentType` at `date`: "Photo 2026-03-03 at 14.05.09.png" ("Video" for
// movies; "jpg" without a known extension).
QString pastedFileName(const std::optional<QString> &contentType, const QDateTime &date);

} // namespace tandro
