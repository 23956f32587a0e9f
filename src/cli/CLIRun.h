// CLIRun: the one runner of every child process (agent runs, version checks, the login shell, summaries): pipes,
// stdin, a log copy, stdout lines, bounded output tails, a deadline, interrupt and cancel; always ends in a
// CLIResult.
#pragma once

#include "cli/CLIInvocation.h"
#include "cli/ChildProcess.h"
#include "cli/InputQueue.h"
#include "platform/Async.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tandro {

struct CLIResult
{
    // The process's exit status; SignalExitCodeBase + the signal when a signal ended it; -1 when it never ran
    // (launch failed, or cancelled before launch).
    int exitCode = -1;
    QString output; // last tail bytes of stdout and stderr together, in arrival order, as UTF-8 (U+FFFD repairs)
    QString standardOutput; // last tail bytes of stdout alone, decoded the same way
    bool timedOut = false;
    bool cancelled = false;
    bool interrupted = false; // interrupt() reached the process, and the run neither timed out nor was cancelled
    std::optional<QString> launchError; // a sentence saying why the process could not be started

    bool operator==(const CLIResult &) const = default;
};

// One child process, run once. The owner creates it, awaits run() on its own thread (an event loop thread: the
// result comes back through it), and may meanwhile call send, closeInput, interrupt, extendDeadline and cancel
// from any thread. Nothing here throws: every failure is folded into the result.
//
// Threads: a reading thread per run reads both pipes, writes the log, keeps the tails, calls `onLine` and watches
// the deadline; stdin is written on the run's InputQueue; the delayed SIGKILL runs on the shared delayed-work
// thread. `m_lock` guards the run's bookkeeping and is never held while calling out, writing or signalling; the
// log has a lock of its own, and the two are never held together.
//
// The child runs in a process group of its own: a deadline, interrupt or cancel signals the whole group, so the
// agent's own children are stopped with it. Destroying a runner whose child still runs kills the group at once.
class CLIRun final
{
public:
    using LineHandler = std::function<void(const QString &line)>;

    static constexpr qsizetype DefaultTailLimit = 65536;
    // A pending stdout line longer than this is dropped, so a child that never prints a newline cannot grow memory.
    static constexpr qsizetype LineLimit = 8 * 1024 * 1024;

    // `onLine` receives each stdout line (without its newline; a carriage return stays) on the reading thread. It
    // must not throw and should hand heavy work elsewhere: output is read no faster than it returns.
    explicit CLIRun(CLIInvocation invocation, std::optional<QString> logPath = std::nullopt, bool appendLog = false,
                    qsizetype tailLimit = DefaultTailLimit, LineHandler onLine = {});
    ~CLIRun();
    CLIRun(const CLIRun &) = delete;
    CLIRun &operator=(const CLIRun &) = delete;

    // Starts the process and completes with its result once it has ended. `timeout` in seconds; `onStart` is
    // called once on this thread right after a successful launch, before any stdin is written, and never when the
    // run was cancelled before its process could be told. Await the task to its end: the result is delivered to
    // it. A runner runs once; a second call answers at once with a launch error and starts nothing.
    QCoro::Task<CLIResult> run(double timeout, std::function<void()> onStart = {});

    // Queues the text's UTF-8 bytes for stdin (nothing appended). False when the input is not open or the process
    // is absent or has ended.
    bool send(const QString &text);
    // Closes a kept-open stdin after the writes already queued; later calls do nothing.
    void closeInput();
    // SIGINT to a running process; marks the run interrupted.
    void interrupt();
    // Moves the deadline to now + `seconds` when that is later; never brings it nearer.
    void extendDeadline(double seconds);
    // Marks the run cancelled and stops a running process (SIGTERM, SIGKILL 5 s later). Before run(), the later
    // run() starts nothing and answers a cancelled result.
    void cancel();
    // Stops a running process as cancel does but marks nothing, so the run ends as a failure of the process itself:
    // for a caller that has read in the output why the process cannot go on. Does nothing without a running process.
    void terminate();
    // Marks the run cancelled and kills its process group at once (SIGKILL), for an owner that cannot wait out
    // the grace period of cancel(). Does nothing without a running process.
    void kill();

    const CLIInvocation &invocation() const { return m_invocation; }

private:
    void stop(bool markCancelled);
    void openLog();
    void closeLog();
    void watch(ChildProcess::Pipes pipes, std::shared_ptr<ChildProcess> process, Nanoseconds firstCheck);
    void handleChunk(const char *data, qsizetype size, bool fromStdout);
    void splitLines(const char *data, qsizetype size);
    void drain(const std::shared_ptr<FileDescriptor> &pipe, bool fromStdout);
    CLIResult result(int exitCode, std::optional<QString> launchError);

    const CLIInvocation m_invocation;
    const std::optional<QString> m_logPath;
    const bool m_appendLog;
    const qsizetype m_tailLimit;
    const LineHandler m_onLine;

    std::mutex m_lock;
    QByteArray m_tail;
    QByteArray m_stdoutTail;
    QByteArray m_lineBuffer;
    std::shared_ptr<ChildProcess> m_process;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_interrupted = false;
    Nanoseconds m_deadline = Nanoseconds::max();
    std::shared_ptr<FileDescriptor> m_input;

    std::mutex m_logLock;
    int m_log = -1;

    bool m_hasRun = false;
    QPromise<CLIResult> m_promise;
    FileDescriptor m_stopWatching; // an eventfd: the destructor asks the reading thread to end the child
    InputQueue m_inputQueue;
    std::thread m_reader;
};

} // namespace tandro
