// The feature-request board over loopback: every account sees one board through its procedures, rights are the
// service's own, answers never say who wrote what, and floods stop at the per-user limits.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/Feedback.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

const QSet<QString> PostKeys{QStringLiteral("id"),         QStringLiteral("title"),
                             QStringLiteral("body"),       QStringLiteral("status"),
                             QStringLiteral("votes"),      QStringLiteral("comments"),
                             QStringLiteral("voted"),      QStringLiteral("mine"),
                             QStringLiteral("created_at"), QStringLiteral("status_changed_at")};
const QSet<QString> CommentKeys{QStringLiteral("id"), QStringLiteral("body"), QStringLiteral("mine"),
                                QStringLiteral("team"), QStringLiteral("created_at")};

QSet<QString> keysOf(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

class FeedbackBoardTest : public ServiceTest
{
protected:
    ServiceOptions options() const override
    {
        ServiceOptions options = ServiceTest::options();
        options.boardAdmins = {QStringLiteral("Admin@Example.com")};
        options.boardTeam = {QStringLiteral("team@example.com")};
        return options;
    }

    void SetUp() override
    {
        ServiceTest::SetUp();
        m_ada = signUp(QStringLiteral("ada@example.com"));
        m_bob = signUp(QStringLiteral("bob@example.com"));
        m_admin = signUp(QStringLiteral("admin@example.com"));
    }

    Reply call(const User &user, const QString &name, const QJsonObject &arguments) const
    {
        return clientFor(user).post(QStringLiteral("/rest/v1/rpc/") + name, arguments);
    }

    QJsonObject create(const User &user, const QString &title, const QString &body = QString())
    {
        const Reply reply = call(user, QStringLiteral("create_feedback_post"),
                                 {{QStringLiteral("p_title"), title}, {QStringLiteral("p_body"), body}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    QJsonObject board(const User &user, const QString &view)
    {
        const Reply reply = call(user, QStringLiteral("feedback_board"), {{QStringLiteral("p_view"), view}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    QStringList titles(const User &user, const QString &view)
    {
        QStringList result;
        for (const QJsonValue &post : board(user, view).value(QStringLiteral("posts")).toArray()) {
            result.append(post.toObject().value(QStringLiteral("title")).toString());
        }
        return result;
    }

    Reply vote(const User &user, const QString &postId, bool voted)
    {
        return call(user, QStringLiteral("set_feedback_vote"),
                    {{QStringLiteral("p_post_id"), postId.toUpper()}, {QStringLiteral("p_voted"), voted}});
    }

    Reply comment(const User &user, const QString &postId, const QString &body)
    {
        return call(user, QStringLiteral("add_feedback_comment"),
                    {{QStringLiteral("p_post_id"), postId.toUpper()}, {QStringLiteral("p_body"), body}});
    }

    Reply setStatus(const User &user, const QString &postId, const QString &status)
    {
        return call(user, QStringLiteral("set_feedback_status"),
                    {{QStringLiteral("p_post_id"), postId.toUpper()}, {QStringLiteral("p_status"), status}});
    }

    QJsonObject detail(const User &user, const QString &postId)
    {
        const Reply reply = call(user, QStringLiteral("feedback_post"), {{QStringLiteral("p_post_id"), postId}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    User m_ada;
    User m_bob;
    User m_admin;
};

TEST_F(FeedbackBoardTest, TwoAccountsShareOneBoardAndTheAdminSetsTheStatus)
{
    const QJsonObject created = create(m_ada, QStringLiteral("  Dark mode  "), QStringLiteral("Please"));
    EXPECT_EQ(keysOf(created), PostKeys);
    EXPECT_EQ(created.value(QStringLiteral("title")).toString(), QStringLiteral("Dark mode"));
    EXPECT_EQ(created.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
    EXPECT_TRUE(created.value(QStringLiteral("mine")).toBool());
    EXPECT_TRUE(created.value(QStringLiteral("status_changed_at")).isNull());
    const QString id = created.value(QStringLiteral("id")).toString();

    const Reply voted = vote(m_bob, id, true);
    ASSERT_EQ(voted.status, 200) << voted.body.constData();
    EXPECT_EQ(voted.object().value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_TRUE(voted.object().value(QStringLiteral("voted")).toBool());
    EXPECT_FALSE(voted.object().value(QStringLiteral("mine")).toBool());
    const Reply commented = comment(m_bob, id, QStringLiteral("Yes please"));
    ASSERT_EQ(commented.status, 200) << commented.body.constData();
    EXPECT_EQ(keysOf(commented.object()), CommentKeys);
    EXPECT_FALSE(commented.object().value(QStringLiteral("team")).toBool());

    // Ada sees Bob's vote and comment as counts, and that neither is hers.
    const QJsonObject adas = board(m_ada, QStringLiteral("top"));
    EXPECT_EQ(keysOf(adas), (QSet<QString>{QStringLiteral("posts"), QStringLiteral("is_admin")}));
    EXPECT_FALSE(adas.value(QStringLiteral("is_admin")).toBool());
    const QJsonObject post = adas.value(QStringLiteral("posts")).toArray().first().toObject();
    EXPECT_EQ(keysOf(post), PostKeys);
    EXPECT_EQ(post.value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_EQ(post.value(QStringLiteral("comments")).toInt(), 1);
    EXPECT_FALSE(post.value(QStringLiteral("voted")).toBool());
    EXPECT_TRUE(post.value(QStringLiteral("mine")).toBool());
    const QJsonObject adasDetail = detail(m_ada, id);
    EXPECT_EQ(keysOf(adasDetail), (QSet<QString>{QStringLiteral("post"), QStringLiteral("comments")}));
    const QJsonObject bobsComment = adasDetail.value(QStringLiteral("comments")).toArray().first().toObject();
    EXPECT_EQ(keysOf(bobsComment), CommentKeys);
    EXPECT_FALSE(bobsComment.value(QStringLiteral("mine")).toBool());

    // Only an admin moves it; the stamp is set and Bob sees the new status.
    const Reply refused = setStatus(m_ada, id, QStringLiteral("planned"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    EXPECT_EQ(refused.object().value(QStringLiteral("message")).toString(),
              QStringLiteral("Only the board's team can change a status."));
    EXPECT_TRUE(board(m_admin, QStringLiteral("top")).value(QStringLiteral("is_admin")).toBool());
    const Reply planned = setStatus(m_admin, id, QStringLiteral("planned"));
    ASSERT_EQ(planned.status, 200) << planned.body.constData();
    EXPECT_FALSE(planned.object().value(QStringLiteral("status_changed_at")).isNull());
    const QJsonObject bobsPost =
        board(m_bob, QStringLiteral("top")).value(QStringLiteral("posts")).toArray()[0].toObject();
    EXPECT_EQ(bobsPost.value(QStringLiteral("status")).toString(), QStringLiteral("planned"));
    EXPECT_TRUE(bobsPost.value(QStringLiteral("voted")).toBool());

    // The admin's comment carries the team badge for everyone who reads it.
    ASSERT_EQ(comment(m_admin, id, QStringLiteral("On it")).status, 200);
    const QJsonArray comments = detail(m_bob, id).value(QStringLiteral("comments")).toArray();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("Yes please"));
    EXPECT_TRUE(comments[0].toObject().value(QStringLiteral("mine")).toBool());
    EXPECT_TRUE(comments[1].toObject().value(QStringLiteral("team")).toBool());
}

TEST_F(FeedbackBoardTest, ViewsListWhatIsShippedApartInTheirOrder)
{
    const QString a = create(m_ada, QStringLiteral("First")).value(QStringLiteral("id")).toString();
    const QString b = create(m_ada, QStringLiteral("Second")).value(QStringLiteral("id")).toString();
    const QString c = create(m_ada, QStringLiteral("Third")).value(QStringLiteral("id")).toString();
    const QString d = create(m_ada, QStringLiteral("Fourth")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(vote(m_bob, a, true).status, 200);
    ASSERT_EQ(vote(m_admin, a, true).status, 200);
    ASSERT_EQ(vote(m_bob, b, true).status, 200);
    ASSERT_EQ(setStatus(m_admin, c, QStringLiteral("shipped")).status, 200);
    ASSERT_EQ(setStatus(m_admin, d, QStringLiteral("shipped")).status, 200);
    ASSERT_EQ(setStatus(m_admin, c, QStringLiteral("in_progress")).status, 200);
    ASSERT_EQ(setStatus(m_admin, c, QStringLiteral("shipped")).status, 200);

    EXPECT_EQ(titles(m_bob, QStringLiteral("top")), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(titles(m_bob, QStringLiteral("new")), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
    EXPECT_EQ(titles(m_bob, QStringLiteral("shipped")),
              (QStringList{QStringLiteral("Third"), QStringLiteral("Fourth")}));

    // Setting the status it already has keeps the stamp.
    const QString stamp =
        setStatus(m_admin, d, QStringLiteral("shipped")).object().value(QStringLiteral("status_changed_at")).toString();
    EXPECT_EQ(
        setStatus(m_admin, d, QStringLiteral("shipped")).object().value(QStringLiteral("status_changed_at")).toString(),
        stamp);
    EXPECT_EQ(titles(m_bob, QStringLiteral("shipped")),
              (QStringList{QStringLiteral("Third"), QStringLiteral("Fourth")}));

    const Reply unknownView =
        call(m_bob, QStringLiteral("feedback_board"), {{QStringLiteral("p_view"), QStringLiteral("best")}});
    EXPECT_EQ(unknownView.status, 400);

    // The board's answer text carries any title and body as they were written, and each request as the single
    // request's answer has it.
    const QString title = QStringLiteral("Quotes \" and \\ back\tslash, ünï 👍🏽 <b>x</b>");
    const QString body = QStringLiteral("Line one\nline \"two\"\u0001");
    const QJsonObject odd = create(m_bob, title, body);
    ASSERT_EQ(vote(m_ada, odd.value(QStringLiteral("id")).toString(), true).status, 200);
    QJsonObject listed;
    for (const QJsonValue post : board(m_ada, QStringLiteral("new")).value(QStringLiteral("posts")).toArray()) {
        if (post.toObject().value(QStringLiteral("id")) == odd.value(QStringLiteral("id"))) {
            listed = post.toObject();
        }
    }
    EXPECT_EQ(listed.value(QStringLiteral("title")).toString(), title);
    EXPECT_EQ(listed.value(QStringLiteral("body")).toString(), body);
    EXPECT_EQ(listed,
              detail(m_ada, odd.value(QStringLiteral("id")).toString()).value(QStringLiteral("post")).toObject());
    EXPECT_TRUE(listed.value(QStringLiteral("voted")).toBool());
    EXPECT_FALSE(listed.value(QStringLiteral("mine")).toBool());
}

TEST_F(FeedbackBoardTest, VotesCountOncePerAccountAndNeverBelowZero)
{
    const QString id = create(m_ada, QStringLiteral("Sync")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(vote(m_bob, id, true).status, 200);
    EXPECT_EQ(vote(m_bob, id, true).object().value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_EQ(vote(m_bob, id, false).object().value(QStringLiteral("votes")).toInt(), 0);
    const QJsonObject again = vote(m_bob, id, false).object();
    EXPECT_EQ(again.value(QStringLiteral("votes")).toInt(), 0);
    EXPECT_FALSE(again.value(QStringLiteral("voted")).toBool());
    const Reply notBoolean =
        call(m_bob, QStringLiteral("set_feedback_vote"),
             {{QStringLiteral("p_post_id"), id}, {QStringLiteral("p_voted"), QStringLiteral("true")}});
    EXPECT_EQ(notBoolean.status, 400);
}

TEST_F(FeedbackBoardTest, TextLimitsCountUserPerceivedCharactersAfterTrimming)
{
    const QString emoji = QStringLiteral("👩‍👩‍👧‍👦"); // one character of many code points
    struct Case
    {
        const char *name;
        QString title;
        QString body;
        int status;
    };
    const Case cases[] = {
        {"120 characters", QString(120, u'x'), QString(), 200},
        {"121 characters", QString(121, u'x'), QString(), 400},
        {"120 emoji", emoji.repeated(120), QString(), 200},
        {"2 letters after trimming", QStringLiteral("  ab  "), QString(), 400},
        {"3 letters after trimming", QStringLiteral("  abc  "), QString(), 200},
        {"2,000 in the body", QStringLiteral("Body"), QString(2000, u'y'), 200},
        {"2,001 in the body", QStringLiteral("Body"), QString(2001, u'y'), 400},
    };
    for (const Case &test : cases) {
        const Reply reply = call(m_ada, QStringLiteral("create_feedback_post"),
                                 {{QStringLiteral("p_title"), test.title}, {QStringLiteral("p_body"), test.body}});
        EXPECT_EQ(reply.status, test.status) << test.name << ": " << reply.body.constData();
    }
    const Reply missingTitle =
        call(m_ada, QStringLiteral("create_feedback_post"), {{QStringLiteral("p_body"), QString()}});
    EXPECT_EQ(missingTitle.status, 400);

    const QString id = create(m_bob, QStringLiteral("Comments")).value(QStringLiteral("id")).toString();
    EXPECT_EQ(comment(m_ada, id, QStringLiteral("   ")).status, 400);
    EXPECT_EQ(comment(m_ada, id, QString(1000, u'z')).status, 200);
    EXPECT_EQ(comment(m_ada, id, QString(1001, u'z')).status, 400);
    EXPECT_EQ(comment(m_ada, id, emoji.repeated(1000)).status, 200);
}

TEST_F(FeedbackBoardTest, DeletionsBelongToTheAuthorOrAnAdmin)
{
    const QString id = create(m_ada, QStringLiteral("Export")).value(QStringLiteral("id")).toString();
    const QString bobs = comment(m_bob, id, QStringLiteral("Mine")).object().value(QStringLiteral("id")).toString();
    const QString adas = comment(m_ada, id, QStringLiteral("Hers")).object().value(QStringLiteral("id")).toString();
    ASSERT_EQ(vote(m_bob, id, true).status, 200);

    const auto deleteComment = [&](const User &user, const QString &commentId) {
        return call(user, QStringLiteral("delete_feedback_comment"), {{QStringLiteral("p_comment_id"), commentId}});
    };
    const auto deletePost = [&](const User &user, const QString &postId) {
        return call(user, QStringLiteral("delete_feedback_post"), {{QStringLiteral("p_post_id"), postId}});
    };
    const Reply refused = deleteComment(m_ada, bobs);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    EXPECT_EQ(deleteComment(m_bob, bobs.toUpper()).status, 204);
    EXPECT_EQ(deleteComment(m_admin, adas).status, 204);
    EXPECT_EQ(deleteComment(m_bob, bobs).status, 404);
    EXPECT_EQ(detail(m_ada, id).value(QStringLiteral("comments")).toArray().size(), 0);

    EXPECT_EQ(deletePost(m_bob, id).status, 403);
    const QString second = create(m_bob, QStringLiteral("Import")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(comment(m_ada, second, QStringLiteral("Also")).status, 200);
    EXPECT_EQ(deletePost(m_admin, second).status, 204);
    EXPECT_EQ(deletePost(m_ada, id).status, 204);
    EXPECT_TRUE(board(m_bob, QStringLiteral("new")).value(QStringLiteral("posts")).toArray().isEmpty());
}

TEST_F(FeedbackBoardTest, UnknownIdsAndBadArgumentsAreRefused)
{
    const QString missing = newId();
    const QList<QPair<QString, QJsonObject>> calls{
        {QStringLiteral("feedback_post"), {{QStringLiteral("p_post_id"), missing}}},
        {QStringLiteral("add_feedback_comment"),
         {{QStringLiteral("p_post_id"), missing}, {QStringLiteral("p_body"), QStringLiteral("Hi")}}},
        {QStringLiteral("delete_feedback_comment"), {{QStringLiteral("p_comment_id"), missing}}},
        {QStringLiteral("set_feedback_vote"),
         {{QStringLiteral("p_post_id"), missing}, {QStringLiteral("p_voted"), true}}},
        {QStringLiteral("set_feedback_status"),
         {{QStringLiteral("p_post_id"), missing}, {QStringLiteral("p_status"), QStringLiteral("planned")}}},
        {QStringLiteral("delete_feedback_post"), {{QStringLiteral("p_post_id"), missing}}},
    };
    for (const auto &[name, arguments] : calls) {
        EXPECT_EQ(call(m_admin, name, arguments).status, 404) << name.toStdString();
        EXPECT_EQ(client().post(QStringLiteral("/rest/v1/rpc/") + name, arguments).status, 401) << name.toStdString();
    }
    EXPECT_EQ(client()
                  .post(QStringLiteral("/rest/v1/rpc/feedback_board"),
                        QJsonObject{{QStringLiteral("p_view"), QStringLiteral("top")}})
                  .status,
              401);
    EXPECT_EQ(
        call(m_ada, QStringLiteral("feedback_post"), {{QStringLiteral("p_post_id"), QStringLiteral("nope")}}).status,
        400);
    const QString id = create(m_ada, QStringLiteral("Status")).value(QStringLiteral("id")).toString();
    EXPECT_EQ(setStatus(m_admin, id, QStringLiteral("done")).status, 400);
    // The tables are no REST tables.
    EXPECT_GE(clientFor(m_ada).get(QStringLiteral("/rest/v1/feedback_posts")).status, 400);
}

TEST_F(FeedbackBoardTest, FloodsStopAtThePerUserLimit)
{
    for (int i = 0; i < Feedback::PostLimit; ++i) {
        ASSERT_EQ(
            call(m_ada, QStringLiteral("create_feedback_post"),
                 {{QStringLiteral("p_title"), QStringLiteral("Idea %1").arg(i)}, {QStringLiteral("p_body"), QString()}})
                .status,
            200);
    }
    const Reply refused =
        call(m_ada, QStringLiteral("create_feedback_post"),
             {{QStringLiteral("p_title"), QStringLiteral("One more")}, {QStringLiteral("p_body"), QString()}});
    EXPECT_EQ(refused.status, 429);
    EXPECT_FALSE(refused.object().value(QStringLiteral("message")).toString().isEmpty());
    // Another account is not held back by Ada's flood.
    EXPECT_EQ(call(m_bob, QStringLiteral("create_feedback_post"),
                   {{QStringLiteral("p_title"), QStringLiteral("Mine")}, {QStringLiteral("p_body"), QString()}})
                  .status,
              200);
}

TEST_F(FeedbackBoardTest, ADeletedAccountLeavesNothingOnTheBoard)
{
    const QString adas = create(m_ada, QStringLiteral("Hers")).value(QStringLiteral("id")).toString();
    const QString bobs = create(m_bob, QStringLiteral("His")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(vote(m_ada, bobs, true).status, 200);
    ASSERT_EQ(comment(m_ada, bobs, QStringLiteral("Nice")).status, 200);
    ASSERT_EQ(comment(m_bob, adas, QStringLiteral("Thanks")).status, 200);

    ASSERT_EQ(clientFor(m_ada).remove(QStringLiteral("/api/agent/account")).status, 204);

    const QJsonArray posts = board(m_bob, QStringLiteral("top")).value(QStringLiteral("posts")).toArray();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].toObject().value(QStringLiteral("id")).toString(), bobs);
    EXPECT_EQ(posts[0].toObject().value(QStringLiteral("votes")).toInt(), 0);
    EXPECT_EQ(posts[0].toObject().value(QStringLiteral("comments")).toInt(), 0);
}

// A board written before each request kept its counts gets them from its rows, and the counts then follow every
// vote and comment that comes or goes, whichever statement removes it.
TEST(FeedbackCountsTest, CountsAreFilledInAndFollowTheirRows)
{
    QTemporaryDir folder;
    Database database;
    database.open(folder.filePath(QStringLiteral("board.sqlite3")));
    database.executeScript(Feedback::createStatements());
    const auto addPost = [&](const QString &id) {
        database.execute(QStringLiteral("INSERT INTO feedback_posts (id, author_id, title, body, status, created_at) "
                                        "VALUES (?, 'a', 'T', '', 'open', '2026-03-01T10:00:00.000000Z')"),
                         {id});
    };
    addPost(QStringLiteral("p1"));
    addPost(QStringLiteral("p2"));
    for (const QString &user : {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}) {
        database.execute(QStringLiteral("INSERT INTO feedback_votes (post_id, user_id) VALUES ('p1', ?)"), {user});
    }
    database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) VALUES "
                                    "('c1', 'p2', 'u1', 'x', '2026-03-01T10:00:00.000000Z')"));
    database.executeScript(Feedback::countStatements());
    const auto counts = [&](const QString &id) {
        const SqlRow row =
            database.query(QStringLiteral("SELECT votes, comments FROM feedback_posts WHERE id = ?"), {id}).front();
        return std::pair{row[0].toLongLong(), row[1].toLongLong()};
    };
    EXPECT_EQ(counts(QStringLiteral("p1")), std::pair(qint64(3), qint64(0)));
    EXPECT_EQ(counts(QStringLiteral("p2")), std::pair(qint64(0), qint64(1)));

    database.execute(QStringLiteral("INSERT OR IGNORE INTO feedback_votes (post_id, user_id) VALUES ('p1', 'u1')"));
    database.execute(QStringLiteral("INSERT INTO feedback_votes (post_id, user_id) VALUES ('p2', 'u1')"));
    database.execute(QStringLiteral("DELETE FROM feedback_votes WHERE user_id = 'u2'"));
    database.execute(QStringLiteral("DELETE FROM feedback_comments WHERE author_id = 'u1'"));
    database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) VALUES "
                                    "('c2', 'p1', 'u3', 'y', '2026-03-01T10:00:00.000000Z')"));
    EXPECT_EQ(counts(QStringLiteral("p1")), std::pair(qint64(2), qint64(1))) << "an ignored repeat vote adds nothing";
    EXPECT_EQ(counts(QStringLiteral("p2")), std::pair(qint64(1), qint64(0)));
}

} // namespace
} // namespace tandro::service::test
