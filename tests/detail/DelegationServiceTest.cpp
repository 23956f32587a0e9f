// Delegating from the detail against the local service in-process: Return in the composer makes one queued
// dispatch with the route's parameters merged with the send's, a pane opened again meanwhile keeps Send held back,
// a send at a time becomes a pending scheduled send whose line shows after the reload, a refused send shows the
// server's sentence and gives the texts back, and the lines' Cancel reaches the server. A second Store of the same
// user reads each step back as another device would.
#include "workspace/TwoDevices.h"

#include "detail/ComposerChip.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailFactories.h"
#include "detail/DetailFooter.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/ScheduledSendLine.h"
#include "detail/SendOptions.h"
#include "store/StoreTestSeam.h"
#include "ui/Appearance.h"
#include "ui/GrowingTextEdit.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "ui/SoftButtonStyle.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Runs the panel's controller and detail view against the in-process backend, while a second
// client and Store of the same user check what the server holds. A test calls prepare() first,
// since it creates the route and the task, then open() to build the pane for that task, then
// compose() to put the route's composer in it. The send's state is read from the controller, so it
// outlasts a pane that is deleted and opened again. Server writes finish only while events run,
// hence the waits on isSending() and isIdle() before rows are read.
class DelegationService : public test::TwoDevices
{
protected:
    // The named bus connection was never opened, so the motion reader gets a disconnected one and
    // the desktop's setting can't sway the tests.
    DelegationService()
        : motion(QDBusConnection(QStringLiteral("delegation-service-tests-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        appearance = std::make_unique<AppearanceSettings>(DefaultsStore::app());
        window = std::make_unique<QWidget>();
        window->resize(720, 520);
    }
    ~DelegationService() override
    {
        // The pane goes first, while the shortcuts, motion reader and appearance it was given
        // still exist; members are destroyed only after this body. The drain then handles events
        // still posted before the base fixture is torn down.
        delete pane;
        window.reset();
        test::drainEvents();
    }

    // The panel's Store, loaded, with a Mac route that has parameters of its own and one task.
    void prepare()
    {
        controller->attachStore(userId);
        Store &panel = *controller->store();
        // Agent calls go to the same in-process backend as the rest; without this, Send would not
        // reach the server whose rows the tests read.
        StoreTestSeam(panel).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
        test::run(panel.refresh(true), 10s);
        RouteDraft draft;
        draft.name = QStringLiteral("Claude on any Mac");
        draft.kind = Webhook::Kind::mac;
        draft.params.insert(QStringLiteral("cwd"), QStringLiteral("~/code"));
        draft.params.insert(QStringLiteral("branch"), QStringLiteral("main"));
        // The route is kept as createWebhook() returned it, because compose() later names it to
        // the controller by its id.
        route = test::run(panel.createWebhook(draft), 10s);
        controller->addTask(QStringLiteral("Fix the login form"));
        // The task is added without waiting for its write, so the Store has to become idle before
        // a test delegates a task the server must know.
        ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
        taskId = panel.tasks().first().id;
    }
    // Replaces any earlier pane, so references to the old view, its composer or its lines must not
    // be used after a second call.
    DetailView &open()
    {
        delete pane;
        controller->setEditingTask(taskId);
        const WorkspaceFactories factories = detailFactories(*controller, {shortcuts.get(), &motion, appearance.get()});
        // The factory hands back a plain widget type; the cast holds as long as detailFactories()
        // builds a DetailView for the detail.
        pane = static_cast<DetailView *>(factories.detail(
            *controller->store()->task(taskId), [this] { controller->setEditingTask(std::nullopt); }, window.get()));
        pane->setGeometry(window->rect());
        pane->show();
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        test::drainEvents();
        return *pane;
    }
    // Needs an open pane. Without a time the composer sends at once; with one, its Send schedules.
    // The drain lets the pane follow the controller before its composer is read.
    DelegationComposer &compose(std::optional<QDateTime> sendAt = std::nullopt)
    {
        controller->setDelegateComposer(route.id);
        controller->setDelegateSendAt(sendAt);
        test::drainEvents();
        return *pane->composer();
    }
    // Reads through the other device's client, so a result shows what the server stored and not
    // what the panel's Store assumes.
    QJsonArray rows(const QString &table)
    {
        return test::run(otherClient->from(table).select().execute(CancelToken()), 10s).rows();
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<AppearanceSettings> appearance;
    std::unique_ptr<QWidget> window;
    // The window is the pane's parent and may delete it; QPointer then turns null, which keeps the
    // later delete harmless.
    QPointer<DetailView> pane;
    Webhook route;
    QUuid taskId;
};

TEST_F(DelegationService, ReturnMakesOneDispatchWithMergedParametersAndAReopenedPaneWaits)
{
    prepare();
    open();
    DelegationComposer &card = compose();
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Keep the old API"));
    card.optionsChip()->click();
    QTest::keyClicks(card.optionsPanel()->paramsField(), QStringLiteral("branch=release"));
    card.instructionsField()->setFocus();
    QTest::keyClick(card.instructionsField(), Qt::Key_Return);
    // Checked before events run again, while the answer can't yet have been handled.
    ASSERT_TRUE(controller->isSending(taskId)) << "the request is on its way";

    // The pane closed and opened again before the answer: Send stays held back and the footer says so.
    DetailView &again = open();
    EXPECT_TRUE(again.state().isDelegating());
    EXPECT_TRUE(again.footer()->sendingLine()->isVisibleTo(again.footer()));
    DelegationComposer &reopened = compose();
    EXPECT_FALSE(reopened.sendButton()->isEnabled());
    QTest::keyClick(reopened.instructionsField(), Qt::Key_Return);
    // A send that starts closes the composer at once, as the schedule test shows, so a route still
    // set here means that Return started nothing.
    EXPECT_EQ(controller->delegateComposer(), route.id) << "Return does nothing while the first send runs";

    ASSERT_TRUE(test::waitUntil([this] { return !controller->isSending(taskId); }, 10s));
    EXPECT_EQ(controller->store()->errorMessage(), std::nullopt);
    EXPECT_FALSE(again.state().isDelegating());
    EXPECT_TRUE(reopened.sendButton()->isEnabled());

    const QJsonArray dispatches = rows(QStringLiteral("delegate_dispatches"));
    ASSERT_EQ(dispatches.size(), 1) << "one send, one dispatch";
    const QJsonObject dispatch = dispatches.first().toObject();
    EXPECT_EQ(dispatch.value(QStringLiteral("status")).toString(), QStringLiteral("queued"));
    // The route has cwd=~/code and branch=main, the send adds branch=release: cwd is kept and the
    // send's branch wins. The comparison is of whole objects, so a stray extra key fails too.
    EXPECT_EQ(dispatch.value(QStringLiteral("params")).toObject(),
              (QJsonObject{{QStringLiteral("cwd"), QStringLiteral("~/code")},
                           {QStringLiteral("branch"), QStringLiteral("release")}}));
}

TEST_F(DelegationService, ScheduleMakesAPendingSendWhoseLineCancelsIt)
{
    prepare();
    open();
    const QDateTime at = QDateTime::currentDateTimeUtc().addDays(1);
    DelegationComposer &card = compose(at);
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Tomorrow please"));
    card.sendButton()->click();
    EXPECT_EQ(controller->delegateComposer(), std::nullopt);
    ASSERT_TRUE(test::waitUntil([this] { return !controller->isSending(taskId); }, 10s));
    EXPECT_EQ(controller->store()->errorMessage(), std::nullopt);

    const QJsonArray sends = rows(QStringLiteral("scheduled_delegations"));
    ASSERT_EQ(sends.size(), 1);
    const ScheduledDelegation send = ScheduledDelegation::fromJson(sends.first().toObject());
    EXPECT_EQ(send.status, ScheduledDelegation::State::pending);
    // The time may differ by less than a second either way, which leaves room for fractions lost
    // on the way through the server.
    EXPECT_LT(std::llabs(send.sendAt.msecsTo(at)), 1000);
    EXPECT_EQ(send.message, QStringLiteral("Tomorrow please"));
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty());

    // Its line, after the reload.
    ASSERT_EQ(pane->sendLines()->lines().size(), 1);
    ScheduledDelegateStatus &line = *pane->sendLines()->lines().first();
    EXPECT_TRUE(line.line().text.startsWith(QStringLiteral("Going to Claude on any Mac · ")));
    ASSERT_NE(line.cancelButton(), nullptr);
    line.cancelButton()->click();
    test::drainEvents();
    EXPECT_TRUE(pane->sendLines()->lines().isEmpty()) << "gone before the write ends";
    ASSERT_TRUE(test::waitUntil([this] { return controller->store()->isIdle(); }, 10s));
    const QJsonArray after = rows(QStringLiteral("scheduled_delegations"));
    // Canceling keeps the row and changes its status; only the pane's list drops it.
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first()[QLatin1StringView("status")].toString(), QStringLiteral("canceled"));
}

TEST_F(DelegationService, ARefusedSendShowsTheServersSentenceAndGivesTheTextsBack)
{
    prepare();
    open();
    DelegationComposer &card = compose();
    // One character over the limit of 4,000 named in the server's sentence.
    const QString tooLong(4001, QLatin1Char('x'));
    card.instructionsField()->setPlainText(tooLong);
    card.sendButton()->click();
    ASSERT_TRUE(test::waitUntil([this] { return !controller->isSending(taskId); }, 10s));
    EXPECT_EQ(controller->store()->errorMessage(), QStringLiteral("Instructions are at most 4,000 characters."));
    EXPECT_EQ(controller->delegateComposer(), route.id);
    // Read through the reference taken before the send, so the composer itself has to survive the
    // refusal with its text.
    EXPECT_EQ(card.instructionsField()->toPlainText(), tooLong);
    EXPECT_TRUE(rows(QStringLiteral("delegate_dispatches")).isEmpty());
}

TEST_F(DelegationService, ACancelOrSendNowTheServerOutranIsToldAndReadAgain)
{
    prepare();
    open();
    Store &panel = *controller->store();
    compose(QDateTime::currentDateTimeUtc().addDays(1));
    pane->composer()->sendButton()->click();
    ASSERT_TRUE(test::waitUntil([this] { return !controller->isSending(taskId); }, 10s));
    ASSERT_EQ(pane->sendLines()->lines().size(), 1);
    // A copy by value, still pending, which outlives the line and is used again below.
    const ScheduledDelegation stale = pane->sendLines()->lines().first()->scheduled();

    // The other device sends it now; the server hands it over while this device still shows it pending.
    StoreTestSeam(*other).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    // The other Store must load the sends first, as it can only send one from its own list.
    test::run(other->loadScheduledDelegations(), 10s);
    ASSERT_EQ(other->openScheduledSends().size(), 1);
    other->sendScheduledNow(other->openScheduledSends().first());
    ASSERT_TRUE(test::waitUntil(
        [this] {
            const QJsonArray sends = rows(QStringLiteral("scheduled_delegations"));
            return !sends.isEmpty() && sends.first()[QLatin1StringView("status")].toString() == u"sent";
        },
        10s));
    // This device has not reloaded, so its line remains and can still be clicked.
    ASSERT_EQ(pane->sendLines()->lines().size(), 1);

    pane->sendLines()->lines().first()->cancelButton()->click();
    test::drainEvents();
    EXPECT_TRUE(pane->sendLines()->lines().isEmpty()) << "gone at once";
    // Waiting for the message and for idle together lets the reading again finish before the row
    // is checked.
    ASSERT_TRUE(test::waitUntil([&] { return panel.errorMessage().has_value() && panel.isIdle(); }, 10s));
    EXPECT_EQ(panel.errorMessage(), QStringLiteral("This send already went out and can't be canceled."));
    EXPECT_EQ(rows(QStringLiteral("scheduled_delegations")).first()[QLatin1StringView("status")].toString(),
              QStringLiteral("sent"))
        << "the row stays as the server holds it";

    // Send now on the copy the line had: nothing changes there, and the user is told.
    panel.setErrorMessage(std::nullopt);
    StoreTestSeam(panel).setScheduledDelegations({stale}); // as before the news reached this device
    panel.sendScheduledNow(stale);
    // The earlier message was cleared, so this wait can't end on the one from Cancel.
    ASSERT_TRUE(test::waitUntil([&] { return panel.errorMessage().has_value() && panel.isIdle(); }, 10s));
    EXPECT_EQ(panel.errorMessage(), QStringLiteral("This send already went out and can't be changed."));
    // The single dispatch is the other device's; the refused Send now added none.
    EXPECT_EQ(rows(QStringLiteral("delegate_dispatches")).size(), 1) << "sent exactly once";
    ASSERT_TRUE(test::waitUntil([&] { return panel.isIdle(); }, 10s));
    EXPECT_TRUE(pane->sendLines()->lines().isEmpty()) << "read again: a sent send is not listed";
}

} // namespace
} // namespace tandro
