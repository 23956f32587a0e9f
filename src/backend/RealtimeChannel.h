// One realtime channel: its row-change registrations, each read as its own ordered stream, its join and leave,
// and the stream of its states.
#pragma once

#include "backend/AsyncQueue.h"
#include "platform/Async.h"
#include "platform/EnumWords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tandro {

class RealtimeClient;

enum class ChannelStatus { unsubscribed, subscribing, subscribed, unsubscribing };

// Which row changes a registration receives; `remove` is the DELETE event.
enum class ChangeEvent { all, insert, update, remove };

inline constexpr EnumWords<ChangeEvent, 4> ChangeEventWords{{{
    {ChangeEvent::all, QLatin1StringView("*")},
    {ChangeEvent::insert, QLatin1StringView("INSERT")},
    {ChangeEvent::update, QLatin1StringView("UPDATE")},
    {ChangeEvent::remove, QLatin1StringView("DELETE")},
}}};

struct PostgresChangeFilter
{
    ChangeEvent event = ChangeEvent::all;
    QString schema = QStringLiteral("public");
    QString table;
    QString filter; // "user_id=eq.<id>"; empty for every row

    bool operator==(const PostgresChangeFilter &) const = default;
};

// One row change as the server sends it. `record` is the new row (insert, update), `oldRecord` the old one
// (update, delete); each is empty when the message has none.
struct ChangeMessage
{
    ChangeEvent type = ChangeEvent::insert;
    QString schema;
    QString table;
    QString commitTimestamp;
    QJsonArray columns;
    QJsonObject record;
    QJsonObject oldRecord;
    QJsonValue errors;

    bool operator==(const ChangeMessage &) const = default;

    // Reads the "data" object of a change message; nothing when its type is not INSERT, UPDATE or DELETE.
    static std::optional<ChangeMessage> fromData(const QJsonObject &data);
};

// Made by RealtimeClient::channel(). Register every change stream before subscribe(); each stream ends (next()
// gives nothing) once the channel is left or closed for good, after the messages already received. A channel
// that was left or closed cannot be joined again: ask the client for a new one with the same name.
//
// subscribe() and unsubscribe() may be called from any thread with an event loop; the channel's work happens on
// the client's thread. After a lost connection the client rejoins on its own; the status stream shows
// "subscribing" meanwhile and "subscribed" once the channel is back.
//
// When a channel gives up for good. The client ends a channel, and nothing revives it, when the server refuses or
// closes it, a join gets no answer in time, the connection is lost more times in a row than the client retries, or
// the session ends. Then subscribe() throws RealtimeError (a cancellation is CancelledError instead), the change
// streams and the status stream end, and status() is "unsubscribed". Every owner of a long-lived channel (the
// Store, the Delegate Listener) does the same then, and nothing else:
//   1. Unless the owner's own work was cancelled or its session is gone (then it stops), it waits, cancellably, on
//      the steady clock: 2 s after the first failure in a row (or the owner's own longer pause, such as the
//      listener's 10 s), doubling with every further one up to 60 s.
//   2. It asks the client for a new channel of the same name, registers the same change streams, subscribes.
//   3. Once joined, the wait goes back to its first length, and the owner reloads what it may have missed: the feed
//      never replays changes made while no channel was joined.
// A channel its owner left with unsubscribe() ends too; that one is not given up and is not made again.
class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel>
{
public:
    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }

    AsyncQueue<ChangeMessage> onPostgresChanges(PostgresChangeFilter filter);

    // Joins and waits for the server's answer. Throws RealtimeError when the server refuses the join
    // (Kind::refused, with its reason), gives no answer within the request time-out (Kind::timedOut) or the
    // connection is given up (Kind::closed); CancelledError when `token` is cancelled (the channel is then left).
    QCoro::Task<> subscribe(CancelToken token);
    // Leaves the channel and waits (at most the request time-out) for the server to confirm. The leave goes out
    // even when `token` is already cancelled; only the wait is cut short then.
    QCoro::Task<> unsubscribe(CancelToken token);

    ChannelStatus status() const { return m_status.load(); }
    // The current state first, then every change; ends with the channel.
    AsyncQueue<ChannelStatus> statusChanges();

    RealtimeChannel(RealtimeClient *client, QString name); // use RealtimeClient::channel()

private:
    friend class RealtimeClient;

    struct Binding
    {
        PostgresChangeFilter filter;
        AsyncQueue<ChangeMessage> queue;
        std::optional<qint64> serverId;
    };

    void setStatus(ChannelStatus status);
    void closeStreams();

    const QString m_name;
    QPointer<RealtimeClient> m_client;
    std::atomic<ChannelStatus> m_status{ChannelStatus::unsubscribed}; // written on the client's thread only

    mutable QMutex m_mutex; // guards the bindings list and the status streams
    std::vector<Binding> m_bindings;
    std::vector<AsyncQueue<ChannelStatus>> m_statusQueues;

    // The rest is touched on the client's thread only.
    bool m_wantJoined = false;
    bool m_finished = false; // left or closed for good; set under m_mutex, since statusChanges() reads it
    QString m_joinRef;
    std::optional<SharedOutcome<bool>> m_joinOutcome;
    std::optional<SharedOutcome<bool>> m_leaveOutcome;
    quint64 m_joinTimer = 0;
    quint64 m_leaveTimer = 0;
    quint64 m_rejoinTimer = 0;
};

} // namespace tandro
