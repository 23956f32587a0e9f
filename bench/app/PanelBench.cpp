// The quick panel's hot path while it is moved: one move step (run on every mouse-dragged event), building the
// snap guides' dot grid for a 3840 × 2160 screen (once per screen layout), and a whole redraw of the overlay,
// which only a change of the snap state asks for.
#include "app/PanelGeometry.h"
#include "app/SnapGuides.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace tandro;

const QRectF Visible4K(0, 32, 3840, 2128);

void BM_MoveStep(benchmark::State &state)
{
    // A drag across the screen that passes through the centre column and both lines.
    std::vector<QPointF> path;
    for (int i = 0; i < 512; ++i) {
        path.emplace_back(1400 + i * 2.0, 600 + i * 1.5);
    }
    SnapState snap;
    std::size_t i = 0;
    int ticks = 0;
    for (auto _ : state) {
        const MoveStep step = moveStep(path[i], Visible4K, QuickPanelSize, snap);
        snap = step.snap;
        ticks += step.tick ? 1 : 0;
        benchmark::DoNotOptimize(step);
        i = (i + 1) % path.size();
    }
    benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_MoveStep);

void BM_GuideGrid4K(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<QPointF> grid = guideGridPoints(Visible4K);
        benchmark::DoNotOptimize(grid);
    }
    state.counters["dots"] = double(guideGridPoints(Visible4K).size());
}
BENCHMARK(BM_GuideGrid4K)->Unit(benchmark::kMicrosecond);

// A whole redraw of the overlay on a 4K screen, as a change of the snap state asks for one.
void BM_GuidesRedraw4K(benchmark::State &state)
{
    const ScreenFrames screen{QRectF(0, 0, 3840, 2160), Visible4K};
    const std::vector<QPointF> grid = guideGridPoints(Visible4K);
    const QRectF slot = homeSlot(Visible4K);
    QImage image(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    bool centred = false;
    for (auto _ : state) {
        centred = !centred;
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawSnapGuides(painter, screen, slot, {centred, slot.center().y()}, grid, QColor(0, 122, 255));
    }
}
BENCHMARK(BM_GuidesRedraw4K)->Unit(benchmark::kMillisecond);

} // namespace
