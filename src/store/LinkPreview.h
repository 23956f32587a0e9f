// Link attachments: deciding whether typed text is a web link, and asking the agent API for a link's title and
// icon.
#pragma once

#include "platform/Async.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tandro {

class BackendClient;

struct LinkPreview
{
    QString url;
    QString title;
    std::optional<QString> faviconURL;

    bool operator==(const LinkPreview &) const = default;

    // "url" and "title" required; "favicon_url" absent or null gives none. DecodeError otherwise.
    static LinkPreview fromJson(const QJsonObject &json);
};

// The typed text as an http(s) URL with a dotted host ("https://" put in front when it names no scheme), or
// nothing.
std::optional<QUrl> normalizedLink(const QString &text);

inline constexpr std::chrono::seconds LinkPreviewTimeout{25};

// GET "preview?url=<link>" with the bearer; only an answer of exactly 200 counts.
QCoro::Task<LinkPreview> fetchLinkPreview(BackendClient &client, QUrl link, CancelToken token = CancelToken());

} // namespace tandro
