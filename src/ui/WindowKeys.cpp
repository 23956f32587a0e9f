// The keys of one window, offered to its views before the focused widget sees them.
#include "ui/WindowKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace tandro {

WindowKeys &WindowKeys::of(QWidget *widget)
{
    QWidget *window = widget->window();
    if (auto *existing = window->findChild<WindowKeys *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new WindowKeys(window);
}

WindowKeys::WindowKeys(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // The focus moves within the window, or the window becomes active again with the focus where it left it.
    connect(qApp, &QApplication::focusChanged, this, &WindowKeys::follow);
    follow();
}

void WindowKeys::add(const QObject *owner, Handler handler)
{
    remove(owner);
    m_entries.prepend(Entry{owner, std::move(handler)});
}

void WindowKeys::remove(const QObject *owner)
{
    m_entries.removeIf([owner](const Entry &entry) { return entry.owner.isNull() || entry.owner == owner; });
}

void WindowKeys::follow()
{
    QWidget *target = m_window->focusWidget();
    if (target == nullptr || target->window() != m_window) {
        target = m_window;
    }
    if (target == m_watched) {
        return;
    }
    if (m_watched) {
        m_watched->removeEventFilter(this);
    }
    m_watched = target;
    // Installed last, so asked before the filters the widget had already.
    m_watched->installEventFilter(this);
}

bool WindowKeys::offer(QKeyEvent *event)
{
    // Read at the key's arrival: a handler may add or remove handlers as it acts.
    const QList<Entry> entries = m_entries;
    for (const Entry &entry : entries) {
        if (entry.owner && entry.handler && entry.handler(event)) {
            return true;
        }
    }
    return false;
}

bool WindowKeys::Announced::announces(const QKeyEvent &event) const
{
    return key == event.key() && modifiers == event.modifiers() && timestamp == event.timestamp() &&
           autoRepeat == event.isAutoRepeat();
}

void WindowKeys::announce(const QKeyEvent &event, bool taken)
{
    const quint64 serial = ++m_serial;
    m_announced = Announced{event.key(), event.modifiers(), event.timestamp(), event.isAutoRepeat(), taken, serial};
    // Its press comes in the same delivery, before the event loop runs again; one that has not come by then never
    // will. Recorded after the handlers ran, so a loop one of them ran cannot end it early.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (m_announced && m_announced->serial == serial) {
                m_announced.reset();
            }
        },
        Qt::QueuedConnection);
}

bool WindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_watched) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Announced again before its press (Qt announces a press sent by code once more): the same stroke.
        if (!m_announced || !m_announced->announces(*key)) {
            announce(*key, offer(key));
        }
        const bool taken = m_announced && m_announced->taken;
        if (taken) {
            // Accepted, the override keeps a menu's shortcut from firing; the press that follows is swallowed.
            key->accept();
        }
        return taken;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const std::optional<Announced> announced = std::exchange(m_announced, std::nullopt);
        if (announced && announced->announces(*key)) {
            return announced->taken;
        }
        return offer(key);
    }
    case QEvent::KeyRelease:
        m_announced.reset();
        return false;
    default:
        return false;
    }
}

} // namespace tandro
