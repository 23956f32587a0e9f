// The delegation composer on real widgets offscreen: its placeholders and tooltips, what holds a send back and the
// options line, the model and effort menus, the send-time list by keyboard and its preset and picked times, the
// picker's date with hour and minute in any locale, a typed time set once the edit ends, Esc and Cancel, Return
// sending with the card closed before any reply, a failed send giving the texts back; and its motion on the stepped
// animation clock: the card rising in and sinking away, the options fading with the chip's fill and without a fade of
// their own inside the rising card, the chosen time's fill sliding, all at once under reduced motion.
#include "detail/DelegationComposer.h"
#include "DetailFixture.h"
#include "detail/ChoiceHighlight.h"
#include "detail/ComposerChip.h"
#include "detail/DetailPopover.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/SendTimesList.h"
#include "detail/TransitionBox.h"
#include "store/StoreTestSeam.h"
#include "ui/GrowingTextEdit.h"
#include "ui/ScriptedPortal.h"
#include "ui/SpringAnimation.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDateTimeEdit>
#include <QGraphicsEffect>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

// Drives the composer the way the workspace does, by setting the route and the send time on the
// controller, then reads the widgets in the pane and the state behind them.
class Composer : public test::DetailFixture
{
protected:
    DetailView &open(int n, ReduceMotion *reader = nullptr)
    {
        controller.setEditingTask(taskId(n));
        delete pane;
        DetailEnvironment shown = environment();
        // Without a reader the pane keeps the motion setting of the fixture's environment; the
        // reduced-motion test passes its own, which must outlive the pane.
        if (reader != nullptr) {
            shown.motion = reader;
        }
        pane = new DetailView(
            *store().task(taskId(n)), controller, [this] { controller.setEditingTask(std::nullopt); }, shown);
        showInPanel(pane);
        return *pane;
    }
    // Needs a pane from open(). It also sets the send time, so a call without one resets it to
    // now. On a pane whose composer is already open it changes the route of that same card, and
    // references to it stay good.
    DelegationComposer &composeTo(const Webhook &route, std::optional<QDateTime> sendAt = std::nullopt)
    {
        controller.setDelegateComposer(route.id);
        controller.setDelegateSendAt(sendAt);
        test::drainEvents();
        return *pane->composer();
    }
    // Builds an equal route with the same id on each call, so tests can call it again wherever
    // they need the route or its id.
    static Webhook macRoute()
    {
        Webhook route = test::route(1);
        route.name = QStringLiteral("Codex on the Studio");
        route.runner = AIRunner::codex;
        route.model = QStringLiteral("gpt-6");
        // The same id as the listener made in studio(). This match is what lets the composer find
        // the models and efforts for the route.
        route.listenerId = test::numberedId(4, 1);
        return route;
    }
    static DelegateListener studio()
    {
        DelegateListener mac;
        mac.id = test::numberedId(4, 1);
        mac.name = QStringLiteral("Studio");
        CLIHealth codex;
        CLIModel fallback;
        // This entry stands for the tool's own default. The menu test expects it to be left out,
        // with "Route default" in its place.
        fallback.id = QStringLiteral("default");
        fallback.name = QStringLiteral("Default");
        fallback.efforts = {QStringLiteral("medium")};
        CLIModel six;
        six.id = QStringLiteral("gpt-6");
        six.name = QStringLiteral("GPT-6");
        six.efforts = {QStringLiteral("low"), QStringLiteral("high")};
        CLIModel mini;
        mini.id = QStringLiteral("gpt-6-mini");
        mini.name = QStringLiteral("GPT-6 mini");
        mini.efforts = {QStringLiteral("minimal")};
        codex.models = {fallback, six, mini};
        mac.health.codex = codex;
        return mac;
    }
    static QStringList titles(QToolButton *menu)
    {
        QStringList list;
        for (QAction *action : menu->menu()->actions()) {
            list.append(action->text());
        }
        return list;
    }
    // Triggers the entry directly, without opening the menu. A title that is not there is reported
    // as a failure, and the test goes on.
    static void pick(QToolButton *menu, const QString &title)
    {
        for (QAction *action : menu->menu()->actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    static void retype(QLineEdit *field, const QString &text)
    {
        // Typing is imitated with keys because QLineEdit::setText() does not send textEdited. The
        // Backspace matters most for an empty text: keyClicks() then types nothing, and the field
        // must still end up empty.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The key goes where the desktop sends it while a popover is up: to the popover's focus, once the popover is the
    // active window.
    static void keyToPopup(Qt::Key key)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so a popover that
        // does not come up is followed by the caller's own checks.
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<Popover *>(QApplication::activeWindow()) != nullptr; }));
        QWidget *popover = QApplication::activeWindow();
        // A popover may have no focused child yet; the key then goes to the popover itself.
        QTest::keyClick(popover->focusWidget() != nullptr ? popover->focusWidget() : popover, key);
        test::drainEvents();
    }

    QPointer<DetailView> pane;
};

TEST_F(Composer, PlaceholdersAndTooltipsFollowTheRouteAndTheDelegation)
{
    const Webhook url = test::route(2, Webhook::Kind::url);
    attach({.tasks = {task(1)}}, {macRoute(), url});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.instructionsField()->placeholderText(),
              QStringLiteral("Instructions for Codex on the Studio (optional)"));
    EXPECT_EQ(card.optionsChip()->toolTip(), QStringLiteral("Options for this send: parameters, model and effort"));
    EXPECT_TRUE(card.instructionsField()->hasFocus()) << "the caret goes into the instructions";

    DelegationMap delegations;
    delegations.insert(taskId(1),
                       Delegation{taskId(1), macRoute().id, macRoute().name, test::utc("2025-03-10T14:00:00Z")});
    // The delegation is put into the store while the card is open, so the new placeholder shows
    // that the card follows the store and does not just read it when opened.
    StoreTestSeam(store()).setDelegations(delegations);
    test::drainEvents();
    EXPECT_EQ(card.instructionsField()->placeholderText(),
              QStringLiteral("What Codex on the Studio should do next (optional)"));

    composeTo(url);
    // `card` is still the same widget, now showing the URL route, whose tooltip drops model and
    // effort.
    EXPECT_EQ(card.optionsChip()->toolTip(), QStringLiteral("Options for this send: parameters"));
    card.optionsChip()->click();
    EXPECT_TRUE(card.optionsPanel()->isVisible());
    EXPECT_FALSE(card.optionsPanel()->modelField()->isVisible()) << "a URL route has only parameters";
    EXPECT_TRUE(card.optionsPanel()->paramsField()->isVisible());

    // The route deleted elsewhere: the card goes at once.
    StoreTestSeam(store()).setWebhooks({macRoute()});
    // The list set above lacks the URL route whose composer is open. The card has no route left to
    // show, so it is gone without the sinking motion that a normal close has.
    test::drainEvents();
    EXPECT_FALSE(pane->composerHost()->isVisible());
    EXPECT_FALSE(pane->composerTransition()->isMoving());
}

TEST_F(Composer, BadOptionsHoldTheSendBackAndSayWhy)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    card.optionsChip()->click();
    SendOptionsPanel &options = *card.optionsPanel();
    EXPECT_EQ(options.hint()->text(),
              QStringLiteral("Only for this send; the route keeps its own. Never put a credential in a parameter."));
    EXPECT_FALSE(options.hintIsError());
    EXPECT_TRUE(card.sendButton()->isEnabled());

    // The first part is well formed, but "ticket" has no "=", and one bad part is enough to refuse
    // the whole text.
    QTest::keyClicks(options.paramsField(), QStringLiteral("branch=main, ticket"));
    EXPECT_EQ(options.hint()->text(), QStringLiteral("Write parameters as name=value, separated by commas."));
    EXPECT_TRUE(options.hintIsError());
    EXPECT_FALSE(card.sendButton()->isEnabled());

    // Return in the instructions does nothing while held back; the card stays open.
    card.instructionsField()->setFocus();
    // The parameters are still wrong at this point, so Return must be stopped by the same check
    // that disables the button, not by the button alone.
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Ship it"));
    QTest::keyClick(card.instructionsField(), Qt::Key_Return);
    EXPECT_EQ(controller.delegateComposer(), macRoute().id);
    EXPECT_FALSE(controller.isSending(taskId(1)));

    // This text has the right form, a name and a value, so it is the name alone that gets it
    // refused, with a sentence of its own.
    retype(options.paramsField(), QStringLiteral("api_token=x"));
    EXPECT_EQ(options.hint()->text(),
              QString::fromUtf8("“api_token” looks like a credential. Put it in the route's secret, not a parameter."));
    EXPECT_FALSE(card.sendButton()->isEnabled());
    // The parameters are emptied first, so the error that follows can come from nothing but the
    // space in the model's name.
    retype(options.paramsField(), QString());
    QTest::keyClicks(options.modelField(), QStringLiteral("gpt 6"));
    EXPECT_TRUE(options.hintIsError());
    EXPECT_FALSE(card.sendButton()->isEnabled());
    retype(options.modelField(), QStringLiteral("gpt-6"));
    EXPECT_TRUE(card.sendButton()->isEnabled());
}

TEST_F(Composer, ModelAndEffortMenusComeFromTheMacsHealth)
{
    Store &filled = attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    card.optionsChip()->click();
    SendOptionsPanel &options = *card.optionsPanel();
    // The route names a listener, but the store holds none yet, so there is no list of models to
    // offer.
    EXPECT_FALSE(options.modelsMenu()->isVisible()) << "no Mac known: no menus, typing still works";
    EXPECT_EQ(options.modelField()->placeholderText(), QString::fromUtf8("Model — gpt-6"));
    EXPECT_EQ(options.effortField()->placeholderText(), QString::fromUtf8("Effort — default"));
    EXPECT_EQ(options.paramsField()->placeholderText(), QString::fromUtf8("Parameters — branch=main, ticket=BRV-7"));

    StoreTestSeam(filled).setListeners({studio()});
    test::drainEvents();
    ASSERT_TRUE(options.modelsMenu()->isVisible());
    // Three models go in and two come out: the one with the id "default" is dropped, and "Route
    // default" leads the list.
    EXPECT_EQ(titles(options.modelsMenu()),
              (QStringList{QStringLiteral("Route default"), QStringLiteral("GPT-6"), QStringLiteral("GPT-6 mini")}));
    // The model field is still empty, so the efforts are those of the route's own gpt-6: low and
    // high, and not the medium or minimal of the other two.
    EXPECT_EQ(titles(options.effortsMenu()),
              (QStringList{QStringLiteral("Route default"), QStringLiteral("low"), QStringLiteral("high")}))
        << "the route's model's efforts";

    pick(options.effortsMenu(), QStringLiteral("high"));
    EXPECT_EQ(options.effortField()->text(), QStringLiteral("high"));
    // The menu shows a model's name but writes its id. The effort "high" chosen before does not
    // exist for this model, so it is cleared and the effort menu is filled again.
    pick(options.modelsMenu(), QStringLiteral("GPT-6 mini"));
    EXPECT_EQ(options.modelField()->text(), QStringLiteral("gpt-6-mini"));
    EXPECT_EQ(options.effortField()->text(), QString()) << "a model choice empties the effort";
    EXPECT_EQ(titles(options.effortsMenu()), (QStringList{QStringLiteral("Route default"), QStringLiteral("minimal")}));
    pick(options.effortsMenu(), QStringLiteral("minimal"));
    // "Route default" is stored as an empty field, and like the other model choices it empties the
    // effort, here "minimal".
    pick(options.modelsMenu(), QStringLiteral("Route default"));
    EXPECT_EQ(options.modelField()->text(), QString());
    EXPECT_EQ(options.effortField()->text(), QString());
}

TEST_F(Composer, SendTimesByKeyboardPresetsAndAPickedTime)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    EXPECT_EQ(card.sendTimeChip()->title(), QStringLiteral("Now"));
    EXPECT_FALSE(card.sendTimeChip()->isOn());
    EXPECT_EQ(card.sendTimeChip()->toolTip(), QStringLiteral("When it goes"));

    // The chip opens the list from the keyboard; Esc closes it and the caret goes back to the instructions.
    card.sendTimeChip()->setFocus(Qt::TabFocusReason);
    // Space presses the focused chip as a click would, so the list can be reached without a mouse.
    QTest::keyClick(card.sendTimeChip(), Qt::Key_Space);
    test::drainEvents();
    ASSERT_NE(card.sendTimesPopover(), nullptr);
    EXPECT_EQ(card.sendTimesPopover()->width(), SendTimesList::Width);
    // The popover is a window, so its geometry is in screen coordinates, and the chip's top edge
    // is mapped to the same ones before they are compared.
    EXPECT_LE(card.sendTimesPopover()->geometry().bottom(), card.sendTimeChip()->mapToGlobal(QPoint(0, 0)).y())
        << "above its chip";
    keyToPopup(Qt::Key_Escape);
    EXPECT_EQ(card.sendTimesPopover(), nullptr);
    // The pane's state must follow the popover being closed from its own side; if it still said
    // the list was open, the next click on the chip would have the wrong starting point.
    EXPECT_FALSE(pane->state().showsSendTimes());
    EXPECT_TRUE(card.instructionsField()->hasFocus());
    EXPECT_EQ(controller.delegateComposer(), macRoute().id) << "Esc in the list leaves the composer open";

    // "Tomorrow morning": chosen at once, the list closes 0.18 s later on the Store's clock.
    card.sendTimeChip()->click();
    test::drainEvents();
    SendTimesList &list = *card.sendTimesList();
    ASSERT_EQ(list.rows().size(), 5) << "Now, In an hour, This evening, Tomorrow morning, Next week";
    EXPECT_TRUE(list.rows()[0]->isOn());
    EXPECT_EQ(list.picker()->minimumDateTime(), QDateTime(QDate(2025, 3, 10), QTime(11, 0), Qt::LocalTime))
        << "no time before now (11:00 in New York, whatever the machine's zone) is offered";
    // The focus starts on the chosen row, Now at index 0, so three steps down end at index 3,
    // Tomorrow morning.
    keyToPopup(Qt::Key_Down);
    keyToPopup(Qt::Key_Down);
    keyToPopup(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), list.rows()[3]) << "the arrows step through the rows";
    keyToPopup(Qt::Key_Space);
    // The day before is 10 March 2025 in New York, where summer time began on the 9th, hence the
    // offset of four hours.
    EXPECT_EQ(controller.delegateSendAt(), test::utc("2025-03-11T09:00:00-04:00"));
    EXPECT_EQ(card.sendTimeChip()->title(), QStringLiteral("Tomorrow 9:00 AM"));
    EXPECT_TRUE(card.sendTimeChip()->isOn());
    EXPECT_TRUE(list.rows()[3]->isOn());
    EXPECT_FALSE(list.showsPickedCheckmark());
    EXPECT_EQ(static_cast<QAbstractButton *>(card.sendButton())->text(), QStringLiteral("Schedule"));
    // 170 ms is short of the 180 ms delay and the further 20 ms make 190, past it, so the closing
    // is caught between the two steps.
    clock.advance(170ms);
    test::drainEvents();
    EXPECT_NE(card.sendTimesPopover(), nullptr) << "still open just before 0.18 s";
    clock.advance(20ms);
    test::drainEvents();
    // The list goes with its popover, so `list` must not be used from here on; the steps below ask
    // the card for it again.
    EXPECT_EQ(card.sendTimesPopover(), nullptr);

    // A time picked 10 minutes ahead: the picked row is checked and the list stays open.
    card.sendTimeChip()->click();
    test::drainEvents();
    // Now is 11:00 in New York, and 600 seconds later is 11:10. The picker is given those digits
    // as local time, and they must be read as New York time even on a machine in another zone.
    const QDateTime tenMinutes = TimeContext::now().addSecs(600);
    card.sendTimesList()->picker()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(11, 10), Qt::LocalTime));
    EXPECT_EQ(controller.delegateSendAt(), tenMinutes);
    EXPECT_TRUE(card.sendTimesList()->showsPickedCheckmark());
    EXPECT_EQ(card.sendTimeChip()->title(), QStringLiteral("Today 11:10 AM"));
    // A second is far more than the 0.18 s after which a preset closes the list, so a delayed
    // closing would have happened by now.
    clock.advance(1s);
    test::drainEvents();
    EXPECT_NE(card.sendTimesPopover(), nullptr) << "a picked time leaves the list open";

    // The chip again closes it at once.
    card.sendTimeChip()->click();
    test::drainEvents();
    EXPECT_EQ(card.sendTimesPopover(), nullptr);
}

// What a screen reader hears of the composer's choices: the Options chip is a check box that says whether the
// options show, each send time is a check box checked while it is the chosen one, with its time as its description,
// and the picked-time row is checked while a picked time is the choice. Toggling either does what a click does.
TEST_F(Composer, ScreenReadersHearTheChoicesAndTheirTimes)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    const auto face = [](QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); };
    // Works as a screen reader does: it looks for the Toggle among the offered actions and then
    // runs it. The ASSERTs return from this lambda alone, and the test itself goes on.
    const auto toggle = [&face](QWidget *widget) {
        QAccessibleActionInterface *actions = face(widget)->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
            << actions->actionNames().join(u',').toStdString();
        actions->doAction(QAccessibleActionInterface::toggleAction());
        test::drainEvents();
    };

    // The interface is kept while the chip changes. state() is asked afresh each time, so the
    // later checks read the chip's new state through the same pointer.
    QAccessibleInterface *options = face(card.optionsChip());
    EXPECT_EQ(options->role(), QAccessible::CheckBox);
    EXPECT_FALSE(options->state().checked);
    toggle(card.optionsChip());
    EXPECT_TRUE(pane->state().showsOverrides()) << "the Toggle is the chip's click";
    EXPECT_TRUE(options->state().checked);
    card.optionsChip()->click();
    EXPECT_FALSE(pane->state().showsOverrides());
    EXPECT_FALSE(options->state().checked);
    // This chip also shows a fill once a time is chosen, but its click opens a list instead of
    // switching something, so it is not announced as a check box.
    EXPECT_EQ(face(card.sendTimeChip())->role(), QAccessible::Button) << "the send-time chip opens its list";

    card.sendTimeChip()->click();
    test::drainEvents();
    SendTimesList &list = *card.sendTimesList();
    ASSERT_EQ(list.rows().size(), 5);
    EXPECT_TRUE(face(list.rows()[0])->state().checked) << "Now, chosen";
    OptionRow *morning = list.rows()[3];
    ASSERT_EQ(morning->title(), QStringLiteral("Tomorrow morning"));
    EXPECT_EQ(face(morning)->role(), QAccessible::CheckBox);
    EXPECT_FALSE(face(morning)->state().checked);
    EXPECT_EQ(face(morning)->text(QAccessible::Description), QStringLiteral("Tomorrow 9:00 AM"));
    // Choosing a preset starts the 0.18 s delay on the Store's clock. This test does not advance
    // that clock, so the list stays open and `list` can still be used below.
    toggle(morning);
    EXPECT_EQ(controller.delegateSendAt(), test::utc("2025-03-11T09:00:00-04:00"));
    EXPECT_TRUE(face(morning)->state().checked);
    EXPECT_FALSE(face(list.rows()[0])->state().checked);
    EXPECT_FALSE(face(list.pickedRow())->state().checked);

    // A picked time: its row is the chosen one, and its field reads the time.
    list.picker()->setDateTime(QDateTime(QDate(2025, 3, 10), QTime(11, 10), Qt::LocalTime));
    // Setting the picker makes the picked time the choice, so the check must move here from
    // Tomorrow morning and not stand on both.
    QAccessibleInterface *picked = face(list.pickedRow());
    EXPECT_EQ(picked->role(), QAccessible::CheckBox);
    EXPECT_EQ(picked->text(QAccessible::Name), QStringLiteral("Pick a date and time"));
    EXPECT_TRUE(picked->state().checked);
    EXPECT_FALSE(face(morning)->state().checked);
    EXPECT_EQ(face(list.picker())->text(QAccessible::Value), list.picker()->text());
}

TEST_F(Composer, ThePickerShowsTheDateWithHourAndMinuteWhateverTheLocale)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    struct Case
    {
        const char *name;
        QLocale locale;
    };
    // C is what a system under C.UTF-8 gives; its own date and time would carry the seconds.
    const Case cases[] = {{"C", QLocale::c()},
                          {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)},
                          {"de_DE", QLocale(QLocale::German, QLocale::Germany)},
                          {"ja_JP", QLocale(QLocale::Japanese, QLocale::Japan)}};
    // Matches a clock time that goes on after the minutes, such as 10:25:00 or 10:25.00. A plain
    // 10:25 does not match.
    const QRegularExpression withSeconds(QStringLiteral(R"(\d:\d\d[:.]\d\d)"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the pane is built, so that the picker takes its display format from this
        // locale.
        TimeContext::setLocale(c.locale);
        open(1);
        // 10:25 in the morning has the same digits on a 12-hour and a 24-hour clock, so one check
        // serves all four locales.
        DelegationComposer &card = composeTo(macRoute(), test::utc("2025-03-11T10:25:00-04:00"));
        card.sendTimeChip()->click();
        test::drainEvents();
        ASSERT_NE(card.sendTimesList(), nullptr);
        const QString shown = card.sendTimesList()->picker()->text();
        EXPECT_FALSE(shown.contains(withSeconds)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("10:25"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("11"))) << "the day: " << shown.toStdString();
        // Closing the composer ends this round's list as well, so the next locale starts from a
        // closed card.
        controller.setDelegateComposer(std::nullopt);
        test::drainEvents();
    }
}

TEST_F(Composer, ATypedSendTimeIsSetOnceTheEditEnds)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute(), test::utc("2025-03-10T12:00:00-04:00"));
    card.sendTimeChip()->click();
    test::drainEvents();
    QDateTimeEdit *picker = card.sendTimesList()->picker();
    picker->setFocus(Qt::TabFocusReason);
    // The typed digits go into the selected section, so the minutes must be selected first for
    // "45" to change the minutes and not the date or the hour.
    picker->setSelectedSection(QDateTimeEdit::MinuteSection);
    // Counting starts after the setup, so the composer's own first send time is not among the
    // changes.
    QSignalSpy changes(&controller, &WorkspaceController::delegateSendAtChanged);
    // "4" alone is a whole minute already: 12:04 must not be set on the way to 12:45.
    QTest::keyClicks(picker, QStringLiteral("45"));
    test::drainEvents();
    EXPECT_EQ(changes.count(), 0) << "nothing set while typing";
    // Return ends the edit and the typed time is set in one change, from 12:00 straight to 12:45.
    QTest::keyClick(picker, Qt::Key_Return);
    test::drainEvents();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller.delegateSendAt(), test::utc("2025-03-10T12:45:00-04:00"));
}

TEST_F(Composer, TheCardRisesInTheOptionsFadeAndTheCardSinksAway)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    // In place before the composer opens, so that the rise runs on the stepped clock from its
    // first frame.
    test::ManualAnimationDriver animations;
    controller.setDelegateComposer(macRoute().id);
    TransitionBox *box = pane->composerTransition();
    QWidget *card = pane->composerHost();
    ASSERT_TRUE(box->isVisible());
    animations.step(40ms);
    // Stepping moves the animation's value; the layout pass then brings the geometry into line
    // with it before positions and heights are read.
    test::relayout();
    EXPECT_GT(box->progress(), 0);
    EXPECT_LT(box->progress(), 1);
    // A positive shift is downward. It shrinks from below the card's height to 0 as the card
    // reaches its place.
    EXPECT_GT(box->drawnShift(), 0) << "still below its place, rising";
    EXPECT_LT(box->drawnShift(), card->height());
    EXPECT_GT(box->drawnOpacity(), 0);
    EXPECT_LT(box->drawnOpacity(), 1);
    animations.step(2s);
    test::relayout();
    EXPECT_EQ(box->progress(), 1);
    EXPECT_EQ(box->drawnShift(), 0);
    EXPECT_FALSE(box->drawsThroughEffect()) << "nothing drawn through an effect at rest";

    // The Options chip: its fill and the panel come in along the standard spring, the card growing with them.
    DelegationComposer &composer = *pane->composer();
    TransitionBox *options = composer.optionsTransition();
    // Measured with the rise finished and the options closed, as the base for the heights that
    // follow.
    const int closedHeight = composer.card()->height();
    composer.optionsChip()->click();
    animations.step(30ms);
    test::relayout();
    EXPECT_GT(composer.optionsChip()->shownFillOpacity(), 0);
    EXPECT_LT(composer.optionsChip()->shownFillOpacity(), 1);
    EXPECT_GT(options->progress(), 0);
    EXPECT_LT(options->progress(), 1);
    // Kept from the middle of the motion. It must lie strictly between the closed and the final
    // height, or the card would have jumped instead of growing.
    const int growing = composer.card()->height();
    animations.step(2s);
    test::relayout();
    EXPECT_EQ(composer.optionsChip()->shownFillOpacity(), 1);
    EXPECT_EQ(options->progress(), 1);
    EXPECT_GT(growing, closedHeight);
    EXPECT_LT(growing, composer.card()->height());
    // At rest the card is taller by exactly the height of the options, so the motion leaves no
    // stray space behind.
    EXPECT_EQ(composer.card()->height(), closedHeight + options->height());

    // Esc: the card sinks away, then is gone.
    controller.setDelegateComposer(std::nullopt);
    // Present and visible part ways here: the box stops being present as soon as the composer
    // closes, but stays visible until it has sunk away.
    EXPECT_FALSE(box->isPresent());
    EXPECT_TRUE(box->isVisible());
    animations.step(40ms);
    test::relayout();
    EXPECT_GT(box->drawnShift(), 0) << "sinking";
    EXPECT_GT(box->progress(), 0);
    animations.step(2s);
    test::relayout();
    EXPECT_FALSE(box->isVisible());
}

TEST_F(Composer, WhileTheCardRisesTheOptionsInsideItDrawThroughNoEffectOfTheirOwn)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    test::ManualAnimationDriver animations;
    TransitionBox *box = pane->composerTransition();
    // Counts the enabled effects on the widgets inside the box, at any depth; the box's own effect
    // is not included. An effect that is attached but disabled does not count.
    const auto effectsInside = [box] {
        int enabled = 0;
        for (const QWidget *widget : box->findChildren<QWidget *>()) {
            enabled += widget->graphicsEffect() != nullptr && widget->graphicsEffect()->isEnabled() ? 1 : 0;
        }
        return enabled;
    };
    // The options asked for while the card still rises: both move at once, the options without a fade of their own.
    DelegationComposer &composer = composeTo(macRoute());
    animations.step(30ms);
    test::relayout();
    // The card must still be rising when the options are asked for, since a card at rest would be
    // a different case.
    ASSERT_TRUE(box->isMoving());
    composer.optionsChip()->click();
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        animations.step(30ms);
        test::relayout();
        // Without this the zero below could simply come from options that had finished moving.
        // Four frames of 30 ms keep both motions under way.
        ASSERT_TRUE(composer.optionsTransition()->isMoving());
        EXPECT_TRUE(box->drawsThroughEffect()) << "the card rises, faded";
        EXPECT_EQ(effectsInside(), 0);
    }
    animations.step(2s);
    test::relayout();
    EXPECT_FALSE(box->drawsThroughEffect());
    EXPECT_EQ(composer.optionsTransition()->progress(), 1) << "the options came in all the same";
}

TEST_F(Composer, TheChosenTimesFillSlidesToTheNewRow)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    card.sendTimeChip()->click();
    test::drainEvents();
    SendTimesList &list = *card.sendTimesList();
    ChoiceHighlight *fill = list.highlight();
    const QList<OptionRow *> rows = list.rows();
    ASSERT_EQ(rows.size(), 5);
    // On opening, the fill already lies on its row; there is no slide until the choice changes.
    EXPECT_EQ(fill->shownRect(), fill->targetRect());
    EXPECT_EQ(fill->chosen(), rows[0]) << "Now";
    // Set up once the list is open, so that what the steps move is the change of choice.
    test::ManualAnimationDriver animations;
    rows[3]->click();
    animations.step(30ms);
    EXPECT_GT(fill->shownRect().top(), rows[0]->mapTo(&list, QPoint()).y());
    EXPECT_LT(fill->shownRect().top(), fill->targetRect().top()) << "on its way down to Tomorrow morning";
    // This moves the animations and not the Store's clock, so the list's 0.18 s closing does not
    // come due and `list` and `fill` remain usable.
    animations.step(2s);
    EXPECT_EQ(fill->shownRect(), fill->targetRect());
    EXPECT_EQ(fill->chosen(), rows[3]);
    EXPECT_TRUE(card.sendTimeChip()->isOn());
    EXPECT_EQ(card.sendTimeChip()->shownFillOpacity(), 1) << "the chip's fill came along with the choice";
}

TEST_F(Composer, UnderReducedMotionTheCardAndItsPartsChangeAtOnce)
{
    const auto reduced = test::ReducedMotion::make();
    if (!reduced) {
        GTEST_SKIP() << "no private bus for a desktop portal";
    }
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1, reduced->motion.get());
    test::ManualAnimationDriver animations;
    DelegationComposer &card = composeTo(macRoute());
    TransitionBox *box = pane->composerTransition();
    // The test takes no step() at all, so the values it reads must have been reached within the
    // calls themselves.
    EXPECT_EQ(box->progress(), 1);
    EXPECT_FALSE(box->drawsThroughEffect());
    card.optionsChip()->click();
    EXPECT_EQ(card.optionsTransition()->progress(), 1);
    EXPECT_EQ(card.optionsChip()->shownFillOpacity(), 1);
    card.sendTimeChip()->click();
    test::drainEvents();
    card.sendTimesList()->rows()[3]->click();
    // The fill must be on the new row already; both the slide being over and the place being right
    // are checked, since a slide that never started would pass the first check.
    EXPECT_FALSE(card.sendTimesList()->highlight()->isSliding());
    EXPECT_EQ(card.sendTimesList()->highlight()->shownRect(), card.sendTimesList()->highlight()->targetRect());
    controller.setDelegateComposer(std::nullopt);
    test::drainEvents();
    EXPECT_FALSE(box->isVisible()) << "gone at once";
}

TEST_F(Composer, EscAndCancelForgetEverythingTyped)
{
    attach({.tasks = {task(1)}}, {macRoute(), test::route(2)});
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Esc" : "Cancel");
        open(1);
        DelegationComposer &card = composeTo(macRoute(), test::utc("2025-03-11T09:00:00-04:00"));
        QTest::keyClicks(card.instructionsField(), QStringLiteral("Ship it"));
        card.optionsChip()->click();
        QTest::keyClicks(card.optionsPanel()->paramsField(), QStringLiteral("branch=main"));
        QTest::keyClicks(card.optionsPanel()->modelField(), QStringLiteral("gpt-6"));
        if (byEscape) {
            // The key goes to a field deep inside the options and not to the card, so it has to be
            // passed up until the composer closes.
            QTest::keyClick(card.optionsPanel()->modelField(), Qt::Key_Escape);
        } else {
            card.cancelButton()->click();
        }
        test::drainEvents();
        EXPECT_EQ(controller.delegateComposer(), std::nullopt);
        EXPECT_EQ(controller.delegateSendAt(), std::nullopt);
        // The texts are read from the pane's state, which outlives the closed card. Anything left
        // there would turn up again the next time a composer opens.
        EXPECT_EQ(pane->state().instructions(), QString());
        EXPECT_EQ(pane->state().overrideParams(), QString());
        EXPECT_EQ(pane->state().overrideModel(), QString());
        EXPECT_FALSE(pane->state().showsOverrides());
        EXPECT_EQ(controller.editingTask(), taskId(1)) << "Esc closes the composer, not the pane";
    }
    // Another route while one is open: empty entries, the send time kept.
    DelegationComposer &card = composeTo(macRoute(), test::utc("2025-03-11T09:00:00-04:00"));
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Half typed"));
    // Switches the route directly on the controller and not through composeTo(), which would also
    // reset the send time that must be kept here.
    controller.setDelegateComposer(test::route(2).id);
    test::drainEvents();
    EXPECT_EQ(card.instructionsField()->toPlainText(), QString());
    EXPECT_EQ(controller.delegateSendAt(), test::utc("2025-03-11T09:00:00-04:00"));
}

TEST_F(Composer, ReturnSendsAndAFailedSendGivesTheTextsBack)
{
    // This Store reaches no service: every send fails, with the client's sentence.
    attach({.tasks = {task(1)}}, {macRoute(), test::route(2)});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    QTest::keyClicks(card.instructionsField(), QStringLiteral("Ship it"));
    card.optionsChip()->click();
    QTest::keyClicks(card.optionsPanel()->paramsField(), QStringLiteral("branch=main"));

    // This client has no session, so the send fails before it leaves; the card was closed and emptied first.
    QList<std::optional<QUuid>> composers;
    // The failure comes so soon that the closed card cannot be seen afterwards, so the route is
    // recorded at each change: first none, then the same route again.
    const QMetaObject::Connection watch =
        QObject::connect(&controller, &WorkspaceController::delegateComposerChanged, pane,
                         [this, &composers] { composers.append(controller.delegateComposer()); });
    card.instructionsField()->setFocus();
    QTest::keyClick(card.instructionsField(), Qt::Key_Return);
    // Stops recording before the changes of route further down, and before the list that the
    // lambda refers to goes out of scope.
    QObject::disconnect(watch);
    EXPECT_EQ(composers, (QList<std::optional<QUuid>>{std::nullopt, macRoute().id})) << "closed, then reopened";
    ASSERT_TRUE(test::waitUntil([this] { return !controller.isSending(taskId(1)); }, 5s));
    EXPECT_TRUE(store().errorMessage().has_value()) << "the failure shows in the workspace's alert";
    EXPECT_EQ(controller.delegateComposer(), macRoute().id) << "reopened for the same route";
    EXPECT_EQ(controller.delegateSendAt(), std::nullopt) << "sending now";
    EXPECT_EQ(card.instructionsField()->toPlainText(), QStringLiteral("Ship it"));
    EXPECT_EQ(pane->state().overrideParams(), QStringLiteral("branch=main"));

    // Failing while another route's composer is open: the texts wait for their own route.
    store().setErrorMessage(std::nullopt);
    // The alert's message was cleared just above, so that the message found later must come from
    // the second send.
    controller.setDelegateComposer(test::route(2).id);
    // The send is started for the first route while the second one's composer is open. The
    // instructions and the parameters travel with the send, so they can be given back if it fails.
    controller.startSend(*store().task(taskId(1)), macRoute(), std::nullopt, {},
                         {QStringLiteral("Ship it"), {}, {}, QStringLiteral("branch=main")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller.isSending(taskId(1)); }, 5s));
    EXPECT_TRUE(store().errorMessage().has_value());
    EXPECT_EQ(controller.delegateComposer(), test::route(2).id);
    // The card on screen belongs to the other route, so it must stay empty; putting the text in
    // here would offer it to the wrong receiver.
    EXPECT_EQ(card.instructionsField()->toPlainText(), QString());
    controller.setDelegateComposer(macRoute().id);
    test::drainEvents();
    EXPECT_EQ(card.instructionsField()->toPlainText(), QStringLiteral("Ship it"));
    // Closing forgets the entries, and the saved texts were used up by the opening before, so the
    // second opening finds nothing to restore.
    controller.setDelegateComposer(std::nullopt);
    controller.setDelegateComposer(macRoute().id);
    EXPECT_EQ(card.instructionsField()->toPlainText(), QString()) << "given back once";
}

TEST_F(Composer, EveryControlIsNamedAndReachableByTab)
{
    attach({.tasks = {task(1)}}, {macRoute()});
    open(1);
    DelegationComposer &card = composeTo(macRoute());
    // The options are opened so that their fields are visible and take part in the Tab order.
    card.optionsChip()->click();
    auto name = [](QWidget *widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); };
    EXPECT_EQ(name(card.sendButton()), QStringLiteral("Send"));
    EXPECT_EQ(name(card.cancelButton()), QStringLiteral("Cancel"));
    EXPECT_EQ(name(card.optionsChip()), QStringLiteral("Options"));
    // The chip's visible title is just "Now"; the spoken name puts before it what the time is for.
    EXPECT_EQ(name(card.sendTimeChip()), QStringLiteral("When it goes: Now"));
    EXPECT_FALSE(name(card.instructionsField()).isEmpty());
    EXPECT_EQ(name(card.optionsPanel()->paramsField()), QStringLiteral("Parameters"));

    QSet<QWidget *> reached;
    card.instructionsField()->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 12; ++i) {
        // Recorded before the key is sent, so the field where the walk starts counts too. Twelve
        // steps leave room for the controls checked below; the order in which they come is not
        // tested.
        reached.insert(QApplication::focusWidget());
        // The walk starts in the instructions, a text editor, where Tab must move the focus on. If
        // it typed a tab instead, the focus would stay there and the controls below would not be
        // reached.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget *control : {static_cast<QWidget *>(card.optionsChip()), static_cast<QWidget *>(card.sendTimeChip()),
                             static_cast<QWidget *>(card.cancelButton()), static_cast<QWidget *>(card.sendButton()),
                             static_cast<QWidget *>(card.optionsPanel()->paramsField())}) {
        EXPECT_TRUE(reached.contains(control)) << name(control).toStdString();
    }
}

} // namespace
} // namespace tandro
