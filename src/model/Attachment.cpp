// Attachment rows: decoding, encoding, and the values the task detail shows for them.
#include "model/Attachment.h"

#include "model/BackendDates.h"
#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/SiteLinks.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QHash>
#include <QLocale>

namespace tandro {
namespace {

// Decodes and encodes attachment rows and derives from them what a view shows: a type name, a
// size, a host and a symbol name. The kind decides the path: subtitle takes a file through
// typeDescription and byteCountText, and a link through displayHost. Type names and the picture
// test depend on the FileTypeRegistry passed in, while symbolForMIME looks only at the stored
// content type. Nothing here changes an attachment after decoding or keeps state between calls.
constexpr QLatin1StringView KeyFaviconURL("favicon_url"), KeyStoragePath("storage_path"),
    KeyContentType("content_type"), KeyByteSize("byte_size"), KeyWidth("width"), KeyHeight("height");

// The host exactly as the text writes it: between "//" and the path, query or fragment, without user information
// and port. QUrl lowercases hosts, which would turn a title the user sees into something they did not type.
std::optional<QString> writtenHost(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || !text.mid(colon + 1).startsWith(QLatin1StringView("//"))) {
        return std::nullopt;
    }
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') {
        ++end;
    }
    QString authority = text.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        authority = authority.mid(at + 1);
    }
    // An IPv6 host has colons of its own, so it is cut at the closing bracket instead of at the
    // last colon: "[::1]:8080" gives "[::1]". Without a closing bracket there is no host.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close > 0 ? std::optional<QString>(authority.left(close + 1)) : std::nullopt;
    }
    const qsizetype portColon = authority.lastIndexOf(u':');
    if (portColon >= 0) {
        authority.truncate(portColon);
    }
    return authority;
}

QString withoutWww(const QString &host)
{
    return host.startsWith(QLatin1StringView("www.")) ? host.mid(4) : host;
}

QString uppercasedFirst(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    // A character outside the basic plane takes two UTF-16 units; both must be passed to toUpper
    // together, since half a pair has no uppercase form. The rest of the text keeps its case,
    // unlike in a title-casing.
    const qsizetype firstLength = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(firstLength).toUpper() + text.mid(firstLength);
}

} // namespace

QString byteCountText(qint64 bytes)
{
    return TimeContext::locale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Each required reader throws on a bad value, so the partly filled local is dropped and no
// incomplete attachment leaves this method. A missing kind leaves the member's default of link in
// place.
Attachment Attachment::fromJson(const QJsonObject &json)
{
    Attachment attachment;
    attachment.id = json::requiredUuid(json, KeyId);
    attachment.userId = json::requiredUuid(json, KeyUserId);
    attachment.taskId = json::requiredUuid(json, KeyTaskId);
    attachment.url = json::requiredString(json, KeyUrl);
    attachment.title = json::requiredString(json, KeyTitle);
    attachment.faviconURL = json::optionalString(json, KeyFaviconURL);
    if (const std::optional<AttachmentKind> kind = json::optionalWord(json, KeyKind, AttachmentKindWords)) {
        attachment.kind = *kind;
    }
    attachment.storagePath = json::optionalString(json, KeyStoragePath);
    attachment.contentType = json::optionalString(json, KeyContentType);
    attachment.byteSize = json::optionalInt(json, KeyByteSize);
    attachment.width = json::optionalInt(json, KeyWidth);
    attachment.height = json::optionalInt(json, KeyHeight);
    attachment.createdBy = json::optionalString(json, KeyCreatedBy).value_or(QStringLiteral("user"));
    attachment.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return attachment;
}

QJsonObject Attachment::toJson() const
{
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyUrl, url);
    json.insert(KeyTitle, title);
    json.insert(KeyKind, toWire(kind));
    json::insertIfPresent(json, KeyWidth, width);
    json::insertIfPresent(json, KeyHeight, height);
    json.insert(KeyUserId, uuidText(userId));
    json.insert(KeyTaskId, uuidText(taskId));
    json::insertIfPresent(json, KeyFaviconURL, faviconURL);
    json::insertIfPresent(json, KeyStoragePath, storagePath);
    json::insertIfPresent(json, KeyContentType, contentType);
    json::insertIfPresent(json, KeyByteSize, byteSize);
    json.insert(KeyCreatedBy, createdBy);
    json.insert(KeyCreatedAt, encodeBackendDate(createdAt));
    return json;
}

bool Attachment::isImageLink(const FileTypeRegistry &registry) const
{
    if (kind != AttachmentKind::link) {
        return false;
    }
    const QUrl parsed(url);
    if (!parsed.isValid()) {
        return false;
    }
    const QString path = parsed.path();
    const QString lastComponent = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = lastComponent.lastIndexOf(u'.');
    if (dot < 0) {
        return false;
    }
    const QString extension = lastComponent.mid(dot + 1);
    // A name that ends in a dot, such as "photo.", has a dot but nothing after it to look up.
    if (extension.isEmpty()) {
        return false;
    }
    const std::optional<FileType> type = registry.typeForExtension(extension);
    return type && type->isImage;
}

std::optional<QString> Attachment::typeDescription(const FileTypeRegistry &registry) const
{
    if (!contentType) {
        return std::nullopt;
    }
    const std::optional<FileType> type = registry.typeForMimeType(*contentType);
    // A registered type without a description is treated like an unregistered one and falls
    // through to the subtype.
    if (type && !type->description.isEmpty()) {
        return uppercasedFirst(type->description);
    }
    // The last non-empty piece is used: "application/x-foo" gives "X-FOO". A text that is empty or
    // holds only slashes leaves no pieces, hence the test before last().
    const QStringList pieces = contentType->split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    return pieces.last().toUpper();
}

std::optional<QString> Attachment::subtitle(const FileTypeRegistry &registry) const
{
    switch (kind) {
    case AttachmentKind::file: {
        const std::optional<QString> description = typeDescription(registry);
        // Without a size the description is returned as it is, even when that is nothing, so a
        // file with neither has no subtitle. A size of 0 counts as present and is shown.
        if (!byteSize) {
            return description;
        }
        const QString size = byteCountText(*byteSize);
        return description ? *description + PartSeparator + size : size;
    }
    case AttachmentKind::link:
        return QUrl(url).isValid() ? displayHost(url) : std::nullopt;
    }
    // Reached only if kind holds a value outside the enum; both cases above return.
    return std::nullopt;
}

// Has to stay in step with the members compared by the defaulted operator==, so that attachments
// differing in one field usually get different hashes.
size_t qHash(const Attachment &a, size_t seed)
{
    return qHashMulti(seed, a.id, a.userId, a.taskId, a.url, a.title, hashOptional(a.faviconURL), toWire(a.kind),
                      hashOptional(a.storagePath), hashOptional(a.contentType), hashOptional(a.byteSize),
                      hashOptional(a.width), hashOptional(a.height), a.createdBy, a.createdAt);
}

QJsonObject AttachmentPatch::toJson() const
{
    QJsonObject json;
    json.insert(KeyTitle, title);
    // The null is written on purpose, unlike the optional fields of Attachment::toJson: leaving
    // the key out would not tell the receiver to clear the icon.
    json.insert(KeyFaviconURL, json::valueOrNull(faviconURL));
    return json;
}

bool isHostedFile(const Attachment &attachment)
{
    if (attachment.kind != AttachmentKind::file) {
        return false;
    }
    // The closing slash is part of the prefix, so an address that goes on with "files-old/" does
    // not match.
    const QString prefix =
        SiteLinks::appendingPath(SiteLinks::agentAPIURL(), QStringLiteral("files")).toString() + u'/';
    return attachment.url.startsWith(prefix, Qt::CaseSensitive);
}

// Families are matched by prefix, including the slash, and single types by the whole text, so
// "text/html" gives "doc.text" but "application/pdf" followed by a parameter gives the plain
// "doc". The attachment's kind is not consulted.
QString symbolForMIME(const Attachment &attachment)
{
    if (!attachment.contentType) {
        return QStringLiteral("doc");
    }
    const QString &type = *attachment.contentType;
    if (type.startsWith(QLatin1StringView("image/"))) {
        return QStringLiteral("photo");
    }
    if (type.startsWith(QLatin1StringView("video/"))) {
        return QStringLiteral("film");
    }
    if (type.startsWith(QLatin1StringView("audio/"))) {
        return QStringLiteral("waveform");
    }
    if (type.startsWith(QLatin1StringView("text/"))) {
        return QStringLiteral("doc.text");
    }
    if (type == QLatin1StringView("application/pdf")) {
        return QStringLiteral("doc.richtext");
    }
    if (type == QLatin1StringView("application/zip") || type == QLatin1StringView("application/x-tar") ||
        type == QLatin1StringView("application/gzip")) {
        return QStringLiteral("doc.zipper");
    }
    if (type == QLatin1StringView("application/json")) {
        return QStringLiteral("curlybraces");
    }
    return QStringLiteral("doc");
}

std::optional<QString> displayHost(const QString &url)
{
    const QString text = url.trimmed();
    const QUrl parsed(text);
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> written = writtenHost(text);
    if (written && written->compare(host, Qt::CaseInsensitive) == 0) {
        host = *written;
    }
    return withoutWww(host);
}

std::optional<QString> displayHost(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    return withoutWww(host);
}

} // namespace tandro
