// What a person sees of the detail, saved into the build folder in light and dark: the pane of a task with
// marked-up notes, the pane of a done task with its completion note, the completion-note card over a pane, and the
// composer with its options and a picker open, caught once on the way in. Each also checks the layout by geometry
// (inside the pane, nothing overlapping, a card's shadow with room to fade out before anything cuts it), and a walk
// over the accessibility tree finds a name and a role on every control, each one reachable from the keyboard.
#include "DetailFixture.h"
#include "detail/ChoiceHighlight.h"
#include "detail/CompletionNoteCard.h"
#include "detail/CompletionNoteSection.h"
#include "detail/ComposerChip.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailFooter.h"
#include "detail/DetailHeader.h"
#include "detail/DetailView.h"
#include "detail/NotesField.h"
#include "detail/NotesText.h"
#include "detail/PropertyColumn.h"
#include "detail/TitleField.h"
#include "detail/TransitionBox.h"
#include "store/StoreTestSeam.h"
#include "ui/DropShadow.h"
#include "ui/KeyHint.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::task;
using test::taskId;

const QString MarkedUpNotes = QStringLiteral("Launch plan for **Friday**, see the brief at example.com/brief.\n"
                                             "\n"
                                             "1. Draft the copy\n"
                                             "2. Review it with _design_\n"
                                             "   - check the `pricing.json` numbers\n"
                                             "   - ~~old table~~ gone\n"
                                             "3) Publish and mail ada@example.com\n"
                                             "\n"
                                             "Questions for the team:\n"
                                             "  which plan is the default?\n"
                                             "- [the plan](https://example.com/plan)\n"
                                             "- \n"
                                             "# not a heading");

// A filled Store and the pane of one of its tasks in the panel's window.
class DetailScreen : public test::DetailFixture
{
protected:
    bool dark() const { return m_dark; }

    void fill()
    {
        TaskItem shipping = task(1, TaskStatus::doing);
        shipping.title = QStringLiteral("Ship the pricing page");
        shipping.notes = MarkedUpNotes;
        shipping.projectId = test::project(1, QStringLiteral("Website")).id;
        shipping.createdBy = QStringLiteral("agent");
        shipping.agentLabel = QStringLiteral("Claude Code");
        TaskItem invitations = task(2);
        invitations.title = QStringLiteral("Send the launch mail");
        invitations.blockedBy = shipping.id;
        TaskItem tweet = task(3);
        tweet.title = QStringLiteral("Post the announcement");
        tweet.blockedBy = shipping.id;
        TaskItem done = task(4, TaskStatus::done);
        done.title = QStringLiteral("Book the venue");
        done.completionNote = QStringLiteral("Booked the **north hall** for 60 people.\n\n- deposit paid\n- contract "
                                             "in [the drive](https://example.com/d)");
        done.notes = QStringLiteral("Hall or garden? The **hall**: see www.example.org/venue.\n- ask about parking\n- "
                                    "menu from chef@example.org");
        done.projectId = shipping.projectId;
        attach(
            {.tasks = {shipping, invitations, tweet, done}, .projects = {test::project(1, QStringLiteral("Website"))}});
    }
    DetailView &open(int n)
    {
        controller.setEditingTask(taskId(n));
        delete pane;
        pane = new DetailView(
            *store().task(taskId(n)), controller, [this] { controller.setEditingTask(std::nullopt); }, environment());
        showInPanel(pane, dark());
        return *pane;
    }
    // `inner` lies inside `outer` (both mapped to the pane).
    void expectInside(QWidget *inner, QWidget *outer, const char *what)
    {
        const QRect in(inner->mapTo(pane, QPoint(0, 0)), inner->size());
        const QRect out(outer->mapTo(pane, QPoint(0, 0)), outer->size());
        EXPECT_TRUE(out.contains(in)) << what;
    }
    void expectApart(const QList<QWidget *> &widgets, const char *what)
    {
        for (qsizetype i = 0; i < widgets.size(); ++i) {
            for (qsizetype j = i + 1; j < widgets.size(); ++j) {
                if (!widgets[i]->isVisible() || !widgets[j]->isVisible()) {
                    continue;
                }
                const QRect a(widgets[i]->mapTo(pane, QPoint(0, 0)), widgets[i]->size());
                const QRect b(widgets[j]->mapTo(pane, QPoint(0, 0)), widgets[j]->size());
                EXPECT_FALSE(a.intersects(b)) << what << " " << i << " and " << j;
            }
        }
    }

    // The room a card's shadow needs: black, blurred over 24 pixels, 10 pixels down.
    static QMargins shadowReach() { return DropShadow{0.18, 24, 10, 12}.reach(); }
    // A card's shadow has room in `host` and in every widget up to `top` that holds it: none cuts it off.
    static void expectShadowRoom(QWidget *card, QWidget *top, const char *what)
    {
        for (QWidget *host = card->parentWidget(); host != nullptr; host = host->parentWidget()) {
            const QRect shadow(card->mapTo(host, QPoint(0, 0)), card->size());
            EXPECT_TRUE(host->rect().contains(shadow.marginsAdded(shadowReach())))
                << what << ": its shadow is cut by " << host->metaObject()->className();
            if (host == top) {
                break;
            }
        }
    }
    // How far the brightness steps between two neighbouring pixels of a picture: a shadow cut off shows as a step.
    static int stepAt(const QImage &picture, QPoint inside, QPoint outside)
    {
        return std::abs(qGray(picture.pixel(inside)) - qGray(picture.pixel(outside)));
    }

    QPointer<DetailView> pane;
    bool m_dark = false;
};

class DetailPictures : public DetailScreen, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override { m_dark = GetParam(); }
    QString named(const char *picture) const
    {
        return QString::fromLatin1(picture) + (dark() ? QStringLiteral("-dark") : QStringLiteral("-light"));
    }
};

TEST_P(DetailPictures, ThePaneWithMarkedUpNotes)
{
    fill();
    DetailView &view = open(1);
    DetailHeader &header = *view.header();
    expectInside(header.backButton(), &header, "back button");
    expectInside(header.actionsButton(), &header, "actions button");
    expectApart(QList<QWidget *>{header.backButton(), header.projectName(), header.statusTitle(),
                                 header.suggestedByLine(), header.actionsButton()},
                "header parts");
    QList<QWidget *> hints;
    for (KeyHint *hint : view.footer()->hints()) {
        expectInside(hint, view.footer(), "key hint");
        EXPECT_GE(hint->width(), hint->sizeHint().width()) << "a hint is never cut";
        hints.append(hint);
    }
    expectApart(hints, "key hints");
    EXPECT_EQ(hints.size(), 3);
    EXPECT_EQ(view.rightColumn()->parentWidget()->width(), DetailView::RightColumnWidth);
    EXPECT_TRUE(view.blocksSection()->isVisible());
    NotesText &notes = *view.notesField()->view();
    EXPECT_EQ(notes.blocks().size(), 5);
    EXPECT_EQ(notes.markers().size(), 7);
    // The text wraps at the width it is shown at, and all of it fits: the layout's questions about other widths
    // leave it alone.
    EXPECT_EQ(notes.document()->textWidth(), notes.viewport()->width());
    EXPECT_LE(notes.document()->size().height(), notes.viewport()->height());
    std::cout << "picture: " << savePicture(named("detail-pane")).toStdString() << '\n';
}

TEST_P(DetailPictures, ThePaneOfADoneTaskWithItsNote)
{
    fill();
    DetailView &view = open(4);
    EXPECT_TRUE(view.completionNoteSection()->isVisible());
    EXPECT_TRUE(view.completionNoteSection()->markdown()->isVisible());
    expectInside(view.completionNoteSection(), view.leftColumn()->widget(), "completion note");
    expectApart(QList<QWidget *>{view.titleField(), view.notesField(), view.completionNoteSection()},
                "title, notes and completion note");
    EXPECT_EQ(view.notesField()->view()->blocks().size(), 2);
    std::cout << "picture: " << savePicture(named("detail-done")).toStdString() << '\n';
}

TEST_P(DetailPictures, TheCardOverThePane)
{
    fill();
    open(1);
    TaskItem repeating = *store().task(taskId(1));
    repeating.recurrence = Recurrence::weekly;
    auto *card = new CompletionNoteCard(repeating, QStringLiteral("Went live at 10:00.\n- no rollbacks"), {}, {},
                                        environment(), &window);
    card->setGeometry(window.rect());
    card->show();
    test::drainEvents();
    const QRect inside = card->rect();
    EXPECT_TRUE(inside.contains(card->card()->geometry()));
    expectShadowRoom(card->card(), card, "the completion-note card");
    const QRect secondary(card->secondaryButton()->mapTo(card, QPoint(0, 0)), card->secondaryButton()->size());
    const QRect primary(card->primaryButton()->mapTo(card, QPoint(0, 0)), card->primaryButton()->size());
    EXPECT_FALSE(secondary.intersects(primary));
    EXPECT_TRUE(card->card()->geometry().contains(primary));
    std::cout << "picture: " << savePicture(named("completion-card")).toStdString() << '\n';
}

TEST_P(DetailPictures, TheComposerWithItsOptionsAndAnOpenPicker)
{
    fill();
    StoreTestSeam(store()).setWebhooks({test::route(1)});
    DetailView &view = open(2); // short: the composer shows without scrolling
    auto *column = view.propertiesHost()->findChild<PropertyColumn *>();
    ASSERT_NE(column, nullptr);
    {
        // Caught on the way in: the card rising and fading, the options fading, the choices unfolding.
        test::ManualAnimationDriver animations;
        controller.setDelegateComposer(test::route(1).id);
        view.composer()->optionsChip()->click();
        QTest::mouseClick(column->pickerButton(PropertyPicker::priority), Qt::LeftButton);
        animations.step(50ms);
        test::relayout();
        EXPECT_TRUE(view.composerTransition()->isMoving());
        const QString moving =
            QDir(QCoreApplication::applicationDirPath()).filePath(named("detail-composer-moving") + ".png");
        EXPECT_TRUE(window.grab().save(moving));
        std::cout << "picture: " << moving.toStdString() << '\n';
        animations.step(2s);
        test::relayout();
    }
    DelegationComposer &composer = *view.composer();
    const QRect shown = view.leftColumn()->viewport()->rect();
    const QRect card(composer.card()->mapTo(view.leftColumn()->viewport(), QPoint(0, 0)), composer.card()->size());
    EXPECT_TRUE(shown.contains(card.topLeft())) << "the card is in view";
    expectInside(composer.optionsPanel(), composer.card(), "options panel");
    const QList<OptionRow *> options = column->options();
    ASSERT_EQ(options.size(), 4);
    for (OptionRow *option : options) {
        expectInside(option, view.rightColumn(), "a priority choice");
    }
    expectApart(QList<QWidget *>(options.cbegin(), options.cend()), "priority choices");
    EXPECT_EQ(column->highlight(PropertyPicker::priority)->chosen(), options.last()) << "No priority";

    // The card lines up with the sections above it, and its shadow has room all round, fading out before the edge
    // of that room: no step where the room ends, below the card or beside it.
    EXPECT_EQ(composer.card()->mapTo(pane, QPoint(0, 0)).x(), view.titleField()->mapTo(pane, QPoint(0, 0)).x());
    expectShadowRoom(composer.card(), view.leftColumn()->widget(), "the composer's card");
    const QImage picture = window.grab().toImage();
    const QRect room(composer.mapTo(&window, QPoint(0, 0)), composer.size());
    const QRect cardArea(composer.card()->mapTo(&window, QPoint(0, 0)), composer.card()->size());
    const int middle = cardArea.center().x();
    EXPECT_LE(stepAt(picture, QPoint(middle, room.bottom()), QPoint(middle, room.bottom() + 1)), 2) << "below";
    const int underCard = cardArea.bottom() + 6;
    EXPECT_LE(stepAt(picture, QPoint(room.left(), underCard), QPoint(room.left() - 1, underCard)), 2) << "left";
    EXPECT_LE(stepAt(picture, QPoint(room.right(), underCard), QPoint(room.right() + 1, underCard)), 2) << "right";
    EXPECT_GE(stepAt(picture, QPoint(middle, cardArea.bottom() + 4), QPoint(middle, room.bottom() + 1)), 2)
        << "a shadow is there under the card";
    std::cout << "picture: " << savePicture(named("detail-composer")).toStdString() << '\n';
}

INSTANTIATE_TEST_SUITE_P(Schemes, DetailPictures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

// Every control a person can reach: shown, enabled and taking the keyboard's Tab.
QList<QWidget *> controlsOf(QWidget *root)
{
    QList<QWidget *> controls;
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
            !qobject_cast<QScrollArea *>(widget)) {
            controls.append(widget);
        }
    }
    return controls;
}

using DetailAccessibility = DetailScreen;

TEST_F(DetailAccessibility, EveryControlHasANameARoleAndAPlaceInTheFocusChain)
{
    fill();
    DetailView &view = open(1);
    QList<QWidget *> controls = controlsOf(&view);
    auto *card = new CompletionNoteCard(*store().task(taskId(1)), QString(), {}, {}, environment(), &window);
    card->setGeometry(window.rect());
    card->show();
    test::drainEvents();
    controls += controlsOf(card);
    QStringList names;
    for (QWidget *control : controls) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << control->metaObject()->className();
        const QString name = accessible->text(QAccessible::Name);
        EXPECT_FALSE(name.isEmpty()) << control->metaObject()->className();
        EXPECT_NE(accessible->role(), QAccessible::NoRole) << name.toStdString();
        EXPECT_NE(accessible->role(), QAccessible::Client) << name.toStdString();
        names.append(name);
    }
    for (const QString &expected :
         {QStringLiteral("Back to the list"), QStringLiteral("Delegate, copy prompt or delete"),
          QStringLiteral("Title"), QStringLiteral("Notes"), QStringLiteral("Completion note (optional)"),
          QStringLiteral("Cancel"), QStringLiteral("Complete")}) {
        EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " in " << names.join(u'|').toStdString();
    }

    // The focus chain reaches every control (the window's Tab order), and a note's links are stepped through with
    // Tab inside the note, the first one chosen first.
    QSet<QWidget *> chain;
    QWidget *walker = &window;
    do {
        chain.insert(walker);
        walker = walker->nextInFocusChain();
    } while (walker != &window);
    for (QWidget *control : controls) {
        EXPECT_TRUE(chain.contains(control)) << control->accessibleName().toStdString();
    }
    NotesText &notes = *view.notesField()->view();
    notes.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&notes, Qt::Key_Tab);
    EXPECT_TRUE(notes.textCursor().charFormat().isAnchor());
    EXPECT_EQ(notes.textCursor().charFormat().anchorHref(), QStringLiteral("http://example.com/brief"));
    QTest::keyClick(&notes, Qt::Key_Return);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("http://example.com/brief"))}) << "Return follows it";

    // From the back button, Tab steps to the actions and then the title, whose Tab starts the notes.
    view.header()->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.header()->backButton(), Qt::Key_Tab);
    EXPECT_TRUE(view.header()->actionsButton()->hasFocus());
    QTest::keyClick(view.header()->actionsButton(), Qt::Key_Tab);
    EXPECT_TRUE(view.titleField()->hasFocus());
    QTest::keyClick(view.titleField(), Qt::Key_Tab);
    EXPECT_TRUE(view.notesField()->isEditing());
}

TEST_F(DetailAccessibility, ANoteReachedByTheKeyboardShowsThatItHasIt)
{
    fill();
    DetailView &view = open(1);
    NotesText &notes = *view.notesField()->view();
    view.titleField()->setFocus(Qt::OtherFocusReason);
    test::drainEvents();
    const QImage away = notes.grab().toImage();
    notes.setFocus(Qt::TabFocusReason);
    test::drainEvents();
    EXPECT_TRUE(notes.grab().toImage() != away) << "Tab into the note: a ring shows";
    view.titleField()->setFocus(Qt::OtherFocusReason);
    notes.setFocus(Qt::MouseFocusReason);
    test::drainEvents();
    EXPECT_TRUE(notes.grab().toImage() == away) << "a click gives it no ring";
    view.titleField()->setFocus(Qt::OtherFocusReason);
    test::drainEvents();
    EXPECT_TRUE(notes.grab().toImage() == away) << "the ring goes with the keyboard";
}

} // namespace
} // namespace tandro
