// The registry of file types that attachments ask which extensions and MIME types name which types, whether a
// type is a picture, and how a type is described to the user. The system registry answers from the shared MIME
// database; tests install a fixed one so results do not depend on the machine.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tandro {

struct FileType
{
    QString mimeType;    // the canonical name, such as "image/png"
    QString description; // localized, as the registry writes it; may be empty
    bool isImage = false;

    bool operator==(const FileType &) const = default;
};

// Read-only and safe on any thread.
class FileTypeRegistry
{
public:
    virtual ~FileTypeRegistry() = default;

    // The registered type of files with this filename extension (without the dot), or nothing when none is.
    virtual std::optional<FileType> typeForExtension(QStringView extension) const = 0;
    // The registered type of a MIME type (exact name or alias), or nothing when it is not registered.
    virtual std::optional<FileType> typeForMimeType(QStringView mimeType) const = 0;

    // The shared MIME database (QMimeDatabase), with descriptions in the user's locale.
    static const FileTypeRegistry &system();
};

} // namespace tandro
