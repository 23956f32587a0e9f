// Starting, signalling and reaping one child process with posix_spawn, and the shared delayed-work thread.
#include "cli/ChildProcess.h"

#include "cli/OutputText.h"
#include "platform/Text.h"

#include <QByteArray>
#include <QFileInfo>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Launching goes from pipes to spawn actions and attributes to posix_spawn, which gets byte copies
// of the arguments and environment; a failure on the way closes the pipes and comes back as a
// sentence. From then on one mutex-guarded flag, set when the child is reaped, decides whether its
// process id may still be signalled. Stopping has two stages: a signal now, and a later SIGKILL
// left to one thread that works through a queue ordered by time. Work on that thread runs one item
// after another, so a slow item holds up those behind it.
extern char **environ;

namespace tandro {

// --- FileDescriptor ---

FileDescriptor::FileDescriptor(int fd)
    : m_fd(fd)
{}

FileDescriptor::~FileDescriptor()
{
    close();
}

void FileDescriptor::close()
{
    // Taking the number and leaving -1 is one atomic step, so of two threads closing together only
    // one gets it. A second ::close could hit an unrelated descriptor that was given the same
    // number meanwhile.
    const int fd = m_fd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

// --- Environment ---

Environment processEnvironment()
{
    Environment environment;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const QByteArray pair(*entry);
        const qsizetype equals = pair.indexOf('=');
        // Skips an entry without '=' (-1) and one with an empty name (0). The split is at the
        // first '=', so "A=b=c" becomes A with the value "b=c".
        if (equals <= 0) {
            continue;
        }
        environment.insert(QString::fromLocal8Bit(pair.left(equals)), QString::fromLocal8Bit(pair.mid(equals + 1)));
    }
    return environment;
}

// --- ChildProcess ---

namespace {

// Owns the spawn attribute objects so every exit path releases them.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

bool makePipe(int ends[2])
{
    // Close-on-exec is set as the pipe is made, so a program launched from another thread at that
    // moment cannot inherit an end. A stray write end elsewhere would keep the reader from ever
    // seeing end of file.
    return pipe2(ends, O_CLOEXEC) == 0;
}

void setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
}

// The sentence for a failed start, in the words a user knows: the program or the folder, and what is wrong.
QString launchErrorText(int error, const CLIInvocation &invocation)
{
    // A path ending in a slash has no file name, so the whole path is shown then; "/usr/bin/git"
    // is shown as "git".
    const QString program = QFileInfo(invocation.executable).fileName().isEmpty()
                                ? invocation.executable
                                : QFileInfo(invocation.executable).fileName();
    const QFileInfo folder(invocation.workingDirectory);
    // posix_spawn gives one error number for a failed folder change and a failed program start
    // alike, so the folder is examined afterwards to tell which to blame. An empty folder means no
    // change was asked for and is never at fault.
    const bool folderIsBad = !invocation.workingDirectory.isEmpty() && !folder.isDir();
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        if (folderIsBad) {
            return QStringLiteral("The folder ") + quoted(invocation.workingDirectory) +
                   QStringLiteral(" doesn't exist.");
        }
        return QStringLiteral("The file ") + quoted(program) + QStringLiteral(" doesn't exist.");
    case EACCES:
    case EPERM:
        if (folderIsBad || (!invocation.workingDirectory.isEmpty() && !folder.isExecutable())) {
            return QStringLiteral("You don't have permission to open the folder ") +
                   quoted(invocation.workingDirectory) + u'.';
        }
        return QStringLiteral("You don't have permission to run ") + quoted(program) + u'.';
    case ENOEXEC:
    case EISDIR:
        return quoted(program) + QStringLiteral(" isn't a program this computer can run.");
    default:
        return quoted(program) + QStringLiteral(" couldn't be started: ") +
               QString::fromLocal8Bit(std::strerror(error)) + u'.';
    }
}

int exitCodeOf(int status)
{
    // The exit status and the signal number may be read only after the matching test: an exit with
    // 3 gives 3, a death by signal 11 gives 139.
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return SignalExitCodeBase + WTERMSIG(status);
    }
    return -1;
}

} // namespace

std::variant<std::shared_ptr<ChildProcess>, QString> ChildProcess::start(const CLIInvocation &invocation,
                                                                         bool pipeStdin, Pipes &pipes)
{
    int inEnds[2] = {-1, -1};
    int outEnds[2] = {-1, -1};
    int errEnds[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int fd : {inEnds[0], inEnds[1], outEnds[0], outEnds[1], errEnds[0], errEnds[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    if ((pipeStdin && !makePipe(inEnds)) || !makePipe(outEnds) || !makePipe(errEnds)) {
        // Saved first, because the ::close calls in closeAll can overwrite errno. Ends that were
        // never made are still -1 and are skipped there.
        const int error = errno;
        closeAll();
        return launchErrorText(error, invocation);
    }

    // The child performs these actions in the order they are added. The pipe ends must be copied
    // onto 0, 1 and 2 before everything from 3 up is closed, or the copies would have no source.
    // The copies do not carry close-on-exec, so they survive into the program.
    SpawnSetup setup;
    if (pipeStdin) {
        posix_spawn_file_actions_adddup2(&setup.actions, inEnds[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&setup.actions, outEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, errEnds[1], STDERR_FILENO);
    const QByteArray folder = invocation.workingDirectory.toLocal8Bit();
    if (!folder.isEmpty()) {
        // Only the child changes folder. This happens before the program is executed, so a
        // relative executable path is resolved from the new folder.
        posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
    }
    // Descriptors the application opened without close-on-exec (by libraries that forgot it) stay behind.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    sigset_t defaults;
    // The dispositions of SIGKILL and SIGSTOP cannot be changed, so they are taken out of the full
    // set. Ignored and blocked signals would otherwise pass through exec to the program.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 means a new group whose id is the child's own process id; sendSignal relies on that.
    // The setting counts only because its flag is set above, as with the two signal settings.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);

    const QByteArray program = invocation.executable.toLocal8Bit();
    std::vector<QByteArray> argumentBytes;
    argumentBytes.reserve(invocation.arguments.size() + 1);
    argumentBytes.push_back(program);
    for (const QString &argument : invocation.arguments) {
        argumentBytes.push_back(argument.toLocal8Bit());
    }
    // These pointers lead into argumentBytes, so that vector must stay unchanged until the spawn
    // call returns. The program itself is the first argument, and a null pointer ends the list.
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    for (auto it = invocation.environment.cbegin(); it != invocation.environment.cend(); ++it) {
        environmentBytes.push_back(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    }
    std::vector<char *> envp;
    for (QByteArray &entry : environmentBytes) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno. An empty program is answered
    // as a missing file without trying.
    const int error = program.isEmpty() ? ENOENT
                                        : posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes,
                                                      argv.data(), envp.data());
    if (error != 0) {
        closeAll();
        return launchErrorText(error, invocation);
    }

    // The child holds its own copies now; the parent keeps only its ends.
    ::close(outEnds[1]);
    ::close(errEnds[1]);
    // With the parent's copies of the write ends closed, reading meets end of file once the last
    // process holding them has let go, which may be a descendant that outlives the child.
    setNonBlocking(outEnds[0]);
    setNonBlocking(errEnds[0]);
    pipes.stdoutRead = std::make_shared<FileDescriptor>(outEnds[0]);
    pipes.stderrRead = std::make_shared<FileDescriptor>(errEnds[0]);
    if (pipeStdin) {
        ::close(inEnds[0]);
        setNonBlocking(inEnds[1]);
        pipes.stdinWrite = std::make_shared<FileDescriptor>(inEnds[1]);
    }
    // Nobody else reaps this child, so even one that has exited already still has its descriptor to give.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    }
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, pidfd));
}

ChildProcess::ChildProcess(pid_t pid, int pidfd)
    : m_pid(pid)
    , m_pidfd(pidfd)
{}

ChildProcess::~ChildProcess()
{
    // Only a runner torn down mid-run gets here with a live child: end it rather than leave a stray or a zombie.
    bool reaped = false;
    {
        // The lock is released before sendSignal, which takes the same non-recursive mutex and
        // would deadlock otherwise.
        std::lock_guard locker(m_reapMutex);
        reaped = m_reaped;
    }
    if (!reaped) {
        sendSignal(SIGKILL);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_pidfd >= 0) {
        ::close(m_pidfd);
    }
}

bool ChildProcess::isRunning() const
{
    std::lock_guard locker(m_reapMutex);
    return !m_reaped;
}

void ChildProcess::sendSignal(int signal)
{
    std::lock_guard locker(m_reapMutex);
    if (m_reaped) {
        return;
    }
    // A negative id addresses a process group: for child 4000, -4000 reaches it and the
    // descendants still in its group. The mutex stays held so that reap cannot free the id between
    // the check and the signal.
    if (::kill(-m_pid, signal) != 0) {
        ::kill(m_pid, signal);
    }
}

std::optional<int> ChildProcess::reap(bool wait)
{
    // With `wait` the mutex is held until the child ends, so isRunning and sendSignal on other
    // threads block that long.
    std::lock_guard locker(m_reapMutex);
    // The exit code is handed out once. Nothing therefore means either still running or already
    // reaped, and isRunning tells the two apart.
    if (m_reaped) {
        return std::nullopt;
    }
    int status = 0;
    pid_t result = -1;
    do {
        result = waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0) {
        return std::nullopt;
    }
    // Set even when waitpid failed, since the id can no longer be trusted to be this child's.
    m_reaped = true;
    // Reaped by someone else (SIGCHLD set to ignore): the status is lost.
    return result == m_pid ? exitCodeOf(status) : -1;
}

// --- Delayed work ---

namespace {

class DelayedWork final
{
public:
    DelayedWork()
        : m_thread([this] { loop(); })
    {}
    ~DelayedWork()
    {
        {
            std::lock_guard locker(m_mutex);
            // Changed under the mutex so the loop cannot miss it between its check and its wait.
            // Work already running is finished before the join; work still queued is dropped.
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void post(std::chrono::steady_clock::time_point at, std::function<void()> work)
    {
        {
            std::lock_guard locker(m_mutex);
            // A multimap keeps items due at the same instant, in the order they were posted.
            m_work.emplace(at, std::move(work));
        }
        m_wake.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock locker(m_mutex);
        while (!m_stopping) {
            if (m_work.empty()) {
                m_wake.wait(locker);
                continue;
            }
            const auto first = m_work.begin();
            // The queue is looked at afresh after each wake. If the loop waits for an item due in
            // 5000 ms and one due in 100 ms is posted, the wake makes the new one first.
            if (std::chrono::steady_clock::now() < first->first) {
                m_wake.wait_until(locker, first->first);
                continue;
            }
            // The item leaves the queue before the mutex is released, so the work may itself post
            // more without deadlock. It must not throw, as that would end the application.
            std::function<void()> work = std::move(first->second);
            m_work.erase(first);
            locker.unlock();
            work();
            locker.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is built
};

DelayedWork &delayedWork()
{
    // Built on first use, so no thread exists until something is delayed.
    static DelayedWork queue;
    return queue;
}

constexpr std::chrono::milliseconds KillDelay{5000};

} // namespace

void runAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    delayedWork().post(std::chrono::steady_clock::now() + delay, std::move(work));
}

void killIfRunningAfter(const std::shared_ptr<ChildProcess> &process, std::chrono::milliseconds delay)
{
    // A strong reference would put off the destructor, and the kill it does, until the delay had
    // passed. sendSignal checks again under its mutex, so a child reaped after isRunning answered
    // is still left alone.
    runAfter(delay, [weak = std::weak_ptr<ChildProcess>(process)] {
        if (const auto alive = weak.lock(); alive && alive->isRunning()) {
            alive->sendSignal(SIGKILL);
        }
    });
}

void terminateThenKill(const std::shared_ptr<ChildProcess> &process)
{
    if (!process) {
        return;
    }
    process->sendSignal(SIGTERM);
    // A stopped process (a profile that touched the terminal from the background) only acts on SIGTERM once it
    // runs again; a running one ignores SIGCONT.
    process->sendSignal(SIGCONT);
    killIfRunningAfter(process, KillDelay);
}

void ignoreBrokenPipeSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action
        {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, nullptr);
    });
}

} // namespace tandro
