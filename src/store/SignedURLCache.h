// The addresses attachments open at. Files kept by the web API lie in a private bucket and open through signed URLs
// valid for an hour; they are kept per storage path and reused while more than 5 minutes remain. Anything else opens
// at its own address, but only an http or https one: rows come from other devices and agents, so a `file:` or other
// scheme is never opened from them.
#pragma once

#include "model/Attachment.h"
#include "platform/Async.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tandro {

class BackendClient;

// Main thread only.
class SignedURLCache
{
public:
    static constexpr int LifetimeSeconds = 3600;
    static constexpr int ReuseMarginSeconds = 300;
    static inline const QString Bucket = QStringLiteral("task-files-locked");

    // The process's cache; `now` tells the time (the test clock in tests).
    static SignedURLCache &shared();
    explicit SignedURLCache(std::function<QDateTime()> now = {});

    // A URL to open without a request, or nothing: a fresh signed URL for a hosted file, else the attachment's own
    // http(s) address.
    std::optional<QUrl> cached(const Attachment &attachment) const;
    // The same, asking the backend for a signed URL when none is fresh; nothing when that fails.
    QCoro::Task<std::optional<QUrl>> resolve(BackendClient &client, Attachment attachment,
                                             CancelToken token = CancelToken());
    // Forgets every URL: signed URLs are the signed-out user's and must not serve the next one.
    void clear();

private:
    struct Entry
    {
        QUrl url;
        QDateTime expiresAt;
    };
    QDateTime now() const;

    std::function<QDateTime()> m_now;
    QHash<QString, Entry> m_entries;
};

// The attachment's own address when it may be opened: http or https with a host.
std::optional<QUrl> openableURL(const QString &text);

} // namespace tandro
