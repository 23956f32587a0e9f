// Periodic passes on a SteadyClock.
#include "service/Scheduler.h"

#include <QLoggingCategory>
#include <QStringList>

namespace tandro::service {

Q_LOGGING_CATEGORY(lcScheduler, "tandro.service.scheduler")

Scheduler::Scheduler(SteadyClock &clock)
    : m_clock(clock)
{}

Scheduler::~Scheduler()
{
    for (const auto &entry : m_entries) {
        m_clock.unschedule(entry->timer);
    }
}

void Scheduler::add(const QString &name, std::chrono::milliseconds period, Pass pass)
{
    if (Entry *old = find(name)) {
        m_clock.unschedule(old->timer);
        std::erase_if(m_entries, [old](const auto &entry) { return entry.get() == old; });
    }
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->period = std::max<Nanoseconds>(period, std::chrono::milliseconds(1));
    entry->pass = std::move(pass);
    entry->due = m_clock.now() + entry->period;
    arm(*entry);
    m_entries.push_back(std::move(entry));
}

bool Scheduler::runNow(const QString &name)
{
    Entry *entry = find(name);
    if (!entry) {
        return false;
    }
    runPass(*entry);
    return true;
}

QStringList Scheduler::names() const
{
    QStringList result;
    for (const auto &entry : m_entries) {
        result.append(entry->name);
    }
    return result;
}

Scheduler::Entry *Scheduler::find(const QString &name)
{
    for (const auto &entry : m_entries) {
        if (entry->name == name) {
            return entry.get();
        }
    }
    return nullptr;
}

void Scheduler::arm(Entry &entry)
{
    // By name, not by pointer: the pass may replace or outlive its entry by the time the clock fires.
    entry.timer = m_clock.schedule(entry.due, [this, name = entry.name] { fire(name); });
}

void Scheduler::fire(const QString &name)
{
    Entry *entry = find(name);
    if (!entry) {
        return;
    }
    const Nanoseconds now = m_clock.now();
    // The next turn keeps its rhythm; after a long stall it starts afresh from now.
    entry->due = entry->due + entry->period > now ? entry->due + entry->period : now + entry->period;
    arm(*entry);
    runPass(*entry);
}

void Scheduler::runPass(Entry &entry)
{
    if (entry.running) {
        return;
    }
    entry.running = true;
    const QString name = entry.name;
    const Pass pass = entry.pass; // the pass may replace its own entry while it runs
    try {
        pass();
    } catch (const std::exception &error) {
        qCWarning(lcScheduler).noquote() << "The" << name << "pass failed:" << error.what();
    }
    // The pass may have replaced its own entry; look it up again.
    if (Entry *current = find(name)) {
        current->running = false;
    }
}

} // namespace tandro::service
