// The settings window on the offscreen platform: it opens on Account, Up and Down move through the sidebar and show
// each pane afresh, Tab enters the pane, a cleared choice shows Account, Usage Limits comes and stays while chosen,
// becoming active puts the main panel's controller in settings mode once, Ctrl+W and an Escape nothing inside took
// close it, every control has a name and a role, and a picture of every pane in light and dark lands in the build
// folder.
#include "SettingsFixture.h"

#include "settings/AccountPane.h"
#include "settings/AppearancePane.h"
#include "settings/SettingsSidebar.h"
#include "store/StoreTestSeam.h"
#include "ui/AgentLogo.h"
#include "ui/ConfirmationDialog.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/SettingsSheet.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using Pane = SettingsPane;

// Switched on and seen a minute ago, which is what makes the sidebar list Usage Limits.
DelegateListener machineThatRuns()
{
    DelegateListener listener;
    listener.id = QUuid::createUuid();
    listener.name = QStringLiteral("Studio");
    listener.enabled = true;
    listener.lastSeenAt = TimeContext::now().addSecs(-60);
    return listener;
}

// Turns a title into the middle part of a picture's name: "Feature Requests" becomes
// "feature-requests".
QString fileName(Pane pane)
{
    return settingsPaneTitle(pane).toLower().replace(u' ', u'-');
}

// The widgets of `root` that take the keyboard and are shown.
QList<QWidget *> focusableControls(QWidget *root)
{
    QList<QWidget *> controls;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // The mask lets through StrongFocus, which includes TabFocus, but not ClickFocus.
        // Visibility is asked relative to the window, so a control in a hidden row is left out.
        // Scroll areas and scroll bars can take focus too, but they are containers and not
        // controls a user would look for by name.
        if ((widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(root->window()) &&
            qobject_cast<QAbstractScrollArea *>(widget) == nullptr && qobject_cast<QScrollBar *>(widget) == nullptr) {
            controls.append(widget);
        }
    }
    return controls;
}

// The helpers go through `window` on every call, so they follow a window that open() has replaced
// in the middle of a test.
class SettingsWindowTest : public test::SettingsFixture
{
protected:
    SettingsSidebar &sidebar() { return *window->sidebar(); }
    // A pane the sidebar does not list has row -1, which gives an invalid index; clickRow() then
    // stops at its rectangle check.
    QModelIndex rowOf(Pane pane) { return sidebar().sidebarModel().index(sidebar().sidebarModel().rowOf(pane)); }
    void clickRow(Pane pane)
    {
        const QRect rect = sidebar().visualRect(rowOf(pane));
        ASSERT_TRUE(rect.isValid());
        // visualRect() answers in the viewport's coordinates and item views get their mouse events
        // there, so the click goes to the viewport and not to the list itself.
        QTest::mouseClick(sidebar().viewport(), Qt::LeftButton, {}, rect.center());
    }
};

TEST_F(SettingsWindowTest, OpensOnAccountInAFixedWindow)
{
    open();
    EXPECT_EQ(window->shownPane(), Pane::account);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Account"));
    EXPECT_NE(qobject_cast<AccountPane *>(window->paneView()), nullptr);
    const QModelIndexList selected = sidebar().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0) << "the account header row";
    EXPECT_EQ(window->centralWidget()->size(), QSize(760, 540));
    // Equal limits are what keep the window at one size, whatever the window manager offers.
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "it cannot be resized";
    EXPECT_EQ(sidebar().width(), 230);
    // Nobody has signed up in this test, so the controller has no store and the sidebar shows its
    // twelve fixed rows.
    EXPECT_EQ(sidebar().sidebarModel().panes().size(), 12) << "no Usage Limits without a store";
    EXPECT_TRUE(sidebar().hasFocus());
}

TEST_F(SettingsWindowTest, UpAndDownMoveThroughTheSidebarAndTabEntersThePane)
{
    open();
    QStringList titles{window->windowTitle()};
    // Watched, not compared by address alone: a new pane may take the memory of the one just deleted.
    QPointer<QWidget> previous = window->paneView();
    // Starts at 1 because the opening title is already in the list: eleven presses of Down add the
    // other eleven of the twelve titles.
    for (int i = 1; i < sidebar().model()->rowCount(); ++i) {
        QTest::keyClick(&sidebar(), Qt::Key_Down);
        titles.append(window->windowTitle());
        // Passes when the old pane is already deleted, which empties the pointer, or when it still
        // awaits deletion and a different widget is shown. It fails just when the very same pane
        // stays in place.
        EXPECT_TRUE(previous.isNull() || window->paneView() != previous.data()) << "each pane is made afresh";
        previous = window->paneView();
    }
    EXPECT_EQ(titles,
              QStringList({"Account", "Workflow", "Files", "Filters", "Agents", "Delegate Listener", "Appearance",
                           "Keyboard Shortcuts", "History", "Feature Requests", "Support", "About"}));
    QTest::keyClick(&sidebar(), Qt::Key_Down);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About")) << "the last row stays";
    // From About at row 11, five steps up end at row 6, which is Appearance while Usage Limits is
    // not listed.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(&sidebar(), Qt::Key_Up);
    }
    EXPECT_EQ(window->shownPane(), Pane::appearance);
    // Changing panes must leave the focus in the sidebar, or the next arrow key would go to the
    // new pane.
    EXPECT_TRUE(sidebar().hasFocus());

    // Tab goes from the sidebar into the pane, whose first control is the picker.
    QTest::keyClick(&sidebar(), Qt::Key_Tab);
    auto *pane = qobject_cast<AppearancePane *>(window->paneView());
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(pane->isAncestorOf(QApplication::focusWidget()));
    // Segment 0 is the chosen one on a first run, and Tab enters a group of exclusive buttons at
    // its chosen one.
    EXPECT_EQ(QApplication::focusWidget(), pane->picker()->segment(0));
    // The picker is one stop, as a group of radio buttons is: the next Tab goes on to the slider.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), pane->slider());
}

TEST_F(SettingsWindowTest, CtrlWAndAnEscapeNothingInsideTookCloseTheWindow)
{
    struct Case
    {
        const char *name;
        Pane pane;
        bool inPane; // the key is typed into the pane's first field rather than the sidebar
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    // Each closing key is tried from the sidebar and from inside a text field, because a field
    // sees the key first and could keep it. The last two cases show that the modifiers must match
    // exactly: Shift+Escape and a plain W leave the window open.
    const Case cases[] = {
        {"Ctrl+W in the sidebar", Pane::account, false, Qt::Key_W, Qt::ControlModifier, true},
        {"Escape in the sidebar", Pane::account, false, Qt::Key_Escape, Qt::NoModifier, true},
        {"Ctrl+W in a field of the pane", Pane::support, true, Qt::Key_W, Qt::ControlModifier, true},
        {"Escape in a field of the pane", Pane::support, true, Qt::Key_Escape, Qt::NoModifier, true},
        {"Shift+Escape", Pane::account, false, Qt::Key_Escape, Qt::ShiftModifier, false},
        {"W alone", Pane::account, false, Qt::Key_W, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for every case, because the case before may have closed the last one.
        open();
        window->choose(c.pane);
        QWidget *target = &sidebar();
        if (c.inPane) {
            QLineEdit *field = window->paneView()->findChild<QLineEdit *>();
            ASSERT_NE(field, nullptr);
            target = field;
        }
        target->setFocus();
        // Makes sure the key arrives where a user's typing would; a field that refused the focus
        // would make the case meaningless.
        ASSERT_TRUE(target->hasFocus());
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_EQ(window->isVisible(), !c.closes);
    }

    // With a sheet open over the window, the keys close the sheet only.
    open();
    // A child of the window, so it lies over it, and the Escape typed on its button could travel
    // on to the window if the sheet let it through.
    auto *sheet = new SettingsSheet(QSize(300, 200), window.get());
    sheet->setCancelButton(QStringLiteral("Cancel"));
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    sheet->cancelButton()->setFocus();
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(window->isVisible());
    // Deleting it here takes it out of the window's children, so the window does not delete it a
    // second time later.
    delete sheet;
}

TEST_F(SettingsWindowTest, AClearedChoiceShowsAccountAndAPaneComesBackAfresh)
{
    open();
    auto *account = qobject_cast<AccountPane *>(window->paneView());
    ASSERT_NE(account, nullptr);
    QTest::mouseClick(account->deleteButton(), Qt::LeftButton);
    ASSERT_NE(account->confirmation(), nullptr);
    EXPECT_EQ(accountPhase(account->state()), AccountPhase::confirming);
    // Watches the dialog without owning it: the pointer becomes null once the dialog is destroyed,
    // which is what the check after the pane change looks for.
    QPointer<ConfirmationDialog> dialog = account->confirmation();

    clickRow(Pane::lists);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Workflow"));
    // The old pane may be deleted through the event queue, so its dialog is looked for after the
    // queue has run.
    test::drainEvents();
    EXPECT_TRUE(dialog.isNull()) << "the pane's dialog goes with it";

    clickRow(Pane::account);
    account = qobject_cast<AccountPane *>(window->paneView());
    ASSERT_NE(account, nullptr);
    // Equal to a default state: the open confirmation was left behind with the old pane and not
    // carried into the new one.
    EXPECT_EQ(account->state(), AccountPaneState()) << "no confirmation open";
    EXPECT_EQ(account->confirmation(), nullptr);

    // Moves away from Account first, so that the fallback below is a visible change and not the
    // pane that was shown anyway.
    clickRow(Pane::files);
    sidebar().selectionModel()->clearSelection();
    // The choice and what is shown are two things: with no row selected pane() is empty, while
    // shownPane() falls back to Account, and the title and the view follow shownPane().
    EXPECT_FALSE(window->pane().has_value());
    EXPECT_EQ(window->shownPane(), Pane::account);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Account"));
    EXPECT_NE(qobject_cast<AccountPane *>(window->paneView()), nullptr);
}

TEST_F(SettingsWindowTest, BecomingActivePutsTheControllerInSettingsModeOnce)
{
    // Connected before the window opens, since the first activation already happens inside open().
    QSignalSpy changed(controller.get(), &WorkspaceController::isShowingSettingsChanged);
    open();
    ASSERT_TRUE(test::waitUntil([this] { return controller->isShowingSettings(); }, 2s));
    EXPECT_EQ(changed.count(), 1);
    // A second window to take the activation away; without it, activating the settings window
    // again would change nothing and prove nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(changed.count(), 1) << "already in settings mode: nobody hears of it again";
    // The panel showing clears it; the window becoming active again sets it again.
    controller->setIsShowingSettings(false);
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_TRUE(controller->isShowingSettings());
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(SettingsWindowTest, UsageLimitsComesWithAMachineAndStaysWhileChosen)
{
    // The store has to be attached before the window opens, as the machines that bring in Usage
    // Limits are read from it.
    signUp();
    open();
    Store &store = *controller->store();
    // -1 is the answer for a pane that is not listed.
    EXPECT_EQ(sidebar().sidebarModel().rowOf(Pane::usage), -1);
    // No wait follows: the sidebar has to take up the new machine within this call.
    StoreTestSeam(store).setListeners({machineThatRuns()});
    ASSERT_GE(sidebar().sidebarModel().rowOf(Pane::usage), 0) << "it joins at once";
    clickRow(Pane::usage);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Usage Limits"));
    // With the machine gone, the choice alone keeps the row. Removing it now would take away the
    // pane the user is looking at.
    StoreTestSeam(store).setListeners({});
    EXPECT_GE(sidebar().sidebarModel().rowOf(Pane::usage), 0) << "kept while chosen";
    EXPECT_EQ(window->shownPane(), Pane::usage);
    // Appearance sits at row 7 while Usage Limits is listed and at row 6 once it is gone. The
    // selection has to move with the pane and not stay at the old row number, which the last check
    // confirms.
    clickRow(Pane::appearance);
    EXPECT_EQ(sidebar().sidebarModel().rowOf(Pane::usage), -1) << "gone once another pane is chosen";
    EXPECT_EQ(window->shownPane(), Pane::appearance);
}

// Opened while signed out, so the address has to reach a pane and a sidebar that already exist,
// and not just ones built after the sign-up.
TEST_F(SettingsWindowTest, TheAccountRowAndHeaderFollowTheSession)
{
    open();
    auto *account = qobject_cast<AccountPane *>(window->paneView());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->headerLabel()->text(), QStringLiteral("—"));
    EXPECT_EQ(account->accountValue()->text(), QStringLiteral("—"));
    const QString address = QStringLiteral("a.rather.long.address.for.the.sidebar.row@example-domain.com");
    signUp(address);
    // The pane learns of the address through the session's own signals, so the header is awaited;
    // the other places are checked once it has arrived.
    ASSERT_TRUE(test::waitUntil([&] { return account->headerLabel()->text() == address; }, 5s));
    EXPECT_EQ(account->accountValue()->text(), address);
    EXPECT_EQ(sidebar().sidebarModel().index(0).data().toString(), address);
    // Too long for its line: shortened in the middle, both ends kept.
    const QString shown = account->headerLabel()->shownText();
    EXPECT_TRUE(shown.contains(u'…')) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("a.rather"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".com"))) << shown.toStdString();
    EXPECT_LE(account->headerLabel()->width(), window->paneView()->width());
}

TEST_F(SettingsWindowTest, PanesWithoutAViewYetShowTheirHeaderAlone)
{
    open();
    // Goes through all thirteen panes, Usage Limits among them, although the sidebar does not list
    // it here: choose() accepts a pane without a row.
    for (const Pane pane : allSettingsPanes()) {
        SCOPED_TRACE(settingsPaneTitle(pane).toStdString());
        window->choose(pane);
        // Every pane but the listener's. A pane added without a view makes the checks below fail
        // until it is left out of this list or gets its view.
        const bool built = pane == Pane::account || pane == Pane::appearance || pane == Pane::lists ||
                           pane == Pane::filters || pane == Pane::shortcuts || pane == Pane::files ||
                           pane == Pane::history || pane == Pane::support || pane == Pane::about ||
                           pane == Pane::agents || pane == Pane::usage || pane == Pane::feedback;
        // The listener's pane has a view, but needs a listener, which this window is given none of.
        EXPECT_EQ(settingsPaneFactory(pane) != nullptr, built || pane == Pane::listener);
        EXPECT_EQ(qobject_cast<PendingPane *>(window->paneView()) == nullptr, built);
        if (built) {
            continue;
        }
        auto *hero = window->paneView()->findChild<SettingsHero *>();
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->titleLabel()->text(), settingsPaneTitle(pane));
        // A pane without a header text has an empty label, which must also be hidden so that it
        // leaves no gap under the title.
        EXPECT_EQ(hero->textLabel()->text(), settingsPaneHeaderText(pane).value_or(QString()));
        EXPECT_EQ(hero->textLabel()->isVisibleTo(hero), settingsPaneHeaderText(pane).has_value());
        EXPECT_TRUE(focusableControls(window->paneView()).isEmpty()) << "nothing to use yet";
    }
}

TEST_F(SettingsWindowTest, EveryControlHasANameAndARole)
{
    signUp();
    // With this machine the sidebar lists Usage Limits as well, so the loop below visits that pane
    // too.
    StoreTestSeam(*controller->store()).setListeners({machineThatRuns()});
    open();
    EXPECT_EQ(test::accessibleName(&sidebar()), QStringLiteral("Settings"));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&sidebar());
    ASSERT_NE(list, nullptr);
    // Screen readers announce the sidebar by its role; as a list it tells how many rows there are
    // and which one is chosen.
    EXPECT_EQ(list->role(), QAccessible::List);
    for (const Pane pane : sidebar().sidebarModel().panes()) {
        SCOPED_TRACE(settingsPaneTitle(pane).toStdString());
        window->choose(pane);
        const QList<QWidget *> controls = focusableControls(window->paneView());
        for (QWidget *control : controls) {
            // Puts the widget's class into a failure message, since a control without a name could
            // not be identified otherwise.
            SCOPED_TRACE(control->metaObject()->className());
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(face, nullptr);
            // Trimmed first, so a name made of blanks counts as missing.
            EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty());
            EXPECT_NE(face->role(), QAccessible::NoRole);
            // Client is the role Qt gives a plain widget for which nobody chose one, so it counts
            // as having no role.
            EXPECT_NE(face->role(), QAccessible::Client);
        }
    }
}

TEST_F(SettingsWindowTest, PicturesOfEveryPaneInLightAndDark)
{
    signUp();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(test::schemeName(scheme).toStdString());
        // Set before each opening: the Usage Limits pane reads the (empty) rows of the server again when shown.
        StoreTestSeam(*controller->store()).setListeners({machineThatRuns()});
        open(scheme);
        // Thirteen rows show that the machine arrived and Usage Limits is listed; otherwise its
        // picture would show the pane without one.
        ASSERT_EQ(sidebar().sidebarModel().panes().size(), 13);
        for (const Pane pane : allSettingsPanes()) {
            SCOPED_TRACE(settingsPaneTitle(pane).toStdString());
            window->choose(pane);
            // Layout of a newly made pane may wait in the event queue, and the sizes measured
            // below need it finished.
            test::drainEvents();
            QWidget *view = window->paneView();
            // The pane's rectangle in the window's coordinates, which is what rect() of the window
            // can be compared with.
            const QRect detail(view->mapTo(window.get(), QPoint(0, 0)), view->size());
            EXPECT_TRUE(window->rect().contains(detail));
            // Every shown text lies inside the pane (a pane taller than the window inside its scrolled column,
            // which is no wider than the pane); wrapped texts have their height, single lines their width (or
            // shorten themselves).
            auto *form = view->findChild<SettingsForm *>();
            // A form may be taller than the window and scroll, so its texts are measured against
            // the whole column. Panes without a form are measured against themselves.
            QWidget *frame = form != nullptr ? form->column() : view;
            if (form != nullptr) {
                EXPECT_LE(frame->width(), form->viewport()->width());
            }
            for (TextLabel *label : view->findChildren<TextLabel *>()) {
                // Hidden and empty labels are passed over: a label the layout has not placed has
                // no meaningful size.
                if (!label->isVisibleTo(window.get()) || label->text().isEmpty()) {
                    continue;
                }
                SCOPED_TRACE(label->text().toStdString());
                // A row that scrolls sideways (the Agents pane's logo strip) holds texts past its visible part.
                bool inStrip = false;
                // Climbs from the label through its parents until it meets a logo strip or runs
                // out of parents; the loop stops at the first strip found.
                for (QWidget *up = label->parentWidget(); up != nullptr && !inStrip; up = up->parentWidget()) {
                    inStrip = qobject_cast<AgentLogoStrip *>(up) != nullptr;
                }
                if (inStrip) {
                    continue;
                }
                // A label outside the scrolled column is measured against the pane instead,
                // because mapTo() needs an ancestor of the label.
                QWidget *inside = frame->isAncestorOf(label) ? frame : view;
                const QRect where(label->mapTo(inside, QPoint(0, 0)), label->size());
                EXPECT_TRUE(inside->rect().contains(where));
                // A wrapped text is cut off when it is too low, a single line when it is too
                // narrow. Labels that shorten themselves are exempt from the width check, as being
                // narrower than their text is what they are for.
                if (label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                } else if (label->elideMode() == Qt::ElideNone) {
                    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
                }
            }
            if (auto *hero = view->findChild<SettingsHero *>()) {
                EXPECT_EQ(hero->titleLabel()->text(), settingsPaneTitle(pane));
                // The header hugs its paragraph: as tall as its lines at the width it has, no taller.
                if (TextLabel *text = hero->textLabel(); text->isVisibleTo(hero)) {
                    // Equality, where the general check above allows extra height: a paragraph
                    // given more room than its lines need would leave a gap below it.
                    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));
                }
            }
            // The pane and the scheme together make the name unique, for instance
            // settings-keyboard-shortcuts-dark.
            savePicture(QStringLiteral("settings-%1-%2").arg(fileName(pane), test::schemeName(scheme)));
        }
    }
    // The last pass leaves the application dark; the palette outlives the fixture, so it is set
    // back for the tests that follow.
    QApplication::setPalette(lightPalette());
}

class AppearancePaneTest : public SettingsWindowTest
{
protected:
    // Opens a new window at Appearance. The reference holds until another pane is chosen or the
    // window is replaced.
    AppearancePane &openPane()
    {
        open();
        window->choose(Pane::appearance);
        auto *pane = qobject_cast<AppearancePane *>(window->paneView());
        EXPECT_NE(pane, nullptr);
        return *pane;
    }
};

TEST_F(AppearancePaneTest, FirstRunShowsAutoAndTheDefaultGlass)
{
    // Connected before the pane exists, so a signal sent while the pane fills in its controls
    // would be counted.
    QSignalSpy appearanceChanged(appearance.get(), &AppearanceSettings::appearanceChanged);
    AppearancePane &pane = openPane();
    EXPECT_EQ(pane.picker()->currentIndex(), 0);
    EXPECT_EQ(pane.picker()->segment(0)->text(), QStringLiteral("Auto"));
    // The default transparency of 0.1 in thousandths, on a scale that ends at 1000.
    EXPECT_EQ(pane.slider()->value(), 100);
    EXPECT_EQ(pane.slider()->width(), 260);
    EXPECT_EQ(pane.slider()->maximum(), 1000);
    EXPECT_FALSE(pane.resetRow()->isVisible());
    EXPECT_EQ(appearanceChanged.count(), 0) << "opening the pane applies nothing";
}

TEST_F(AppearancePaneTest, TheSliderWritesOnEveryMoveAndResetComesBack)
{
    AppearancePane &pane = openPane();
    QSignalSpy glassChanged(appearance.get(), &AppearanceSettings::glassTransparencyChanged);
    // 104 is 0.004 from the default and keeps the reset row hidden; 106 is 0.006 away and brings
    // it in.
    pane.slider()->setValue(104);
    EXPECT_DOUBLE_EQ(appearance->glassTransparency(), 0.104);
    EXPECT_FALSE(pane.resetRow()->isVisible());
    pane.slider()->setValue(106);
    EXPECT_DOUBLE_EQ(appearance->glassTransparency(), 0.106);
    EXPECT_TRUE(pane.resetRow()->isVisible());
    // Two moves, two signals: a value written by the slider and handed back to it must not cause a
    // third.
    EXPECT_EQ(glassChanged.count(), 2);
    EXPECT_EQ(defaults->real(AppearanceSettings::GlassTransparencyKey), 0.106) << "stored at once";
    // The keyboard moves it too.
    pane.slider()->setFocus();
    QTest::keyClick(pane.slider(), Qt::Key_Right);
    // One press of Right adds ten positions: 106 + 10 = 116, which is 0.116.
    EXPECT_DOUBLE_EQ(appearance->glassTransparency(), 0.116);
    QTest::mouseClick(pane.resetButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(appearance->glassTransparency(), 0.1);
    EXPECT_EQ(pane.slider()->value(), 100);
    EXPECT_FALSE(pane.resetRow()->isVisible());
    // A change made elsewhere shows here.
    appearance->setGlassTransparency(0.5);
    EXPECT_EQ(pane.slider()->value(), 500);
    EXPECT_TRUE(pane.resetRow()->isVisible());
}

TEST_F(AppearancePaneTest, ChoosingDarkDarkensTheAppAndAutoFollowsTheDesktopAgain)
{
    DesktopColorScheme desktop;
    desktop.setPreference(ColorScheme::light);
    // The pane itself just changes the settings. This object carries them, together with the
    // desktop's preference, into the application's palette, and the fixture does not make one, so
    // the test does.
    AppAppearance applied(*qApp, *appearance, desktop);
    applied.apply();
    AppearancePane &pane = openPane();
    // Segment 2 is Dark and segment 0 is Auto.
    QTest::mouseClick(pane.picker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(appearance->appearance(), AppearanceMode::dark);
    EXPECT_EQ(defaults->string(AppearanceSettings::AppearanceKey), QStringLiteral("dark"));
    // The application's palette has changed by the time the click returns; the widgets get it a
    // little later, which is why their checks wait for the event queue.
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark);
    // Qt hands the application's new palette to its windows through the event queue: one turn of it.
    test::drainEvents();
    EXPECT_EQ(colorSchemeOf(window->palette()), ColorScheme::dark) << "this window at once too";
    EXPECT_EQ(colorSchemeOf(pane.palette()), ColorScheme::dark);
    QTest::mouseClick(pane.picker()->segment(0), Qt::LeftButton);
    EXPECT_EQ(appearance->appearance(), AppearanceMode::automatic);
    // Back on Auto, the desktop's light preference set at the start counts again.
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::light);
    // The second change of the desktop shows that Auto keeps following it, and did not just read
    // the preference once when it was chosen.
    desktop.setPreference(ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(QApplication::palette()), ColorScheme::dark) << "auto follows the desktop";
    QApplication::setPalette(lightPalette());
}

TEST_F(AppearancePaneTest, AStoredWordThatIsNoneOfTheThreeShowsAuto)
{
    // The stored word is "dark" in lower case, as the test above shows, so "Dark" matches none of
    // the known words: the comparison respects case.
    defaults->setValue(AppearanceSettings::AppearanceKey, QStringLiteral("Dark"));
    // A settings object of its own, made after the word was stored, because the fixture's was
    // built before it. The pane works on it without any window.
    AppearanceSettings stored(*defaults);
    AppearancePane pane(stored);
    EXPECT_EQ(pane.picker()->currentIndex(), 0);
}

} // namespace
} // namespace tandro
