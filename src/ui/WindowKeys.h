// WindowKeys: the keys typed into one top-level window, offered to the views of that window that must see them before
// the widget with the focus does (the main panel's list keys, the palette's). Keys typed into any other window, a
// popup menu, a dialog or the settings window, never reach them.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tandro {

// Main thread. One per window, made on first use as a child of the window and gone with it. It watches the widget
// the window's keys go to, which is the window's focus widget, or the window itself while none has the focus; so it
// is asked before that widget, its own event filters installed earlier, and any shortcut of a menu.
//
// Qt announces each key press twice, as a shortcut override and then as the press; the handlers are asked once for
// the two, at the first, and a key they take is neither typed into the focused widget nor fires a shortcut. An
// override and its press are one stroke only when they come in the same delivery, at once one after the other, with
// the same time stamp: a press that never came (a shortcut took it, or the focus left with it) leaves nothing that
// could answer a later press of the same keys.
class WindowKeys final : public QObject
{
    Q_OBJECT

public:
    // True when the handler took the key.
    using Handler = std::function<bool(QKeyEvent *event)>;

    // The watcher of the top-level window that holds `widget`.
    static WindowKeys &of(QWidget *widget);

    // Asks `handler` about each key of the window before the handlers added earlier, until `owner` goes or is
    // removed. Adding for an owner again replaces its handler and puts it first.
    void add(const QObject *owner, Handler handler);
    void remove(const QObject *owner);

    // The widget watched now.
    QWidget *watched() const { return m_watched; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowKeys(QWidget *window);
    // Watches the widget the window's keys go to now.
    void follow();
    bool offer(QKeyEvent *event);

    struct Entry
    {
        QPointer<const QObject> owner;
        Handler handler;
    };
    // An override the handlers were asked about, whose press follows.
    struct Announced
    {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;
        bool autoRepeat = false;
        bool taken = false;
        quint64 serial = 0; // which override it was, for its expiry

        bool announces(const QKeyEvent &event) const;
    };
    // Records an override the handlers were asked about, until its press or the end of its delivery.
    void announce(const QKeyEvent &event, bool taken);

    QWidget *m_window; // parent
    QPointer<QWidget> m_watched;
    QList<Entry> m_entries; // newest first
    std::optional<Announced> m_announced;
    quint64 m_serial = 0;
};

} // namespace tandro
