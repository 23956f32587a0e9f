// The progress row of one file upload, shown under its task while the file is prepared and sent.
#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

struct FileUpload
{
    QUuid id;
    QUuid taskId;
    QString fileName;
    QString contentType;
    std::optional<qint64> byteCount; // known once the file is prepared
    double fraction = 0;             // 0 to 1
    bool isPreparing = true;

    bool operator==(const FileUpload &) const = default;
};

} // namespace tandro
