// The detail against the local service in-process: a title typed into the pane reaches the server as one patch
// after the typing stops, a notes commit is one write, and the completion-note card completes the task with its
// note. A watcher counts the task's row updates on the realtime feed, and a second Store of the same user, on a
// session of its own, reads each step back as another device would.
#include "workspace/TwoDevices.h"

#include "backend/RealtimeChannel.h"
#include "backend/RealtimeClient.h"
#include "detail/CompletionNoteCard.h"
#include "detail/DetailFactories.h"
#include "detail/DetailView.h"
#include "detail/NotesField.h"
#include "detail/NotesText.h"
#include "detail/PropertyRows.h"
#include "detail/TitleField.h"
#include "model/Reminder.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/LinkPreview.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Three sessions of one user take part: `controller`'s Store makes the writes, `other` reads them
// back, and `watcherClient` only listens. Keeping the listener separate means a count comes from
// what the service sent out, not from what the writing Store believes.
class DetailService : public test::TwoDevices
{
protected:
    // A QDBusConnection built from a name that was never connected is a disconnected one, so
    // `motion` gets no desktop setting from a bus and the tests need none running.
    DetailService()
        : motion(QDBusConnection(QStringLiteral("detail-service-tests-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        appearance = std::make_unique<AppearanceSettings>(DefaultsStore::app());
        watcherClient = makeClient();
        test::run(watcherClient->auth().signIn(Email, Password, CancelToken()));
        const QString lowerUser = uuidTextLower(userId);
        channel = watcherClient->realtime().channel(QStringLiteral("detail-watch-") + lowerUser);
        // The filter passes updates of this user's task rows and no inserts, so adding a task
        // counts as zero. The queue is registered before the channel is subscribed, so an update
        // that follows at once already has somewhere to land.
        updates = std::make_unique<AsyncQueue<ChangeMessage>>(channel->onPostgresChanges(
            {ChangeEvent::update, "public", "tasks", QStringLiteral("user_id=eq.") + lowerUser}));
        test::run(channel->subscribe(CancelToken()));
    }
    ~DetailService() override
    {
        // The window goes first because the views shown in it are its children and were given
        // pointers to `shortcuts`, `motion` and `appearance`. Those members, and the base fixture
        // with its controller, are destroyed only after this body.
        delete window;
        test::drainEvents();
        // Unsubscribing needs the connection, so it runs while the client is alive; the channel
        // and its queue are then dropped before the client they came from.
        test::run(channel->unsubscribe(CancelToken()));
        channel.reset();
        updates.reset();
        watcherClient.reset();
        test::drainEvents();
    }

    // The pointers are borrowed from the fixture, so whatever is built with them must be gone
    // before the fixture's members are.
    DetailEnvironment environment() { return {shortcuts.get(), &motion, appearance.get()}; }
    // Shows `view` in a panel-sized window, active.
    void show(QWidget *view)
    {
        // The window is created by the first call and kept, so a second view, such as the card,
        // lies over the pane instead of replacing it.
        if (window == nullptr) {
            window = new QWidget();
            window->resize(720, 480);
        }
        // setParent hands the view to the window, which will delete it, and also hides it, so
        // show() has to come after.
        view->setParent(window);
        view->setGeometry(window->rect());
        view->show();
        window->show();
        QApplication::setActiveWindow(window);
        // A widget has the keyboard focus only in an active window; the tests' focus checks and
        // everything that happens on losing focus depend on this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        test::drainEvents();
    }
    // The panel's writes reached the service; answers how many row updates of the task the feed carried since the
    // last call, once a quiet half second shows no more are on their way.
    int updatesOfTask(const QUuid &id)
    {
        Store &panel = *controller->store();
        EXPECT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
        // A Store can also come to rest after a write that failed, so idle alone does not prove
        // success.
        EXPECT_EQ(panel.errorMessage(), std::nullopt);
        // The condition is never true, so this waits the full half second. A surplus second patch
        // thus has time to arrive and be counted.
        test::waitUntil([] { return false; }, 500ms);
        int count = 0;
        // The size is checked before each next(), so the loop never waits for a message. It
        // empties the whole queue, dropping updates of other tasks too, so every call starts a new
        // count for all tasks.
        while (updates->size() > 0) {
            const std::optional<ChangeMessage> message = test::run(updates->next(CancelToken()));
            if (message && QUuid::fromString(message->record.value(QStringLiteral("id")).toString()) == id) {
                ++count;
            }
        }
        return count;
    }
    TaskItem elsewhere(const QUuid &id)
    {
        test::run(other->refresh(true), 10s);
        const std::optional<TaskItem> task = other->task(id);
        // ASSERT cannot be used in a function that returns a value. A missing task is reported
        // here, and the empty TaskItem lets the caller's comparisons fail instead of reading an
        // empty optional.
        EXPECT_TRUE(task.has_value());
        return task.value_or(TaskItem());
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    std::unique_ptr<AppearanceSettings> appearance;
    std::unique_ptr<BackendClient> watcherClient;
    std::shared_ptr<RealtimeChannel> channel;
    std::unique_ptr<AsyncQueue<ChangeMessage>> updates;
    // Null until the first show(); owned by the fixture and deleted in its destructor.
    QWidget *window = nullptr;
};

TEST_F(DetailService, TitleNotesAndCompletionNoteReachTheServerAsSingleWrites)
{
    controller->attachStore(userId);
    Store &panel = *controller->store();
    test::run(panel.refresh(true), 10s);
    controller->addTask(QStringLiteral("Draft the brief"));
    const QUuid id = panel.tasks().first().id;
    // Besides checking the count, this waits until the new task has been written, so the edits
    // below change a row that already exists.
    EXPECT_EQ(updatesOfTask(id), 0);

    // The title, typed key by key: one patch once the typing stops.
    controller->setEditingTask(id);
    const WorkspaceFactories factories = detailFactories(*controller, environment());
    auto *pane = static_cast<DetailView *>(factories.detail(
        *panel.task(id), [this] { controller->setEditingTask(std::nullopt); }, nullptr));
    show(pane);
    ASSERT_TRUE(test::waitUntil([pane] { return pane->titleField()->hasFocus(); }, 2s));
    QTest::keyClicks(pane->titleField(), QStringLiteral(" for Friday"));
    // Read without any wait: the panel's own Store changes with the keystrokes, while the server
    // hears of it later.
    EXPECT_EQ(panel.task(id)->title, QStringLiteral("Draft the brief for Friday")) << "shown at once";
    EXPECT_EQ(updatesOfTask(id), 1) << "eleven keystrokes, one patch";
    EXPECT_EQ(elsewhere(id).title, QStringLiteral("Draft the brief for Friday"));

    // The notes, edited and left: one write.
    QTest::mouseClick(pane->notesField()->view()->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(pane->notesField()->isEditing());
    QTest::keyClicks(pane->notesField()->editor(), QStringLiteral("- outline"));
    // Return after a list item starts the next one with its own "- ", so typing "sources" alone
    // yields the "- sources" expected below.
    QTest::keyClick(pane->notesField()->editor(), Qt::Key_Return);
    QTest::keyClicks(pane->notesField()->editor(), QStringLiteral("sources"));
    // The wait inside updatesOfTask doubles as a pause in typing, so a notes field that saved
    // after a pause, as the title does, would be caught here.
    EXPECT_EQ(updatesOfTask(id), 0) << "nothing is written while the notes are edited";
    // Losing the focus is what commits the notes, and it happens within this call: the next line
    // checks it without waiting.
    pane->titleField()->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(pane->notesField()->isEditing());
    EXPECT_EQ(updatesOfTask(id), 1);
    EXPECT_EQ(elsewhere(id).notes, QStringLiteral("- outline\n- sources"));

    // The card completes the task with its note, as the workspace hands it over.
    controller->setNotingCompletion(id);
    int closes = 0;
    auto *card = static_cast<CompletionNoteCard *>(factories.completionCard(
        *panel.task(id), QString(),
        [&panel, id](const std::optional<QString> &note) { WorkspaceView::completeWithNote(panel, id, note); },
        [&closes] { ++closes; }, nullptr));
    show(card);
    ASSERT_TRUE(test::waitUntil([card] { return card->noteField()->editor()->hasFocus(); }, 2s));
    // The space at the end is deliberate: the note read back below has lost it.
    QTest::keyClicks(card->noteField()->editor(), QStringLiteral("Sent to the team. "));
    QTest::keyClick(card->noteField()->editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panel.task(id)->status, TaskStatus::done);
    // One update for both changes: the status and the note travel in the same write.
    EXPECT_EQ(updatesOfTask(id), 1);
    const TaskItem done = elsewhere(id);
    EXPECT_EQ(done.status, TaskStatus::done);
    EXPECT_EQ(done.completionNote, QStringLiteral("Sent to the team."));
    EXPECT_TRUE(done.completedAt.has_value());
}

// No pane is shown here. The choices are taken from the PropertyRows lists and called on the Store
// directly, which tests the writes behind the rows without any clicks.
TEST_F(DetailService, PropertyChoicesAndLinksReachAnotherDevice)
{
    controller->attachStore(userId);
    Store &panel = *controller->store();
    test::run(panel.refresh(true), 10s);
    controller->addTask(QStringLiteral("Book the venue"));
    controller->addTask(QStringLiteral("Ask for quotes"));
    ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
    // The tasks are told apart by title, so it does not matter at which end of the list a new one
    // is put. With just these two in the list, the blocker is the one at the other end.
    const QUuid id = panel.tasks().first().title == QStringLiteral("Book the venue") ? panel.tasks().first().id
                                                                                     : panel.tasks().last().id;
    const QUuid blockerId = panel.tasks().first().id == id ? panel.tasks().last().id : panel.tasks().first().id;
    auto option = [](const QList<PickerOption> &options, const QString &title) {
        for (const PickerOption &each : options) {
            if (each.title == title) {
                return each.choose;
            }
        }
        return PropertyWrite();
    };
    auto entry = [](const QList<PropertyMenuEntry> &entries, const QString &title) {
        for (const PropertyMenuEntry &each : entries) {
            if (each.title == title) {
                return each.choose;
            }
        }
        return PropertyWrite();
    };
    // The task is fetched anew for each choice, so every list is built from what the choice before
    // left. Nothing waits in between: the six writes follow one another and are awaited together.
    option(PropertyRows::statusOptions(*panel.task(id)), QStringLiteral("Doing"))(panel);
    option(PropertyRows::priorityOptions(*panel.task(id)), QStringLiteral("High"))(panel);
    option(PropertyRows::dueOptions(*panel.task(id), DuePreset::presets()), QStringLiteral("Tomorrow"))(panel);
    entry(PropertyRows::repeatMenu(*panel.task(id)), QStringLiteral("Weekly"))(panel);
    // The presets are worked out from the current time, so the title is taken from them instead of
    // being written out here.
    entry(PropertyRows::remindMenu(*panel.task(id), TimeContext::now()),
          reminderPresets(TimeContext::now()).first().title)(panel);
    entry(PropertyRows::blockedByMenu(*panel.task(id), panel), QStringLiteral("Ask for quotes"))(panel);
    ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
    EXPECT_EQ(panel.errorMessage(), std::nullopt);
    const TaskItem read = elsewhere(id);
    EXPECT_EQ(read.status, TaskStatus::doing);
    EXPECT_EQ(read.priority, TaskPriority::high);
    EXPECT_EQ(read.dueDate, panel.task(id)->dueDate);
    // Needed beside the comparison above, which two missing dates would pass as well.
    EXPECT_TRUE(read.dueDate.has_value());
    EXPECT_EQ(read.recurrence, Recurrence::weekly);
    EXPECT_TRUE(read.remindAt.has_value());
    EXPECT_EQ(read.reminderKind, ReminderKind::notify);
    EXPECT_EQ(read.blockedBy, blockerId);

    // A link added through the field's rule, removed, and the removal undone.
    panel.addLink(*normalizedLink(QStringLiteral("example.com/venues")), *panel.task(id));
    ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
    test::run(other->refresh(true), 10s);
    // An ASSERT, since first() on an empty list is undefined.
    ASSERT_EQ(other->attachmentsOfTask(id).size(), 1);
    // The link was entered as "example.com/venues"; normalizedLink put the https scheme in front
    // before it was stored.
    EXPECT_EQ(other->attachmentsOfTask(id).first().url, QStringLiteral("https://example.com/venues"));
    panel.removeAttachment(panel.attachmentsOfTask(id).first());
    // The other Store sees only what the service holds, so the panel's write must have gone out
    // before the refresh.
    ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
    test::run(other->refresh(true), 10s);
    EXPECT_TRUE(other->attachmentsOfTask(id).isEmpty());
    // Undo brings it back, there too.
    panel.undo();
    ASSERT_TRUE(test::waitUntil([&panel] { return panel.isIdle(); }, 10s));
    EXPECT_EQ(panel.attachmentsOfTask(id).size(), 1);
    test::run(other->refresh(true), 10s);
    EXPECT_EQ(other->attachmentsOfTask(id).size(), 1);
}

} // namespace
} // namespace tandro
