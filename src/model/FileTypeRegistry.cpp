// The system file-type registry on the shared MIME database.
#include "model/FileTypeRegistry.h"

#include <QMimeDatabase>
#include <QMimeType>

namespace tandro {
namespace {

// Answers questions about file types from Qt's shared MIME database. Both lookups find a
// QMimeType, turn away what does not count as registered and pass the rest to fileType, which
// copies the name and description and asks isImageType. A type is a picture when its own name or
// an ancestor's starts with "image/", so one named under another family but derived from a picture
// type counts too.
bool isImageType(const QMimeType &type)
{
    if (type.name().startsWith(QLatin1StringView("image/"))) {
        return true;
    }
    for (const QString &ancestor : type.allAncestors()) {
        if (ancestor.startsWith(QLatin1StringView("image/"))) {
            return true;
        }
    }
    return false;
}

FileType fileType(const QMimeType &type)
{
    return FileType{type.name(), type.comment(), isImageType(type)};
}

class MimeDatabaseRegistry final : public FileTypeRegistry
{
public:
    std::optional<FileType> typeForExtension(QStringView extension) const override
    {
        if (extension.isEmpty()) {
            return std::nullopt;
        }
        QMimeDatabase database;
        // Matching by a made-up name looks at the glob patterns only, never at a file's contents.
        const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("file.") + extension);
        // An extension registered only as the default type, application/octet-stream, counts as
        // unknown, because that type says nothing about the content.
        if (types.isEmpty() || !types.first().isValid() || types.first().isDefault()) {
            return std::nullopt;
        }
        return fileType(types.first());
    }

    std::optional<FileType> typeForMimeType(QStringView mimeType) const override
    {
        QMimeDatabase database;
        // Unlike the extension lookup, this one accepts application/octet-stream when it is asked
        // for by name.
        const QMimeType type = database.mimeTypeForName(mimeType.toString());
        if (!type.isValid()) {
            return std::nullopt;
        }
        return fileType(type);
    }
};

} // namespace

const FileTypeRegistry &FileTypeRegistry::system()
{
    // Built on the first call, which C++ makes thread-safe for a local static, and kept until the
    // program exits.
    static const MimeDatabaseRegistry registry;
    return registry;
}

} // namespace tandro
