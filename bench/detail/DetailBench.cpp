// How quickly the task detail answers over the seeded 10,000-task account, offscreen: opening a task with 5,000
// characters of notes, 20 attachments and 10 runs to the pane's first painted frame; a key typed into the title to
// the list's row holding the new title, and to the Store alone (the detail's own share); the blocks of a 20,000-
// character note; and a key typed while editing that note to the repainted editor (the last two with their 95th
// percentiles).
#include "support/PaintWatch.h"
#include "support/Percentile.h"
#include "workspace/OfflinePanel.h"

#include "detail/AttachmentsSection.h"
#include "detail/DetailFactories.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/NotesField.h"
#include "detail/NotesMarkup.h"
#include "detail/NotesText.h"
#include "detail/PropertyColumn.h"
#include "detail/PropertyRows.h"
#include "detail/TitleField.h"
#include "platform/DefaultsStore.h"
#include "platform/Text.h"
#include "store/StoreTestSeam.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/TaskListModel.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceController.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace tandro;

// A note of about `length` characters as people write them: paragraphs with emphasis and addresses, numbered and
// bulleted lists, some indented.
QString longNote(qsizetype length)
{
    const QStringList pieces{
        QStringLiteral("The launch plan for **Friday**, with the brief at example.com/brief and the figures in "
                       "[the sheet](https://example.com/sheet)."),
        QStringLiteral("1. Draft the copy for the pricing page"),
        QStringLiteral("2. Review it with _design_ and `legal`"),
        QStringLiteral("   - check the numbers against ~~last year's~~ this year's table"),
        QStringLiteral("3) Mail ada@example.com when it is live"),
        QStringLiteral(""),
        QStringLiteral("Questions for the team:\n  which plan is the default, and who answers support mail?"),
        QStringLiteral("- www.example.org/faq"),
        QStringLiteral(""),
    };
    QString note;
    for (qsizetype i = 0; note.size() < length; ++i) {
        note += pieces.at(i % pieces.size()) + u'\n';
    }
    note.truncate(length);
    return note;
}

struct Account : bench::OfflinePanel
{
    Account()
        : motion(QDBusConnection(QStringLiteral("bench-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        appearance = std::make_unique<AppearanceSettings>(DefaultsStore::app());
        QList<TaskItem> tasks = bench::accountTasks();
        // The task opened: in the active list, with a long note, twenty attachments and ten runs.
        TaskItem &full = tasks[0];
        full.status = TaskStatus::todo;
        full.notes = longNote(5000);
        opened = full.id;
        seed(tasks);
        QList<Attachment> attachments = bench::accountAttachments();
        for (int n = 0; n < 20; ++n) {
            attachments[n].taskId = opened;
        }
        StoreTestSeam(store()).setAttachments(attachments);
        QList<DelegationRun> runs;
        for (int n = 0; n < 10; ++n) {
            DelegationRun run;
            run.id = bench::numbered(4, n);
            run.webhookId = bench::numbered(5, 1);
            run.taskId = opened;
            run.status = n == 0 ? DelegationRun::Status::running : DelegationRun::Status::done;
            run.createdAt = QDateTime(QDate(2025, 3, 1 + n), QTime(9, 0), Qt::UTC);
            runs.prepend(run);
        }
        StoreTestSeam(store()).setRuns(runs);
        QApplication::setPalette(lightPalette());
    }

    DetailEnvironment environment() { return {shortcuts.get(), &motion, appearance.get()}; }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<AppearanceSettings> appearance;
    QUuid opened;
};

Account &account()
{
    static Account shared;
    return shared;
}

// From making the pane of the full task to its first painted frame. Budget: 30 ms.
void BM_OpenATaskToItsFirstFrame(benchmark::State &state)
{
    Account &panel = account();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->resize(720, 480);
        panel.controller->setEditingTask(panel.opened);
        state.ResumeTiming();
        auto *pane = new DetailView(
            *panel.store().task(panel.opened), *panel.controller,
            [&panel] { panel.controller->setEditingTask(std::nullopt); }, panel.environment(), window.get());
        pane->setGeometry(window->rect());
        bench::PaintWatch watch(pane->notesField()->view()->viewport());
        window->show();
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the pane never painted");
            return;
        }
        state.PauseTiming();
        window.reset();
        panel.controller->setEditingTask(std::nullopt);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenATaskToItsFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// A key typed into the title of the open task to the list's row holding the new title (the Store's edit, the
// rows rebuilt, the model's one changed row), with the detail laid over the workspace as in the panel. Budget: 3 ms.
void BM_TitleKeystrokeToTheListRow(benchmark::State &state)
{
    Account &panel = account();
    panel.controller->setSearchText(QString());
    QWidget window;
    window.resize(720, 480);
    auto *workspace =
        new WorkspaceView(*panel.controller, panel.store(), detailFactories(*panel.controller, panel.environment()),
                          {panel.shortcuts.get(), &panel.clock, &panel.motion}, &window);
    workspace->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    panel.controller->setEditingTask(panel.opened);
    auto *pane = qobject_cast<DetailView *>(workspace->detailLayer());
    if (pane == nullptr) {
        state.SkipWithError("the detail did not open");
        return;
    }
    TitleField *title = pane->titleField();
    title->setFocus();
    title->moveCursor(QTextCursor::End);
    const TaskListModel &model = workspace->list()->listModel();
    const QString rowId = uuidText(panel.opened);
    auto rowTitle = [&model, &rowId] {
        const int row = model.indexOfId(rowId);
        return row >= 0 ? model.row(row).taskItem().title : QString();
    };
    std::vector<double> samples;
    bool typing = true;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(title, typing ? Qt::Key_A : Qt::Key_Backspace);
        const QString expected = title->title();
        if (!bench::until([&] { return rowTitle() == expected; })) {
            state.SkipWithError("the row never showed the new title");
            return;
        }
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        typing = !typing;
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = bench::percentile(samples, 0.95);
    panel.controller->setEditingTask(std::nullopt);
}
BENCHMARK(BM_TitleKeystrokeToTheListRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// The detail's own share of that keystroke: the pane alone, no list behind it, from the key to the Store holding the
// new title and the pane having followed the change.
void BM_TitleKeystrokeToTheStore(benchmark::State &state)
{
    Account &panel = account();
    QWidget window;
    window.resize(720, 480);
    panel.controller->setEditingTask(panel.opened);
    auto *pane = new DetailView(
        *panel.store().task(panel.opened), *panel.controller,
        [&panel] { panel.controller->setEditingTask(std::nullopt); }, panel.environment(), &window);
    pane->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    TitleField *title = pane->titleField();
    title->setFocus();
    title->moveCursor(QTextCursor::End);
    bool typing = true;
    for (auto _ : state) {
        QTest::keyClick(title, typing ? Qt::Key_A : Qt::Key_Backspace);
        if (panel.store().task(panel.opened)->title != title->title()) {
            state.SkipWithError("the Store did not take the title");
            return;
        }
        typing = !typing;
    }
    panel.controller->setEditingTask(std::nullopt);
}
BENCHMARK(BM_TitleKeystrokeToTheStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// The blocks of a 20,000-character note: list lines, paragraphs, inline Markdown and detected links.
void BM_BlocksOfALongNote(benchmark::State &state)
{
    const QString note = longNote(20000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(notesMarkup::blocks(note));
    }
    state.counters["blocks"] = double(notesMarkup::blocks(note).size());
}
BENCHMARK(BM_BlocksOfALongNote)->Unit(benchmark::kMillisecond);

// A key typed at the end of a 20,000-character note being edited, to the editor repainted.
void BM_KeystrokeWhileEditingALongNote(benchmark::State &state)
{
    QString stored = longNote(20000);
    QWidget window;
    window.resize(720, 480);
    auto *field = new NotesField({[&stored] { return stored; }, [&stored](const QString &text) { stored = text; }},
                                 QStringLiteral("Notes"), true, false, {}, &window);
    field->setGeometry(26, 20, 420, 440);
    window.show();
    QCoreApplication::processEvents();
    if (!field->isEditing()) {
        state.SkipWithError("the field is not editing");
        return;
    }
    QPlainTextEdit *editor = field->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    bench::PaintWatch watch(editor->viewport());
    std::vector<double> samples;
    bool typing = true;
    for (auto _ : state) {
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(editor, typing ? Qt::Key_A : Qt::Key_Backspace);
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the editor never repainted");
            return;
        }
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
        typing = !typing;
    }
    state.counters["p50_ms"] = bench::percentile(samples, 0.5);
    state.counters["p95_ms"] = bench::percentile(samples, 0.95);
}
BENCHMARK(BM_KeystrokeWhileEditingALongNote)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// Opening the Blocked-by menu of a task over the 10,000 tasks: the candidates ranked (the Store keeps its ranking
// for 2 s, so this is the reopening a person does) and the menu's entries made.
void BM_OpenTheBlockedByMenu(benchmark::State &state)
{
    Account &panel = account();
    const TaskItem task = *panel.store().task(panel.opened);
    for (auto _ : state) {
        QMenu menu;
        for (const PropertyMenuEntry &entry : PropertyRows::blockedByMenu(task, panel.store())) {
            if (entry.isDivider()) {
                menu.addSeparator();
            } else {
                menu.addAction(entry.title);
            }
        }
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_OpenTheBlockedByMenu)->Unit(benchmark::kMillisecond);

// The Store's share of it: the ranked candidates alone.
void BM_BlockerCandidates(benchmark::State &state)
{
    Account &panel = account();
    const TaskItem task = *panel.store().task(panel.opened);
    for (auto _ : state) {
        benchmark::DoNotOptimize(panel.store().blockerCandidates(task).size());
    }
}
BENCHMARK(BM_BlockerCandidates)->Unit(benchmark::kMillisecond);

// A priority chosen in the open picker to the Priority row repainted with its new value (the Store's edit over the
// 10,000 tasks, the column following it).
void BM_PropertyChoiceToTheRepaintedRow(benchmark::State &state)
{
    Account &panel = account();
    QWidget window;
    window.resize(248, 600);
    DetailViewState detail(*panel.store().task(panel.opened), *panel.controller);
    auto *column = new PropertyColumn(detail, &window);
    column->setGeometry(window.rect());
    window.show();
    QCoreApplication::processEvents();
    PropertyRowButton *row = column->pickerButton(PropertyPicker::priority);
    bool high = true;
    for (auto _ : state) {
        const PropertyWrite choose =
            PropertyRows::priorityOptions(*panel.store().task(panel.opened))[high ? 0 : 2].choose;
        bench::PaintWatch watch(row);
        choose(panel.store());
        if (!bench::untilPainted(watch)) {
            state.SkipWithError("the row never repainted");
            return;
        }
        high = !high;
    }
}
BENCHMARK(BM_PropertyChoiceToTheRepaintedRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

// The links and attachments section of a task with 50 attachments built and laid out; the thumbnails load later
// and no frame waits on them.
void BM_AttachmentSectionOf50Rows(benchmark::State &state)
{
    Account &panel = account();
    QList<Attachment> attachments = bench::accountAttachments();
    const QList<Attachment> before = panel.store().attachments();
    for (int n = 0; n < 50 && n < attachments.size(); ++n) {
        attachments[n].taskId = panel.opened;
    }
    StoreTestSeam(panel.store()).setAttachments(attachments);
    DetailViewState detail(*panel.store().task(panel.opened), *panel.controller);
    if (panel.store().attachmentsOfTask(panel.opened).size() < 50) {
        state.SkipWithError("fewer than 50 attachments");
        return;
    }
    for (auto _ : state) {
        QWidget window;
        window.resize(420, 2400);
        auto *section = new AttachmentsSection(detail, &window);
        section->adjustSize();
        benchmark::DoNotOptimize(section->rows().size());
    }
    StoreTestSeam(panel.store()).setAttachments(before);
}
BENCHMARK(BM_AttachmentSectionOf50Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}
