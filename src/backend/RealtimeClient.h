// The realtime connection (Phoenix protocol 2 over a websocket): channels with row-change registrations, joins
// and leaves with time-outs, the heartbeat, reconnection with a cap on attempts, token updates and the idle
// disconnect.
#pragma once

#include "backend/BackendConfig.h"
#include "backend/RealtimeChannel.h"
#include "platform/Async.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace tandro {

// Lives on the thread that made it (the main thread in the app), where the socket and every timer run; channels
// hop there for their work, and setAuth()/disconnect() may be called from anywhere.
//
// The socket opens when the first channel subscribes and closes 50 s after the last channel is gone. A heartbeat
// goes out every 25 s; one left unanswered by the next beat counts as a dead connection. After a lost connection
// the client reconnects 7 s later and rejoins its channels, at most 5 times in a row; then it gives the channels
// up (their streams end; what their owners do then is in RealtimeChannel.h). Joins and leaves wait 10 s for their
// reply. All times run on `clock`.
class RealtimeClient final : public QObject
{
    Q_OBJECT

public:
    // Gives the access token a join should carry (renewed when it is about to expire); none when signed out.
    using TokenProvider = std::function<QCoro::Task<std::optional<QString>>(CancelToken)>;

    RealtimeClient(BackendConfig config, SteadyClock &clock, TokenProvider tokenProvider, QObject *parent = nullptr);
    ~RealtimeClient() override;

    // A new channel named `name` (topic "realtime:<name>"). A channel of the same name that is still around
    // keeps working until it is left; change messages of the topic go to the newest joined one. Any thread may
    // call it, and it never waits for the client's thread: the channel is in channels() when it returns.
    std::shared_ptr<RealtimeChannel> channel(const QString &name);
    // The channels made and not yet ended, oldest first; any thread.
    std::vector<std::shared_ptr<RealtimeChannel>> channels() const;

    // A new access token for the joined channels (sent to each as an "access_token" message); none forgets it.
    void setAuth(std::optional<QString> accessToken);
    // Closes the socket and ends every channel: the session is gone.
    void disconnectAll();

    bool isConnected() const;
    // The websocket address: .../realtime/v1/websocket?apikey=<key>&vsn=2.0.0. Holds the key: never log it.
    QUrl socketURL() const;

private:
    friend class RealtimeChannel;

    QCoro::Task<> join(std::shared_ptr<RealtimeChannel> channel, CancelToken token);
    QCoro::Task<> leave(std::shared_ptr<RealtimeChannel> channel, CancelToken token);
    QCoro::Task<> sendJoinWithToken(std::shared_ptr<RealtimeChannel> channel);

    void ensureConnected();
    void closeSocket();
    void onConnected();
    void onSocketClosed();
    void onText(const QString &text);
    void onJoinReply(const std::shared_ptr<RealtimeChannel> &channel, const QString &joinRef, const QString &status,
                     const QJsonObject &response);
    void onJoinTimeout(const std::shared_ptr<RealtimeChannel> &channel);
    void rejoinLater(const std::shared_ptr<RealtimeChannel> &channel);
    void finishLeave(const std::shared_ptr<RealtimeChannel> &channel);
    // The channel is over: it stops wanting to be joined, its waiters fail with `error`, its streams end.
    void endChannel(const std::shared_ptr<RealtimeChannel> &channel, std::exception_ptr error);
    void deliverChanges(const std::shared_ptr<RealtimeChannel> &channel, const QJsonObject &payload);
    void heartbeat();
    void scheduleHeartbeat();
    void scheduleIdleDisconnect();
    void applyAuth(std::optional<QString> accessToken);

    using ReplyHandler = std::function<void(const QString &status, const QJsonObject &response)>;
    // Sends one frame when connected (dropped otherwise); `onReply` gets the phx_reply to `ref`, or status
    // "closed" when the socket goes first.
    void push(const QString &joinRef, const QString &ref, const QString &topic, const QString &event,
              const QJsonObject &payload, ReplyHandler onReply = nullptr);
    QString nextRef();
    std::shared_ptr<RealtimeChannel> channelForMessage(const QJsonValue &joinRef, const QString &topic) const;
    bool hasChannels() const;
    void forget(const std::shared_ptr<RealtimeChannel> &channel);
    // Leaves without waiting for the server's answer, dropping a join reply still awaited; nothing when the socket is
    // down or the channel never sent a join.
    void sendLeave(const std::shared_ptr<RealtimeChannel> &channel);

    // Replaces `timer` by one that runs `fire` after `delay` on `m_clock`; the handle is 0 again once it has fired.
    void restartTimer(quint64 &timer, Nanoseconds delay, std::function<void()> fire);
    // The same for one of a channel's timers; `fire` runs only while the channel is still around.
    using ChannelWork = std::function<void(const std::shared_ptr<RealtimeChannel> &)>;
    void restartChannelTimer(const std::shared_ptr<RealtimeChannel> &channel, quint64 RealtimeChannel::*timer,
                             Nanoseconds delay, ChannelWork fire);
    void unschedule(quint64 &timer);

    const BackendConfig m_config;
    SteadyClock &m_clock;
    const TokenProvider m_tokenProvider;
    const CancelToken m_lifetime;

    QWebSocket *m_socket = nullptr;
    std::atomic<bool> m_connected{false};
    bool m_closingOnPurpose = false;
    int m_failedAttempts = 0;
    quint64 m_ref = 0;
    std::optional<QString> m_pendingHeartbeat;
    std::optional<QString> m_accessToken;
    std::map<QString, ReplyHandler> m_replyHandlers;

    mutable QMutex m_channelsMutex; // channel() and channels() run on any thread
    std::vector<std::shared_ptr<RealtimeChannel>> m_channels;

    quint64 m_heartbeatTimer = 0;
    quint64 m_reconnectTimer = 0;
    quint64 m_idleTimer = 0;
};

} // namespace tandro
