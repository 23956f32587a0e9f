// A run's conversation while it is live: every line its CLI prints (the session id; for Claude Code the follow-ups
// read back, the background work and the end of a turn, which decide when the CLI's input closes), the follow-ups
// delivered into it, and the notification that tells one was sent.
#pragma once

#include "cli/ClaudeConversation.h"
#include "listener/LiveSession.h"
#include "model/delegation/DelegateDispatch.h"
#include "platform/Async.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace tandro {

struct RunHooks;

// The waits of a Claude Code turn that has ended, on the run's steady clock (which counts through suspend).
struct ConversationTimes
{
    // A turn ended with follow-ups the CLI has not read back: the input closes after this unless one is read.
    static constexpr std::chrono::seconds closeCheck{120};
    // A turn ended while background jobs run: the input closes after this unless the agent works again.
    static constexpr std::chrono::seconds waitLimit{3600};
};

// The "waiting_on" text of a stage report: one job a line, secrets redacted, at most 500 characters (499 and "…").
QString waitingText(const QStringList &descriptions);

// One line a turn printed, handled on the main thread in the order printed: a new session id is stored and
// written, the one-shot hook runs, and a Codex turn is interrupted for waiting follow-ups. For Claude Code the
// conversation state follows the line: a turn over with nothing unread closes the input at once, one with unread
// follow-ups starts the close check, one that waits on background jobs reports "waiting" and starts the wait limit,
// and the agent's return from waiting reports "working" again.
void handleRunLine(const RunHooks &hooks, const std::shared_ptr<LiveSession> &session, const QString &line);

// Hands one message to the conversation. Claude Code: written at once to a turn whose input is open (then unread
// until the CLI reads it back), otherwise kept for the next turn. Codex: kept for the next turn, and the running
// turn is interrupted once its session id is known.
void deliverMessage(LiveSession &session, ClaudeConversation::Message message);

// Interrupts a Codex turn, once, so that the messages waiting for the next turn follow without delay; does nothing
// until the CLI has named its session, or when nothing waits.
void interruptForPending(LiveSession &session);

// Posts "Follow-up sent to " + CLI name with the follow-up's subject, from a main-thread task of its own.
TaskHandle notifyFollowUpSent(std::shared_ptr<const RunHooks> hooks, DelegateDispatch followUp);

} // namespace tandro
