// Fetching a page for its preview through the service's outbound requests, which connect only to the address that
// was checked.
#include "service/Previews.h"

#include "service/AgentApi.h"
#include "service/Timestamp.h"

#include "service/Outbound.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace tandro::service {
namespace {

// Answers a signed-in user's request for a link preview with the page's title and icon address as
// JSON. preview checks the link and the caller's rate limit, then starts an outbound fetch; when
// that ends, previewAnswer turns its status, failure and body into a page object or an error.
// summarizePage picks the title and icon out of the HTML with regular expressions, with attribute
// and decodeEntities reading the single values. The limiter counts fetches per user, and
// pruneLimits clears out its old entries.
constexpr qsizetype MaxTitleLength = 300;
constexpr int PreviewsPerMinute = 60;

// Goes over the text once and appends the gaps and replacements to a separate string, so decoded
// output isn't decoded again: "&amp;lt;" becomes "&lt;", not "<".
QString decodeEntities(QString text)
{
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        QString replacement = match.captured(0);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                                         : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and numbers past the end of Unicode are not characters; such an
            // entity stays in the text as it was written. "&#x41;" is read as hexadecimal 41 and
            // gives "A".
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t c = code;
                replacement = QString::fromUcs4(&c, 1);
            }
        } else {
            static const QHash<QString, QString> named{
                {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
                {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
                {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")}};
            // Names are looked up in lower case, so "&AMP;" works too; an unknown name falls back
            // to the entity's own text.
            replacement = named.value(name.toLower(), replacement);
        }
        out += replacement;
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The value of attribute `name` in the text of one tag.
QString attribute(const QString &tag, const QString &name)
{
    // The white space required before the name keeps "data-href" from being taken for "href". The
    // three groups hold a double-quoted, a single-quoted and an unquoted value.
    const QRegularExpression pattern(
        QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(tag);
    if (!match.hasMatch()) {
        return QString();
    }
    for (int i = 1; i <= 3; ++i) {
        // A group that took no part in the match starts at -1. Testing the start rather than the
        // text lets an empty value such as href="" count as found.
        if (match.capturedStart(i) >= 0) {
            return decodeEntities(match.captured(i));
        }
    }
    return QString();
}

// The preview of a fetched page, or the refusal that says why there is none.
HttpResponse previewAnswer(const QUrl &original, const OutboundAnswer &answer)
{
    using Failure = OutboundAnswer::Failure;
    // A page that never ends gives what came in time.
    if (answer.status == 200 && answer.failure != Failure::unreadable) {
        const QByteArray type = answer.header("content-type").toLower();
        // A page that names no content type is tried as HTML. Other types skip the summary, so
        // their answer has the host as its title and no icon.
        const bool html = type.isEmpty() || type.startsWith("text/html") || type.startsWith("application/xhtml");
        PageSummary summary;
        if (html) {
            summary = summarizePage(answer.body, answer.url);
        }
        QJsonObject page{{QStringLiteral("url"), original.toString(QUrl::FullyEncoded)},
                         {QStringLiteral("title"), summary.title.isEmpty() ? original.host() : summary.title}};
        if (!summary.iconUrl.isEmpty()) {
            page.insert(QStringLiteral("favicon_url"), summary.iconUrl);
        }
        return HttpResponse::json(200, page);
    }
    switch (answer.failure) {
    case Failure::notWeb:
        return agentError(400, QStringLiteral("Only http and https links have previews."));
    case Failure::lookup:
        return agentError(502, QStringLiteral("That page's address couldn't be found."));
    case Failure::refusedAddress:
        return agentError(400, QStringLiteral("That address can't be previewed."));
    case Failure::unreadable:
        return agentError(502, QStringLiteral("That page's answer couldn't be read."));
    case Failure::tooManyRedirects:
        return agentError(502, QStringLiteral("That page redirects too often."));
    case Failure::timeout:
        // With status 0 no answer had begun. A timeout after some status other than 200 gets the
        // general message below.
        if (answer.status == 0) {
            return agentError(502, QStringLiteral("That page took too long to answer."));
        }
        break;
    case Failure::none:
    case Failure::connection:
        break;
    }
    return agentError(502, QStringLiteral("That page couldn't be fetched."));
}

} // namespace

PageSummary summarizePage(const QByteArray &html, const QUrl &pageUrl)
{
    const QString text = QString::fromUtf8(html);
    PageSummary summary;
    // The lazy group stops at the first closing tag, and the dot also matches line breaks, so a
    // title spread over several lines is found whole.
    static const QRegularExpression title(QStringLiteral("<title[^>]*>(.*?)</title"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch match = title.match(text); match.hasMatch()) {
        // Entities are decoded before white space is collapsed, so a line break written as "&#10;"
        // is collapsed as well. The cut to 300 comes last and so counts the finished text.
        summary.title = decodeEntities(match.captured(1)).simplified().left(MaxTitleLength);
    }
    static const QRegularExpression link(QStringLiteral("<link\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    auto links = link.globalMatch(text);
    while (links.hasNext() && summary.iconUrl.isEmpty()) {
        const QString tag = links.next().captured(0);
        // The attribute is compared word by word: "shortcut icon" counts as an icon, while
        // "apple-touch-icon" is a different word and doesn't.
        const QStringList rel = attribute(tag, QStringLiteral("rel")).toLower().split(u' ', Qt::SkipEmptyParts);
        const QString href = attribute(tag, QStringLiteral("href")).trimmed();
        if (rel.contains(QStringLiteral("icon")) && !href.isEmpty()) {
            // On a page at path /a/b, an href of "i.png" resolves to /a/i.png and "/i.png" to
            // /i.png. If the result isn't a web address, the loop goes on to the next link tag.
            const QUrl icon = pageUrl.resolved(QUrl(href));
            if (isWebUrl(icon)) {
                summary.iconUrl = icon.toString(QUrl::FullyEncoded);
            }
        }
    }
    if (summary.iconUrl.isEmpty()) {
        // Built from the scheme, host and port alone, so user info, query and fragment of the
        // page's address stay out of the icon's.
        QUrl origin;
        origin.setScheme(pageUrl.scheme());
        origin.setHost(pageUrl.host());
        origin.setPort(pageUrl.port());
        origin.setPath(QStringLiteral("/favicon.ico"));
        summary.iconUrl = origin.toString(QUrl::FullyEncoded);
    }
    return summary;
}

Previews::Previews(quint16 loopbackPort)
    : m_loopbackPort(loopbackPort)
    , m_fetches(std::make_unique<QObject>())
    , m_limits(PreviewsPerMinute, std::chrono::seconds(60))
{}

Previews::~Previews() = default;

void Previews::install(HttpRouter &router)
{
    AgentApi::table(router).add(
        {.method = "GET",
         .path = QStringLiteral("/preview"),
         .handler = [this](RouteRequest request, HttpResponder responder) { preview(request, responder); }});
}

void Previews::pruneLimits()
{
    m_limits.prune(nowMicros());
}

void Previews::preview(const RouteRequest &request, const HttpResponder &responder)
{
    const QString text = request.http.queryValue(u"url").value_or(QString());
    const QUrl url(text, QUrl::StrictMode);
    // These checks come before the limiter, so a link refused here uses up none of the caller's
    // previews.
    if (text.size() > 16 * 1024 || !isWebUrl(url)) {
        responder.respond(agentError(400, QStringLiteral("Only http and https links have previews.")));
        return;
    }
    const Micros now = nowMicros();
    if (!m_limits.allows(request.caller.userId, now)) {
        responder.respond(agentError(429, QStringLiteral("Too many previews at once. Try again in a minute.")));
        return;
    }
    // Noted only once the request is let through; refused tries don't lengthen the wait. After 60
    // previews within a minute the next is refused until the oldest is 60 seconds old.
    m_limits.note(request.caller.userId, now);
    OutboundRequest fetch;
    fetch.url = url;
    fetch.headers = {{"User-Agent", "Tandro link preview"},
                     {"Accept", "text/html,application/xhtml+xml"},
                     {"Accept-Encoding", "identity"}};
    // The port is captured by value, so the check doesn't reach back into this object. A port of 0
    // switches the loopback exception off.
    fetch.allowAddress = [loopbackPort = m_loopbackPort](const QHostAddress &address, quint16 port) {
        return isPublicAddress(address) || (loopbackPort != 0 && address.isLoopback() && port == loopbackPort);
    };
    fetch.maxRedirects = MaxRedirects;
    fetch.timeLimit = TimeLimit;
    fetch.maxBodyBytes = MaxBytes;
    fetch.wantsBody = [](int status) { return status == 200; };
    sendOutbound(
        std::move(fetch),
        [responder, url](const OutboundAnswer &answer) { responder.respond(previewAnswer(url, answer)); },
        m_fetches.get());
}

} // namespace tandro::service
