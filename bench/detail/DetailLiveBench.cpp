// The open detail while other things change, offscreen, in CPU time of the main thread: a task with 200
// attachments while another task's upload reports its progress 60 times a second (each report with the frame's
// publication and the pane's answer to it; budget 0.5 ms a report, and no row or icon made again), and a key typed
// into the title of a task with 20 scheduled sends, to the pane having followed the change (budget 1 ms).
#include "workspace/OfflinePanel.h"

#include "detail/AttachmentsSection.h"
#include "detail/DetailEnvironment.h"
#include "detail/DetailView.h"
#include "detail/ScheduledSendLine.h"
#include "detail/TitleField.h"
#include "store/StoreTestSeam.h"
#include "store/UploadProgressFrame.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceController.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tandro;

constexpr int AttachmentsShown = 200;
constexpr int SendsShown = 20;

struct Panel : bench::OfflinePanel
{
    Panel()
        : motion(QDBusConnection(QStringLiteral("bench-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        appearance = std::make_unique<AppearanceSettings>(DefaultsStore::app());
        QApplication::setPalette(lightPalette());
    }
    DetailEnvironment environment() { return {shortcuts.get(), &motion, appearance.get()}; }

    // The pane of `task`, shown in a window of the panel's size.
    DetailView *open(QWidget &window, const QUuid &task)
    {
        window.resize(720, 900);
        controller->setEditingTask(task);
        auto *pane = new DetailView(
            *store().task(task), *controller, [this] { controller->setEditingTask(std::nullopt); }, environment(),
            &window);
        pane->setGeometry(window.rect());
        window.show();
        QCoreApplication::processEvents();
        return pane;
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<AppearanceSettings> appearance;
};

// One progress report of another task's upload: noted, published with the next frame as the Store does, and answered
// by the open pane; then whatever that left queued (repaints, deletions) runs.
void BM_ProgressTickBesideTwoHundredAttachments(benchmark::State &state)
{
    Panel panel;
    QList<TaskItem> tasks = bench::accountTasks();
    panel.seed(tasks);
    const QUuid opened = tasks[0].id;
    QList<Attachment> attachments;
    for (int n = 0; n < AttachmentsShown; ++n) {
        Attachment attachment;
        attachment.id = bench::numbered(3, n);
        attachment.userId = bench::UserId;
        attachment.taskId = opened;
        attachment.url = QStringLiteral("https://example.com/docs/%1").arg(n);
        attachment.title = QStringLiteral("Reference %1").arg(n);
        // A site icon that fails at once: fetched only when a row is made.
        attachment.faviconURL = QStringLiteral("http://127.0.0.1:9/favicon.ico");
        attachment.createdAt = QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC).addSecs(n * 60);
        attachments.append(attachment);
    }
    StoreTestSeam(panel.store()).setAttachments(attachments);
    FileUpload upload;
    upload.id = bench::numbered(8, 1);
    upload.taskId = tasks[1].id;
    upload.fileName = QStringLiteral("screen-recording.mov");
    upload.byteCount = 24'000'000;
    upload.isPreparing = false;
    StoreTestSeam(panel.store()).setUploads({upload});

    QWidget window;
    DetailView *pane = panel.open(window, opened);
    auto *section = pane->findChild<AttachmentsSection *>();
    if (section == nullptr || section->rows().size() != AttachmentsShown) {
        state.SkipWithError("the attachments are not all shown");
        return;
    }
    const QList<QWidget *> rows = section->rows();
    const QList<AttachmentIcon *> icons = section->findChildren<AttachmentIcon *>();
    // The Store's own hand-over: the frame gathers the reports, the uploads are published with it.
    UploadProgressFrame frame([&panel](const QHash<QUuid, double> &noted) {
        QList<FileUpload> uploads = panel.store().uploads();
        for (FileUpload &each : uploads) {
            each.fraction = noted.value(each.id, each.fraction);
        }
        StoreTestSeam(panel.store()).setUploads(uploads);
    });
    // The loop sleeps until the frame publishes: the figure is the work the report makes, not the wait.
    QEventLoop waiting;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &waiting, &QEventLoop::quit);
    int published = 0;
    QObject::connect(&panel.store(), &Store::uploadsChanged, &waiting, [&] {
        ++published;
        waiting.quit();
    });
    int report = 0;
    for (auto _ : state) {
        ++report;
        frame.note(upload.id, (report % 999) / 1000.0);
        giveUp.start(1000);
        waiting.exec();
        giveUp.stop();
        if (published != report) {
            state.SkipWithError("the progress was never published");
            return;
        }
        QCoreApplication::processEvents();
    }
    int rowsMadeAgain = 0;
    for (QWidget *row : section->rows()) {
        rowsMadeAgain += rows.contains(row) ? 0 : 1;
    }
    int iconsMadeAgain = 0;
    for (AttachmentIcon *icon : section->findChildren<AttachmentIcon *>()) {
        iconsMadeAgain += icons.contains(icon) ? 0 : 1;
    }
    state.counters["rows_made_again"] = rowsMadeAgain;
    state.counters["icons_made_again"] = iconsMadeAgain;
    state.counters["publications"] = double(published);
    panel.controller->setEditingTask(std::nullopt);
}
BENCHMARK(BM_ProgressTickBesideTwoHundredAttachments)->Unit(benchmark::kMillisecond)->Iterations(120);

// A key typed into the title of a task with `sends` scheduled sends, one of them waiting for the task's blocker, to
// the pane having followed the Store's change; the account holds just the task and its blocker, so the figure is
// the detail's own. The difference between 20 sends and none is what the send lines cost.
void BM_TitleKeystrokeWithScheduledSends(benchmark::State &state)
{
    Panel panel;
    TaskItem blocker;
    blocker.id = bench::numbered(1, 2);
    blocker.userId = bench::UserId;
    blocker.title = QStringLiteral("Order the parts");
    blocker.status = TaskStatus::todo;
    TaskItem own = blocker;
    own.id = bench::numbered(1, 1);
    own.title = QStringLiteral("Build the shelf");
    own.blockedBy = blocker.id;
    panel.seed({own, blocker});
    Webhook route;
    route.id = bench::numbered(5, 1);
    route.userId = bench::UserId;
    route.name = QStringLiteral("Claude on any Mac");
    route.kind = Webhook::Kind::mac;
    StoreTestSeam(panel.store()).setWebhooks({route});
    QList<ScheduledDelegation> sends;
    for (int n = 0; n < state.range(0); ++n) {
        ScheduledDelegation send;
        send.id = bench::numbered(7, n);
        send.userId = bench::UserId;
        send.taskId = own.id;
        send.webhookId = route.id;
        send.sendAt = QDateTime(QDate(2025, 3, 11 + n % 5), QTime(9 + n % 8, 0), Qt::UTC);
        send.status = ScheduledDelegation::State::pending;
        send.waitForBlocker = n == 0;
        send.createdAt = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        sends.append(send);
    }
    StoreTestSeam(panel.store()).setScheduledDelegations(sends);

    QWidget window;
    DetailView *pane = panel.open(window, own.id);
    if (pane->sendLines()->lines().size() != state.range(0)) {
        state.SkipWithError("the send lines are not all shown");
        return;
    }
    TitleField *title = pane->titleField();
    title->setFocus();
    title->moveCursor(QTextCursor::End);
    bool typing = true;
    for (auto _ : state) {
        QTest::keyClick(title, typing ? Qt::Key_A : Qt::Key_Backspace);
        if (panel.store().task(own.id)->title != title->title()) {
            state.SkipWithError("the Store did not take the title");
            return;
        }
        QCoreApplication::processEvents();
        typing = !typing;
    }
    state.counters["sends"] = double(state.range(0));
    panel.controller->setEditingTask(std::nullopt);
}
BENCHMARK(BM_TitleKeystrokeWithScheduledSends)->Arg(0)->Arg(SendsShown)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

bool benchmarksUseWidgets()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return true;
}
