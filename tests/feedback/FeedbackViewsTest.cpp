// The board's pane, rows and sheets on real widgets, offscreen, over the scripted backend: what the list shows while
// it loads and once empty, a click on a row against a click on its vote, the alert held back behind a sheet, who
// sees which controls in the request sheet, one comment for a double Return and text typed during a send kept, the
// composer's limits and its post, keyboard and screen-reader access, and pictures in light and dark.
#include "feedback/FeedbackRows.h"
#include "feedback/MacFeedbackComposer.h"
#include "feedback/MacFeedbackPostSheet.h"
#include "feedback/MacFeedbackSettings.h"

#include "ScriptedBackend.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "support/TestSupport.h"
#include "ui/Appearance.h"
#include "ui/FailureAlert.h"
#include "ui/GrowingTextEdit.h"
#include "ui/LineLimitedLabel.h"
#include "ui/SegmentedPicker.h"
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
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::boardJson;
using test::commentJson;
using test::drainEvents;
using test::idFor;
using test::postJson;
using test::ScriptedBackend;
using test::waitUntil;

QString accessibleText(QWidget *widget, QAccessible::Text type)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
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

    MacFeedbackSettings &showPane()
    {
        pane = std::make_unique<MacFeedbackSettings>(new FeedbackBoard(backend.call()));
        pane->resize(640, 760);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        pane->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(pane.get()));
        EXPECT_TRUE(waitUntil([this] { return lastCall(QStringLiteral("feedback_board")) >= 0; }, 2s));
        return *pane;
    }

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
    void answer(const QString &procedure, const QJsonValue &value)
    {
        const int index = lastCall(procedure);
        ASSERT_GE(index, 0) << procedure.toStdString() << " was not called";
        backend.answer(index, value);
        drainEvents();
    }
    void fail(const QString &procedure, const QString &message)
    {
        const int index = lastCall(procedure);
        ASSERT_GE(index, 0) << procedure.toStdString() << " was not called";
        backend.fail(index, message);
        drainEvents();
    }
    // Opens row `index` with a click on its title and answers its load with `detail`.
    MacFeedbackPostSheet *openRow(int index, const std::optional<QJsonObject> &detail)
    {
        TextLabel *title = pane->row(index)->row()->titleLabel();
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(4, title->height() / 2));
        MacFeedbackPostSheet *sheet = pane->postSheet();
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

    ScriptedBackend backend;
    std::unique_ptr<MacFeedbackSettings> pane;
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
    EXPECT_EQ(pane->row(0)->post().id, idFor(7));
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
    FeedbackVoteButton *vote = pane->row(0)->row()->voteButton();
    EXPECT_EQ(accessibleText(vote, QAccessible::Name), QStringLiteral("Vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Value), QStringLiteral("4 votes"));

    QTest::mouseClick(vote, Qt::LeftButton);
    EXPECT_EQ(pane->postSheet(), nullptr) << "the vote did not open the request";
    EXPECT_EQ(backend.last().procedure, QStringLiteral("set_feedback_vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Name), QStringLiteral("Remove vote"));
    EXPECT_EQ(accessibleText(vote, QAccessible::Value), QStringLiteral("5 votes"));
    answer(QStringLiteral("set_feedback_vote"), postJson(1, 5, true));

    // A click on the chevron's side of the row opens it.
    MacFeedbackPaneRow *first = pane->row(0);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 6, first->height() / 2));
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(1));
    pane->postSheet()->reject();
    drainEvents();
    EXPECT_EQ(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->openPostId(), std::nullopt);

    // Return on the focused second row, then its assistive "Open", open that row's request.
    MacFeedbackPaneRow *second = pane->row(1);
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Return);
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(2));
    pane->postSheet()->reject();
    drainEvents();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(second);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Post 2"));
    ASSERT_NE(face->actionInterface(), nullptr);
    EXPECT_TRUE(face->actionInterface()->actionNames().contains(QStringLiteral("Open")));
    face->actionInterface()->doAction(QStringLiteral("Open"));
    ASSERT_NE(pane->postSheet(), nullptr);
    EXPECT_EQ(pane->postSheet()->postId(), idFor(2));
}

TEST_F(FeedbackViewsTest, EveryControlIsReachedByTabWithANameAndARole)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 1), postJson(2, 0)}));
    ASSERT_EQ(pane->rowCount(), 2);
    QList<QWidget *> expected{pane->suggestButton(), pane->row(0), pane->row(0)->row()->voteButton(), pane->row(1),
                              pane->row(1)->row()->voteButton()};
    pane->suggestButton()->setFocus();
    QList<QWidget *> reached{QApplication::focusWidget()};
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    EXPECT_EQ(reached, expected);
    for (QWidget *control : expected) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(face->role(), QAccessible::Button);
    }
    EXPECT_EQ(accessibleText(pane->row(0)->row()->voteButton(), QAccessible::Value), QStringLiteral("1 vote"));
    EXPECT_EQ(accessibleText(pane->row(1)->row()->voteButton(), QAccessible::Value), QStringLiteral("0 votes"));
    EXPECT_EQ(accessibleText(pane->sortPicker(), QAccessible::Name), QStringLiteral("Sort"));

    // Space on the focused vote button votes.
    pane->row(1)->row()->voteButton()->setFocus();
    QTest::keyClick(pane->row(1)->row()->voteButton(), Qt::Key_Space);
    EXPECT_EQ(backend.last().procedure, QStringLiteral("set_feedback_vote"));
    EXPECT_EQ(pane->postSheet(), nullptr);
}

TEST_F(FeedbackViewsTest, TheAlertWaitsWhileASheetIsOpenAndShowsOnceAfter)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({postJson(1, 4)}));
    MacFeedbackPostSheet *sheet = openRow(0, std::nullopt);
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
        MacFeedbackPostSheet *sheet = openRow(0, detailJson(post, {commentJson(1), others}));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->statusPicker()->isVisibleTo(sheet), c.picker);
        EXPECT_EQ(sheet->deleteButton()->isVisibleTo(sheet), c.deletion);
        EXPECT_TRUE(sheet->doneButton()->isVisibleTo(sheet));
        ASSERT_EQ(sheet->commentRows().size(), 2);
        EXPECT_TRUE(sheet->commentRows()[0]->offersDelete()) << "one's own comment";
        EXPECT_EQ(sheet->commentRows()[1]->offersDelete(), c.deleteOthersComment);
        EXPECT_EQ(sheet->commentRows()[1]->badgeLabel()->text(), QStringLiteral("Tandro team"));
        EXPECT_EQ(sheet->commentRows()[0]->badgeLabel()->text(), QStringLiteral("You"));
        EXPECT_TRUE(sheet->commentRows()[0]->bodyLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

        // The menu opens from the keyboard on a row that has an item, and deletes without asking.
        FeedbackCommentRow *own = sheet->commentRows()[0];
        own->setFocus();
        QTest::keyClick(own, Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_NE(own->menu(), nullptr);
        ASSERT_EQ(own->menu()->actions().size(), 1);
        EXPECT_EQ(own->menu()->actions().first()->text(), QStringLiteral("Delete Comment"));
        own->menu()->actions().first()->trigger();
        own->menu()->close();
        drainEvents();
        EXPECT_EQ(backend.last().procedure, QStringLiteral("delete_feedback_comment"));
        answer(QStringLiteral("delete_feedback_comment"), QJsonValue::Null);
        EXPECT_EQ(sheet->commentRows().size(), 1);
        EXPECT_EQ(pane->board().post(idFor(1))->comments, 0) << "the count drops, never below 0";
        pane.reset();
        drainEvents();
    }
}

TEST_F(FeedbackViewsTest, AStatusChangeShowsOnlyOnceTheBoardHasIt)
{
    showPane();
    const QJsonObject post = postJson(1, 2);
    answer(QStringLiteral("feedback_board"), boardJson({post}, true));
    MacFeedbackPostSheet *sheet = openRow(0, detailJson(post, {}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->commentsNote()->text(), QStringLiteral("No comments yet."));
    sheet->statusPicker()->setCurrentIndex(1);
    emit sheet->statusPicker()->activated(1);
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_status")).toString(), QStringLiteral("planned"));
    EXPECT_EQ(sheet->statusPicker()->currentText(), QStringLiteral("Open")) << "not yet on the board";
    answer(QStringLiteral("set_feedback_status"), postJson(1, 2, false, "planned"));
    EXPECT_EQ(sheet->statusPicker()->currentText(), QStringLiteral("Planned"));
    EXPECT_EQ(pane->row(0)->row()->meta()->chip()->text(), QStringLiteral("Planned"));
    EXPECT_TRUE(pane->row(0)->row()->meta()->chip()->isVisibleTo(pane.get()));
}

TEST_F(FeedbackViewsTest, ADoubleReturnSendsOneCommentAndTextTypedDuringTheSendStays)
{
    showPane();
    const QJsonObject post = postJson(1, 2);
    answer(QStringLiteral("feedback_board"), boardJson({post}));
    MacFeedbackPostSheet *sheet = openRow(0, detailJson(post, {}));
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
    EXPECT_EQ(sheet->commentRows().size(), 1);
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
}

TEST_F(FeedbackViewsTest, ARequestNoLongerOnTheBoardOffersOnlyDone)
{
    showPane();
    answer(QStringLiteral("feedback_board"), boardJson({}));
    FeedbackPost gone;
    gone.id = idFor(9);
    gone.title = QStringLiteral("Gone");
    pane->openPost(gone);
    MacFeedbackPostSheet *sheet = pane->postSheet();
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

TEST_F(FeedbackViewsTest, TheComposerCutsPastedTextAndPostsTrimmedWords)
{
    showPane();
    answer(QStringLiteral("feedback_board"),
           boardJson({postJson(1, 5), postJson(2, 3), postJson(3, 3), postJson(4, 1)}));
    QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
    MacFeedbackComposer *composer = pane->composer();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer));
    EXPECT_EQ(composer->size(), QSize(460, 340));
    EXPECT_EQ(composer->footerLabel()->text(), QString(MacFeedbackComposer::Hint));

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
    EXPECT_EQ(pane->row(1)->post().id, idFor(9)) << "placed after the first request with more votes";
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
        EXPECT_EQ(pane->row(2)->row()->titleLabel()->textFormat(), Qt::PlainText);
        LineLimitedLabel *body = pane->row(0)->row()->bodyLabel();
        EXPECT_EQ(body->lineCount(body->width()), 2) << "the long body stops after 2 lines";
        EXPECT_TRUE(body->shownText(body->width()).endsWith(QStringLiteral("…")));
        EXPECT_FALSE(pane->row(1)->row()->bodyLabel()->isVisibleTo(pane.get()));
        EXPECT_FALSE(pane->row(2)->row()->meta()->chip()->isVisibleTo(pane.get())) << "open: no chip";
        EXPECT_FALSE(pane->row(2)->row()->meta()->commentCount()->isVisibleTo(pane.get()));
        EXPECT_TRUE(pane->row(0)->row()->meta()->commentCount()->isVisibleTo(pane.get()));
        EXPECT_TRUE(pane->row(1)->row()->meta()->yoursLabel()->isVisibleTo(pane.get()));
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
        MacFeedbackPostSheet *sheet = openRow(0, detailJson(first, {team, other, own}));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->size(), QSize(520, 540));
        drainEvents();
        EXPECT_TRUE(sheet->grab().save(picturePath(QStringLiteral("feedback-sheet-") + name)));
        sheet->reject();
        drainEvents();

        QTest::mouseClick(pane->suggestButton(), Qt::LeftButton);
        MacFeedbackComposer *composer = pane->composer();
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
