// The notes field: list continuation as a table, then the field on real widgets offscreen: the draft and its one
// write, live mode, an outside change while editing, the placeholder, starting to edit once, and the writes on focus
// loss, on the window's and on the application's deactivation; the text's wrap after its heights were asked while
// hidden.
#include "detail/NotesField.h"
#include "detail/NotesText.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace tandro {
namespace {

TEST(NotesFieldContinueList, ContinuesAndEndsListsOnReturnAtTheEnd)
{
    struct Case
    {
        const char *name;
        const char *old;
        const char *edited;
        // No value means the edit is left as typed, which is not the same as an empty string: the
        // lone bullet row expects a rewrite that leaves no text at all.
        std::optional<const char *> result;
    };
    // Each row is the text before and after one edit. For "1. one" the edit adds a line feed at
    // the very end, so the result goes on with "2. ". For "- a\n- " the last line is a bare
    // marker: the marker goes, and so does the line feed that Return added, leaving "- a\n" with
    // an empty last line. The final row feeds a rewrite back in as if it were an edit and expects
    // no value, so one rewrite can't set off another.
    const Case cases[] = {
        {"continues a bullet", "- milk", "- milk\n", "- milk\n- "},
        {"continues a star with its indentation", "intro\n  * eggs", "intro\n  * eggs\n", "intro\n  * eggs\n  * "},
        {"continues a tab-indented dot", "\t• tea", "\t• tea\n", "\t• tea\n\t• "},
        {"counts on with a full stop", "1. one", "1. one\n", "1. one\n2. "},
        {"counts on with a closing bracket", "1) one", "1) one\n", "1) one\n2) "},
        {"ends on a bare bullet", "- a\n- ", "- a\n- \n", "- a\n"},
        {"ends on a bare number", "1. a\n2.", "1. a\n2.\n", "1. a\n"},
        {"ends on a lone bullet as the only line", "-", "-\n", ""},
        {"Return in the middle of the text", "- ab", "- a\nb", std::nullopt},
        {"Return after a line that is no list line", "plain", "plain\n", std::nullopt},
        {"pasted text ending in a line feed", "- a", "- a\nb\n", std::nullopt},
        {"a pasted lone line feed at the start", "- a", "\n- a", std::nullopt},
        {"typing a letter", "- a", "- ab", std::nullopt},
        {"deleting", "- a\n", "- a", std::nullopt},
        {"the rewrite itself does not qualify", "- a\n", "- a\n- ", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> result =
            NotesField::continueList(QString::fromUtf8(c.old), QString::fromUtf8(c.edited));
        if (c.result) {
            // The check must come before the dereference, because reading an empty optional is
            // undefined. When it fails it leaves the whole test, so the rows after it don't run.
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, QString::fromUtf8(*c.result));
        } else {
            EXPECT_EQ(result, std::nullopt);
        }
    }
}

// A window with the field above a line edit that can take the focus away.
class NotesFieldWidget : public ::testing::Test
{
protected:
    // The field doesn't own its text: it reads `text` through the first callback and hands changes
    // to the second, which stores them and records each in `writes`. A test that assigns `text`
    // itself therefore plays an outside change, which leaves no trace in `writes`.
    void make(const QString &stored, bool startsEditing, bool live)
    {
        text = stored;
        window = std::make_unique<QWidget>();
        window->resize(400, 500);
        auto *layout = new QVBoxLayout(window.get());
        field = new NotesField(
            {[this] { return text; },
             [this](const QString &written) {
                 text = written;
                 writes.append(written);
             }},
            QStringLiteral("Notes"), startsEditing, live, [this](bool editing) { reported.append(editing); },
            window.get());
        layout->addWidget(field);
        other = new QLineEdit(window.get());
        layout->addWidget(other);
        layout->addStretch();
    }
    // The window has to be active before widgets in it can hold the keyboard focus. The assertion
    // returns only from this helper, so a test still goes on after it fails here.
    void showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Scroll areas get their mouse events on the viewport, so the tests pass the view's viewport
    // here and not the view itself.
    void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }
    // The keys go straight to the editor whichever widget has the focus, so typing proves nothing
    // about focus; the tests that care ask hasFocus() themselves.
    void type(const QString &keys) { QTest::keyClicks(field->editor(), keys); }
    // Moving the focus to the line edit is what ends editing; the drain then lets events posted on
    // the way arrive before a test looks at the outcome.
    void leave()
    {
        other->setFocus(Qt::TabFocusReason);
        test::drainEvents();
    }

    QString text;
    QStringList writes;
    QList<bool> reported;
    // Declared after the text and both lists, so it is destroyed before them. A field that is
    // still editing when the window goes writes its draft from its destructor, and the callbacks
    // then still find those members alive.
    std::unique_ptr<QWidget> window;
    NotesField *field = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(NotesFieldWidget, AnUnchangedDraftWritesNothingAndAChangedOneWritesOnce)
{
    make(QStringLiteral("first"), false, false);
    showActive();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(field->view()->text(), QStringLiteral("first"));

    click(field->view()->viewport());
    ASSERT_TRUE(field->isEditing());
    EXPECT_TRUE(field->editor()->hasFocus());
    // The whole list is compared, so a second report of the same state would fail as well as a
    // missing one.
    EXPECT_EQ(reported, QList<bool>{true});
    leave();
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(writes.isEmpty()) << "nothing typed, nothing written";
    EXPECT_EQ(reported, QList<bool>({true, false}));

    click(field->view()->viewport());
    // The click landed near the view's left edge, yet the words are expected after "first":
    // editing starts with the caret at the end of the text.
    type(QStringLiteral(" and more"));
    EXPECT_TRUE(writes.isEmpty()) << "a draft is written when editing ends";
    EXPECT_EQ(field->editedValue(), QStringLiteral("first and more"));
    leave();
    EXPECT_EQ(writes, QStringList{QStringLiteral("first and more")});
    EXPECT_EQ(field->view()->text(), QStringLiteral("first and more"));
}

TEST_F(NotesFieldWidget, LiveModeWritesEveryKeystrokeAndItsCommitNothing)
{
    make(QString(), true, true);
    showActive();
    ASSERT_TRUE(field->isEditing());
    type(QStringLiteral("ok"));
    // Each write carries the whole text so far, not just the new letter.
    EXPECT_EQ(writes, QStringList({QStringLiteral("o"), QStringLiteral("ok")}));
    // The last keystroke has already been written, so the commit finds no difference between draft
    // and stored text. Leaving the field below is held to the same count of two.
    field->commit();
    EXPECT_EQ(writes.size(), 2);
    leave();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(writes.size(), 2);
    EXPECT_EQ(reported, QList<bool>({true, false})) << "live mode reports the end of editing too";
}

TEST_F(NotesFieldWidget, AnOutsideChangeWhileEditingIsNotShownAndWinsOnlyOverAnUntouchedDraft)
{
    make(QStringLiteral("mine"), false, false);
    showActive();
    click(field->view()->viewport());
    // Set behind the field's back, so the field can learn of it only through refresh().
    text = QStringLiteral("from elsewhere");
    field->refresh();
    EXPECT_EQ(field->editor()->toPlainText(), QStringLiteral("mine")) << "the draft stays in the editor";
    leave();
    // The draft is still "mine", as it was when editing began, so it counts as untouched and isn't
    // written. The view then reads the outside text afresh.
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(text, QStringLiteral("from elsewhere"));
    EXPECT_EQ(field->view()->text(), QStringLiteral("from elsewhere"));

    click(field->view()->viewport());
    text = QStringLiteral("again elsewhere");
    field->refresh();
    // This round's draft began as "from elsewhere", and the exclamation mark makes it a changed
    // one. It is written whole, and "again elsewhere" is lost.
    type(QStringLiteral("!"));
    leave();
    EXPECT_EQ(writes, QStringList{QStringLiteral("from elsewhere!")}) << "a changed draft replaces the outside change";
}

TEST_F(NotesFieldWidget, ABlankTextShowsThePlaceholderAndAClickEditsItsWhiteSpace)
{
    for (const QString &blank : {QString(), QStringLiteral("  \n\t ")}) {
        SCOPED_TRACE(blank.toStdString());
        make(blank, false, false);
        showActive();
        EXPECT_TRUE(field->view()->showsPlaceholder());
        // The placeholder is real text in the view's document, so reading the view gives "Notes"
        // while the stored text stays blank. The editor must start from the stored text, or the
        // placeholder would end up in the note.
        EXPECT_EQ(field->view()->toPlainText(), QStringLiteral("Notes"));
        click(field->view()->viewport());
        ASSERT_TRUE(field->isEditing());
        EXPECT_EQ(field->editor()->toPlainText(), blank);
        // The old window goes before the next round sets `text`; otherwise a draft written by the
        // old field as it is destroyed could land on the new round's text.
        window.reset();
    }
}

TEST_F(NotesFieldWidget, StartsEditingOnlyTheFirstTimeItShows)
{
    make(QStringLiteral("note"), true, false);
    EXPECT_FALSE(field->isEditing()) << "not before it shows";
    showActive();
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->hasStarted());
    leave();
    ASSERT_FALSE(field->isEditing());
    // Only the field is hidden and shown here, while its window stays up, which gives the field a
    // second show to react to.
    field->hide();
    field->show();
    EXPECT_FALSE(field->isEditing()) << "once per field";
    EXPECT_EQ(reported, QList<bool>({true, false}));
}

TEST_F(NotesFieldWidget, AnEditRequestStartsEditingOrTakesTheKeyboard)
{
    make(QStringLiteral("note"), false, false);
    showActive();
    field->setEditRequest(1);
    ASSERT_TRUE(field->isEditing());
    other->setFocus(Qt::OtherFocusReason); // ends editing
    ASSERT_FALSE(field->isEditing());
    // A request is recognised by its value having changed. That editing ended in between doesn't
    // reset the remembered value, so 1 after 1 is ignored and 2 starts editing again.
    field->setEditRequest(1);
    EXPECT_FALSE(field->isEditing()) << "the same value asks for nothing";
    field->setEditRequest(2);
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(field->editor()->hasFocus());
}

TEST_F(NotesFieldWidget, TheWindowOrTheAppGoingInactiveWritesAndEditingGoesOn)
{
    make(QStringLiteral("a"), false, false);
    showActive();
    click(field->view()->viewport());
    type(QStringLiteral("b"));

    // A second top-level window takes the activation, which is a different case from the focus
    // moving within the window: there editing ends, here it goes on.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    EXPECT_EQ(writes, QStringList{QStringLiteral("ab")});
    EXPECT_TRUE(field->isEditing()) << "editing goes on in an inactive window";

    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    field->editor()->setFocus();
    type(QStringLiteral("c"));
    // The signal is emitted by hand, so the application's deactivation is tested without the
    // platform taking part and while the window itself stays active.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(writes, QStringList({QStringLiteral("ab"), QStringLiteral("abc")}));
    EXPECT_TRUE(field->isEditing());
    leave();
    // Each write becomes the new point of comparison: after "abc" was written, leaving finds the
    // draft equal to it and adds no third write.
    EXPECT_EQ(writes.size(), 2) << "nothing new to write";
}

TEST_F(NotesFieldWidget, ReturnContinuesAListAndEndsItOnABareMarker)
{
    make(QStringLiteral("1) one"), false, false);
    showActive();
    click(field->view()->viewport());
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(field->editedValue(), QStringLiteral("1) one\n2) "));
    type(QStringLiteral("two"));
    QTest::keyClick(field->editor(), Qt::Key_Return);
    // The Return before this one turned "2) two" into a new line "3) ". This one meets that bare
    // marker and takes it away.
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(field->editedValue(), QStringLiteral("1) one\n2) two\n")) << "the bare marker goes, the line stays";

    field->editor()->moveCursor(QTextCursor::Start);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    EXPECT_EQ(field->editedValue(), QStringLiteral("\n1) one\n2) two\n")) << "Return elsewhere only breaks the line";
    // The first undo takes back the line break at the start. The second takes back only the
    // marker's removal, so the text returns to the moment after Return's own line feed and before
    // the rewrite: "3) " followed by an empty line.
    field->editor()->undo();
    field->editor()->undo();
    EXPECT_EQ(field->editedValue(), QStringLiteral("1) one\n2) two\n3) \n"))
        << "the rewrite is an undo step of its own";
}

TEST_F(NotesFieldWidget, TheEditorGrowsToItsLimitThenScrolls)
{
    make(QStringLiteral("one line"), false, false);
    showActive();
    click(field->view()->viewport());
    const int oneLine = field->editor()->height();
    EXPECT_LT(oneLine, 40);
    QTest::keyClick(field->editor(), Qt::Key_Return);
    type(QStringLiteral("second"));
    EXPECT_GT(field->editor()->height(), oneLine);
    // Far more lines than the limit holds, so the height must stop exactly at the maximum and the
    // rest must be reachable by the scroll bar.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(field->editor(), Qt::Key_Return);
        type(QStringLiteral("more"));
    }
    EXPECT_EQ(field->editor()->height(), NotesField::MaximumEditorHeight);
    EXPECT_GT(field->editor()->verticalScrollBar()->maximum(), 0) << "beyond the limit it scrolls";
}

TEST_F(NotesFieldWidget, TheTextWrapsAtTheViewsWidthAfterHeightsAskedWhileHidden)
{
    make(QStringLiteral("Words enough to wrap on a narrow view, line after line after line. ").repeated(6), false,
         false);
    NotesText &view = *field->view();
    // Asking for a height at some width can mean laying the text out at that width. The first
    // condition fails if such a width stays behind in the document, the second if the text is
    // taller than the space it is shown in.
    const auto wrapsAtItsWidth = [&view] {
        return view.document()->textWidth() == view.viewport()->width() &&
               view.document()->size().height() <= view.viewport()->height();
    };
    // As layouts ask while the window comes up.
    const int narrow = view.heightForWidth(60);
    showActive();
    EXPECT_TRUE(wrapsAtItsWidth()) << "shown the first time";
    EXPECT_GT(narrow, view.height());

    // Shown again at the same size, the view gets no resize that would lay its text out again.
    window->hide();
    EXPECT_GT(view.heightForWidth(70), view.height());
    window->show();
    EXPECT_TRUE(wrapsAtItsWidth()) << "shown again";
}

TEST_F(NotesFieldWidget, AFieldThatGoesWhileEditingKeepsTheDraft)
{
    make(QStringLiteral("kept"), false, false);
    showActive();
    click(field->view()->viewport());
    type(QStringLiteral(" safe"));
    // Deleting the field also takes it out of its parent's children, so the window won't delete it
    // again. The pointer dangles from here on, and only the fixture's own lists may be read.
    delete field;
    EXPECT_EQ(writes, QStringList{QStringLiteral("kept safe")});
}

} // namespace
} // namespace tandro
