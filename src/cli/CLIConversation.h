// One short line conversation with an agent CLI over stdin and stdout (Codex's app server speaks JSON-RPC, Claude
// Code its stream-JSON control protocol) to learn its model list, its plan's usage limits, or both.
#pragma once

#include "cli/CLIInvocation.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "platform/Async.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tandro {

class ChildProcess;
class FileDescriptor;

// What one model and usage conversation returned.
struct CLIPoll
{
    std::optional<CLIUsage> usage;         // none when not asked, not answered or unreadable
    std::optional<QList<CLIModel>> models; // none when not asked, not answered, unreadable or empty; never empty
    std::optional<QString> version;        // never set here: the usage check fills it from its own version run

    bool operator==(const CLIPoll &) const = default;
};

// How long a conversation may take and how long a CLI that was asked to stop gets before it is killed.
struct ConversationTiming
{
    double timeLimit = 30.0; // seconds from writing the requests
    double killDelay = 3.0;  // seconds between SIGTERM and SIGKILL

    bool operator==(const ConversationTiming &) const = default;
};

// Asks one CLI for its models, its usage, or both (callers ask for at least one) and reads the replies with the
// parsers of ModelLists.h and UsageLimits.h; the usage's check time is TimeContext::now() when the reply is read.
// Runs in the user's home folder with `environment` as the CLI's whole environment. Never throws: a CLI that
// cannot start, says nothing useful, exits early or hangs gives a poll with what was found. Cancelling `stop` ends
// the conversation at once and kills the CLI (see cliConversation::lines).
QCoro::Task<CLIPoll> pollModelsAndUsage(AIRunner runner, QString executable, Environment environment, bool wantsModels,
                                        bool wantsUsage, ConversationTiming timing = {},
                                        CancelToken stop = CancelToken());

// Whether a stdout line is the awaited reply.
bool isClaudeModelsReply(const QString &line);
bool isClaudeUsageReply(const QString &line);
// The JSON-RPC reply with the one-digit id `id`: the line starts with {"id":N or holds "id":N, anywhere, or it
// parses as a JSON object whose "id" is that number. The last rule catches replies that put "id" last, as Codex
// does with errors ({"error":{...},"id":3}).
bool isJSONRPCReply(const QString &line, int id);

namespace cliConversation {

using LineTest = std::function<bool(const QString &line)>;
using Found = QList<std::optional<QString>>;

// Starts the program (stdout piped, stdin piped and kept open, stderr discarded), writes `input` at once, and
// reads stdout lines until every test has accepted a line, stdout ends, the program exits, `timing.timeLimit`
// passes, or it cannot be started, whichever comes first. Answers one slot per test, in order: the first line each
// test accepted; lines the program wrote just before it exited are still read. On finishing, stdin is closed and a
// program still running gets SIGTERM, then SIGKILL `timing.killDelay` later if it is still running; the caller
// does not wait for that. Cancelling `stop` finishes the conversation as it stands and kills the program's group at
// once (SIGKILL, no grace period), for an owner that is going away; a stop that came before starts nothing. Never
// throws.
//
// Threads: the caller awaits on a thread with an event loop. One watcher thread per conversation reads the pipes
// and watches the exit and the time limit; it ends once the program has been reaped, so it may outlive the call by
// up to the kill delay.
QCoro::Task<Found> lines(QString executable, QStringList arguments, Environment environment, QString workingDirectory,
                         QString input, ConversationTiming timing, QList<LineTest> until,
                         CancelToken stop = CancelToken());

// The state one conversation shares between its waiting caller and the watcher. Every member is guarded by one
// lock; finish() runs `onFinish` and the resumption at most once, outside the lock.
class ConversationState final
{
public:
    using Resume = std::function<void(Found found)>;

    // An unfinished line longer than this is dropped (what follows it up to the next line feed arrives as a line
    // of its own), so a CLI that never ends a line cannot grow memory.
    static constexpr qsizetype BufferLimit = 4 * 1024 * 1024;

    explicit ConversationState(QList<LineTest> wanted);
    ConversationState(const ConversationState &) = delete;
    ConversationState &operator=(const ConversationState &) = delete;

    void setResume(Resume resume);
    void setOnFinish(std::function<void()> onFinish);

    // Takes a chunk of stdout: every complete line is offered to each test whose slot is still empty (one line may
    // fill several slots); a carriage return before the line feed stays part of the line. True once every slot is
    // filled (at once when there are no tests).
    bool feed(QByteArrayView chunk);
    // Finishes the conversation; later calls do nothing.
    void finish();

    bool isDone() const;
    Found found() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_buffer;
    bool m_done = false;
    const QList<LineTest> m_wanted;
    Found m_found;
    Resume m_resume;
    std::function<void()> m_onFinish;
};

} // namespace cliConversation

// Ends a conversation's process: closes its stdin (a failure is ignored) and, when the process still runs, sends
// SIGTERM now and SIGKILL `killDelay` seconds later if it runs then.
void endConversationProcess(const std::shared_ptr<FileDescriptor> &input, const std::shared_ptr<ChildProcess> &process,
                            double killDelay);

} // namespace tandro
