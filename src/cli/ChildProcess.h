// ChildProcess: one started program in a process group of its own, with the parent's ends of its pipes and a
// descriptor that becomes readable when it exits. Signals go to the whole group, so a stop reaches the agent's
// own children too.
#pragma once

#include "cli/CLIInvocation.h"

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

namespace tandro {

// An owned file descriptor, closed once: by close() or by the destructor. Shared between the threads of a run,
// so close() and fd() are safe to call from any of them.
class FileDescriptor final
{
public:
    explicit FileDescriptor(int fd = -1);
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int fd() const { return m_fd.load(); }
    bool isOpen() const { return m_fd.load() >= 0; }
    // Closes the descriptor if it is still open; errors are ignored.
    void close();

private:
    std::atomic<int> m_fd;
};

// The exit code a run reports for a child that a signal ended: 128 + the signal number, as shells report it, so
// it never collides with a code the program chose itself (SIGTERM gives 143, SIGKILL 137).
constexpr int SignalExitCodeBase = 128;

class ChildProcess final
{
public:
    struct Pipes
    {
        std::shared_ptr<FileDescriptor> stdinWrite; // null when the child reads the null device
        std::shared_ptr<FileDescriptor> stdoutRead; // non-blocking
        std::shared_ptr<FileDescriptor> stderrRead; // non-blocking
    };

    // Starts `invocation` with its executable (no search along PATH), arguments, working folder and exactly its
    // environment, in a new process group, with signal dispositions and mask reset to their defaults (the parent
    // ignores SIGPIPE; the child must not inherit that). With `pipeStdin` the child's stdin is a pipe whose write
    // end comes back non-blocking in `pipes`; otherwise it reads the null device. Answers the process, or a
    // user-facing sentence when it could not be started.
    static std::variant<std::shared_ptr<ChildProcess>, QString> start(const CLIInvocation &invocation, bool pipeStdin,
                                                                      Pipes &pipes);

    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    // Readable once the child has exited; -1 where the kernel offers no process descriptors (the watcher then
    // polls with waitForExit's non-blocking form).
    int exitDescriptor() const { return m_pidfd; }

    // False once the child has been reaped.
    bool isRunning() const;
    // Sends `signal` to the child's process group (to the child alone should the group be gone). Does nothing once
    // the child has been reaped, so a recycled process id is never signalled.
    void sendSignal(int signal);

    // Reaps the child when it has exited and answers its exit code (a signal death as SignalExitCodeBase + the
    // signal); answers nothing while it still runs. Blocks only with `wait`.
    std::optional<int> reap(bool wait);

private:
    ChildProcess(pid_t pid, int pidfd);

    const pid_t m_pid;
    const int m_pidfd;
    mutable std::mutex m_reapMutex; // makes "not yet reaped" and a signal one step
    bool m_reaped = false;
};

// Sends SIGTERM (and SIGCONT, so a stopped process sees it) to the process now and, 5 s later on a shared
// background thread, SIGKILL when it still runs.
// Holds the process only weakly meanwhile: a process that is gone by then is left alone.
void terminateThenKill(const std::shared_ptr<ChildProcess> &process);

// Sends SIGKILL to the process `delay` from now, on the shared background thread, if it still runs then. Holds the
// process only weakly meanwhile: a process that is gone by then is left alone.
void killIfRunningAfter(const std::shared_ptr<ChildProcess> &process, std::chrono::milliseconds delay);

// Runs `work` once after `delay` on one shared background thread; for short bookkeeping only.
void runAfter(std::chrono::milliseconds delay, std::function<void()> work);

// Makes a write to a pipe whose reader is gone fail with EPIPE instead of ending the application. Process-wide
// and idempotent; every run calls it before it starts a child.
void ignoreBrokenPipeSignals();

} // namespace tandro
