// The main of every benchmark program: a Qt application object (event loops, sockets, timers) and Google Benchmark.
#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include <benchmark/benchmark.h>

// A program may define this to do its set-up before any figure is taken (files written, caches warmed).
__attribute__((weak)) void prepareBenchmarks() {}
// A program that measures windows defines this to say so; it runs before the application object is made, so it may
// also choose the display.
__attribute__((weak)) bool benchmarksUseWidgets()
{
    return false;
}

int main(int argc, char **argv)
{
    const std::unique_ptr<QCoreApplication> app = benchmarksUseWidgets()
                                                      ? std::make_unique<QApplication>(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    prepareBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
