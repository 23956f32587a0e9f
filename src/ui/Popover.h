// Popover: the rules every small window the app opens over a control follows (the detail's popovers, the tray's
// window), so that the keyboard and a screen reader reach what is in it as they reach the rest of the app:
// - It is a frameless tool window kept above the others, not a Qt::Popup: Qt leaves popup windows out of the
//   application's accessible children, so nothing in one could be found or pressed through AT-SPI.
// - Opening it activates it and puts the keyboard focus on its first control in tab order (on the popover itself
//   when it has none), which is also what a screen reader announces.
// - Escape closes it, a click outside it closes it (it loses activation), and its owner may close it. The desktop
//   hands it the keys a moment after it shows; an Escape typed into the window under it meanwhile closes it too, and
//   the keys of the window under it step aside from the moment it shows (anyShows()).
// - Closed while it held the focus, it gives the focus back to the control that opened it; closed by a click
//   elsewhere, the focus stays where that click put it, and a click that landed on the opener does not open it
//   again at once.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace tandro {

// Main thread. Not deleted when it closes; its owner keeps or drops it.
class Popover : public QWidget
{
    Q_OBJECT

public:
    explicit Popover(QWidget *parent = nullptr);

    // Shows it with its top left corner at `position` (global) and gives it the focus; `opener` (may be null) is
    // the control it stands by, which gets the focus back when it takes the focus (else the focus goes back where
    // it was). Called while it shows, it only moves.
    void open(QWidget *opener, const QPoint &position);
    QWidget *opener() const { return m_opener; }
    // Closed by a click outside it a moment ago: a click on what opened it should not open it again.
    bool wasJustDismissed() const;

    void setVisible(bool visible) override;

    // A popover shows, whether or not the desktop has handed it the keys yet: the window under it leaves its keys
    // alone until it has gone.
    static bool anyShows();

signals:
    // Hidden, by its owner, by Escape or by a click outside it.
    void dismissed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void focusFirstControl();
    // Escape typed into the window under it before it had the keys; true when it closed.
    bool takeEarlyEscape(const QKeyEvent *event);
    void closeByEscape();

    QPointer<QWidget> m_opener;
    QPointer<QWidget> m_returnFocus;
    QPointer<QWidget> m_focusBefore; // the focus in the returning window's own, when it opened
    bool m_deactivated = false;      // closed by a click elsewhere
    bool m_hiding = false;           // inside setVisible(false)
    bool m_hadActivation = false;    // it was the active window when it began to hide
    bool m_closingByEscape = false;  // the person closed it from the keyboard, wherever the keys went
    QElapsedTimer m_dismissedByClick;
};

} // namespace tandro
