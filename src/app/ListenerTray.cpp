// The tray item of the Delegate Listener.
#include "app/ListenerTray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace tandro {
namespace {

// A plain glyph until the listener's own is handed in: a ring with a dot, readable on light and dark panels.
QIcon trayGlyph()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The measures scale with the size: at 48 pixels the pen is 4.8 wide, the ring's rectangle
        // runs from 4.8 to 43.2, and the dot is 16 wide, from 16 to 32. The inset keeps the
        // stroke, centred on that edge, inside the pixmap.
        const double pen = size / 10.0;
        painter.setPen(QPen(QColor(0x8e, 0x8e, 0x93), pen));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(pen, pen, size - 2 * pen, size - 2 * pen));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0a, 0x84, 0xff));
        const double dot = size / 3.0;
        painter.drawEllipse(QRectF((size - dot) / 2, (size - dot) / 2, dot, dot));
        // Painting ends before the icon takes the pixmap, so no painter is still active on it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QString trayToolTip(bool quitWaiting)
{
    return quitWaiting ? QStringLiteral("Tandro is waiting for running tasks to finish before it quits.")
                       : QStringLiteral("Tandro is listening for delegated tasks.");
}

QString noTrayNotice()
{
    return QStringLiteral("Your desktop has no tray for Tandro's listener item. Its controls are in Settings → "
                          "Delegate Listener.");
}

// An empty `trayAvailable` falls back to asking Qt. The menu is a widget and cannot have this
// plain QObject as its parent, so the destructor deletes it. The icon stays hidden until
// setListening(true).
ListenerTray::ListenerTray(std::function<bool()> trayAvailable, QObject *parent)
    : QObject(parent)
    , m_trayAvailable(trayAvailable ? std::move(trayAvailable)
                                    : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , m_icon(new QSystemTrayIcon(trayGlyph(), this))
    , m_menu(new QMenu())
{
    m_menu->addAction(QStringLiteral("Show Tandro"), this, &ListenerTray::showRequested);
    m_listeningAction = m_menu->addAction(QStringLiteral("Listening"));
    m_listeningAction->setCheckable(true);
    // triggered() comes from the user's choice and not from setChecked(), so setListening() can
    // update the check mark without sending a request back to the listener.
    connect(m_listeningAction, &QAction::triggered, this, &ListenerTray::listeningToggled);
    m_menu->addAction(QStringLiteral("Settings…"), this, &ListenerTray::settingsRequested);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Quit Tandro"), this, &ListenerTray::quitRequested);
    m_icon->setContextMenu(m_menu);
    m_icon->setToolTip(trayToolTip(false));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            emit windowRequested();
        }
    });
}

ListenerTray::~ListenerTray()
{
    delete m_menu;
}

void ListenerTray::setListening(bool listening)
{
    m_listening = listening;
    m_listeningAction->setChecked(listening);
    // The tray is asked for on each switch-on, so one that has appeared since is used the next
    // time. The state and check mark are already updated by then, and the notice is given once in
    // this object's life. Switching off skips the question and just hides the item.
    if (listening && !m_trayAvailable()) {
        if (!m_noticeGiven) {
            m_noticeGiven = true;
            emit noticeNeeded(noTrayNotice());
        }
        return;
    }
    m_icon->setVisible(listening);
}

void ListenerTray::setQuitWaiting(bool waiting)
{
    m_quitWaiting = waiting;
    applyToolTip();
}

void ListenerTray::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
}

void ListenerTray::setStatusToolTip(const QString &sentence)
{
    // Kept even while a quit waits, so the status sentence returns when the waiting ends.
    m_statusToolTip = sentence;
    applyToolTip();
}

void ListenerTray::applyToolTip()
{
    // With no status sentence yet, the built-in listening sentence stands in.
    if (m_quitWaiting || m_statusToolTip.isEmpty()) {
        m_icon->setToolTip(trayToolTip(m_quitWaiting));
    } else {
        m_icon->setToolTip(m_statusToolTip);
    }
}

QRect ListenerTray::iconGeometry() const
{
    return m_icon->geometry();
}

bool ListenerTray::isShown() const
{
    return m_icon->isVisible();
}

QString ListenerTray::toolTip() const
{
    return m_icon->toolTip();
}

} // namespace tandro
