// The board's controller against a scripted stand-in for the backend: each call waits until the test answers or
// fails it, so in-flight orders are exact.
#include "feedback/FeedbackBoard.h"

#include "ScriptedBackend.h"
#include "backend/BackendErrors.h"
#include "platform/Errors.h"
#include "support/Pending.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>

#include <qcorosignal.h>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::boardJson;
using test::commentJson;
using test::drainEvents;
using test::idFor;
using test::Pending;
using test::postJson;
using test::ScriptedBackend;

// A page of feedback_post's answer: the request with `count` comments, these of them, and where the next starts.
QJsonObject commentPage(int count, const QList<int> &comments, const QJsonValue &next)
{
    // The count describes the whole request, not this page, so it may exceed the length of the
    // list: the paging tests send a count of 6 with two comments. The insert replaces the count
    // that postJson put there.
    QJsonObject post = postJson(1, 0);
    post.insert(QStringLiteral("comments"), count);
    QJsonArray listed;
    for (const int n : comments) {
        listed.append(commentJson(n));
    }
    return QJsonObject{
        {QStringLiteral("post"), post}, {QStringLiteral("comments"), listed}, {QStringLiteral("next"), next}};
}

class FeedbackBoardControllerTest : public ::testing::Test
{
protected:
    // The numbers of request 1's comments as the board holds them (commentJson's numbering).
    QList<int> commentNumbers() const
    {
        // An unopened request and one without comments both give an empty list here, because
        // value() falls back to an empty one. Tests that need to tell them apart ask
        // comments().contains() instead.
        QList<int> numbers;
        for (const FeedbackComment &comment : board.comments().value(idFor(1))) {
            // Comment n carries the id idFor(1000 + n), so the last twelve characters read as a
            // decimal number: comment 2 ends in 1002, which gives 2. This holds only while those
            // characters are plain decimal digits.
            numbers.append(int(comment.id.toString(QUuid::WithoutBraces).right(12).toInt()) - 1000);
        }
        return numbers;
    }
    // Answers the board's latest call with `answer` and waits for `task`.
    void answerLast(Pending<void> &task, const QJsonValue &answer)
    {
        // The task must be the one whose call was made last. If another call has started since,
        // that one would be answered and get() would wait for an answer that went elsewhere; such
        // tests keep the call's index themselves.
        backend.answer(backend.count() - 1, answer);
        task.get();
    }

    // Loads `posts` into the board as the current view's answer.
    void loaded(const QJsonArray &posts, bool admin = false)
    {
        // The load has to start before count() is read, since its own call is then the newest one.
        // Call indexes in the tests count this one too: after a single loaded(), the next write is
        // call 1.
        Pending<void> load(board.load());
        backend.answer(backend.count() - 1, boardJson(posts, admin));
        load.get();
    }

    // The backend is declared before the board because the board is built from its call(). Members
    // are destroyed in reverse order, so the board also goes first.
    ScriptedBackend backend;
    FeedbackBoard board{backend.call()};
};

TEST_F(FeedbackBoardControllerTest, AVoteTakenBackInFlightSendsTheSecondWishAndShowsItsAnswer)
{
    loaded({postJson(1, 4)});
    // The toggle shows before any answer: 4 votes become 5 while call 1 is still waiting.
    board.toggleVote(board.posts()[0]);
    EXPECT_TRUE(board.posts()[0].voted);
    EXPECT_EQ(board.posts()[0].votes, 5);
    ASSERT_EQ(backend.count(), 2);
    EXPECT_EQ(backend.at(1).arguments.value(QStringLiteral("p_voted")), QJsonValue(true));

    // Call 1 still carries true, so this toggle changes just the shown state and the wish, back to
    // false and 4 votes. Nothing new is sent until call 1 ends.
    board.toggleVote(board.posts()[0]);
    EXPECT_FALSE(board.posts()[0].voted);
    EXPECT_EQ(board.posts()[0].votes, 4);
    EXPECT_EQ(backend.count(), 2) << "one write in flight per request";

    backend.answer(1, postJson(1, 5, true)); // dropped: the wish moved on
    EXPECT_FALSE(board.posts()[0].voted);
    // Call 1 wrote true while the wish is now false, so its end starts another write. Without
    // that, the backend would keep a vote the person took back.
    ASSERT_EQ(backend.count(), 3);
    EXPECT_EQ(backend.at(2).arguments.value(QStringLiteral("p_voted")), QJsonValue(false));
    // The answer's 7 differs from the locally computed 4 on purpose: once the wish is settled, the
    // backend's count replaces the guess, other people's votes included.
    backend.answer(2, postJson(1, 7, false));
    EXPECT_FALSE(board.hasVoteGoal(idFor(1)));
    EXPECT_EQ(board.posts()[0].votes, 7);
}

TEST_F(FeedbackBoardControllerTest, ThreeQuickTogglesSendOneWrite)
{
    loaded({postJson(1, 0)});
    // Three toggles go to voted, not voted and voted again, so the final wish equals what the
    // first write already carries, and its answer settles all three.
    for (int i = 0; i < 3; ++i) {
        board.toggleVote(board.posts()[0]);
    }
    EXPECT_TRUE(board.posts()[0].voted);
    ASSERT_EQ(backend.count(), 2);
    backend.answer(1, postJson(1, 1, true));
    // A needless follow-up write might start only when the event loop runs. Draining the events
    // first gives it the chance to appear, so the unchanged count proves something.
    drainEvents();
    EXPECT_EQ(backend.count(), 2) << "the later writes find their wish settled";
    EXPECT_EQ(board.posts()[0], FeedbackPost::fromJson(postJson(1, 1, true)));
    EXPECT_FALSE(board.hasVoteGoal(idFor(1)));
}

TEST_F(FeedbackBoardControllerTest, AFailedVoteRevertsButASupersededFailureIsSilent)
{
    // Request 1 claims a vote by this person but a count of 0, so that taking the vote back would
    // reach -1 if the count weren't held at 0.
    loaded({postJson(1, 0, true), postJson(2, 2)});
    board.toggleVote(board.posts()[0]);
    EXPECT_EQ(board.posts()[0].votes, 0) << "never below 0";
    ASSERT_EQ(backend.count(), 2);
    // The failed write concerns the current wish, so the vote returns. Undoing it counts up from
    // the clamped 0 and ends at 1, not at the 0 the board was loaded with.
    backend.fail(1, QStringLiteral("The vote didn't count."));
    EXPECT_TRUE(test::waitUntil([&] { return !board.hasVoteGoal(idFor(1)); }));
    EXPECT_TRUE(board.posts()[0].voted);
    EXPECT_EQ(board.posts()[0].votes, 1);
    // The app's own words, then the service's sentence, as the backend client's error reads.
    EXPECT_EQ(
        board.errorMessage().value_or(QString()),
        PostgrestError(400, QStringLiteral("P0001"), QStringLiteral("The vote didn't count."), QString(), QString())
            .message());
    EXPECT_TRUE(board.errorText().contains(QStringLiteral("The vote didn't count.")));

    // The first failure's message is cleared so that the check at the end can show that the second
    // failure set none.
    board.setErrorMessage(std::nullopt);
    // The first toggle sends true as call 2 and the second moves the wish to false. When call 2
    // fails, the failure belongs to a wish nobody holds any more, so it isn't reported and call 3
    // sends false.
    board.toggleVote(board.posts()[1]);
    board.toggleVote(board.posts()[1]);
    backend.fail(2, QStringLiteral("First write failed."));
    ASSERT_TRUE(test::waitUntil([&] { return backend.count() == 4; }));
    EXPECT_EQ(backend.at(3).arguments.value(QStringLiteral("p_voted")), QJsonValue(false));
    backend.answer(3, postJson(2, 2));
    EXPECT_TRUE(test::waitUntil([&] { return !board.hasVoteGoal(idFor(2)); }));
    EXPECT_FALSE(board.errorMessage().has_value());
    EXPECT_FALSE(board.posts()[1].voted);
    EXPECT_EQ(board.posts()[1].votes, 2);
}

TEST_F(FeedbackBoardControllerTest, LoadsOverlayPendingWishesAndDropStaleSorts)
{
    loaded({postJson(1, 3)});
    // This vote is call 1 and stays unanswered for the whole test, so its wish is pending during
    // the loads that follow, and the reload is call 2.
    board.toggleVote(board.posts()[0]);
    Pending<void> reload(board.load());
    // The answer doesn't know of the vote yet: 3 votes, not voted. The pending wish is laid over
    // it, giving 4 and voted; otherwise the vote would flicker away on a reload.
    backend.answer(2, boardJson({postJson(1, 3)}));
    reload.get();
    EXPECT_TRUE(board.posts()[0].voted);
    EXPECT_EQ(board.posts()[0].votes, 4);

    QSignalSpy resets(&board.postModel(), &QAbstractItemModel::modelReset);
    Pending<void> stale(board.load());
    // The sort changes while call 3 is out, so its answer belongs to a view no longer shown. The
    // different request and the admin flag in it make a wrongly applied answer visible in the
    // posts, the admin state or the model.
    board.setSort(FeedbackSort::newest);
    EXPECT_TRUE(board.isLoading());
    backend.answer(3, boardJson({postJson(9, 1)}, true));
    stale.get();
    // A dropped answer must still end the loading state, or the board would look busy for good.
    EXPECT_FALSE(board.isLoading());
    EXPECT_EQ(board.posts().size(), 1);
    EXPECT_EQ(board.posts()[0].id, idFor(1));
    EXPECT_FALSE(board.isAdmin());
    EXPECT_EQ(resets.count(), 0);

    CancelToken token;
    Pending<void> cancelled(board.load(token));
    // The backend never answers this call, so get() returns only because the token ends the wait.
    // Cancelling counts neither as an error nor as a load still running.
    token.cancel();
    cancelled.get();
    EXPECT_FALSE(board.errorMessage().has_value());
    EXPECT_FALSE(board.isLoading());

    Pending<void> failing(board.load());
    // The error is set by hand because fail() produces a PostgrestError, and this case needs a
    // DecodeError. Its message is shown as it is, and the earlier successful load still counts as
    // loaded.
    backend.last().error = std::make_exception_ptr(DecodeError(QStringLiteral("Broken answer.")));
    backend.last().settle();
    failing.get();
    EXPECT_EQ(board.errorMessage().value_or(QString()), QStringLiteral("Broken answer."));
    EXPECT_TRUE(board.hasLoaded());
}

TEST_F(FeedbackBoardControllerTest, NewPostsGoWhereTheViewWouldListThem)
{
    // The loaded list has 5, 3, 3 and 1 votes. Under top, a new request with 3 votes goes ahead of
    // its equals, to row 1, and one with 0 goes last, to row 4. Under newest it takes row 0
    // whatever its votes, and the shipped view doesn't list it.
    struct Case
    {
        const char *name;
        FeedbackSort sort;
        qint64 votes;
        int expectedRow; // -1: not listed
    };
    const Case cases[] = {
        {"top with 3 votes", FeedbackSort::top, 3, 1},
        {"top with 0 votes", FeedbackSort::top, 0, 4},
        {"new", FeedbackSort::newest, 0, 0},
        {"shipped", FeedbackSort::shipped, 0, -1},
    };
    for (const Case &test : cases) {
        // A fresh backend and board for each case keep the call numbers fixed, the load at 0 and
        // the creation at 1, and carry no sort or posts over from the case before.
        ScriptedBackend script;
        FeedbackBoard local(script.call());
        // The sort is set before the load starts; changed afterwards, it would make that load's
        // answer stale and leave the list empty.
        local.setSort(test.sort);
        Pending<void> load(local.load());
        script.answer(0, boardJson({postJson(1, 5), postJson(2, 3), postJson(3, 3), postJson(4, 1)}));
        load.get();
        Pending<FeedbackPost> created(local.createPost(QStringLiteral("Idea"), QString()));
        script.answer(1, postJson(7, test.votes));
        // The caller gets the created request back even where the view doesn't list it, as in the
        // shipped case.
        EXPECT_EQ(created.get().id, idFor(7)) << test.name;
        QList<QUuid> ids;
        for (const FeedbackPost &post : local.posts()) {
            ids.append(post.id);
        }
        // indexOf gives -1 for an id that isn't there, which is the table's value for not listed,
        // so one comparison covers both outcomes.
        EXPECT_EQ(ids.indexOf(idFor(7)), test.expectedRow) << test.name;
        EXPECT_EQ(ids.size(), test.expectedRow < 0 ? 4 : 5) << test.name;
    }

    loaded({postJson(1, 5), postJson(2, 3)});
    Pending<FeedbackPost> duplicate(board.createPost(QStringLiteral("Again"), QString()));
    // The creation is answered with a request already in the list. It has to be matched by id, or
    // request 2 would stand there twice.
    backend.answer(backend.count() - 1, postJson(2, 3));
    duplicate.get();
    EXPECT_EQ(std::count_if(board.posts().begin(), board.posts().end(),
                            [](const FeedbackPost &post) { return post.id == idFor(2); }),
              1);
}

TEST_F(FeedbackBoardControllerTest, OpenedPostsStatusesAndCommentsMergeInPlace)
{
    loaded({postJson(1, 5), postJson(2, 1)});
    // The spies are attached after the load, so they count just the changes made by the calls
    // below.
    QSignalSpy changed(&board.postModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&board.postModel(), &QAbstractItemModel::rowsInserted);

    Pending<void> unlisted(board.loadPost(idFor(8)));
    backend.answer(backend.count() - 1, QJsonObject{{QStringLiteral("post"), postJson(8, 0)},
                                                    {QStringLiteral("comments"), QJsonArray{commentJson(1)}}});
    unlisted.get();
    EXPECT_EQ(board.posts().last().id, idFor(8));
    EXPECT_EQ(inserted.count(), 1);
    // Request 9 is shipped and the board shows the top view, so opening it adds no row and the
    // list stays at three. Its comments are kept all the same, as the opened request needs them.
    Pending<void> shippedElsewhere(board.loadPost(idFor(9)));
    backend.answer(backend.count() - 1, QJsonObject{{QStringLiteral("post"), postJson(9, 0, false, "shipped")},
                                                    {QStringLiteral("comments"), QJsonArray()}});
    shippedElsewhere.get();
    EXPECT_EQ(board.posts().size(), 3);
    EXPECT_TRUE(board.comments().contains(idFor(9)));

    Pending<void> shipped(board.setStatus(FeedbackStatus::shipped, idFor(1)));
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_status")).toString(), QStringLiteral("shipped"));
    // Unlike request 9, this one already has a row. It keeps row 0 after becoming shipped and is
    // reported as a single changed row, not removed.
    backend.answer(backend.count() - 1, postJson(1, 5, false, "shipped"));
    shipped.get();
    EXPECT_EQ(board.posts()[0].status, FeedbackStatus::shipped);
    EXPECT_EQ(changed.count(), 1);

    // Request 2 was never opened, yet the added comment gets a list of its own, and the request's
    // count goes up without a reload.
    Pending<void> commented(board.addComment(QStringLiteral("Hi"), idFor(2)));
    backend.answer(backend.count() - 1, commentJson(2));
    commented.get();
    EXPECT_EQ(board.comments().value(idFor(2)).size(), 1);
    EXPECT_EQ(board.posts()[1].comments, 1);

    Pending<void> removed(board.deleteComment(idFor(1002), idFor(2)));
    backend.answer(backend.count() - 1, QJsonValue::Null);
    removed.get();
    EXPECT_TRUE(board.comments().value(idFor(2)).isEmpty());
    // Request 1 has no comment list and a count of 0, so this deletion has nothing to take away
    // locally. It must neither lower the count nor create an empty list that would make the
    // request look opened.
    Pending<void> again(board.deleteComment(idFor(1002), idFor(1)));
    backend.answer(backend.count() - 1, QJsonValue::Null);
    again.get();
    EXPECT_EQ(board.posts()[0].comments, 0) << "never below 0";
    EXPECT_FALSE(board.comments().contains(idFor(1))) << "no list made for a post never opened";

    // The vote's write is left unanswered on purpose. It is made before the deletion's call, so
    // count() - 1 below still means the deletion.
    board.toggleVote(board.posts()[1]);
    Pending<bool> refused(board.deletePost(idFor(2)));
    backend.fail(backend.count() - 1, QStringLiteral("Only the request's author or the board's team can delete it."));
    // A refused deletion comes back as false instead of an exception, and the row stays because it
    // is removed only after the backend agrees.
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(board.posts().size(), 3);
    Pending<bool> deleted(board.deletePost(idFor(2)));
    backend.answer(backend.count() - 1, QJsonValue::Null);
    EXPECT_TRUE(deleted.get());
    EXPECT_FALSE(board.post(idFor(2)).has_value());
    EXPECT_FALSE(board.comments().contains(idFor(2)));
    // The request and its comments are gone, but the vote's wish stays while its write is still in
    // flight.
    EXPECT_TRUE(board.hasVoteGoal(idFor(2)));
}

TEST_F(FeedbackBoardControllerTest, ProceduresThrowToTheirCallersWithoutReporting)
{
    loaded({postJson(1, 0)});
    Pending<FeedbackPost> create(board.createPost(QStringLiteral("Idea"), QString()));
    // Unlike a failed load or vote, this failure reaches the caller through the task, so get()
    // rethrows it and the board's own message stays empty. A failed comment also leaves the
    // request's count alone.
    backend.fail(backend.count() - 1, QStringLiteral("The title needs at least 3 characters."));
    EXPECT_THROW(create.get(), PostgrestError);
    Pending<void> comment(board.addComment(QStringLiteral("Hi"), idFor(1)));
    backend.fail(backend.count() - 1, QStringLiteral("The comment is empty."));
    EXPECT_THROW(comment.get(), PostgrestError);
    EXPECT_FALSE(board.errorMessage().has_value());
    EXPECT_EQ(board.posts()[0].comments, 0);
}

// A load merges its answer into the list row by row: rows that went are removed, rows that moved are moved, new
// ones inserted and changed ones reported; the list is never reset for it.
TEST_F(FeedbackBoardControllerTest, ALoadChangesOnlyTheRowsItChanges)
{
    FeedbackPostModel &model = board.postModel();
    // The tester has to watch the model before its first change. It checks the model's consistency
    // as signals arrive, and in Fatal mode a row signal that doesn't match the rows ends the test
    // run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    loaded({postJson(1, 5), postJson(2, 3), postJson(3, 1)});
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // From 1, 2, 3 the merge removes request 2 at row 1, moves 3 ahead of 1 and inserts 4 between
    // them, giving 3, 4, 1. Request 3's votes go from 1 to 9, so row 0 is reported as changed;
    // request 1 is the same and isn't.
    loaded({postJson(3, 9), postJson(4, 2), postJson(1, 5)});
    QList<QUuid> ids;
    for (const FeedbackPost &post : board.posts()) {
        ids.append(post.id);
    }
    EXPECT_EQ(ids, (QList<QUuid>{idFor(3), idFor(4), idFor(1)}));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // The signal's second argument is the first removed row. Row 1 also shows that the removal
    // came before the move, since moving 3 to the front first would have pushed request 2 to row
    // 2.
    EXPECT_EQ(removed[0][1].toInt(), 1) << "request 2";
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(changed.count(), 1) << "only request 3's count changed";
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(board.posts()[0].votes, 9);
}

// The first load asks for the view alone; loadMore asks for the page after the last one and adds its requests at
// the end, each once; a page asked for before the view changed or loaded again is dropped.
TEST_F(FeedbackBoardControllerTest, FurtherPagesJoinTheEndOfTheList)
{
    QJsonObject first = boardJson({postJson(1, 5), postJson(2, 3)});
    // The board treats this text as opaque: it is stored from one answer and sent back unchanged
    // as p_after in the next page's call.
    first.insert(QStringLiteral("next"), QStringLiteral("3|a|b"));
    Pending<void> load(board.load());
    EXPECT_EQ(backend.last().arguments, (QJsonObject{{QStringLiteral("p_view"), QStringLiteral("top")}}));
    backend.answer(0, first);
    load.get();
    EXPECT_TRUE(board.hasMorePosts());

    Pending<void> more(board.loadMore());
    EXPECT_TRUE(board.isLoadingMore());
    // With a page already on its way, this call finishes at once without asking the backend, so no
    // answer is needed for it.
    Pending<void> twice(board.loadMore());
    twice.get();
    EXPECT_EQ(backend.count(), 2) << "one page at a time";
    EXPECT_EQ(backend.last().arguments, (QJsonObject{{QStringLiteral("p_view"), QStringLiteral("top")},
                                                     {QStringLiteral("p_after"), QStringLiteral("3|a|b")}}));
    // Request 2 comes again, as happens when rows shift between two pages. It is matched by id, so
    // the list grows from two to three, not four.
    QJsonObject second = boardJson({postJson(2, 3), postJson(3, 2)});
    second.insert(QStringLiteral("next"), QStringLiteral("2|c|d"));
    backend.answer(1, second);
    more.get();
    ASSERT_EQ(board.posts().size(), 3);
    EXPECT_EQ(board.posts()[2].id, idFor(3));
    EXPECT_FALSE(board.isLoadingMore());

    // A reload while the next page travels: the page no longer follows the list.
    Pending<void> stale(board.loadMore());
    // The page is call 2 and the reload call 3, and they are answered in reverse order. The page
    // then arrives at a finished list it wasn't asked for, and request 7 must not join it.
    Pending<void> reload(board.load());
    backend.answer(3, boardJson({postJson(1, 5)}));
    reload.get();
    backend.answer(2, boardJson({postJson(7, 1)}));
    stale.get();
    EXPECT_EQ(board.posts().size(), 1);
    EXPECT_FALSE(board.hasMorePosts()) << "the reload's answer said it was all";
    Pending<void> none(board.loadMore());
    none.get();
    EXPECT_EQ(backend.count(), 4) << "nothing more to ask for";

    // A failed page is reported like a failed load; a cancelled one is not.
    QJsonObject again = boardJson({postJson(1, 5)});
    again.insert(QStringLiteral("next"), QStringLiteral("5|e|f"));
    loaded(QJsonArray{});
    Pending<void> paged(board.load());
    backend.answer(backend.count() - 1, again);
    paged.get();
    CancelToken token;
    Pending<void> cancelled(board.loadMore(token));
    token.cancel();
    cancelled.get();
    EXPECT_FALSE(board.errorMessage().has_value());
    Pending<void> failing(board.loadMore());
    // The failure keeps the stored position, so hasMorePosts() stays true and the same page can be
    // requested later.
    backend.fail(backend.count() - 1, QStringLiteral("The board is resting."));
    failing.get();
    EXPECT_TRUE(board.errorText().endsWith(QStringLiteral("The board is resting.")));
    EXPECT_TRUE(board.hasMorePosts()) << "the page can be asked for again";
}

// A request opens with the first page of its comments; each further page asks for the one after the page before and
// follows in order, each comment once. A failed page is reported and loses nothing; a page asked for before the
// request loaded again is dropped.
TEST_F(FeedbackBoardControllerTest, FurtherPagesOfCommentsFollowInOrder)
{
    loaded({postJson(1, 0)});
    Pending<void> open(board.loadPost(idFor(1)));
    EXPECT_EQ(backend.last().arguments,
              (QJsonObject{{QStringLiteral("p_post_id"), idFor(1).toString(QUuid::WithoutBraces)}}));
    answerLast(open, commentPage(6, {1, 2}, QStringLiteral("t|2")));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2}));
    EXPECT_TRUE(board.hasMoreComments(idFor(1)));
    // The count comes from the request in the answer, not from the list, which holds just two
    // comments so far.
    EXPECT_EQ(board.post(idFor(1))->comments, 6);

    QSignalSpy paging(&board, &FeedbackBoard::commentPagingChanged);
    Pending<void> failing(board.loadMoreComments(idFor(1)));
    EXPECT_TRUE(board.isLoadingMoreComments(idFor(1)));
    Pending<void> twice(board.loadMoreComments(idFor(1)));
    // The refused second call emits no paging signal either, which is why the spy ends at 2 and
    // not more.
    twice.get();
    EXPECT_EQ(backend.count(), 3) << "one page at a time";
    EXPECT_EQ(backend.last().arguments,
              (QJsonObject{{QStringLiteral("p_post_id"), idFor(1).toString(QUuid::WithoutBraces)},
                           {QStringLiteral("p_after"), QStringLiteral("t|2")}}));
    backend.fail(backend.count() - 1, QStringLiteral("The board is resting."));
    failing.get();
    EXPECT_TRUE(board.errorText().endsWith(QStringLiteral("The board is resting.")));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2})) << "nothing shown goes";
    EXPECT_TRUE(board.hasMoreComments(idFor(1))) << "the page can be asked for again";
    EXPECT_FALSE(board.isLoadingMoreComments(idFor(1)));
    EXPECT_EQ(paging.count(), 2) << "began and ended";

    Pending<void> second(board.loadMoreComments(idFor(1)));
    EXPECT_EQ(backend.last().arguments.value(QStringLiteral("p_after")).toString(), QStringLiteral("t|2"));
    // Comment 2 is already shown and is skipped, so 3 and 4 follow it. The position moves on to
    // the new page's end, and the count rises from 6 to 7.
    answerLast(second, commentPage(7, {2, 3, 4}, QStringLiteral("t|4"))); // 2 moved across the page's edge
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(board.post(idFor(1))->comments, 7) << "each page brings the request as it is";

    // Loaded again while the next page travels: the page no longer follows the list.
    Pending<void> stale(board.loadMoreComments(idFor(1)));
    // Opening the request again makes a newer call, so answerLast() would reach the wrong one; the
    // index is kept to answer the older page later.
    const int staleCall = backend.count() - 1;
    Pending<void> reopen(board.loadPost(idFor(1)));
    answerLast(reopen, commentPage(7, {1, 2}, QStringLiteral("t|2")));
    // This answer also says that no page follows. Dropping it has to include that, or the reopened
    // list of 1 and 2 would lose its way to the remaining comments.
    backend.answer(staleCall, commentPage(7, {5, 6}, QJsonValue::Null));
    stale.get();
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2}));
    EXPECT_TRUE(board.hasMoreComments(idFor(1)));

    Pending<void> last(board.loadMoreComments(idFor(1)));
    answerLast(last, commentPage(7, {3, 4, 5, 6, 7}, QJsonValue::Null));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(board.hasMoreComments(idFor(1)));
    const int calls = backend.count();
    Pending<void> none(board.loadMoreComments(idFor(1)));
    none.get();
    EXPECT_EQ(backend.count(), calls) << "nothing more to ask for";
}

// A comment the person adds shows at once at the end; pages still to come go in before it, and the page that reaches
// it puts it in its place, once, with later comments after it. Deletions keep that place right.
TEST_F(FeedbackBoardControllerTest, ANewCommentShowsAtOnceAndPagesGoInBeforeIt)
{
    loaded({postJson(1, 0)});
    Pending<void> open(board.loadPost(idFor(1)));
    answerLast(open, commentPage(10, {1, 2, 3}, QStringLiteral("t|3")));

    Pending<void> added(board.addComment(QStringLiteral("Mine"), idFor(1)));
    // Comment 20 lies beyond the pages loaded so far. It is shown after 3, but the position for
    // the next page stays at the end of the first page.
    answerLast(added, commentJson(20));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2, 3, 20})) << "shown at once";
    Pending<void> another(board.addComment(QStringLiteral("Also mine"), idFor(1)));
    answerLast(another, commentJson(21));

    Pending<void> second(board.loadMoreComments(idFor(1)));
    // Comments 4 and 5 go in at index 3, behind the paged ones and ahead of 20 and 21, which no
    // page has reached yet.
    answerLast(second, commentPage(12, {4, 5}, QStringLiteral("t|5")));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 2, 3, 4, 5, 20, 21}));

    // Deleting one of the shown pages' comments and one of the person's own keeps the rest in their places.
    Pending<void> removedOlder(board.deleteComment(idFor(1002), idFor(1)));
    answerLast(removedOlder, QJsonValue());
    Pending<void> removedOwn(board.deleteComment(idFor(1020), idFor(1)));
    answerLast(removedOwn, QJsonValue());
    // Comment 2 was among the five paged comments, so the next page's place moves from index 5 to
    // 4; comment 20 stood behind that place and doesn't shift it. Page three's comment 6 then
    // lands between 5 and 21.
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 3, 4, 5, 21}));

    Pending<void> third(board.loadMoreComments(idFor(1)));
    answerLast(third, commentPage(10, {6}, QStringLiteral("t|6")));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 3, 4, 5, 6, 21}));

    // The last page reaches the person's comment, and another account's came after it.
    Pending<void> last(board.loadMoreComments(idFor(1)));
    // Comment 21 is already shown as the person's own. The page takes it over, so it stands once
    // between 7 and 22; left at its old place it would come before 7 or appear twice.
    answerLast(last, commentPage(10, {7, 21, 22}, QJsonValue::Null));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 3, 4, 5, 6, 7, 21, 22}));

    // Every page in: a new comment simply joins the end.
    Pending<void> after(board.addComment(QStringLiteral("Last"), idFor(1)));
    answerLast(after, commentJson(23));
    EXPECT_EQ(commentNumbers(), (QList<int>{1, 3, 4, 5, 6, 7, 21, 22, 23}));
}

} // namespace
} // namespace tandro
