// Periodic passes of the service (expiry sweeps, due sends, forgetting old rate-limit counts) on a steady clock:
// the system's, or a test clock that tests advance. Each pass runs every period, the first time one period after it
// was added; a late clock (a suspended machine) runs it once, not once per missed period. A pass that throws is
// logged and runs again next time. Lives on the thread that made it; passes run there.
#pragma once

#include "platform/Async.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tandro::service {

class Scheduler
{
public:
    using Pass = std::function<void()>;

    explicit Scheduler(SteadyClock &clock);
    ~Scheduler(); // nothing runs after it

    Scheduler(const Scheduler &) = delete;
    Scheduler &operator=(const Scheduler &) = delete;

    // Adds a pass named `name` (names are unique; a second add replaces the first).
    void add(const QString &name, std::chrono::milliseconds period, Pass pass);
    // Runs the pass now, out of turn (a client asked for it), unless it is running already; its next turn stays.
    // False for an unknown name.
    bool runNow(const QString &name);
    // Passes added, in the order they were added.
    QStringList names() const;

private:
    struct Entry
    {
        QString name;
        Nanoseconds period{};
        Pass pass;
        Nanoseconds due{};
        quint64 timer = 0;
        bool running = false;
    };

    void arm(Entry &entry);
    void fire(const QString &name);
    void runPass(Entry &entry);
    Entry *find(const QString &name);

    SteadyClock &m_clock;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

} // namespace tandro::service
