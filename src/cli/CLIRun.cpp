// The process runner: launch, stdin, log, tails, lines, watchdog and the result.
#include "cli/CLIRun.h"

#include <QDir>
#include <QFileInfo>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandro {

namespace {

using std::chrono::milliseconds;

// In bytes, for one read. watch() allocates its buffer once and uses it for both pipes, so a chunk
// must be fully handled before the next read.
constexpr qsizetype ReadChunk = 256 * 1024;
// The watchdog never looks sooner than this after being armed.
constexpr milliseconds ShortestWatch{50};
// The reading thread wakes at least this often, so a deadline that passed while the machine slept (poll counts
// on the monotonic clock, the deadline on the boot clock) is noticed soon after waking.
constexpr milliseconds LongestWait{1000};
// How much may still be read after the child has exited: what its pipes hold, not what a surviving grandchild
// keeps writing into them.
constexpr int DrainReadsAfterExit = 32;

Nanoseconds nowOnBootClock()
{
    return SteadyClock::system().now();
}

Nanoseconds secondsToNanoseconds(double seconds)
{
    // NaN needs its own test: it fails every comparison, so it would slip past the second one into
    // a cast that has no defined result.
    if (std::isnan(seconds) || seconds <= 0) {
        return Nanoseconds::zero();
    }
    // A century is "never" for a process; it keeps the sums below far from overflow.
    constexpr double Century = 100.0 * 365 * 24 * 3600;
    // A century is about 3.15e18 ns, while a signed 64-bit count ends near 9.22e18, so adding the
    // clock's present value still fits. Infinity is cut down here as well.
    return std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(std::min(seconds, Century)));
}

// Appends to a tail and keeps only its last `cap` bytes.
void appendCapped(QByteArray &buffer, const char *data, qsizetype size, qsizetype cap)
{
    // A chunk that fills the cap replaces the tail outright. With a cap of 0 each chunk comes this
    // way and the tail stays empty.
    if (size >= cap) {
        buffer = QByteArray(data + size - cap, cap);
        return;
    }
    buffer.append(data, size);
    // With a cap of 4, "abc" followed by "def" is 6 bytes long, so the first 2 are removed and
    // "cdef" stays.
    if (buffer.size() > cap) {
        buffer.remove(0, buffer.size() - cap);
    }
}

// Creates the folders of `path` that are missing, each private to the user (0700 whatever the umask); folders that
// exist are left as they are. Failures are ignored: the log is optional.
void makePrivateFolders(const QString &path)
{
    // Made absolute and cleaned of "." and ".." first, so each prefix built below is a real
    // folder: "/a/b" is handled as "/a", then "/a/b".
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString prefix;
    for (const QString &part : parts) {
        prefix += u'/' + part;
        const QByteArray bytes = prefix.toLocal8Bit();
        struct stat info
        {};
        if (::stat(bytes.constData(), &info) == 0) {
            continue;
        }
        if (::mkdir(bytes.constData(), 0700) == 0) {
            ::chmod(bytes.constData(), 0700);
        }
    }
}

void writeAllIgnoringErrors(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        // write() may take only part of the data, so the loop moves on by what was accepted. An
        // interrupted call is repeated; any other failure gives up the rest of this chunk, and the
        // run goes on.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        size -= written;
    }
}

QString decodeUtf8(const char *data, qsizetype size)
{
    return QString::fromUtf8(QByteArrayView(data, size));
}

} // namespace

// Starts nothing yet. A negative tail limit becomes 0. The event descriptor is made here so that
// the destructor has a way to wake the reading thread; it doesn't block, so reading it can't hang
// that thread.
CLIRun::CLIRun(CLIInvocation invocation, std::optional<QString> logPath, bool appendLog, qsizetype tailLimit,
               LineHandler onLine)
    : m_invocation(std::move(invocation))
    , m_logPath(std::move(logPath))
    , m_appendLog(appendLog)
    , m_tailLimit(std::max<qsizetype>(tailLimit, 0))
    , m_onLine(std::move(onLine))
    , m_stopWatching(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

CLIRun::~CLIRun()
{
    // Joinable only when run() got as far as starting the thread. The write wakes poll() in
    // watch(), which kills the child, and join() then waits for the last reads. It must come
    // before the members go, because the thread uses them and destroying a joinable std::thread
    // ends the program.
    if (m_reader.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopWatching.fd(), &one, sizeof one);
        m_reader.join();
    }
    closeLog();
}

// Launches the child, publishes it for the stop methods, feeds stdin, sets the deadline, then
// hands over to a thread running watch() and awaits the future that thread completes. A second
// call, an earlier cancel and a failed launch return at once with exit code -1 and no thread.
QCoro::Task<CLIResult> CLIRun::run(double timeout, std::function<void()> onStart)
{
    if (m_hasRun) {
        // A runner owns one process; a second start would lose track of the first.
        co_return result(-1, QStringLiteral("This run has already been started."));
    }
    m_hasRun = true;
    // Must precede the first write to stdin. By default, writing to a pipe whose reader is gone
    // raises SIGPIPE, which would end the whole application.
    ignoreBrokenPipeSignals();
    // Comes before the cancel check and the launch, so the log file is created, or emptied when
    // not appending, even for a run that then starts no child.
    openLog();

    bool cancelledBeforeLaunch = false;
    {
        std::lock_guard locker(m_lock);
        cancelledBeforeLaunch = m_cancelled;
    }
    if (cancelledBeforeLaunch) {
        closeLog();
        co_return result(-1, std::nullopt);
    }

    const bool pipesStdin = m_invocation.standardInput.has_value();
    ChildProcess::Pipes pipes;
    auto started = ChildProcess::start(m_invocation, pipesStdin, pipes);
    if (const QString *launchError = std::get_if<QString>(&started)) {
        closeLog();
        co_return result(-1, *launchError);
    }
    const std::shared_ptr<ChildProcess> process = std::get<std::shared_ptr<ChildProcess>>(std::move(started));

    // A cancel that came while the process was being started found no process to stop. Publishing the process and
    // reading the flag under one lock means either cancel() sees the process or we see the flag: no stop is lost.
    bool cancelledDuringLaunch = false;
    {
        std::lock_guard locker(m_lock);
        m_process = process;
        cancelledDuringLaunch = m_cancelled;
        // Kept only for invocations that want more input later. For the others m_input stays null,
        // which is how send() knows to refuse.
        if (pipesStdin && m_invocation.keepsInputOpen && !cancelledDuringLaunch) {
            m_input = pipes.stdinWrite;
        }
    }
    // The child exists already, so it is stopped without getting its input or an onStart call. The
    // reading thread still starts below, to reap the child and deliver the cancelled result.
    if (cancelledDuringLaunch) {
        terminateThenKill(process);
        pipes.stdinWrite.reset();
    } else {
        if (onStart) {
            // Runs before the reading thread exists, so no output line can reach the line handler
            // ahead of it.
            onStart();
        }
        if (pipesStdin) {
            m_inputQueue.write(pipes.stdinWrite, m_invocation.standardInput->toUtf8());
            // Without later input the pipe is closed behind the text; a child that reads to end of
            // file would otherwise wait until the deadline.
            if (!m_invocation.keepsInputOpen) {
                m_inputQueue.close(pipes.stdinWrite);
            }
        }
    }
    pipes.stdinWrite.reset(); // the queue and m_input hold it as long as it is needed

    const Nanoseconds limit = secondsToNanoseconds(timeout);
    const Nanoseconds now = nowOnBootClock();
    {
        std::lock_guard locker(m_lock);
        // The limit counts from here, so the time the launch took isn't charged to the child.
        m_deadline = now + limit;
    }
    m_promise.start();
    // Taken before the thread starts, so even a child that exits at once finds the promise started
    // and its future in place.
    QFuture<CLIResult> future = m_promise.future();
    m_reader = std::thread(
        [this, pipes = std::move(pipes), process, firstCheck = now + std::max<Nanoseconds>(limit, ShortestWatch)] {
            watch(pipes, process, firstCheck);
        });
    co_return co_await future;
}

// True means the text was handed to the queue, not that the child has read it. False means that
// the input was never kept open, has been closed, or that the child isn't running. The lock is
// released before queueing, so the queue's work can't hold up a stop.
bool CLIRun::send(const QString &text)
{
    std::shared_ptr<FileDescriptor> input;
    {
        std::lock_guard locker(m_lock);
        if (!m_input || !m_process || !m_process->isRunning()) {
            return false;
        }
        input = m_input;
    }
    m_inputQueue.write(std::move(input), text.toUtf8());
    return true;
}

void CLIRun::closeInput()
{
    std::shared_ptr<FileDescriptor> input;
    {
        std::lock_guard locker(m_lock);
        // Taking the pointer out under the lock makes closing happen once: a second call finds
        // null, and send() refuses from here on.
        input = std::exchange(m_input, nullptr);
    }
    if (input) {
        m_inputQueue.close(std::move(input));
    }
}

void CLIRun::interrupt()
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard locker(m_lock);
        // The flag is set only while the child runs, so an interrupt that comes late doesn't mark
        // a run that had already ended by itself.
        if (m_process && m_process->isRunning()) {
            m_interrupted = true;
            process = m_process;
        }
    }
    if (process) {
        process->sendSignal(SIGINT);
    }
}

void CLIRun::extendDeadline(double seconds)
{
    const Nanoseconds candidate = nowOnBootClock() + secondsToNanoseconds(seconds);
    std::lock_guard locker(m_lock);
    // The deadline only moves later. With 30 s left, a call with 10 changes nothing, while a call
    // with 60 leaves 60 s from now. No wake-up is needed, as watch() reads the deadline again when
    // its next check is due.
    m_deadline = std::max(m_deadline, candidate);
}

void CLIRun::cancel()
{
    stop(true);
}

void CLIRun::terminate()
{
    stop(false);
}

// Shared by cancel() and terminate(), which differ only in the flag. The flag is set even when
// there is no process yet, since run() looks at it before and after the launch. Signalling happens
// outside the lock.
void CLIRun::stop(bool markCancelled)
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard locker(m_lock);
        m_cancelled = m_cancelled || markCancelled;
        process = m_process;
    }
    if (process && process->isRunning()) {
        terminateThenKill(process);
    }
}

// Unlike stop(), gives the child no chance to clean up. It doesn't wait either: the reading thread
// notices the exit and delivers the result as for any other end.
void CLIRun::kill()
{
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard locker(m_lock);
        m_cancelled = true;
        process = m_process;
    }
    if (process && process->isRunning()) {
        process->sendSignal(SIGKILL);
    }
}

void CLIRun::openLog()
{
    if (!m_logPath) {
        return;
    }
    const QString path = *m_logPath;
    makePrivateFolders(QFileInfo(path).absolutePath());
    const QByteArray bytes = path.toLocal8Bit();
    int fd = -1;
    // Appending needs a file that is already there. Without one `fd` stays -1 and the branch below
    // creates it. O_CLOEXEC keeps the log out of the child.
    if (m_appendLog && QFileInfo::exists(path)) {
        fd = ::open(bytes.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // An older file keeps its mode through O_TRUNC; a run log is private whatever it replaced.
            ::fchmod(fd, 0600);
        }
    }
    std::lock_guard locker(m_logLock);
    // Stays -1 when opening failed, and handleChunk() then skips the log without failing the run.
    m_log = fd;
}

void CLIRun::closeLog()
{
    std::lock_guard locker(m_logLock);
    // run(), watch() and the destructor may each get here for the same run; resetting to -1 keeps
    // a descriptor number that was reused meanwhile from being closed.
    if (m_log >= 0) {
        ::close(m_log);
        m_log = -1;
    }
}

// The body of the reading thread. Each pass waits on the open pipes, the child's exit and the
// destructor's wake-up, reads at most one chunk from each pipe, then looks at the exit and the
// deadline. Only a reaped exit code ends the loop: a child may close its output and go on working.
// The line handler is called on this thread, so a slow one delays reading and the watchdog.
void CLIRun::watch(ChildProcess::Pipes pipes, std::shared_ptr<ChildProcess> process, Nanoseconds firstCheck)
{
    pthread_setname_np(pthread_self(), "cli-run");
    std::vector<char> buffer(static_cast<size_t>(ReadChunk));
    bool stdoutOpen = true;
    bool stderrOpen = true;
    bool watching = true;
    Nanoseconds nextCheck = firstCheck;
    std::optional<int> exitCode;

    // Returns whether the pipe is still worth polling: false on end of file or a real error, true
    // when nothing was ready or a signal cut in. One read a pass keeps a flood on stdout from
    // starving stderr, the exit and the deadline.
    const auto readOnce = [&](const std::shared_ptr<FileDescriptor> &pipe, bool fromStdout) {
        const ssize_t count = ::read(pipe->fd(), buffer.data(), buffer.size());
        if (count > 0) {
            handleChunk(buffer.data(), count, fromStdout);
            return true;
        }
        return count < 0 && (errno == EAGAIN || errno == EINTR);
    };

    while (!exitCode) {
        pollfd fds[4];
        nfds_t count = 0;
        const auto add = [&](int fd) {
            fds[count] = pollfd{fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        // A pipe at its end is left out, since poll() would report it at once every time and the
        // loop would spin. An index of -1 marks a descriptor that isn't polled in this pass.
        const int stdoutIndex = stdoutOpen ? add(pipes.stdoutRead->fd()) : -1;
        const int stderrIndex = stderrOpen ? add(pipes.stderrRead->fd()) : -1;
        const int exitIndex = process->exitDescriptor() >= 0 ? add(process->exitDescriptor()) : -1;
        const int stopIndex = m_stopWatching.isOpen() ? add(m_stopWatching.fd()) : -1;

        milliseconds wait = LongestWait;
        if (watching) {
            // Rounded up, because 0.4 ms left would otherwise become a wait of 0 and the loop
            // would spin up to the deadline. The lower bound covers a check that is already
            // overdue.
            wait =
                std::clamp(std::chrono::ceil<milliseconds>(nextCheck - nowOnBootClock()), milliseconds(0), LongestWait);
        }
        if (exitIndex < 0) {
            wait = std::min(wait, ShortestWatch); // no exit descriptor: look for the exit by polling
        }
        const int ready = ::poll(fds, count, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR) {
            wait = ShortestWatch;
        }

        // Any event counts, not just readable data: a hang-up or error has to lead to a read too,
        // as that is what finds the end of the pipe.
        if (stdoutIndex >= 0 && fds[stdoutIndex].revents != 0) {
            stdoutOpen = readOnce(pipes.stdoutRead, true);
        }
        if (stderrIndex >= 0 && fds[stderrIndex].revents != 0) {
            stderrOpen = readOnce(pipes.stderrRead, false);
        }
        if (stopIndex >= 0 && fds[stopIndex].revents != 0) {
            quint64 value = 0;
            // Resets the counter, so the descriptor is quiet again while the loop waits for the
            // killed child to exit.
            [[maybe_unused]] const ssize_t got = ::read(m_stopWatching.fd(), &value, sizeof value);
            process->sendSignal(SIGKILL);
        }
        if (exitIndex < 0 || fds[exitIndex].revents != 0) {
            exitCode = process->reap(false);
            if (exitCode) {
                break;
            }
        }

        if (watching) {
            const Nanoseconds now = nowOnBootClock();
            // The deadline is read only when a check is due. With a 20 s limit extended by 20 at
            // second 15, the check at 20 finds 15 s left and sets the next one for 35.
            if (now >= nextCheck) {
                Nanoseconds left{};
                {
                    std::lock_guard locker(m_lock);
                    left = m_deadline - now;
                    if (left <= Nanoseconds::zero()) {
                        // Decided under the lock that extendDeadline() takes, so an extension
                        // either counts in full or comes after the time-out is settled.
                        m_timedOut = true;
                    }
                }
                if (left > Nanoseconds::zero()) {
                    nextCheck = now + std::max<Nanoseconds>(left, ShortestWatch);
                } else {
                    // The deadline is not looked at again, so the child is stopped for it just
                    // once. The loop goes on reading what it prints on its way out.
                    watching = false;
                    terminateThenKill(process);
                }
            }
        }
    }

    // The termination step: what the pipes still hold, the last line, stdin, the log, then the result.
    drain(pipes.stdoutRead, true);
    drain(pipes.stderrRead, false);
    if (m_onLine) {
        QByteArray last;
        {
            std::lock_guard locker(m_lock);
            last = std::exchange(m_lineBuffer, QByteArray());
        }
        // Delivers a last line that had no newline. Output that ended in one leaves the buffer
        // empty and causes no extra call.
        if (!last.isEmpty()) {
            m_onLine(decodeUtf8(last.constData(), last.size()));
        }
    }
    closeInput();
    // The reader of this text has exited, so whatever is still queued can't be delivered any more.
    m_inputQueue.abandonWaitingWrites();
    closeLog();
    // Has to follow the drains and the last line, because it copies the tails and flags as they
    // stand. finish() completes the future that run() awaits.
    m_promise.addResult(result(*exitCode, std::nullopt));
    m_promise.finish();
}

void CLIRun::drain(const std::shared_ptr<FileDescriptor> &pipe, bool fromStdout)
{
    if (!pipe || !pipe->isOpen()) {
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(ReadChunk));
    // At most 32 reads of 256 KiB, so 8 MiB a pipe. It ends sooner at end of file or when nothing
    // more is waiting; an interrupted read uses up one of the 32.
    for (int reads = 0; reads < DrainReadsAfterExit; ++reads) {
        const ssize_t count = ::read(pipe->fd(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        handleChunk(buffer.data(), count, fromStdout);
    }
    pipe->close();
}

void CLIRun::handleChunk(const char *data, qsizetype size, bool fromStdout)
{
    {
        std::lock_guard locker(m_lock);
        // The first tail mixes both streams in the order they were read, the second holds stdout
        // alone. Each is capped by itself, so much stderr can't push out stdout's own tail.
        appendCapped(m_tail, data, size, m_tailLimit);
        if (fromStdout) {
            appendCapped(m_stdoutTail, data, size, m_tailLimit);
        }
    }
    {
        // A lock of its own, so a slow disk doesn't hold up cancel() or send(), which need m_lock.
        std::lock_guard locker(m_logLock);
        if (m_log >= 0) {
            writeAllIgnoringErrors(m_log, data, size);
        }
    }
    if (fromStdout && m_onLine) {
        splitLines(data, size);
    }
}

void CLIRun::splitLines(const char *data, qsizetype size)
{
    // Lines that lie wholly inside the chunk are decoded straight from it; only the first line of a chunk can
    // start in the bytes kept from earlier chunks.
    struct Span
    {
        const char *begin;
        qsizetype size;
    };
    // Owns the one line pieced together from earlier chunks. The other spans point into the
    // caller's buffer, which stays valid until the next read.
    QByteArray joinedFirst;
    std::vector<Span> lines;
    {
        std::lock_guard locker(m_lock);
        const char *end = data + size;
        const char *cursor = data;
        bool first = true;
        // With "ab" kept and the chunk "c\nde\nf", the lines are "abc" and "de", and "f" is kept.
        // Splitting happens on bytes, before decoding: a newline byte never lies inside a UTF-8
        // character, so one cut in two by a chunk border is whole again when its line is decoded.
        while (cursor < end) {
            const auto *newline = static_cast<const char *>(std::memchr(cursor, '\n', end - cursor));
            if (newline == nullptr) {
                break;
            }
            if (first && !m_lineBuffer.isEmpty()) {
                m_lineBuffer.append(cursor, newline - cursor);
                joinedFirst = std::exchange(m_lineBuffer, QByteArray());
                // A null start stands for joinedFirst, which keeps that line in its place ahead of
                // the others.
                lines.push_back(Span{nullptr, 0});
            } else {
                lines.push_back(Span{cursor, newline - cursor});
            }
            first = false;
            cursor = newline + 1;
        }
        if (cursor < end) {
            m_lineBuffer.append(cursor, end - cursor);
        }
        // Bounds the memory for a child that never prints a newline: the bytes gathered so far are
        // given up and gathering starts anew with the next chunk.
        if (m_lineBuffer.size() > LineLimit) {
            m_lineBuffer.clear();
        }
    }
    // The handler is called after the lock is released, so it can call methods that take m_lock,
    // such as send() or cancel(), without blocking on itself.
    for (const Span &line : lines) {
        if (line.begin == nullptr) {
            m_onLine(decodeUtf8(joinedFirst.constData(), joinedFirst.size()));
        } else {
            m_onLine(decodeUtf8(line.begin, line.size));
        }
    }
}

CLIResult CLIRun::result(int exitCode, std::optional<QString> launchError)
{
    CLIResult value;
    {
        std::lock_guard locker(m_lock);
        // The cap counts bytes, so a tail may begin in the middle of a character; fromUtf8 turns
        // such a piece into replacement characters instead of failing.
        value.output = decodeUtf8(m_tail.constData(), m_tail.size());
        value.standardOutput = decodeUtf8(m_stdoutTail.constData(), m_stdoutTail.size());
        value.timedOut = m_timedOut;
        value.cancelled = m_cancelled;
        // A time-out or a cancel outranks an interrupt: a run interrupted first and cancelled
        // later is reported as cancelled only.
        value.interrupted = m_interrupted && !(m_timedOut || m_cancelled);
    }
    value.exitCode = exitCode;
    value.launchError = std::move(launchError);
    return value;
}

} // namespace tandro
