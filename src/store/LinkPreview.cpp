// Link normalisation and the preview request.
#include "store/LinkPreview.h"

#include "backend/BackendClient.h"
#include "platform/Json.h"
#include "platform/SiteLinks.h"

#include <QJsonDocument>

namespace tandro {

// normalizedLink decides without any request whether text is a web link; fetchLinkPreview sends a
// link under the session's token and hands the answer's JSON object to fromJson. Unsuitable text
// gives nothing, while a bad status or body throws.
LinkPreview LinkPreview::fromJson(const QJsonObject &json)
{
    LinkPreview preview;
    preview.url = json::requiredString(json, QLatin1StringView("url"));
    preview.title = json::requiredString(json, QLatin1StringView("title"));
    preview.faviconURL = json::optionalString(json, QLatin1StringView("favicon_url"));
    return preview;
}

std::optional<QUrl> normalizedLink(const QString &text)
{
    QString link = text.trimmed();
    if (link.isEmpty() || link.contains(u' ')) {
        return std::nullopt;
    }
    // Without a scheme, QUrl would read the typed host as a path, and the checks below would
    // refuse it.
    if (!link.contains(QStringLiteral("://"))) {
        link.prepend(QStringLiteral("https://"));
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") {
        return std::nullopt;
    }
    // The dot keeps a single word such as "milk", which has just become a host, from counting as a
    // link; "localhost" is refused too.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty() || !host.contains(u'.')) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<LinkPreview> fetchLinkPreview(BackendClient &client, QUrl link, CancelToken token)
{
    const AuthSession session = co_await client.auth().session(token);
    HttpRequest request;
    request.url = withQuery(SiteLinks::appendingPath(SiteLinks::agentAPIURL(), QStringLiteral("preview")),
                            {{QStringLiteral("url"), link.toString(QUrl::FullyEncoded)}});
    request.timeout = LinkPreviewTimeout;
    request.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    const HttpResponse response = co_await client.http().send(request, token);
    if (response.status != 200) {
        throw AppError(QStringLiteral("The server sent an answer Tandro couldn't read."));
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // A JSON array parses without an error, so the object test is needed as well: object() would
    // give an empty object for it.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw DecodeError(QStringLiteral("The link's preview isn't a JSON object."));
    }
    co_return LinkPreview::fromJson(document.object());
}

} // namespace tandro
