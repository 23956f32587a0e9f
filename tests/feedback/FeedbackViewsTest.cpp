// The board's pane, rows and sheets on real widgets, offscreen, over the scripted backend: what the list shows while
// it loads and once empty, a click on a row against a click on its vote, the alert held back behind a sheet, who
// sees which controls in the request sheet, one comment for a double Return and text typed during a send kept, the
// composer's limits and its post, keyboard and screen-reader access, the list's motion and its pages, and pictures in
// light and dark. Animations run on the test's clock.
#include "feedback/FeedbackCommentList.h"
#include "feedback/FeedbackComposer.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackPostSheet.h"
#include "feedback/FeedbackRows.h"

#include "ScriptedBackend.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "support/Pending.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FailureAlert.h"
#include "ui/GrowingTextEdit.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ScriptedPortal.h"
#include "ui/SegmentedPicker.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::boardJson;
using test::commentJson;
using test::drainEvents;
using test::idFor;
using test::Pending;
using test::postJson;
using test::ScriptedBackend;
using test::waitUntil;

QString accessibleText(QWidget *widget, QAccessible::Text type)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(type) : QString();
}

QString accessibleText(QAccessibleInterface *face, QAccessible::Text type)
{
    return face != nullptr ? face->text(type) : QString();
}

QJsonObject withFields(QJsonObject post, const QJsonObject &fields)
{
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        post.insert(it.key(), it.value());
    }
    return post;
}

QJsonObject detailJson(const QJsonObject &post, const QJsonArray &comments)
{
    return QJsonObject{{QStringLiteral("post"), post}, {QStringLiteral("comments"), comments}};
}

QString picturePath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
}

TEST(FeedbackViewDecisions, TextsRightsAndLimits)
{
    EXPECT_EQ(feedbackEmptyText(false, FeedbackSort::shipped), QStringLiteral("Loading…"));
    EXPECT_EQ(feedbackEmptyText(true, FeedbackSort::shipped), QStringLiteral("Nothing shipped from the board yet."));
    EXPECT_EQ(feedbackEmptyText(true, FeedbackSort::top), QStringLiteral("No requests yet. Be the first."));
    EXPECT_EQ(feedbackEmptyText(true, FeedbackSort::newest), QStringLiteral("No requests yet. Be the first."));

    for (const auto &[votes, value] : {std::pair{0, "0 votes"}, {1, "1 vote"}, {2, "2 votes"}, {12, "12 votes"}}) {
        EXPECT_EQ(feedbackVoteValue(votes), QString::fromUtf8(value));
    }
    EXPECT_EQ(feedbackVoteLabel(false), QStringLiteral("Vote"));
    EXPECT_EQ(feedbackVoteLabel(true), QStringLiteral("Remove vote"));

    struct BadgeCase
    {
        bool team;
        bool mine;
        FeedbackBadge badge;
    };
    for (const BadgeCase c :
         {BadgeCase{true, true, FeedbackBadge::team}, BadgeCase{true, false, FeedbackBadge::team},
          BadgeCase{false, true, FeedbackBadge::you}, BadgeCase{false, false, FeedbackBadge::none}}) {
        FeedbackComment comment;
        comment.team = c.team;
        comment.mine = c.mine;
        EXPECT_EQ(feedbackCommentBadge(comment), c.badge);
    }

    const QPalette light = lightPalette();
    EXPECT_EQ(feedbackStatusColor(FeedbackStatus::planned, light), Theme::system(SystemColor::blue, light));
    EXPECT_EQ(feedbackStatusColor(FeedbackStatus::inProgress, light), Theme::system(SystemColor::orange, light));
    EXPECT_EQ(feedbackStatusColor(FeedbackStatus::shipped, light), Theme::system(SystemColor::green, light));
    EXPECT_EQ(feedbackStatusColor(FeedbackStatus::open, light), Theme::label(light, Hierarchy::secondary));

    struct RightsCase
    {
        const char *name;
        bool isAdmin;
        bool mine;
        FeedbackSheetRights rights;
    };
    for (const RightsCase &c :
         {RightsCase{"admin", true, false, {true, true}}, RightsCase{"author", false, true, {false, true}},
          RightsCase{"neither", false, false, {false, false}}}) {
        SCOPED_TRACE(c.name);
        FeedbackPost post;
        post.mine = c.mine;
        EXPECT_EQ(feedbackSheetRights(c.isAdmin, post), c.rights);
        EXPECT_EQ(feedbackSheetRights(c.isAdmin, std::nullopt), FeedbackSheetRights{});
    }

    EXPECT_FALSE(feedbackCommentToSend(QStringLiteral("  \n\t ")));
    EXPECT_EQ(feedbackCommentToSend(QStringLiteral("\n  word \n")), QStringLiteral("word"));
    EXPECT_EQ(feedbackCommentToSend(QString(1500, u'x')), QString(1000, u'x'));
    const QString flags = QString(1001, u'x').replace(0, 1, QStringLiteral("🇫🇷"));
    EXPECT_EQ(graphemeCount(*feedbackCommentToSend(flags)), 1000) << "characters, not UTF-16 units";

    // Few characters of many bytes: the service's sentence, before anything is sent.
    const QString heavy = QStringLiteral("ab") + QString(600, QChar(0x0301));
    EXPECT_EQ(feedbackComposerProblem(heavy, QString()),
              QStringLiteral("The title is too long to store (at most 1024 bytes; emoji and accented letters take "
                             "several each)."));
    EXPECT_FALSE(feedbackCanPost(heavy + u'c', false));
    EXPECT_EQ(feedbackComposerProblem(QStringLiteral("Fine"), QStringLiteral("x") + QString(9000, QChar(0x0301))),
              QStringLiteral("The description is too long to store (at most 16384 bytes; emoji and accented letters "
                             "take several each)."));
    EXPECT_EQ(feedbackComposerProblem(QStringLiteral("Fine"), QString(2000, QChar(0x4E2D))), std::nullopt)
        << "2,000 characters of any script fit";

    EXPECT_EQ(feedbackTitleLimited(QString(150, u'a')), QString(120, u'a'));
    EXPECT_EQ(feedbackDetailsLimited(QString(2500, u'b')), QString(2000, u'b'));
    QString emoji;
    for (int i = 0; i < 130; ++i) {
        emoji += QStringLiteral("👍🏽");
    }
    EXPECT_EQ(graphemeCount(feedbackTitleLimited(emoji)), 120);
    EXPECT_TRUE(emoji.startsWith(feedbackTitleLimited(emoji)));

    EXPECT_FALSE(feedbackCanPost(QStringLiteral("ab"), false));
    EXPECT_FALSE(feedbackCanPost(QStringLiteral("   ab"), false));
    EXPECT_TRUE(feedbackCanPost(QStringLiteral("abc"), false));
    EXPECT_FALSE(feedbackCanPost(QStringLiteral("abc"), true));

    EXPECT_TRUE(feedbackPaneAlertShows(QStringLiteral("x"), false, false));
    EXPECT_FALSE(feedbackPaneAlertShows(QStringLiteral("x"), true, false));
    EXPECT_FALSE(feedbackPaneAlertShows(QStringLiteral("x"), false, true));
    EXPECT_FALSE(feedbackPaneAlertShows(std::nullopt, false, false));
}

class FeedbackViewsTest : public ::testing::Test
{
protected:
    void SetUp() override { QApplication::setPalette(lightPalette()); }
    void TearDown() override
    {
        pane.reset();
        drainEvents();
        QApplication::setPalette(lightPalette());
    }

    FeedbackPane &showPane(ReduceMotion *motion = nullptr)
    {
        pane = std::make_unique<FeedbackPane>(new FeedbackBoard(backend.call()), nullptr,
                                              motion != nullptr ? motion : &test::usualMotion());
        pane->resize(640, 760);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        EXPECT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
        return *pane;
    }
    FeedbackPostList &list() const { return *pane->postList(); }

    int lastCall(const QString &procedure)
    {
        for (int index = backend.count() - 1; index >= 0; --index) {
            if (backend.at(index).procedure == procedure && !backend.at(index).settled) {
                return index;
            }
        }
        return -1;
    }
    int callsOf(const QString &procedure) { return int(backend.procedures().count(procedure)); }
    // The pane, tall enough for a few rows, showing the first 30 requests of a board with more after them.
    void showFirstOfTwoPages()
    {
        showPane();
        pane->resize(640, 420);
        QJsonArray first;
        for (int n = 1; n <= 30; ++n) {
            first.append(postJson(n, 100 - n));
        }
        QJsonObject page = boardJson(first);
        page.insert(QStringLiteral("next"), QStringLiteral("70|2026-03-01T10:00:00.000000Z|after-30"));
        answer(QStringLiteral("feedback_board"), page);
    }
    // Answers the procedure's latest call and lets every motion it starts end.
    void answer(const QString &procedure, const QJsonValue &value)
    {
        const int index = lastCall(procedure);
        ASSERT_GE(index, 0) << procedure.toStdString() << " was not called";
        backend.answer(index, value);
        drainEvents();
        settle();
    }
    void fail(const QString &procedure, const QString &message)
    {
        const int index = lastCall(procedure);
        ASSERT_GE(index, 0) << procedure.toStdString() << " was not called";
        backend.fail(index, message);
        drainEvents();
    }
    // Waits for the rows to reach their places, or moves the test's clock past every motion when it has one.
    void settle()
    {
        if (clock) {
            step(2000ms);
            return;
        }
        EXPECT_TRUE(waitUntil([this] { return pane == nullptr || !list().isMoving(); }, 3s));
    }
    // Moves the test's clock on by `by`; an animation started since the last step is taken up first (its start is
    // handed over through the event loop, in two passes).
    void step(std::chrono::milliseconds by)
    {
        drainEvents();
        clock->step(by);
        drainEvents();
    }
    // A point on the title of row `row`, in the list's coordinates.
    QPoint titlePoint(int row) const
    {
        const FeedbackPostRow layout(list().post(row), list().viewport()->width());
        return list().rowRect(row).topLeft() + layout.titleRect().topLeft() +
               QPoint(4, layout.titleRect().height() / 2);
    }
    void click(const QPoint &at) { QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at); }
    // Opens row `row` with a click on its title and answers its load with `detail`.
    FeedbackPostSheet *openRow(int row, const std::optional<QJsonObject> &detail)
    {
        click(titlePoint(row));
        FeedbackPostSheet *sheet = pane->postSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet == nullptr) {
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        EXPECT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_post")) >= 0; }, 2s));
        if (detail) {
            answer(QStringLiteral("feedback_post"), *detail);
        }
        return sheet;
    }
    QList<QUuid> listedIds() const
    {
        QList<QUuid> ids;
        for (int row = 0; row < list().rowCount(); ++row) {
            ids.append(list().post(row).id);
        }
        return ids;
    }

    // Makes the pane again with motion reduced; false (the test skips the rest) where no private bus starts.
    bool showPaneWithMotionReduced()
    {
        reduced = test::ReducedMotion::make();
        if (reduced == nullptr) {
            return false;
        }
        pane.reset();
        drainEvents();
        clock.reset();
        showPane(reduced->motion.get());
        return true;
    }

    // Made by the tests that step motion themselves, once the pane has settled: a driver that has stopped and starts
    // again counts the time it was given before, so each is made fresh.
    std::optional<test::ManualAnimationDriver> clock;
    std::unique_ptr<test::ReducedMotion> reduced;
    ScriptedBackend backend;
    std::unique_ptr<FeedbackPane> pane;
};

TEST_F(FeedbackViewsTest, TheListLoadsShowsItsEmptyTextsAndKeepsTheOldViewWhileTheNextLoads)
{
    showPane();
    EXPECT_EQ(pane->emptyLabel()->text(), QStringLiteral("Loading…"));
    EXPECT_TRUE(pane->emptyLabel()->isVisible());
    EXPECT_TRUE(pane->progress()->isVisible());
    answer(QStringLiteral("feedback_board"), boardJson({}));
    EXPECT_EQ(pane->emptyLabel()->text(), QStringLiteral("No requests yet. Be the first."));
    EXPECT_FALSE(pane->progress()->isVisible());

    QTest::mouseClick(pane->sortPicker()->segment(2), Qt::LeftButton);
    EXPECT_EQ(pane->board().sort(), FeedbackSort::shipped);
    EXPECT_EQ(backend.at(lastCall(QStringLiteral("feedback_board"))).arguments,
              (QJsonObject{{QStringLiteral("p_view"), QStringLiteral("shipped")}}));
    answer(QStringLiteral("feedback_board"), boardJson({}));
    EXPECT_EQ(pane->emptyLabel()->text(), QStringLiteral("Nothing shipped from the board yet."));

    QTest::mouseClick(pane->sortPicker()->segment(0), Qt::LeftButton);
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 5), postJson(2, 3)}));
    ASSERT_EQ(pane->rowCount(), 2);
    EXPECT_FALSE(pane->emptyLabel()->isVisible());
    EXPECT_TRUE(list().isVisible());

    // New, then Shipped before New answers: the Top rows stay with the spinner, the New load is cancelled without a
    // word, and the list ends with the Shipped answer.
    QTest::mouseClick(pane->sortPicker()->segment(1), Qt::LeftButton);
    const int newLoad = lastCall(QStringLiteral("feedback_board"));
    EXPECT_EQ(pane->rowCount(), 2);
    EXPECT_TRUE(pane->progress()->isVisible());
    QTest::mouseClick(pane->sortPicker()->segment(2), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(backend.at(newLoad).settled) << "the New load was cancelled";
    EXPECT_EQ(pane->rowCount(), 2);
    answer(QStringLiteral("feedback_board"), boardJson({postJson(7, 9, false, "shipped")}));
    ASSERT_EQ(pane->rowCount(), 1);
    EXPECT_EQ(list().post(0).id, idFor(7));
    EXPECT_EQ(pane->board().errorMessage(), std::nullopt);
    EXPECT_EQ(pane->alert()->box(), nullptr);

    // Hidden, the pane stops its load; shown again it loads afresh.
    pane->hide();
    EXPECT_EQ(lastCall(QStringLiteral("feedback_board")), -1);
    pane->show();
    EXPECT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
}

TEST_F(FeedbackViewsTest, ARowClickOpensTheRequestAndAVoteClickOnlyVotes)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4), postJson(2, 0)}));
    ASSERT_EQ(pane->rowCount(), 2);
    QAccessibleInterface *vote = list().voteInterface(0);
    EXPECT_EQ(accessibleText(vote, QAccessible::Name), QStringLiteral("Vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Value), QStringLiteral("4 votes"));

    click(list().voteRect(0).center());
    EXPECT_EQ(pane->postSheet(), nullptr) << "the vote did not open the request";
    EXPECT_EQ(backend.last().procedure, QStringLiteral("set_feedback_vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Name), QStringLiteral("Remove vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Value), QStringLiteral("5 votes"));
    answer(QStringLiteral("set_feedback_vote"), postJson(1, 5, true));

    // A click on the chevron's side of the row opens it.
    const QRect first = list().rowRect(0);
    click(QPoint(first.right() - 6, first.center().y()));
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(1));
    pane->postSheet()->reject();
    drainEvents();
    EXPECT_EQ(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->openPostId(), std::nullopt);

    // Return on the second row, then its assistive "Open", open that row's request.
    list().setFocus();
    list().setFocusTo(1, FeedbackPostList::Part::row);
    QTest::keyClick(&list(), Qt::Key_Return);
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(2));
    pane->postSheet()->reject();
    drainEvents();
    QAccessibleInterface *face = list().rowInterface(1);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Post 2"));
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("Open")));
    face->actionInterface()->doAction(QStringLiteral("Open"));
    // As every list row does, it acts once the screen reader's request has its answer, not inside it.
    EXPECT_EQ(pane->postSheet(), nullptr);
    drainEvents();
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(2));
}

// A painted row keeps what its widgets had: Tab goes to each row and then its vote button, each named, with a role
// and an action a screen reader can press; the list reads as a list of those rows.
TEST_F(FeedbackViewsTest, EveryControlIsReachedByTabWithANameAndARole)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 1), postJson(2, 0)}));
    ASSERT_EQ(pane->rowCount(), 2);
    QAccessibleInterface *listFace = QAccessible::queryAccessibleInterface(&list());
    ASSERT_NE(listFace, nullptr);
    EXPECT_EQ(listFace->role(), QAccessible::List);
    EXPECT_EQ(listFace->text(QAccessible::Name), QStringLiteral("Feature requests"));
    ASSERT_EQ(listFace->childCount(), 2);
    EXPECT_EQ(listFace->child(1), list().rowInterface(1));
    EXPECT_EQ(listFace->indexOfChild(list().rowInterface(1)), 1);
    EXPECT_EQ(list().rowInterface(0)->child(0), list().voteInterface(0));
    EXPECT_EQ(list().voteInterface(0)->parent(), list().rowInterface(0));

    pane->suggestButton()->setFocus();
    QList<QAccessibleInterface *> reached;
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &list());
        reached.append(listFace->focusChild());
    }
    EXPECT_EQ(reached, (QList<QAccessibleInterface *>{list().rowInterface(0), list().voteInterface(0),
                                                      list().rowInterface(1), list().voteInterface(1)}));
    for (QAccessibleInterface *face : reached) {
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_TRUE(face->state().focusable);
        EXPECT_TRUE(face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
    EXPECT_TRUE(list().voteInterface(1)->state().focused);
    EXPECT_EQ(accessibleText(list().voteInterface(0), QAccessible::Value), QStringLiteral("1 vote"));
    EXPECT_EQ(accessibleText(list().voteInterface(1), QAccessible::Value), QStringLiteral("0 votes"));
    EXPECT_EQ(accessibleText(pane->sortPicker(), QAccessible::Name), QStringLiteral("Sort"));
    EXPECT_TRUE(list().rowInterface(1)->rect().contains(list().voteInterface(1)->rect()));

    // Space on the focused vote button votes; Shift+Tab goes back to its row, and on past the first row out of the
    // list.
    QTest::keyClick(&list(), Qt::Key_Space);
    EXPECT_EQ(backend.last().procedure, QStringLiteral("set_feedback_vote"));
    EXPECT_EQ(pane->postSheet(), nullptr);
    QTest::keyClick(&list(), Qt::Key_Backtab);
    EXPECT_EQ(listFace->focusChild(), list().rowInterface(1));
    QTest::keyClick(&list(), Qt::Key_Up);
    EXPECT_EQ(listFace->focusChild(), list().rowInterface(0));
    QTest::keyClick(&list(), Qt::Key_Backtab);
    EXPECT_NE(QApplication::focusWidget(), &list());

    // Pressed through the accessibility layer, the vote button votes (on the first request, not yet voted), once the
    // request has its answer.
    list().voteInterface(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(pane->board().post(idFor(1))->voted);
    drainEvents();
    EXPECT_TRUE(pane->board().post(idFor(1))->voted);
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_voted")), QJsonValue(true));
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_post_id")).toString(),
              idFor(1).toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(FeedbackViewsTest, TheAlertWaitsWhileASheetIsOpenAndShowsOnceAfter)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4)}));
    FeedbackPostSheet *sheet = openRow(0, std::nullopt);
    ASSERT_NE(sheet, nullptr);
    fail(QStringLiteral("feedback_post"), QStringLiteral("The board is resting."));
    // The app's words, then the service's sentence.
    ASSERT_TRUE(pane->board().errorMessage().has_value());
    EXPECT_TRUE(pane->board().errorMessage()->endsWith(QStringLiteral("The board is resting.")));
    EXPECT_EQ(pane->alert()->box(), nullptr) << "held back behind the sheet";
    ASSERT_NE(sheet->alert()->box(), nullptr) << "the sheet shows it";

    sheet->reject();
    drainEvents();
    ASSERT_NE(pane->alert()->box(), nullptr) << "still set once the sheet closed";
    EXPECT_EQ(pane->alert()->box()->windowTitle(), QStringLiteral("Feature Requests"));
    EXPECT_EQ(pane->alert()->box()->informativeText(), *pane->board().errorMessage());
    pane->alert()->box()->buttons().first()->click();
    drainEvents();
    EXPECT_EQ(pane->board().errorMessage(), std::nullopt);
    EXPECT_EQ(pane->alert()->box(), nullptr) << "shown once";

    // The same while the composer is open: its own failures stay in it, the board's wait for it to close.
    QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
    ASSERT_NE(pane->composer(), nullptr);
    pane->board().setErrorMessage(QStringLiteral("Later."));
    EXPECT_EQ(pane->alert()->box(), nullptr);
    pane->composer()->reject();
    drainEvents();
    EXPECT_NE(pane->alert()->box(), nullptr);
}

TEST_F(FeedbackViewsTest, TheSheetOffersStatusAndDeletionToThoseAllowed)
{
    struct Case
    {
        const char *name;
        bool isAdmin;
        bool mine;
        bool picker;
        bool deletion;
        bool deleteOthersComment;
    };
    const Case cases[] = {
        {"admin", true, false, true, true, true},
        {"author", false, true, false, true, false},
        {"neither", false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend = ScriptedBackend();
        showPane();
        const QJsonObject post = withFields(postJson(1, 2), {{QStringLiteral("mine"), c.mine}});
        answer(QStringLiteral("feedback_board"), boardJson({post}, c.isAdmin));
        QJsonObject others = commentJson(2);
        others.insert(QStringLiteral("mine"), false);
        others.insert(QStringLiteral("team"), true);
        FeedbackPostSheet *sheet = openRow(0, detailJson(post, {commentJson(1), others}));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->statusPicker()->isVisibleTo(sheet), c.picker);
        EXPECT_EQ(sheet->deleteButton()->isVisibleTo(sheet), c.deletion);
        EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
        FeedbackCommentList *comments = sheet->commentList();
        ASSERT_EQ(comments->rowCount(), 2);
        EXPECT_TRUE(comments->offersDelete(0)) << "one's own comment";
        EXPECT_EQ(comments->offersDelete(1), c.deleteOthersComment);
        EXPECT_TRUE(accessibleText(comments->rowInterface(1), QAccessible::Description)
                        .startsWith(QStringLiteral("Tandro team, ")));
        EXPECT_TRUE(
            accessibleText(comments->rowInterface(0), QAccessible::Description).startsWith(QStringLiteral("You, ")));

        // The keyboard on a comment with a menu item: the comment is named by its text, and its menu opens from the
        // keyboard and deletes without asking.
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        comments->setFocus();
        comments->setFocusRow(0);
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(comments)->focusChild();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(QAccessible::Name), QStringLiteral("Comment 1"));
        EXPECT_EQ(focused->role(), QAccessible::ListItem);
        EXPECT_TRUE(focused->actionInterface()->actionNames().contains(QStringLiteral("Delete Comment")));
        EXPECT_EQ(
            comments->rowInterface(1)->actionInterface()->actionNames().contains(QStringLiteral("Delete Comment")),
            c.deleteOthersComment);
        QTest::keyClick(comments, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_NE(comments->menu(), nullptr);
        ASSERT_EQ(comments->menu()->actions().size(), 1);
        EXPECT_EQ(comments->menu()->actions().first()->text(), QStringLiteral("Delete Comment"));
        comments->menu()->actions().first()->trigger();
        comments->menu()->close();
        drainEvents();
        EXPECT_EQ(backend.last().procedure, QStringLiteral("delete_feedback_comment"));
        answer(QStringLiteral("delete_feedback_comment"), QJsonValue::Null);
        EXPECT_EQ(comments->rowCount(), 1);
        EXPECT_EQ(pane->board().post(idFor(1))->comments, 0) << "the count drops, never below 0";
        // Someone else's comment: no menu for those who may not delete it, a deletion through the accessibility
        // layer for those who may.
        comments->setFocusRow(0);
        QTest::keyClick(comments, Qt::Key_Menu);
        EXPECT_EQ(comments->menu() != nullptr, c.deleteOthersComment);
        if (comments->menu() != nullptr) {
            comments->menu()->close();
            drainEvents();
            comments->rowInterface(0)->actionInterface()->doAction(QStringLiteral("Delete Comment"));
            drainEvents();
            EXPECT_EQ(backend.last().procedure, QStringLiteral("delete_feedback_comment"));
            EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_comment_id")).toString(),
                      idFor(1002).toString(QUuid::WithoutBraces));
        }
        pane.reset();
        drainEvents();
    }
}

TEST_F(FeedbackViewsTest, ACommentsTextIsSelectedByDraggingAndCopied)
{
    showPane();
    const QJsonObject post = postJson(1, 2);
    answer(QStringLiteral("feedback_board"), boardJson({post}));
    QJsonObject long_ = commentJson(1);
    long_.insert(QStringLiteral("body"), QStringLiteral("Sync both ways, please"));
    FeedbackPostSheet *sheet = openRow(0, detailJson(post, {long_}));
    ASSERT_NE(sheet, nullptr);
    FeedbackCommentList *comments = sheet->commentList();
    ASSERT_TRUE(comments->isVisible());
    const QRect body = comments->bodyRect(0);
    ASSERT_TRUE(body.isValid());
    QTest::mousePress(comments->viewport(), Qt::LeftButton, {}, QPoint(body.left() + 1, body.center().y()));
    QMouseEvent drag(QEvent::MouseMove, QPointF(body.right() + 20, body.center().y()),
                     comments->viewport()->mapToGlobal(QPointF(body.right() + 20, body.center().y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(comments->viewport(), &drag);
    QTest::mouseRelease(comments->viewport(), Qt::LeftButton, {}, QPoint(body.right() + 20, body.center().y()));
    EXPECT_EQ(comments->selectedText(), QStringLiteral("Sync both ways, please"));
    QApplication::clipboard()->clear();
    QTest::keyClick(comments, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Sync both ways, please"));

    // A double click takes the word under the pointer.
    const FeedbackCommentRow layout(sheet->shownComments().first(), comments->viewport()->width());
    const std::unique_ptr<QTextLayout> laid = layout.bodyLayout();
    const int x = int(laid->lineAt(0).cursorToX(6)) + 2; // inside "both"
    QTest::mouseDClick(comments->viewport(), Qt::LeftButton, {}, QPoint(body.left() + x, body.top() + 4));
    EXPECT_EQ(comments->selectedText(), QStringLiteral("both"));
}

TEST_F(FeedbackViewsTest, AStatusChangeShowsOnlyOnceTheBoardHasIt)
{
    showPane();
    const QJsonObject post = postJson(1, 2);
    answer(QStringLiteral("feedback_board"), boardJson({post}, true));
    FeedbackPostSheet *sheet = openRow(0, detailJson(post, {}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->commentsNote()->text(), QStringLiteral("No comments yet."));
    sheet->statusPicker()->setCurrentIndex(1);
    emit sheet->statusPicker()->activated(1);
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_status")).toString(), QStringLiteral("planned"));
    EXPECT_EQ(sheet->statusPicker()->currentText(), QStringLiteral("Open")) << "not yet on the board";
    answer(QStringLiteral("set_feedback_status"), postJson(1, 2, false, "planned"));
    EXPECT_EQ(sheet->statusPicker()->currentText(), QStringLiteral("Planned"));
    const FeedbackPostRow row(list().post(0), list().viewport()->width());
    EXPECT_EQ(row.metaTexts().first(), QStringLiteral("Planned")) << "the row behind shows the chip";
}

TEST_F(FeedbackViewsTest, ADoubleReturnSendsOneCommentAndTextTypedDuringTheSendStays)
{
    showPane();
    const QJsonObject post = postJson(1, 2);
    answer(QStringLiteral("feedback_board"), boardJson({post}));
    FeedbackPostSheet *sheet = openRow(0, detailJson(post, {}));
    ASSERT_NE(sheet, nullptr);
    GrowingTextEdit *field = sheet->commentField();
    EXPECT_EQ(accessibleText(field, QAccessible::Name), QStringLiteral("Add a comment"));
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    field->setFocus();
    field->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(callsOf(QStringLiteral("add_feedback_comment")), 0) << "blank: Return sends nothing";

    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Nice idea"));
    EXPECT_TRUE(sheet->sendButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(callsOf(QStringLiteral("add_feedback_comment")), 1);
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_body")).toString(), QStringLiteral("Nice idea"));
    EXPECT_FALSE(sheet->sendButton()->isEnabled()) << "while it is on its way";

    // Typed while the first comment travels: kept once it lands.
    QTest::keyClicks(field, QStringLiteral(" and more"));
    answer(QStringLiteral("add_feedback_comment"), commentJson(1));
    EXPECT_EQ(sheet->draft(), QStringLiteral("  Nice idea and more"));
    EXPECT_EQ(sheet->shownComments().size(), 1);
    EXPECT_EQ(pane->board().post(idFor(1))->comments, 1);
    EXPECT_TRUE(sheet->sendButton()->isEnabled());

    // Untouched during the send: emptied.
    field->setPlainText(QStringLiteral("Second"));
    sheet->send();
    answer(QStringLiteral("add_feedback_comment"), commentJson(2));
    EXPECT_EQ(sheet->draft(), QString());

    // A failure keeps the text and shows the sheet's alert; OK clears the board's message.
    field->setPlainText(QStringLiteral("Third"));
    sheet->send();
    fail(QStringLiteral("add_feedback_comment"), QStringLiteral("Comments are closed."));
    EXPECT_EQ(sheet->draft(), QStringLiteral("Third"));
    ASSERT_NE(sheet->alert()->box(), nullptr);
    EXPECT_TRUE(sheet->alert()->box()->informativeText().endsWith(QStringLiteral("Comments are closed.")));
    sheet->alert()->box()->buttons().first()->click();
    drainEvents();
    EXPECT_EQ(pane->board().errorMessage(), std::nullopt);
    EXPECT_EQ(pane->alert()->box(), nullptr);

    // A comment of one character and many bytes is held back with the service's sentence; the draft stays.
    const QString heavy = QStringLiteral("y") + QString(5000, QChar(0x0301));
    field->setPlainText(heavy);
    sheet->send();
    EXPECT_EQ(callsOf(QStringLiteral("add_feedback_comment")), 3) << "nothing sent";
    EXPECT_EQ(sheet->draft(), heavy);
    ASSERT_NE(sheet->alert()->box(), nullptr);
    EXPECT_EQ(pane->board().errorMessage(),
              QStringLiteral("The comment is too long to store (at most 8192 bytes; emoji and accented letters take "
                             "several each)."));
}

TEST_F(FeedbackViewsTest, ARequestNoLongerOnTheBoardOffersOnlyDone)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({}));
    FeedbackPost gone;
    gone.id = idFor(9);
    gone.title = QStringLiteral("Gone");
    pane->openPost(gone);
    FeedbackPostSheet *sheet = pane->postSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_post")) >= 0; }, 2s));
    EXPECT_EQ(sheet->absentLabel()->text(), QStringLiteral("Loading…"));
    EXPECT_FALSE(sheet->commentBar()->isVisibleTo(sheet));
    fail(QStringLiteral("feedback_post"), QStringLiteral("No such request."));
    EXPECT_EQ(sheet->absentLabel()->text(), QStringLiteral("This request is no longer on the board."));
    EXPECT_FALSE(sheet->commentBar()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->statusPicker()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->deleteButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
}

// A request opened before, whose comments the board still holds, that a reload no longer lists: the sheet says only
// that it is gone and offers "Done", without the comments it showed.
TEST_F(FeedbackViewsTest, ARequestThatLeftTheBoardShowsNoneOfItsComments)
{
    showPane();
    const QJsonObject post = withFields(postJson(1, 2), {{QStringLiteral("mine"), true}});
    answer(QStringLiteral("feedback_board"), boardJson({post}, true));
    FeedbackPostSheet *sheet = openRow(0, detailJson(post, {commentJson(1), commentJson(2)}));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->commentList()->isVisibleTo(sheet));
    ASSERT_EQ(sheet->commentList()->rowCount(), 2);

    Pending<void> reload(pane->board().load());
    answer(QStringLiteral("feedback_board"), boardJson({}, true));
    reload.get();
    ASSERT_FALSE(pane->board().post(idFor(1)).has_value());
    EXPECT_EQ(pane->board().comments().value(idFor(1)).size(), 2) << "the board keeps them";
    EXPECT_TRUE(sheet->absentLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->absentLabel()->text(), QStringLiteral("This request is no longer on the board."));
    EXPECT_FALSE(sheet->commentList()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->commentsNote()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->commentBar()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->statusPicker()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->deleteButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
    drainEvents();
    EXPECT_TRUE(sheet->grab().save(picturePath(QStringLiteral("feedback-sheet-gone"))));
}

TEST_F(FeedbackViewsTest, TheComposerCutsPastedTextAndPostsTrimmedWords)
{
    showPane();
    answer(QStringLiteral("feedback_board"),
           boardJson({postJson(1, 5), postJson(2, 3), postJson(3, 3), postJson(4, 1)}));
    QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
    FeedbackComposer *composer = pane->composer();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
    EXPECT_EQ(composer->size(), QSize(460, 340));
    EXPECT_EQ(composer->footerLabel()->text(), QString(FeedbackComposer::Hint));

    QLineEdit *title = composer->titleField();
    title->setFocus();
    QApplication::clipboard()->setText(QString(150, u'a'));
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(composer->title(), QString(120, u'a'));
    GrowingTextEdit *details = composer->detailsField();
    details->setFocus();
    QApplication::clipboard()->setText(QString(2500, u'b'));
    QTest::keyClick(details, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(composer->details(), QString(2000, u'b'));

    title->clear();
    QTest::keyClicks(title, QStringLiteral("   ab"));
    EXPECT_FALSE(composer->postButton()->isEnabled());
    title->setText(QStringLiteral("  Dark mode\n "));
    EXPECT_TRUE(composer->postButton()->isEnabled());
    details->setPlainText(QStringLiteral("  \n "));

    // Return presses Post; a failure shows in red in place of the hint and keeps both fields.
    title->setFocus();
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_TRUE(composer->isPosting());
    EXPECT_TRUE(composer->progress()->isVisible());
    EXPECT_FALSE(composer->postButton()->isEnabled());
    EXPECT_EQ(backend.last().arguments, (QJsonObject{{QStringLiteral("p_title"), QStringLiteral("Dark mode")},
                                                     {QStringLiteral("p_body"), QString()}}));
    fail(QStringLiteral("create_feedback_post"), QStringLiteral("Too many requests today."));
    EXPECT_TRUE(composer->footerLabel()->text().endsWith(QStringLiteral("Too many requests today.")));
    EXPECT_EQ(composer->footerLabel()->palette().color(QPalette::WindowText),
              Theme::system(SystemColor::red, composer->palette()));
    EXPECT_EQ(composer->title(), QStringLiteral("  Dark mode\n "));
    EXPECT_FALSE(composer->isPosting());
    EXPECT_EQ(pane->board().errorMessage(), std::nullopt) << "never the board's alert";

    // The next Post clears the error first; success closes the sheet without opening the request.
    composer->postButton()->click();
    EXPECT_EQ(composer->error(), std::nullopt);
    answer(QStringLiteral("create_feedback_post"), postJson(9, 3));
    EXPECT_EQ(pane->composer(), nullptr);
    EXPECT_EQ(pane->postSheet(), nullptr);
    ASSERT_EQ(pane->rowCount(), 5);
    EXPECT_EQ(list().post(1).id, idFor(9)) << "placed after the first request with more votes";
}

// A title of a few characters and many bytes is refused in the composer, in the service's words and before anything
// is sent; once short enough, "Post" comes back and the hint returns.
TEST_F(FeedbackViewsTest, TheComposerSaysWhenATextIsTooLargeBeforeItSends)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({}));
    QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
    FeedbackComposer *composer = pane->composer();
    ASSERT_NE(composer, nullptr);
    const QString heavy = QStringLiteral("abc") + QString(600, QChar(0x0301));
    composer->titleField()->setText(heavy);
    EXPECT_EQ(composer->title(), heavy) << "three characters: nothing cut";
    EXPECT_FALSE(composer->postButton()->isEnabled());
    EXPECT_EQ(composer->footerLabel()->text(),
              QStringLiteral("The title is too long to store (at most 1024 bytes; emoji and accented letters take "
                             "several each)."));
    EXPECT_EQ(composer->footerLabel()->palette().color(QPalette::WindowText),
              Theme::system(SystemColor::red, composer->palette()));
    QTest::keyClick(composer->titleField(), Qt::Key_Return);
    EXPECT_EQ(callsOf(QStringLiteral("create_feedback_post")), 0);
    drainEvents();
    EXPECT_TRUE(composer->grab().save(picturePath(QStringLiteral("feedback-composer-too-large"))));

    composer->titleField()->setText(QStringLiteral("abc") + QString(100, QChar(0x0301)));
    EXPECT_TRUE(composer->postButton()->isEnabled());
    EXPECT_EQ(composer->footerLabel()->text(), QString(FeedbackComposer::Hint));
}

// Removals and reorders move on the quick spring as inserts do: each row starts where it was drawn and reaches its
// new place, a request that went shrinks away, and with motion reduced everything is in place at once.
TEST_F(FeedbackViewsTest, ReloadsThatRemoveAndReorderRequestsAnimate)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 5), postJson(2, 3), postJson(3, 1)}));
    ASSERT_EQ(pane->rowCount(), 3);
    EXPECT_FALSE(list().isMoving());
    const QRect thirdBefore = list().rowRect(2);
    const int heightBefore = list().height();
    clock.emplace();

    // Request 2 goes; request 3 has the most votes now.
    Pending<void> reload(pane->board().load());
    backend.answer(lastCall(QStringLiteral("feedback_board")), boardJson({postJson(3, 9), postJson(1, 5)}));
    reload.get();
    EXPECT_EQ(listedIds(), (QList<QUuid>{idFor(3), idFor(1)}));
    ASSERT_TRUE(list().isMoving());
    EXPECT_EQ(list().rowRect(0).top(), thirdBefore.top()) << "the moved row starts from where it was";
    EXPECT_EQ(list().height(), heightBefore) << "the request that went still takes its room";

    step(40ms);
    const int midway = list().rowRect(0).top();
    EXPECT_LT(midway, thirdBefore.top());
    EXPECT_GT(midway, 0);
    EXPECT_LT(list().height(), heightBefore);

    settle();
    EXPECT_FALSE(list().isMoving());
    EXPECT_EQ(list().rowRect(0).top(), 0);
    EXPECT_EQ(list().rowRect(1).top(), list().rowRect(0).bottom() + 1);
    EXPECT_EQ(list().height(), list().contentHeight());
    EXPECT_EQ(list().height(), list().rowRect(1).bottom() + 1);

    // A new request grows in from nothing.
    Pending<void> grow(pane->board().load());
    backend.answer(lastCall(QStringLiteral("feedback_board")),
                   boardJson({postJson(3, 9), postJson(4, 6), postJson(1, 5)}));
    grow.get();
    ASSERT_TRUE(list().isMoving());
    EXPECT_EQ(list().rowRect(1).height(), 0);
    settle();
    EXPECT_GT(list().rowRect(1).height(), 50);

    // With motion reduced the same reload is in place at once.
    if (!showPaneWithMotionReduced()) {
        GTEST_SKIP() << "no private session bus for a desktop portal";
    }
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 5), postJson(2, 3), postJson(3, 1)}));
    Pending<void> still(pane->board().load());
    backend.answer(lastCall(QStringLiteral("feedback_board")), boardJson({postJson(3, 9), postJson(1, 5)}));
    still.get();
    EXPECT_FALSE(list().isMoving());
    EXPECT_EQ(list().rowRect(0).top(), 0);
    EXPECT_EQ(list().height(), list().contentHeight());
}

// A vote's count rolls to its new value, up for a vote and down when it is taken back, in its row alone; with motion
// reduced it is there at once.
TEST_F(FeedbackViewsTest, AVoteCountRollsToItsNewValue)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4), postJson(2, 7)}));
    clock.emplace();
    click(list().voteRect(0).center());
    FeedbackVoteLook look = list().voteLook(0);
    EXPECT_EQ(look.votes, 5);
    EXPECT_EQ(look.previous, 4);
    EXPECT_DOUBLE_EQ(look.roll, 0);
    EXPECT_DOUBLE_EQ(list().voteLook(1).roll, 1) << "only the voted row moves";
    step(40ms);
    look = list().voteLook(0);
    EXPECT_GT(look.roll, 0);
    EXPECT_LT(look.roll, 1);
    EXPECT_GT(look.voted, 0);
    settle();
    look = list().voteLook(0);
    EXPECT_DOUBLE_EQ(look.roll, 1);
    EXPECT_DOUBLE_EQ(look.voted, 1);
    EXPECT_EQ(look.previous, 5);

    // The request sheet's vote button rolls the same way, down when the vote is taken back.
    answer(QStringLiteral("set_feedback_vote"), postJson(1, 5, true));
    FeedbackPostSheet *sheet = openRow(0, detailJson(postJson(1, 5, true), {}));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->voteButton(), Qt::LeftButton);
    EXPECT_EQ(sheet->voteButton()->look().votes, 4);
    EXPECT_EQ(sheet->voteButton()->look().previous, 5);
    EXPECT_LT(sheet->voteButton()->look().roll, 1);
    settle();
    EXPECT_DOUBLE_EQ(sheet->voteButton()->look().roll, 1);
    EXPECT_DOUBLE_EQ(sheet->voteButton()->look().voted, 0);
    sheet->reject();
    drainEvents();

    if (!showPaneWithMotionReduced()) {
        GTEST_SKIP() << "no private session bus for a desktop portal";
    }
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4)}));
    click(list().voteRect(0).center());
    EXPECT_DOUBLE_EQ(list().voteLook(0).roll, 1);
    EXPECT_DOUBLE_EQ(list().voteLook(0).voted, 1);
    EXPECT_EQ(list().voteLook(0).votes, 5);
}

// The board answers in pages: scrolling toward the list's end asks for the next one after the last request listed,
// its requests join the end, and the last page asks for nothing more.
TEST_F(FeedbackViewsTest, ScrollingTowardTheEndLoadsTheNextPage)
{
    showFirstOfTwoPages();
    ASSERT_EQ(pane->rowCount(), 30);
    drainEvents();
    EXPECT_EQ(lastCall(QStringLiteral("feedback_board")), -1) << "the end is far below";

    QScrollBar *scroll = pane->form()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
    EXPECT_EQ(backend.at(lastCall(QStringLiteral("feedback_board"))).arguments,
              (QJsonObject{{QStringLiteral("p_view"), QStringLiteral("top")},
                           {QStringLiteral("p_after"), QStringLiteral("70|2026-03-01T10:00:00.000000Z|after-30")}}));
    QJsonArray second;
    second.append(postJson(30, 70)); // moved across the page's edge meanwhile: listed once
    for (int n = 31; n <= 35; ++n) {
        second.append(postJson(n, 100 - n));
    }
    answer(QStringLiteral("feedback_board"), boardJson(second));
    ASSERT_EQ(pane->rowCount(), 35);
    EXPECT_EQ(list().post(30).id, idFor(31));
    EXPECT_FALSE(pane->board().hasMorePosts());
    scroll->setValue(scroll->maximum());
    drainEvents();
    EXPECT_EQ(lastCall(QStringLiteral("feedback_board")), -1) << "the last page asks for no more";
}

// A failed later page is reported once: the list settling and the page's end don't ask again in a loop; only the
// person's own scrolling does.
TEST_F(FeedbackViewsTest, AFailedPageIsAskedForAgainOnlyByScrolling)
{
    showFirstOfTwoPages();
    QScrollBar *scroll = pane->form()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
    const int asked = callsOf(QStringLiteral("feedback_board"));

    fail(QStringLiteral("feedback_board"), QStringLiteral("The board is resting."));
    drainEvents();
    EXPECT_TRUE(pane->board().hasFailedPage());
    EXPECT_EQ(pane->rowCount(), 30) << "nothing shown is lost";
    EXPECT_TRUE(pane->board().errorText().endsWith(QStringLiteral("The board is resting."))) << "reported";
    scroll->setRange(scroll->minimum(), scroll->maximum() + 1); // the list settling after the failure
    drainEvents();
    EXPECT_EQ(callsOf(QStringLiteral("feedback_board")), asked) << "no second try until the person scrolls";

    scroll->setValue(scroll->maximum() - 20); // the person turns the wheel by the end
    ASSERT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
    EXPECT_EQ(callsOf(QStringLiteral("feedback_board")), asked + 1);
    QJsonArray second;
    for (int n = 31; n <= 35; ++n) {
        second.append(postJson(n, 100 - n));
    }
    answer(QStringLiteral("feedback_board"), boardJson(second));
    EXPECT_EQ(pane->rowCount(), 35);
    EXPECT_FALSE(pane->board().hasFailedPage());
}

// A request with 2,000 comments opens on the first page of them; turning the wheel over the comments toward the end of
// those loaded asks for the page after them, and so on to the last, each page joining as one insertion. A comment the
// person adds meanwhile shows at once at the end and stays there, once, as the pages come in before it; a comment
// deleted from the paged list goes; a page that fails says so and loses nothing shown, and scrolling asks again.
TEST_F(FeedbackViewsTest, TheSheetLoadsARequestsCommentsAsThePersonScrolls)
{
    constexpr int Count = 2000;
    constexpr int PageSize = 50;
    constexpr int Added = Count + 1;
    showPane();
    const QJsonObject post = withFields(postJson(1, 2), {{QStringLiteral("comments"), Count}});
    answer(QStringLiteral("feedback_board"), boardJson({post}));
    // Comments `first` … `last` and, on the last page, the one the person added.
    const auto page = [&](int first, int last) {
        QJsonArray comments;
        for (int n = first; n <= last; ++n) {
            comments.append(commentJson(n));
        }
        const bool end = last == Count;
        if (end) {
            comments.append(commentJson(Added));
        }
        QJsonObject answer = detailJson(post, comments);
        answer.insert(QStringLiteral("next"), end ? QJsonValue() : QJsonValue(QStringLiteral("t|%1").arg(last)));
        return answer;
    };
    FeedbackPostSheet *sheet = openRow(0, page(1, PageSize));
    ASSERT_NE(sheet, nullptr);
    FeedbackCommentList *comments = sheet->commentList();
    ASSERT_EQ(comments->rowCount(), PageSize);
    drainEvents();
    EXPECT_EQ(lastCall(QStringLiteral("feedback_post")), -1) << "the end is far below";

    QSignalSpy resets(&comments->commentModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&comments->commentModel(), &QAbstractItemModel::rowsInserted);
    QScrollArea *scroll = sheet->scrollArea();
    // Turns the wheel over the comments on screen until the sheet asks for a page, or the end is reached. The turns
    // reach the list as a person's do, so a list that kept them from the sheet would fail here.
    const auto scrollUntilAsked = [&] {
        QScrollBar *bar = scroll->verticalScrollBar();
        for (int turn = 0; turn < 200 && lastCall(QStringLiteral("feedback_post")) < 0; ++turn) {
            if (turn > 0 && bar->value() == bar->maximum()) {
                break;
            }
            const QPoint at = comments->viewport()->mapFrom(scroll->viewport(), scroll->viewport()->rect().center());
            QWheelEvent wheel(at, comments->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * 5), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            // Delivered as the window system delivers a person's turn: passed up from a widget that ignores it.
            qApp->notify(comments->viewport(), &wheel);
            drainEvents();
        }
        return lastCall(QStringLiteral("feedback_post")) >= 0;
    };
    // Comment numbers as the list shows them.
    const auto shownNumbers = [&] {
        QList<int> numbers;
        for (int row = 0; row < comments->rowCount(); ++row) {
            numbers.append(comments->comment(row).body.mid(8).toInt()); // "Comment <n>"
        }
        return numbers;
    };

    int loaded = PageSize;
    QList<int> expected;
    for (int n = 1; n <= PageSize; ++n) {
        expected.append(n);
    }
    int deleted = 0;
    while (loaded < Count) {
        const int before = scroll->verticalScrollBar()->value();
        ASSERT_TRUE(scrollUntilAsked()) << "after " << loaded;
        EXPECT_GT(scroll->verticalScrollBar()->value(), before) << "the sheet scrolled";
        EXPECT_EQ(backend.at(lastCall(QStringLiteral("feedback_post"))).arguments,
                  (QJsonObject{{QStringLiteral("p_post_id"), idFor(1).toString(QUuid::WithoutBraces)},
                               {QStringLiteral("p_after"), QStringLiteral("t|%1").arg(loaded)}}));
        if (loaded == 20 * PageSize) {
            // A page that fails: its sentence shows, nothing shown goes, and scrolling asks for it again.
            fail(QStringLiteral("feedback_post"), QStringLiteral("The board is resting."));
            ASSERT_NE(sheet->alert()->box(), nullptr);
            EXPECT_TRUE(sheet->alert()->box()->informativeText().endsWith(QStringLiteral("The board is resting.")));
            EXPECT_EQ(shownNumbers(), expected);
            sheet->alert()->box()->buttons().first()->click();
            drainEvents();
            ASSERT_TRUE(scrollUntilAsked());
            EXPECT_EQ(backend.at(lastCall(QStringLiteral("feedback_post")))
                          .arguments.value(QStringLiteral("p_after"))
                          .toString(),
                      QStringLiteral("t|%1").arg(loaded));
        }
        const int last = std::min(Count, loaded + PageSize);
        const int insertsBefore = int(inserts.count());
        answer(QStringLiteral("feedback_post"), page(loaded + 1, last));
        for (int n = loaded + 1; n <= last; ++n) {
            expected.insert(expected.size() - (loaded >= 10 * PageSize ? 1 : 0), n);
        }
        // The last page brings the person's comment too: it stays where it is, once.
        EXPECT_EQ(inserts.count(), insertsBefore + 1) << "a page joins as one insertion";
        loaded = last;
        ASSERT_EQ(shownNumbers(), expected) << "after " << loaded;

        if (loaded == 10 * PageSize) {
            // A comment the person adds shows at once, at the end, while pages are still to come.
            sheet->commentField()->setPlainText(QStringLiteral("Comment %1").arg(Added));
            sheet->send();
            answer(QStringLiteral("add_feedback_comment"), commentJson(Added));
            expected.append(Added);
            EXPECT_EQ(shownNumbers(), expected);
            EXPECT_EQ(comments->comment(comments->rowCount() - 1).id, idFor(1000 + Added));
        }
        if (loaded == 25 * PageSize) {
            // Deleting a comment of a page loaded earlier, through its action, removes its row.
            QAccessibleInterface *row = comments->rowInterface(7);
            ASSERT_NE(row, nullptr);
            row->actionInterface()->doAction(QString(FeedbackCommentList::DeleteAction));
            ASSERT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("delete_feedback_comment")) >= 0; }, 2s));
            EXPECT_EQ(backend.at(lastCall(QStringLiteral("delete_feedback_comment")))
                          .arguments.value(QStringLiteral("p_comment_id"))
                          .toString(),
                      idFor(1000 + 8).toString(QUuid::WithoutBraces));
            answer(QStringLiteral("delete_feedback_comment"), QJsonValue());
            expected.removeAt(7);
            ++deleted;
            EXPECT_EQ(shownNumbers(), expected);
        }
        if (loaded == 30 * PageSize) {
            drainEvents();
            EXPECT_TRUE(sheet->grab().save(picturePath(QStringLiteral("feedback-sheet-paged"))));
        }
    }
    EXPECT_EQ(comments->rowCount(), Count + 1 - deleted);
    EXPECT_EQ(shownNumbers().last(), Added) << "the person's comment in its place, once";
    EXPECT_FALSE(pane->board().hasMoreComments(idFor(1)));
    EXPECT_EQ(resets.count(), 0) << "rows come and go by inserts and removals";
    EXPECT_FALSE(scrollUntilAsked()) << "the last page asks for no more";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
}

// Icons tinted in the palette's colours follow a switch between light and dark: the "plus" of "Suggest a Feature…"
// and each row's chevron.
TEST_F(FeedbackViewsTest, IconsFollowASwitchBetweenLightAndDark)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4)}));
    // The colour of the icon's most opaque pixel.
    const auto plusColour = [this] {
        const QImage image = pane->suggestButton()->icon().pixmap(QSize(12, 12)).toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > strongest.alpha()) {
                    strongest = image.pixelColor(x, y);
                }
            }
        }
        return strongest;
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return a.alpha() > 100 && std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3;
    };
    // How far the chevron's most visible pixel is from the row's background, lighter (> 0) or darker (< 0).
    const auto chevronContrast = [this] {
        const QImage image = pane->grab().toImage();
        const QRect row(list().mapTo(pane.get(), list().rowRect(0).topLeft()), list().rowRect(0).size());
        const int side = Theme::pixelSize(TextStyle::caption);
        const QRect chevron(row.right() - FeedbackPostRow::PaddingX - side, row.top(), side + 1, row.height());
        const int background = qGray(image.pixel(chevron.left() - 12, row.top() + 4));
        int strongest = 0;
        for (int y = chevron.top(); y <= chevron.bottom(); ++y) {
            for (int x = chevron.left(); x <= chevron.right(); ++x) {
                const int difference = qGray(image.pixel(x, y)) - background;
                if (std::abs(difference) > std::abs(strongest)) {
                    strongest = difference;
                }
            }
        }
        return strongest;
    };
    const QColor lightText = pane->palette().color(QPalette::ButtonText);
    EXPECT_TRUE(near(plusColour(), lightText)) << plusColour().name(QColor::HexArgb).toStdString();
    EXPECT_LT(chevronContrast(), 0) << "dark on light";

    QApplication::setPalette(darkPalette());
    drainEvents();
    const QColor darkText = pane->palette().color(QPalette::ButtonText);
    ASSERT_FALSE(near(lightText, darkText));
    EXPECT_TRUE(near(plusColour(), darkText)) << plusColour().name(QColor::HexArgb).toStdString();
    EXPECT_GT(chevronContrast(), 0) << "light on dark";
}

TEST_F(FeedbackViewsTest, PicturesOfThePaneTheSheetAndTheComposerInLightAndDark)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString name = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        SCOPED_TRACE(name.toStdString());
        QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        backend = ScriptedBackend();
        showPane();
        const QDateTime now = TimeContext::now();
        const QJsonObject first = withFields(
            postJson(1, 12, true, "planned"),
            {{QStringLiteral("title"),
              QStringLiteral("Sync tasks with the calendar so due dates show up next to meetings")},
             {QStringLiteral("body"),
              QStringLiteral("I plan my day in the calendar. Seeing what is due beside my meetings would save me "
                             "switching back and forth between the two apps all the time, every single morning, "
                             "and again after lunch when the afternoon's meetings start and the tasks pile up.")},
             {QStringLiteral("comments"), 3},
             {QStringLiteral("created_at"), now.addDays(-2).toString(Qt::ISODate)}});
        const QJsonObject second =
            withFields(postJson(2, 1, false, "in_progress"),
                       {{QStringLiteral("title"), QStringLiteral("Keyboard shortcut to snooze")},
                        {QStringLiteral("mine"), true},
                        {QStringLiteral("created_at"), now.addSecs(-3 * 3600).toString(Qt::ISODate)}});
        const QJsonObject third = withFields(postJson(3, 0, false, "open"),
                                             {{QStringLiteral("title"), QStringLiteral("<b>Markdown</b> in notes")},
                                              {QStringLiteral("body"), QStringLiteral("Bold, lists and links.")},
                                              {QStringLiteral("created_at"), now.addDays(-40).toString(Qt::ISODate)}});
        answer(QStringLiteral("feedback_board"), boardJson({first, second, third}, true));
        ASSERT_EQ(pane->rowCount(), 3);
        const int width = list().viewport()->width();
        const FeedbackPostRow long_(list().post(0), width);
        const FeedbackPostRow shortcut(list().post(1), width);
        const FeedbackPostRow markdown(list().post(2), width);
        EXPECT_EQ(LineLimitedLabel::lineCount(list().post(0).body, Theme::font(TextStyle::footnote),
                                              long_.bodyRect().width(), 2),
                  2)
            << "the long body stops after 2 lines";
        EXPECT_TRUE(long_.shownBody().endsWith(QStringLiteral("…")));
        EXPECT_TRUE(shortcut.bodyRect().isNull()) << "no body, no body line";
        EXPECT_EQ(markdown.metaTexts().size(), 1) << "open, no comments, not mine: the age alone";
        EXPECT_EQ(long_.metaTexts().mid(0, 2), (QStringList{QStringLiteral("Planned"), QStringLiteral("3")}));
        EXPECT_EQ(shortcut.metaTexts().last(), QStringLiteral("Yours"));
        EXPECT_GT(FeedbackPostRow(list().post(0), 320).titleRect().height(), shortcut.titleRect().height())
            << "a long title wraps in a narrow list, in full";
        // Rows one under the other, inside the list, none overlapping.
        for (int row = 0; row < 3; ++row) {
            EXPECT_TRUE(list().rect().contains(list().rowRect(row))) << row;
            EXPECT_TRUE(list().rowRect(row).contains(list().voteRect(row))) << row;
        }
        EXPECT_EQ(list().rowRect(1).top(), list().rowRect(0).bottom() + 1);
        EXPECT_EQ(list().rowRect(2).top(), list().rowRect(1).bottom() + 1);
        drainEvents();
        EXPECT_TRUE(pane->grab().save(picturePath(QStringLiteral("feedback-pane-") + name)));

        QJsonObject team = commentJson(1);
        team.insert(QStringLiteral("team"), true);
        team.insert(QStringLiteral("body"), QStringLiteral("Thanks! This is planned for the next release."));
        QJsonObject other = commentJson(2);
        other.insert(QStringLiteral("mine"), false);
        other.insert(QStringLiteral("body"), QStringLiteral("Same here, and with time zones please."));
        QJsonObject own = commentJson(3);
        own.insert(QStringLiteral("body"), QStringLiteral("+1"));
        FeedbackPostSheet *sheet = openRow(0, detailJson(first, {team, other, own}));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->size(), QSize(520, 540));
        FeedbackCommentList *comments = sheet->commentList();
        ASSERT_EQ(comments->rowCount(), 3);
        for (int row = 1; row < 3; ++row) {
            EXPECT_EQ(comments->rowRect(row).top(),
                      comments->rowRect(row - 1).bottom() + 1 + FeedbackCommentList::Spacing);
        }
        EXPECT_EQ(comments->height(), comments->rowRect(2).bottom() + 1);
        drainEvents();
        EXPECT_TRUE(sheet->grab().save(picturePath(QStringLiteral("feedback-sheet-") + name)));
        sheet->reject();
        drainEvents();

        QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
        FeedbackComposer *composer = pane->composer();
        ASSERT_NE(composer, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
        composer->titleField()->setText(QStringLiteral("Dark mode for the widget"));
        composer->detailsField()->setPlainText(QStringLiteral("It glows at night."));
        drainEvents();
        EXPECT_TRUE(composer->grab().save(picturePath(QStringLiteral("feedback-composer-") + name)));
        composer->reject();
        pane.reset();
        drainEvents();
    }
}

} // namespace
} // namespace tandro
