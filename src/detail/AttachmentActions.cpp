/*
 * Carries out the link field's submission, copying an address and opening an attachment, reporting
 * back through the detail's state, the Store or the clipboard. Opening forks on isPhoto: a picture
 * goes through previewFileURL and ends as the state's preview file, while the rest is resolved and
 * handed to openExternalLink. Both fetches are coroutines that can outlive the call, so they hold
 * copies of the attachment and sources, and the photo one a guarded pointer to the state.
 */
#include "detail/AttachmentActions.h"

#include "detail/DetailViewState.h"
#include "platform/Async.h"
#include "store/LinkPreview.h"
#include "store/SignedURLCache.h"
#include "store/Store.h"
#include "ui/ExternalLink.h"

#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>

namespace tandro {

bool AttachmentActions::submitLink(DetailViewState &state)
{
    const std::optional<QUrl> url = normalizedLink(state.linkText());
    if (!url) {
        state.refuse();
        return false;
    }
    if (Store *store = state.store()) {
        store->addLink(*url, state.boundTask());
    }
    state.setLinkText(QString());
    state.setAddingLink(false);
    return true;
}

void AttachmentActions::copyAttachmentLink(const Attachment &attachment, QClipboard &clipboard)
{
    // Strict parsing rejects a malformed address instead of repairing it. The scheme test also
    // drops a relative one: "example.com/a" parses as a valid path without a scheme.
    const QUrl url(attachment.url, QUrl::StrictMode);
    if (attachment.url.trimmed().isEmpty() || !url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    clipboard.clear();
    clipboard.setText(url.toString(QUrl::FullyEncoded));
}

bool AttachmentActions::isPhoto(const Attachment &attachment)
{
    // For a file the stored content type decides, not the title's extension; without a type it is
    // no photo.
    if (attachment.kind == AttachmentKind::file) {
        return attachment.contentType && attachment.contentType->startsWith(QLatin1String("image/"));
    }
    return attachment.isImageLink();
}

PreviewSources AttachmentActions::defaultSources(Store &store)
{
    PreviewSources sources;
    sources.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    sources.resolve = [store = QPointer(&store)](Attachment attachment) -> QCoro::Task<std::optional<QUrl>> {
        if (store == nullptr) {
            co_return std::nullopt;
        }
        co_return co_await SignedURLCache::shared().resolve(store->client(), attachment);
    };
    sources.download = [](QUrl url) { return downloadCached(previewNetwork(), url, ImageByteLimit); };
    return sources;
}

void AttachmentActions::openAttachment(DetailViewState &state, const Attachment &attachment,
                                       const PreviewSources &sources)
{
    if (isPhoto(attachment)) {
        openPhoto(state, attachment, sources);
        return;
    }
    TaskHandle::start([attachment, sources](CancelToken) -> QCoro::Task<> {
        if (const std::optional<QUrl> url = co_await sources.resolve(attachment)) {
            openExternalLink(*url);
        }
    });
}

void AttachmentActions::openPhoto(DetailViewState &state, const Attachment &attachment, const PreviewSources &sources)
{
    // The id set below doubles as the busy mark, so a click on another photo is ignored until the
    // running fetch clears it.
    if (state.openingPhoto()) {
        return;
    }
    state.setOpeningPhoto(attachment.id);
    TaskHandle::start([state = QPointer(&state), attachment, sources](CancelToken) -> QCoro::Task<> {
        const std::optional<QUrl> file = co_await previewFileURL(attachment, sources);
        if (state == nullptr) {
            co_return;
        }
        // Cleared on success and failure alike; left set, it would block later photos.
        state->setOpeningPhoto(std::nullopt);
        if (file) {
            state->setPreviewFile(file);
            co_return;
        }
        const std::optional<QUrl> url = co_await sources.resolve(attachment);
        if (url) {
            openExternalLink(*url);
        } else if (state != nullptr && state->store() != nullptr) {
            // The state is tested again because resolving suspended a second time.
            state->store()->setErrorMessage(PhotoFailure);
        }
    });
}

} // namespace tandro
