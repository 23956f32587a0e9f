// A link or file on a task (a row of the backend table "task_attachments"), its partial update, and what the
// views derive from it: the icon, the secondary line, whether a link shows a picture and whether a file is kept by
// the web API.
#pragma once

#include "model/FileTypeRegistry.h"
#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tandro {

enum class AttachmentKind { link, file };

inline constexpr EnumWords<AttachmentKind, 2> AttachmentKindWords{{{
    {AttachmentKind::link, QLatin1StringView("link")},
    {AttachmentKind::file, QLatin1StringView("file")},
}}};

inline QString toWire(AttachmentKind value)
{
    return AttachmentKindWords.text(value);
}

// Decoding: ids, "url", "title" and "created_at" are required; a missing or null "kind" gives link and any other
// word than "link" or "file" fails the row; a missing "created_by" gives "user"; a value of the wrong JSON type
// fails the row (DecodeError). Encoding leaves absent optional values out.
struct Attachment
{
    QUuid id;
    QUuid userId;
    QUuid taskId;
    QString url;
    QString title;
    std::optional<QString> faviconURL;
    AttachmentKind kind = AttachmentKind::link;
    std::optional<QString> storagePath;
    std::optional<QString> contentType;
    std::optional<qint64> byteSize;
    std::optional<qint64> width;
    std::optional<qint64> height;
    QString createdBy = QStringLiteral("user");
    QDateTime createdAt;

    bool operator==(const Attachment &) const = default;

    static Attachment fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // A link whose address ends in the extension of a picture type.
    bool isImageLink(const FileTypeRegistry &registry = FileTypeRegistry::system()) const;
    // A readable name of a file's type ("PNG image"), else the subtype of an unregistered type in capitals, else
    // nothing (no content type).
    std::optional<QString> typeDescription(const FileTypeRegistry &registry = FileTypeRegistry::system()) const;
    // The line under the title: a file's type and localized size joined by " · " (either alone when the other is
    // missing), or a link's display host.
    std::optional<QString> subtitle(const FileTypeRegistry &registry = FileTypeRegistry::system()) const;
};

size_t qHash(const Attachment &attachment, size_t seed = 0);

// The body of an edit: "title", and "favicon_url" always written, as null when there is none, so an edit clears a
// stored icon.
struct AttachmentPatch
{
    QString title;
    std::optional<QString> faviconURL;

    bool operator==(const AttachmentPatch &) const = default;

    QJsonObject toJson() const;
};

// A size in decimal units as files are measured (1 kB = 1,000 bytes), in the user's locale: "26.2 MB".
QString byteCountText(qint64 bytes);

// Whether the attachment is a file kept by the web API: its address starts, exactly, with the agent API's address
// followed by "/files/".
bool isHostedFile(const Attachment &attachment);

// The name of the system symbol that stands for the attachment's content type ("photo", "film", "doc.zipper", ...;
// "doc" when nothing more specific fits). Comparisons are exact and case-sensitive.
QString symbolForMIME(const Attachment &attachment);

// The host to show for an address, without a leading "www.": nothing when it has no host. The text form keeps the
// host's letters as written; a QUrl has already lowercased them.
std::optional<QString> displayHost(const QString &url);
std::optional<QString> displayHost(const QUrl &url);

} // namespace tandro
