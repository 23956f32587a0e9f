// A key grab that records what the hot-key center asks of it, and refuses the combinations a test says another
// program holds.
#pragma once

#include "ui/GlobalKeyGrab.h"

#include <QList>

#include <functional>
#include <optional>

namespace tandro::test {

struct FakeKeyGrabState
{
    int listenCalls = 0;
    int grabCalls = 0;
    std::optional<Shortcut> held;  // what is grabbed now
    QList<Shortcut> heldElsewhere; // refused: another program holds them
    std::function<void()> onPress;
};

// The state lives with the test, so it can be read after the center took the grab.
class FakeKeyGrab final : public GlobalKeyGrab
{
public:
    explicit FakeKeyGrab(FakeKeyGrabState &state)
        : m_state(state)
    {}

    void listen(std::function<void()> onPress) override
    {
        ++m_state.listenCalls;
        m_state.onPress = std::move(onPress);
    }
    bool grab(const Shortcut &shortcut) override
    {
        ++m_state.grabCalls;
        if (m_state.heldElsewhere.contains(shortcut)) {
            return false;
        }
        m_state.held = shortcut;
        return true;
    }
    void ungrab() override { m_state.held.reset(); }

    // A press of the held combination, as the desktop would deliver it.
    static void press(FakeKeyGrabState &state)
    {
        if (state.held && state.onPress) {
            state.onPress();
        }
    }

private:
    FakeKeyGrabState &m_state;
};

} // namespace tandro::test
