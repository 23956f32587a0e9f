// Codex without a network: once its few reconnects are used up it reports "Reconnecting... waiting for network (…)"
// about every half minute for as long as the network stays away, and never ends its turn on its own.
#pragma once

#include "platform/Async.h"

#include <QString>

#include <chrono>
#include <functional>

namespace tandro {

// Whether a Codex stdout line is the error event by which it says it waits for the network.
bool isWaitingForNetworkEvent(const QString &line);

// Watches the stdout lines of one Codex turn and gives up on the turn once the waiting for the network has lasted
// `limit`: `onGiveUp` then runs once, from the clock's callback on this object's thread. The owner hands over each
// stdout line in order, on the thread that made the watch, and gives up by ending the process with
// CLIRun::terminate, so the turn fails as a failed process does, and cliFailureText reads the waiting lines in its
// output as the network failure they are. Any other event ends a wait (the network came back, or Codex moved on);
// lines that are no JSON event change nothing. Destroying the watch drops a give-up still pending.
class CodexNetworkWait final
{
public:
    static constexpr std::chrono::seconds DefaultLimit{60};

    explicit CodexNetworkWait(std::function<void()> onGiveUp, SteadyClock &clock = SteadyClock::system(),
                              Nanoseconds limit = DefaultLimit);
    ~CodexNetworkWait();
    CodexNetworkWait(const CodexNetworkWait &) = delete;
    CodexNetworkWait &operator=(const CodexNetworkWait &) = delete;

    void takeLine(const QString &line);

    bool isWaiting() const { return m_giveUp != 0; }
    bool hasGivenUp() const { return m_hasGivenUp; }

private:
    void stopWaiting();

    std::function<void()> m_onGiveUp;
    SteadyClock &m_clock;
    Nanoseconds m_limit;
    quint64 m_giveUp = 0; // the clock's id of the pending give-up; 0 while Codex is not waiting
    bool m_hasGivenUp = false;
};

} // namespace tandro
