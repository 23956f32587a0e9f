// Fixtures of the run tests: dispatches, a run's hooks that record every report and notification, a home folder of
// the test's own, and the fake agent CLI of tests/fixtures/cli.
#pragma once

#include "listener/DispatchRun.h"
#include "listener/RunNotifications.h"
#include "platform/Text.h"
#include "support/Pending.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>

namespace tandro::test::runs {

// The macro has to expand to a string literal, since `QStringLiteral` takes nothing else.
inline QString cliFixture(const QString &name)
{
    return QStringLiteral(TANDRO_CLI_FIXTURES) + u'/' + name;
}

// Readable, repeatable ids: runId(5, 3) is 00000005-0000-4000-8000-000000000003. Both numbers are
// written in decimal and padded with zeros. `kind` must fit eight digits and neither may be
// negative, or the text is no longer a well-formed UUID and the result is a null id.
inline QUuid runId(int kind, int n)
{
    return QUuid(
        QStringLiteral("%1-0000-4000-8000-%2").arg(kind, 8, 10, QLatin1Char('0')).arg(n, 12, 10, QLatin1Char('0')));
}

// Each sort of id has its own first number, with 5 used for dispatches, so ids of different sorts
// never collide even when `n` is the same.
inline const QUuid RunUser = runId(9, 1);
inline const QUuid ThisListener = runId(7, 1);
inline const QUuid RouteId = runId(6, 1);

// A claimed dispatch; `fake` picks the fake agent's behaviour (the "fake" parameter).
inline DelegateDispatch claimed(int n, AIRunner runner = AIRunner::claude, const QString &fake = QStringLiteral("ok"))
{
    DelegateDispatch dispatch;
    // The same `n` gives the same id, so a test needing several dispatches must number them
    // differently.
    dispatch.id = runId(5, n);
    dispatch.userId = RunUser;
    dispatch.webhookId = RouteId;
    dispatch.source = QStringLiteral("delegate");
    dispatch.runner = runner;
    dispatch.prompt = QStringLiteral("Fix the login form\nThe submit button does nothing.");
    dispatch.params.insert(QStringLiteral("fake"), fake);
    dispatch.status = DelegateDispatch::Status::running;
    dispatch.listenerId = ThisListener;
    dispatch.expiresAt = utc("2030-01-01T00:00:00Z");
    // Creation times follow `n`: claimed(2) is created at 09:00:02, one second after claimed(1).
    dispatch.createdAt = utc("2026-03-01T09:00:00Z").addSecs(n);
    return dispatch;
}

// Every process's "/proc/<pid>/stat" fields after its command: state, parent, group, ...
inline QList<std::pair<pid_t, QList<QByteArray>>> processStats()
{
    QList<std::pair<pid_t, QList<QByteArray>>> stats;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this open, and many directories in /proc have
        // no such file; neither is an error.
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid pgrp ...": the command may hold spaces, so read after its closing parenthesis.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Callers index up to the group at position 2. "12 (a b) S 1 12 0" gives S, 1, 12, 0 and
        // is kept; an empty read gives a single empty field and is dropped.
        if (fields.size() > 2) {
            stats.append({pid_t(entry.toInt()), fields});
        }
    }
    return stats;
}

// Whether a process of the group still runs (a zombie waiting to be reaped does not count).
inline bool groupAlive(pid_t group)
{
    // Kept in a local because `begin` and `end` must come from the same list, and each call takes
    // a new snapshot.
    const auto stats = processStats();
    return std::any_of(stats.begin(), stats.end(), [group](const auto &process) {
        return process.second.at(2).toInt() == group && process.second.at(0) != "Z";
    });
}

// The processes whose parent is `pid`.
inline QList<pid_t> childrenOf(pid_t pid)
{
    // Direct children only, not their descendants. Unlike in `groupAlive`, a zombie still counts.
    QList<pid_t> children;
    for (const auto &[child, fields] : processStats()) {
        if (fields.at(1).toInt() == pid) {
            children.append(child);
        }
    }
    return children;
}

// A run's hooks on a test home folder that record what the run reports; answers are set per test.
class RunFixture : public ::testing::Test
{
protected:
    RunFixture()
    {
        settings.claudePath = cliFixture(QStringLiteral("fake-agent"));
        settings.codexPath = cliFixture(QStringLiteral("fake-agent"));
        settings.defaultFolder = QString();
        settings.listenerId = ThisListener;
    }

    // Symbolic links are resolved, so the path can be compared with one that a process reports for
    // its working folder.
    QString homePath() const { return QDir(home.path()).canonicalPath(); }
    QString logOf(const QUuid &id) const
    {
        // A log that cannot be opened reads as empty text, the same as a log with nothing in it.
        QFile file(hooks()->files.logFile(id));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::shared_ptr<RunHooks> hooks() const
    {
        // Built once and then shared. `runLimit` is copied at that moment, so a test must set it
        // before the first call, which may come through `logOf` or `runToEnd`. Settings and
        // prepared answers are read through the fixture on every use and can change later.
        if (m_hooks) {
            return m_hooks;
        }
        auto made = std::make_shared<RunHooks>();
        // The method is const so that const helpers can call it, yet its lambdas record into the
        // fixture. They hold a plain pointer, so no hook may run after the fixture is gone.
        auto *self = const_cast<RunFixture *>(this);
        made->files = RunFiles(QDir(state.path()).filePath(QStringLiteral("Tandro/Delegate Listener")));
        made->homeFolder = homePath();
        made->runLimit = runLimit;
        made->settings = [self] { return self->settings; };
        made->reportStage = [self](const QUuid &id, const StagePatch &patch) {
            // Recorded before the callback runs, so `onStage` already finds this report in
            // `stages`.
            self->stages.append({id, patch});
            if (self->onStage) {
                self->onStage(id, patch);
            }
        };
        made->reportSessionId = [self](const LiveSession &session) {
            // One entry for each dispatch of the conversation, not just the host; a session
            // without an id yet is written as an empty string.
            for (const DelegateDispatch &member : session.conversation()) {
                self->sessionWrites.append({member.id, session.sessionId.value_or(QString())});
            }
            if (self->onSessionWrite) {
                self->onSessionWrite(session);
            }
        };
        made->finishRun = [self](std::shared_ptr<LiveSession> session, RunEnding ending) -> QCoro::Task<bool> {
            // The ids are copied now because the session can change after the finish.
            // `pendingAtFinish` holds those of the latest finish only, while `finishes` keeps them
            // all.
            QList<QUuid> pending;
            for (const ClaudeConversation::Message &message : session->pending) {
                pending.append(message.id);
            }
            self->finishes.append({session->host.id, ending});
            self->pendingAtFinish = pending;
            co_return self->finishTaken;
        };
        made->stopReason = [self](const QUuid &id) -> std::optional<QString> {
            // Presence decides, not content: an entry with empty text is still a stop reason.
            const auto found = self->stopReasons.constFind(id);
            return found == self->stopReasons.constEnd() ? std::nullopt : std::optional(*found);
        };
        made->liveSessionOf = [self](const QUuid &id) { return self->live.value(id); };
        made->routeRefusal = [self](DelegateDispatch) -> QCoro::Task<std::optional<QString>> {
            co_return self->refusal;
        };
        made->applyProjectFolder = [](DelegateDispatch dispatch) -> QCoro::Task<DelegateDispatch> {
            co_return dispatch;
        };
        made->searchPath = []() -> QCoro::Task<QString> { co_return QStringLiteral("/usr/bin:/bin"); };
        made->previousRuns = [self](QSet<QUuid> ids) -> QCoro::Task<QMap<QUuid, followUps::Previous>> {
            // Counts calls, not ids, so a test can tell how often the history was read. Ids
            // without a prepared entry are left out of the answer.
            ++self->previousReads;
            QMap<QUuid, followUps::Previous> found;
            for (const QUuid &id : ids) {
                if (self->previous.contains(id)) {
                    found.insert(id, self->previous.value(id));
                }
            }
            co_return found;
        };
        made->routeName = [](DelegateDispatch) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("Claude on the Mac");
        };
        made->notificationSubject = [](DelegateDispatch dispatch) -> QCoro::Task<QString> {
            co_return notificationSubject(std::nullopt, dispatch.prompt);
        };
        made->postNotification = [self](const QUuid &id, const QString &title, const QString &body) {
            self->notifications.post(RunNotification::make(id, title, body));
        };
        self->m_hooks = made;
        return made;
    }

    // Launches the dispatch as its host and runs it to its end.
    std::shared_ptr<LiveSession> runToEnd(const DelegateDispatch &dispatch,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        auto session = std::make_shared<LiveSession>(dispatch);
        // Registered before the run starts, so `liveSessionOf` can find it from the first step. It
        // is not removed afterwards.
        live.insert(dispatch.id, session);
        test::run(startRun(hooks(), dispatch, session), timeout);
        return session;
    }

    QList<StagePatch> stagesOf(const QUuid &id) const
    {
        QList<StagePatch> found;
        for (const auto &[target, patch] : stages) {
            if (target == id) {
                found.append(patch);
            }
        }
        return found;
    }
    QStringList stageWordsOf(const QUuid &id) const
    {
        QStringList words;
        for (const StagePatch &patch : stagesOf(id)) {
            words.append(patch.stage);
        }
        return words;
    }
    std::optional<RunEnding> endingOf(const QUuid &id) const
    {
        // Finishes are filed under the host's id, so another member of the conversation gives no
        // ending. If a host finished twice, the first ending is returned.
        for (const auto &[host, ending] : finishes) {
            if (host == id) {
                return ending;
            }
        }
        return std::nullopt;
    }

    // The folders are declared ahead of the sessions and hooks and so are removed after those are
    // destroyed.
    QTemporaryDir home;
    QTemporaryDir state;
    // Two hours in milliseconds, far beyond the 20 seconds `runToEnd` waits by default; a test of
    // the limit has to lower it.
    std::chrono::milliseconds runLimit{7'200'000};
    RunSettings settings;
    std::optional<QString> refusal;
    bool finishTaken = true; // what the backend answers to a run's finish
    QMap<QUuid, QString> stopReasons;
    QMap<QUuid, std::shared_ptr<LiveSession>> live;
    QMap<QUuid, followUps::Previous> previous;
    int previousReads = 0;
    std::function<void(const QUuid &, const StagePatch &)> onStage;
    std::function<void(const LiveSession &)> onSessionWrite;

    QList<std::pair<QUuid, StagePatch>> stages;
    QList<std::pair<QUuid, QString>> sessionWrites;
    QList<std::pair<QUuid, RunEnding>> finishes;
    QList<QUuid> pendingAtFinish;
    RecordingNotificationSink notifications;

private:
    mutable std::shared_ptr<RunHooks> m_hooks;
};

} // namespace tandro::test::runs
