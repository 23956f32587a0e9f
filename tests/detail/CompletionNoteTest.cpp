// The completion note offscreen: the card's buttons, Ctrl+Return and the backdrop, the help lines; the detail's
// section, which shows only for a done task with notes on and turns from Markdown into an editor and back, writing
// when the editor is left; and a note whose link and picture point at local files, which opens and loads nothing.
#include "DetailFixture.h"
#include "detail/CompletionNoteCard.h"
#include "detail/CompletionNoteSection.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/NotesField.h"
#include "detail/NotesText.h"
#include "detail/TitleField.h"
#include "store/StoreTestSeam.h"
#include "ui/LineLimitedLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// Keeps one card at a time in a shown panel and records what its two callbacks report, so the
// tests judge the card by what it hands to its owner and need no store.
class CompletionCard : public test::DetailFixture
{
protected:
    CompletionNoteCard &open(const TaskItem &item, const QString &note = QString())
    {
        // The card before it goes first, so a test can open several in a row. On the first call
        // the pointer is null, and deleting null does nothing.
        delete card;
        card = new CompletionNoteCard(
            item, note, [this](const std::optional<QString> &given) { completed.append(given); }, [this] { ++closes; },
            environment());
        showInPanel(card);
        return *card;
    }

    QPointer<CompletionNoteCard> card;
    // An entry means the card reported a completion; an empty optional inside it means a
    // completion without a note. So an empty list and a list holding std::nullopt are different
    // outcomes.
    QList<std::optional<QString>> completed;
    int closes = 0;
};

TEST_F(CompletionCard, ButtonsFollowTheTaskAndItsNote)
{
    struct Case
    {
        const char *name;
        TaskStatus status;
        std::optional<QString> note;
        const char *secondary;
        const char *primary;
    };
    // Both buttons turn on the status and the note: a done task gets Save instead of Complete, and
    // Skip stands in for Cancel in the one case where the task is done and has no note.
    const Case cases[] = {
        {"completing a task", TaskStatus::todo, std::nullopt, "Cancel", "Complete"},
        {"completing a task that has a note", TaskStatus::doing, QStringLiteral("so far"), "Cancel", "Complete"},
        {"a done task without a note", TaskStatus::done, std::nullopt, "Skip", "Save"},
        {"a done task with a note", TaskStatus::done, QStringLiteral("Went well"), "Cancel", "Save"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskItem item = task(1, c.status);
        item.completionNote = c.note;
        // The note goes in twice, on the item and as the text the card starts with. A missing note
        // becomes an empty starting text, while the item itself keeps std::nullopt.
        CompletionNoteCard &shown = open(item, c.note.value_or(QString()));
        EXPECT_EQ(shown.secondaryButton()->text(), QString::fromUtf8(c.secondary));
        EXPECT_EQ(shown.primaryButton()->text(), QString::fromUtf8(c.primary));
        EXPECT_EQ(shown.card()->width(), CompletionNoteCard::CardWidth);
        EXPECT_TRUE(shown.rect().contains(shown.card()->geometry())) << "the card sits inside the panel";
    }
}

TEST_F(CompletionCard, TheNoteHasTheKeyboardAndCtrlReturnCompletesWithIt)
{
    CompletionNoteCard &shown = open(task(1, TaskStatus::doing));
    // QTest hands keys straight to the widget it is given, focused or not, so the typing below
    // would pass without focus. This wait is what proves that the editor has the keyboard.
    ASSERT_TRUE(test::waitUntil([&shown] { return shown.noteField()->editor()->hasFocus(); }, 1s));
    QTest::keyClicks(shown.noteField()->editor(), QStringLiteral("  Shipped it.  "));
    EXPECT_EQ(shown.note(), QStringLiteral("  Shipped it.  ")) << "every keystroke goes into the note";
    QTest::keyClick(shown.noteField()->editor(), Qt::Key_Return, Qt::ControlModifier);
    // Spaces at both ends are dropped when the note is handed over, not while typing: the field
    // still held "  Shipped it.  " just above.
    EXPECT_EQ(completed, QList<std::optional<QString>>{QStringLiteral("Shipped it.")});
    EXPECT_EQ(closes, 1);
}

TEST_F(CompletionCard, ABlankNoteCompletesWithoutOne)
{
    CompletionNoteCard &shown = open(task(1, TaskStatus::doing));
    QTest::keyClicks(shown.noteField()->editor(), QStringLiteral("   "));
    shown.primaryButton()->click();
    // Three spaces trim to nothing, and nothing is reported as std::nullopt. An empty string in
    // the list would not compare equal.
    EXPECT_EQ(completed, QList<std::optional<QString>>{std::nullopt});
}

TEST_F(CompletionCard, TheBackdropAndTheSecondaryButtonDropTheNote)
{
    CompletionNoteCard &shown = open(task(1, TaskStatus::doing));
    QTest::keyClicks(shown.noteField()->editor(), QStringLiteral("never mind"));
    // The card sits inside the panel with a margin around it, so a point this near the panel's
    // corner belongs to the backdrop.
    QTest::mouseClick(&shown, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closes, 1);
    // Qt passes a mouse press that a widget ignores on to its parent. The count staying at 1 shows
    // that a press on the card does not travel up to the backdrop and close it.
    QTest::mouseClick(shown.card(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closes, 1) << "a click on the card itself is not one on the backdrop";
    // The close callback here just counts and the card stays alive, so the same card can be
    // dismissed a second time, which makes 2.
    shown.secondaryButton()->click();
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(completed.isEmpty());
}

TEST_F(CompletionCard, ARepeatingTaskSaysWhereTheNoteStays)
{
    TaskItem once = task(1, TaskStatus::doing);
    EXPECT_FALSE(open(once).repeatingHelp()->isVisible());
    TaskItem repeating = task(2, TaskStatus::doing);
    repeating.recurrence = Recurrence::weekly;
    // Opening the second card deletes the first, so each help line is read in the statement that
    // opens its card and no reference is kept.
    EXPECT_TRUE(open(repeating).repeatingHelp()->isVisible());
}

TEST_F(CompletionCard, ALongTitleTakesTwoLinesAtMost)
{
    TaskItem item = task(1, TaskStatus::doing);
    item.title = QStringList(30, QStringLiteral("word")).join(u' ');
    CompletionNoteCard &shown = open(item);
    const int width = shown.titleLabel()->width();
    // A title that just fits would also have two lines; the ellipsis checked next is what shows
    // that text was cut. Thirty words make 149 characters with their spaces.
    EXPECT_EQ(shown.titleLabel()->lineCount(width), 2);
    EXPECT_TRUE(shown.titleLabel()->shownText(width).endsWith(QStringLiteral("…")));
}

// Builds a whole detail pane on a task in the store, so that an edit made in the section can be
// followed into the store and back into the Markdown.
class CompletionSection : public test::DetailFixture
{
protected:
    DetailView &open(int n)
    {
        // The controller is told the task before its pane is built. The store's answer is
        // dereferenced below, so the task must have been attached before this is called.
        controller.setEditingTask(taskId(n));
        delete pane;
        pane = new DetailView(
            *store().task(taskId(n)), controller, [this] { controller.setEditingTask(std::nullopt); }, environment());
        showInPanel(pane);
        return *pane;
    }

    QPointer<DetailView> pane;
};

TEST_F(CompletionSection, ShowsOnlyForADoneTaskWhileNotesAreOn)
{
    TaskItem done = task(1, TaskStatus::done);
    done.completionNote = QStringLiteral("It went well");
    attach({.tasks = {done, task(2)}});
    EXPECT_TRUE(open(1).completionNoteSection()->isVisible());
    EXPECT_FALSE(open(2).completionNoteSection()->isVisible()) << "not done: no section";
    // The task and its note are the ones that showed the section above; the setting alone differs,
    // so it alone can be what hides the section now.
    StoreTestSeam(store()).setSettings(test::completionNotes(false));
    EXPECT_FALSE(open(1).completionNoteSection()->isVisible()) << "notes off: no section, even with a note";
}

TEST_F(CompletionSection, ABlankNoteShowsThePlaceholderEditor)
{
    TaskItem done = task(1, TaskStatus::done);
    // Two spaces count as no note. The section then starts with its field already built, whereas
    // for a note with text field() stays null until a click.
    done.completionNote = QStringLiteral("  ");
    attach({.tasks = {done}});
    CompletionNoteSection &section = *open(1).completionNoteSection();
    EXPECT_FALSE(section.markdown()->isVisible());
    ASSERT_NE(section.field(), nullptr);
    // Pending events run first, so that an edit begun by a queued event would show in the check
    // below.
    test::drainEvents();
    EXPECT_FALSE(section.field()->isEditing());
    EXPECT_EQ(section.field()->view()->toPlainText(), QStringLiteral("Add a completion note…"));
}

TEST_F(CompletionSection, AClickEditsTheNoteAndLeavingWritesItAndShowsTheMarkdownAgain)
{
    TaskItem done = task(1, TaskStatus::done);
    done.completionNote = QStringLiteral("**Shipped** on Friday");
    attach({.tasks = {done}});
    DetailView &view = open(1);
    CompletionNoteSection &section = *view.completionNoteSection();
    ASSERT_TRUE(section.markdown()->isVisible());
    EXPECT_EQ(section.markdown()->toPlainText(), QStringLiteral("Shipped on Friday"));
    EXPECT_EQ(section.field(), nullptr);

    // A scroll area gets its mouse events through its viewport, so the click is sent there. The
    // point lies on plain text, not on a link, and so asks for editing.
    QTest::mouseClick(section.markdown()->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    // The field is built for the edit, so the wait tests the pointer before using it.
    ASSERT_TRUE(test::waitUntil([&section] { return section.field() != nullptr && section.field()->isEditing(); }, 1s));
    EXPECT_TRUE(section.isEditing());
    EXPECT_FALSE(section.markdown()->isVisible());
    EXPECT_TRUE(section.field()->editor()->hasFocus()) << "the caret is in the editor";
    QTest::keyClicks(section.field()->editor(), QStringLiteral(", early"));
    EXPECT_EQ(store().task(taskId(1))->completionNote, QStringLiteral("**Shipped** on Friday"))
        << "written when editing ends";

    // Moving the focus to another field is what ends the edit; nothing here saves explicitly. The
    // write and the return to Markdown both follow from losing the focus.
    view.titleField()->setFocus(Qt::MouseFocusReason);
    test::drainEvents();
    EXPECT_EQ(store().task(taskId(1))->completionNote, QStringLiteral("**Shipped** on Friday, early"));
    EXPECT_FALSE(section.isEditing());
    EXPECT_TRUE(section.markdown()->isVisible());
    EXPECT_EQ(section.markdown()->toPlainText(), QStringLiteral("Shipped on Friday, early"));
    // The field exists just while it is needed, which is why the test calls section.field() afresh
    // each time and keeps no pointer across the end of an edit.
    EXPECT_EQ(section.field(), nullptr);
}

TEST_F(CompletionSection, ANotesLocalLinkAndPictureOpenAndLoadNothing)
{
    QTemporaryDir folder;
    const QString picture = folder.filePath(QStringLiteral("secret.png"));
    // A real picture is written to disk, so that an empty answer later means the view declined to
    // read it, not that there was no file.
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    TaskItem done = task(1, TaskStatus::done);
    done.completionNote =
        QStringLiteral("[the log](file://%1) and ![a picture](file://%1) and [site](https://example.com)").arg(picture);
    attach({.tasks = {done}});
    DetailView &view = open(1);
    CompletionNoteMarkdown &markdown = *view.completionNoteSection()->markdown();

    // No picture is left in the document: nothing can read its file, and its description shows instead.
    int pictures = 0;
    // In a QTextDocument a picture is a character with an image format, so the formats of the
    // fragments are searched, block by block.
    for (QTextBlock block = markdown.document()->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            pictures += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        }
    }
    EXPECT_EQ(pictures, 0);
    EXPECT_EQ(markdown.toPlainText(), QStringLiteral("the log and a picture and site"));
    // Whatever the view is asked to load comes back empty, in whichever form it comes.
    for (const int type : {int(QTextDocument::ImageResource), int(QTextDocument::HtmlResource),
                           int(QTextDocument::StyleSheetResource), int(QTextDocument::MarkdownResource)}) {
        const QVariant loaded = markdown.loadResource(type, QUrl::fromLocalFile(picture));
        // What counts as empty depends on the type: a null image, a byte array without bytes, or
        // for other types an invalid variant. Testing isValid() alone would not do, since a
        // variant holding a null QImage is itself valid.
        const bool empty = loaded.canConvert<QImage>()       ? loaded.value<QImage>().isNull()
                           : loaded.canConvert<QByteArray>() ? loaded.toByteArray().isEmpty()
                                                             : !loaded.isValid();
        EXPECT_TRUE(empty) << "resource type " << type << " read " << loaded.typeName();
    }

    // The file: link opens nothing; the web link opens.
    for (const QString &anchor : {QStringLiteral("the log"), QStringLiteral("site")}) {
        // One past the first letter puts the cursor inside the link's text instead of on its edge.
        // "site" starts at 26 in the text checked above, so its cursor goes to 27.
        const int at = int(markdown.toPlainText().indexOf(anchor)) + 1;
        QTextCursor cursor(markdown.document());
        cursor.setPosition(at);
        const QRect place = markdown.cursorRect(cursor);
        QTest::mouseClick(markdown.viewport(), Qt::LeftButton, {}, place.center());
    }
    // Both anchors were clicked and one address was recorded, so the click on the file: link left
    // no trace here.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com"))});
    EXPECT_FALSE(view.completionNoteSection()->isEditing()) << "a click on a link is not a click to edit";
}

TEST_F(CompletionSection, NotesLinksOpenOnlyOnTheWeb)
{
    TaskItem item = task(1);
    item.notes = QStringLiteral("see [the file](file:///etc/hosts) or example.com");
    attach({.tasks = {item}});
    DetailView &view = open(1);
    NotesText &notes = *view.notesField()->view();
    for (const QString &anchor : {QStringLiteral("the file"), QStringLiteral("example.com")}) {
        QTextCursor cursor(notes.document());
        cursor.setPosition(int(notes.toPlainText().indexOf(anchor)) + 1);
        QTest::mouseClick(notes.viewport(), Qt::LeftButton, {}, notes.cursorRect(cursor).center());
    }
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://example.com"))});
    EXPECT_FALSE(view.notesField()->isEditing()) << "clicks on links do not start editing";
    // Near the bottom left corner the pointer is clear of both link texts, so this click reaches
    // the notes themselves and starts the edit.
    QTest::mouseClick(notes.viewport(), Qt::LeftButton, {}, QPoint(1, notes.height() - 2));
    EXPECT_TRUE(view.notesField()->isEditing()) << "a click beside them does";
}

} // namespace
} // namespace tandro
