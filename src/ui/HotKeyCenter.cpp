// HotKeyCenter: one global key, held through the session's key grab.
#include "ui/HotKeyCenter.h"

#include "ui/X11KeyGrab.h"

#include <QGuiApplication>

namespace tandro {
namespace {

// Wayland gives no program a global key, and an X server under it sees keys only while its own windows are in
// front.
class UnavailableKeyGrab final : public GlobalKeyGrab
{
public:
    void listen(std::function<void()>) override {}
    bool grab(const Shortcut &) override { return false; }
    void ungrab() override {}
    std::optional<QString> unavailableReason() const override
    {
        return QStringLiteral("Global shortcuts need an X11 session, so the show/hide shortcut is off here. Open "
                              "Tandro from its launcher or tray.");
    }
};

// Only the exact value "wayland" counts; when the variable is unset, the X11 grab is tried.
bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1StringView("wayland");
}

} // namespace

HotKeyCenter::HotKeyCenter(std::unique_ptr<GlobalKeyGrab> grab)
    : m_grab(std::move(grab))
{}

HotKeyCenter::~HotKeyCenter() = default;

HotKeyCenter &HotKeyCenter::shared()
{
    static HotKeyCenter center(grabForThisSession());
    return center;
}

std::unique_ptr<GlobalKeyGrab> HotKeyCenter::grabForThisSession()
{
    if (!isWaylandSession()) {
        // A null grab falls through to the one that refuses every key, so the center gets an
        // object to call either way.
        if (std::unique_ptr<X11KeyGrab> grab = X11KeyGrab::onQtConnection()) {
            return grab;
        }
    }
    return std::make_unique<UnavailableKeyGrab>();
}

void HotKeyCenter::registerHotKey(const std::optional<Shortcut> &shortcut, std::function<void()> action)
{
    // The listener is installed once and looks up m_action at each press, so a later call can
    // replace the action without listening again.
    if (!m_listening) {
        m_grab->listen([this] { handleHotKey(); });
        m_listening = true;
    }
    m_action = std::move(action);
    setShortcut(shortcut);
}

// The old key is given back before the new one is tried and is not taken again after a refusal, so
// a refused change leaves no key held.
bool HotKeyCenter::setShortcut(const std::optional<Shortcut> &shortcut)
{
    if (m_registered) {
        m_grab->ungrab();
        m_registered = false;
    }
    m_shortcut = shortcut;
    if (!shortcut) {
        return true;
    }
    m_registered = m_grab->grab(*shortcut);
    return m_registered;
}

void HotKeyCenter::suspend()
{
    if (m_registered) {
        m_grab->ungrab();
        m_registered = false;
    }
}

void HotKeyCenter::resume()
{
    // A binding set while suspended is already registered and is left alone. Otherwise m_shortcut
    // is passed by reference and assigned to itself, which keeps its value; with no binding,
    // nothing is grabbed.
    if (!m_registered) {
        setShortcut(m_shortcut);
    }
}

std::optional<QString> HotKeyCenter::unavailableReason() const
{
    return m_grab->unavailableReason();
}

std::optional<QString> HotKeyCenter::takeNotice()
{
    if (m_noticeTaken) {
        return std::nullopt;
    }
    // Marked as taken even when there is no reason to tell, so later calls return nothing in
    // either case.
    m_noticeTaken = true;
    return unavailableReason();
}

void HotKeyCenter::handleHotKey()
{
    if (m_action) {
        m_action();
    }
}

} // namespace tandro
