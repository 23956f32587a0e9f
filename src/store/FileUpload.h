// The progress row of one file upload, shown under its task while the file is prepared and sent, and the failures
// of attaching a file.
#pragma once

#include "platform/Errors.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// The largest file that is uploaded: 25 MiB.
inline constexpr qint64 uploadByteLimit = 26214400;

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

    // "Preparing…" while preparing; else the percentage done, after the size when it is known ("1.5 MB · 100%").
    QString statusText() const;
};

// A failure of attaching a file; its message is the sentence shown.
class AttachmentError : public AppError
{
public:
    enum class Kind { tooLarge, uploadFailed, unreadable };

    static AttachmentError tooLarge(qint64 bytes);
    static AttachmentError uploadFailed(const QString &sentence);
    static AttachmentError unreadable();

    Kind kind() const { return m_kind; }
    qint64 bytes() const { return m_bytes; }

private:
    AttachmentError(Kind kind, const QString &sentence, qint64 bytes = 0)
        : AppError(sentence)
        , m_kind(kind)
        , m_bytes(bytes)
    {}

    Kind m_kind;
    qint64 m_bytes;
};

} // namespace tandro
