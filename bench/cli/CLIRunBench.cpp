// How fast the process runner reads an agent's output: a 100 MB file of Claude Code-like JSON lines is printed by
// cat and streamed through CLIRun with a line callback, with and without the run log. The runner reads agent output
// for hours, so besides the rate its memory must stay flat: the tails stay at 64 KiB and the peak resident size
// barely moves however much passes through.
#include "cli/CLIRun.h"

#include "support/ProcStatus.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using namespace tandro;

constexpr qint64 FileBytes = 100 * 1000 * 1000;

QByteArray filler(QRandomGenerator &random, int length)
{
    static const QByteArray words("the agent reads the file then edits the function and runs the tests again "
                                  "because the build failed on a missing include in the parser module ");
    QByteArray text;
    text.reserve(length);
    while (text.size() < length) {
        const int start = int(random.bounded(words.size() - 20));
        text.append(words.mid(start, 20));
    }
    text.truncate(length);
    return text;
}

// One event line shaped like Claude Code's stream-JSON output, of a few hundred bytes to a few kilobytes.
QByteArray eventLine(QRandomGenerator &random, int index)
{
    switch (index % 4) {
    case 0:
        return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" +
               filler(random, 200 + int(random.bounded(1200))) + R"("}]},"session_id":"5f1c2a3e"})" + '\n';
    case 1:
        return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","name":"Bash",)"
               R"("input":{"command":")" +
               filler(random, 40 + int(random.bounded(100))) + R"("}}]}})" + '\n';
    case 2:
        return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")" +
               filler(random, 500 + int(random.bounded(3500))) + R"("}]}})" + '\n';
    default:
        return R"({"type":"system","subtype":"task_updated","task_id":"t)" + QByteArray::number(index) +
               R"(","patch":{"status":"running"}})" + '\n';
    }
}

const QString &inputFile()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("agent-output.jsonl"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            qFatal("cannot write the benchmark input");
        }
        QRandomGenerator random(42);
        qint64 written = 0;
        for (int index = 0; written < FileBytes; ++index) {
            const QByteArray line = eventLine(random, index);
            out.write(line);
            written += line.size();
        }
        return file;
    }();
    return path;
}

void streamFile(benchmark::State &state, bool withLog)
{
    const QString file = inputFile();
    const qint64 size = QFile(file).size();
    QTemporaryDir logFolder;
    std::atomic<qint64> lines{0};
    std::atomic<qint64> lineBytes{0};
    qint64 peakBefore = bench::statusKiB("VmHWM:");
    qsizetype tailBytes = 0;
    for (auto _ : state) {
        CLIInvocation invocation;
        invocation.executable = QStringLiteral("/bin/cat");
        invocation.arguments = {file};
        invocation.workingDirectory = logFolder.path();
        invocation.environment = processEnvironment();
        const std::optional<QString> log =
            withLog ? std::optional<QString>(logFolder.filePath(QStringLiteral("run.log"))) : std::nullopt;
        CLIRun runner(invocation, log, false, CLIRun::DefaultTailLimit, [&](const QString &line) {
            lines.fetch_add(1, std::memory_order_relaxed);
            lineBytes.fetch_add(line.size(), std::memory_order_relaxed);
        });
        const CLIResult result = QCoro::waitFor(runner.run(600));
        if (result.exitCode != 0) {
            state.SkipWithError("cat failed");
            break;
        }
        tailBytes = result.standardOutput.toUtf8().size();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["lines"] = benchmark::Counter(double(lines) / double(state.iterations()));
    state.counters["stdout_tail_KiB"] = double(tailBytes) / 1024.0;
    state.counters["peak_rss_growth_MiB"] = double(bench::statusKiB("VmHWM:") - peakBefore) / 1024.0;
}

void BM_StreamJsonLines(benchmark::State &state)
{
    streamFile(state, false);
}

void BM_StreamJsonLinesWithLog(benchmark::State &state)
{
    streamFile(state, true);
}

BENCHMARK(BM_StreamJsonLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_StreamJsonLinesWithLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

void prepareBenchmarks()
{
    inputFile(); // written before any figure is taken, so its buffers never count as the runner's memory
}
