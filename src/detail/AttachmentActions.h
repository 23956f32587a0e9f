// AttachmentActions: what the links and attachments section does: submitting the link field, copying a stored
// address, and opening an attachment: a picture in the in-app preview, anything else through its resolved web
// address. Each runs through the Store and the detail's state; the section only calls them.
#pragma once

#include "detail/AttachmentPreview.h"
#include "model/Attachment.h"

#include <QString>

class QClipboard;

namespace tandro {

class DetailViewState;
class Store;

class AttachmentActions
{
public:
    AttachmentActions() = delete;

    static inline const QString PhotoFailure = QStringLiteral("That photo couldn't be loaded.");

    // The field's text as a web address added as a link, the field emptied and closed; a refused address plays
    // the refusal sound and leaves the field open with its text. Whether it was added.
    static bool submitLink(DetailViewState &state);
    // The stored address (never a signed one) as plain text; an address that does not parse leaves the clipboard
    // as it was.
    static void copyAttachmentLink(const Attachment &attachment, QClipboard &clipboard);
    // A picture: a file of an "image/" type, or a link to a picture file.
    static bool isPhoto(const Attachment &attachment);
    // What opens an attachment by default: the signed-address cache over the Store's client, the app's cache
    // folder and the shared network access.
    static PreviewSources defaultSources(Store &store);
    // A picture to the preview (one fetch at a time); anything else to its resolved address, if any.
    static void openAttachment(DetailViewState &state, const Attachment &attachment, const PreviewSources &sources);
    static void openPhoto(DetailViewState &state, const Attachment &attachment, const PreviewSources &sources);
};

} // namespace tandro
