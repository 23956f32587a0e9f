// Two accounts and an admin on the local service, each through its own backend client and board: A posts, B votes
// and comments, A's list shows both; the admin marks the request Planned and B's row shows the chip. A refusal
// reaches the board as the service's sentence.
#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackRows.h"

#include "backend/BackendClient.h"
#include "backend/LocalServiceSupport.h"
#include "service/Service.h"
#include "support/Pending.h"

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

} // namespace
} // namespace tandro
