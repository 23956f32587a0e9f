// The realtime socket protocol and the fan-out of row changes.
#include "service/Realtime.h"

#include "service/Auth.h"
#include "service/JsonText.h"
#include "service/Schema.h"
#include "service/Secrets.h"
#include "service/Timestamp.h"

#include "model/BackendDates.h"
#include "platform/Text.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace tandro::service {

// Serves websocket clients that join channels and sends them their own users' row changes. accept
// wraps each socket in a Client; receive parses its messages and passes joins, leaves and new
// tokens on, with replies going out through send. publish finds the sockets for a change through
// m_byUser, an index that addChannel, removeChannel and forget must keep in step with the
// channels. A timer runs sweep each second to drop silent sockets and close channels whose token
// or session has ended. Clients must not be removed while a fan-out or sweep is walking over them,
// so those removals wait until the loop is done.
Q_LOGGING_CATEGORY(lcRealtime, "tandro.service.realtime")

namespace {

constexpr qint64 MaxMessageBytes = 1024 * 1024;
// As the hosted service does: more channels on one socket are refused.
constexpr int MaxChannelsPerSocket = 100;
// A socket whose unsent output grows past this is reading too slowly to keep up; it is dropped (the app reconnects
// and reloads) rather than buffered without end.
constexpr qint64 MaxUnsentBytes = 8 * 1024 * 1024;
// Sessions are re-checked this often (in sweeps of one second), so a sign-out elsewhere ends channels soon.
constexpr int SessionCheckSweeps = 30;

QString channelName(const QString &topic)
{
    // Nine is the length of the prefix: "realtime:tasks" becomes "tasks".
    return topic.startsWith(QStringLiteral("realtime:")) ? topic.mid(9) : topic;
}

// A registration's id: a stable number for its event, schema, table and filter, as the client matches by it.
qint64 bindingId(const QJsonObject &binding)
{
    // The line breaks keep neighbouring fields apart, so "ab" followed by "c" doesn't give the
    // same key as "a" followed by "bc".
    const QByteArray key =
        (binding.value(QStringLiteral("event")).toString() + u'\n' +
         binding.value(QStringLiteral("schema")).toString() + u'\n' +
         binding.value(QStringLiteral("table")).toString() + u'\n' + binding.value(QStringLiteral("filter")).toString())
            .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | quint8(digest[i]);
    }
    // The first four digest bytes are cut to their low 27 bits, so an id lies between 0 and
    // 134217727. Registrations equal in all four fields share an id, which is why publish leaves
    // out repeats.
    return qint64(value & 0x7FFFFFF);
}

QString eventWord(const QString &event)
{
    const QString upper = event.toUpper();
    if (upper == u"INSERT" || upper == u"UPDATE" || upper == u"DELETE") {
        return upper;
    }
    // An empty or unknown word listens to every kind of change.
    return QStringLiteral("*");
}

} // namespace

Realtime::Realtime(const Auth &auth, const Secrets &secrets, std::chrono::seconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_secrets(secrets)
    , m_idleTimeout(idleTimeout)
{
    m_server = new QWebSocketServer(QStringLiteral("tandro-service"), QWebSocketServer::NonSecureMode, this);
    connect(m_server, &QWebSocketServer::newConnection, this, &Realtime::accept);
    m_sweep = new QTimer(this);
    m_sweep->setInterval(1000);
    connect(m_sweep, &QTimer::timeout, this, &Realtime::sweep);
    m_sweep->start();
    // The column lists depend only on the schema, so they are built once here and publish looks
    // them up by table name.
    for (const Table &table : Schema::tables()) {
        QJsonArray columns;
        for (const Column *column : table.readableColumns()) {
            columns.append(
                QJsonObject{{QStringLiteral("name"), column->name}, {QStringLiteral("type"), column->pgType}});
        }
        m_columns.insert(table.name, columns);
    }
}

Realtime::~Realtime()
{
    for (const auto &client : m_clients) {
        // Disconnected first, so that the signal abort sets off doesn't call back into an object
        // that is being destroyed.
        client->socket->disconnect(this);
        client->socket->abort();
        client->socket->deleteLater();
    }
    m_clients.clear();
}

std::optional<HttpResponse> Realtime::checkUpgrade(const HttpRequest &head) const
{
    // The key is taken from the first place that has one: two headers, then the query, which
    // serves browsers, whose websocket calls can't set headers of their own. An empty result lets
    // the upgrade go ahead.
    QByteArray key = head.header("apikey");
    if (key.isEmpty()) {
        key = head.header("x-api-key");
    }
    if (key.isEmpty()) {
        key = head.queryValue(u"apikey").value_or(QString()).toUtf8();
    }
    if (key.isEmpty()) {
        return HttpResponse::json(401, QJsonObject{{QStringLiteral("error"), QStringLiteral("API key is missing")}});
    }
    if (!m_secrets.isPublishableKey(key)) {
        return HttpResponse::json(
            401, QJsonObject{{QStringLiteral("error"), QStringLiteral("The API key provided is not valid")}});
    }
    return std::nullopt;
}

void Realtime::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(MaxMessageBytes);
        auto client = std::make_unique<Client>();
        client->socket = socket;
        const QUrlQuery query(socket->requestUrl());
        // A version starting with 1 gets its messages as JSON objects; another version, or none,
        // gets five-element arrays.
        client->arrays = !query.queryItemValue(QStringLiteral("vsn")).startsWith(u'1');
        client->lastHeard.start();
        // The handlers below keep this pointer. It stays good when m_clients grows, because the
        // vector moves the owning pointers and not the clients themselves.
        Client *raw = client.get();
        m_clients.push_back(std::move(client));
        connect(socket, &QWebSocket::textMessageReceived, this, [this, raw](const QString &text) {
            raw->lastHeard.restart();
            receive(*raw, text);
        });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [raw](const QByteArray &) {
            raw->lastHeard.restart(); // broadcast frames: not offered here, but they prove the client is alive
        });
        // Queued, so a socket that fails while a change is being sent out is removed only after that loop.
        const QPointer<QWebSocket> guard(socket);
        connect(
            socket, &QWebSocket::disconnected, this,
            [this, guard] {
                // The socket may have been deleted while this queued call waited, which leaves the
                // guard null. If it was forgotten but not yet deleted, forget finds no client and
                // returns.
                if (guard) {
                    forget(guard);
                }
            },
            Qt::QueuedConnection);
        countChanged();
    }
}

void Realtime::forget(QWebSocket *socket)
{
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const auto &client) { return client->socket == socket; });
    if (it == m_clients.end()) {
        return;
    }
    Client &client = **it;
    // The index holds bare pointers to clients, so this one must be out of every user's set before
    // the erase below destroys it; publish would otherwise follow a dead pointer.
    for (auto user = client.channelsPerUser.cbegin(); user != client.channelsPerUser.cend(); ++user) {
        const auto clients = m_byUser.find(user.key());
        if (clients != m_byUser.end()) {
            clients->remove(&client);
            if (clients->isEmpty()) {
                m_byUser.erase(clients);
            }
        }
    }
    m_clients.erase(it);
    socket->disconnect(this);
    // Deleted later rather than at once, as the call may have come from a signal of this same
    // socket.
    socket->deleteLater();
    countChanged();
}

void Realtime::countChanged()
{
    if (m_countListener) {
        m_countListener(connectionCount());
    }
}

void Realtime::addChannel(Client &client, Channel channel)
{
    // Each join brings its own token, so one socket can carry channels of several users. The count
    // per user puts the client into the index with that user's first channel; two more channels
    // only raise it to 3.
    if (++client.channelsPerUser[channel.userId] == 1) {
        m_byUser[channel.userId].insert(&client);
    }
    // Copied before the move, because the order in which the insert's arguments are evaluated
    // isn't fixed.
    const QString topic = channel.topic;
    client.channels.insert(topic, std::move(channel));
}

std::optional<Realtime::Channel> Realtime::removeChannel(Client &client, const QString &topic)
{
    const auto it = client.channels.find(topic);
    if (it == client.channels.end()) {
        return std::nullopt;
    }
    Channel channel = std::move(*it);
    client.channels.erase(it);
    // The mirror of addChannel: the client leaves the user's set with the last channel of that
    // user, and an empty set is dropped, so the index holds only users who are being listened for.
    if (--client.channelsPerUser[channel.userId] == 0) {
        client.channelsPerUser.remove(channel.userId);
        const auto clients = m_byUser.find(channel.userId);
        if (clients != m_byUser.end()) {
            clients->remove(&client);
            if (clients->isEmpty()) {
                m_byUser.erase(clients);
            }
        }
    }
    return channel;
}

void Realtime::dropAll()
{
    // forget erases from m_clients, so the sockets are gathered first and the second loop walks
    // over the copy.
    std::vector<QWebSocket *> sockets;
    for (const auto &client : m_clients) {
        sockets.push_back(client->socket);
    }
    for (QWebSocket *socket : sockets) {
        socket->abort();
        forget(socket);
    }
}

void Realtime::send(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
                    const QString &event, const QJsonObject &payload)
{
    // Once a socket is marked as closing, the rest of what a fan-out has for it is dropped here.
    if (client.closing) {
        return;
    }
    QByteArray text;
    // The array form carries the join reference as its first element; the object form has no field
    // for it.
    if (client.arrays) {
        text = compactJson(QJsonDocument(QJsonArray{joinRef, ref, topic, event, payload}));
    } else {
        text = compactJson(QJsonDocument(QJsonObject{{QStringLiteral("topic"), topic},
                                                     {QStringLiteral("event"), event},
                                                     {QStringLiteral("payload"), payload},
                                                     {QStringLiteral("ref"), ref}}));
    }
    client.socket->sendTextMessage(QString::fromUtf8(text));
    if (client.socket->bytesToWrite() > MaxUnsentBytes) {
        qCInfo(lcRealtime) << "A realtime socket fell too far behind reading its messages; it was closed.";
        // The client is only marked and aborted here, since publish may be walking over a set that
        // contains it.
        client.closing = true;
        client.socket->abort(); // its disconnection, queued, removes it once the current fan-out is done
    }
}

void Realtime::reply(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic, bool ok,
                     const QJsonObject &response)
{
    send(client, joinRef, ref, topic, QStringLiteral("phx_reply"),
         QJsonObject{{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
                     {QStringLiteral("response"), response}});
}

void Realtime::receive(Client &client, const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QJsonValue joinRef;
    QJsonValue ref;
    QString topic;
    QString event;
    QJsonObject payload;
    // Both forms are accepted from every client, whichever version it asked for; client.arrays
    // governs only what is sent. An array of another length is ignored.
    if (document.isArray() && document.array().size() == 5) {
        const QJsonArray message = document.array();
        joinRef = message[0];
        ref = message[1];
        topic = message[2].toString();
        event = message[3].toString();
        payload = message[4].toObject();
    } else if (document.isObject()) {
        const QJsonObject message = document.object();
        joinRef = message.value(QStringLiteral("join_ref"));
        ref = message.value(QStringLiteral("ref"));
        topic = message.value(QStringLiteral("topic")).toString();
        event = message.value(QStringLiteral("event")).toString();
        payload = message.value(QStringLiteral("payload")).toObject();
    } else {
        qCDebug(lcRealtime) << "A realtime message was not a Phoenix message; ignored.";
        return;
    }
    // An absent field reads as undefined, and a JSON object leaves out a member with that value.
    // Null keeps the field present in the answer.
    if (joinRef.isUndefined()) {
        joinRef = QJsonValue::Null;
    }
    if (ref.isUndefined()) {
        ref = QJsonValue::Null;
    }
    // Handled before the channel check, because "phoenix" is not a topic that anyone joins. The
    // idle clock was already restarted when the text arrived, so other messages keep a socket
    // alive just as well.
    if (topic == u"phoenix" && event == u"heartbeat") {
        reply(client, QJsonValue::Null, ref, topic, true, QJsonObject());
        return;
    }
    if (event == u"phx_join") {
        join(client, joinRef, ref, topic, payload);
        return;
    }
    // From here on the topic must already be joined; updateToken relies on this when it looks the
    // channel up.
    if (!client.channels.contains(topic)) {
        reply(client, joinRef, ref, topic, false,
              QJsonObject{{QStringLiteral("reason"), QStringLiteral("unmatched topic")}});
        return;
    }
    if (event == u"phx_leave") {
        leave(client, joinRef, ref, topic);
    } else if (event == u"access_token") {
        updateToken(client, topic, payload);
    }
    // Broadcast and presence are not offered; their messages are dropped.
}

void Realtime::join(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic,
                    const QJsonObject &payload)
{
    const auto refuse = [&](const QString &reason) {
        reply(client, joinRef, ref, topic, false, QJsonObject{{QStringLiteral("reason"), reason}});
    };
    // The old channel goes before the limit is considered, so a socket with 100 channels can still
    // rejoin one of them, while a new topic is refused. The old one stays closed even if the new
    // join is then refused.
    if (const auto old = removeChannel(client, topic)) {
        // A second join of the same topic replaces the first, which is closed.
        send(client, old->joinRef, old->joinRef, topic, QStringLiteral("phx_close"), QJsonObject());
    } else if (client.channels.size() >= MaxChannelsPerSocket) {
        refuse(QStringLiteral("ChannelRateLimitReached: Too many channels"));
        return;
    }
    const QByteArray token = payload.value(QStringLiteral("access_token")).toString().toUtf8();
    // The user id comes from the verified token; what the payload says about users is only
    // compared with it.
    const TokenCheck check = m_auth.verifyBearer(token);
    switch (check.status) {
    case TokenCheck::Status::valid:
        break;
    case TokenCheck::Status::expired:
        refuse(QStringLiteral("InvalidJWTToken: Token has expired %1 seconds ago").arg(check.expiredSecondsAgo));
        return;
    case TokenCheck::Status::sessionEnded:
        refuse(QStringLiteral("InvalidJWTToken: The session of this token has ended."));
        return;
    case TokenCheck::Status::invalid:
        refuse(QStringLiteral("InvalidJWTToken: The token provided is not a valid JWT"));
        return;
    case TokenCheck::Status::missing:
    case TokenCheck::Status::anonymous:
        refuse(QStringLiteral("Unauthorized: Sign in to listen to row changes."));
        return;
    }
    const QString userId = check.caller.userId;
    static const QRegularExpression ownFilter(QStringLiteral("^user_id=eq\\.(.+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Filled in locally and added after every registration has passed. A refusal halfway leaves no
    // channel behind, and the good registrations before it are dropped too.
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef.toString();
    channel.userId = userId;
    channel.accessToken = token;
    channel.expiresAt = check.caller.expiresAt;
    QJsonArray echoed;
    const QJsonArray registrations =
        payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes")).toArray();
    for (const QJsonValue &value : registrations) {
        const QJsonObject registration = value.toObject();
        const QString schema = registration.value(QStringLiteral("schema")).toString();
        const QString tableName = registration.value(QStringLiteral("table")).toString();
        const QString filter = registration.value(QStringLiteral("filter")).toString();
        const Table *table = Schema::table(tableName);
        // A table that doesn't exist and one that can't be listened to get the same answer.
        if (schema != u"public" || !table || !table->realtime || !table->canSelect) {
            refuse(QStringLiteral("Unauthorized: There is no table \"%1\" to listen to.").arg(tableName));
            return;
        }
        // Row security: a registration follows the caller's own rows, and says so; any other filter is refused.
        const auto match = ownFilter.match(filter);
        // The id is parsed and rewritten in lower case before the comparison, so a filter that
        // writes the caller's own id in capitals is accepted.
        const auto named = match.hasMatch() ? parseUuid(match.captured(1)) : std::nullopt;
        if (!named || uuidTextLower(*named) != userId) {
            refuse(QStringLiteral("Unauthorized: A registration on \"%1\" must have the filter user_id=eq.%2.")
                       .arg(tableName, userId));
            return;
        }
        Binding binding;
        binding.id = bindingId(registration);
        binding.event = eventWord(registration.value(QStringLiteral("event")).toString());
        binding.table = tableName;
        channel.bindings.push_back(binding);
        // The registration is returned as sent, with its id added; later changes name only the
        // ids, so the client needs this to match them up.
        QJsonObject echo = registration;
        echo.insert(QStringLiteral("id"), binding.id);
        echoed.append(echo);
    }
    // Read before the channel is moved away on the next line.
    const bool hasBindings = !channel.bindings.empty();
    addChannel(client, std::move(channel));
    reply(client, joinRef, ref, topic, true, QJsonObject{{QStringLiteral("postgres_changes"), echoed}});
    // The system message follows the reply and is sent only when there are row changes to listen
    // for; a join without registrations gets the reply alone.
    if (hasBindings) {
        send(client, joinRef, QJsonValue::Null, topic, QStringLiteral("system"),
             QJsonObject{{QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                         {QStringLiteral("status"), QStringLiteral("ok")},
                         {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")},
                         {QStringLiteral("channel"), channelName(topic)}});
    }
}

void Realtime::leave(Client &client, const QJsonValue &joinRef, const QJsonValue &ref, const QString &topic)
{
    // Removed first; the reply and the close need only the topic and the references that came with
    // the message.
    removeChannel(client, topic);
    reply(client, joinRef, ref, topic, true, QJsonObject());
    send(client, joinRef, joinRef, topic, QStringLiteral("phx_close"), QJsonObject());
}

void Realtime::closeChannel(Client &client, const QString &topic, const QString &message)
{
    // The channel is returned by value, so its join reference outlives the removal. References to
    // the stored channel are dead from here on, and callers must not use theirs after this call.
    const auto channel = removeChannel(client, topic);
    if (!channel) {
        return;
    }
    const QString joinRef = channel->joinRef;
    send(client, joinRef, QJsonValue::Null, topic, QStringLiteral("system"),
         QJsonObject{{QStringLiteral("extension"), QStringLiteral("system")},
                     {QStringLiteral("status"), QStringLiteral("error")},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("channel"), channelName(topic)}});
    send(client, joinRef, joinRef, topic, QStringLiteral("phx_close"), QJsonObject());
}

void Realtime::updateToken(Client &client, const QString &topic, const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("access_token"));
    // A message without a token text changes nothing; the channel keeps the token it joined with
    // or was last given.
    if (!value.isString()) {
        return;
    }
    const QByteArray token = value.toString().toUtf8();
    // The topic is known to exist here. For an unknown one this lookup would insert an empty
    // channel that the user index knows nothing about.
    Channel &channel = client.channels[topic];
    // A token already in use needs no second check, and one with this prefix is passed over,
    // leaving the current token in place.
    if (token == channel.accessToken || token.startsWith("sb_")) {
        return;
    }
    const TokenCheck check = m_auth.verifyBearer(token);
    if (check.status == TokenCheck::Status::expired) {
        closeChannel(client, topic, QStringLiteral("Token has expired %1 seconds ago").arg(check.expiredSecondsAgo));
        return;
    }
    if (check.status != TokenCheck::Status::valid) {
        closeChannel(client, topic, QStringLiteral("The token provided is not a valid JWT"));
        return;
    }
    // The channel is counted under its user in the index and its registrations were checked
    // against that user, so another user's token can't simply be swapped in.
    if (check.caller.userId != channel.userId) {
        closeChannel(client, topic, QStringLiteral("The token belongs to another user; join the channel again."));
        return;
    }
    channel.accessToken = token;
    // sweep compares this time with the clock, so it must be renewed together with the token or
    // the channel would still close at the old expiry.
    channel.expiresAt = check.caller.expiresAt;
}

void Realtime::sweep()
{
    const qint64 now = nowMicros() / 1000000;
    // The session check comes on every 30th sweep, about twice a minute, while expiry is compared
    // on each one, as that needs only the clock.
    const bool checkSessions = ++m_sweepCount % SessionCheckSweeps == 0;
    std::vector<QWebSocket *> idle;
    for (const auto &client : m_clients) {
        if (client->lastHeard.elapsed() > qint64(m_idleTimeout.count()) * 1000) {
            // Only collected here: forget erases from m_clients, which this loop is still walking
            // over.
            idle.push_back(client->socket);
            continue;
        }
        // A copy of the topics, because closeChannel removes entries from the map while the loop
        // runs.
        const QStringList topics = client->channels.keys();
        for (const QString &topic : topics) {
            const Channel &channel = client->channels[topic];
            if (channel.expiresAt <= now) {
                // The message is put together before closeChannel runs, so reading the channel's
                // expiry here is still valid. With an expiry of 1000 and a clock of 1002 it says 2
                // seconds.
                closeChannel(*client, topic,
                             QStringLiteral("Token has expired %1 seconds ago").arg(now - channel.expiresAt));
            } else if (checkSessions && m_auth.verifyBearer(channel.accessToken).status != TokenCheck::Status::valid) {
                closeChannel(*client, topic, QStringLiteral("The session of this token has ended."));
            }
        }
    }
    for (QWebSocket *socket : idle) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("No heartbeat"));
        // Forgotten at once, without waiting for the other side to answer the close.
        forget(socket);
    }
}

void Realtime::publish(const std::vector<ChangeEvent> &events)
{
    for (const ChangeEvent &event : events) {
        const auto users = m_byUser.constFind(event.userId);
        // Only sockets with a channel of the row's owner are visited, and a change that nobody
        // listens for costs one lookup.
        if (event.userId.isEmpty() || users == m_byUser.constEnd()) {
            continue;
        }
        const QString type = changeTypeWord(event.type);
        QJsonObject data{{QStringLiteral("schema"), QStringLiteral("public")},
                         {QStringLiteral("table"), event.table},
                         {QStringLiteral("commit_timestamp"), formatBackendTimestamp(toDateTime(event.commitTime))},
                         {QStringLiteral("type"), type},
                         {QStringLiteral("columns"), m_columns.value(event.table)},
                         {QStringLiteral("errors"), QJsonValue::Null}};
        // An insert carries only the new record, a removal only the old one, and an update both.
        if (event.type != ChangeEvent::Type::remove) {
            data.insert(QStringLiteral("record"), event.record);
        }
        if (event.type != ChangeEvent::Type::insert) {
            data.insert(QStringLiteral("old_record"), event.oldRecord);
        }
        // The set stays unchanged during this loop, because send at most marks a client as closing
        // and its removal is queued.
        for (Client *client : *users) {
            if (client->closing) {
                continue;
            }
            for (const Channel &channel : std::as_const(client->channels)) {
                // The index says that the socket has some channel of this user, not that all are;
                // without this test another user's channel on the same socket would get the row.
                if (channel.userId != event.userId) {
                    continue;
                }
                QJsonArray ids;
                for (const Binding &binding : channel.bindings) {
                    // A channel gets one message per change with all its matching ids.
                    // Registrations for "*" and "INSERT" on the same table have different ids, so
                    // an insert lists both; two identical ones give a single id.
                    if (binding.table == event.table && (binding.event == u"*" || binding.event == type) &&
                        !ids.contains(binding.id)) {
                        ids.append(binding.id);
                    }
                }
                if (ids.isEmpty()) {
                    continue;
                }
                // Both references are null, as the message answers nothing the client sent; the
                // topic and ids tell it where the change belongs.
                send(*client, QJsonValue::Null, QJsonValue::Null, channel.topic, QStringLiteral("postgres_changes"),
                     QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), data}});
            }
        }
    }
}

} // namespace tandro::service
