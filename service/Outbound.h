// Requests the service makes to addresses its users name (link previews, posts to URL routes): one HTTP/1.1
// exchange over a socket of our own, connected to the very address that was checked against the caller's policy,
// so no second name lookup can lead the request elsewhere. Bounded in time and in the size of the answer; redirects
// are followed only when asked, and each one is checked again. Lives on the service's worker thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

namespace tandro::service {

// Whether a page at `address` may be fetched: an address of the public internet.
bool isPublicAddress(const QHostAddress &address);
// An http or https address with a host.
bool isWebUrl(const QUrl &url);

struct OutboundRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers; // besides Host, Content-Length and Connection
    QByteArray body;
    // Whether the request may connect to `address` on `port`; every address a name resolves to must pass.
    std::function<bool(const QHostAddress &address, quint16 port)> allowAddress;
    int maxRedirects = 0; // 0: a redirect is the answer
    std::chrono::milliseconds timeLimit{10000};
    qint64 maxBodyBytes = 1024 * 1024; // more is cut off, and the answer ends there
    // Whether the body of an answer with `status` is read; when not, the answer ends with its head. Empty: always.
    std::function<bool(int status)> wantsBody;
};

struct OutboundAnswer
{
    enum class Failure {
        none,
        notWeb,           // not an http or https address (also where a redirect led)
        lookup,           // the name was not found
        refusedAddress,   // an address the policy refuses
        unreadable,       // a head too long to be HTTP
        tooManyRedirects, //
        connection,       // the connection failed or ended before a head came
        timeout,          // the time ran out (the head and body may still hold what came)
    };
    Failure failure = Failure::none;
    int status = 0; // 0: no head came
    QByteArray head;
    QByteArray body; // de-chunked
    QUrl url;        // the address that answered, after redirects

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when missing
};

// Starts `request` and calls `done` once, on this thread, with the answer. `parent` owns the exchange while it runs
// (deleting it drops the exchange without calling `done`).
void sendOutbound(OutboundRequest request, std::function<void(OutboundAnswer)> done, QObject *parent);

} // namespace tandro::service
