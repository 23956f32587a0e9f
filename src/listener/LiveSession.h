// One live CLI conversation of a launched run: the dispatch it was made for, the follow-ups steered into it, the
// current turn's process and the state the line handler keeps.
#pragma once

#include "cli/CLIRun.h"
#include "cli/ClaudeConversation.h"
#include "model/delegation/DelegateDispatch.h"
#include "platform/Async.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tandro {

// Used on the main thread only. The controller owns it in its `sessions` map under the host dispatch's id; the run
// holds it too while it works. The run's launch, process loop and follow-up handling fill most fields; the
// controller's stop, finish and wind-down read them.
class LiveSession final
{
public:
    explicit LiveSession(DelegateDispatch host)
        : host(std::move(host))
    {}

    DelegateDispatch host;
    std::optional<QString> sessionId;
    std::optional<QString> runModel;
    std::shared_ptr<CLIRun> cli;                // the current turn's process
    QList<DelegateDispatch> attached;           // follow-ups steered in, in the order they came
    QList<ClaudeConversation::Message> pending; // messages waiting for the next turn
    ClaudeConversation claude;
    bool interrupting = false;
    Nanoseconds deadline = Nanoseconds::max(); // on the listener's steady clock
    TaskHandle closeCheck;
    TaskHandle waitLimit;
    std::function<void()> onSession; // one-shot: run when the CLI names its session
    bool isClosed = false;
    bool reportedWorking = false;
    // Every dispatch of the conversation has had its finish queued, by the run's own end or by a wind-down that
    // could not wait for it; a second finish is never made.
    bool finishReported = false;

    // The host followed by the attached follow-ups: the order of conversation-wide reports.
    QList<DelegateDispatch> conversation() const
    {
        QList<DelegateDispatch> all{host};
        all.append(attached);
        return all;
    }
};

} // namespace tandro
