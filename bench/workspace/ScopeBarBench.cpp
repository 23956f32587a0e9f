// The scope bar over the 10,000-task account with 500 projects, offscreen, in CPU time of the main thread: one
// project renamed (as a sync brings it) to its pill painted with the new name. Budget: 2 ms.
#include "workspace/OfflinePanel.h"

#include "support/PaintWatch.h"
#include "ui/Appearance.h"
#include "ui/Pill.h"
#include "workspace/ScopeBar.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

constexpr int Projects = 500;

struct Bar
{
    Bar()
    {
        panel.seed(bench::accountTasks());
        for (int n = 0; n < Projects; ++n) {
            Project project;
            project.id = bench::numbered(2, n);
            project.userId = bench::UserId;
            project.name = QStringLiteral("Project %1").arg(n);
            project.color = QStringLiteral("blue");
            project.position = n;
            projects.append(project);
        }
        StoreTestSeam(panel.store()).setProjects(projects);
        QApplication::setPalette(lightPalette());
        window.resize(720, 40);
        bar = new ScopeBar(*panel.controller, &window);
        bar->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
    }

    bench::OfflinePanel panel;
    QList<Project> projects;
    QWidget window;
    ScopeBar *bar = nullptr;
};

// The first project renamed and back, to its pill painted with the new name.
void BM_ScopeBarAfterAProjectRename(benchmark::State &state)
{
    Bar shown;
    const int first = int(shown.bar->pillButtons().size()) - Projects;
    if (first < 0) {
        state.SkipWithError("the projects are not all shown");
        return;
    }
    bool renamed = false;
    for (auto _ : state) {
        renamed = !renamed;
        QList<Project> projects = shown.projects;
        projects[0].name = renamed ? QStringLiteral("Project 0, renamed") : QStringLiteral("Project 0");
        Pill *pill = shown.bar->pillButtons().at(first);
        bench::PaintWatch watch(pill);
        StoreTestSeam(shown.panel.store()).setProjects(projects);
        if (!bench::untilPaintedAsleep(watch) || shown.bar->pillButtons().at(first)->title() != projects[0].name) {
            state.SkipWithError("the pill never showed the new name");
            return;
        }
    }
    state.counters["pills"] = double(shown.bar->pillButtons().size());
}
BENCHMARK(BM_ScopeBarAfterAProjectRename)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}
