// The view kit's accessibility pieces offscreen: a checkable button acts on every change a person or a screen reader
// makes and never on one the code makes; a popover is a tool window a screen reader finds, which takes the focus
// and gives it back, and an Escape typed as it appears; controls painted in a list's rows are children of their rows
// that a screen reader presses, each press acting on the control it named; a tooltip is heard as the plain text it
// shows; a value row is heard with its label; an alert says its heading in its text.
#include "ui/Alert.h"
#include "ui/CheckAction.h"
#include "ui/Pill.h"
#include "ui/Popover.h"
#include "ui/RowControls.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"
#include "ui/ToolTip.h"
#include "ui/WindowKeys.h"

#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// What a screen reader does with an action it lists.
void perform(QAccessibleInterface *face, const QString &action)
{
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    ASSERT_TRUE(face->actionInterface()->actionNames().contains(action))
        << face->actionInterface()->actionNames().join(u',').toStdString();
    face->actionInterface()->doAction(action);
}

TEST(CheckAction, ActsOnEveryChangeAPersonOrAScreenReaderMakesAndNeverOnTheCodes)
{
    QWidget window;
    auto *box = new QCheckBox(QStringLiteral("Listen for delegated tasks"), &window);
    box->setGeometry(10, 10, 240, 24);
    QList<bool> acted;
    whenToggled(box, &window, [&acted](bool on) { acted.append(on); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const struct
    {
        const char *name;
        std::function<void()> change;
        bool checked;
    } cases[] = {
        {"a click on the box", [&] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }, true},
        {"the space key",
         [&] {
             box->setFocus();
             QTest::keyClick(box, Qt::Key_Space);
         },
         false},
        {"a screen reader's Toggle", [&] { perform(accessible(box), QAccessibleActionInterface::toggleAction()); },
         true},
        {"a screen reader's Toggle again",
         [&] { perform(accessible(box), QAccessibleActionInterface::toggleAction()); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        acted.clear();
        c.change();
        EXPECT_EQ(box->isChecked(), c.checked);
        EXPECT_EQ(acted, QList<bool>{c.checked}) << "acts once, with the new state";
    }

    // The code showing a state it was given: the box follows, nothing acts, other listeners still hear it.
    acted.clear();
    QSignalSpy heard(box, &QAbstractButton::toggled);
    setCheckedQuietly(box, true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(acted.isEmpty());
    EXPECT_EQ(heard.count(), 1);
    setCheckedQuietly(box, true);
    EXPECT_EQ(heard.count(), 1) << "no change, no signal";
    perform(accessible(box), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(acted, QList<bool>{false}) << "still acts on a person's change afterwards";
}

TEST(CheckAction, InAnExclusiveGroupTheButtonThatGivesWayIsTheCodesChangeToo)
{
    QWidget window;
    QButtonGroup group;
    group.setExclusive(true);
    QList<std::pair<int, bool>> acted;
    for (int i = 0; i < 2; ++i) {
        auto *button = new QPushButton(QString::number(i), &window);
        button->setCheckable(true);
        group.addButton(button, i);
        whenToggled(button, &window, [&acted, i](bool on) { acted.append({i, on}); });
    }
    setCheckedQuietly(group.button(0), true);
    setCheckedQuietly(group.button(1), true);
    EXPECT_TRUE(group.button(1)->isChecked());
    EXPECT_FALSE(group.button(0)->isChecked());
    EXPECT_TRUE(acted.isEmpty());
    perform(accessible(group.button(0)), QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(acted.contains(std::pair{0, true}));
    EXPECT_TRUE(acted.contains(std::pair{1, false}));
}

TEST(CheckAction, SegmentsAndPillsActOnAScreenReadersToggle)
{
    SegmentedPicker picker(QStringLiteral("Appearance"),
                           {QStringLiteral("Auto"), QStringLiteral("Light"), QStringLiteral("Dark")});
    picker.setCurrentIndex(0);
    QSignalSpy activated(&picker, &SegmentedPicker::activated);
    picker.setCurrentIndex(1);
    EXPECT_EQ(activated.count(), 0) << "the code's own choice";
    perform(accessible(picker.segment(2)), QAccessibleActionInterface::toggleAction());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
    EXPECT_EQ(picker.currentIndex(), 2);

    // A pill leaves turning on to its owner: a screen reader's Toggle is the click it stands for.
    Pill pill(QStringLiteral("All"));
    QSignalSpy clicked(&pill, &QAbstractButton::clicked);
    perform(accessible(&pill), QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_FALSE(pill.isOn()) << "not turned on by itself";
    pill.setOn(true);
    EXPECT_EQ(clicked.count(), 1) << "its owner turning it on is no click";
    EXPECT_TRUE(pill.isOn());
}

class PopoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *column = new QVBoxLayout(&window);
        opener = new QPushButton(QStringLiteral("Open"), &window);
        field = new QLineEdit(&window);
        field->setAccessibleName(QStringLiteral("Elsewhere"));
        column->addWidget(opener);
        column->addWidget(field);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        popover = new Popover(opener);
        popover->setWindowTitle(QStringLiteral("Choices"));
        auto *inside = new QVBoxLayout(popover);
        auto *note = new QLabel(QStringLiteral("Pick one"), popover);
        first = new QPushButton(QStringLiteral("First"), popover);
        auto *second = new QPushButton(QStringLiteral("Second"), popover);
        inside->addWidget(note);
        inside->addWidget(first);
        inside->addWidget(second);
    }

    void openFromTheOpener()
    {
        opener->setFocus();
        popover->open(opener, window.mapToGlobal(QPoint(0, window.height())));
        // A tool window over an active window counts as active at once (the style shares activation); the
        // desktop's activation is what moves the focus.
        ASSERT_TRUE(test::waitUntil([this] { return QApplication::activeWindow() == popover; }));
    }

    QWidget window;
    QPushButton *opener = nullptr;
    QLineEdit *field = nullptr;
    Popover *popover = nullptr; // child of the opener
    QPushButton *first = nullptr;
};

TEST_F(PopoverTest, AScreenReaderFindsItAndItsFirstControlHasTheFocus)
{
    QSignalSpy dismissed(popover, &Popover::dismissed);
    openFromTheOpener();
    EXPECT_EQ(popover->windowType(), Qt::Tool) << "Qt leaves popup windows out of the accessible tree";
    EXPECT_TRUE(first->hasFocus()) << "the focus is on its first control";

    // The application's accessible children hold the popover's window, and through it its buttons.
    QAccessibleInterface *app = accessible(qApp);
    bool found = false;
    for (int i = 0; i < app->childCount(); ++i) {
        found = found || app->child(i)->object() == popover;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(accessible(popover)->text(QAccessible::Name), QStringLiteral("Choices"));

    // Escape closes it and the focus goes back to the opener, in its window.
    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(test::waitUntil([this] { return opener->hasFocus() && QApplication::activeWindow() == &window; }));
    EXPECT_FALSE(popover->wasJustDismissed()) << "closed by a key, not by a click outside";
}

TEST_F(PopoverTest, AClickElsewhereClosesItAndLeavesTheFocusThere)
{
    QSignalSpy dismissed(popover, &Popover::dismissed);
    openFromTheOpener();
    // The click lands in the window under it, which the desktop activates.
    window.activateWindow();
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(test::waitUntil([this] { return !popover->isVisible(); }));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(popover->wasJustDismissed());
    test::drainEvents();
    EXPECT_TRUE(field->hasFocus()) << "not taken back to the opener";
}

TEST_F(PopoverTest, TheClickOnTheOpenerThatClosedItDoesNotOpenItAgain)
{
    QSignalSpy clicks(opener, &QAbstractButton::clicked);
    openFromTheOpener();
    // The pointer is over the opener when its window takes the activation back: that press closed the popover.
    QCursor::setPos(opener->mapToGlobal(opener->rect().center()));
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil([this] { return !popover->isVisible(); }));
    QTest::mouseClick(opener, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0) << "the closing click is not a click of the opener";
    QTest::mouseClick(opener, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1) << "the next one is";
}

TEST_F(PopoverTest, AnEscapeTypedUnderItBeforeItHasTheKeysClosesItAndOnlyIt)
{
    // The window's own keys, as the panel takes them: its Escape would close what the window shows.
    QObject owner;
    int escapesUnder = 0;
    WindowKeys::of(&window).add(&owner, [&escapesUnder](QKeyEvent *event) {
        escapesUnder += event->key() == Qt::Key_Escape ? 1 : 0;
        return event->key() == Qt::Key_Escape;
    });
    QSignalSpy dismissed(popover, &Popover::dismissed);
    opener->setFocus();
    popover->open(opener, window.mapToGlobal(QPoint(0, window.height())));
    ASSERT_NE(QApplication::activeWindow(), popover) << "the desktop has not handed it the keys yet";
    EXPECT_TRUE(Popover::anyShows()) << "yet it holds them from the moment it shows";

    // The keys still go to the window under it.
    QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(escapesUnder, 0) << "the window under it never saw the Escape";
    EXPECT_FALSE(Popover::anyShows());
    EXPECT_TRUE(test::waitUntil([this] { return opener->hasFocus() && QApplication::activeWindow() == &window; }));

    // With nothing over it, the window has its Escape again.
    QTest::keyClick(window.focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(escapesUnder, 1);
}

// A list whose delegate paints two controls in each row: "Edit", and "Delete", which the row called "locked" offers
// but cannot use.
class ButtonsDelegate final : public QStyledItemDelegate, public RowControlSource
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override
    {
        RowControl edit;
        edit.name = QStringLiteral("Edit");
        edit.rect = QRect(item.right() - 60, item.top(), 28, item.height());
        RowControl remove;
        remove.name = QStringLiteral("Delete");
        remove.rect = QRect(item.right() - 30, item.top(), 28, item.height());
        remove.enabled = index.data().toString() != QStringLiteral("locked");
        return {edit, remove};
    }
    void pressRowControl(const QModelIndex &index, int control) override
    {
        pressed.append({index.data().toString(), control});
    }

    QList<std::pair<QString, int>> pressed;
};

class RowControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.setStringList({QStringLiteral("alpha"), QStringLiteral("locked"), QStringLiteral("gamma")});
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        exposeRowControls(&view, &delegate);
        view.setAccessibleName(QStringLiteral("Things"));
        view.resize(300, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    QStringListModel model;
    QListView view;
    ButtonsDelegate delegate{&view};
};

TEST_F(RowControlsTest, RowsAreListItemsAndTheirPaintedControlsAreChildrenAScreenReaderPresses)
{
    QAccessibleInterface *list = accessible(&view);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Things"));
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface *row = list->child(0);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("alpha"));
    EXPECT_EQ(row->parent(), list);
    EXPECT_EQ(list->indexOfChild(row), 0);
    ASSERT_NE(list->tableInterface(), nullptr);
    EXPECT_EQ(list->tableInterface()->cellAt(0, 0), row) << "the same row as a table cell";
    EXPECT_EQ(list->child(0), row) << "asked again, the same interface";

    ASSERT_EQ(row->childCount(), 2);
    QAccessibleInterface *edit = row->child(0);
    EXPECT_EQ(edit->text(QAccessible::Name), QStringLiteral("Edit"));
    EXPECT_EQ(edit->role(), QAccessible::Button);
    EXPECT_EQ(edit->parent(), row);
    EXPECT_EQ(row->indexOfChild(edit), 0);
    EXPECT_TRUE(row->rect().contains(edit->rect())) << "where it is painted, on the screen";
    EXPECT_EQ(row->childAt(edit->rect().center().x(), edit->rect().center().y()), edit);

    // A press runs from the event loop, as a click would.
    perform(edit, QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(delegate.pressed.isEmpty());
    test::drainEvents();
    EXPECT_EQ(delegate.pressed, (QList<std::pair<QString, int>>{{QStringLiteral("alpha"), 0}}));

    // The controls are the row's own actions too; one it cannot use is neither offered nor pressed.
    // A row also takes the focus, as a click on it does.
    const QString focus = QAccessibleActionInterface::setFocusAction();
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QStringLiteral("Edit"), QStringLiteral("Delete"), focus}));
    QAccessibleInterface *locked = list->child(1);
    EXPECT_EQ(locked->actionInterface()->actionNames(), (QStringList{QStringLiteral("Edit"), focus}));
    perform(locked, focus);
    EXPECT_EQ(view.currentIndex().row(), 1);
    QAccessibleInterface *lockedDelete = locked->child(1);
    EXPECT_TRUE(lockedDelete->state().disabled);
    EXPECT_TRUE(lockedDelete->actionInterface()->actionNames().isEmpty());
    lockedDelete->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    perform(list->child(2), QStringLiteral("Delete"));
    test::drainEvents();
    EXPECT_EQ(delegate.pressed.last(), (std::pair{QStringLiteral("gamma"), 1}));
    EXPECT_EQ(delegate.pressed.size(), 2);
}

TEST_F(RowControlsTest, RowsFollowTheModelAndGoWithTheirRows)
{
    QAccessibleInterface *list = accessible(&view);
    QAccessibleInterface *gamma = list->child(2);
    const QAccessible::Id alphaId = QAccessible::uniqueId(list->child(0));
    QAccessibleInterface *alphaEdit = list->child(0)->child(0);

    model.removeRows(0, 1);
    test::drainEvents();
    ASSERT_EQ(list->childCount(), 2);
    EXPECT_EQ(list->child(1), gamma) << "gamma moved up and kept its interface";
    EXPECT_EQ(gamma->text(QAccessible::Name), QStringLiteral("gamma"));
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("locked"));
    QAccessibleInterface *gone = QAccessible::accessibleInterface(alphaId);
    EXPECT_TRUE(gone == nullptr || !gone->isValid()) << "the removed row's interface is no longer valid";
    Q_UNUSED(alphaEdit);

    // A press on a row that goes before the press runs does nothing.
    perform(list->child(0)->child(0), QAccessibleActionInterface::pressAction());
    model.removeRows(0, 1);
    test::drainEvents();
    EXPECT_TRUE(delegate.pressed.isEmpty());

    model.insertRows(0, 1);
    model.setData(model.index(0), QStringLiteral("new"));
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), QStringLiteral("new"));
    EXPECT_EQ(list->child(1)->text(QAccessible::Name), QStringLiteral("gamma"));
}

// A delegate whose rows' controls change as they are pressed, as a task's status control turns from "Complete" into
// "Reopen" and a control used once goes ("Edit" here).
class ChangingControls final : public QStyledItemDelegate, public RowControlSource
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override
    {
        const QStringList shown = names.value(index.data().toString());
        QList<RowControl> controls;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            RowControl control;
            control.name = shown[i];
            control.rect = QRect(item.right() - 30 * int(shown.size() - i), item.top(), 28, item.height());
            controls.append(control);
        }
        return controls;
    }
    void pressRowControl(const QModelIndex &index, int control) override
    {
        QStringList &shown = names[index.data().toString()];
        const QString name = shown.at(control);
        pressed.append(name);
        if (name == QStringLiteral("Complete")) {
            shown[control] = QStringLiteral("Reopen");
        } else if (name == QStringLiteral("Edit")) {
            shown.removeAt(control);
        }
    }

    QHash<QString, QStringList> names; // by the row's text
    QStringList pressed;
};

// Two presses a screen reader makes before the event loop runs act on the controls they named, found again when each
// runs, never on whatever the first press left in the place the second was asked for.
TEST(RowControls, AQueuedPressActsOnTheControlItNamed)
{
    const struct
    {
        const char *name;
        QStringList controls;
        int first; // the control pressed first, then the one pressed second, by place at the time of asking
        int second;
        QStringList pressed;
    } cases[] = {
        {"the same control twice, which turns into another",
         {QStringLiteral("Complete"), QStringLiteral("Delete")},
         0,
         0,
         {QStringLiteral("Complete")}},
        {"a control behind one that goes",
         {QStringLiteral("Edit"), QStringLiteral("Delete")},
         0,
         1,
         {QStringLiteral("Edit"), QStringLiteral("Delete")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringListModel model({QStringLiteral("alpha")});
        QListView view;
        view.setModel(&model);
        ChangingControls delegate(&view);
        delegate.names.insert(QStringLiteral("alpha"), c.controls);
        view.setItemDelegate(&delegate);
        exposeRowControls(&view, &delegate);
        view.resize(300, 100);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QAccessibleInterface *row = accessible(&view)->child(0);
        ASSERT_NE(row, nullptr);
        perform(row->child(c.first), QAccessibleActionInterface::pressAction());
        perform(row->child(c.second), QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(delegate.pressed.isEmpty()) << "nothing acts inside the request";
        test::drainEvents();
        EXPECT_EQ(delegate.pressed, c.pressed);

        // The row's own actions, by name, alike.
        delegate.pressed.clear();
        delegate.names.insert(QStringLiteral("alpha"), c.controls);
        perform(row, c.controls[c.first]);
        perform(row, c.controls[c.second]);
        test::drainEvents();
        EXPECT_EQ(delegate.pressed, c.pressed);
    }
}

// A widget's tooltip shows exactly as written, and a screen reader hears that same plain text as its description,
// never the markup that shows it.
TEST(PlainToolTips, AreHeardAsWrittenAndShownAsWritten)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Back"), &window);
    auto *label = new QLabel(QStringLiteral("Claude Code"), &window);
    column->addWidget(button);
    column->addWidget(label);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString text = QStringLiteral("<b>Ada</b> & Grace\n  indented");
    for (QWidget *widget : {static_cast<QWidget *>(button), static_cast<QWidget *>(label)}) {
        SCOPED_TRACE(widget->metaObject()->className());
        setPlainToolTip(widget, text);
        EXPECT_EQ(accessible(widget)->text(QAccessible::Description), text);
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget, &help);
        EXPECT_EQ(QToolTip::text(), plainToolTip(text)) << "shown as written, not as markup";
    }
    // A description of its own stays what it is; an empty tooltip is none.
    button->setAccessibleDescription(QStringLiteral("Back to the list"));
    setPlainToolTip(button, QStringLiteral("Back (esc)"));
    EXPECT_EQ(accessible(button)->text(QAccessible::Description), QStringLiteral("Back to the list"));
    setPlainToolTip(label, QString());
    EXPECT_EQ(label->toolTip(), QString());
    EXPECT_EQ(accessible(label)->text(QAccessible::Description), QString());
}

TEST(ValueRows, TheLabelIsTheNameAndTheValueItsDescriptionAsItStands)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *form = new SettingsForm(&window);
    column->addWidget(form);
    SettingsSection *section = form->addSection();
    auto *value = new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary);
    section->addLabeledRow(QStringLiteral("Account"), value);
    auto *field = new QLineEdit;
    section->addLabeledRow(QStringLiteral("Path"), field);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    value->setText(QStringLiteral("ada@example.com"));
    EXPECT_EQ(accessible(value)->text(QAccessible::Name), QStringLiteral("Account"));
    EXPECT_EQ(accessible(value)->text(QAccessible::Description), QStringLiteral("ada@example.com"));
    value->setText(QStringLiteral("grace@example.com"));
    EXPECT_EQ(accessible(value)->text(QAccessible::Description), QStringLiteral("grace@example.com"));
    EXPECT_EQ(accessible(field)->text(QAccessible::Name), QStringLiteral("Path")) << "named by its row's label";
    // The row's label is the control's label on the bus as well, where a combo box is named by its choice.
    const auto labels = accessible(field)->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), QStringLiteral("Path"));
}

TEST(AlertTexts, TheHeadingIsTheTextAndTheMessageIsNeverMarkup)
{
    QMessageBox box;
    setAlertTexts(&box, QStringLiteral("Something went wrong"), QStringLiteral("Couldn't save <b>that</b>."));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(box.text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.informativeText(), QStringLiteral("Couldn't save <b>that</b>."));
    auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    setAlertMessage(&box, QStringLiteral("Try again."));
    EXPECT_EQ(box.informativeText(), QStringLiteral("Try again."));
    EXPECT_EQ(box.text(), QStringLiteral("Something went wrong"));
}

} // namespace
} // namespace tandro
