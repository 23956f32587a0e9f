// The desktop notifications of the Delegate Listener's runs: what each says, how a repeated title replaces the one
// before, and the sinks that show them (the desktop's notification server, a recording for tests).
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace tandro {

// One notification about a dispatch. Its identifier is "dispatch-" + the upper-case dispatch id + "-" + a 64-bit
// hash of the title, so a second notification with the same title for the same dispatch replaces the first, and
// different titles ("Sent to …", then "… finished") stand side by side.
struct RunNotification
{
    static constexpr QLatin1StringView ThreadIdentifier{"delegate-listener"};

    QUuid dispatchId;
    QString title;
    QString body;
    QString identifier;

    bool operator==(const RunNotification &) const = default;

    static RunNotification make(const QUuid &dispatchId, const QString &title, const QString &body);
};

QString runNotificationIdentifier(const QUuid &dispatchId, const QString &title);

// The longest body of an outcome notification and the longest subject, in user-perceived characters.
inline constexpr int NotificationExcerptLength = 180;
inline constexpr int NotificationSubjectLength = 120;

// The body of "Sent to …": the route's name and the model, those present, joined by " · ", then " — " and the
// subject (a body with neither starts with " — ").
QString sentNotificationBody(const std::optional<QString> &routeName, const std::optional<QString> &model,
                             const QString &subject);
// How notifications name a dispatch: its task's title (first 120 characters) when the title could be read; else the
// second non-empty line of the prompt, redacted and cut to 120, or "a request" when the prompt has one line.
QString notificationSubject(const std::optional<QString> &taskTitle, const QString &prompt);
// The first 180 user-perceived characters.
QString notificationExcerpt(const QString &text);
// "&", "<" and ">" as entities, for a server that reads the body as markup.
QString escapeNotificationMarkup(const QString &text);

// Where run notifications go. Posting never fails to the caller and never blocks on the server.
class NotificationSink
{
public:
    virtual ~NotificationSink() = default;
    virtual void post(const RunNotification &notification) = 0;
};

// Keeps what was posted, in order; a repeated identifier replaces its earlier entry in place, as a server does.
class RecordingNotificationSink final : public NotificationSink
{
public:
    void post(const RunNotification &notification) override;

    // Every notification in the order posted, replacements included.
    const QList<RunNotification> &posted() const { return m_posted; }
    // What a user would see now: one entry per identifier.
    const QList<RunNotification> &shown() const { return m_shown; }
    QStringList titles() const;
    std::optional<RunNotification> find(const QUuid &dispatchId, const QString &title) const;

private:
    QList<RunNotification> m_posted;
    QList<RunNotification> m_shown;
};

// org.freedesktop.Notifications on a D-Bus connection. A repeated identifier passes the server's id of the earlier
// notification as replaces_id; a body goes escaped when the server advertises "body-markup". Notifications are
// sent one at a time, in order, without blocking. When no server answers, the fallback shows the notification (by
// default a tray message, when a system tray exists). A click on a notification (its "default" action) is
// reported through activated().
class DBusNotificationSink final : public QObject, public NotificationSink
{
    Q_OBJECT

public:
    using Fallback = std::function<void(const RunNotification &)>;

    explicit DBusNotificationSink(QDBusConnection bus = QDBusConnection::sessionBus(), Fallback fallback = {},
                                  QObject *parent = nullptr);
    ~DBusNotificationSink() override;

    void post(const RunNotification &notification) override;

    // The application name the server shows.
    static constexpr QLatin1StringView AppName{"Tandro"};

signals:
    void activated(QUuid dispatchId);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void sendNext();
    void askCapabilities();
    void notify(const RunNotification &notification);
    void failCurrent();

    QDBusConnection m_bus;
    Fallback m_fallback;
    std::deque<RunNotification> m_queue;
    bool m_busy = false;
    std::optional<bool> m_bodyMarkup; // unknown until the server has answered
    QHash<QString, uint> m_serverIds; // identifier → the server's id of what it shows
    QHash<uint, QUuid> m_dispatchOf;  // the server's id → dispatch, for clicks
};

// Shows the notification as a message of a tray icon made for it, when a system tray exists; otherwise nothing.
void showTrayMessage(const RunNotification &notification);

} // namespace tandro
