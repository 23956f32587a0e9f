// URLHandoff: how a URL the desktop opens with Tandro (a password-reset link) reaches the instance already running.
// A second launch hands its URLs over a local socket private to the user and quits; the running instance emits each.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace tandro {

// The running instance's end lives on the main thread for the life of the process; the app connects urlOpened to
// the session. The second launch's end is the static sendToRunningInstance, called before any event loop runs.
//
// The socket is the user's only: it sits in the user's runtime folder where there is one, is made accessible to
// its owner alone, and both ends check that the peer runs as the same user, so no other account can feed the app a
// link or receive one. A message is lines of encoded URLs, one absolute URL each; a relative or malformed line is
// skipped, a connection whose unfinished line grows past MaxMessageBytes is dropped, and one that is still open after
// IdleTimeout is closed. A launch with no URL sends the line "show" instead: the running instance comes forward.
class URLHandoff final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxMessageBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds SendTimeout{2000};
    static constexpr std::chrono::milliseconds IdleTimeout{5000};
    static constexpr QByteArrayView ShowLine{"show"};

    // "tandro-url-<uid>" in the user's runtime folder, or a bare name (the system's socket folder) without one.
    static QString defaultServerName();

    explicit URLHandoff(QString serverName = defaultServerName(), QObject *parent = nullptr);
    ~URLHandoff() override;

    // The second launch: gives `urls` to the running instance, or with none asks it to show itself. False when no
    // instance of this user answers, so this launch is the first and should listen().
    static bool sendToRunningInstance(const QList<QUrl> &urls, const QString &serverName = defaultServerName());

    // The first launch: starts taking URLs from later launches. A name left behind by an instance that crashed is
    // taken over; a live instance's is not (false then).
    bool listen();
    bool isListening() const;
    // The socket's full path while listening.
    QString socketPath() const;

signals:
    void urlOpened(const QUrl &url);
    // A launch without a URL: the user opened the app again.
    void reopenRequested();

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_serverName;
    QLocalServer *m_server; // child
    QHash<QLocalSocket *, QByteArray> m_buffers;
};

// The URLs among a launch's command-line arguments (after the program name): absolute URLs only. A "brevanti" link
// whose scheme is written in other letters is left out: the app takes its own links only as it writes them.
QList<QUrl> urlsFromArguments(const QStringList &arguments);

} // namespace tandro
