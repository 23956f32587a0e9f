// The floating panel and its hold-to-move.
#include "app/QuickPanel.h"

#include "app/SnapGuides.h"
#include "platform/DefaultsStore.h"
#include "ui/Appearance.h"
#include "ui/PanelGlass.h"
#include "ui/X11Keyboard.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace tandro {
namespace {

// Turns a left press held for HoldToMove into a move: the press starts a timer, the timer calls
// beginMove(), pointer moves then pass through moveSnapping(), and release or hiding leads to
// endMove(), which stores the final origin. m_lastPointer is kept from the press on, so a move can
// begin without a fresh event, and m_snap carries the snap from step to step. Where the compositor
// places windows, the timer hands the drag over instead. The atom lookup here serves
// keepOnAllDesktops(), called on show.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    // Waits for the server's answer; a failed request gives null, hence XCB_ATOM_NONE. The caller
    // must free the reply.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

QuickPanel::QuickPanel(DefaultsStore &defaults, AppearanceSettings &appearance, SteadyClock &clock, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_glass(new GlassBackground(CornerRadius, 0, appearance, this))
    , m_guides(new SnapGuides(clock, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Tandro"));
    setFixedSize(QuickPanelSize.toSize());
    m_glass->setGeometry(rect());
    m_glass->lower();
}

QuickPanel::~QuickPanel()
{
    cancelHold();
}

void QuickPanel::setContent(QWidget *content)
{
    // Without this check, setting the same widget again would delete it and then lay out the freed
    // one.
    if (m_content == content) {
        return;
    }
    delete m_content;
    m_content = content;
    if (content != nullptr) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
}

bool QuickPanel::placesItself()
{
    return QGuiApplication::platformName().startsWith(QLatin1StringView("wayland"));
}

std::optional<ScreenFrames> QuickPanel::currentScreen() const
{
    QScreen *screen = this->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return std::nullopt;
    }
    return ScreenFrames{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

void QuickPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_lastPointer = event->globalPosition();
    // A second press starts the wait afresh instead of leaving two timers running.
    cancelHold();
    const QPointer<QuickPanel> self(this);
    m_holdTimer = m_clock.schedule(m_clock.now() + HoldToMove, [self] {
        if (!self) {
            return;
        }
        // The timer has fired, so its id is dropped first: isHoldPending() turns false and
        // cancelHold() will not unschedule a spent id.
        self->m_holdTimer = 0;
        if (placesItself()) {
            if (QWindow *window = self->windowHandle()) {
                window->startSystemMove();
            }
            return;
        }
        self->beginMove();
    });
    event->accept();
}

void QuickPanel::mouseMoveEvent(QMouseEvent *event)
{
    m_lastPointer = event->globalPosition();
    if (m_isMoving && m_grip) {
        moveSnapping(event->globalPosition() - *m_grip, true);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void QuickPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_lastPointer = event->globalPosition();
    endMove();
    QWidget::mouseReleaseEvent(event);
}

void QuickPanel::hideEvent(QHideEvent *event)
{
    endMove();
    QWidget::hideEvent(event);
}

void QuickPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    keepOnAllDesktops();
}

void QuickPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_glass->setGeometry(rect());
    if (m_content != nullptr) {
        m_content->setGeometry(rect());
    }
}

void QuickPanel::beginMove()
{
    if (m_isMoving) {
        return;
    }
    m_isMoving = true;
    m_snap = {};
    // Taken from where the pointer is now, not where the press was, so drift during the hold
    // causes no jump. With the panel at (100, 50) and the pointer at (160, 70) the grip is (60,
    // 20); a pointer at (200, 90) then proposes (140, 70).
    m_grip = m_lastPointer - QPointF(pos());
    setCursor(Qt::ClosedHandCursor);
    const std::optional<ScreenFrames> screen = currentScreen();
    // Without a screen the move still goes on, unsnapped and without guides.
    if (!screen) {
        return;
    }
    m_guides->show(this, *screen);
    // At once, so the guides show whether the panel already sits on one.
    moveSnapping(QPointF(pos()), false);
}

void QuickPanel::endMove()
{
    cancelHold();
    if (m_isMoving) {
        unsetCursor();
        m_defaults.setValue(OriginKey, panelOriginText(QPointF(pos())));
    }
    // The state is cleared before moveEnded() goes out, so a slot sees a panel at rest; a short
    // click emits nothing.
    const bool wasMoving = m_isMoving;
    m_isMoving = false;
    m_snap = {};
    m_grip.reset();
    m_guides->hide();
    if (wasMoving) {
        emit moveEnded();
    }
}

void QuickPanel::moveSnapping(QPointF proposed, bool haptics)
{
    const std::optional<ScreenFrames> screen = currentScreen();
    if (!screen) {
        move(proposed.toPoint());
        return;
    }
    // The previous snap goes in so that one just met can be told from one still held.
    const MoveStep step = moveStep(proposed, screen->visible, QSizeF(size()), m_snap);
    if (haptics && step.tick) {
        emit snapTicked();
    }
    m_snap = step.snap;
    // Rounded before the comparison, so a step that lands on the same whole pixel moves nothing;
    // the guides are still updated.
    const QPoint origin = step.origin.toPoint();
    if (origin != pos()) {
        move(origin);
    }
    m_guides->update(m_snap, *screen);
}

void QuickPanel::cancelHold()
{
    if (m_holdTimer != 0) {
        m_clock.unschedule(m_holdTimer);
        m_holdTimer = 0;
    }
}

void QuickPanel::keepOnAllDesktops()
{
    // Asked of the window manager once the window is mapped, the way a pager would; without one nothing happens.
    xcb_connection_t *connection = qtConnection();
    if (connection == nullptr || m_stickyAsked) {
        return;
    }
    // Set before the atoms are looked up, so the request is tried once and a failure is not
    // repeated at later shows.
    m_stickyAsked = true;
    const xcb_window_t window = xcb_window_t(winId());
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || root == nullptr) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = state;
    message.data.data32[0] = 1; // _NET_WM_STATE_ADD
    message.data.data32[1] = sticky;
    message.data.data32[3] = 1; // from a normal application
    // A mapped window's state is changed by asking the window manager through the root window,
    // with these two masks.
    xcb_send_event(connection, 0, root->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    if (desktop != XCB_ATOM_NONE) {
        const quint32 everyDesktop = 0xFFFFFFFF;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &everyDesktop);
    }
    // xcb buffers requests; without the flush they could sit unsent.
    xcb_flush(connection);
}

} // namespace tandro
