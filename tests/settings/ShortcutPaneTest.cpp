// The Keyboard Shortcuts pane: its sentences (notes, footers, help), and the real pane under keys and clicks on the
// offscreen platform: recording, refusals that keep recording, taking a key from another action, Esc, Backspace,
// the restore and remove buttons, "Restore Defaults" behind its question, and hiding the pane while recording.
#include "settings/ShortcutsPane.h"

#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FakeKeyGrab.h"
#include "ui/HotKeyCenter.h"
#include "ui/SettingsForm.h"
#include "ui/ShortcutField.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using enum ModifierKey;
using Kind = ShortcutRecorder::Input::Kind;

// Space is kept with an empty key text, whereas a letter binding carries its letter, as {45, "n",
// ...} does further down. The modifier stored as control is the one the sentences call Super, and
// a Space press with Qt::MetaModifier is recorded as exactly this value.
const Shortcut SuperSpace{49, QString(), {control}};

// The sentences come from free functions, so this test needs neither a pane nor the fixture. A
// result that tests false means there is no sentence at all, which is different from an empty one.
TEST(ShortcutPaneSentences, FootersNotesAndHelpTexts)
{
    EXPECT_EQ(showHideFooter(SuperSpace),
              QStringLiteral("Works over any app. Super+Space also switches the input source on many desktops — if "
                             "the panel doesn't appear, free it in your desktop's keyboard settings, or record another "
                             "here."));
    EXPECT_EQ(showHideFooter(Shortcut{49, QString(), {option}}), QStringLiteral("Works over any app."))
        << "another modifier with Space is another binding";
    EXPECT_EQ(showHideFooter(std::nullopt),
              QStringLiteral("Off — Tandro doesn't register a shortcut over other apps. Click None to record one."));
    EXPECT_EQ(shortcutGroupFooter(ShortcutGroup::app),
              QStringLiteral("⏎ adds or opens, ↑ ↓ move through the list and esc clears the field — those stay as "
                             "they are."));
    EXPECT_FALSE(shortcutGroupFooter(ShortcutGroup::tasks));
    EXPECT_FALSE(shortcutGroupFooter(ShortcutGroup::navigation));

    EXPECT_EQ(shortcutNoteText(AssignOutcome::tookFrom(ShortcutAction::commandPalette)),
              QStringLiteral("Taken from “Command palette”, which has no shortcut now."));
    // The pane has no wording of its own for a refusal: the note must repeat the store's message
    // for the same problem, so the two cannot drift apart. An assignment that simply succeeded
    // leaves nothing to say.
    const ShortcutProblem typing{ShortcutProblem::Kind::typesOnItsOwn, QString()};
    EXPECT_EQ(shortcutNoteText(AssignOutcome::rejected(typing)), ShortcutStore::problemMessage(typing));
    EXPECT_FALSE(shortcutNoteText(AssignOutcome::saved()));

    // The help names the key that would come back, so it depends on the action's default and not
    // on its present binding; an action that has no default reads "(none)".
    EXPECT_EQ(restoreDefaultHelp(ShortcutAction::newTask), QStringLiteral("Restore the default (Ctrl+N)"));
    EXPECT_EQ(restoreDefaultHelp(ShortcutAction::copyToPrompt), QStringLiteral("Restore the default (none)"));
    EXPECT_EQ(removeShortcutHelp(ShortcutAction::showHide),
              QStringLiteral("Remove the shortcut — Tandro won't register one over other apps"));
    EXPECT_EQ(removeShortcutHelp(ShortcutAction::undo), QStringLiteral("Remove the shortcut"));
}

// Each test gets a store and a hot key center of its own, with test::FakeKeyGrab as the center's
// grab. The pane is not built by the constructor, so a test can prepare things first or place a
// pane in a window of its own.
class ShortcutPane : public ::testing::Test
{
protected:
    ShortcutPane()
    {
        // The callback is empty because the tests only ask whether the hot key is registered, not
        // what pressing it does.
        hotKeys.registerHotKey(SuperSpace, [] {});
        // From here on the store passes the show/hide binding to the hot key center and gets the
        // center's result back. An empty optional stands for no binding. The lambda captures the
        // fixture, which owns both sides and so outlives the hook's use.
        shortcuts.setRegisterGlobal(
            [this](const std::optional<Shortcut> &binding) { return hotKeys.setShortcut(binding); });
    }
    // The pane was built on shortcuts and hotKeys, so it has to go while both still exist.
    ~ShortcutPane() override { pane.reset(); }

    // Keyboard focus follows the active window, so this returns only after waiting for the pane to
    // become active; keys sent earlier could miss their field. The returned reference is to the
    // pane the fixture owns, and a second call would replace it.
    ShortcutsPane &open()
    {
        pane = std::make_unique<ShortcutsPane>(shortcuts, hotKeys);
        pane->resize(560, 540);
        pane->show();
        QApplication::setActiveWindow(pane.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        return *pane;
    }
    ShortcutField *field(ShortcutAction action) const { return pane->row(action).field; }
    // Starts recording as a user does, with a click on the field; the keys that follow go to the
    // same field.
    void record(ShortcutAction action) { QTest::mouseClick(field(action), Qt::LeftButton); }
    // A hidden label counts as no note, whatever text it still holds. isHidden() looks only at the
    // label's own state, so the answer does not depend on the window being on screen.
    QString noteUnder(ShortcutAction action) const
    {
        const TextLabel *note = pane->row(action).note;
        return note->isHidden() ? QString() : note->text();
    }

    // The order of these members matters: the defaults file lies in folder, the store is built on
    // defaults, and the center's grab is built on the grab state. They are destroyed in reverse,
    // so the folder is removed after everything that uses it.
    QTemporaryDir folder;
    DefaultsStore defaults{folder.filePath(QStringLiteral("defaults.json"))};
    ShortcutStore shortcuts{defaults};
    test::FakeKeyGrabState grab;
    HotKeyCenter hotKeys{std::make_unique<test::FakeKeyGrab>(grab)};
    std::unique_ptr<ShortcutsPane> pane;
};

TEST_F(ShortcutPane, NothingChangedShowsDefaultsWithoutRestoreButtons)
{
    open();
    EXPECT_FALSE(pane->restoreAllButton()->isEnabled());
    for (ShortcutAction action : allShortcutActions()) {
        SCOPED_TRACE(title(action).toStdString());
        EXPECT_TRUE(pane->row(action).restore->isHidden());
        // Without overrides the remove button shows exactly where there is a default to remove.
        // copyToPrompt has none, so its button is hidden and its field reads "None".
        EXPECT_EQ(pane->row(action).remove->isHidden(), !defaultShortcut(action).has_value());
        EXPECT_EQ(pane->row(action).title->text(), title(action));
    }
    EXPECT_EQ(field(ShortcutAction::copyToPrompt)->look().text, QStringLiteral("None"));
    EXPECT_EQ(pane->section(ShortcutGroup::anywhere)->footer()->text(), showHideFooter(SuperSpace));
    EXPECT_EQ(pane->section(ShortcutGroup::navigation)->header()->text(), QStringLiteral("Lists and navigation"));
}

TEST_F(ShortcutPane, APlainLetterKeepsRecordingWithItsNoteAndCtrlShiftNIsStored)
{
    open();
    record(ShortcutAction::newTask);
    // recorder().action() holds the action being recorded and is empty when idle.
    // isRecordingShortcut() is asked without any pane, so both must be checked: they have to start
    // and stop together.
    EXPECT_EQ(pane->recorder().action(), ShortcutAction::newTask);
    EXPECT_TRUE(isRecordingShortcut());
    EXPECT_TRUE(field(ShortcutAction::newTask)->look().highlighted);

    QTest::keyClick(field(ShortcutAction::newTask), Qt::Key_A);
    EXPECT_EQ(noteUnder(ShortcutAction::newTask),
              ShortcutStore::problemMessage({ShortcutProblem::Kind::typesOnItsOwn, QString()}));
    EXPECT_EQ(pane->recorder().action(), ShortcutAction::newTask) << "a refusal keeps recording";
    // The refused key must not have reached the store, not even for a moment that leaves an
    // override behind.
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::newTask), defaultShortcut(ShortcutAction::newTask));

    QTest::keyClick(field(ShortcutAction::newTask), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(pane->recorder().action());
    EXPECT_FALSE(isRecordingShortcut());
    // Qt's Control is stored as command, not as control, which is kept for Super. The letter stays
    // in lower case although Shift was held; only the label turns it into "Ctrl+Shift+N".
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::newTask), (Shortcut{45, QStringLiteral("n"), {shift, command}}));
    EXPECT_EQ(field(ShortcutAction::newTask)->look().text, QStringLiteral("Ctrl+Shift+N"));
    EXPECT_TRUE(noteUnder(ShortcutAction::newTask).isEmpty()) << "a stored key clears the note";
    EXPECT_FALSE(pane->row(ShortcutAction::newTask).restore->isHidden());
    EXPECT_TRUE(pane->restoreAllButton()->isEnabled());
}

TEST_F(ShortcutPane, AKeyAnotherActionHoldsIsTakenFromItWithANote)
{
    open();
    record(ShortcutAction::newTask);
    QTest::keyClick(field(ShortcutAction::newTask), Qt::Key_K, Qt::ControlModifier);
    // The expected key is read from the palette's default, because the palette itself no longer
    // holds it by now.
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::newTask), defaultShortcut(ShortcutAction::commandPalette));
    EXPECT_EQ(field(ShortcutAction::commandPalette)->look().text, QStringLiteral("None"));
    EXPECT_EQ(noteUnder(ShortcutAction::newTask),
              QStringLiteral("Taken from “Command palette”, which has no shortcut now."));
    EXPECT_TRUE(noteUnder(ShortcutAction::commandPalette).isEmpty()) << "the note sits under the recorded row only";
    EXPECT_TRUE(pane->row(ShortcutAction::commandPalette).remove->isHidden());
}

TEST_F(ShortcutPane, EscCancelsAndBackspaceClears)
{
    open();
    record(ShortcutAction::find);
    QTest::keyClick(field(ShortcutAction::find), Qt::Key_Escape);
    EXPECT_FALSE(pane->recorder().action());
    // The shortcut alone would not prove a clean cancel: an override equal to the default would
    // look the same. hasOverride() shows that nothing was written.
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::find), defaultShortcut(ShortcutAction::find));
    EXPECT_FALSE(shortcuts.hasOverride(ShortcutAction::find));
    EXPECT_FALSE(pane->note());

    // Backspace ends recording as Esc does, but it stores an explicit "no shortcut". The store
    // thus tells two cases apart: no override, where the default applies, and an override that is
    // empty.
    record(ShortcutAction::find);
    QTest::keyClick(field(ShortcutAction::find), Qt::Key_Backspace);
    EXPECT_FALSE(pane->recorder().action());
    EXPECT_FALSE(shortcuts.shortcut(ShortcutAction::find));
    EXPECT_EQ(field(ShortcutAction::find)->look().text, QStringLiteral("None"));
    EXPECT_TRUE(pane->row(ShortcutAction::find).remove->isHidden());
    EXPECT_FALSE(pane->row(ShortcutAction::find).restore->isHidden()) << "an explicit none is an override";

    // Restoring drops the override, so the default is back and the button that offered it has
    // nothing left to do.
    QTest::mouseClick(pane->row(ShortcutAction::find).restore, Qt::LeftButton);
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::find), defaultShortcut(ShortcutAction::find));
    EXPECT_TRUE(pane->row(ShortcutAction::find).restore->isHidden());
}

TEST_F(ShortcutPane, RemovingShowHideChangesTheFooterAndEveryButtonStopsRecording)
{
    open();
    // Recording runs on one row while the button pressed belongs to another, so the stop cannot
    // come from the clicked row's own field.
    record(ShortcutAction::undo);
    ASSERT_TRUE(pane->recorder().action());
    QTest::mouseClick(pane->row(ShortcutAction::showHide).remove, Qt::LeftButton);
    EXPECT_FALSE(pane->recorder().action()) << "a button stops the recorder first";
    EXPECT_FALSE(shortcuts.shortcut(ShortcutAction::showHide));
    EXPECT_EQ(pane->section(ShortcutGroup::anywhere)->footer()->text(), showHideFooter(std::nullopt));

    record(ShortcutAction::showHide);
    // Recording the key again travels the whole way: the pane stores it, the store's hook hands it
    // to the center, and the footer is worded from the new binding.
    QTest::keyClick(field(ShortcutAction::showHide), Qt::Key_Space, Qt::MetaModifier);
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::showHide), SuperSpace);
    EXPECT_EQ(pane->section(ShortcutGroup::anywhere)->footer()->text(), showHideFooter(SuperSpace));
    EXPECT_TRUE(hotKeys.isRegistered());
}

TEST_F(ShortcutPane, RestoreDefaultsAsksFirstAndPutsEveryBindingBack)
{
    open();
    // Two kinds of override are made, a cleared binding and a changed one, since the restore has
    // to undo both. They go straight to the store while the pane is open, so the enabled button
    // also shows that the pane follows changes it did not make.
    shortcuts.clear(ShortcutAction::undo);
    ASSERT_TRUE(shortcuts.assign(Shortcut{45, QStringLiteral("n"), {shift, command}}, ShortcutAction::newTask) ==
                AssignOutcome::saved());
    ASSERT_TRUE(pane->restoreAllButton()->isEnabled());

    QTest::mouseClick(pane->restoreAllButton(), Qt::LeftButton);
    ConfirmationDialog *dialog = pane->confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), QStringLiteral("Restore every shortcut to its default?"));
    EXPECT_EQ(dialog->informativeText(),
              QStringLiteral("Shortcuts you recorded or cleared go back to the ones Tandro comes with."));
    dialog->cancelButton()->click();
    // The answer may be handled on the event loop, so the events are drained before the store is
    // looked at.
    test::drainEvents();
    EXPECT_FALSE(shortcuts.overrides().empty()) << "Cancel restores nothing";

    QTest::mouseClick(pane->restoreAllButton(), Qt::LeftButton);
    // The pane is asked for its dialog again, because the pointer from the first question may not
    // outlive the Cancel.
    ASSERT_NE(pane->confirmation(), nullptr);
    pane->confirmation()->destructiveButton()->click();
    test::drainEvents();
    EXPECT_TRUE(shortcuts.overrides().empty());
    EXPECT_FALSE(pane->restoreAllButton()->isEnabled());
    EXPECT_EQ(field(ShortcutAction::undo)->look().text, QStringLiteral("Ctrl+Z"));
    EXPECT_FALSE(pane->note());
}

TEST_F(ShortcutPane, HidingThePaneWhileRecordingStopsItAndGivesTheHotKeyBack)
{
    open();
    record(ShortcutAction::showHide);
    EXPECT_TRUE(isRecordingShortcut());
    EXPECT_FALSE(hotKeys.isRegistered()) << "the hot key is given up while its own key may be recorded";
    // No key or button ends the recording here, so hiding has to do it; otherwise the hot key
    // would stay unregistered with no field in sight to finish in.
    pane->hide();
    EXPECT_FALSE(isRecordingShortcut());
    EXPECT_FALSE(pane->recorder().action());
    EXPECT_TRUE(hotKeys.isRegistered());
}

TEST_F(ShortcutPane, ItsSymbolsTakeTheOtherAppearanceWhenTheDesktopFlips)
{
    // In a window, as the settings window holds it.
    QApplication::setPalette(lightPalette());
    // This window is used in place of open(), and the fixture's own pane stays null. The layout
    // makes the pane a child of the window, which is a local and so goes before the store and the
    // center.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *shown = new ShortcutsPane(shortcuts, hotKeys);
    column->addWidget(shown);
    window.resize(560, 540);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    shortcuts.clear(ShortcutAction::undo); // shows its restore button too
    // The lightness of the most opaque pixel of a button's symbol: its ink.
    const auto ink = [](const QToolButton *button) {
        const QImage image = button->icon().pixmap(QSize(14, 14)).toImage();
        // Starts at alpha 0, so any drawn pixel beats it. Taking the most opaque one leaves out
        // the half-transparent edges of the strokes, whose colour says less about the ink.
        QColor most(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > most.alpha()) {
                    most = pixel;
                }
            }
        }
        // Without this check a blank picture would pass as dark ink: the transparent starting
        // colour is black, with lightness 0.
        EXPECT_GT(most.alpha(), 0) << "a symbol is drawn";
        return most.lightness();
    };
    const ShortcutsPane::Row &row = shown->row(ShortcutAction::undo);
    // Lightness runs from 0 to 255. Below 100 counts as dark ink and above 150 as light ink; a
    // grey in between fails in both appearances.
    EXPECT_LT(ink(row.restore), 100);
    EXPECT_LT(ink(row.remove), 100);

    // The desktop turns dark, and back, as the app's appearance applies it; widgets hear of it on the event loop.
    QApplication::setPalette(darkPalette());
    test::drainEvents();
    EXPECT_GT(ink(row.restore), 150);
    EXPECT_GT(ink(row.remove), 150);
    // Going back shows that the symbols follow each change and not just the first. It also leaves
    // the light palette set for whichever test runs next in this process.
    QApplication::setPalette(lightPalette());
    test::drainEvents();
    EXPECT_LT(ink(row.restore), 100);
}

TEST_F(ShortcutPane, EveryControlHasANameAndARoleAndTakesTheKeyboard)
{
    open();
    // With undo cleared, one row shows its restore button, so the loop meets that kind of control
    // as well.
    shortcuts.clear(ShortcutAction::undo);
    for (ShortcutAction action : allShortcutActions()) {
        const ShortcutsPane::Row &row = pane->row(action);
        for (QWidget *control : {static_cast<QWidget *>(row.restore), static_cast<QWidget *>(row.remove),
                                 static_cast<QWidget *>(row.field)}) {
            // Hidden buttons cannot be reached, so only the controls a row really offers have to
            // meet these rules.
            if (control->isHidden()) {
                continue;
            }
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(face, nullptr);
            EXPECT_FALSE(face->text(QAccessible::Name).isEmpty()) << title(action).toStdString();
            EXPECT_EQ(face->role(), QAccessible::Button);
            EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << title(action).toStdString();
        }
    }
    // A symbol-only button has no text to read out, so its help sentence has to serve as the
    // accessible name.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pane->row(ShortcutAction::undo).restore)->text(QAccessible::Name),
              QStringLiteral("Restore the default (Ctrl+Z)"));

    // Space on a focused field starts recording, as a click does.
    field(ShortcutAction::redo)->setFocus();
    QTest::keyClick(field(ShortcutAction::redo), Qt::Key_Space);
    EXPECT_EQ(pane->recorder().action(), ShortcutAction::redo);
    QTest::keyClick(field(ShortcutAction::redo), Qt::Key_Escape);
    EXPECT_FALSE(pane->recorder().action());
}

} // namespace
} // namespace tandro
