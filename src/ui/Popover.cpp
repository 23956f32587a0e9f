// The window, focus and closing rules of the app's popovers.
#include "ui/Popover.h"

#include "ui/WindowKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollArea>

#include <algorithm>

namespace tandro {
namespace {

// How long after a popover closed by a click outside it a press on its opener still counts as that click.
constexpr qint64 ClosingClickMs = 400;

// Eats the click that closed a popover by landing on the control that opened it: passed on, the opener would open
// the popover again at once. On its own, the desktop may hand the press over before or after the popover learns
// it lost activation, so a press already taken is let go without a click, and one still to come is eaten.
class ClosingClickGuard final : public QObject
{
public:
    explicit ClosingClickGuard(QWidget *opener)
        : QObject(opener)
    {
        m_since.start();
        if (auto *button = qobject_cast<QAbstractButton *>(opener); button != nullptr && button->isDown()) {
            button->setDown(false);
            m_pressed = true;
        } else if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            m_pressed = true;
        }
        opener->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (m_pressed || m_since.elapsed() > ClosingClickMs) {
                done(watched); // a click of its own
                return false;
            }
            m_pressed = true;
            return true;
        case QEvent::MouseButtonRelease:
            if (m_pressed) {
                done(watched);
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void done(QObject *opener)
    {
        opener->removeEventFilter(this);
        deleteLater();
    }

    QElapsedTimer m_since;
    bool m_pressed = false;
};

} // namespace

Popover::Popover(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint)
{
    // Escape and the keys of a popover with no control land on the popover itself.
    setFocusPolicy(Qt::ClickFocus);
}

void Popover::open(QWidget *opener, const QPoint &position)
{
    move(position);
    if (isVisible()) {
        return;
    }
    m_opener = opener;
    // The focus comes back to the opener when it takes the focus, else to wherever it was (a line opened by a
    // button inside it).
    m_returnFocus = opener != nullptr && opener->focusPolicy() != Qt::NoFocus ? opener : QApplication::focusWidget();
    m_focusBefore = m_returnFocus != nullptr ? m_returnFocus->window()->focusWidget() : nullptr;
    m_deactivated = false;
    // Until the desktop hands it the keys, they are still typed into the window under it.
    if (QWidget *under = parentWidget()) {
        WindowKeys::of(under).add(this, [this](QKeyEvent *event) { return takeEarlyEscape(event); });
    }
    show();
    raise();
    activateWindow();
    focusFirstControl();
}

bool Popover::anyShows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->isVisible() && qobject_cast<const Popover *>(window) != nullptr;
    });
}

bool Popover::wasJustDismissed() const
{
    return m_dismissedByClick.isValid() && m_dismissedByClick.elapsed() < ClosingClickMs;
}

void Popover::focusFirstControl()
{
    // A scroll area only holds the controls; the first of them is what the keyboard wants.
    for (QWidget *each = nextInFocusChain(); each != nullptr && each != this; each = each->nextInFocusChain()) {
        if (each->window() == this && (each->focusPolicy() & Qt::TabFocus) && each->isVisible() && each->isEnabled() &&
            qobject_cast<QScrollArea *>(each) == nullptr) {
            each->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

bool Popover::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Escape is the popover's own: the shortcuts of the window under it stay live while a tool window is active.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        break;
    case QEvent::WindowDeactivate:
        // Lost to another window while it shows: a click elsewhere. (Hiding gives the activation up as well.)
        if (isVisible() && !m_hiding) {
            m_deactivated = true;
            if (m_opener != nullptr && m_opener->isVisible() &&
                m_opener->rect().contains(m_opener->mapFromGlobal(QCursor::pos()))) {
                new ClosingClickGuard(m_opener);
            }
            m_dismissedByClick.start();
            hide();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeByEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Popover::takeEarlyEscape(const QKeyEvent *event)
{
    // A person who presses Escape as it appears means it, not the window under it.
    if (event->key() != Qt::Key_Escape || !isVisible() || QApplication::activeWindow() == this) {
        return false;
    }
    closeByEscape();
    return true;
}

void Popover::closeByEscape()
{
    m_closingByEscape = true;
    hide();
    m_closingByEscape = false;
}

void Popover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed while the person was in it (Escape, a choice made in it, its owner): back to the control that opened
    // it. Closed by a click elsewhere, or with the window under it, the focus is not taken back.
    if (!m_deactivated && m_hadActivation && m_returnFocus != nullptr && !isAncestorOf(m_returnFocus)) {
        // Once the hiding is through, as it lets go of the activation on its way out. An owner that put the focus
        // somewhere of its own meanwhile (the composer's instructions) keeps it there.
        QMetaObject::invokeMethod(
            m_returnFocus,
            [target = m_returnFocus, before = m_focusBefore] {
                if (target == nullptr || !target->isVisible() || anyShows()) {
                    return; // another popover took its place: the focus is there
                }
                QWidget *window = target->window();
                window->activateWindow();
                if (window->focusWidget() == nullptr || window->focusWidget() == before) {
                    target->setFocus(Qt::PopupFocusReason);
                }
            },
            Qt::QueuedConnection);
    }
    m_deactivated = false;
    m_hadActivation = false;
    emit dismissed();
}

void Popover::setVisible(bool visible)
{
    if (!visible && isVisible()) {
        m_hiding = true;
        // Closed from the keyboard before the desktop handed it the keys, it gives them back all the same: the
        // activation it asked for may come through after it went.
        m_hadActivation = m_closingByEscape || QApplication::activeWindow() == this;
    }
    QWidget::setVisible(visible);
    m_hiding = false;
}

} // namespace tandro
