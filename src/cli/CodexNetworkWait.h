// Codex without a network: it reconnects a few times ("Reconnecting... 2/5 (…)"), falls back to another transport,
// then reports "Reconnecting... waiting for network (…)" about every half minute for as long as the network stays
// away, and never ends its turn on its own. The first waiting report comes 70 to 80 s after it started.
#pragma once

#include "platform/Async.h"

#include <QString>

#include <chrono>
#include <functional>

namespace tandro {

// Whether a Codex stdout line is the error event by which it says it waits for the network.
bool isWaitingForNetworkEvent(const QString &line);

// Watches the stdout lines of one Codex turn and gives up on the turn once Codex has been reconnecting for `limit`:
// `onGiveUp` then runs once, from the clock's callback on this object's thread. The wait starts with the first
// "Reconnecting..." error event; Codex's error notices (error events, error items) go on with it, and any other
// event ends it (the network came back, or Codex moved on). Lines that are no JSON event change nothing. The owner
// hands over each stdout line in order, on the thread that made the watch, and gives up by ending the process with
// CLIRun::terminate, so the turn fails as a failed process does, and cliFailureText reads the reconnect lines in its
// output as the network failure they are. Destroying the watch drops a give-up still pending.
class CodexNetworkWait final
{
public:
    // From Codex's first reconnect: past its retries and its transport fallback, and a first waiting report or two,
    // so a turn without a network ends well within two minutes of its start.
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
