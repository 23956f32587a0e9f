// Two accounts and an admin on the local service, each through its own backend client and board: A posts, B votes
// and comments, A's list shows both; the admin marks the request Planned and B's row shows the chip. A refusal
// reaches the board as the service's sentence.
#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackRows.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "model/FeedbackLimits.h"
#include "service/Service.h"
#include "support/FakeHttpServer.h"
#include "support/Pending.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class FeedbackServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service::ServiceOptions options;
        options.boardAdmins = {QStringLiteral("admin@example.com")};
        backend = test::startLocalService(folder.path(), options);
    }

    std::unique_ptr<BackendClient> signedUp(const QString &email)
    {
        auto client = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                      std::make_shared<MemorySessionStorage>());
        const SignUpResult result =
            test::run(client->auth().signUp(email, QStringLiteral("correct horse battery"), CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        return client;
    }

    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
};

TEST_F(FeedbackServiceTest, TwoAccountsShareTheBoardAndTheAdminsStatusReachesTheOther)
{
    auto ada = signedUp(QStringLiteral("ada@example.com"));
    auto bob = signedUp(QStringLiteral("bob@example.com"));
    auto admin = signedUp(QStringLiteral("admin@example.com"));
    FeedbackBoard adaBoard(*ada);
    FeedbackBoard adminBoard(*admin);

    test::run(adaBoard.load());
    const FeedbackPost created = test::run(adaBoard.createPost(QStringLiteral("Dark mode"), QStringLiteral("Please")));
    EXPECT_TRUE(created.mine);
    EXPECT_EQ(adaBoard.posts().size(), 1);

    // Bob on his pane: votes with a click and comments.
    FeedbackPane bobPane(new FeedbackBoard(*bob));
    bobPane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bobPane));
    ASSERT_TRUE(test::waitUntil([&] { return bobPane.rowCount() == 1; }, 5s));
    FeedbackBoard &bobBoard = bobPane.board();
    EXPECT_FALSE(bobBoard.posts().first().mine);
    EXPECT_FALSE(bobBoard.isAdmin());
    FeedbackPostList &list = *bobPane.postList();
    ASSERT_TRUE(test::waitUntil([&] { return !list.isMoving(); }, 5s));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.voteRect(0).center());
    EXPECT_EQ(list.voteLook(0).votes, 1) << "at once";
    ASSERT_TRUE(test::waitUntil([&] { return !bobBoard.hasVoteGoal(created.id); }, 5s));
    EXPECT_EQ(bobBoard.errorMessage(), std::nullopt);
    test::run(bobBoard.addComment(QStringLiteral("Yes please"), created.id));

    test::run(adaBoard.load());
    ASSERT_EQ(adaBoard.posts().size(), 1);
    EXPECT_EQ(adaBoard.posts().first().votes, 1);
    EXPECT_EQ(adaBoard.posts().first().comments, 1);
    EXPECT_FALSE(adaBoard.posts().first().voted);
    test::run(adaBoard.loadPost(created.id));
    ASSERT_EQ(adaBoard.comments().value(created.id).size(), 1);
    EXPECT_FALSE(adaBoard.comments().value(created.id).first().mine);

    // Only the admin may set the status; Ada's try is refused in the service's words.
    test::run(adaBoard.setStatus(FeedbackStatus::planned, created.id));
    ASSERT_TRUE(adaBoard.errorMessage().has_value());
    EXPECT_FALSE(adaBoard.errorMessage()->isEmpty());
    EXPECT_EQ(adaBoard.posts().first().status, FeedbackStatus::open);

    test::run(adminBoard.load());
    EXPECT_TRUE(adminBoard.isAdmin());
    test::run(adminBoard.setStatus(FeedbackStatus::planned, created.id));
    EXPECT_EQ(adminBoard.errorMessage(), std::nullopt);
    EXPECT_EQ(adminBoard.posts().first().status, FeedbackStatus::planned);

    // Bob's pane shows the chip once it loads again.
    bobPane.hide();
    bobPane.show();
    ASSERT_TRUE(test::waitUntil([&] { return bobBoard.posts().first().status == FeedbackStatus::planned; }, 5s));
    EXPECT_EQ(FeedbackPostRow(list.post(0), list.viewport()->width()).metaTexts().first(), QStringLiteral("Planned"));
    EXPECT_TRUE(bobBoard.posts().first().voted);
}

// Through the backend client a request's comments come a page at a time from the service: the first page with the
// request, the rest as asked for, each comment once and in order.
TEST_F(FeedbackServiceTest, ARequestsCommentsComeFromTheServiceAPageAtATime)
{
    auto ada = signedUp(QStringLiteral("ada@example.com"));
    auto bob = signedUp(QStringLiteral("bob@example.com"));
    FeedbackBoard adaBoard(*ada);
    FeedbackBoard bobBoard(*bob);
    test::run(adaBoard.load());
    const FeedbackPost created = test::run(adaBoard.createPost(QStringLiteral("Offline mode"), QString()));
    constexpr int Count = 55; // a page and some: one account may add 60 an hour
    for (int n = 0; n < Count; ++n) {
        test::run(adaBoard.addComment(QStringLiteral("Comment %1").arg(n), created.id));
    }

    test::run(bobBoard.load());
    test::run(bobBoard.loadPost(created.id));
    EXPECT_EQ(bobBoard.comments().value(created.id).size(), 50) << "the service's page";
    EXPECT_TRUE(bobBoard.hasMoreComments(created.id));
    test::run(bobBoard.loadMoreComments(created.id));
    EXPECT_FALSE(bobBoard.hasMoreComments(created.id));
    EXPECT_EQ(bobBoard.errorMessage(), std::nullopt);
    const QList<FeedbackComment> comments = bobBoard.comments().value(created.id);
    ASSERT_EQ(comments.size(), Count);
    for (int n = 0; n < Count; ++n) {
        EXPECT_EQ(comments[n].body, QStringLiteral("Comment %1").arg(n));
    }
    EXPECT_EQ(bobBoard.post(created.id)->comments, Count);
}

// An answer larger than a page of the board may be is not read: the board says so in a sentence and keeps the
// comments it shows.
TEST(FeedbackBoundTest, AnAnswerOverThePageBoundIsRefusedAndLosesNothing)
{
    const QString post =
        QStringLiteral(R"({"id":"00000000-0000-4000-8000-000000000001","title":"Offline mode",)"
                       R"("body":"","status":"open","votes":0,"comments":2,"voted":false,)"
                       R"("mine":false,"created_at":"2026-03-01T10:00:00Z","status_changed_at":null})");
    const auto comment = [](int n, const QString &body) {
        return QStringLiteral(R"({"id":"00000000-0000-4000-8000-00000000100%1","body":"%2","mine":false,)"
                              R"("team":false,"created_at":"2026-03-01T10:00:00Z"})")
            .arg(n)
            .arg(body);
    };
    test::FakeHttpServer server;
    server.setHandler([&](const test::RecordedRequest &request) -> std::optional<test::FakeResponse> {
        const bool later = QJsonDocument::fromJson(request.body).object().contains(QStringLiteral("p_after"));
        const QString answer = later ? QStringLiteral(R"({"post":%1,"comments":[%2],"next":null})")
                                           .arg(post, comment(2, QString(int(FeedbackPageMaxBytes), u'x')))
                                     : QStringLiteral(R"({"post":%1,"comments":[%2],"next":"t|1"})")
                                           .arg(post, comment(1, QStringLiteral("First")));
        return test::FakeResponse::json(200, answer.toUtf8());
    });
    BackendConfig config;
    config.projectURL = server.url();
    config.publishableKey = QStringLiteral("sb_publishable_abcdefghijklmnopqrstuvwxyz01234");
    BackendClient client(config, std::make_shared<MemorySessionStorage>());
    FeedbackBoard board(client);
    const QUuid id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    test::run(board.loadPost(id));
    ASSERT_EQ(board.comments().value(id).size(), 1);
    ASSERT_EQ(board.errorMessage(), std::nullopt);

    test::run(board.loadMoreComments(id));
    EXPECT_EQ(board.errorMessage(),
              QStringLiteral("Couldn't read the board's answer: it was larger than a page of the board may be."));
    ASSERT_EQ(board.comments().value(id).size(), 1) << "nothing shown goes";
    EXPECT_EQ(board.comments().value(id).first().body, QStringLiteral("First"));
    EXPECT_TRUE(board.hasMoreComments(id)) << "the page can be asked for again";
}

} // namespace
} // namespace tandro
