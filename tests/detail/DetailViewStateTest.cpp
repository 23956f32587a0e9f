// The detail pane's state without widgets: the task binding through the Store, the composer's route and what holds
// a send back, the composer entries, the notice and its timer on the Store's clock, drops and imported files, the
// blocked tasks, and the texts the header, footer and card draw from values.
#include "detail/DetailViewState.h"
#include "DetailFixture.h"
#include "detail/DetailTexts.h"
#include "store/StoreTestSeam.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// Drives the pane's state object directly, with no widget in between. The fixture tests fill the
// store with attach, open a state on one task, then change the store, the controller or the clock
// and look at what the state reports and at what reached the store and controller they share. The
// order matters: attach has to come before open, because open dereferences the task it looks up.
// The tests at the end, under DetailTexts, need no fixture and compare texts worked out from plain
// values.
class DetailState : public test::DetailFixture
{
protected:
    std::unique_ptr<DetailViewState> open(int n)
    {
        // Task n must already be in the store, since the lookup's result is dereferenced
        // unchecked. Returning a unique_ptr lets a test end the state's life early, as the one
        // about a pane that went does with reset.
        return std::make_unique<DetailViewState>(*store().task(taskId(n)), controller);
    }
};

TEST_F(DetailState, TheBindingReadsTheStoreAndFallsBackToItsCopy)
{
    attach({.tasks = {task(1), task(2)}});
    const auto state = open(1);
    QSignalSpy changed(state.get(), &DetailViewState::taskChanged);

    TaskItem elsewhere = task(1);
    elsewhere.title = QStringLiteral("Renamed on the phone");
    test::changeElsewhere(store(), elsewhere);
    EXPECT_EQ(state->boundTask().title, QStringLiteral("Renamed on the phone"));
    EXPECT_EQ(state->task().title, QStringLiteral("Renamed on the phone"));
    EXPECT_EQ(changed.count(), 1);
    test::changeElsewhere(store(), task(2));
    EXPECT_EQ(changed.count(), 1) << "another task's change is not this task's";

    TaskItem edited = state->boundTask();
    edited.title = QStringLiteral("Typed here");
    // Only the title differs from the bound task, and the store names the undo step after that
    // difference, hence "Rename" below.
    state->writeTask(edited);
    EXPECT_EQ(store().task(taskId(1))->title, QStringLiteral("Typed here"));
    EXPECT_EQ(store().undoTitle(), QStringLiteral("Rename"));

    // With task 1 missing from the list the lookup finds nothing. The title expected next is the
    // last one written, not the one the state was built with, so the fallback copy has to keep up
    // with edits.
    StoreTestSeam(store()).setTasks({task(2)}); // deleted elsewhere
    EXPECT_EQ(state->boundTask().title, QStringLiteral("Typed here")) << "the pane's own copy";
}

TEST_F(DetailState, TheComposerRouteIsTheStoresRouteTheControllerNames)
{
    attach({.tasks = {task(1)}}, {test::route(1), test::route(2)});
    const auto state = open(1);
    QSignalSpy changed(state.get(), &DetailViewState::composerRouteChanged);
    // Two routes are attached, yet none is taken by default: there is no composer route until the
    // controller names one.
    EXPECT_EQ(state->composerRoute(), std::nullopt);
    controller.setDelegateComposer(test::route(2).id);
    EXPECT_EQ(state->composerRoute(), test::route(2));
    EXPECT_EQ(changed.count(), 1);

    // Only route 1 remains while the controller still names route 2, so the lookup fails. The
    // signal has to fire for this too, although the controller's choice did not change: one count
    // for the naming, one for the loss.
    StoreTestSeam(store()).setWebhooks({test::route(1)}); // the route goes elsewhere
    EXPECT_EQ(state->composerRoute(), std::nullopt);
    EXPECT_EQ(controller.delegateComposer(), test::route(2).id) << "the controller keeps its choice";
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DetailState, ASendIsHeldBackWhileInFlightOrWhenItsOptionsDoNotCheckOut)
{
    // The two routes differ in kind because a model override is accepted on one kind and holds the
    // send back on the other.
    attach({.tasks = {task(1)}}, {test::route(1, Webhook::Kind::mac), test::route(2, Webhook::Kind::url)});
    struct Case
    {
        const char *name;
        int route;
        bool delegating;
        const char *model;
        const char *params;
        bool blocked;
    };
    // Cases that differ in one thing show what decides. "opus" passes on route 1 and blocks on
    // route 2, so there the kind decides; "no spaces allowed" blocks even on route 1, so there the
    // form does. Parameters are pairs split at commas: "repo=web, branch=main" gives two good
    // ones, "repo" has no value, and "api_key=x" is well formed but refused for its name.
    const Case cases[] = {
        {"nothing set", 1, false, "", "", false},
        {"in flight", 1, true, "", "", true},
        {"well-formed parameters", 1, false, "", "repo=web, branch=main", false},
        {"a parameter without a value", 1, false, "", "repo", true},
        {"a credential as a parameter", 1, false, "", "api_key=x", true},
        {"a model on a Mac route", 1, false, "opus", "", false},
        {"a model on a URL route", 2, false, "opus", "", true},
        {"a malformed model", 1, false, "no spaces allowed", "", true},
    };
    const auto state = open(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One state serves all the cases, so each pass sets all four inputs. Otherwise the
        // delegating flag of the second case would block the sends after it.
        controller.setDelegateComposer(test::route(c.route).id);
        state->setIsDelegating(c.delegating);
        state->setOverrideModel(QString::fromUtf8(c.model));
        state->setOverrideParams(QString::fromUtf8(c.params));
        EXPECT_EQ(state->sendBlocked(), c.blocked);
    }
}

TEST_F(DetailState, ResettingTheComposerEmptiesItsEntriesAndClosesItsLists)
{
    attach({.tasks = {task(1)}});
    const auto state = open(1);
    // Each entry gets a value and both lists are opened first, since a reset of an untouched
    // composer would pass without doing anything. The link text is set as well, to show where the
    // reset stops.
    state->setInstructions(QStringLiteral("Fix it"));
    state->setOverrideModel(QStringLiteral("opus"));
    state->setOverrideEffort(QStringLiteral("high"));
    state->setOverrideParams(QStringLiteral("a=b"));
    state->setShowsSendTimes(true);
    state->setShowsOverrides(true);
    state->setLinkText(QStringLiteral("kept"));
    state->resetComposerEntries();
    EXPECT_EQ(state->instructions(), QString());
    EXPECT_EQ(state->overrideModel(), QString());
    EXPECT_EQ(state->overrideEffort(), QString());
    EXPECT_EQ(state->overrideParams(), QString());
    EXPECT_FALSE(state->showsSendTimes());
    EXPECT_FALSE(state->showsOverrides());
    EXPECT_EQ(state->linkText(), QStringLiteral("kept")) << "not a composer entry";
}

TEST_F(DetailState, ClearingTheNoticeTellsOnlyWhenThereWasOne)
{
    attach({.tasks = {task(1)}}, {test::route(1)});
    const auto state = open(1);
    QSignalSpy notice(&controller, &WorkspaceController::detailNoticeChanged);
    state->clearDetailNotice();
    EXPECT_EQ(notice.count(), 0);
    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    state->clearDetailNotice();
    EXPECT_EQ(controller.detailNotice(), std::nullopt);
    // One signal for setting the notice and one for clearing it. The earlier clear found no notice
    // and added none.
    EXPECT_EQ(notice.count(), 2);

    controller.setDelegateComposer(test::route(1).id);
    // Composer, send time and notice are all set, so the single call below has three things to
    // clear.
    controller.setDelegateSendAt(test::utc("2025-03-11T09:00:00Z"));
    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    state->clearComposerAndNotice();
    EXPECT_EQ(controller.delegateComposer(), std::nullopt);
    EXPECT_EQ(controller.delegateSendAt(), std::nullopt) << "closing the composer forgets its time";
    EXPECT_EQ(controller.detailNotice(), std::nullopt);
}

TEST_F(DetailState, ANoticeGoesAfterItsOwnOnePointEightSeconds)
{
    attach({.tasks = {task(1)}});
    const auto state = open(1);
    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    // The first notice comes at 0 s and the second at 1 s, so the second is due at 2.8 s. The
    // checks fall at 2 s, past the first one's 1.8 s, then at 2.7 s, just short, and at 2.8 s. A
    // wait that was not restarted would take "Link copied" away at the first check.
    clock.advance(1s);
    controller.setDetailNotice(QStringLiteral("Link copied")); // a second notice while the first shows
    clock.advance(1s);
    test::drainEvents();
    EXPECT_EQ(controller.detailNotice(), QStringLiteral("Link copied")) << "1.8 s after the first, the second stays";
    clock.advance(700ms);
    test::drainEvents();
    EXPECT_EQ(controller.detailNotice(), QStringLiteral("Link copied"));
    clock.advance(100ms);
    test::drainEvents();
    EXPECT_EQ(controller.detailNotice(), std::nullopt) << "gone 1.8 s after it came";
    EXPECT_FALSE(state->isNoticeTimerRunning());
}

TEST_F(DetailState, ANoticeLeftByAPaneThatWentIsNotClearedByIt)
{
    attach({.tasks = {task(1)}});
    auto state = open(1);
    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    state.reset();
    // Two seconds is longer than a notice's 1.8, so a wait that outlived the state would have
    // fired by now and cleared the notice.
    clock.advance(2s);
    test::drainEvents();
    EXPECT_EQ(controller.detailNotice(), QStringLiteral("Prompt copied"));
    EXPECT_EQ(clock.pendingCount(), 0) << "its wait was cancelled";
}

TEST_F(DetailState, DropsUploadFilesSkipFoldersAddWebLinksAndRefuseTheRest)
{
    attach({.tasks = {task(1)}});
    const auto state = open(1);
    const test::UploadWatch uploads(store());
    int beeps = 0;
    // The sound is replaced by a counter, which makes refusals countable.
    state->setRefusalSound([&beeps] { ++beeps; });
    QTemporaryDir files;
    const QString first = test::writeFile(files, QStringLiteral("plan.txt"));
    const QString second = test::writeFile(files, QStringLiteral("photo.png"));
    ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("folder")));
    // A link that leads to a folder must be treated like the folder itself: skipped, with no
    // upload and no beep.
    ASSERT_TRUE(QFile::link(files.filePath(QStringLiteral("folder")), files.filePath(QStringLiteral("to-folder"))));

    EXPECT_FALSE(state->attachDroppedURLs({})) << "an empty drop is refused";
    // True means that something was taken, even if other parts were not. Of the six addresses two
    // upload, the folder and the link to it are skipped in silence, the https one becomes a link
    // and the smb one beeps.
    EXPECT_TRUE(state->attachDroppedURLs({
        QUrl::fromLocalFile(first),
        QUrl::fromLocalFile(files.filePath(QStringLiteral("folder"))),
        QUrl::fromLocalFile(files.filePath(QStringLiteral("to-folder"))),
        QUrl(QStringLiteral("https://example.com/plan")),
        QUrl(QStringLiteral("smb://server/share/plan.txt")),
        QUrl::fromLocalFile(second),
    }));
    // photo.png comes after the refused address in the drop, so its upload shows that a refusal
    // does not stop the rest.
    EXPECT_EQ(uploads.names(), QStringList({QStringLiteral("plan.txt"), QStringLiteral("photo.png")}));
    // Only the web link is in the task's attachments at this point; the two files are seen through
    // the upload watch instead.
    const QList<Attachment> links = store().attachmentsOfTask(taskId(1));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links.first().kind, AttachmentKind::link);
    EXPECT_EQ(links.first().url, QStringLiteral("https://example.com/plan"));
    // The counter also ran during the empty drop, so that one was refused by its return value
    // alone, without a sound.
    EXPECT_EQ(beeps, 1) << "only the smb: address is refused";
}

TEST_F(DetailState, ImportedFilesUploadAndAnAddressElsewhereIsReported)
{
    attach({.tasks = {task(1)}});
    const auto state = open(1);
    const test::UploadWatch uploads(store());
    QTemporaryDir files;
    const QString path = test::writeFile(files, QStringLiteral("notes.md"), "# notes");
    // Here an address that is not a local file ends in the store's error message, which quotes it,
    // whereas a drop only beeps. The good file beside it still uploads.
    state->attachImportedFiles({QUrl::fromLocalFile(path), QUrl(QStringLiteral("sftp://host/file.txt"))});
    EXPECT_EQ(uploads.names(), QStringList{QStringLiteral("notes.md")});
    EXPECT_EQ(store().errorMessage(),
              QStringLiteral("“sftp://host/file.txt” isn't a file on this computer, so it can't be attached."));
}

TEST_F(DetailState, BlockedTasksAreTheUnfinishedOnesInOrder)
{
    TaskItem second = task(2);
    second.title = QStringLiteral("Send invitations");
    second.blockedBy = taskId(1);
    // The positions run against the task numbers: task 3 at 4 comes before task 2 at 5. The
    // expected line therefore proves sorting by position and not by the order of attaching.
    second.position = 5;
    TaskItem third = task(3);
    third.title = QStringLiteral("Order the cake");
    third.blockedBy = taskId(1);
    third.position = 4;
    TaskItem done = task(4, TaskStatus::done);
    done.blockedBy = taskId(1);
    attach({.tasks = {task(1), second, third, done}});
    const auto state = open(1);
    EXPECT_EQ(detailTexts::blocksLine(state->blockedTitles()), QStringLiteral("Order the cake · Send invitations"));
    // Task 2 is itself blocked but blocks nothing, so the relation is read in one direction only.
    EXPECT_TRUE(open(2)->blockedTitles().isEmpty());
}

TEST(DetailTexts, HintsAndToolTipsFollowTheBindings)
{
    const Shortcut done{36, QString(), {ModifierKey::command}};
    // In the texts the command modifier is written Ctrl and a letter in upper case, so "k" with
    // command reads Ctrl+K.
    const Shortcut palette{40, QStringLiteral("k"), {ModifierKey::command}};
    using Hints = QList<detailTexts::KeyHintText>;
    EXPECT_EQ(detailTexts::footerHints(done, palette),
              Hints({{QStringLiteral("esc"), QStringLiteral("Back")},
                     {QStringLiteral("Ctrl+Return"), QStringLiteral("Done")},
                     {QStringLiteral("Ctrl+K"), QStringLiteral("Delegate · Copy prompt · Delete")}}));
    EXPECT_EQ(detailTexts::footerHints(std::nullopt, palette).size(), 2) << "no Done hint without a binding";
    // The esc hint depends on neither binding, so it is what remains when both are absent.
    EXPECT_EQ(detailTexts::footerHints(std::nullopt, std::nullopt),
              Hints({{QStringLiteral("esc"), QStringLiteral("Back")}}));
    EXPECT_EQ(detailTexts::actionsToolTip(palette), QStringLiteral("Delegate, copy prompt or delete (Ctrl+K)"));
    const Shortcut moved{35, QStringLiteral("p"), {ModifierKey::command, ModifierKey::shift}};
    EXPECT_EQ(detailTexts::actionsToolTip(moved), QStringLiteral("Delegate, copy prompt or delete (Ctrl+Shift+P)"));
    // Without a binding the tooltip still names Ctrl+K, while the footer leaves the hint out.
    EXPECT_EQ(detailTexts::actionsToolTip(std::nullopt), QStringLiteral("Delegate, copy prompt or delete (Ctrl+K)"));
}

TEST(DetailTexts, FooterStatusAndSuggestedBy)
{
    using detailTexts::FooterStatus;
    EXPECT_EQ(detailTexts::footerStatus(QStringLiteral("Prompt copied"), true), FooterStatus::notice)
        << "a notice wins over a send in flight";
    EXPECT_EQ(detailTexts::footerStatus(std::nullopt, true), FooterStatus::sending);
    EXPECT_EQ(detailTexts::footerStatus(std::nullopt, false), FooterStatus::nothing);

    // The creator decides whether there is a line at all; the name only fills it in. A task not
    // created by an agent gets none even when a name is passed.
    TaskItem byAgent = test::task(1);
    byAgent.createdBy = QStringLiteral("agent");
    EXPECT_EQ(detailTexts::suggestedBy(byAgent, QStringLiteral("Claude")), QStringLiteral("Suggested by Claude"));
    EXPECT_EQ(detailTexts::suggestedBy(byAgent, std::nullopt), QStringLiteral("Suggested by an agent"));
    EXPECT_EQ(detailTexts::suggestedBy(test::task(1), QStringLiteral("Claude")), std::nullopt);
}

TEST(DetailTexts, TheNoteIsTrimmedAndTheSectionNeedsADoneTaskWithNotesOn)
{
    // A note of nothing but white space becomes no note rather than an empty text, so callers have
    // a single form of "none" to check.
    EXPECT_EQ(detailTexts::normalizedCompletionNote(QStringLiteral("  \n\t ")), std::nullopt);
    EXPECT_EQ(detailTexts::normalizedCompletionNote(QStringLiteral("\n Done.  \n")), QStringLiteral("Done."));

    // Settings that are absent count as switched on; only an explicit false hides the section. The
    // status is a separate condition, so a task in progress has no section even then.
    EXPECT_TRUE(detailTexts::showsCompletionNoteSection(test::task(1, TaskStatus::done), std::nullopt));
    EXPECT_TRUE(detailTexts::showsCompletionNoteSection(test::task(1, TaskStatus::done), test::completionNotes(true)));
    EXPECT_FALSE(
        detailTexts::showsCompletionNoteSection(test::task(1, TaskStatus::done), test::completionNotes(false)));
    EXPECT_FALSE(detailTexts::showsCompletionNoteSection(test::task(1, TaskStatus::doing), std::nullopt));
}

} // namespace
} // namespace tandro
