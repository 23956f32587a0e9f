// ListenerTray: the tray item, shown exactly while the Delegate Listener is on. It shows the listener's glyph and
// status sentence; a click asks for the listener's window beside it, and its menu (Show Tandro, the Listening
// switch, Settings… and Quit) serves hosts that only show menus.
#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tandro {

// The tooltip: what the listener does, or that a quit waits for the runs.
QString trayToolTip(bool quitWaiting);
// Said once when listening is on and the desktop has no tray to show the item in.
QString noTrayNotice();

// Main thread, owned by the app. Where the desktop offers no tray (no StatusNotifierItem host, no X11 tray), the
// item cannot show; the first time it should, noticeNeeded() says where the controls are instead.
class ListenerTray final : public QObject
{
    Q_OBJECT

public:
    explicit ListenerTray(std::function<bool()> trayAvailable = {}, QObject *parent = nullptr);
    ~ListenerTray() override;

    void setListening(bool listening);
    void setQuitWaiting(bool waiting);
    // The listener's glyph and its status sentence; the quit-waiting sentence wins over the status during a quit.
    void setIcon(const QIcon &icon);
    void setStatusToolTip(const QString &sentence);
    // Where the desktop shows the item, in screen coordinates; empty where the host does not say.
    QRect iconGeometry() const;
    QSystemTrayIcon *trayIcon() const { return m_icon; }

    bool isListening() const { return m_listening; }
    // Whether the item is on the desktop's tray now.
    bool isShown() const;
    QString toolTip() const;
    QMenu *menu() const { return m_menu; }
    QAction *listeningAction() const { return m_listeningAction; }

signals:
    void showRequested();
    // A click on the item: the listener's window should open (or close, when it is open).
    void windowRequested();
    void listeningToggled(bool on);
    void settingsRequested();
    void quitRequested();
    void noticeNeeded(const QString &sentence);

private:
    void applyToolTip();

    std::function<bool()> m_trayAvailable;
    QSystemTrayIcon *m_icon; // child
    QMenu *m_menu;           // owned
    QAction *m_listeningAction;
    bool m_listening = false;
    bool m_quitWaiting = false;
    QString m_statusToolTip;
    bool m_noticeGiven = false;
};

} // namespace tandro
