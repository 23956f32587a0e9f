// The realtime socket, its channels and their messages.
#include "backend/RealtimeClient.h"

#include "backend/BackendErrors.h"
#include "backend/Http.h"
#include "platform/JsonKeys.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QWebSocket>

#include <algorithm>

// Runs one websocket that many channels share, and turns the server's row-change messages into
// queues their listeners read. subscribe() and unsubscribe() hop to the client's thread, where
// join() and leave() keep the channel's state and wait on shared outcomes that replies, timers or
// a lost socket settle. Incoming text goes through onText(), which hands replies to the handler
// stored under their ref and other events to the matching channel. A dropped connection puts
// wanted channels back to subscribing, and onConnected() joins them again. Ended channels pass
// through endChannel() once, and the socket closes some time after the last one is gone.
Q_LOGGING_CATEGORY(lcRealtime, "tandro.backend.realtime")

namespace tandro {
namespace {

constexpr QLatin1StringView EventJoin("phx_join");
constexpr QLatin1StringView EventLeave("phx_leave");
constexpr QLatin1StringView EventReply("phx_reply");
constexpr QLatin1StringView EventClose("phx_close");
constexpr QLatin1StringView EventError("phx_error");
constexpr QLatin1StringView EventChanges("postgres_changes");
constexpr QLatin1StringView EventSystem("system");
constexpr QLatin1StringView EventHeartbeat("heartbeat");
constexpr QLatin1StringView EventAccessToken("access_token");
constexpr QLatin1StringView PhoenixTopic("phoenix");
constexpr QLatin1StringView StatusOk("ok");
constexpr QLatin1StringView StatusClosed("closed"); // our own word for "the socket went before the reply came"

constexpr QLatin1StringView KeyConfig("config");
constexpr QLatin1StringView KeyBroadcast("broadcast");
constexpr QLatin1StringView KeyAck("ack");
constexpr QLatin1StringView KeySelf("self");
constexpr QLatin1StringView KeyPresence("presence");
constexpr QLatin1StringView KeyKey("key");
constexpr QLatin1StringView KeyPostgresChanges("postgres_changes");
constexpr QLatin1StringView KeyPrivate("private");
constexpr QLatin1StringView KeySchema("schema");
constexpr QLatin1StringView KeyTable("table");
constexpr QLatin1StringView KeyFilter("filter");
constexpr QLatin1StringView KeyIds("ids");
constexpr QLatin1StringView KeyCommitTimestamp("commit_timestamp");
constexpr QLatin1StringView KeyColumns("columns");
constexpr QLatin1StringView KeyRecord("record");
constexpr QLatin1StringView KeyOldRecord("old_record");
constexpr QLatin1StringView KeyReason("reason");
constexpr QLatin1StringView KeyExtension("extension");

// A missing value or one of another type becomes a null QString, which compares equal to an empty
// one. Comparisons in this code rely on that.
QString stringOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

// Accepts an id as a JSON number or as a string of digits, so 42 and "42" give the same id. A
// string such as "4x" fails toLongLong and yields no id instead of 0.
std::optional<qint64> bindingId(const QJsonValue &value)
{
    if (value.isDouble()) {
        return value.toInteger();
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().toLongLong(&ok);
        if (ok) {
            return id;
        }
    }
    return std::nullopt;
}

// The server echoes each registration; event words compare without case, missing and empty are the same.
bool sameBinding(const PostgresChangeFilter &ours, const QJsonObject &theirs)
{
    return stringOf(theirs.value(KeyEvent)).compare(ChangeEventWords.text(ours.event), Qt::CaseInsensitive) == 0 &&
           stringOf(theirs.value(KeySchema)) == ours.schema && stringOf(theirs.value(KeyTable)) == ours.table &&
           stringOf(theirs.value(KeyFilter)) == ours.filter;
}

// What waiters on a channel get when it ends without a refusal: it was left, closed or given up.
std::exception_ptr closedError()
{
    return std::make_exception_ptr(RealtimeError(RealtimeError::Kind::closed, QString()));
}

// A free coroutine, so the client, channel and token are parameters kept in its own frame and
// outlive the lambda that started it. The QPointer is tested on arrival because the client may be
// destroyed before the work gets its turn. The true result only gives runOnThreadOf<bool> a value
// to carry.
QCoro::Task<bool> joinOn(QPointer<RealtimeClient> client, std::shared_ptr<RealtimeChannel> channel, CancelToken token,
                         QCoro::Task<> (RealtimeClient::*work)(std::shared_ptr<RealtimeChannel>, CancelToken))
{
    if (!client) {
        throw RealtimeError(RealtimeError::Kind::closed, QString());
    }
    co_await ((*client).*work)(std::move(channel), std::move(token));
    co_return true;
}

} // namespace

// --- ChangeMessage ---

std::optional<ChangeMessage> ChangeMessage::fromData(const QJsonObject &data)
{
    const std::optional<ChangeEvent> type = ChangeEventWords.fromWord(stringOf(data.value(KeyType)));
    // An event of "all" makes sense in a filter but not as the type of one change, so it is
    // rejected like an unknown word. Other missing fields only come out empty.
    if (!type || *type == ChangeEvent::all) {
        return std::nullopt;
    }
    ChangeMessage message;
    message.type = *type;
    message.schema = stringOf(data.value(KeySchema));
    message.table = stringOf(data.value(KeyTable));
    message.commitTimestamp = stringOf(data.value(KeyCommitTimestamp));
    message.columns = data.value(KeyColumns).toArray();
    message.record = data.value(KeyRecord).toObject();
    message.oldRecord = data.value(KeyOldRecord).toObject();
    message.errors = data.value(KeyErrors);
    return message;
}

// --- RealtimeChannel ---

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name)
    : m_name(std::move(name))
    , m_client(client)
{}

// Register filters before subscribe(): the join sends the list as it stands, and onJoinReply()
// compares the server's answer with it entry by entry. A filter added while a join is under way
// makes the counts differ and ends the channel. The queue returned and the one stored must be the
// same stream, because deliverChanges() pushes into the stored one.
AsyncQueue<ChangeMessage> RealtimeChannel::onPostgresChanges(PostgresChangeFilter filter)
{
    QMutexLocker locker(&m_mutex);
    Binding binding{std::move(filter), AsyncQueue<ChangeMessage>(), std::nullopt};
    m_bindings.push_back(binding);
    return binding.queue;
}

// Throws a closed error when the client is already gone. Otherwise it resumes after join() has
// finished on the client's thread, with any error passed on.
QCoro::Task<> RealtimeChannel::subscribe(CancelToken token)
{
    const QPointer<RealtimeClient> client = m_client;
    if (!client) {
        throw RealtimeError(RealtimeError::Kind::closed, QString());
    }
    // The shared pointer travels with the work, so the channel stays alive even if the caller
    // drops its own while the join is pending.
    std::shared_ptr<RealtimeChannel> self = shared_from_this();
    const auto work = [client, self, token] { return joinOn(client, self, token, &RealtimeClient::join); };
    co_await runOnThreadOf<bool>(client.data(), work);
}

QCoro::Task<> RealtimeChannel::unsubscribe(CancelToken token)
{
    const QPointer<RealtimeClient> client = m_client;
    // With no client there is no connection to leave, so this counts as done, whereas subscribe()
    // fails in the same case.
    if (!client) {
        co_return;
    }
    std::shared_ptr<RealtimeChannel> self = shared_from_this();
    const auto work = [client, self, token] { return joinOn(client, self, token, &RealtimeClient::leave); };
    co_await runOnThreadOf<bool>(client.data(), work);
}

// A new listener first gets the current status, then each later change. Both steps happen under
// m_mutex, which setStatus() also takes, so no change can slip in between unseen.
AsyncQueue<ChannelStatus> RealtimeChannel::statusChanges()
{
    AsyncQueue<ChannelStatus> queue;
    QMutexLocker locker(&m_mutex);
    queue.push(m_status.load());
    // endChannel() sets m_finished under this mutex before it calls closeStreams(). A queue made
    // earlier is therefore in the list and gets closed there, and one made later is closed here;
    // neither leaves its reader waiting forever.
    if (m_finished) {
        queue.close();
    } else {
        m_statusQueues.push_back(queue);
    }
    return queue;
}

void RealtimeChannel::setStatus(ChannelStatus status)
{
    QMutexLocker locker(&m_mutex);
    // Setting the same status again tells listeners nothing, so a second error event during a
    // rejoin does not repeat "subscribing".
    if (m_status.exchange(status) == status) {
        return;
    }
    for (const AsyncQueue<ChannelStatus> &queue : m_statusQueues) {
        queue.push(status);
    }
}

void RealtimeChannel::closeStreams()
{
    // Callers must not hold m_mutex, since it is taken here and a QMutex is not recursive by
    // default.
    QMutexLocker locker(&m_mutex);
    for (const Binding &binding : m_bindings) {
        binding.queue.close();
    }
    for (const AsyncQueue<ChannelStatus> &queue : m_statusQueues) {
        queue.close();
    }
    m_statusQueues.clear();
}

// --- RealtimeClient ---

RealtimeClient::RealtimeClient(BackendConfig config, SteadyClock &clock, TokenProvider tokenProvider, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_clock(clock)
    , m_tokenProvider(std::move(tokenProvider))
{}

// Must leave nothing behind that could call into the dead object: timers are unscheduled, handlers
// dropped and the socket's signals cut.
RealtimeClient::~RealtimeClient()
{
    // Cancelled first for two reasons: token requests in flight are told to stop, and forget()
    // sees it and does not start the idle timer when the last channel goes.
    m_lifetime.cancel();
    m_closingOnPurpose = true;
    // channels() returns a copy, which the loop needs because endChannel() removes the channel
    // from m_channels.
    for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
        endChannel(channel, closedError());
    }
    unschedule(m_heartbeatTimer);
    unschedule(m_reconnectTimer);
    unschedule(m_idleTimer);
    m_replyHandlers.clear();
    if (m_socket) {
        // Disconnected before the abort, so the resulting state change cannot run onSocketClosed()
        // during destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QUrl RealtimeClient::socketURL() const
{
    QUrl url = m_config.endpoint(u"/realtime/v1/websocket");
    // The websocket follows the endpoint's security: https becomes wss, and any other scheme
    // becomes ws.
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    return withQuery(
        url, {{QStringLiteral("apikey"), m_config.publishableKey}, {QStringLiteral("vsn"), QStringLiteral("2.0.0")}});
}

// Each call makes a new channel, even for a name already in use. Channels with the same topic can
// therefore coexist, and channelForMessage() tells them apart by join ref.
std::shared_ptr<RealtimeChannel> RealtimeClient::channel(const QString &name)
{
    auto channel = std::make_shared<RealtimeChannel>(this, name);
    {
        QMutexLocker locker(&m_channelsMutex);
        m_channels.push_back(channel);
    }
    // Never a blocking call into the client's thread: that thread may itself be waiting for the caller's. An idle
    // disconnect that fires before this runs finds the list no longer empty and keeps the socket.
    if (thread() == QThread::currentThread()) {
        unschedule(m_idleTimer);
    } else {
        postTo(this, [this] { unschedule(m_idleTimer); });
    }
    return channel;
}

std::vector<std::shared_ptr<RealtimeChannel>> RealtimeClient::channels() const
{
    QMutexLocker locker(&m_channelsMutex);
    return m_channels;
}

bool RealtimeClient::hasChannels() const
{
    QMutexLocker locker(&m_channelsMutex);
    return !m_channels.empty();
}

bool RealtimeClient::isConnected() const
{
    return m_connected;
}

void RealtimeClient::setAuth(std::optional<QString> accessToken)
{
    if (thread() == QThread::currentThread()) {
        applyAuth(std::move(accessToken));
    } else {
        postTo(this, [this, accessToken] { applyAuth(accessToken); });
    }
}

void RealtimeClient::disconnectAll()
{
    if (thread() != QThread::currentThread()) {
        postTo(this, [this] { disconnectAll(); });
        return;
    }
    // Channels end before the socket closes, because removing the last one starts the idle timer
    // and closeSocket() then cancels it.
    for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
        endChannel(channel, closedError());
    }
    closeSocket();
}

// Remembers the token for later joins and sends it to channels that are subscribed now. Channels
// still joining get theirs in the join payload. Clearing the token sends nothing, and an unchanged
// token is ignored.
void RealtimeClient::applyAuth(std::optional<QString> accessToken)
{
    if (accessToken == m_accessToken) {
        return;
    }
    m_accessToken = accessToken;
    if (!accessToken) {
        return;
    }
    for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
        if (channel->status() == ChannelStatus::subscribed) {
            push(channel->m_joinRef, nextRef(), channel->topic(), QString(EventAccessToken),
                 QJsonObject{{KeyAccessToken, *accessToken}});
        }
    }
}

// One counter serves all channels and goes on across reconnections, so a ref used as a key in
// m_replyHandlers is not handed out twice by the same client.
QString RealtimeClient::nextRef()
{
    return QString::number(++m_ref);
}

void RealtimeClient::push(const QString &joinRef, const QString &ref, const QString &topic, const QString &event,
                          const QJsonObject &payload, ReplyHandler onReply)
{
    // Without a connection the message is dropped and its reply handler is never stored or called.
    // Callers check m_connected first or have a timer or reconnection to fall back on.
    if (!m_connected || !m_socket) {
        return;
    }
    // The order is join ref, ref, topic, event, payload, the same five places onText() reads. An
    // empty ref is sent as null, so a heartbeat with ref 7 goes out as
    // [null,"7","phoenix","heartbeat",{}].
    const QJsonArray frame{joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(joinRef),
                           ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref), topic, event, payload};
    if (onReply) {
        m_replyHandlers[ref] = std::move(onReply);
    }
    // Payloads carry access tokens: only the topic and the event are logged.
    qCDebug(lcRealtime).noquote() << "send" << topic << event;
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Zero means that no timer is set, so this can be called at any time and more than once.
void RealtimeClient::unschedule(quint64 &timer)
{
    if (timer != 0) {
        m_clock.unschedule(timer);
        timer = 0;
    }
}

// The callback keeps a reference to the id variable, so that variable must live as long as the
// timer; here it is a member of the client, whose destructor unschedules it.
void RealtimeClient::restartTimer(quint64 &timer, Nanoseconds delay, std::function<void()> fire)
{
    unschedule(timer);
    timer = m_clock.schedule(m_clock.now() + delay, [&timer, fire = std::move(fire)] {
        // Cleared before fire() runs, because fire() may set the same timer again, as heartbeat()
        // does. Clearing it afterwards would wipe out the new id.
        timer = 0;
        fire();
    });
}

// Like restartTimer(), but the id lives in the channel, so the callback holds the channel weakly:
// a pending timer neither keeps it alive nor touches it after its end.
void RealtimeClient::restartChannelTimer(const std::shared_ptr<RealtimeChannel> &channel,
                                         quint64 RealtimeChannel::*timer, Nanoseconds delay, ChannelWork fire)
{
    unschedule((*channel).*timer);
    const std::weak_ptr<RealtimeChannel> weak = channel;
    (*channel).*timer = m_clock.schedule(m_clock.now() + delay, [weak, timer, fire = std::move(fire)] {
        if (const std::shared_ptr<RealtimeChannel> channel = weak.lock()) {
            (*channel).*timer = 0;
            fire(channel);
        }
    });
}

// May be called repeatedly: a socket that is open or on its way is left alone, and a planned
// reconnection is dropped in favour of connecting now.
void RealtimeClient::ensureConnected()
{
    unschedule(m_idleTimer);
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    unschedule(m_reconnectTimer);
    if (!m_socket) {
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
        // This runs when an open connection ends and also when an attempt fails before connecting,
        // so both count towards the retry limit.
        connect(m_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) {
                onSocketClosed();
            }
        });
        connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
    }
    // Reset for each new connection, or a later unexpected loss would be taken for a wanted one
    // and never retried.
    m_closingOnPurpose = false;
    qCInfo(lcRealtime) << "connecting";
    m_socket->open(socketURL());
}

void RealtimeClient::closeSocket()
{
    // Set before close(), since onSocketClosed() reads it to decide whether to reconnect.
    m_closingOnPurpose = true;
    unschedule(m_reconnectTimer);
    unschedule(m_heartbeatTimer);
    unschedule(m_idleTimer);
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) {
        qCInfo(lcRealtime) << "disconnecting";
        m_socket->close();
    }
}

void RealtimeClient::onConnected()
{
    qCInfo(lcRealtime) << "connected";
    m_connected = true;
    // A successful connection gives back the full number of retries.
    m_failedAttempts = 0;
    m_pendingHeartbeat.reset();
    scheduleHeartbeat();
    for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
        if (channel->m_wantJoined && channel->status() == ChannelStatus::subscribing) {
            // Not awaited: a QCoro task starts at once and carries on by itself after its first
            // suspension, so one channel's wait for a token does not hold up the others.
            sendJoinWithToken(channel);
        }
    }
    // The last channel may have gone while the socket was connecting, and then nothing else would
    // start the idle countdown.
    if (!hasChannels()) {
        scheduleIdleDisconnect();
    }
}

void RealtimeClient::onSocketClosed()
{
    const bool wasConnected = m_connected;
    m_connected = false;
    unschedule(m_heartbeatTimer);
    m_pendingHeartbeat.reset();
    if (wasConnected) {
        qCInfo(lcRealtime) << "connection closed";
    }

    // Replies that can no longer come: joins wait for the reconnection, leaves end here.
    std::map<QString, ReplyHandler> handlers;
    // Swapped out first because the handlers may change m_replyHandlers while they run. Join
    // handlers ignore StatusClosed, while leave handlers finish their channel.
    handlers.swap(m_replyHandlers);
    for (const auto &entry : handlers) {
        entry.second(StatusClosed, QJsonObject());
    }
    bool anyWanted = false;
    for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
        if (!channel->m_wantJoined) {
            continue;
        }
        anyWanted = true;
        // Only the status goes back; the bindings and their queues stay, so listeners keep reading
        // from the same streams after the rejoin.
        if (channel->status() == ChannelStatus::subscribed) {
            channel->setStatus(ChannelStatus::subscribing);
        }
        // The rejoin timer only serves a live connection. After a loss, onConnected() sends the
        // join, and a timer left running could send a second one.
        unschedule(channel->m_rejoinTimer);
    }
    if (m_closingOnPurpose || !anyWanted) {
        return;
    }
    // With a limit of 3, the first loss and the next two failures each plan an attempt and raise
    // the count to 3. If the third attempt fails too, 3 >= 3 ends every channel with a closed
    // error.
    if (m_failedAttempts >= m_config.realtime.maxRetryAttempts) {
        qCWarning(lcRealtime) << "giving up after" << m_failedAttempts << "reconnection attempts";
        m_failedAttempts = 0;
        for (const std::shared_ptr<RealtimeChannel> &channel : channels()) {
            endChannel(channel, closedError());
        }
        return;
    }
    ++m_failedAttempts;
    restartTimer(m_reconnectTimer, m_config.realtime.reconnectDelay, [this] {
        // Checked again when the timer fires, because channels may have been left during the
        // delay.
        const auto all = channels();
        if (std::any_of(all.begin(), all.end(), [](const auto &channel) { return channel->m_wantJoined; })) {
            ensureConnected();
        }
    });
}

void RealtimeClient::scheduleHeartbeat()
{
    restartTimer(m_heartbeatTimer, m_config.realtime.heartbeatInterval, [this] { heartbeat(); });
}

// Each beat must be answered before the next is due. With a 25 second interval, a beat sent at 25
// and still unanswered at 50 aborts the socket, and onSocketClosed() plans the reconnection.
void RealtimeClient::heartbeat()
{
    if (!m_connected) {
        return;
    }
    if (m_pendingHeartbeat) {
        // The last beat went unanswered for a whole interval: the connection is dead even if the socket says not.
        qCWarning(lcRealtime) << "heartbeat unanswered; reconnecting";
        m_pendingHeartbeat.reset();
        m_socket->abort();
        return;
    }
    const QString ref = nextRef();
    m_pendingHeartbeat = ref;
    push(QString(), ref, QString(PhoenixTopic), QString(EventHeartbeat), QJsonObject(),
         [this, ref](const QString &, const QJsonObject &) {
             // Only the answer to the current beat clears it, so a late answer to an older one
             // cannot hide a missing reply.
             if (m_pendingHeartbeat == ref) {
                 m_pendingHeartbeat.reset();
             }
         });
    scheduleHeartbeat();
}

void RealtimeClient::scheduleIdleDisconnect()
{
    restartTimer(m_idleTimer, m_config.realtime.disconnectOnNoSubscriptionsDelay, [this] {
        if (!hasChannels()) {
            closeSocket();
        }
    });
}

// The first caller starts the join and later ones wait on the same outcome. A finished channel
// cannot be joined again and throws closed; a subscribed one returns at once.
QCoro::Task<> RealtimeClient::join(std::shared_ptr<RealtimeChannel> channel, CancelToken token)
{
    if (channel->m_finished) {
        throw RealtimeError(RealtimeError::Kind::closed, QString());
    }
    if (channel->status() == ChannelStatus::subscribed) {
        co_return;
    }
    if (!channel->m_joinOutcome) {
        channel->m_joinOutcome.emplace();
        channel->m_wantJoined = true;
        channel->setStatus(ChannelStatus::subscribing);
        // The time-out starts here rather than when the message is sent, so it also covers
        // connecting and fetching the token.
        restartChannelTimer(channel, &RealtimeChannel::m_joinTimer, m_config.realtime.timeout,
                            [this](const std::shared_ptr<RealtimeChannel> &channel) { onJoinTimeout(channel); });
        if (m_connected) {
            sendJoinWithToken(channel);
        } else {
            // Nothing is sent yet: onConnected() picks up this channel by its m_wantJoined flag
            // and subscribing status.
            ensureConnected();
        }
    }
    // A copy is needed because whoever settles the outcome also resets m_joinOutcome, while this
    // coroutine still waits on it.
    const SharedOutcome<bool> outcome = *channel->m_joinOutcome;
    // C++ does not allow co_await inside a catch block, so the cancellation is noted here and the
    // leave happens after it.
    bool cancelled = false;
    try {
        co_await outcome.wait(token);
    } catch (const CancelledError &) {
        cancelled = true;
    }
    if (cancelled) {
        // Nobody waits for this channel any more: leave it rather than keep a half-joined channel around.
        CancelToken doNotWait;
        // The token is cancelled beforehand so that leave() does its work without waiting for the
        // server's answer. Leaving also fails any other caller waiting on this same join with a
        // closed error.
        doNotWait.cancel();
        try {
            co_await leave(channel, doNotWait);
        } catch (const CancelledError &) {
        }
        throw CancelledError();
    }
}

// Sends the join for both first joins and rejoins. The channel is taken by value, which keeps it
// alive while the token is fetched.
QCoro::Task<> RealtimeClient::sendJoinWithToken(std::shared_ptr<RealtimeChannel> channel)
{
    const QPointer<RealtimeClient> self(this);
    std::optional<QString> token;
    try {
        token = co_await m_tokenProvider(m_lifetime);
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        // No fresh token (offline renewal): the last known one is the best left; the server judges it.
        qCInfo(lcRealtime) << "joining without a renewed token:" << error.what();
        token = std::nullopt;
    }
    // Everything may have changed during the wait. self comes first because the other tests read
    // members of the client. If the connection was lost meanwhile, the next onConnected() sends
    // the join instead.
    if (!self || !channel->m_wantJoined || channel->status() != ChannelStatus::subscribing || !m_connected) {
        co_return;
    }
    if (token) {
        m_accessToken = token;
    }

    QJsonArray bindings;
    {
        QMutexLocker locker(&channel->m_mutex);
        // Entries keep the order of m_bindings, which onJoinReply() needs to pair them with the
        // server's list by position.
        for (const RealtimeChannel::Binding &binding : channel->m_bindings) {
            QJsonObject entry{{KeyEvent, ChangeEventWords.text(binding.filter.event)},
                              {KeySchema, binding.filter.schema},
                              {KeyTable, binding.filter.table}};
            if (!binding.filter.filter.isEmpty()) {
                entry.insert(KeyFilter, binding.filter.filter);
            }
            bindings.append(entry);
        }
    }
    QJsonObject payload{
        {KeyConfig, QJsonObject{{KeyBroadcast, QJsonObject{{KeyAck, false}, {KeySelf, false}}},
                                {KeyPresence, QJsonObject{{KeyKey, QString()}, {KeyEnabled, false}}},
                                {KeyPostgresChanges, bindings},
                                {KeyPrivate, false}}},
    };
    if (m_accessToken) {
        payload.insert(KeyAccessToken, *m_accessToken);
    }
    // The same number serves as join ref and ref. That lets the reply be found under m_joinRef,
    // lets sendLeave() and the time-out below remove its handler, and marks replies to older joins
    // as stale.
    const QString joinRef = nextRef();
    channel->m_joinRef = joinRef;
    const std::weak_ptr<RealtimeChannel> weak = channel;
    push(joinRef, joinRef, channel->topic(), QString(EventJoin), payload,
         [this, weak, joinRef](const QString &status, const QJsonObject &response) {
             if (const std::shared_ptr<RealtimeChannel> channel = weak.lock()) {
                 onJoinReply(channel, joinRef, status, response);
             }
         });
    // A first join already has the timer that join() started; setting it again here would replace
    // onJoinTimeout(), the one that reports to the caller.
    if (!channel->m_joinOutcome) {
        // A rejoin has no caller waiting, so its time-out just tries again later.
        restartChannelTimer(channel, &RealtimeChannel::m_joinTimer, m_config.realtime.timeout,
                            [this, joinRef](const std::shared_ptr<RealtimeChannel> &channel) {
                                if (channel->status() == ChannelStatus::subscribing && channel->m_joinRef == joinRef) {
                                    // The attempt is given up, so a reply that still arrives finds
                                    // no handler and is dropped.
                                    m_replyHandlers.erase(joinRef);
                                    rejoinLater(channel);
                                }
                            });
    }
}

void RealtimeClient::onJoinReply(const std::shared_ptr<RealtimeChannel> &channel, const QString &joinRef,
                                 const QString &status, const QJsonObject &response)
{
    // Ignores replies to a join that a newer one has replaced, or for a channel that has since
    // been left.
    if (channel->m_joinRef != joinRef || channel->status() != ChannelStatus::subscribing) {
        return;
    }
    if (status == StatusClosed) {
        return; // the join goes out again once the socket is back
    }
    if (status != StatusOk) {
        const QString reason = stringOf(response.value(KeyReason));
        qCWarning(lcRealtime).noquote() << channel->topic() << "join refused:" << reason;
        endChannel(channel, std::make_exception_ptr(RealtimeError(RealtimeError::Kind::refused, reason)));
        return;
    }

    const QJsonArray server = response.value(KeyPostgresChanges).toArray();
    bool matches = true;
    {
        QMutexLocker locker(&channel->m_mutex);
        // The lists must agree in length and order. If we registered two filters and the server
        // echoes one, or the same two swapped, the join counts as refused, since ids would
        // otherwise be tied to the wrong queues.
        matches = server.size() == static_cast<qsizetype>(channel->m_bindings.size());
        for (qsizetype i = 0; matches && i < server.size(); ++i) {
            const QJsonObject entry = server.at(i).toObject();
            const std::optional<qint64> id = bindingId(entry.value(KeyId));
            matches = id && sameBinding(channel->m_bindings[i].filter, entry);
            if (matches) {
                // Overwritten on each rejoin, because deliverChanges() routes by the ids of the
                // latest join.
                channel->m_bindings[i].serverId = id;
            }
        }
    }
    // Handled after the lock is released: endChannel() takes the channel's mutex itself and would
    // deadlock.
    if (!matches) {
        qCWarning(lcRealtime).noquote() << channel->topic() << "the server's registrations differ from ours";
        sendLeave(channel);
        endChannel(channel, std::make_exception_ptr(RealtimeError(
                                RealtimeError::Kind::refused,
                                QStringLiteral("mismatch between server and client bindings for postgres changes"))));
        return;
    }
    unschedule(channel->m_joinTimer);
    channel->setStatus(ChannelStatus::subscribed);
    qCInfo(lcRealtime).noquote() << channel->topic() << "joined";
    // Empty after a rejoin, where no caller is waiting.
    if (channel->m_joinOutcome) {
        channel->m_joinOutcome->succeed(true);
        channel->m_joinOutcome.reset();
    }
}

void RealtimeClient::onJoinTimeout(const std::shared_ptr<RealtimeChannel> &channel)
{
    // Applies only to a join that a caller waits for; the time-out of a rejoin is handled in
    // sendJoinWithToken().
    if (channel->status() != ChannelStatus::subscribing || !channel->m_joinOutcome) {
        return;
    }
    qCWarning(lcRealtime).noquote() << channel->topic() << "join timed out";
    sendLeave(channel);
    endChannel(channel, std::make_exception_ptr(RealtimeError(RealtimeError::Kind::timedOut, QString())));
}

// Restarting one timer means that several failures in a row lead to a single rejoin. If the socket
// is down when it fires, nothing is sent, because onConnected() will do it.
void RealtimeClient::rejoinLater(const std::shared_ptr<RealtimeChannel> &channel)
{
    restartChannelTimer(channel, &RealtimeChannel::m_rejoinTimer, m_config.realtime.reconnectDelay,
                        [this](const std::shared_ptr<RealtimeChannel> &channel) {
                            if (channel->m_wantJoined && channel->status() == ChannelStatus::subscribing &&
                                m_connected) {
                                sendJoinWithToken(channel);
                            }
                        });
}

QCoro::Task<> RealtimeClient::leave(std::shared_ptr<RealtimeChannel> channel, CancelToken token)
{
    if (channel->m_finished) {
        co_return;
    }
    // Cleared before anything else so that a reconnection or a join waiting for its token no
    // longer brings the channel back.
    channel->m_wantJoined = false;
    unschedule(channel->m_joinTimer);
    unschedule(channel->m_rejoinTimer);
    if (channel->m_joinOutcome) {
        // Callers still waiting in subscribe() are released with a closed error.
        channel->m_joinOutcome->fail(closedError());
        channel->m_joinOutcome.reset();
    }
    // A channel already unsubscribing counts as joined, so a second caller waits for the same
    // leave and does not end it early.
    const bool joined =
        channel->status() == ChannelStatus::subscribed || channel->status() == ChannelStatus::unsubscribing;
    // There is no confirmed join to undo or no connection to undo it on, so the channel ends at
    // once. A join that was sent but not answered is still followed by a leave message.
    if (!joined || !m_connected) {
        sendLeave(channel);
        finishLeave(channel);
        co_return;
    }
    if (!channel->m_leaveOutcome) {
        channel->m_leaveOutcome.emplace();
        channel->setStatus(ChannelStatus::unsubscribing);
        const std::weak_ptr<RealtimeChannel> weak = channel;
        push(channel->m_joinRef, nextRef(), channel->topic(), QString(EventLeave), QJsonObject(),
             [this, weak](const QString &, const QJsonObject &) {
                 if (const std::shared_ptr<RealtimeChannel> channel = weak.lock()) {
                     finishLeave(channel);
                 }
             });
        // Ends the channel even if the server never answers. Reply, close event, lost socket and
        // this timer may all call finishLeave(); the first one wins.
        restartChannelTimer(channel, &RealtimeChannel::m_leaveTimer, m_config.realtime.timeout,
                            [this](const std::shared_ptr<RealtimeChannel> &channel) { finishLeave(channel); });
    }
    const SharedOutcome<bool> outcome = *channel->m_leaveOutcome;
    // Cancelling stops only this wait: the leave goes on and ends through its reply or its timer.
    co_await outcome.wait(token);
}

void RealtimeClient::sendLeave(const std::shared_ptr<RealtimeChannel> &channel)
{
    // An empty join ref means no join was ever sent, so the server has nothing to leave.
    if (!m_connected || channel->m_joinRef.isEmpty()) {
        return;
    }
    // The answer to the abandoned join no longer matters, so its handler goes.
    m_replyHandlers.erase(channel->m_joinRef);
    push(channel->m_joinRef, nextRef(), channel->topic(), QString(EventLeave), QJsonObject());
}

void RealtimeClient::finishLeave(const std::shared_ptr<RealtimeChannel> &channel)
{
    if (channel->m_finished) {
        return;
    }
    qCInfo(lcRealtime).noquote() << channel->topic() << "left";
    endChannel(channel, closedError());
}

// The single way out for a channel; m_finished makes repeated calls harmless. Waiting joins fail
// with the given error, while waiting leaves succeed, since the channel is gone whatever the
// cause.
void RealtimeClient::endChannel(const std::shared_ptr<RealtimeChannel> &channel, std::exception_ptr error)
{
    if (channel->m_finished) {
        return;
    }
    channel->m_wantJoined = false;
    unschedule(channel->m_joinTimer);
    unschedule(channel->m_leaveTimer);
    unschedule(channel->m_rejoinTimer);
    if (channel->m_joinOutcome) {
        channel->m_joinOutcome->fail(error);
        channel->m_joinOutcome.reset();
    }
    if (channel->m_leaveOutcome) {
        channel->m_leaveOutcome->succeed(true);
        channel->m_leaveOutcome.reset();
    }
    // Published before the streams close, so that listeners still receive this last status.
    channel->setStatus(ChannelStatus::unsubscribed);
    {
        QMutexLocker locker(&channel->m_mutex);
        channel->m_finished = true;
    }
    channel->closeStreams();
    forget(channel);
}

void RealtimeClient::forget(const std::shared_ptr<RealtimeChannel> &channel)
{
    bool nowEmpty = false;
    {
        QMutexLocker locker(&m_channelsMutex);
        const auto it = std::find(m_channels.begin(), m_channels.end(), channel);
        // Already removed, so the idle timer is not started a second time.
        if (it == m_channels.end()) {
            return;
        }
        m_channels.erase(it);
        nowEmpty = m_channels.empty();
    }
    if (nowEmpty && !m_lifetime.isCancelled()) {
        scheduleIdleDisconnect();
    }
}

// Searches from the newest channel back, since several may share a topic. A message with a join
// ref must match the channel's current one, which drops messages from before a rejoin. Without a
// ref, the newest subscribed channel with that topic gets it.
std::shared_ptr<RealtimeChannel> RealtimeClient::channelForMessage(const QJsonValue &joinRef,
                                                                   const QString &topic) const
{
    const QString ref = stringOf(joinRef);
    QMutexLocker locker(&m_channelsMutex);
    for (auto it = m_channels.rbegin(); it != m_channels.rend(); ++it) {
        const std::shared_ptr<RealtimeChannel> &channel = *it;
        if (channel->topic() != topic) {
            continue;
        }
        if (!ref.isEmpty() ? channel->m_joinRef == ref : channel->status() == ChannelStatus::subscribed) {
            return channel;
        }
    }
    return nullptr;
}

void RealtimeClient::onText(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray frame = document.array();
    if (!document.isArray() || frame.size() != 5) {
        qCDebug(lcRealtime) << "ignored a frame that isn't a five-element array";
        return;
    }
    const QJsonValue joinRef = frame.at(0);
    const QString ref = stringOf(frame.at(1));
    const QString topic = stringOf(frame.at(2));
    const QString event = stringOf(frame.at(3));
    const QJsonObject payload = frame.at(4).toObject();

    // Replies are matched by ref alone and before the topic check, because answers to heartbeats
    // arrive on the "phoenix" topic that is dropped below.
    if (event == EventReply) {
        const auto it = m_replyHandlers.find(ref);
        if (it != m_replyHandlers.end()) {
            // Moved out and erased before the call, because the handler may change m_replyHandlers
            // itself, as onJoinReply() does through sendLeave().
            const ReplyHandler handler = std::move(it->second);
            m_replyHandlers.erase(it);
            handler(stringOf(payload.value(KeyStatus)), payload.value(KeyResponse).toObject());
        }
        return;
    }
    if (topic == PhoenixTopic) {
        return;
    }
    const std::shared_ptr<RealtimeChannel> channel = channelForMessage(joinRef, topic);
    if (!channel) {
        return;
    }
    if (event == EventChanges) {
        deliverChanges(channel, payload);
    } else if (event == EventClose) {
        // While leaving, a close event confirms the leave as well as a reply does. At any other
        // time the server ended the channel, and no rejoin is tried.
        if (channel->status() == ChannelStatus::unsubscribing) {
            finishLeave(channel);
        } else {
            qCInfo(lcRealtime).noquote() << topic << "closed by the server";
            endChannel(channel, closedError());
        }
    } else if (event == EventError) {
        // A channel that is leaving or has ended must not be brought back by an error.
        if (channel->status() == ChannelStatus::subscribed || channel->status() == ChannelStatus::subscribing) {
            qCInfo(lcRealtime).noquote() << topic << "failed on the server; rejoining";
            channel->setStatus(ChannelStatus::subscribing);
            rejoinLater(channel);
        }
    } else if (event == EventSystem) {
        qCInfo(lcRealtime).noquote() << topic << stringOf(payload.value(KeyExtension))
                                     << stringOf(payload.value(KeyStatus)) << stringOf(payload.value(KeyMessage));
    }
}

// One change can go to several bindings, each with its own queue. The mutex guards the list
// against filters being added from another thread.
void RealtimeClient::deliverChanges(const std::shared_ptr<RealtimeChannel> &channel, const QJsonObject &payload)
{
    const std::optional<ChangeMessage> message = ChangeMessage::fromData(payload.value(KeyData).toObject());
    if (!message) {
        return;
    }
    const QJsonValue ids = payload.value(KeyIds);
    QMutexLocker locker(&channel->m_mutex);
    for (const RealtimeChannel::Binding &binding : channel->m_bindings) {
        bool matches = false;
        // With ids from the server, a binding takes the change only if its own id is listed: ids
        // [7, 9] reach bindings 7 and 9 but not 8, even on the same table. Without a list, or
        // before the binding has an id, schema and table decide.
        if (ids.isArray() && binding.serverId) {
            for (const QJsonValue id : ids.toArray()) {
                if (bindingId(id) == binding.serverId) {
                    matches = true;
                    break;
                }
            }
        } else {
            matches = binding.filter.table == message->table && binding.filter.schema == message->schema;
        }
        // The event is checked in both cases, so a binding for one kind of event does not receive
        // another.
        if (matches && (binding.filter.event == ChangeEvent::all || binding.filter.event == message->type)) {
            binding.queue.push(*message);
        }
    }
}

} // namespace tandro
