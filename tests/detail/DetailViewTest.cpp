// The detail pane on real widgets offscreen: the title's caret, Tab and Return, typing through to the Store, a title
// kept to one line, the "Blocks" line, drops anywhere on the pane and on every field in it taken as copies, the
// footer's notice and hints, the header's breadcrumb and agent line, Esc for the composer and then the pane, the
// composer coming and going, scrolling to it, the file dialog and its closing with the pane, and the columns' widths.
#include "detail/DetailView.h"
#include "DetailFixture.h"
#include "detail/AttachmentsSection.h"
#include "detail/ComposerChip.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailFooter.h"
#include "detail/DetailHeader.h"
#include "detail/DetailViewState.h"
#include "detail/NotesField.h"
#include "detail/NotesText.h"
#include "detail/PropertyColumn.h"
#include "detail/SendTimesList.h"
#include "detail/TitleField.h"
#include "detail/TransitionBox.h"
#include "ui/GrowingTextEdit.h"
#include "ui/KeyHint.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ScriptedPortal.h"
#include "ui/StatusIcon.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// Runs the whole pane as real widgets against the fixture's store, controller and clock. Tests
// attach tasks, open a pane on one of them, and then send keys, clicks and drag events or change
// the store or controller, checking both what the widgets show and what was written. Input goes
// down through the widgets to the store, and changes made elsewhere have to come back up into the
// open pane. Focus and some closing steps arrive through the event loop, so tests wait or drain
// events before they look.
class DetailPane : public test::DetailFixture
{
protected:
    // The pane of task `n`, open as the workspace opens it, shown in the panel's window.
    DetailView &open(int n, bool dark = false)
    {
        // The task is marked as being edited before its pane is built, and the callback given to
        // the pane unmarks it, which is how tests see that the pane asked to close. Deleting the
        // earlier pane is harmless on the first call, as the pointer is then null.
        controller.setEditingTask(taskId(n));
        delete pane;
        pane = new DetailView(
            *store().task(taskId(n)), controller, [this] { controller.setEditingTask(std::nullopt); }, environment());
        showInPanel(pane, dark);
        return *pane;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The key goes to whatever has focus, not to a widget the test names, so a key press also
        // checks that focus is where it should be. The assertion leaves only this helper; the
        // calling test goes on.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
        test::drainEvents();
    }
    void drop(QWidget *on, const QList<QUrl> &urls)
    {
        // The events only point at this data, so it has to live until both are handled; sendEvent
        // delivers them before it returns. The enter comes first, as in a real drag, and both must
        // be accepted.
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = on->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    }

    // Becomes null when the pane is destroyed by whatever means, so a test may delete the pane
    // itself and call open again without a second delete of the same object.
    QPointer<DetailView> pane;
};

TEST_F(DetailPane, OpensWithTheCaretAtTheEndOfTheTitle)
{
    TaskItem item = task(1);
    item.title = QStringLiteral("Ship the pricing page");
    attach({.tasks = {item}});
    DetailView &view = open(1);
    // Focus comes only once events have run, hence the wait. Without a selection the first key
    // typed adds to the title instead of replacing it.
    ASSERT_TRUE(test::waitUntil([&view] { return view.titleField()->hasFocus(); }, 1s));
    EXPECT_TRUE(view.titleField()->textCursor().atEnd());
    EXPECT_FALSE(view.titleField()->textCursor().hasSelection());
}

TEST_F(DetailPane, TypingInTheTitleWritesTheTaskAtOnce)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    ASSERT_TRUE(test::waitUntil([&view] { return view.titleField()->hasFocus(); }, 1s));
    // The caret stands at the end of "Task 1", so the five keys append. Each writes to the store,
    // but they fold into one undo step.
    QTest::keyClicks(view.titleField(), QStringLiteral(" done"));
    EXPECT_EQ(store().task(taskId(1))->title, QStringLiteral("Task 1 done"));
    EXPECT_EQ(store().undoStack().size(), 1) << "a burst of typing is one undo step";

    // Starting from the stored task keeps everything but the title equal. This is the opposite
    // direction: the field has to take up a change it did not make, even while it has focus.
    TaskItem elsewhere = *store().task(taskId(1));
    elsewhere.title = QStringLiteral("Renamed elsewhere");
    test::changeElsewhere(store(), elsewhere);
    EXPECT_EQ(view.titleField()->title(), QStringLiteral("Renamed elsewhere"));
}

TEST(TitleText, ALineBreakBecomesOneSpaceAndNoneAtTheEnds)
{
    // A run of breaks and the spaces touching it shrink to one space, so "the \r\n\r\n login"
    // becomes "the login", while a break at either end leaves nothing. Spaces away from a break
    // stay, doubled ones included. U+2028 and U+2029 count as breaks too, since Qt's text widgets
    // use them for line and paragraph ends.
    const std::pair<const char *, const char *> cases[] = {
        {"Fix the\nlogin page", "Fix the login page"},        {"Fix the \r\n\r\n login page", "Fix the login page"},
        {"\nFix the login page\n", "Fix the login page"},     {"Fix\u2028the\u2029page", "Fix the page"},
        {"  Keeps  its  spaces  ", "  Keeps  its  spaces  "}, {"\n", ""},
    };
    for (const auto &[text, line] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TitleField::oneLine(QString::fromUtf8(text)), QString::fromUtf8(line));
    }
}

TEST_F(DetailPane, TheTitleStaysOneLine)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    TitleField *title = view.titleField();
    ASSERT_TRUE(test::waitUntil([title] { return title->hasFocus(); }, 1s));
    // A Qt text edit takes Shift+Return as a line separator, so the title has to stop that key
    // itself. These combinations must neither change the text nor close the pane.
    for (const Qt::KeyboardModifiers modifiers : {Qt::ShiftModifier, Qt::AltModifier}) {
        QTest::keyClick(title, Qt::Key_Return, modifiers);
    }
    EXPECT_EQ(title->title(), QStringLiteral("Task 1"));
    EXPECT_EQ(controller.editingTask(), taskId(1)) << "only a plain Return closes the pane";

    // The caret is still at the end, so the pasted text follows "Task 1". Its inner break turns
    // into a space and its last one disappears.
    QApplication::clipboard()->setText(QStringLiteral(": fix the\nlogin page\n"));
    title->paste();
    EXPECT_EQ(title->title(), QStringLiteral("Task 1: fix the login page"));

    QMimeData text;
    // This drag carries text and no addresses, so it goes into the title instead of becoming an
    // attachment. Where it lands depends on the drop point, so the checks look for "first second"
    // anywhere in the title.
    text.setText(QStringLiteral("\nfirst\r\nsecond"));
    const QPoint at = title->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title->viewport(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(title->viewport(), &dropped);
    EXPECT_FALSE(title->title().contains(u'\n'));
    EXPECT_TRUE(title->title().contains(QStringLiteral("first second")));
    EXPECT_FALSE(store().task(taskId(1))->title.contains(u'\n')) << "what reached the Store is one line too";
}

TEST_F(DetailPane, TabStartsTheNotesAndReturnCloses)
{
    TaskItem item = task(1);
    // Notes that end in a list item make it visible which field a later Return reaches: in the
    // notes it continues the list, in the title it closes the pane.
    item.notes = QStringLiteral("- milk");
    attach({.tasks = {item}});
    DetailView &view = open(1);
    ASSERT_TRUE(test::waitUntil([&view] { return view.titleField()->hasFocus(); }, 1s));
    press(Qt::Key_Tab);
    ASSERT_TRUE(view.notesField()->isEditing());
    EXPECT_TRUE(view.notesField()->editor()->hasFocus()) << "focus did not move along the tab chain";
    // Tab does not merely move focus; it raises this request in the state, and the notes field
    // starts editing in answer to it.
    EXPECT_EQ(view.state().notesEditRequest(), 1);
    press(Qt::Key_Return);
    // The new item stands after "- milk", so editing began with the caret at the end of the notes.
    EXPECT_EQ(view.notesField()->editedValue(), QStringLiteral("- milk\n- ")) << "Return continues the list there";

    // Moving focus back ends the editing and writes the notes to the store. It also decides where
    // the next Return goes, since press follows the focus.
    view.titleField()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(view.notesField()->isEditing());
    EXPECT_EQ(store().task(taskId(1))->notes, QStringLiteral("- milk\n- ")) << "leaving the notes wrote them once";
    press(Qt::Key_Return);
    EXPECT_EQ(controller.editingTask(), std::nullopt) << "Return in the title closes the pane";
}

TEST_F(DetailPane, BlocksJoinsTheBlockedTitles)
{
    TaskItem invitations = task(2);
    invitations.title = QStringLiteral("Send invitations");
    invitations.blockedBy = taskId(1);
    TaskItem cake = task(3);
    cake.title = QStringLiteral("Order the cake");
    cake.blockedBy = taskId(1);
    attach({.tasks = {task(1), invitations, cake}});
    DetailView &view = open(1);
    EXPECT_TRUE(view.blocksSection()->isVisible());
    EXPECT_EQ(view.blocksTitles()->text(), QStringLiteral("Send invitations · Order the cake"));

    // A task can leave the line in two ways, and both are tried on the open pane: its blocker is
    // removed here, and below the other one is finished. When the last title goes, the whole
    // section hides.
    cake.blockedBy.reset();
    test::changeElsewhere(store(), cake);
    EXPECT_EQ(view.blocksTitles()->text(), QStringLiteral("Send invitations"));
    invitations.status = TaskStatus::done;
    test::changeElsewhere(store(), invitations);
    EXPECT_FALSE(view.blocksSection()->isVisible()) << "a task that blocks none shows no such lines";
}

TEST_F(DetailPane, DropsAnywhereUploadFilesAddLinksAndRefuseTheRest)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    // The drop below goes to the title's viewport, because that inner widget is what receives drag
    // events in a Qt text edit. It mixes two files, a folder, a web link and an smb address: two
    // uploads, one attachment, one beep, and the folder passes unremarked.
    const test::UploadWatch uploads(store());
    int beeps = 0;
    view.state().setRefusalSound([&beeps] { ++beeps; });
    QTemporaryDir files;
    QStringList paths;
    for (const char *name : {"a.txt", "b.pdf"}) {
        paths.append(test::writeFile(files, QString::fromLatin1(name)));
    }
    ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("folder")));
    // On the title: the pane takes it, the title's text stays as it was.
    drop(view.titleField()->viewport(),
         {QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(files.filePath(QStringLiteral("folder"))),
          QUrl(QStringLiteral("https://example.com/brief")), QUrl(QStringLiteral("smb://server/share")),
          QUrl::fromLocalFile(paths.at(1))});
    EXPECT_EQ(view.titleField()->title(), QStringLiteral("Task 1"));
    EXPECT_EQ(uploads.names(), QStringList({QStringLiteral("a.txt"), QStringLiteral("b.pdf")}));
    EXPECT_EQ(store().attachmentsOfTask(taskId(1)).size(), 1);
    EXPECT_EQ(beeps, 1);

    // Anywhere else on the pane too, the footer included.
    drop(view.footer(), {QUrl(QStringLiteral("https://example.com/second"))});
    // The link from the first drop is still there, so the second one makes two.
    EXPECT_EQ(store().attachmentsOfTask(taskId(1)).size(), 2);
}

TEST_F(DetailPane, DropsOnEveryFieldAreTakenAsCopies)
{
    attach({.tasks = {task(1)}}, {test::route(1)});
    DetailView &view = open(1);
    const test::UploadWatch uploads(store());
    QTemporaryDir files;
    const QString path = test::writeFile(files, QStringLiteral("brief.txt"));

    // Every field the pane can show, all open at once.
    controller.setDelegateComposer(test::route(1).id);
    DelegationComposer *composer = view.composer();
    // The chips open the options and the send times; the two state changes below open the link
    // field and the due date. Events are drained before the fields are looked up, as some of them
    // exist only while their part is open.
    composer->optionsChip()->click();
    composer->sendTimeChip()->click();
    view.state().setAddingLink(true);
    view.state().setOpenPicker(PropertyPicker::due);
    test::drainEvents();
    auto *section = view.attachmentsHost()->findChild<AttachmentsSection *>();
    auto *column = view.propertiesHost()->findChild<PropertyColumn *>();
    ASSERT_NE(composer->sendTimesList(), nullptr);
    ASSERT_NE(column->dateField(), nullptr);
    // Both date texts are noted before the drops, so that a field that swallowed the path as
    // typing would show a difference afterwards.
    const QString dueShown = column->dateField()->text();
    const QString sendShown = composer->sendTimesList()->picker()->text();
    // The instructions are a text edit, so its viewport gets the events, while a line edit takes
    // them itself. The date field keeps its line edit inside, and that is the widget under the
    // pointer.
    const std::pair<const char *, QWidget *> fields[] = {
        {"instructions", composer->instructionsField()->viewport()}, {"model", composer->optionsPanel()->modelField()},
        {"parameters", composer->optionsPanel()->paramsField()},     {"link", section->linkField()},
        {"due date", column->dateField()->findChild<QLineEdit *>()},
    };
    int dropped = 0;
    for (const auto &[name, field] : fields) {
        SCOPED_TRACE(name);
        ASSERT_NE(field, nullptr);
        // As a file manager offers a file: its address and its path as text; Shift held, it proposes a move.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        data.setText(path);
        const QPoint at = field->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        // Checks the setup first: with Shift held and both actions allowed, Qt proposes a move.
        // Merely accepting the proposal would report a move to the source, which may then delete
        // its file, so the pane has to set the copy action itself.
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(field, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "the source keeps its file";
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(field, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        // The same file is dropped on every field and each drop counts as an upload, so the
        // expected number climbs from 1 to 5.
        EXPECT_EQ(uploads.names().size(), ++dropped) << "attached, not typed in";
    }
    EXPECT_EQ(composer->instructionsField()->toPlainText(), QString());
    EXPECT_EQ(composer->optionsPanel()->modelField()->text(), QString());
    EXPECT_EQ(composer->optionsPanel()->paramsField()->text(), QString());
    EXPECT_EQ(section->linkField()->text(), QString());
    EXPECT_EQ(column->dateField()->text(), dueShown);

    // The send-time list floats in a window of its own, which takes no drops: refused, and typed into nothing.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);
    // The data carries the path as text as well, which a line edit would normally insert. The
    // unchanged picker text shows that it did not.
    QWidget *sendTime = composer->sendTimesList()->picker()->findChild<QLineEdit *>();
    QDropEvent onList(sendTime->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sendTime, &onList);
    EXPECT_FALSE(onList.isAccepted());
    EXPECT_EQ(composer->sendTimesList()->picker()->text(), sendShown);

    // A source that offers only a move would delete its file once it landed: refused.
    QDropEvent moveOnly(view.footer()->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.footer(), &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
    // Still the five uploads of the loop: neither refused drop added one.
    EXPECT_EQ(uploads.names().size(), dropped);
}

TEST_F(DetailPane, ASecondNoticeKeepsItsOwnTimeAndANoticeHidesSending)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    DetailFooter &footer = *view.footer();
    // The flag is set by hand and no send is running, so it stays on through the test and shows
    // again once the notices are gone.
    view.state().setIsDelegating(true);
    EXPECT_EQ(footer.status(), detailTexts::FooterStatus::sending);
    EXPECT_TRUE(footer.sendingLine()->isVisible());

    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    EXPECT_EQ(footer.status(), detailTexts::FooterStatus::notice);
    EXPECT_FALSE(footer.sendingLine()->isVisible()) << "while a notice shows, Sending… does not";
    EXPECT_TRUE(footer.noticeLine()->isVisible());
    EXPECT_EQ(footer.noticeText()->text(), QStringLiteral("Prompt copied"));
    // The second notice comes at 1.2 s. At 2.4 s the first one's 1.8 s are over but the second is
    // only 1.2 s old and stays; another 0.6 s brings it to 1.8 and it goes.
    clock.advance(1200ms);
    controller.setDetailNotice(QStringLiteral("Link copied"));
    clock.advance(1200ms);
    test::drainEvents();
    EXPECT_EQ(footer.noticeText()->text(), QStringLiteral("Link copied"));
    clock.advance(600ms);
    test::drainEvents();
    EXPECT_EQ(controller.detailNotice(), std::nullopt);
    EXPECT_EQ(footer.status(), detailTexts::FooterStatus::sending);
}

TEST_F(DetailPane, TheFooterShowsTheCurrentBindings)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    // Asks the footer for its hints on each call, so the same check works after the bindings
    // change. Each hint reads as label=keys.
    auto hints = [&view] {
        QStringList shown;
        for (const KeyHint *hint : view.footer()->hints()) {
            shown.append(hint->label().value_or(QString()) + u'=' + hint->keys());
        }
        return shown;
    };
    EXPECT_EQ(hints(), QStringList({QStringLiteral("Back=esc"), QStringLiteral("Done=Ctrl+Return"),
                                    QStringLiteral("Delegate · Copy prompt · Delete=Ctrl+K")}));
    // The bindings are cleared while the pane is open, and the footer has to drop the two hints
    // without being opened again. The tooltip of the actions button keeps naming Ctrl+K.
    ASSERT_TRUE(shortcuts->clear(ShortcutAction::toggleDone));
    ASSERT_TRUE(shortcuts->clear(ShortcutAction::commandPalette));
    EXPECT_EQ(hints(), QStringList{QStringLiteral("Back=esc")});
    EXPECT_EQ(view.header()->actionsButton()->toolTip().contains(QStringLiteral("(Ctrl+K)")), true)
        << view.header()->actionsButton()->toolTip().toStdString();
}

TEST_F(DetailPane, TheHeaderShowsWhereTheTaskIsAndWhoSuggestedIt)
{
    TaskItem plain = task(1, TaskStatus::doing);
    TaskItem odd = task(2);
    // The project is built here only for its id. It matches the attached one because both are made
    // from the number 1.
    odd.projectId = test::project(1, QStringLiteral("Website"), QStringLiteral("Chartreuse")).id;
    TaskItem suggested = task(3, TaskStatus::draft);
    suggested.createdBy = QStringLiteral("agent");
    // With neither a label nor a key that the account lists, there is no name to show, so the line
    // falls back to "an agent".
    suggested.agentLabel = QString();
    suggested.agentKeyId = QUuid::createUuid(); // a key this account does not list
    attach({.tasks = {plain, odd, suggested},
            .projects = {test::project(1, QStringLiteral("Website"), QStringLiteral("Chartreuse"))}});

    DetailHeader *header = open(1).header();
    EXPECT_FALSE(header->projectDot()->isVisible()) << "no project: only the status";
    EXPECT_FALSE(header->projectName()->isVisible());
    EXPECT_EQ(header->statusIcon()->status(), TaskStatus::doing);
    EXPECT_EQ(header->statusTitle()->text(), QStringLiteral("Doing"));
    EXPECT_FALSE(header->suggestedByLine()->isVisible());
    EXPECT_EQ(header->backButton()->toolTip().contains(QStringLiteral("Back to the list (esc)")), true);
    // A screen reader hears the tooltip as its description: the words, never the markup that shows them.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(header->backButton())->text(QAccessible::Description),
              QStringLiteral("Back to the list (esc)"));

    // The header belongs to the pane deleted here, so the pointer is fetched again from the next
    // one before it is used.
    delete pane;
    header = open(2).header();
    EXPECT_TRUE(header->projectDot()->isVisible());
    EXPECT_EQ(header->projectName()->text(), QStringLiteral("Website"));
    EXPECT_EQ(store().project(odd.projectId)->displayColor(), ProjectColor::gray) << "an unknown colour is gray";

    delete pane;
    header = open(3).header();
    EXPECT_TRUE(header->suggestedByLine()->isVisible());
    EXPECT_EQ(header->suggestedByText()->text(), QStringLiteral("Suggested by an agent"));

    // The buttons act through the controller: the first opens the palette on its actions, the
    // second runs the close callback that open handed to the pane.
    header->actionsButton()->click();
    EXPECT_EQ(controller.palette(), PaletteMode::of(PaletteMode::Kind::actions));
    header->backButton()->click();
    EXPECT_EQ(controller.editingTask(), std::nullopt);
}

TEST_F(DetailPane, EscClosesTheComposerThenThePane)
{
    attach({.tasks = {task(1)}}, {test::route(1)});
    DetailView &view = open(1);
    ASSERT_TRUE(test::waitUntil([&view] { return view.titleField()->hasFocus(); }, 1s));
    controller.setDelegateComposer(test::route(1).id);
    EXPECT_TRUE(view.composerHost()->isVisible());
    // One Esc closes one layer. The composer goes first and the task stays open; only the second
    // Esc reaches the pane.
    press(Qt::Key_Escape);
    EXPECT_EQ(controller.delegateComposer(), std::nullopt);
    // The transition reports the composer as gone at once, while the host stays until the exit has
    // run, so its visibility is checked only after settling.
    EXPECT_FALSE(view.composerTransition()->isPresent()) << "on its way out";
    settle();
    EXPECT_FALSE(view.composerHost()->isVisible());
    EXPECT_EQ(controller.editingTask(), taskId(1));
    press(Qt::Key_Escape);
    EXPECT_EQ(controller.editingTask(), std::nullopt);
}

TEST_F(DetailPane, ChoosingARouteScrollsToAnEmptiedComposer)
{
    TaskItem item = task(1);
    // Forty lines make the left column taller than its viewport. Without them there would be
    // nothing to scroll and the position would stay 0.
    item.notes = QStringList(40, QStringLiteral("A line of notes")).join(u'\n');
    attach({.tasks = {item}}, {test::route(1), test::route(2)});
    DetailView &view = open(1);
    auto *composer = new QWidget(view.composerHost());
    // Gives the host a known extra height to bring into view. The widget is a child of the host,
    // so it goes when the pane does.
    composer->setFixedHeight(160);
    view.composerHost()->layout()->addWidget(composer);

    // Typed before a route is chosen, to show that choosing one empties the entries.
    view.state().setInstructions(QStringLiteral("half typed"));
    controller.setDelegateComposer(test::route(1).id);
    settle();
    QScrollBar *bar = view.leftColumn()->verticalScrollBar();
    EXPECT_GT(bar->value(), 0);
    const QRect shown = view.leftColumn()->viewport()->rect();
    // The host's corner is mapped into the viewport's coordinates, so both rectangles share an
    // origin. The check asks for the whole host to be in view, not just its top edge.
    const QRect composerAt(view.composerHost()->mapTo(view.leftColumn()->viewport(), QPoint(0, 0)),
                           view.composerHost()->size());
    EXPECT_TRUE(shown.contains(composerAt)) << "the composer is in view";
    EXPECT_EQ(view.state().instructions(), QString());

    view.state().setInstructions(QStringLiteral("for route one"));
    controller.setDelegateComposer(test::route(2).id);
    EXPECT_EQ(view.state().instructions(), QString()) << "another route starts from an empty composer";

    delete pane;
    // The route is named while no pane exists, as if left over from an earlier one. The new pane
    // must clear it instead of starting with a composer open.
    controller.setDelegateComposer(test::route(2).id);
    DetailView &again = open(1);
    EXPECT_EQ(controller.delegateComposer(), std::nullopt) << "opening the pane shows no composer";
    EXPECT_FALSE(again.composerHost()->isVisible());
}

TEST_F(DetailPane, TheFileDialogAttachesWhatIsChosen)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    const test::UploadWatch uploads(store());
    // The flag in the state is what opens the dialog, and closing the dialog has to set it back,
    // or it would keep saying that files are being chosen.
    view.state().setImportingFiles(true);
    QFileDialog *dialog = view.fileDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), view.window()) << "parented to the panel so it stays above it";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    QTemporaryDir files;
    const QString path = test::writeFile(files, QStringLiteral("chosen.txt"), {});
    // The signal is emitted by hand in place of a user's choice. Rejecting afterwards closes the
    // dialog and must not undo the upload already begun.
    emit dialog->urlsSelected({QUrl::fromLocalFile(path)});
    dialog->reject();
    test::drainEvents();
    EXPECT_EQ(uploads.names(), QStringList{QStringLiteral("chosen.txt")});
    EXPECT_FALSE(view.state().importingFiles());
}

TEST_F(DetailPane, TheFileDialogClosesWithThePane)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    view.state().setImportingFiles(true);
    // A guarded pointer turns null only when its object is destroyed, so the last check proves
    // that the dialog was deleted and not just hidden. The test does not delete the pane; ending
    // the edit is enough.
    const QPointer<QFileDialog> dialog = view.fileDialog();
    ASSERT_NE(dialog, nullptr);
    controller.setEditingTask(std::nullopt);
    test::drainEvents();
    EXPECT_EQ(dialog, nullptr) << "its choice would go nowhere";
}

TEST_F(DetailPane, TheRightColumnIsAlways248Wide)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    for (int width : {720, 560, 900}) {
        SCOPED_TRACE(width);
        window.resize(width, 480);
        view.resize(width, 480);
        test::drainEvents();
        EXPECT_EQ(view.rightColumn()->parentWidget()->width(), DetailView::RightColumnWidth);
        // The left column takes what is left after the fixed right one and one pixel between them.
        // With the 248 of the test's name, a pane of 720 leaves 471, one of 560 leaves 311 and one
        // of 900 leaves 651.
        EXPECT_EQ(view.leftColumn()->width(), width - DetailView::RightColumnWidth - 1);
    }
}

TEST_F(DetailPane, ClosingWritesTheNotesBeingEditedAndClearsTheNotice)
{
    attach({.tasks = {task(1)}});
    DetailView &view = open(1);
    // Raises the same request that Tab does, which starts editing without going through the title.
    view.state().setNotesEditRequest(1);
    ASSERT_TRUE(view.notesField()->isEditing());
    QTest::keyClicks(view.notesField()->editor(), QStringLiteral("half a thought"));
    controller.setDetailNotice(QStringLiteral("Prompt copied"));
    controller.setEditingTask(std::nullopt);
    EXPECT_EQ(controller.detailNotice(), std::nullopt) << "the pane going clears its notice";
    // The editor was never left by a move to another field, so the half-typed notes could easily
    // be lost. By the time the pane is destroyed they must be in the store, which is why the store
    // is read only after this.
    delete pane;
    EXPECT_EQ(store().task(taskId(1))->notes, QStringLiteral("half a thought"));
}

TEST_F(DetailPane, TheDoneKeyCompletesTheOpenTaskNotTheListsCursor)
{
    attach({.tasks = {task(1), task(2)}});
    // Cursor and open pane point at different tasks on purpose: index 0 is task 1 while the pane
    // shows task 2. Checking both afterwards shows which of the two the toggle follows.
    controller.setSelectedIndex(0); // the list's cursor on task 1
    DetailView &view = open(2);
    controller.toggleDone(); // what the footer's "Done" binding runs
    EXPECT_EQ(store().task(taskId(2))->status, TaskStatus::done);
    EXPECT_EQ(store().task(taskId(1))->status, TaskStatus::todo);
    EXPECT_EQ(view.header()->statusTitle()->text(), QStringLiteral("Done")) << "the header follows the Store";
}

} // namespace
} // namespace tandro
