// Reading the clipboard for files to attach.
#include "workspace/PasteImport.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace tandro {
namespace {

bool isQtInternal(const QString &format)
{
    return format.startsWith(QLatin1StringView("application/x-qt-"));
}

bool isText(const QString &format)
{
    return format.startsWith(QLatin1StringView("text/")); // text/uri-list too
}

bool isMedia(const QString &format)
{
    return format.startsWith(QLatin1StringView("image/")) || format.startsWith(QLatin1StringView("video/"));
}

// The copied local files that are not folders, as their paths were copied; empty when the clipboard's URLs are not
// all local files.
QList<FileSource> copiedFiles(const QMimeData &data)
{
    const QList<QUrl> urls = data.urls();
    if (urls.isEmpty() || !std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); })) {
        return {};
    }
    QList<FileSource> files;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        // A link is judged by what it points to; a path that does not resolve is taken as it is.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (!resolved.isEmpty() && QFileInfo(resolved).isDir()) {
            continue;
        }
        files.append(FileSource::file(path));
    }
    return files;
}

} // namespace

std::optional<QString> firstSupportedPasteType(const QStringList &formats)
{
    std::optional<QString> firstOther;
    for (const QString &format : formats) {
        if (isQtInternal(format)) {
            continue;
        }
        if (isText(format)) {
            return std::nullopt;
        }
        if (isMedia(format)) {
            return format;
        }
        if (!firstOther) {
            firstOther = format;
        }
    }
    return firstOther;
}

QList<FileSource> pasteboardFileSources(const QMimeData &data, const QDateTime &now)
{
    if (QList<FileSource> files = copiedFiles(data); !files.isEmpty()) {
        return files;
    }
    const std::optional<QString> format = firstSupportedPasteType(data.formats());
    if (!format) {
        return {};
    }
    QByteArray bytes = data.data(*format);
    if (bytes.isEmpty()) {
        return {};
    }
    return {FileSource::bytes(std::move(bytes), pastedFileName(*format, now), *format)};
}

} // namespace tandro
