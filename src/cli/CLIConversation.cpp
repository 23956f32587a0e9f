// Line conversations with the agent CLIs: the requests for models and usage, the reply tests, and the small
// process runner that holds one conversation.
#include "cli/CLIConversation.h"

#include "cli/ChildProcess.h"
#include "cli/ModelLists.h"
#include "cli/OutputText.h"
#include "cli/UsageLimits.h"
#include "platform/Async.h"
#include "platform/TimeContext.h"

#include <QDir>
#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandro {
namespace {

using std::chrono::milliseconds;

constexpr QLatin1StringView CodexInitialize(
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"brevanti_mac","title":"Tandro","version":"1.0"}}})");
constexpr QLatin1StringView CodexInitialized(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
constexpr QLatin1StringView CodexModelList(R"({"jsonrpc":"2.0","id":2,"method":"model/list","params":{}})");
constexpr QLatin1StringView
    CodexRateLimits(R"({"jsonrpc":"2.0","id":3,"method":"account/rateLimits/read","params":{}})");
constexpr QLatin1StringView
    ClaudeInitialize(R"({"type":"control_request","request_id":"brevanti-models","request":{"subtype":"initialize"}})");
constexpr QLatin1StringView ClaudeGetUsage(
    R"({"type":"control_request","request_id":"brevanti-usage","request":{"subtype":"get_usage","skip_behaviors":true}})");

constexpr int CodexModelsId = 2;
constexpr int CodexUsageId = 3;

constexpr qsizetype ConversationReadChunk = 64 * 1024;
// The watcher wakes at least this often, so a time limit that passed while the machine slept (poll counts on the
// monotonic clock, the limit on the boot clock) is noticed soon after waking.
constexpr milliseconds ConversationLongestWait{1000};
// Without a process descriptor the exit is found by polling this often.
constexpr milliseconds ExitPollInterval{50};
// Reads of what the pipe still holds once the program has exited (a surviving grandchild could write forever).
constexpr int ConversationDrainReads = 32;

Nanoseconds timeLimitToNanoseconds(double seconds)
{
    if (std::isnan(seconds) || seconds <= 0) {
        return Nanoseconds::zero();
    }
    constexpr double Day = 24.0 * 3600;
    return std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(std::min(seconds, Day)));
}

// Reads what one pipe holds now. Answers the bytes read, 0 at end of file, -1 when nothing is there yet.
ssize_t readSome(const std::shared_ptr<FileDescriptor> &pipe, std::vector<char> &buffer)
{
    while (true) {
        const ssize_t count = ::read(pipe->fd(), buffer.data(), buffer.size());
        if (count >= 0) {
            return count;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : 0; // a read error ends the stream like end of file
    }
}

// The watcher of one conversation: stdout lines to the state, stderr discarded, the exit and the time limit. It
// finishes the conversation on the first of those events and carries on only until the program is reaped.
void watchConversation(std::shared_ptr<cliConversation::ConversationState> state, std::shared_ptr<ChildProcess> process,
                       std::shared_ptr<FileDescriptor> output, std::shared_ptr<FileDescriptor> errors,
                       Nanoseconds deadline)
{
    pthread_setname_np(pthread_self(), "cli-conversation");
    std::vector<char> buffer(static_cast<size_t>(ConversationReadChunk));
    const auto take = [&](ssize_t count) {
        if (!state->isDone() && state->feed(QByteArrayView(buffer.data(), count))) {
            state->finish();
        }
    };

    while (true) {
        pollfd fds[3];
        nfds_t count = 0;
        const auto add = [&](int fd) {
            fds[count] = pollfd{fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        const int outputIndex = output->isOpen() ? add(output->fd()) : -1;
        const int errorsIndex = errors->isOpen() ? add(errors->fd()) : -1;
        const int exitIndex = process->exitDescriptor() >= 0 ? add(process->exitDescriptor()) : -1;

        milliseconds wait = ConversationLongestWait;
        if (!state->isDone()) {
            const Nanoseconds left = deadline - SteadyClock::system().now();
            wait = std::clamp(std::chrono::ceil<milliseconds>(left), milliseconds(0), ConversationLongestWait);
        }
        if (exitIndex < 0) {
            wait = std::min(wait, ExitPollInterval);
        }
        ::poll(fds, count, static_cast<int>(wait.count()));

        if (outputIndex >= 0 && fds[outputIndex].revents != 0) {
            const ssize_t got = readSome(output, buffer);
            if (got > 0) {
                take(got);
            } else if (got == 0) {
                output->close();
                state->finish(); // end of file: a partial last line is dropped
            }
        }
        if (errorsIndex >= 0 && fds[errorsIndex].revents != 0) {
            if (readSome(errors, buffer) == 0) {
                errors->close();
            }
        }
        if (exitIndex < 0 || fds[exitIndex].revents != 0) {
            if (process->reap(false)) {
                // Replies the program wrote just before it exited are still in the pipe: read them first.
                for (int reads = 0; reads < ConversationDrainReads && output->isOpen(); ++reads) {
                    const ssize_t got = readSome(output, buffer);
                    if (got <= 0) {
                        break;
                    }
                    take(got);
                }
                state->finish();
                return;
            }
        }
        if (!state->isDone() && SteadyClock::system().now() >= deadline) {
            state->finish();
        }
    }
}

} // namespace

bool isClaudeModelsReply(const QString &line)
{
    return line.contains(QLatin1StringView(R"("control_response")")) &&
           line.contains(QLatin1StringView(R"("request_id":"brevanti-models")"));
}

bool isClaudeUsageReply(const QString &line)
{
    return line.contains(QLatin1StringView(R"("control_response")")) &&
           line.contains(QLatin1StringView(R"("request_id":"brevanti-usage")"));
}

bool isJSONRPCReply(const QString &line, int id)
{
    const QString number = QString::number(id);
    if (line.startsWith(QStringLiteral(R"({"id":)") + number) ||
        line.contains(QStringLiteral(R"("id":)") + number + u',')) {
        return true;
    }
    // Only a line that could hold the id is parsed; progress notifications and the like are skipped cheaply.
    if (!line.contains(QLatin1StringView(R"("id")"))) {
        return false;
    }
    const std::optional<QJsonObject> message = parseJsonObjectLine(line);
    if (!message) {
        return false;
    }
    const QJsonValue value = message->value(QLatin1StringView("id"));
    return value.isDouble() && value.toDouble() == id;
}

QCoro::Task<CLIPoll> pollModelsAndUsage(AIRunner runner, QString executable, Environment environment, bool wantsModels,
                                        bool wantsUsage, ConversationTiming timing, CancelToken stop)
{
    QStringList arguments;
    QStringList requests;
    QList<cliConversation::LineTest> tests;
    switch (runner) {
    case AIRunner::codex:
        arguments = {QStringLiteral("app-server")};
        requests = {CodexInitialize, CodexInitialized};
        if (wantsModels) {
            requests.append(CodexModelList);
            tests.append([](const QString &line) { return isJSONRPCReply(line, CodexModelsId); });
        }
        if (wantsUsage) {
            requests.append(CodexRateLimits);
            tests.append([](const QString &line) { return isJSONRPCReply(line, CodexUsageId); });
        }
        break;
    case AIRunner::claude:
        arguments = {QStringLiteral("-p"),
                     QStringLiteral("--input-format"),
                     QStringLiteral("stream-json"),
                     QStringLiteral("--output-format"),
                     QStringLiteral("stream-json"),
                     QStringLiteral("--verbose"),
                     QStringLiteral("--no-session-persistence")};
        if (wantsModels) {
            requests.append(ClaudeInitialize);
            tests.append(isClaudeModelsReply);
        }
        if (wantsUsage) {
            requests.append(ClaudeGetUsage);
            tests.append(isClaudeUsageReply);
        }
        break;
    }
    const QString input = requests.join(u'\n') + u'\n';
    const cliConversation::Found found =
        co_await cliConversation::lines(std::move(executable), std::move(arguments), std::move(environment),
                                        QDir::homePath(), input, timing, tests, std::move(stop));

    qsizetype slot = 0;
    const std::optional<QString> modelsReply = wantsModels ? found.value(slot++) : std::nullopt;
    const std::optional<QString> usageReply = wantsUsage ? found.value(slot++) : std::nullopt;

    CLIPoll poll;
    if (usageReply) {
        const QDateTime checkedAt = TimeContext::now();
        poll.usage = runner == AIRunner::claude ? parseClaudeUsage(*usageReply, checkedAt)
                                                : parseCodexUsage(*usageReply, checkedAt);
    }
    if (modelsReply) {
        std::optional<QList<CLIModel>> models;
        if (runner == AIRunner::claude) {
            models = parseClaudeModels(*modelsReply);
        } else if (auto page = parseCodexModels(*modelsReply)) {
            models = std::move(page->models); // only the first page is used
        }
        if (models && !models->isEmpty()) {
            poll.models = std::move(models);
        }
    }
    co_return poll;
}

namespace cliConversation {

QCoro::Task<Found> lines(QString executable, QStringList arguments, Environment environment, QString workingDirectory,
                         QString input, ConversationTiming timing, QList<LineTest> until, CancelToken stop)
{
    if (stop.isCancelled()) {
        co_return Found(until.size());
    }
    auto state = std::make_shared<ConversationState>(std::move(until));
    auto promise = std::make_shared<QPromise<Found>>();
    promise->start();
    QFuture<Found> future = promise->future();
    state->setResume([promise](Found found) {
        promise->addResult(std::move(found));
        promise->finish();
    });

    ignoreBrokenPipeSignals();
    CLIInvocation invocation;
    invocation.executable = std::move(executable);
    invocation.arguments = std::move(arguments);
    invocation.standardInput = QString();
    invocation.workingDirectory = std::move(workingDirectory);
    invocation.environment = std::move(environment);
    invocation.keepsInputOpen = true;
    ChildProcess::Pipes pipes;
    auto started = ChildProcess::start(invocation, true, pipes);
    if (std::holds_alternative<QString>(started)) {
        state->finish();
        co_return co_await future;
    }
    std::shared_ptr<ChildProcess> process = std::get<std::shared_ptr<ChildProcess>>(std::move(started));
    const double killDelay = timing.killDelay;
    state->setOnFinish([input = pipes.stdinWrite, weak = std::weak_ptr<ChildProcess>(process), killDelay] {
        endConversationProcess(input, weak.lock(), killDelay);
    });

    // Stdin stays open until the conversation finishes; a CLI that has already gone makes this write fail, which
    // the other triggers then notice.
    const QByteArray bytes = input.toUtf8();
    while (::write(pipes.stdinWrite->fd(), bytes.constData(), static_cast<size_t>(bytes.size())) < 0 &&
           errno == EINTR) {
    }

    // The owner going away cannot wait out the kill delay: what it stops is killed at once.
    const quint64 stopHook = stop.onCancel([state, weak = std::weak_ptr<ChildProcess>(process)] {
        state->finish();
        if (const std::shared_ptr<ChildProcess> running = weak.lock()) {
            running->sendSignal(SIGKILL);
        }
    });

    const Nanoseconds deadline = SteadyClock::system().now() + timeLimitToNanoseconds(timing.timeLimit);
    std::thread(watchConversation, state, std::move(process), pipes.stdoutRead, pipes.stderrRead, deadline).detach();
    Found found = co_await future;
    stop.removeCallback(stopHook);
    co_return found;
}

ConversationState::ConversationState(QList<LineTest> wanted)
    : m_wanted(std::move(wanted))
    , m_found(m_wanted.size())
{}

void ConversationState::setResume(Resume resume)
{
    std::lock_guard locker(m_lock);
    m_resume = std::move(resume);
}

void ConversationState::setOnFinish(std::function<void()> onFinish)
{
    std::lock_guard locker(m_lock);
    m_onFinish = std::move(onFinish);
}

bool ConversationState::feed(QByteArrayView chunk)
{
    std::lock_guard locker(m_lock);
    m_buffer.append(chunk);
    qsizetype start = 0;
    while (true) {
        const qsizetype newline = m_buffer.indexOf('\n', start);
        if (newline < 0) {
            break;
        }
        const QString line = QString::fromUtf8(QByteArrayView(m_buffer).sliced(start, newline - start));
        start = newline + 1;
        for (qsizetype i = 0; i < m_wanted.size(); ++i) {
            if (!m_found[i] && m_wanted[i](line)) {
                m_found[i] = line;
            }
        }
    }
    m_buffer.remove(0, start);
    // Capped after the complete lines are out, so lines that arrive in the same read as an overlong tail survive.
    if (m_buffer.size() > BufferLimit) {
        m_buffer.clear();
    }
    return std::all_of(m_found.cbegin(), m_found.cend(), [](const std::optional<QString> &slot) { return slot; });
}

void ConversationState::finish()
{
    std::function<void()> onFinish;
    Resume resume;
    Found found;
    {
        std::lock_guard locker(m_lock);
        if (m_done) {
            return;
        }
        m_done = true;
        onFinish = std::exchange(m_onFinish, nullptr);
        resume = std::exchange(m_resume, nullptr);
        found = m_found;
    }
    if (onFinish) {
        onFinish();
    }
    if (resume) {
        resume(std::move(found));
    }
}

bool ConversationState::isDone() const
{
    std::lock_guard locker(m_lock);
    return m_done;
}

Found ConversationState::found() const
{
    std::lock_guard locker(m_lock);
    return m_found;
}

} // namespace cliConversation

void endConversationProcess(const std::shared_ptr<FileDescriptor> &input, const std::shared_ptr<ChildProcess> &process,
                            double killDelay)
{
    if (input) {
        input->close();
    }
    if (!process || !process->isRunning()) {
        return;
    }
    process->sendSignal(SIGTERM);
    killIfRunningAfter(
        process, std::chrono::duration_cast<milliseconds>(std::chrono::duration<double>(std::max(killDelay, 0.0))));
}

} // namespace tandro
