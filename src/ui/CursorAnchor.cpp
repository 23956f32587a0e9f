// Claiming the keyboard focus for a text input.
#include "ui/CursorAnchor.h"

#include <QEvent>
#include <QLineEdit>
#include <QWidget>

namespace tandro {

// Claims the focus for one input, retrying on a clock until the input is visible and accepts it.
// Claims begin at the first show, at a new token or on request, and all go through claimFocus(),
// which drops a pending retry first, so at most one is scheduled.
CursorAnchor::CursorAnchor(QWidget *input, SteadyClock &clock)
    : QObject(input)
    , m_input(input)
    , m_clock(clock)
{
    input->installEventFilter(this);
    if (input->isVisible()) {
        m_shown = true;
        claimFocus();
    }
}

CursorAnchor::~CursorAnchor()
{
    cancel();
}

// The token starts as 0, so setting 0 first claims nothing.
void CursorAnchor::setToken(const QVariant &token)
{
    if (token == m_token) {
        return;
    }
    m_token = token;
    claimFocus();
}

void CursorAnchor::claimFocus()
{
    cancel();
    m_tries = 0;
    attempt();
}

bool CursorAnchor::tryClaim()
{
    if (m_input == nullptr || !m_input->isVisible()) {
        return false;
    }
    QWidget *window = m_input->window();
    if (window->focusWidget() == m_input) {
        return true; // already being edited: caret and selection stay
    }
    m_input->setFocus(Qt::OtherFocusReason);
    // Asks the window instead of trusting the call, since an input can refuse the focus, for
    // example while disabled.
    if (window->focusWidget() != m_input) {
        return false;
    }
    if (auto *field = qobject_cast<QLineEdit *>(m_input.data())) {
        field->setCursorPosition(int(field->text().size()));
    }
    return true;
}

void CursorAnchor::attempt()
{
    // The pending id is cleared first because isClaiming() reads it. After the last try the claim
    // ends without a signal.
    m_retry = 0;
    if (m_input == nullptr) {
        return;
    }
    ++m_tries;
    if (tryClaim()) {
        emit claimed();
        return;
    }
    if (m_tries >= MaxTries) {
        return;
    }
    m_retry = m_clock.schedule(m_clock.now() + RetryDelay, [self = QPointer(this)] {
        if (self != nullptr) {
            self->attempt();
        }
    });
}

void CursorAnchor::cancel()
{
    if (m_retry != 0) {
        m_clock.unschedule(m_retry);
        m_retry = 0;
    }
}

// Only watches and passes each event on. Hiding the input alone, as on a tab change, leaves a
// claim running.
bool CursorAnchor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true; // entering a window for the first time
            if (!isClaiming()) {
                claimFocus();
            }
        } else if (event->type() == QEvent::Hide && m_input->window()->isHidden()) {
            cancel(); // the window went: nothing to claim in
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tandro
