// The Agents pane against the local service in-process through a real Store: the load when it shows, agent keys
// made, shown once and revoked, project folders saved by Return and by leaving the field, and a scheduled send
// rescheduled, sent now and cancelled from the sheet's editor.
#include "RouteEditorFixture.h"
#include "agents/AgentsPane.h"
#include "agents/ProjectFolderRows.h"
#include "agents/RevealedKeySheet.h"
#include "agents/ScheduledSends.h"
#include "agents/UsagePane.h"
#include "listener/CLICheckSupport.h"
#include "platform/SiteLinks.h"
#include "platform/TimeContext.h"
#include "store/StoreTestSeam.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SettingsForm.h"
#include "ui/ShimmerText.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace tandro::test {
namespace {

// Builds on the inherited backend, session, Store, listener and clock, and adds the site setting,
// an unshown pane and helpers for tasks. The usual pattern is to sign up, act through the
// interface or the Store, wait until the Store is idle, and then look at the result. Where a check
// has to prove what the server holds, the local list is first emptied through StoreTestSeam and
// loaded again, so that a leftover local copy can't pass for the server's answer.
class AgentsPaneServiceTest : public RouteEditorFixture
{
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so no test goes on without
    // the site set.
    void SetUp() override { ASSERT_TRUE(useAsSite(*backend)); }
    // The site is process-wide, so it is cleared after each test or the next one would inherit
    // this backend's address.
    void TearDown() override { SiteLinks::resetForTesting(); }

    // Hands back the pane hidden and without a parent: the test can connect signals before show()
    // starts the load, and the pane goes with the test's own scope.
    std::unique_ptr<AgentsPane> pane()
    {
        auto made = std::make_unique<AgentsPane>(*controller, listener.get(), clock);
        made->resize(640, 900);
        return made;
    }

    // Posts a draft task with `key` as an agent would; gives the status.
    int postTask(const QString &key)
    {
        // The manager is local, so the request has to be finished or given up before this method
        // returns.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(agentURL().toString() + QStringLiteral("/tasks")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", QByteArray("Bearer ") + key.toUtf8());
        QNetworkReply *reply = network.post(request, QByteArrayLiteral("{\"title\":\"Suggested task\"}"));
        // The result of the wait is not checked. After ten seconds without an answer the status
        // attribute is missing and toInt() gives 0, which matches neither the 201 nor the 401 a
        // caller expects, so the caller's check fails.
        waitUntil([reply] { return reply->isFinished(); }, std::chrono::seconds(10));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // Inserts through the Store and waits until its writes are out, because a scheduled send made
    // next refers to this task on the server. The check is EXPECT and not ASSERT since ASSERT
    // can't be used in a function that returns a value.
    TaskItem addTask(const QString &title)
    {
        TaskItem task;
        task.id = QUuid::createUuid();
        // Needs signUp() first: the user id is dereferenced without a check.
        task.userId = *session->userId();
        task.title = title;
        task.position = 1;
        task.createdAt = TimeContext::now();
        // Copied from createdAt, since a second call to now() could give a later instant.
        task.updatedAt = task.createdAt;
        store()->insertTask(task, {}, Activity::Action::created);
        EXPECT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
        return task;
    }
};

// Puts one thing of each kind on the server, empties the Store's lists, and records which change
// signal fires when. With the lists empty, whatever the pane shows afterwards came from its load.
TEST_F(AgentsPaneServiceTest, TheFirstShowLoadsKeysRoutesSendsAndFoldersInThatOrderOnceEach)
{
    signUp();
    // Everything exists on the server; this device knows none of it yet.
    run(store()->createAgentKey(QStringLiteral("Script")));
    // It has to be a Mac route: the folder section checked below stays hidden when there are only
    // URL routes.
    const Webhook route = createRoute(Webhook::Kind::mac, QStringLiteral("Claude"));
    const QUuid project = store()->createProject(QStringLiteral("Site"), ProjectColor::blue);
    // The project must have reached the server before a folder is saved for it.
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    run(store()->setProjectFolder(QStringLiteral("~/site"), project, std::nullopt));
    const TaskItem task = addTask(QStringLiteral("Ship it"));
    // A day ahead, so the send is still waiting when the pane counts it.
    run(store()->sendToRoute(task, route, QStringLiteral("Later"), TimeContext::now().addDays(1), {}));
    // The lists are emptied before the signals are connected, so these changes don't end up in the
    // recorded order.
    StoreTestSeam(*store()).setAgentKeys({});
    StoreTestSeam(*store()).setWebhooks({});
    StoreTestSeam(*store()).setScheduledDelegations({});
    StoreTestSeam(*store()).setProjectFolders({});

    QStringList order;
    // Each call makes a slot with its own word; the slots share the one list, so the words stand
    // in the order the signals fired.
    auto note = [&order](const char *what) { return [&order, what] { order.append(QString::fromUtf8(what)); }; };
    QObject::connect(store(), &Store::agentKeysChanged, store(), note("keys"));
    QObject::connect(store(), &Store::webhooksChanged, store(), note("routes"));
    QObject::connect(store(), &Store::scheduledDelegationsChanged, store(), note("sends"));
    QObject::connect(store(), &Store::projectFoldersChanged, store(), note("folders"));

    auto shown = pane();
    shown->show();
    // Relies on show() having started the load. Were it not running yet, the wait would end at
    // once with nothing recorded.
    ASSERT_TRUE(waitUntil([&] { return !shown->loading().isRunning(); }, std::chrono::seconds(10)));
    // Comparing the whole list checks the order and the count together: a second load of the keys
    // would make five entries and fail.
    EXPECT_EQ(order, (QStringList{QStringLiteral("keys"), QStringLiteral("routes"), QStringLiteral("sends"),
                                  QStringLiteral("folders")}));
    EXPECT_EQ(shown->keys()->rowCount(), 1);
    EXPECT_EQ(shown->routes()->rowCount(), 1);
    EXPECT_TRUE(shown->waitingEntry()->isVisibleTo(shown.get()));
    // Only the start is compared, because the rest depends on the time of the send.
    EXPECT_TRUE(shown->waitingSummary()->text().startsWith(QStringLiteral("1 send waiting · next ")));
    EXPECT_FALSE(shown->folderSection()->isHidden()) << "a Mac route shows the folders";
    EXPECT_EQ(shown->folderSummary()->text(), QStringLiteral("1 project has a folder"));

    // Hidden, the pane loads nothing more; shown again, it loads once more.
    shown->hide();
    // Cleared after hide(), so anything recorded from here on was caused while the pane was
    // hidden.
    order.clear();
    drainEvents();
    EXPECT_TRUE(order.isEmpty());
}

// Follows one key through its whole life: named in the dialog, read from the sheet, used against
// the agent API, and refused there once it is revoked. The key's text is taken from the sheet, the
// one place that shows it whole.
TEST_F(AgentsPaneServiceTest, ANewKeyIsListedByItsPrefixShownOnceAndStopsWorkingWhenRevoked)
{
    signUp();
    auto shown = pane();
    shown->show();
    shown->startNaming();
    ASSERT_TRUE(shown->namingField());
    QTest::keyClicks(shown->namingField(), QStringLiteral("  Claude Code  "));
    // Accepting the dialog starts the creation on the server, and the sheet opens only once the
    // key has come back, hence the wait.
    shown->namingDialog()->accept();
    ASSERT_TRUE(waitUntil([&] { return shown->keySheet() != nullptr; }, std::chrono::seconds(10)));
    RevealedKeySheet *sheet = shown->keySheet();
    EXPECT_EQ(sheet->nameHeader()->text(), QStringLiteral("Claude Code")) << "trimmed";
    // ASSERT, because the rows are read by index up to 4 below.
    ASSERT_EQ(sheet->rows().size(), 5) << "the key and its four set-up lines";
    const QString key = sheet->rows().first()->value();
    ASSERT_TRUE(key.startsWith(QStringLiteral("bv_")));
    ASSERT_EQ(store()->agentKeys().size(), 1);
    EXPECT_EQ(store()->agentKeys().first().name, QStringLiteral("Claude Code"));
    // The list shows the first 11 characters, which are "bv_" and eight more, and then an
    // ellipsis.
    EXPECT_EQ(shown->keys()->data(shown->keys()->index(0), AgentListModel::TrailingRole).toString(),
              key.left(11) + QStringLiteral("…"));
    // Row 0 is the key itself and row 2 the bare MCP address, so only rows 1, 3 and 4 are lines
    // with the key inside them.
    for (int row : {1, 3, 4}) {
        EXPECT_TRUE(sheet->rows().at(row)->value().contains(key)) << row;
    }

    sheet->rows().at(3)->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), sheet->rows().at(3)->value());
    // A real request shows that the server knows the key; the sheet alone would show only what the
    // app received.
    EXPECT_EQ(postTask(key), 201) << "the key authorises the agent API";

    // Return closes the sheet; the key is gone from the app.
    QTest::keyClick(sheet, Qt::Key_Return);
    // The closed sheet is let go through the event loop, so the events are drained before the pane
    // is asked for it. The local pointer must not be used after this.
    drainEvents();
    ASSERT_EQ(shown->keySheet(), nullptr);
    EXPECT_FALSE(shown->keys()->data(shown->keys()->index(0), Qt::AccessibleTextRole).toString().contains(key));

    shown->revokeKey(store()->agentKeys().first().id);
    EXPECT_EQ(shown->keys()->rowCount(), 0) << "at once, without asking";
    // The row goes before the server has answered. Without this wait the next request could
    // overtake the revocation and still get 201.
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    EXPECT_EQ(postTask(key), 401) << "a revoked key no longer authorises";
}

// Drives the folder rows in a plain window, without the pane around them. An empty Mac id
// (std::nullopt) stands for every Mac, and a set one for that Mac alone.
TEST_F(AgentsPaneServiceTest, FoldersSaveForEveryMacAndOneMacByReturnAndByLeavingTheField)
{
    signUp();
    const QUuid project = store()->createProject(QStringLiteral("Site"), ProjectColor::green);
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    QWidget window;
    // Gives the focus somewhere to go, so that leaving the folder field can be tested.
    auto *other = new QLineEdit(&window);
    auto *rows = new ProjectFolderRows(store(), listener->listenerId(), clock, &window);
    auto *column = new QVBoxLayout(&window);
    column->addWidget(rows);
    column->addWidget(other);
    window.show();
    ASSERT_EQ(rows->model()->rowCount(), 1);

    // Every Mac, by Return.
    QLineEdit *field = rows->edit(0);
    ASSERT_NE(field, nullptr);
    // The trailing space is typed on purpose: the folder has to be saved as "~/site" without it.
    QTest::keyClicks(field, QStringLiteral("~/site "));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return store()->projectFolder(project, std::nullopt).has_value(); }));
    EXPECT_EQ(store()->projectFolder(project, std::nullopt), QStringLiteral("~/site"));
    EXPECT_TRUE(rows->row(0).saved);

    // Another Mac, by leaving the field: a path meant for it is not judged against this home.
    const QUuid studio = QUuid::createUuid();
    // A random id, different from the listener's own id that the rows were made with, so they
    // treat it as another Mac.
    rows->setMac(studio);
    EXPECT_EQ(rows->editingRow(), -1) << "the field folds away with the rows it was on";
    field = rows->edit(0);
    EXPECT_EQ(field->text(), QString()) << "the row is made again for the Mac";
    EXPECT_FALSE(rows->row(0).saved);
    // With no folder of its own, the Mac falls back on the one for every Mac, and the empty field
    // shows that as its placeholder.
    EXPECT_EQ(field->placeholderText(), QStringLiteral("~/site"));
    QTest::keyClicks(field, QStringLiteral("/Users/ada/site"));
    // Nothing but the focus change triggers this save; Return is not pressed.
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return store()->projectFolder(project, studio).has_value(); }));
    EXPECT_EQ(store()->projectFolder(project, studio), QStringLiteral("/Users/ada/site"));

    // A bad path says so and writes nothing.
    field = rows->edit(0);
    // Selecting the saved path first makes the typing replace it instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("code/site"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rows->row(0).problem, QStringLiteral("Use ~, ~/something or a full path starting with /."));
    EXPECT_EQ(field->text(), QStringLiteral("code/site")) << "the typed text stays to be corrected";
    // Gives a write that should not have been started the chance to show before the stored folder
    // is compared.
    drainEvents();
    EXPECT_EQ(store()->projectFolder(project, studio), QStringLiteral("/Users/ada/site"));

    // What the server holds, read afresh.
    StoreTestSeam(*store()).setProjectFolders({});
    // The folders for every Mac and those for single Macs are held in separate lists, so both are
    // emptied. The one load below has to bring both back.
    StoreTestSeam(*store()).setDeviceProjectFolders({});
    run(store()->loadProjectFolders());
    EXPECT_EQ(store()->projectFolder(project, std::nullopt), QStringLiteral("~/site"));
    EXPECT_EQ(store()->projectFolder(project, studio), QStringLiteral("/Users/ada/site"));
}

// Follows a check from the button press through the CLIs and the service's row to the bars. The
// two fakes take the place of the installed CLIs and log what they were asked.
TEST_F(AgentsPaneServiceTest, CheckThisMacNowReadsTheCLIsAndFillsTheBars)
{
    signUp();
    CLICheckEnvironment cli;
    FakeConversationCLI claude(AIRunner::claude);
    FakeConversationCLI codex(AIRunner::codex);
    // This Mac listens; its loops' first checks find nothing (the health check is the fixture's), and its row is
    // registered without usage.
    listener->setUser(*session->userId());
    listener->setEnabled(true);
    // Lets the first round of checks finish so that it can't mix with the one the button starts.
    // The healthChecks count is needed too: before the first check begins, neither isChecking call
    // is true either.
    ASSERT_TRUE(
        waitUntil([this] { return healthChecks > 0 && !listener->isCheckingHealth() && !listener->isCheckingUsage(); },
                  std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil(
        [this] {
            // The listener registers its row in its own time, so the list is read again at each
            // poll until the row is there.
            run(store()->loadListeners());
            return !store()->usageListeners().isEmpty();
        },
        std::chrono::seconds(10)));
    UsagePane pane(*controller, listener.get());
    pane.resize(640, 700);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ASSERT_TRUE(waitUntil([&] { return !pane.loading().isRunning(); }, std::chrono::seconds(10)));
    // The registered row has no usage yet, so bars that appear later can only come from the press.
    EXPECT_TRUE(pane.bars().isEmpty());
    ASSERT_TRUE(pane.checkButton()->isVisible());

    // The CLIs as a health check left them: there and signed in.
    ListenerHealth health;
    for (const auto &[runner, fake] : {std::pair{AIRunner::claude, &claude}, std::pair{AIRunner::codex, &codex}}) {
        CLIHealth record;
        record.installed = true;
        // Points at the fake's wrapper, so the check runs that and not a CLI installed on the
        // machine.
        record.path = fake->wrapper();
        record.auth = CLIHealth::Auth::signedIn;
        health.entry(runner) = record;
    }
    health.checkedAt = TimeContext::now();
    // Set only now, when the first round is over and can no longer replace it with its own finding
    // that no CLI is there.
    listener->setHealth(health);

    QTest::mouseClick(pane.checkButton(), Qt::LeftButton);
    EXPECT_TRUE(pane.isChecking());
    EXPECT_FALSE(pane.checkButton()->isEnabled()) << "no second press while it checks";
    ASSERT_TRUE(waitUntil([&] { return !pane.isChecking(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(pane.checkButton()->isEnabled());
    // Each CLI was asked for its usage; the row the service holds now carries it, and the bars show it.
    EXPECT_FALSE(claude.logLines().filter(QStringLiteral("brevanti-usage")).isEmpty());
    EXPECT_FALSE(codex.logLines().isEmpty());
    const QList<DelegateListener> macs = store()->usageListeners();
    ASSERT_EQ(macs.size(), 1);
    // Both optionals are tested before the next line reads through them.
    ASSERT_TRUE(macs.first().health.claude && macs.first().health.claude->usage);
    EXPECT_EQ(macs.first().health.claude->usage->plan, QStringLiteral("max"));
    ASSERT_EQ(pane.bars().size(), 4) << "two windows of each CLI";
    // Gathered into a list first, so a failed check can print the values of all the bars.
    QStringList values;
    for (UsageLimitBar *bar : pane.bars()) {
        values.append(bar->accessibleValue());
    }
    EXPECT_TRUE(values.contains(QStringLiteral("40 percent used"))) << values.join(u'|').toStdString();
    // The listener belongs to the fixture and outlives the fake CLIs and the pane declared here,
    // so it is turned off before they go.
    listener->setEnabled(false);
}

// Works on two sends with different times, so that a changed time shows as a changed order, and
// identifies them by id once the order has moved.
TEST_F(AgentsPaneServiceTest, AScheduledSendIsRescheduledSentNowAndCancelledFromTheSheet)
{
    signUp();
    const Webhook route =
        createRoute(Webhook::Kind::url, QStringLiteral("Hook"), QStringLiteral("https://example.com/in"));
    const TaskItem first = addTask(QStringLiteral("First"));
    const TaskItem second = addTask(QStringLiteral("Second"));
    // First goes in one day and Second in two, so First's editor comes first in the sheet.
    run(store()->sendToRoute(first, route, QStringLiteral("Later"), TimeContext::now().addDays(1), {}));
    run(store()->sendToRoute(second, route, QString(), TimeContext::now().addDays(2), {}));

    QWidget host;
    host.resize(700, 700);
    host.show();
    // Declared after its parent on purpose: the sheet is destroyed first and leaves the host's
    // list of children. The other way round, the host would try to delete an object on the stack.
    ScheduledSendsSheet sheet(store(), &host);
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return sheet.editors().size() == 2; }, std::chrono::seconds(10)));
    ScheduledSendEditor *editor = sheet.editors().first();
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("First"));
    EXPECT_TRUE(editor->statusLabel()->text().startsWith(QStringLiteral("Going to Hook · ")));
    // Nothing differs from the stored send yet, so there is nothing to reschedule.
    EXPECT_FALSE(editor->rescheduleButton()->isEnabled());

    // Reschedule: a new time and text reach the server.
    const QDateTime later = TimeContext::now().addDays(3);
    // Three days puts First behind Second's two, which is why it is looked for at the end of the
    // list below.
    editor->setSendAt(later);
    editor->instructionsField()->setPlainText(QStringLiteral("  Later, with care\n"));
    ASSERT_TRUE(editor->rescheduleButton()->isEnabled());
    QTest::mouseClick(editor->rescheduleButton(), Qt::LeftButton);
    EXPECT_FALSE(editor->rescheduleButton()->isEnabled()) << "the live copy took the choice";
    // Kept because the send's place in the list changes, and its editor may not be the same one
    // afterwards.
    const QUuid firstId = editor->current().id;
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    // Empties the local list so that the new time and text can only come from the server.
    StoreTestSeam(*store()).setScheduledDelegations({});
    run(store()->loadScheduledDelegations());
    ASSERT_EQ(store()->openScheduledSends().size(), 2);
    const ScheduledDelegation moved = store()->openScheduledSends().last();
    EXPECT_EQ(moved.id, firstId) << "it now goes after the second";
    EXPECT_EQ(moved.message, QStringLiteral("Later, with care"));
    // A difference of up to a second passes, so the exact milliseconds need not survive the trip
    // to the server and back.
    EXPECT_LE(std::llabs(moved.sendAt.msecsTo(later)), 1000);

    // Send Now: the stored message goes, not the field's text.
    ASSERT_TRUE(waitUntil([&] { return sheet.editors().size() == 2; }));
    // Fetched again, since emptying the list took the earlier editors away; the moved send is now
    // the last.
    editor = sheet.editors().last();
    editor->instructionsField()->setPlainText(QStringLiteral("not this"));
    QTest::mouseClick(editor->sendNowButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->shimmer()->isVisibleTo(editor));
    EXPECT_FALSE(editor->editPart()->isVisibleTo(editor));
    ASSERT_TRUE(waitUntil(
        [&] {
            // The state changes on the server, so each poll loads the list again.
            run(store()->loadScheduledDelegations());
            for (const ScheduledDelegation &send : store()->scheduledDelegations()) {
                if (send.id == firstId) {
                    // Either outcome ends the wait, as the test has no say in what the route's
                    // address answers.
                    return send.status == ScheduledDelegation::State::sent ||
                           send.status == ScheduledDelegation::State::failed;
                }
            }
            return false;
        },
        std::chrono::seconds(10)));

    // Cancel the other: it leaves at once and the server marks it canceled.
    const QUuid secondId = store()->openScheduledSends().first().id == firstId
                               ? store()->openScheduledSends().last().id
                               : store()->openScheduledSends().first().id;
    // Searched by id: a first send that failed may still have its editor here, so the position
    // tells nothing.
    editor = nullptr;
    for (ScheduledSendEditor *each : sheet.editors()) {
        if (each->current().id == secondId) {
            editor = each;
        }
    }
    ASSERT_NE(editor, nullptr);
    // One editor or two may be left at this point, so the check is for one fewer than before and
    // not for a fixed number.
    const qsizetype before = sheet.editors().size();
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet.editors().size() == before - 1; }));
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    run(store()->loadScheduledDelegations());
    for (const ScheduledDelegation &send : store()->scheduledDelegations()) {
        if (send.id == secondId) {
            EXPECT_EQ(send.status, ScheduledDelegation::State::canceled);
        }
    }
}

// Global because a Qt message handler is a plain function pointer and can't carry captured state.
QStringList capturedLog;

// Takes the place of the normal output while it is installed: messages are kept here and not
// passed on. A message may come without a category, so a null pointer is checked before it is
// turned into text.
void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    capturedLog.append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
}

// Turns on every debug category, records the log while a key is created, shown, copied and closed,
// and then searches each line for the part of the key that must stay secret.
TEST_F(AgentsPaneServiceTest, NoLogHoldsTheKeyWhileItIsMadeShownAndCopied)
{
    signUp();
    // The list outlives a test, so a repeated run in the same process would otherwise start with
    // old lines.
    capturedLog.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    // Declared outside the block below because it is needed after the pane and its sheet have
    // gone.
    QString key;
    {
        // The pane lives in its own block so that its teardown is logged too. There is no ASSERT
        // inside: it would leave the function with the capturing handler still installed. A sheet
        // that never opens leaves the key unset, which the first ASSERT after the block catches.
        auto shown = pane();
        shown->show();
        shown->startNaming();
        QTest::keyClicks(shown->namingField(), QStringLiteral("Logged"));
        shown->namingDialog()->accept();
        if (waitUntil([&] { return shown->keySheet() != nullptr; }, std::chrono::seconds(10))) {
            key = shown->keySheet()->rows().first()->value();
            for (CopyRow *row : shown->keySheet()->rows()) {
                row->copy();
            }
            shown->keySheet()->accept();
            drainEvents();
        }
    }
    // Restored before the first ASSERT, so that a failure can't leave the capture in place for
    // later tests.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(key.startsWith(QStringLiteral("bv_")));
    ASSERT_FALSE(capturedLog.isEmpty()) << "the capture saw the requests";
    const QString secretPart = key.mid(11); // what the stored prefix does not show
    // Only the text after the first 11 characters is searched for, so a line that names a key by
    // its listed prefix passes.
    for (const QString &line : std::as_const(capturedLog)) {
        EXPECT_FALSE(line.contains(secretPart)) << line.toStdString();
    }
}

} // namespace
} // namespace tandro::test
