// ListenerTray: the tray item, shown exactly while the Delegate Listener is on: Show Tandro, the Listening switch,
// Settings… and Quit. The listener's own menu-bar window replaces its menu later; the item stays.
#pragma once

#include <QObject>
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

    bool isListening() const { return m_listening; }
    // Whether the item is on the desktop's tray now.
    bool isShown() const;
    QString toolTip() const;
    QMenu *menu() const { return m_menu; }
    QAction *listeningAction() const { return m_listeningAction; }

signals:
    void showRequested();
    void listeningToggled(bool on);
    void settingsRequested();
    void quitRequested();
    void noticeNeeded(const QString &sentence);

private:
    std::function<bool()> m_trayAvailable;
    QSystemTrayIcon *m_icon; // child
    QMenu *m_menu;           // owned
    QAction *m_listeningAction;
    bool m_listening = false;
    bool m_quitWaiting = false;
    bool m_noticeGiven = false;
};

} // namespace tandro
