// Signed URLs of hosted files and the safe opening of other attachments.
#include "store/SignedURLCache.h"

#include "backend/BackendClient.h"
#include "platform/TimeContext.h"

namespace tandro {
namespace {

// A true answer also guarantees that `storagePath` holds a value, which `cached` and `resolve`
// rely on when they dereference it. A hosted file without a path is treated like any other
// attachment.
bool needsSigning(const Attachment &attachment)
{
    return isHostedFile(attachment) && attachment.storagePath.has_value();
}

} // namespace

std::optional<QUrl> openableURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

SignedURLCache &SignedURLCache::shared()
{
    static SignedURLCache cache;
    return cache;
}

SignedURLCache::SignedURLCache(std::function<QDateTime()> now)
    : m_now(std::move(now))
{}

QDateTime SignedURLCache::now() const
{
    return m_now ? m_now() : TimeContext::now();
}

std::optional<QUrl> SignedURLCache::cached(const Attachment &attachment) const
{
    if (!needsSigning(attachment)) {
        return openableURL(attachment.url);
    }
    const auto entry = m_entries.constFind(*attachment.storagePath);
    // A URL with exactly 300 seconds left already counts as stale, so one signed for 3600 seconds
    // is reused for less than 55 minutes.
    if (entry == m_entries.constEnd() || now().secsTo(entry->expiresAt) <= ReuseMarginSeconds) {
        return std::nullopt;
    }
    return entry->url;
}

// The attachment is taken by value because the coroutine still reads it after suspending; `client`
// is a reference and must live until the task ends.
QCoro::Task<std::optional<QUrl>> SignedURLCache::resolve(BackendClient &client, Attachment attachment,
                                                         CancelToken token)
{
    if (!needsSigning(attachment)) {
        co_return openableURL(attachment.url);
    }
    if (std::optional<QUrl> url = cached(attachment)) {
        co_return url;
    }
    try {
        const QUrl url =
            co_await client.storage(Bucket).createSignedUrl(*attachment.storagePath, LifetimeSeconds, token);
        m_entries.insert(*attachment.storagePath, Entry{url, now().addSecs(LifetimeSeconds)});
        co_return url;
    } catch (const std::exception &) {
        // A failed request leaves no new entry, so the next call asks again.
        co_return std::nullopt;
    }
}

void SignedURLCache::clear()
{
    m_entries.clear();
}

} // namespace tandro
