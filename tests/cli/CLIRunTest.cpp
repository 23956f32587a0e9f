// The process runner against real child processes: launch, cancel, deadlines, tails, lines, stdin and logs.
#include "cli/CLIRun.h"

#include "cli/CLITestSupport.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace tandro {
namespace {

using test::cliFixture;
using test::fakeProcess;
using test::LineLog;
using test::runToEnd;

// The character that a UTF-8 decoder puts in place of bytes it can't read.
const QChar Replacement(0xFFFD);

// The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits along with
// the permissions, so one of those set by mistake also fails a comparison with 0600 or 0700.
mode_t permissionsOf(const QString &path)
{
    // Zeroed, so that a failed stat returns mode 0 and not whatever was on the stack.
    struct stat info
    {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A process is gone once /proc no longer lists it or lists it as a zombie awaiting its reaper.
bool processIsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or a ")". Searching
    // from the end finds the closing one, and the state letter follows it after a single space,
    // hence close + 2.
    const qsizetype close = text.lastIndexOf(')');
    // A text without ")", such as an empty read when the process vanishes after the open, counts
    // as not gone yet. A caller that polls then asks again and finds the entry missing.
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// A cancel that comes before the run is remembered and ends it ahead of the launch. The exit code
// is -1, yet there is no launch error, because nothing was tried that could fail.
TEST(CLIRun, CancelBeforeRunStartsNothingButOpensTheLog)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(QStringLiteral("run.log"));
    CLIRun runner(fakeProcess({QStringLiteral("sleep"), QStringLiteral("30")}), log);
    runner.cancel();
    bool started = false;
    // Nothing ran: a child that had started would have been cancelled (an exit by signal) or run into its deadline.
    const CLIResult result = runToEnd(runner, 30, [&] { started = true; });

    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.interrupted);
    EXPECT_TRUE(result.output.isEmpty());
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_FALSE(result.launchError.has_value());
    EXPECT_FALSE(started);
    // The log file exists even so: it is opened whether or not a child follows.
    EXPECT_TRUE(QFileInfo::exists(log));
}

// A program that can't be started gives an ordinary result with exit code -1 and a sentence to
// show, and is reported neither as a timeout nor as a cancel.
TEST(CLIRun, LaunchFailuresBecomeASentence)
{
    QTemporaryDir folder;
    const QString plainFile = folder.filePath(QStringLiteral("not-a-program"));
    {
        // The inner block closes the file, and so writes its text out, before the cases use it. It
        // never gets an execute bit, which makes it the "not executable" row.
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho hi\n");
    }
    struct Case
    {
        const char *name;
        QString executable;
        QString workingDirectory;
        // Left empty where the wording isn't fixed, as for the folder; then any sentence that is
        // not empty passes.
        QString sentence;
    };
    const Case cases[] = {
        {"missing program", folder.filePath(QStringLiteral("claude")), QDir::tempPath(),
         QStringLiteral("The file \u201Cclaude\u201D doesn't exist.")},
        {"not executable", plainFile, QDir::tempPath(),
         QStringLiteral("You don't have permission to run \u201Cnot-a-program\u201D.")},
        {"a folder", folder.path(), QDir::tempPath(), QString()},
        {"missing working folder", cliFixture(QStringLiteral("fake-process")), folder.filePath(QStringLiteral("gone")),
         QStringLiteral("The folder \u201C") + folder.filePath(QStringLiteral("gone")) +
             QStringLiteral("\u201D doesn't exist.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIInvocation invocation = fakeProcess({QStringLiteral("lines")});
        invocation.executable = c.executable;
        invocation.workingDirectory = c.workingDirectory;
        // Text meant for a child that never starts. It has nowhere to go and must not keep the run
        // from returning.
        invocation.standardInput = QStringLiteral("ignored");
        CLIRun runner(invocation);
        bool started = false;
        const CLIResult result = runToEnd(runner, 5, [&] { started = true; });
        EXPECT_EQ(result.exitCode, -1);
        ASSERT_TRUE(result.launchError.has_value());
        EXPECT_FALSE(result.launchError->isEmpty());
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(*result.launchError, c.sentence);
        }
        EXPECT_FALSE(started);
        EXPECT_FALSE(result.timedOut);
        EXPECT_FALSE(result.cancelled);
        // After a failed launch there is no input to write to, and send reports that by returning
        // false.
        EXPECT_FALSE(runner.send(QStringLiteral("more")));
    }
}

// The child prints what it was given. Arguments arrive unsplit and unexpanded, with "$PATH" left
// as text and the empty argument still in its place. The environment is the given one alone: when
// it holds just ONLY, the child finds HOME unset.
TEST(CLIRun, ArgumentsFolderAndEnvironmentAreExactlyTheInvocations)
{
    QTemporaryDir folder;
    // The child's folder is expected in resolved form. Where the temporary folder is reached
    // through a symbolic link, folder.path() would be a different text for the same place.
    const QString resolvedFolder = QFileInfo(folder.path()).canonicalFilePath();
    struct Case
    {
        const char *name;
        QStringList arguments;
        Environment environment;
        QString workingDirectory;
        QString standardOutput;
    };
    const Case cases[] = {
        {"no shell expansion",
         {QStringLiteral("argv"), QStringLiteral("two words"), QStringLiteral("$PATH"), QStringLiteral("\"q\""),
          QString()},
         processEnvironment(),
         QDir::tempPath(),
         QStringLiteral("[two words]\n[$PATH]\n[\"q\"]\n[]\n")},
        {"nothing inherited",
         {QStringLiteral("env"), QStringLiteral("HOME")},
         Environment{{"ONLY", "1"}},
         QDir::tempPath(),
         QStringLiteral("HOME=<unset>\n")},
        {"given variable",
         {QStringLiteral("env"), QStringLiteral("ONLY")},
         Environment{{"ONLY", "1"}},
         QDir::tempPath(),
         QStringLiteral("ONLY=1\n")},
        {"working folder", {QStringLiteral("pwd")}, processEnvironment(), folder.path(), resolvedFolder + u'\n'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIInvocation invocation = fakeProcess(c.arguments);
        invocation.environment = c.environment;
        invocation.workingDirectory = c.workingDirectory;
        CLIRun runner(invocation);
        const CLIResult result = runToEnd(runner, 5);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
    }
}

TEST(CLIRun, ExitCodeAndBothStreamsInArrivalOrder)
{
    {
        // The streams reach the runner separately, and this child's two lines may arrive in either
        // order. The merged output is therefore only searched, while standardOutput has a single
        // source and is compared whole.
        CLIRun runner(fakeProcess({QStringLiteral("exit"), QStringLiteral("3")}));
        const CLIResult result = runToEnd(runner, 5);
        EXPECT_EQ(result.exitCode, 3);
        EXPECT_EQ(result.standardOutput, QStringLiteral("before exit\n"));
        EXPECT_TRUE(result.output.contains(QStringLiteral("before exit\n")));
        EXPECT_TRUE(result.output.contains(QStringLiteral("problem\n")));
    }
    {
        LineLog lines;
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("run.log"));
        CLIRun runner(fakeProcess({QStringLiteral("mixed"), log}), log, false, CLIRun::DefaultTailLimit,
                      lines.handler());
        const CLIResult result = runToEnd(runner, 5);
        // output keeps the lines of both streams as they arrived, with err-1 between the others;
        // standardOutput has the same text without it.
        EXPECT_EQ(result.output, QStringLiteral("out-1\nerr-1\nout-2\n"));
        EXPECT_EQ(result.standardOutput, QStringLiteral("out-1\nout-2\n"));
        EXPECT_EQ(lines.lines(), QStringList({QStringLiteral("out-1"), QStringLiteral("out-2")}))
            << "stderr never reaches the line handler";
    }
}

TEST(CLIRun, TailsKeepTheLast64KiBAndRepairACutCharacter)
{
    // 33,333 three-byte characters: the last 65,536 bytes begin with the third byte of a character.
    CLIRun runner(fakeProcess({QStringLiteral("bytes"), QStringLiteral("99999")}));
    const CLIResult result = runToEnd(runner, 10);
    // Of 99,999 bytes the first 34,463 are dropped: 11,487 whole characters (34,461 bytes) and two
    // bytes of the next. The tail starts with that character's last byte, which becomes one
    // replacement character, and goes on with 65,535 bytes, or 21,845 characters of three bytes.
    const QString expected = Replacement + QString(21845, QChar(0x20AC));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, expected);
    // Nothing comes on stderr, so the merged tail has to be cut and repaired in the same way.
    EXPECT_EQ(result.output, expected);
}

// Lines end at "\n" alone, so a "\r" stays at the end of its line, and an empty line is handed on
// as an empty text. The handler must have had all of them by the time the result is there, since
// callers read what it collected right afterwards.
TEST(CLIRun, LinesArriveInOrderWithTheLastBeforeTheResult)
{
    LineLog lines;
    CLIRun runner(fakeProcess({QStringLiteral("lines")}), std::nullopt, false, CLIRun::DefaultTailLimit,
                  lines.handler());
    const CLIResult result = runToEnd(runner, 5);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(lines.lines(), QStringList({QStringLiteral("a"), QString(), QStringLiteral("b\r"), QStringLiteral("c")}));

    // A second run on the same object is refused with a launch error and starts no child, so the
    // log still holds the four lines of the first.
    const CLIResult again = runToEnd(runner, 5);
    EXPECT_TRUE(again.launchError.has_value()) << "a runner runs once";
    EXPECT_EQ(lines.lines().size(), 4);
}

TEST(CLIRun, AnOverlongLineIsDroppedAndReadingGoesOn)
{
    // One mebibyte above the limit, so the line can't be held whole and has to lose its beginning.
    const qsizetype overlong = CLIRun::LineLimit + 1024 * 1024;
    LineLog lines;
    CLIRun runner(fakeProcess({QStringLiteral("long-line"), QString::number(overlong)}), std::nullopt, false,
                  CLIRun::DefaultTailLimit, lines.handler());
    const CLIResult result = runToEnd(runner, 20);
    EXPECT_EQ(result.exitCode, 0);
    const QStringList got = lines.lines();
    // Two lines exactly: dropping bytes neither breaks the long line into several nor swallows the
    // one after it.
    ASSERT_EQ(got.size(), 2);
    // The end of the line survives, because collecting goes on after the drop until the line break
    // comes.
    EXPECT_TRUE(got[0].endsWith(QStringLiteral("xtail")));
    EXPECT_LT(got[0].size(), overlong) << "the bytes before the drop are gone";
    EXPECT_LE(got[0].size(), CLIRun::LineLimit + 4);
    EXPECT_EQ(got[1], QStringLiteral("next"));
    // The tail is kept apart from the line buffer and has its own limit. The bytes dropped from
    // the line are not missing here, and as the text is plain ASCII, the size in characters equals
    // the limit in bytes.
    EXPECT_EQ(result.standardOutput.size(), CLIRun::DefaultTailLimit);
}

// When the input isn't kept open, stdin is closed after the text, and the child reports the end of
// file as "eof". If it stayed open, the child would wait for more and the run would end at its
// deadline.
TEST(CLIRun, StdinWithoutKeepOpenEndsAfterItsText)
{
    struct Case
    {
        const char *name;
        QString standardInput;
        QStringList lines;
    };
    const Case cases[] = {
        {"text", QStringLiteral("one\ntwo\n"), {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("eof")}},
        {"empty text", QString(), {QStringLiteral("eof")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIInvocation invocation = fakeProcess({QStringLiteral("echo-stdin")});
        // Assigning a QString gives the optional a value even if the text is empty. The second row
        // therefore means an input that ends at once, not a run without stdin.
        invocation.standardInput = c.standardInput;
        LineLog lines;
        CLIRun runner(invocation, std::nullopt, false, CLIRun::DefaultTailLimit, lines.handler());
        const CLIResult result = runToEnd(runner, 5);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(lines.lines(), c.lines);
    }
}

// The text given up front goes first and the sends follow in order. The echo of "first" sets them
// off, which proves that the child is reading by then. After closeInput a send is refused, and the
// child sees its end of file and exits by itself.
TEST(CLIRun, KeptOpenStdinTakesSendsInOrderUntilClosed)
{
    CLIInvocation invocation = fakeProcess({QStringLiteral("echo-stdin")});
    invocation.standardInput = QStringLiteral("first\n");
    invocation.keepsInputOpen = true;
    // Both flags start as the opposite of what is expected, so the test also fails if the handler
    // never runs. They are atomic so that the handler may be called on another thread.
    std::atomic<bool> sentBeforeClose{false};
    std::atomic<bool> sentAfterClose{true};
    // The handler is made before the runner it has to call. self closes that gap: it is set after
    // construction but before runToEnd, and no line can arrive until the run has begun.
    CLIRun *self = nullptr;
    LineLog lines;
    CLIRun runner(invocation, std::nullopt, false, CLIRun::DefaultTailLimit, lines.handler([&](const QString &line) {
        if (line == QStringLiteral("first")) {
            sentBeforeClose = self->send(QStringLiteral("second\n")) && self->send(QStringLiteral("third\n"));
            // Closing must not cut off text that was already accepted: "third" still has to come
            // back ahead of "eof".
            self->closeInput();
            sentAfterClose = self->send(QStringLiteral("late\n"));
        }
    }));
    self = &runner;
    const CLIResult result = runToEnd(runner, 5);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(sentBeforeClose);
    EXPECT_FALSE(sentAfterClose);
    EXPECT_EQ(lines.lines(), QStringList({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                                          QStringLiteral("eof")}));
}

// A running child is not enough for send to succeed. Without keepsInputOpen it is refused, both
// when there was no stdin at all and when stdin was closed after its text.
TEST(CLIRun, SendIsRefusedWithoutAKeptInput)
{
    struct Case
    {
        const char *name;
        std::optional<QString> standardInput;
    };
    const Case cases[] = {{"no stdin", std::nullopt}, {"stdin closed after its text", QStringLiteral("x\n")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIInvocation invocation = fakeProcess({QStringLiteral("sleep"), QStringLiteral("0.3")});
        invocation.standardInput = c.standardInput;
        // Stays at -1 if the handler never sees "started". A bool preset to false would pass the
        // check at the end without send having been called.
        std::atomic<int> accepted{-1};
        CLIRun *self = nullptr;
        LineLog lines;
        CLIRun runner(invocation, std::nullopt, false, CLIRun::DefaultTailLimit,
                      lines.handler([&](const QString &line) {
                          if (line == QStringLiteral("started")) {
                              accepted = self->send(QStringLiteral("y\n")) ? 1 : 0;
                          }
                      }));
        self = &runner;
        const CLIResult result = runToEnd(runner, 5);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(accepted.load(), 0);
    }
}

TEST(CLIRun, DeadlineEndsAnOrdinaryChildWithTerm)
{
    // The exit by SIGTERM shows the child ended at the deadline's stop, not at the kill that follows it.
    CLIRun runner(fakeProcess({QStringLiteral("sleep"), QStringLiteral("30")}));
    const CLIResult result = runToEnd(runner, 0.3);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    // A death by signal is reported as the base plus the signal's number, which tells this SIGTERM
    // from the SIGKILL in the next test.
    EXPECT_EQ(result.exitCode, SignalExitCodeBase + SIGTERM);
    // The child got to its first line and was stopped in its sleep; what it had printed by then is
    // kept.
    EXPECT_EQ(result.standardOutput, QStringLiteral("started\n"));
}

// Stopping at the deadline has two steps, SIGTERM first and SIGKILL five seconds later for a child
// that is still there. The exit code shows which of them ended it.
TEST(CLIRun, DeadlineKillsAChildThatIgnoresTermFiveSecondsLater)
{
    CLIRun *self = nullptr;
    LineLog lines;
    CLIRun runner(fakeProcess({QStringLiteral("ignore-term")}), std::nullopt, false, CLIRun::DefaultTailLimit,
                  lines.handler([&](const QString &line) {
                      if (line == QStringLiteral("started")) {
                          // Sent before the deadline passes, so the run is both interrupted and
                          // timed out, and the result has to choose between the two.
                          self->interrupt();
                      }
                  }));
    self = &runner;
    QElapsedTimer clock;
    clock.start();
    const CLIResult result = runToEnd(runner, 0.3);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.interrupted) << "a run that timed out is not reported as interrupted";
    EXPECT_EQ(result.exitCode, SignalExitCodeBase + SIGKILL);
    // 0.3 s to the deadline and 5 s to the kill make 5,300 ms. The bound is 100 ms lower, so a
    // timer that fires slightly early doesn't fail the test.
    EXPECT_GE(elapsed, 5200) << "the kill waits five seconds after the stop";
}

// A stopped process acts on SIGTERM only once it is continued, so the stop has to wake it as well.
// Otherwise the child would last until the kill and the exit code would carry SIGKILL.
TEST(CLIRun, DeadlineEndsAStoppedChildWithTerm)
{
    CLIRun runner(fakeProcess({QStringLiteral("stop-self")}));
    const CLIResult result = runToEnd(runner, 0.3);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, SignalExitCodeBase + SIGTERM) << "the stop waited for the kill";
}

// The child sleeps for 1 s under a deadline of 0.5 s. An extension of 5 s takes it past its "woke"
// line. One of 0.05 s is less than what is left and leaves the deadline inside the sleep, so the
// run times out and "woke" never comes.
TEST(CLIRun, ExtendingTheDeadlineNeverBringsItNearer)
{
    struct Case
    {
        const char *name;
        double extension;
        bool timesOut;
    };
    const Case cases[] = {{"shorter than what is left", 0.05, true}, {"longer", 5, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLIRun *self = nullptr;
        LineLog lines;
        CLIRun runner(fakeProcess({QStringLiteral("sleep"), QStringLiteral("1")}), std::nullopt, false,
                      CLIRun::DefaultTailLimit, lines.handler([&](const QString &line) {
                          if (line == QStringLiteral("started")) {
                              // Called once the child has printed its first line, so it applies to
                              // a deadline that is already running.
                              self->extendDeadline(c.extension);
                          }
                      }));
        self = &runner;
        const CLIResult result = runToEnd(runner, 0.5);
        EXPECT_EQ(result.timedOut, c.timesOut);
        EXPECT_EQ(lines.lines().contains(QStringLiteral("woke")), !c.timesOut);
    }
}

// An interrupt is a request that the child may answer in its own way. This one prints a line and
// exits with 0, and the result still records that it was interrupted.
TEST(CLIRun, InterruptReachesTheRunningChild)
{
    CLIRun *self = nullptr;
    LineLog lines;
    CLIRun runner(fakeProcess({QStringLiteral("on-interrupt")}), std::nullopt, false, CLIRun::DefaultTailLimit,
                  lines.handler([&](const QString &line) {
                      if (line == QStringLiteral("started")) {
                          // Waits for "started" because an interrupt sent earlier could reach the
                          // child before it is ready to handle one.
                          self->interrupt();
                      }
                  }));
    self = &runner;
    const CLIResult result = runToEnd(runner, 5);
    EXPECT_TRUE(result.interrupted);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(lines.lines(), QStringList({QStringLiteral("started"), QStringLiteral("interrupted")}));
}

// The child starts a process of its own and prints that process's id. A signal to the child alone
// would leave the grandchild running, so the cancel has to reach both.
TEST(CLIRun, CancelStopsTheAgentsOwnChildrenToo)
{
    std::atomic<qint64> grandchild{0};
    CLIRun *self = nullptr;
    LineLog lines;
    CLIRun runner(fakeProcess({QStringLiteral("grandchild")}), std::nullopt, false, CLIRun::DefaultTailLimit,
                  lines.handler([&](const QString &line) {
                      if (line.startsWith(QStringLiteral("grandchild "))) {
                          // "grandchild " with its space is 11 characters long, and the rest of
                          // the line is the process id. It is stored before the cancel, so the
                          // checks after the run can rely on it.
                          grandchild = line.mid(11).toLongLong();
                          self->cancel();
                      }
                  }));
    self = &runner;
    // A run left waiting for the grandchild's end of the pipe would run into its deadline.
    const CLIResult result = runToEnd(runner, 30);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, SignalExitCodeBase + SIGTERM);
    // With an id of 0 the check below would look for /proc/0, find nothing and take the grandchild
    // for gone.
    ASSERT_GT(grandchild.load(), 0);
    // Polled, because the result depends on the child's end only and the grandchild may take a
    // moment longer to disappear.
    EXPECT_TRUE(test::waitUntil([&] { return processIsGone(grandchild); }, std::chrono::seconds(30)))
        << "the grandchild sleeps 60 s unless stopped";
}

TEST(CLIRun, EndsWhenTheChildExitsEvenIfAGrandchildKeepsItsOutputOpen)
{
    // The grandchild writes for ever: a run waiting for its output to close would end only at the deadline.
    CLIRun runner(fakeProcess({QStringLiteral("orphan-writer")}));
    const CLIResult result = runToEnd(runner, 20);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0);
    // Only searched, since the grandchild's own writing may stand around the parent's line.
    EXPECT_TRUE(result.standardOutput.contains(QStringLiteral("parent done\n")));
}

TEST(CLIRun, ACancelArrivingDuringLaunchIsNotLost)
{
    // The cancel lands at random points around the launch; whenever it lands, the child must be stopped at once
    // instead of running into its deadline.
    std::mt19937 random(20240611);
    // Delays of up to 1.5 ms, drawn for 40 rounds, spread the cancel over the time before, during
    // and after the launch. The generator's fixed seed repeats the same delays in each test run,
    // though scheduling still shifts where they land.
    std::uniform_int_distribution<int> delayMicroseconds(0, 1500);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        CLIRun runner(fakeProcess({QStringLiteral("sleep"), QStringLiteral("30")}));
        const int delay = delayMicroseconds(random);
        // The cancel needs a thread of its own, because this one is held in runToEnd.
        std::thread canceller([&runner, delay] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
            runner.cancel();
        });
        // A lost cancel leaves the child to the deadline: the run then ends timed out, not cancelled.
        const CLIResult result = runToEnd(runner, 10);
        // Joined inside the round, since the thread refers to runner, which ends with it.
        // Destroying a std::thread that is still joinable would also terminate the program.
        canceller.join();
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.timedOut);
    }
}

// An ignored signal stays ignored across exec. If the process that launches the child ignores
// SIGPIPE, the default has to be restored for the child, or a CLI writing to a closed pipe would
// get an error instead of being ended.
TEST(CLIRun, TheChildDoesNotInheritTheIgnoredBrokenPipeSignal)
{
    CLIRun runner(fakeProcess({QStringLiteral("sigpipe")}));
    const CLIResult result = runToEnd(runner, 5);
    ASSERT_TRUE(result.standardOutput.startsWith(QStringLiteral("SigIgn:"))) << result.standardOutput.toStdString();
    bool ok = false;
    // "SigIgn:" takes up seven characters, and what follows is the mask of ignored signals in
    // hexadecimal.
    const quint64 ignored = result.standardOutput.mid(7).trimmed().toULongLong(&ok, 16);
    ASSERT_TRUE(ok);
    // Signal n has bit n - 1 in the mask. SIGPIPE is 13 on Linux, so bit 12 (0x1000) must be
    // clear.
    EXPECT_EQ(ignored & (quint64(1) << (SIGPIPE - 1)), 0u);
}

// With append, the new output goes behind the text already there; without it, the old text is
// replaced. Either way a missing log is created along with its folders, and what is created is
// open to its owner only.
TEST(CLIRun, LogModes)
{
    struct Case
    {
        const char *name;
        bool append;
        std::optional<QByteArray> existing; // content of a file already there, with mode 0644
        QByteArray expected;
    };
    // The log receives stdout and stderr together, in the order in which they arrived.
    const QByteArray output("out-1\nerr-1\nout-2\n");
    const Case cases[] = {
        {"new log in new folders", false, std::nullopt, output},
        {"append to an existing log", true, QByteArray("earlier\n"), "earlier\n" + output},
        {"append without a log yet", true, std::nullopt, output},
        {"replace an existing log", false, QByteArray("earlier\n"), output},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Logs/Delegate Listener"));
        const QString log = folder + QStringLiteral("/run.log");
        if (c.existing) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.existing);
            // Closed before the runner opens the same file, so the earlier text is really there to
            // be kept or replaced.
            file.close();
            ::chmod(log.toLocal8Bit().constData(), 0644);
        }
        CLIRun runner(fakeProcess({QStringLiteral("mixed"), log}), log, c.append);
        const CLIResult result = runToEnd(runner, 5);
        EXPECT_EQ(result.exitCode, 0);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.expected);
        // Files and folders made by the run get owner-only modes. A log that is replaced must go
        // from the 0644 set above to 0600, so new output isn't left readable to others through an
        // old file's mode.
        if (!c.existing) {
            EXPECT_EQ(permissionsOf(log), 0600u);
            EXPECT_EQ(permissionsOf(folder), 0700u);
            // Logs is made only on the way to the folder below it and must be just as closed as
            // the last one.
            EXPECT_EQ(permissionsOf(root.filePath(QStringLiteral("Logs"))), 0700u);
        } else if (!c.append) {
            EXPECT_EQ(permissionsOf(log), 0600u);
        }
    }
}

} // namespace
} // namespace tandro
