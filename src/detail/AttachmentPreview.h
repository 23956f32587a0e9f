// AttachmentPreview: the local copy of an image attachment that the in-app preview shows. The copy lives in the
// app's private cache, in "Previews/<attachment id>/" (folders only the user may enter), named by previewFileName;
// one already there is shown again without a download. Also the network access the thumbnails, site icons and
// previews share: web addresses only, through a disk cache in the app's cache folder.
#pragma once

#include "model/Attachment.h"
#include "store/FileUpload.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tandro {

// The file name of an attachment's preview copy: the file's title or the link's last path component, "/" turned
// into "-", "Photo" when empty; kept as it is when its own extension names an image type, else given the extension
// of the attachment's content type (JPEG when it names none).
QString previewFileName(const Attachment &attachment);

// Whether an address may be fetched to draw or preview: http and https only, never a local or inline one.
bool isFetchableAddress(const QUrl &url);

// What a preview fetch needs from outside. The defaults resolve through the Store's signed-address cache and
// download through previewNetwork().
struct PreviewSources
{
    // The app's private cache folder; "Previews" goes under it.
    QString cacheFolder;
    // An address to download the attachment from, or none.
    std::function<QCoro::Task<std::optional<QUrl>>(Attachment)> resolve;
    // The bytes at an address (cache first), or none on any failure.
    std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)> download;
};

// A local image file for the attachment, or none: an existing copy at once; else the address resolved, the data
// downloaded, checked to be an image and written atomically. A folder or file on the way that is a symbolic link
// is refused (none, nothing written).
QCoro::Task<std::optional<QUrl>> previewFileURL(Attachment attachment, PreviewSources sources);

// The folder of an attachment's preview copies under `cacheFolder`.
QString previewFolder(const QString &cacheFolder, const QUuid &attachmentId);

// The most a download may bring, by what it is for: these addresses come from agents and link pages as well as from
// the user. A site icon is a few kilobytes; a thumbnail or a preview shows an image, which as a file the service
// took no larger than its upload limit.
inline constexpr qint64 SiteIconByteLimit = 1024 * 1024;
inline constexpr qint64 ImageByteLimit = uploadByteLimit;
// The limit for an attachment row's icon: a link's site icon, a file's thumbnail.
qint64 iconByteLimit(const Attachment &attachment);

// The process's network access for thumbnails, site icons and previews: a disk cache in the app's cache folder.
// Main thread.
QNetworkAccessManager &previewNetwork();
// The bytes at a web address, the cache preferred, with a 60 s transfer timeout; none for another scheme, an
// error, a cancelled fetch, or an answer larger than `byteLimit`, which is cut off as soon as it says or shows so.
// The address never reaches a log.
QCoro::Task<std::optional<QByteArray>> downloadCached(QNetworkAccessManager &network, QUrl url, qint64 byteLimit);

} // namespace tandro
