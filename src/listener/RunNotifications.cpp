// Run notifications: their texts and identifiers, and the sinks that show them.
#include "listener/RunNotifications.h"

#include "cli/OutputText.h"
#include "cli/SecretRedaction.h"
#include "platform/Text.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace tandro {
namespace {

// Builds the texts and stable identifiers of run notifications and delivers them over D-Bus one at
// a time. A post joins a queue; its front stays there through the capabilities question, asked
// while the answer is unknown, and the Notify call, until a reply pops it and starts the next. A
// failure at either step gives the front to the fallback and moves on. The ids the server returns
// are kept in two maps, one to replace a repeated identifier and one to lead a click back to its
// dispatch.
constexpr QLatin1StringView Service("org.freedesktop.Notifications");
constexpr QLatin1StringView Path("/org/freedesktop/Notifications");
constexpr QLatin1StringView Interface("org.freedesktop.Notifications");
constexpr QLatin1StringView DefaultAction("default");
constexpr QLatin1StringView BodyMarkup("body-markup");

// FNV-1a over the title's UTF-8: the same title gives the same identifier in every run of the application.
qint64 titleHash(const QString &title)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : title.toUtf8()) {
        // Where char is signed, a byte such as 0xC3 would widen to a value with all upper bits set
        // and change the hash; the cast keeps it within 0 to 255 on every platform.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    // Hashes from 2^63 up turn negative, so an identifier can hold two hyphens in a row: an empty
    // title leaves the start value and ends in "--3750763034362895579".
    return static_cast<qint64>(hash);
}

} // namespace

QString runNotificationIdentifier(const QUuid &dispatchId, const QString &title)
{
    return QStringLiteral("dispatch-") + uuidText(dispatchId) + u'-' + QString::number(titleHash(title));
}

RunNotification RunNotification::make(const QUuid &dispatchId, const QString &title, const QString &body)
{
    return RunNotification{dispatchId, title, body, runNotificationIdentifier(dispatchId, title)};
}

QString sentNotificationBody(const std::optional<QString> &routeName, const std::optional<QString> &model,
                             const QString &subject)
{
    QStringList parts;
    if (routeName) {
        parts.append(*routeName);
    }
    if (model) {
        parts.append(*model);
    }
    return parts.join(QStringLiteral(" · ")) + QStringLiteral(" — ") + subject;
}

QString notificationSubject(const std::optional<QString> &taskTitle, const QString &prompt)
{
    if (taskTitle) {
        return stringPrefix(*taskTitle, NotificationSubjectLength);
    }
    const QStringList lines = splitOutputLines(prompt);
    const QString line = lines.size() >= 2 ? lines.at(1) : QStringLiteral("a request");
    // Redacted before the cut: a secret split at the limit might no longer be recognised, and its
    // first part would show.
    return stringPrefix(redactSecrets(line), NotificationSubjectLength);
}

QString notificationExcerpt(const QString &text)
{
    return stringPrefix(text, NotificationExcerptLength);
}

QString escapeNotificationMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Each source character is looked at once, so the ampersand of an entity just added is not
    // escaped again.
    for (const QChar c : text) {
        if (c == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (c == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (c == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void RecordingNotificationSink::post(const RunNotification &notification)
{
    m_posted.append(notification);
    // Posting A, B and A again leaves two entries here, the new A still in first place, while
    // m_posted holds three.
    for (RunNotification &shown : m_shown) {
        if (shown.identifier == notification.identifier) {
            shown = notification;
            return;
        }
    }
    m_shown.append(notification);
}

QStringList RecordingNotificationSink::titles() const
{
    QStringList titles;
    for (const RunNotification &notification : m_posted) {
        titles.append(notification.title);
    }
    return titles;
}

std::optional<RunNotification> RecordingNotificationSink::find(const QUuid &dispatchId, const QString &title) const
{
    // Searched from the newest, so a title posted twice for one dispatch gives the later body.
    for (auto it = m_posted.crbegin(); it != m_posted.crend(); ++it) {
        if (it->dispatchId == dispatchId && it->title == title) {
            return *it;
        }
    }
    return std::nullopt;
}

DBusNotificationSink::DBusNotificationSink(QDBusConnection bus, Fallback fallback, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_fallback(fallback ? std::move(fallback) : Fallback(showTrayMessage))
{
    if (m_bus.isConnected()) {
        // The empty service name accepts the signal from whichever sender uses this path and
        // interface.
        m_bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)));
    }
}

DBusNotificationSink::~DBusNotificationSink() = default;

void DBusNotificationSink::post(const RunNotification &notification)
{
    m_queue.push_back(notification);
    // While one is on its way, its reply handler will reach this one. A second send now would
    // break the rule that the front is the notification being answered.
    if (!m_busy) {
        sendNext();
    }
}

void DBusNotificationSink::sendNext()
{
    if (m_queue.empty()) {
        m_busy = false;
        return;
    }
    // Set before the connection check, so a fallback that posts from within failCurrent only adds
    // to the queue and starts no nested send.
    m_busy = true;
    if (!m_bus.isConnected()) {
        failCurrent();
        return;
    }
    if (!m_bodyMarkup) {
        askCapabilities();
        return;
    }
    notify(m_queue.front());
}

void DBusNotificationSink::askCapabilities()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    // The sink is the watcher's parent and the connection's context, so a reply that comes after
    // the sink is destroyed never runs the handler.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            failCurrent(); // asked again with the next notification: a server may start later
            return;
        }
        m_bodyMarkup = reply.value().contains(BodyMarkup);
        // Still the notification that caused the question: later posts join at the back, and
        // nothing is popped before its own answer.
        notify(m_queue.front());
    });
}

void DBusNotificationSink::notify(const RunNotification &notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // 0 asks the server for a new notification; a known id asks it to replace that one.
    const uint replaces = m_serverIds.value(notification.identifier, 0);
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tandro"));
    // The signature fixes the order and the types, hence the explicit int: -1 leaves the display
    // time to the server. The actions are pairs of key and label.
    call << AppName << replaces << QString() << notification.title
         << (*m_bodyMarkup ? escapeNotificationMarkup(notification.body) : notification.body)
         << QStringList{DefaultAction, QStringLiteral("Show")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            // The next notification asks for the capabilities again, as a different server may
            // answer by then.
            m_bodyMarkup.reset();
            failCurrent();
            return;
        }
        const RunNotification sent = m_queue.front();
        m_queue.pop_front();
        const uint id = reply.value();
        // A server may answer a replacement with a new id. If 7 was stored and 9 comes back, 7
        // loses its dispatch and 9 takes over; an unchanged id is simply written again.
        if (const auto old = m_serverIds.constFind(sent.identifier); old != m_serverIds.constEnd() && *old != id) {
            m_dispatchOf.remove(*old);
        }
        m_serverIds.insert(sent.identifier, id);
        m_dispatchOf.insert(id, sent.dispatchId);
        sendNext();
    });
}

void DBusNotificationSink::failCurrent()
{
    // Copied and popped before the fallback runs, so the entry is gone from the queue whatever the
    // fallback posts.
    const RunNotification notification = m_queue.front();
    m_queue.pop_front();
    if (m_fallback) {
        m_fallback(notification);
    }
    sendNext();
}

void DBusNotificationSink::onActionInvoked(uint id, const QString &actionKey)
{
    // The signal also arrives for other applications' notifications; an id not recorded here is
    // ignored.
    const auto found = m_dispatchOf.constFind(id);
    if (found != m_dispatchOf.constEnd() && actionKey == DefaultAction) {
        emit activated(*found);
    }
}

void DBusNotificationSink::onNotificationClosed(uint id, uint)
{
    // Both maps forget the id, so the next post with the same identifier opens a new notification
    // instead of naming a closed one.
    m_dispatchOf.remove(id);
    for (auto it = m_serverIds.begin(); it != m_serverIds.end();) {
        it = it.value() == id ? m_serverIds.erase(it) : std::next(it);
    }
}

void showTrayMessage(const RunNotification &notification)
{
    // A tray icon needs the widgets application; under a plain QCoreApplication the cast gives
    // null and nothing is shown.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // One icon serves all messages. The application owns it, and the QPointer turns null when it
    // is deleted, so no dangling pointer is left.
    static QPointer<QSystemTrayIcon> tray;
    if (!tray) {
        tray = new QSystemTrayIcon(QApplication::windowIcon(), QCoreApplication::instance());
    }
    // Qt shows a message only while its icon is visible, so this comes first.
    tray->show();
    tray->showMessage(notification.title, notification.body);
}

} // namespace tandro
