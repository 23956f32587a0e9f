// The panel's key router, one built key event at a time, each as the press and as the shortcut override that
// announces it: what is in front of the list decides (a notice, a screen's interceptor, another page than the
// workspace, a shortcut being recorded, the palette, the completion-note card, an open task with its composer and
// Ctrl+V, analytics), then the list's bound actions and its plain keys; a menu or dialog over the panel keeps its own
// keys.
#include "TestPanelHost.h"
#include "WorkspaceFixture.h"

#include "ui/Popover.h"
#include "ui/ShortcutStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tandro {
namespace {

using test::idOf;
using test::numberedTask;
using test::taskNumber;

// Builds a notice with a new random id on each call. The notice cases only ask whether a notice is
// still set after the key, so its wording plays no part in them.
WorkspaceController::Notice someNotice()
{
    return WorkspaceController::Notice{QUuid::createUuid(),
                                       QStringLiteral("Select One Task"),
                                       QStringLiteral("Complete with Note works on one task at a time."),
                                       std::nullopt,
                                       {}};
}

// Holds the state that the router reads from outside the controller: stored bindings, the
// recording flag, the clipboard, the focus inside the panel and the active window. The table calls
// reset() before each case's setup, so a case can disturb any of these without the next one seeing
// it.
class KeyRouter : public test::WorkspaceFixture
{
protected:
    // Initialisation follows the order of the member declarations below, not of this list. Both
    // widgets become children of the panel's widget, so that a case can move the focus from the
    // field to the button without leaving the window.
    KeyRouter()
        : defaults(defaultsFolder.filePath(QStringLiteral("bindings.json")))
        , shortcuts(defaults)
        , field(new QLineEdit(panel.panelWidget()))
        , button(new QPushButton(QStringLiteral("Back"), panel.panelWidget()))
    {
        controller.setShortcutStore(&shortcuts);
        // The QFile is a local, so its destructor closes it when the constructor ends and the
        // bytes are on disk before copyFiles() hands out the path.
        QFile file(files.filePath(QStringLiteral("notes.txt")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes");
    }
    // The recording flag is set without any controller and the clipboard belongs to the
    // application, so both would outlast the fixture and reach the next test.
    ~KeyRouter() override
    {
        setRecordingShortcut(false);
        QGuiApplication::clipboard()->clear();
    }

    // Todo tasks 1 to 3 and task 4, which repeats, in the Active list under one header; completion notes on; the
    // panel in front with the caret in its field, the cursor on task 1.
    void reset()
    {
        // An empty function takes the interceptor away. The one that records keys refers to a
        // local list of the test body by reference, so it must be gone before that list is.
        controller.setKeyInterceptor({});
        // Puts the fixture's own bindings back after a case that used bindStored(). It also takes
        // the controller off `stored` before a second bindStored() replaces and deletes that
        // object.
        controller.setShortcutStore(&shortcuts);
        controller.setShowsWorkspace(true);
        setRecordingShortcut(false);
        // Nothing else in reset() names the open task, the card, the palette, the notice or the
        // search, so a fresh start for them rests on letting the old store go and attaching a new
        // one.
        controller.attachStore(std::nullopt);
        attach({{numberedTask(1), numberedTask(2), numberedTask(3), test::repeating(numberedTask(4))},
                {},
                {},
                test::settingsWith(true, true)});
        // Has to follow attach(), because it is built on the store that attach() has just put in
        // place. A new object also starts without the uploads of the case before.
        uploads = std::make_unique<test::StartedUploads>(store());
        // Files left by a paste case would otherwise still be there for the next Ctrl+V.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(panel.showActive());
        // Clearing the field drops its selection with its text, which matters because Ctrl+X is
        // decided by whether text is selected. The focus has to be set again since some cases
        // leave it on the button.
        field->clear();
        field->setFocus();
    }
    void copyFiles()
    {
        // Not a leak: the clipboard takes ownership of the mime data in setMimeData().
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(files.filePath(QStringLiteral("notes.txt")))});
        QGuiApplication::clipboard()->setMimeData(data);
    }
    // `other` has no parent, so it is a window of its own and takes the active state from the
    // panel. It stays shown afterwards; the showActive() in reset() is what brings the panel back
    // in front.
    void activateOtherWindow()
    {
        other.show();
        other.activateWindow();
        // Activation is granted by the window system some time after the request, so the case must
        // wait for it or the panel could still be the active window when the key arrives.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    }
    // Bindings as stored by an earlier version, which the recorder would refuse today.
    void bindStored(ShortcutAction action, const Shortcut &shortcut)
    {
        // Writes the binding straight into the defaults, past the recorder's checks. The key
        // exists only while the new store is being built, so that store has to read it in its
        // constructor, and nothing stays behind in the shared defaults.
        defaults.setValue(ShortcutStore::DefaultsKey, ShortcutStore::encode({{action, shortcut}}));
        stored = std::make_unique<ShortcutStore>(defaults);
        defaults.remove(ShortcutStore::DefaultsKey);
        controller.setShortcutStore(stored.get());
    }
    // The task ids from top to bottom. Header rows are told apart by the "h-" prefix of their id
    // and dropped, so after reset() the result has four entries: tasks 1, 2, 3 and 4.
    QStringList taskOrder() const
    {
        QStringList ids = shownIds();
        ids.removeIf([](const QString &id) { return id.startsWith(QLatin1StringView("h-")); });
        return ids;
    }

    // Must stay above `shortcuts`, which is constructed from it, just as `panel` must stay above
    // `field` and `button`.
    DefaultsStore defaults;
    ShortcutStore shortcuts;
    // Empty until bindStored() fills it. The controller gets only a raw pointer to it, so it has
    // to live as long as it is installed.
    std::unique_ptr<ShortcutStore> stored;
    std::unique_ptr<test::StartedUploads> uploads;
    // The menu, the popover and the dialog are members because a case's setup opens them and its
    // check closes them, with the key handled in between.
    std::unique_ptr<QMenu> menu;
    std::unique_ptr<Popover> popover;
    // Its parent is the panel's widget, so a parent and a unique_ptr both lay claim to it.
    // Resetting the pointer in the check settles that, as a deleted child takes itself off its
    // parent's list.
    std::unique_ptr<QDialog> dialog;
    test::TestPanelHost panel;
    QLineEdit *field;    // in the panel, as the search field is
    QPushButton *button; // in the panel, as a control of a screen over the list is
    QWidget other;
    QTemporaryDir files;
};

// Runs one table twice, with the same expected answer and the same check for both event types. The
// override therefore already carries out the action and does not merely claim the key: a lone
// override of Down moves the cursor from 0 to 1, just as a lone press does.
TEST_F(KeyRouter, EveryRuleForThePressAndItsOverride)
{
    using enum TaskStatus;
    // The text is what the key would type. It is given for letters and Space and left empty for
    // keys such as Escape or Down.
    const auto key = [](int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const char *text = "") {
        return std::tuple{qtKey, modifiers, QString::fromUtf8(text)};
    };
    const auto none = [] {};
    struct Case
    {
        const char *name;
        std::function<void()> setup;
        std::tuple<int, Qt::KeyboardModifiers, QString> key;
        // What handleKeyDown() must return. The checks that go with false look for the absence of
        // the effect the key would have had in the list.
        bool consumed;
        // Also the place where a case closes the window it opened, since reset() does not do that.
        std::function<void()> check;
    };
    // Declared before the table because the interceptor case captures it by reference. It is
    // emptied before each case, so one key gives a list of exactly one entry.
    QList<int> intercepted;
    const Case cases[] = {
        // A menu or a dialog over the panel has its own keys.
        {"a menu open over the panel: Down",
         [&] {
             menu = std::make_unique<QMenu>();
             menu->addAction(QStringLiteral("Delete"));
             // popup() returns at once, whereas exec() would block here until the menu closed and
             // the key could never be sent.
             menu->popup(QPoint(10, 10));
         },
         key(Qt::Key_Down), false,
         [&] {
             EXPECT_EQ(controller.selectedIndex(), 0);
             menu.reset();
         }},
        {"a popover open over the panel: Down",
         [&] {
             popover = std::make_unique<Popover>();
             new QPushButton(QStringLiteral("Choice"), popover.get());
             popover->open(nullptr, QPoint(10, 10));
             // This case needs the popover to be the active window; the next one covers the moment
             // before that.
             ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == popover.get(); }));
         },
         key(Qt::Key_Down), false,
         [&] {
             EXPECT_EQ(controller.selectedIndex(), 0);
             popover.reset();
         }},
        // From the moment it shows: the desktop hands its window the keys a moment later.
        {"a popover just shown over the open task: Escape",
         [&] {
             controller.setEditingTask(taskNumber(1));
             // The popover is a child of a panel button here, unlike the one above, which has no
             // parent.
             popover = std::make_unique<Popover>(button);
             new QPushButton(QStringLiteral("Choice"), popover.get());
             popover->open(button, QPoint(10, 10));
             // Guards the premise of the case. If the popover were already active, this would only
             // repeat the case above and prove nothing about the gap before activation.
             ASSERT_NE(QApplication::activeWindow(), popover.get()) << "it must not have the keys yet";
         },
         key(Qt::Key_Escape), false,
         [&] {
             EXPECT_EQ(controller.editingTask(), taskNumber(1)) << "the task stays open";
             popover.reset();
         }},
        {"a dialog over the panel: Return",
         [&] {
             dialog = std::make_unique<QDialog>(panel.panelWidget());
             dialog->setWindowModality(Qt::WindowModal);
             // show() does not block as exec() would, and the modality limits the dialog's hold to
             // its parent window.
             dialog->show();
         },
         key(Qt::Key_Return), false,
         [&] {
             // Return in the list opens task 1, so no open task means that the key did not get
             // through to the list.
             EXPECT_FALSE(controller.editingTask());
             dialog.reset();
         }},
        // Without a Store the panel shows sign-in or the onboarding, whose fields and buttons take every key.
        {"no Store: Tab", [&] { controller.attachStore(std::nullopt); }, key(Qt::Key_Tab), false,
         [&] { EXPECT_EQ(controller.store(), nullptr); }},
        {"no Store: Space", [&] { controller.attachStore(std::nullopt); }, key(Qt::Key_Space, Qt::NoModifier, " "),
         false, none},
        {"no Store: Return", [&] { controller.attachStore(std::nullopt); }, key(Qt::Key_Return), false,
         [&] { EXPECT_FALSE(controller.editingTask()); }},
        // A notice takes no key.
        {"notice: Escape", [&] { controller.setNotice(someNotice()); }, key(Qt::Key_Escape), false,
         [&] { EXPECT_TRUE(controller.notice()); }},
        {"notice: Return", [&] { controller.setNotice(someNotice()); }, key(Qt::Key_Return), false,
         [&] { EXPECT_FALSE(controller.editingTask()); }},
        // An interceptor answers for everything behind it.
        {"interceptor before recording, palette, card and open task",
         [&] {
             // Four layers wait behind the interceptor, and on their own two of them would act on
             // Escape: the card would close, and so would the open task. Both still being there
             // afterwards shows that the interceptor was asked first.
             setRecordingShortcut(true);
             controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions));
             controller.setNotingCompletion(taskNumber(1));
             controller.setEditingTask(taskNumber(1));
             controller.setKeyInterceptor([&](QKeyEvent *event) {
                 intercepted.append(event->key());
                 return true;
             });
         },
         key(Qt::Key_Escape), true,
         [&] {
             EXPECT_EQ(intercepted, QList<int>{Qt::Key_Escape});
             EXPECT_EQ(controller.notingCompletion(), taskNumber(1));
             EXPECT_EQ(controller.editingTask(), taskNumber(1));
         }},
        {"interceptor answering no", [&] { controller.setKeyInterceptor([](QKeyEvent *) { return false; }); },
         key(Qt::Key_Down), false, [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"recording a shortcut: Down", [] { setRecordingShortcut(true); }, key(Qt::Key_Down), false,
         [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"palette: Down", [&] { controller.setPalette(PaletteMode::of(PaletteMode::Kind::actions)); },
         key(Qt::Key_Down), false, [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        // The completion-note card.
        {"card: Escape closes it", [&] { controller.setNotingCompletion(taskNumber(1)); }, key(Qt::Key_Escape), true,
         [&] { EXPECT_FALSE(controller.notingCompletion()); }},
        {"card: Return", [&] { controller.setNotingCompletion(taskNumber(1)); }, key(Qt::Key_Return), false,
         [&] {
             // The card stays and the list beneath does not open task 1, so Return is left alone
             // by both.
             EXPECT_EQ(controller.notingCompletion(), taskNumber(1));
             EXPECT_FALSE(controller.editingTask());
         }},
        {"card of a task gone: the list has the keys", [&] { controller.setNotingCompletion(taskNumber(99)); },
         key(Qt::Key_Down), true, [&] { EXPECT_EQ(controller.selectedIndex(), 1); }},
        // A task open in the detail.
        {"open task: Escape closes the composer first",
         [&] {
             controller.setEditingTask(taskNumber(1));
             // A random id will do, because the case only asks whether a composer is set.
             controller.setDelegateComposer(QUuid::createUuid());
         },
         key(Qt::Key_Escape), true,
         [&] {
             EXPECT_FALSE(controller.delegateComposer());
             EXPECT_EQ(controller.editingTask(), taskNumber(1));
         }},
        {"open task: Escape closes the task", [&] { controller.setEditingTask(taskNumber(1)); }, key(Qt::Key_Escape),
         true, [&] { EXPECT_FALSE(controller.editingTask()); }},
        {"open task: Down", [&] { controller.setEditingTask(taskNumber(1)); }, key(Qt::Key_Down), false,
         [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"open task: Ctrl+Return completes the open task", [&] { controller.setEditingTask(taskNumber(2)); },
         key(Qt::Key_Return, Qt::ControlModifier), true,
         [&] {
             // The open task is 2 while the cursor is still on task 1, so the two statuses tell
             // which of them the action went to.
             EXPECT_EQ(statusOf(2), done);
             EXPECT_EQ(statusOf(1), todo);
         }},
        {"open task: Ctrl+K", [&] { controller.setEditingTask(taskNumber(1)); }, key(Qt::Key_K, Qt::ControlModifier),
         true, [&] { EXPECT_EQ(controller.palette(), PaletteMode::of(PaletteMode::Kind::actions)); }},
        {"open task: Ctrl+V of copied files",
         [&] {
             controller.setEditingTask(taskNumber(1));
             copyFiles();
         },
         key(Qt::Key_V, Qt::ControlModifier), true, [&] { EXPECT_EQ(uploads->of(taskNumber(1)).size(), 1); }},
        {"open task: Ctrl+V of text",
         [&] {
             controller.setEditingTask(taskNumber(1));
             // With only text on the clipboard there is nothing to upload, and the unconsumed key
             // is left for an ordinary paste.
             QGuiApplication::clipboard()->setText(QStringLiteral("milk"));
         },
         key(Qt::Key_V, Qt::ControlModifier), false, [&] { EXPECT_TRUE(uploads->of(taskNumber(1)).isEmpty()); }},
        {"open task: Ctrl+V of files in another window",
         [&] {
             controller.setEditingTask(taskNumber(1));
             // The open task and the clipboard are the same as in the case that uploads; only the
             // active window differs, so that alone decides.
             copyFiles();
             activateOtherWindow();
         },
         key(Qt::Key_V, Qt::ControlModifier), false, [&] { EXPECT_TRUE(uploads->of(taskNumber(1)).isEmpty()); }},
        {"open task: Shift+Ctrl+V of files",
         [&] {
             controller.setEditingTask(taskNumber(1));
             copyFiles();
         },
         key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier), false,
         [&] { EXPECT_TRUE(uploads->of(taskNumber(1)).isEmpty()); }},
        {"open task: Ctrl+Z is the text's",
         [&] {
             controller.toggleDone();
             controller.setEditingTask(taskNumber(2));
         },
         key(Qt::Key_Z, Qt::ControlModifier), false, [&] { EXPECT_EQ(statusOf(1), done); }},
        // Analytics.
        {"analytics: A", [&] { controller.setShowsAnalytics(true); }, key(Qt::Key_A, Qt::NoModifier, "a"), true,
         [&] { EXPECT_TRUE(controller.showsAnalytics()); }},
        {"analytics: Ctrl+R", [&] { controller.setShowsAnalytics(true); }, key(Qt::Key_R, Qt::ControlModifier), false,
         [&] { EXPECT_TRUE(controller.showsAnalytics()); }},
        {"analytics: Escape leaves", [&] { controller.setShowsAnalytics(true); }, key(Qt::Key_Escape), true,
         [&] { EXPECT_FALSE(controller.showsAnalytics()); }},
        // The screen's own controls take the keys that walk and press them; a letter there types nothing anywhere.
        {"analytics: Tab on a control of the screen",
         [&] {
             controller.setShowsAnalytics(true);
             // The focus on the button is what makes the difference. A Tab that reached the list
             // would move the filter from Active to Backlog.
             button->setFocus();
         },
         key(Qt::Key_Tab), false, [&] { EXPECT_EQ(controller.filter(), TaskFilter::active()); }},
        {"analytics: Down on a control of the screen",
         [&] {
             controller.setShowsAnalytics(true);
             button->setFocus();
         },
         key(Qt::Key_Down), false, [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"analytics: Space on a control of the screen",
         [&] {
             controller.setShowsAnalytics(true);
             button->setFocus();
         },
         key(Qt::Key_Space, Qt::NoModifier, " "), false, [&] { EXPECT_TRUE(controller.showsAnalytics()); }},
        {"analytics: Return on a control of the screen",
         [&] {
             controller.setShowsAnalytics(true);
             button->setFocus();
         },
         key(Qt::Key_Return), false, [&] { EXPECT_FALSE(controller.editingTask()); }},
        {"analytics: A on a control of the screen",
         [&] {
             // With the caret in the field the same letter is consumed on this screen; with the
             // focus on a button it is not.
             controller.setShowsAnalytics(true);
             button->setFocus();
         },
         key(Qt::Key_A, Qt::NoModifier, "a"), false, [&] { EXPECT_TRUE(controller.showsAnalytics()); }},
        // Another page than the workspace over the attached Store: its controls take every key.
        {"another page: Return", [&] { controller.setShowsWorkspace(false); }, key(Qt::Key_Return), false,
         [&] { EXPECT_FALSE(controller.editingTask()); }},
        {"another page: Ctrl+X", [&] { controller.setShowsWorkspace(false); }, key(Qt::Key_X, Qt::ControlModifier),
         false, [&] { EXPECT_TRUE(store().task(taskNumber(1))); }},
        {"another page: Ctrl+Z",
         [&] {
             // Gives the store something to undo. Five tasks afterwards mean the step was left
             // alone, where an undo would leave four.
             controller.addTask(QStringLiteral("Added"));
             controller.setShowsWorkspace(false);
         },
         key(Qt::Key_Z, Qt::ControlModifier), false, [&] { EXPECT_EQ(taskOrder().size(), 5); }},
        {"another page: Tab", [&] { controller.setShowsWorkspace(false); }, key(Qt::Key_Tab), false,
         [&] { EXPECT_EQ(controller.filter(), TaskFilter::active()); }},
        {"another page: Down", [&] { controller.setShowsWorkspace(false); }, key(Qt::Key_Down), false,
         [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"another page: Ctrl+Return", [&] { controller.setShowsWorkspace(false); },
         key(Qt::Key_Return, Qt::ControlModifier), false, [&] { EXPECT_EQ(statusOf(1), TaskStatus::todo); }},
        // The list's bound actions.
        {"list: Ctrl+Return", none, key(Qt::Key_Return, Qt::ControlModifier), true,
         [&] { EXPECT_EQ(statusOf(1), done); }},
        {"list: Shift+Return on a task that does not repeat", none, key(Qt::Key_Return, Qt::ShiftModifier), true,
         [&] {
             // One key does two things here: it completes the task and opens the note card for it.
             // The repeating task in the next case gets neither and is opened instead.
             EXPECT_EQ(statusOf(1), done);
             EXPECT_EQ(controller.notingCompletion(), taskNumber(1));
         }},
        {"list: Shift+Return on a repeating task opens it", [&] { controller.selectRow(idOf(4)); },
         key(Qt::Key_Return, Qt::ShiftModifier), true,
         [&] {
             EXPECT_EQ(controller.editingTask(), taskNumber(4));
             EXPECT_FALSE(controller.notingCompletion());
             EXPECT_EQ(statusOf(4), todo);
         }},
        {"list: Alt+Down moves the task", none, key(Qt::Key_Down, Qt::AltModifier), true,
         [&] {
             // The order goes from 1, 2, 3, 4 to 2, 1, 3, 4. The cursor is compared by id because
             // it has to travel with the moved task rather than stay at its old position.
             EXPECT_EQ(taskOrder(), QStringList({idOf(2), idOf(1), idOf(3), idOf(4)}));
             EXPECT_EQ(controller.selectedRow()->id(), idOf(1));
         }},
        {"list: Alt+Up moves the task", [&] { controller.selectRow(idOf(3)); }, key(Qt::Key_Up, Qt::AltModifier), true,
         [&] {
             EXPECT_EQ(taskOrder(), QStringList({idOf(1), idOf(3), idOf(2), idOf(4)}));
         }},
        {"list: Ctrl+X with text selected in the field",
         [&] {
             field->setText(QStringLiteral("milk"));
             // The selection decides between two meanings of Ctrl+X. Selected text leaves the key
             // to the field as a cut; the next case has the same text unselected, and the key
             // deletes task 1.
             field->selectAll();
         },
         key(Qt::Key_X, Qt::ControlModifier), false, [&] { EXPECT_TRUE(store().task(taskNumber(1))); }},
        {"list: Ctrl+X without selected text deletes", [&] { field->setText(QStringLiteral("milk")); },
         key(Qt::Key_X, Qt::ControlModifier), true, [&] { EXPECT_FALSE(store().task(taskNumber(1))); }},
        {"list: Ctrl+K", none, key(Qt::Key_K, Qt::ControlModifier), true,
         [&] { EXPECT_EQ(controller.palette(), PaletteMode::of(PaletteMode::Kind::actions)); }},
        {"list: Ctrl+P", none, key(Qt::Key_P, Qt::ControlModifier), true,
         [&] { EXPECT_EQ(controller.palette(), PaletteMode::of(PaletteMode::Kind::projects)); }},
        {"list: Tab", none, key(Qt::Key_Tab), true, [&] { EXPECT_EQ(controller.filter(), TaskFilter::backlog()); }},
        {"list: Shift+Tab wraps to the last", none, key(Qt::Key_Backtab, Qt::ShiftModifier), true,
         [&] { EXPECT_EQ(controller.filter(), TaskFilter::all()); }},
        {"list: Tab wraps to the first", [&] { controller.applySelection(WorkCategory::all().selection()); },
         key(Qt::Key_Tab), true, [&] { EXPECT_EQ(controller.filter(), TaskFilter::active()); }},
        {"list: Ctrl+Z undoes and keeps the cursor in the list",
         [&] {
             controller.addTask(QStringLiteral("Added"));
             // The fifth task is at index 4 and goes away with the undo. Four tasks remain at
             // indices 0 to 3, so the cursor has to be pulled back to 3.
             controller.setSelectedIndex(4);
         },
         key(Qt::Key_Z, Qt::ControlModifier), true,
         [&] {
             EXPECT_EQ(taskOrder().size(), 4);
             EXPECT_EQ(controller.selectedIndex(), 3);
         }},
        {"list: Shift+Ctrl+Z redoes",
         [&] {
             controller.addTask(QStringLiteral("Added"));
             // Undoing directly on the store brings the list back to four tasks and leaves one
             // step to redo, so the key's own effect is the return to five.
             store().undo();
         },
         key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), true, [&] { EXPECT_EQ(taskOrder().size(), 5); }},
        {"list: a binding of Tab's action on Down",
         [&] {
             bindStored(ShortcutAction::nextCategory, Shortcut{125, QString(), {}});
         },
         key(Qt::Key_Down), true,
         [&] {
             // The bound action is looked up before the plain key. The filter moves on as Tab
             // would move it, and the cursor stays at 0 where a plain Down would make it 1.
             EXPECT_EQ(controller.filter(), TaskFilter::backlog());
             EXPECT_EQ(controller.selectedIndex(), 0);
         }},
        // The list's plain keys.
        {"list: Return opens", none, key(Qt::Key_Return), true,
         [&] { EXPECT_EQ(controller.editingTask(), taskNumber(1)); }},
        {"list: keypad Enter opens", none, key(Qt::Key_Enter, Qt::KeypadModifier), true,
         [&] { EXPECT_EQ(controller.editingTask(), taskNumber(1)); }},
        {"list: first Escape collapses a range of three",
         [&] {
             // A search and a range are both present, so the check can tell that one Escape undoes
             // just one of them: the range shrinks to a single row and the search text stays.
             controller.setSearchText(QStringLiteral("Task"));
             selectRange(1, 3);
         },
         key(Qt::Key_Escape), true,
         [&] {
             EXPECT_EQ(controller.selectedRows().size(), 1);
             EXPECT_EQ(controller.searchText(), QStringLiteral("Task"));
         }},
        {"list: second Escape clears the search",
         [&] {
             controller.setSearchText(QStringLiteral("Task"));
             // Moves the cursor off the first row, so that its return to 0 along with the cleared
             // search can be seen.
             controller.setSelectedIndex(2);
         },
         key(Qt::Key_Escape), true,
         [&] {
             EXPECT_EQ(controller.searchText(), QString());
             EXPECT_EQ(controller.selectedIndex(), 0);
         }},
        {"list: Escape clears a search of blanks", [&] { controller.setSearchText(QStringLiteral("  ")); },
         key(Qt::Key_Escape), true, [&] { EXPECT_EQ(controller.searchText(), QString()); }},
        {"list: third Escape", none, key(Qt::Key_Escape), false, none},
        {"list: Down", none, key(Qt::Key_Down), true, [&] { EXPECT_EQ(controller.selectedIndex(), 1); }},
        {"list: Up on the first row", none, key(Qt::Key_Up), true, [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
        {"list: Shift+Down extends", none, key(Qt::Key_Down, Qt::ShiftModifier), true,
         [&] { EXPECT_EQ(controller.selectedRows(), QSet<QUuid>({taskNumber(1), taskNumber(2)})); }},
        {"list: a letter", none, key(Qt::Key_A, Qt::NoModifier, "a"), false,
         [&] { EXPECT_EQ(controller.selectedIndex(), 0); }},
    };
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::ShortcutOverride}) {
        for (const Case &c : cases) {
            // Names the case and the event type in any failure below, since all cases share the
            // same few lines.
            SCOPED_TRACE(std::string(c.name) + (type == QEvent::KeyPress ? " (press)" : " (override)"));
            // Must come before setup(), which builds on the fresh list, the cursor at 0 and the
            // focus in the field.
            reset();
            intercepted.clear();
            c.setup();
            const auto &[qtKey, modifiers, text] = c.key;
            // The event is handed straight to the controller and never dispatched by Qt, so no
            // widget sees it. An unconsumed key thus types nothing in the field, and what the
            // check finds is the router's doing.
            QKeyEvent event(type, qtKey, modifiers, text);
            EXPECT_EQ(controller.handleKeyDown(&event), c.consumed);
            // Runs even when the expectation above has failed, because EXPECT_ does not leave the
            // function; the menu, popover or dialog of the case is closed either way.
            c.check();
        }
    }
}

// Unlike the table, this sends several keys without a reset between them, so each answer depends
// on what the key before it left behind.
TEST_F(KeyRouter, EscapeClosesTheComposerThenTheTask)
{
    reset();
    controller.setEditingTask(taskNumber(1));
    controller.setDelegateComposer(QUuid::createUuid());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(controller.handleKeyDown(&escape));
    EXPECT_EQ(controller.editingTask(), taskNumber(1));
    // The composer is gone by now, so the same key reaches the next layer and closes the task.
    EXPECT_TRUE(controller.handleKeyDown(&escape));
    EXPECT_FALSE(controller.editingTask());
    EXPECT_TRUE(controller.handleKeyDown(&escape) == false) << "the list is in front with an empty search";
}

// Walks the list's Escape steps in one go: the range collapses first, then the search is cleared
// and the cursor returns to the top, and a third press finds nothing to undo and is not consumed.
TEST_F(KeyRouter, ThreeEscapes)
{
    reset();
    controller.setSearchText(QStringLiteral("Task"));
    selectRange(1, 3);
    // One event object serves all three calls, which works because the answer is read from the
    // return value and not from the event.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(controller.handleKeyDown(&escape));
    EXPECT_EQ(controller.selectedRows().size(), 1);
    EXPECT_EQ(controller.searchText(), QStringLiteral("Task"));
    EXPECT_TRUE(controller.handleKeyDown(&escape));
    // Comparing with QString() accepts a null as well as an empty text, as Qt treats the two as
    // equal.
    EXPECT_EQ(controller.searchText(), QString());
    EXPECT_EQ(controller.selectedIndex(), 0);
    EXPECT_FALSE(controller.handleKeyDown(&escape));
}

} // namespace
} // namespace tandro
