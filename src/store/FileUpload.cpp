// Upload status lines and the sentences of attaching failures.
#include "store/FileUpload.h"

#include "model/Attachment.h"

#include <cmath>

namespace tandro {

// Builds the status line from the row's current fields on each call, and the attaching failures
// through named factories, since the error's constructor is private.
QString FileUpload::statusText() const
{
    if (isPreparing) {
        return QStringLiteral("Preparing…");
    }
    // Rounded to the nearest whole percent, so a fraction of 0.996 already reads "100%" and 0.004
    // still reads "0%".
    const QString percent = QString::number(qint64(std::round(fraction * 100))) + u'%';
    return byteCount ? byteCountText(*byteCount) + QStringLiteral(" · ") + percent : percent;
}

AttachmentError AttachmentError::tooLarge(qint64 bytes)
{
    return AttachmentError(Kind::tooLarge,
                           QStringLiteral("That file is ") + byteCountText(bytes) + QStringLiteral(" — the limit is ") +
                               byteCountText(uploadByteLimit) + u'.',
                           bytes);
}

AttachmentError AttachmentError::uploadFailed(const QString &sentence)
{
    return AttachmentError(Kind::uploadFailed, sentence);
}

AttachmentError AttachmentError::unreadable()
{
    return AttachmentError(Kind::unreadable, QStringLiteral("That file couldn't be read."));
}

} // namespace tandro
