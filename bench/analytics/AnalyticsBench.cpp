// How long the analytics statistics take for a large account (10,000 done tasks over a year, 4,000 rows of the
// completion log, a third by agents under a dozen labels, and 200 projects), and how long the 53-week heat map and
// the 14-day bar chart take to paint at a HiDPI screen's pixel ratio; the whole screen after one task's change; and
// grouping the History pane's rows by day.
#include "analytics/ActivityHistory.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsCards.h"
#include "analytics/ContributionGrid.h"
#include "analytics/DayBars.h"
#include "ui/Appearance.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace tandro;

constexpr int TaskCount = 10000;
constexpr int LogCount = 4000;
constexpr int ProjectCount = 200;

// Puts the number in the first field and the kind in the last byte, so task 7 and project 7 get
// different ids. An id can be worked out again from its number, which lets tasks and log rows
// refer to others without a lookup. Kind 1 is a task, 2 a project and 3 a History row; kinds must
// stay within 0 to 255, since the cast keeps one byte.
QUuid numbered(int kind, int n)
{
    return QUuid(uint(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, uchar(kind));
}

// The inputs of buildAnalytics held together, with the time and calendar fixed as well, so the
// result does not depend on the day or the machine's locale.
struct Account
{
    QList<TaskItem> tasks;
    QList<Activity> log;
    QList<Project> projects;
    QDateTime now;
    AnalyticsCalendar calendar;
};

// The lambda runs once, on the first call, and the result is const from then on. The benchmarks
// call it before their loops, so making the account is not timed.
const Account &account()
{
    static const Account account = [] {
        Account a;
        // A fixed seed gives the same account in each run, so figures from two runs can be
        // compared.
        QRandomGenerator random(20250305);
        a.calendar =
            AnalyticsCalendar::make(QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates));
        // Three in the afternoon in New York, before that year's change to summer time, which is
        // 20:00 UTC.
        a.now = QDateTime(QDate(2025, 3, 5), QTime(15, 0), QTimeZone("America/New_York")).toUTC();
        const QStringList colors{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("teal"),
                                 QStringLiteral("Purple")};
        for (int p = 0; p < ProjectCount; ++p) {
            Project project;
            project.id = numbered(2, p);
            project.name = QStringLiteral("Project %1").arg(p);
            project.color = colors[p % colors.size()];
            a.projects.append(project);
        }
        for (int n = 0; n < TaskCount; ++n) {
            TaskItem task;
            task.id = numbered(1, n);
            task.title = QStringLiteral("Task %1").arg(n);
            task.status = TaskStatus::done;
            // The offset runs from 0 to one second short of 365 days, so no task is completed
            // after now.
            task.completedAt = a.now.addSecs(-qint64(random.bounded(365 * 86400)));
            // About one task in ten is left without a project.
            if (random.bounded(10) != 0) {
                // Numbers run from 0 to 219 while only 0 to 199 exist, so about one in eleven of
                // these tasks names a project that is not in the list.
                task.projectId = numbered(2, int(random.bounded(ProjectCount + 20))); // some deleted
            }
            a.tasks.append(task);
        }
        for (int n = 0; n < LogCount; ++n) {
            Activity row;
            row.entity = Activity::Entity::task;
            // Picks any of the tasks, so one task can have several rows and another none.
            row.entityId = numbered(1, int(random.bounded(TaskCount)));
            row.field = Activity::Field::status;
            row.newValue = QStringLiteral("done");
            row.createdAt = a.now.addSecs(-qint64(random.bounded(90 * 86400)));
            // One row in three is by an agent, with a label from "Agent 0" to "Agent 11". The
            // others keep the default actor.
            if (random.bounded(3) == 0) {
                row.actor = Activity::Actor::agent;
                row.agentLabel = QStringLiteral("Agent %1").arg(random.bounded(12));
            }
            a.log.append(row);
        }
        return a;
    }();
    return account;
}

void BM_BuildAnalytics(benchmark::State &state)
{
    const Account &a = account();
    for (auto _ : state) {
        Analytics analytics = buildAnalytics(a.tasks, a.log, a.projects, a.now, a.calendar);
        benchmark::DoNotOptimize(analytics);
    }
}
BENCHMARK(BM_BuildAnalytics)->Unit(benchmark::kMillisecond);

// Renders `widget` as a paint of its window would, into an image at pixel ratio 2.
void paintRepeatedly(benchmark::State &state, QWidget &widget)
{
    widget.setPalette(lightPalette());
    // Twice the widget's size in each direction, to match the ratio set below: a grid 820 wide is
    // painted into 1,640 pixels.
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Each pass starts from an empty image, as otherwise translucent parts would build up over
        // the last frame. The fill is part of the measured time.
        image.fill(Qt::transparent);
        widget.render(&image);
        // constBits() reads the pixels without detaching the image, so no copy is made here.
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_PaintContributionGrid(benchmark::State &state)
{
    const Account &a = account();
    const Analytics analytics = buildAnalytics(a.tasks, a.log, a.projects, a.now, a.calendar);
    ContributionGrid grid;
    grid.setWeeks(analytics.weeks);
    // A selected day is set so that painting the selection is part of the measured work.
    grid.setSelection(analytics.weeks.at(40).days.at(3).date);
    grid.resize(820, grid.sizeHint().height());
    // A grid with fewer weeks would have fewer cells to paint, and its figure could not be
    // compared with the others.
    if (analytics.weeks.size() != 53) {
        state.SkipWithError("the account should span 53 weeks");
        return;
    }
    paintRepeatedly(state, grid);
}
BENCHMARK(BM_PaintContributionGrid)->Unit(benchmark::kMicrosecond);

void BM_PaintDayBars(benchmark::State &state)
{
    const Account &a = account();
    const Analytics analytics = buildAnalytics(a.tasks, a.log, a.projects, a.now, a.calendar);
    DayBars bars(120);
    bars.setBars(analytics.recent);
    bars.setSelection(analytics.recent.at(9).date);
    bars.resize(400, bars.sizeHint().height());
    paintRepeatedly(state, bars);
}
BENCHMARK(BM_PaintDayBars)->Unit(benchmark::kMicrosecond);

// One task's change over the whole screen: the statistics rebuilt from the full arrays, every card given the new
// value, and the cards painted again.
void BM_ScreenAfterOneChange(benchmark::State &state)
{
    // A copy of its own, because the shared account is const and the loop below edits tasks. The
    // lists share their data until the first write, so the 10,000 tasks are duplicated in the
    // first iteration, when a.tasks is first indexed.
    Account a = account();
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *hero = new AnalyticsHero(&page);
    auto *tiles = new AnalyticsTiles(true, &page);
    auto *day = new AnalyticsDayCard([](const QUuid &) { return true; }, [](const QUuid &) {}, &page);
    auto *fortnight = new AnalyticsFortnightCard(&page);
    auto *rhythm = new AnalyticsRhythmCard(144, &page);
    auto *contributors = new AnalyticsContributorsCard(&page);
    auto *projects = new AnalyticsProjectsCard(&page);
    // The type is spelled out because pointers to seven different classes cannot be deduced as one
    // list type.
    for (QWidget *card :
         std::initializer_list<QWidget *>{hero, tiles, day, fortnight, rhythm, contributors, projects}) {
        column->addWidget(card);
    }
    page.resize(820, 1400);
    page.setPalette(lightPalette());
    QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    int n = 0;
    for (auto _ : state) {
        // Walks through the tasks and wraps around after 10,000. Reading completedAt below is
        // valid because account() gives each task one.
        TaskItem &task = a.tasks[n++ % a.tasks.size()];
        task.completedAt = task.completedAt->addSecs(60); // the one change
        const Analytics analytics = buildAnalytics(a.tasks, a.log, a.projects, a.now, a.calendar);
        hero->setAnalytics(analytics);
        tiles->setAnalytics(analytics);
        day->setAnalytics(analytics);
        fortnight->setAnalytics(analytics);
        rhythm->setAnalytics(analytics);
        contributors->setAnalytics(analytics);
        projects->setAnalytics(analytics);
        // No event loop runs here to handle a posted layout request, so the layout is brought up
        // to date by hand before the page is rendered.
        page.layout()->activate();
        image.fill(Qt::transparent);
        page.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ScreenAfterOneChange)->Unit(benchmark::kMillisecond);

// Grouping the History pane's 500 rows by day.
void BM_GroupActivityDays(benchmark::State &state)
{
    QList<Activity> rows;
    QRandomGenerator random(500);
    const QDateTime now(QDate(2025, 3, 5), QTime(15, 0), QTimeZone("America/New_York"));
    for (int n = 0; n < 500; ++n) {
        Activity row;
        row.id = numbered(3, n);
        // Stored in UTC, so the zone passed to group decides the day: 03:00 UTC on 5 March is
        // still 22:00 on 4 March in New York.
        row.createdAt = now.addSecs(-qint64(random.bounded(60 * 86400))).toUTC();
        rows.append(row);
    }
    const QTimeZone zone("America/New_York");
    for (auto _ : state) {
        QList<ActivityDay> days = ActivityDay::group(rows, zone);
        benchmark::DoNotOptimize(days);
    }
}
BENCHMARK(BM_GroupActivityDays)->Unit(benchmark::kMicrosecond);

} // namespace

bool benchmarksUseWidgets()
{
    // Leaves a platform the caller has set alone. The choice counts only if it is made before the
    // application object exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}
