// Link previews for the agent API: the title and icon of a web page the user attached. The service fetches pages
// the user names, so it refuses what would let a link reach inside the machine or its network: only http and
// https, never a loopback, private, link-local or unique-local address (checked on the resolved address, which is
// the one connected to, and again on every redirect), at most 3 redirects, 10 s and 1 MiB in all.
#pragma once

#include "service/HttpRouter.h"
#include "service/Outbound.h"
#include "service/RateLimiter.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

namespace tandro::service {

// The title and icon of an HTML page: the text of its <title> (entities decoded, white space collapsed, nothing
// when it has none) and the first <link rel="...icon..."> address resolved against `pageUrl`, else
// "/favicon.ico" of the page's origin.
struct PageSummary
{
    QString title;
    QString iconUrl;
};
PageSummary summarizePage(const QByteArray &html, const QUrl &pageUrl);

class Previews
{
public:
    static constexpr int MaxRedirects = 3;
    static constexpr qint64 MaxBytes = 1024 * 1024;
    static constexpr std::chrono::seconds TimeLimit{10};

    // `loopbackPort`: tests only, a port on which loopback addresses may be fetched (0: none).
    explicit Previews(quint16 loopbackPort);
    ~Previews();

    void install(HttpRouter &router);
    void pruneLimits();

private:
    void preview(const RouteRequest &request, const HttpResponder &responder);

    quint16 m_loopbackPort;
    std::unique_ptr<QObject> m_fetches; // parent of the fetches under way
    RateLimiter m_limits;
};

} // namespace tandro::service
