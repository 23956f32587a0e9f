// The feature-request board over loopback: every account sees one board through its procedures, rights are the
// service's own, answers never say who wrote what, and floods stop at the per-user limits.
#include "ServiceTestSupport.h"

#include "service/Database.h"
#include "service/Feedback.h"
#include "service/RestError.h"
#include "service/Timestamp.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro::service::test {
namespace {

// The complete key set of a request in an answer. The tests compare it for equality, so a key the
// service adds, such as one naming the author, fails them just as a missing key does. A new answer
// field has to be added here on purpose.
const QSet<QString> PostKeys{QStringLiteral("id"),         QStringLiteral("title"),
                             QStringLiteral("body"),       QStringLiteral("status"),
                             QStringLiteral("votes"),      QStringLiteral("comments"),
                             QStringLiteral("voted"),      QStringLiteral("mine"),
                             QStringLiteral("created_at"), QStringLiteral("status_changed_at")};
// The complete key set of a comment, compared for equality like PostKeys. Who wrote it shows only
// through the two flags "mine" and "team", neither of which names an account.
const QSet<QString> CommentKeys{QStringLiteral("id"), QStringLiteral("body"), QStringLiteral("mine"),
                                QStringLiteral("team"), QStringLiteral("created_at")};

// Turns an object's keys into a set, so two key lists compare equal whatever their order and a
// failed comparison shows both sets.
QSet<QString> keysOf(const QJsonObject &object)
{
    // The list is held in a local because both iterators must come from the same list; calling
    // keys() twice would pair the begin of one temporary with the end of another.
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// Signs up three accounts against a running service and wraps the board's procedures in small
// helpers. create, board and detail expect status 200 and hand back the parsed answer, while call,
// vote, comment and setStatus hand back the whole reply, so that tests can also check refusals.
// FeedbackStaffTest inherits the accounts and helpers but replaces the options.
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

    // The base set-up comes first, because the sign-ups rely on what it prepares. Overriding tests
    // get these three accounts before their own body runs.
    void SetUp() override
    {
        ServiceTest::SetUp();
        m_ada = signUp(QStringLiteral("ada@example.com"));
        m_bob = signUp(QStringLiteral("bob@example.com"));
        m_admin = signUp(QStringLiteral("admin@example.com"));
    }

    // Posts to the procedure's path as the given user and checks nothing itself. Tests that expect
    // 400, 403, 404 or 429 use it directly.
    Reply call(const User &user, const QString &name, const QJsonObject &arguments) const
    {
        return clientFor(user).post(QStringLiteral("/rest/v1/rpc/") + name, arguments);
    }

    // Creates a request and returns the answer's object. It uses EXPECT and not ASSERT because the
    // ASSERT macros return without a value and so compile only in functions returning void. After
    // a refusal the test therefore goes on, with the error's object in place of a request.
    QJsonObject create(const User &user, const QString &title, const QString &body = QString())
    {
        const Reply reply = call(user, QStringLiteral("create_feedback_post"),
                                 {{QStringLiteral("p_title"), title}, {QStringLiteral("p_body"), body}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    // Asks for a view without p_limit or p_after, so the answer is the first page at the service's
    // own page size. Tests using it have to keep the board small enough for one page, or walk the
    // pages themselves.
    QJsonObject board(const User &user, const QString &view)
    {
        const Reply reply = call(user, QStringLiteral("feedback_board"), {{QStringLiteral("p_view"), view}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    // The titles of a view's first page in the order the service lists them, so that one
    // comparison checks both which requests are listed and how they are sorted.
    QStringList titles(const User &user, const QString &view)
    {
        QStringList result;
        // toArray returns the array by value and the loop keeps that value alive, so it does not
        // matter that the object returned by board is gone once the loop starts.
        for (const QJsonValue &post : board(user, view).value(QStringLiteral("posts")).toArray()) {
            result.append(post.toObject().value(QStringLiteral("title")).toString());
        }
        return result;
    }

    // Sends the id in upper case, as comment and setStatus do too, so that tests going through
    // these helpers also require the service to find a request whatever the case of its id. detail
    // sends the id as it was given, which covers the other spelling.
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

    // Reads a request with the first page of its comments, as seen by the given user: "mine" and
    // "voted" in the answer depend on who asks.
    QJsonObject detail(const User &user, const QString &postId)
    {
        const Reply reply = call(user, QStringLiteral("feedback_post"), {{QStringLiteral("p_post_id"), postId}});
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    }

    User m_ada;
    User m_bob;
    // Has admin rights only because its address matches the one in options(); nothing in the
    // sign-up itself marks it as an admin.
    User m_admin;
};

TEST_F(FeedbackBoardTest, TwoAccountsShareOneBoardAndTheAdminSetsTheStatus)
{
    // The spaces around the title are there to be trimmed: the answer below must hold "Dark mode"
    // without them.
    const QJsonObject created = create(m_ada, QStringLiteral("  Dark mode  "), QStringLiteral("Please"));
    EXPECT_EQ(keysOf(created), PostKeys);
    EXPECT_EQ(created.value(QStringLiteral("title")).toString(), QStringLiteral("Dark mode"));
    EXPECT_EQ(created.value(QStringLiteral("status")).toString(), QStringLiteral("open"));
    EXPECT_TRUE(created.value(QStringLiteral("mine")).toBool());
    // An absent key reads as undefined, for which isNull is false, so this asks for the key to be
    // there with a JSON null. The stamp stays null until a status change fills it.
    EXPECT_TRUE(created.value(QStringLiteral("status_changed_at")).isNull());
    const QString id = created.value(QStringLiteral("id")).toString();

    const Reply voted = vote(m_bob, id, true);
    ASSERT_EQ(voted.status, 200) << voted.body.constData();
    EXPECT_EQ(voted.object().value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_TRUE(voted.object().value(QStringLiteral("voted")).toBool());
    // The vote's answer is written for the voter: Bob has voted, but the request is Ada's, so
    // "mine" is false for him while Ada's own view of it below shows the reverse.
    EXPECT_FALSE(voted.object().value(QStringLiteral("mine")).toBool());
    const Reply commented = comment(m_bob, id, QStringLiteral("Yes please"));
    ASSERT_EQ(commented.status, 200) << commented.body.constData();
    EXPECT_EQ(keysOf(commented.object()), CommentKeys);
    EXPECT_FALSE(commented.object().value(QStringLiteral("team")).toBool());

    // Ada sees Bob's vote and comment as counts, and that neither is hers.
    const QJsonObject adas = board(m_ada, QStringLiteral("top"));
    EXPECT_EQ(keysOf(adas),
              (QSet<QString>{QStringLiteral("posts"), QStringLiteral("is_admin"), QStringLiteral("next")}));
    EXPECT_TRUE(adas.value(QStringLiteral("next")).isNull()) << "one page holds the whole board";
    EXPECT_FALSE(adas.value(QStringLiteral("is_admin")).toBool());
    const QJsonObject post = adas.value(QStringLiteral("posts")).toArray().first().toObject();
    EXPECT_EQ(keysOf(post), PostKeys);
    EXPECT_EQ(post.value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_EQ(post.value(QStringLiteral("comments")).toInt(), 1);
    EXPECT_FALSE(post.value(QStringLiteral("voted")).toBool());
    EXPECT_TRUE(post.value(QStringLiteral("mine")).toBool());
    const QJsonObject adasDetail = detail(m_ada, id);
    EXPECT_EQ(keysOf(adasDetail),
              (QSet<QString>{QStringLiteral("post"), QStringLiteral("comments"), QStringLiteral("next")}));
    EXPECT_TRUE(adasDetail.value(QStringLiteral("next")).isNull()) << "one page holds every comment";
    const QJsonObject bobsComment = adasDetail.value(QStringLiteral("comments")).toArray().first().toObject();
    EXPECT_EQ(keysOf(bobsComment), CommentKeys);
    EXPECT_FALSE(bobsComment.value(QStringLiteral("mine")).toBool());

    // Only an admin moves it; the stamp is set and Bob sees the new status.
    const Reply refused = setStatus(m_ada, id, QStringLiteral("planned"));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    EXPECT_EQ(refused.object().value(QStringLiteral("message")).toString(),
              QStringLiteral("Only the board's team can change a status."));
    // The flag belongs to the reader and not to the board: the same view gave Ada false above and
    // gives the admin true here.
    EXPECT_TRUE(board(m_admin, QStringLiteral("top")).value(QStringLiteral("is_admin")).toBool());
    const Reply planned = setStatus(m_admin, id, QStringLiteral("planned"));
    ASSERT_EQ(planned.status, 200) << planned.body.constData();
    EXPECT_FALSE(planned.object().value(QStringLiteral("status_changed_at")).isNull());
    const QJsonObject bobsPost =
        board(m_bob, QStringLiteral("top")).value(QStringLiteral("posts")).toArray()[0].toObject();
    EXPECT_EQ(bobsPost.value(QStringLiteral("status")).toString(), QStringLiteral("planned"));
    // A status change leaves the votes alone, so Bob's vote is still shown to him after the
    // admin's update.
    EXPECT_TRUE(bobsPost.value(QStringLiteral("voted")).toBool());

    // The admin's comment carries the team badge for everyone who reads it.
    ASSERT_EQ(comment(m_admin, id, QStringLiteral("On it")).status, 200);
    // Comments come oldest first, so Bob's is at index 0 and the admin's at index 1. Bob is the
    // reader here, which makes the first one "mine".
    const QJsonArray comments = detail(m_bob, id).value(QStringLiteral("comments")).toArray();
    ASSERT_EQ(comments.size(), 2);
    EXPECT_EQ(comments[0].toObject().value(QStringLiteral("body")).toString(), QStringLiteral("Yes please"));
    EXPECT_TRUE(comments[0].toObject().value(QStringLiteral("mine")).toBool());
    EXPECT_TRUE(comments[1].toObject().value(QStringLiteral("team")).toBool());
}

// Builds four requests whose votes, creation order and status stamps each give a different order,
// so that a view sorted by the wrong value fails. First has two votes, Second one, and Third and
// Fourth are shipped.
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
    // Moving Third out of shipped and back gives it a newer stamp than Fourth. Without these two
    // changes Fourth, shipped after Third, would come first and the test could not tell the latest
    // stamp from the first one.
    ASSERT_EQ(setStatus(m_admin, c, QStringLiteral("in_progress")).status, 200);
    ASSERT_EQ(setStatus(m_admin, c, QStringLiteral("shipped")).status, 200);

    // Top puts First before Second by two votes to one, and New turns them round because Second
    // was created later. The shipped requests appear in neither list.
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
    // The comparison above only shows that the second repeat kept the stamp. If the first repeat
    // had renewed it, Fourth would now be the latest and stand before Third.
    EXPECT_EQ(titles(m_bob, QStringLiteral("shipped")),
              (QStringList{QStringLiteral("Third"), QStringLiteral("Fourth")}));

    // A view the service doesn't know is an error and does not fall back to one of the three known
    // views.
    const Reply unknownView =
        call(m_bob, QStringLiteral("feedback_board"), {{QStringLiteral("p_view"), QStringLiteral("best")}});
    EXPECT_EQ(unknownView.status, 400);

    // The board's answer text carries any title and body as they were written, and each request as the single
    // request's answer has it.
    const QString title = QStringLiteral("Quotes \" and \\ back\tslash, ünï 👍🏽 <b>x</b>");
    // Together with the title this covers characters that JSON has to escape (quote, backslash,
    // tab, newline, a control character) and ones it may carry as they are (accented letters, an
    // emoji with a skin tone, markup).
    const QString body = QStringLiteral("Line one\nline \"two\"\u0001");
    const QJsonObject odd = create(m_bob, title, body);
    ASSERT_EQ(vote(m_ada, odd.value(QStringLiteral("id")).toString(), true).status, 200);
    QJsonObject listed;
    // Looks the request up by id instead of by position, so this part doesn't depend on the sort
    // order. If it isn't listed, the object stays empty and the title check below fails.
    for (const QJsonValue post : board(m_ada, QStringLiteral("new")).value(QStringLiteral("posts")).toArray()) {
        if (post.toObject().value(QStringLiteral("id")) == odd.value(QStringLiteral("id"))) {
            listed = post.toObject();
        }
    }
    EXPECT_EQ(listed.value(QStringLiteral("title")).toString(), title);
    EXPECT_EQ(listed.value(QStringLiteral("body")).toString(), body);
    // Compares the whole object and not just the texts: the list and the single answer have to
    // agree on each field for the same reader, Ada, who voted for the request but did not write
    // it.
    EXPECT_EQ(listed,
              detail(m_ada, odd.value(QStringLiteral("id")).toString()).value(QStringLiteral("post")).toObject());
    EXPECT_TRUE(listed.value(QStringLiteral("voted")).toBool());
    EXPECT_FALSE(listed.value(QStringLiteral("mine")).toBool());
}

// Bob votes twice and then withdraws twice. The count must go 1, 1, 0, 0: a repeated vote adds
// nothing, and withdrawing a vote that isn't there takes nothing away and is no error.
TEST_F(FeedbackBoardTest, VotesCountOncePerAccountAndNeverBelowZero)
{
    const QString id = create(m_ada, QStringLiteral("Sync")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(vote(m_bob, id, true).status, 200);
    EXPECT_EQ(vote(m_bob, id, true).object().value(QStringLiteral("votes")).toInt(), 1);
    EXPECT_EQ(vote(m_bob, id, false).object().value(QStringLiteral("votes")).toInt(), 0);
    const QJsonObject again = vote(m_bob, id, false).object();
    EXPECT_EQ(again.value(QStringLiteral("votes")).toInt(), 0);
    EXPECT_FALSE(again.value(QStringLiteral("voted")).toBool());
    // Goes through call because the vote helper takes a bool. The text "true" has to be refused
    // and not converted.
    const Reply notBoolean =
        call(m_bob, QStringLiteral("set_feedback_vote"),
             {{QStringLiteral("p_post_id"), id}, {QStringLiteral("p_voted"), QStringLiteral("true")}});
    EXPECT_EQ(notBoolean.status, 400);
}

TEST_F(FeedbackBoardTest, TextLimitsCountUserPerceivedCharactersAfterTrimming)
{
    // Shows what is being counted: 40 of these are 40 characters but 440 UTF-16 units, which would
    // break the limit of 120 if units were counted. They take 1,000 bytes, just inside the title's
    // byte bound of 1,024; one more would be 1,025 bytes and fail for that other reason.
    const QString emoji =
        QStringLiteral("👩‍👩‍👧‍👦"); // one character of eleven UTF-16 units and 25 bytes
    struct Case
    {
        const char *name;
        QString title;
        QString body;
        int status;
    };
    // Each limit is tried on both sides: 120 and 121 characters for the title, two and three
    // letters left after trimming, 2,000 and 2,001 characters for the body. The accepted cases all
    // create requests as Ada, so added ones have to stay within Feedback::PostLimit or they answer
    // 429 instead of 200.
    const Case cases[] = {
        {"120 characters", QString(120, u'x'), QString(), 200},
        {"121 characters", QString(121, u'x'), QString(), 400},
        {"40 emoji", emoji.repeated(40), QString(), 200},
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
    // Leaving p_title out is refused like a bad title. The other cases always send the key, so
    // this one is built by hand.
    const Reply missingTitle =
        call(m_ada, QStringLiteral("create_feedback_post"), {{QStringLiteral("p_body"), QString()}});
    EXPECT_EQ(missingTitle.status, 400);

    const QString id = create(m_bob, QStringLiteral("Comments")).value(QStringLiteral("id")).toString();
    // Trimming leaves nothing of a comment made of spaces, and an empty comment is refused.
    EXPECT_EQ(comment(m_ada, id, QStringLiteral("   ")).status, 400);
    EXPECT_EQ(comment(m_ada, id, QString(1000, u'z')).status, 200);
    EXPECT_EQ(comment(m_ada, id, QString(1001, u'z')).status, 400);
    // 300 of the emoji are 3,300 UTF-16 units but only 300 characters and 7,500 bytes, so the
    // comment is inside both its limit of 1,000 characters and its bound of 8,192 bytes.
    EXPECT_EQ(comment(m_ada, id, emoji.repeated(300)).status, 200);
}

// A few characters can carry any number of bytes (a letter and its combining marks are one character), so every text
// has a byte bound beside its count, and the refusal says so.
TEST_F(FeedbackBoardTest, TextsOfFewCharactersAndManyBytesAreRefused)
{
    // A letter carrying `marks` combining accents (two bytes each), then `tail`.
    const auto marked = [](QChar letter, int marks, const QString &tail = QString()) {
        // The letter and its marks count as one character however many marks there are, while the
        // size grows by two bytes a mark. The tail adds plain one-byte characters, used to reach
        // the shortest allowed title or an exact byte size.
        QString text(letter);
        text.append(QString(marks, QChar(0x0301)));
        text.append(tail);
        return text;
    };
    const QString id = create(m_bob, QStringLiteral("Marks")).value(QStringLiteral("id")).toString();
    struct Case
    {
        const char *name;
        QString title;
        QString body;
        // Decides which procedure a case goes to: when set, the text is posted as a comment; when
        // empty, title and body are sent as a new request. An empty text could not serve as that
        // sign, since comment cases leave title and body empty themselves.
        std::optional<QString> comment;
        int status;
        // The exact refusal, compared only when the status is 400; accepted cases leave it empty.
        const char *message;
    };
    // Pairs a text over each byte bound with one exactly on it. The title marked(a, 600, bc) is 1
    // + 1,200 + 2 = 1,203 bytes, and marked(a, 510, bcd) is 1 + 1,020 + 3 = 1,024. The longest
    // allowed details are 1 + 16,382 + 1 = 16,384 bytes and the longest comment 1 + 8,190 + 1 =
    // 8,192. All are far inside the character limits, so only the byte bound can refuse them.
    const Case cases[] = {
        {"a title of 3 characters and 1,203 bytes", marked(u'a', 600, QStringLiteral("bc")), QString(), std::nullopt,
         400, "The title is too long to store (at most 1024 bytes; emoji and accented letters take several each)."},
        {"a title of 1,024 bytes", marked(u'a', 510, QStringLiteral("bcd")), QString(), std::nullopt, 200, ""},
        {"details of 1 character and 18,001 bytes", QStringLiteral("Marks"), marked(u'x', 9000), std::nullopt, 400,
         "The description is too long to store (at most 16384 bytes; emoji and accented letters take several each)."},
        {"details of 16,384 bytes", QStringLiteral("Marks"), marked(u'x', 8191, QStringLiteral("y")), std::nullopt, 200,
         ""},
        {"a comment of 1 character and 10,001 bytes", QString(), QString(), marked(u'y', 5000), 400,
         "The comment is too long to store (at most 8192 bytes; emoji and accented letters take several each)."},
        {"a comment of 8,192 bytes", QString(), QString(), marked(u'y', 4095, QStringLiteral("z")), 200, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const Reply reply =
            test.comment ? comment(m_ada, id, *test.comment)
                         : call(m_ada, QStringLiteral("create_feedback_post"),
                                {{QStringLiteral("p_title"), test.title}, {QStringLiteral("p_body"), test.body}});
        // Only the first 300 bytes of the answer go into the failure text, because an accepted
        // case answers with many kilobytes of combining marks.
        EXPECT_EQ(reply.status, test.status) << reply.body.left(300).constData();
        if (test.status == 400) {
            EXPECT_EQ(reply.object().value(QStringLiteral("message")).toString(), QString::fromUtf8(test.message));
        }
    }
}

// A request whose title and details start with U+FEFF is stored and answered as written: the create answer, the
// board's page and the request's own answer read the same texts.
TEST_F(FeedbackBoardTest, TextsStartingWithAByteOrderMarkReadTheSameInEveryAnswer)
{
    const QString mark(QChar(0xFEFF));
    const QString title = mark + QStringLiteral("Offline mode");
    // Qt's UTF-8 decoding drops one byte-order mark at the start of a text, so a text decoded once
    // too often on its way loses a mark. The title with one mark and the body with two make such a
    // loss visible as a difference in the comparisons below.
    const QString body = mark + mark + QStringLiteral("Sync later");
    const Reply created = clientFor(m_ada).send(
        "POST", QStringLiteral("/rest/v1/rpc/create_feedback_post"),
        asciiJson(QJsonObject{{QStringLiteral("p_title"), title}, {QStringLiteral("p_body"), body}}));
    ASSERT_EQ(created.status, 200) << created.body.constData();
    const QString id = created.object().value(QStringLiteral("id")).toString();

    // Bob reads what Ada wrote, so the texts come from the stored row. It is the only request on
    // the board, so the first one listed is hers.
    const QJsonObject listed =
        board(m_bob, QStringLiteral("new")).value(QStringLiteral("posts")).toArray().first().toObject();
    const QJsonObject detailed = detail(m_bob, id).value(QStringLiteral("post")).toObject();
    const std::pair<const char *, QJsonObject> answers[] = {
        {"create answer", created.object()}, {"board page", listed}, {"feedback_post", detailed}};
    for (const auto &[name, post] : answers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(post.value(QStringLiteral("id")).toString(), id);
        EXPECT_EQ(post.value(QStringLiteral("title")).toString(), title);
        EXPECT_EQ(post.value(QStringLiteral("body")).toString(), body);
    }
}

// Goes through who may delete what. Each refusal comes before the deletion that succeeds, as a
// request or comment already gone would answer 404 and hide the check of rights.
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
    // Ada wrote the request but not this comment. Owning the request gives no right over other
    // people's comments on it.
    const Reply refused = deleteComment(m_ada, bobs);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    EXPECT_EQ(deleteComment(m_bob, bobs.toUpper()).status, 204);
    EXPECT_EQ(deleteComment(m_admin, adas).status, 204);
    // Bob's comment is already gone, so even its author gets 404: a repeated deletion is reported
    // and not passed off as another success.
    EXPECT_EQ(deleteComment(m_bob, bobs).status, 404);
    EXPECT_EQ(detail(m_ada, id).value(QStringLiteral("comments")).toArray().size(), 0);

    EXPECT_EQ(deletePost(m_bob, id).status, 403);
    // Gives the admin a request by someone else to delete, with a comment by a third account on
    // it, so the deletion also has to cope with rows that belong to the request. Ada's own request
    // below still carries Bob's vote when she deletes it.
    const QString second = create(m_bob, QStringLiteral("Import")).value(QStringLiteral("id")).toString();
    ASSERT_EQ(comment(m_ada, second, QStringLiteral("Also")).status, 200);
    EXPECT_EQ(deletePost(m_admin, second).status, 204);
    EXPECT_EQ(deletePost(m_ada, id).status, 204);
    EXPECT_TRUE(board(m_bob, QStringLiteral("new")).value(QStringLiteral("posts")).toArray().isEmpty());
}

TEST_F(FeedbackBoardTest, UnknownIdsAndBadArgumentsAreRefused)
{
    const QString missing = newId();
    // One call for each procedure that takes an id, with its other arguments valid, so the unknown
    // id is the only thing wrong. A new procedure taking an id belongs in this list.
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
        // Called as the admin, so that missing rights cannot be the reason for the refusal: the
        // answer has to be 404 for the unknown id.
        EXPECT_EQ(call(m_admin, name, arguments).status, 404) << name.toStdString();
        // The same call without a signed-in user must give 401 and not 404, so a visitor learns
        // nothing about which ids exist.
        EXPECT_EQ(client().post(QStringLiteral("/rest/v1/rpc/") + name, arguments).status, 401) << name.toStdString();
    }
    EXPECT_EQ(client()
                  .post(QStringLiteral("/rest/v1/rpc/feedback_board"),
                        QJsonObject{{QStringLiteral("p_view"), QStringLiteral("top")}})
                  .status,
              401);
    // Text that isn't an id at all is a bad argument, 400, as opposed to a well-formed id that
    // names nothing, 404.
    EXPECT_EQ(
        call(m_ada, QStringLiteral("feedback_post"), {{QStringLiteral("p_post_id"), QStringLiteral("nope")}}).status,
        400);
    const QString id = create(m_ada, QStringLiteral("Status")).value(QStringLiteral("id")).toString();
    // Even an admin can set only a status the board knows.
    EXPECT_EQ(setStatus(m_admin, id, QStringLiteral("done")).status, 400);
    // The tables are no REST tables.
    EXPECT_GE(clientFor(m_ada).get(QStringLiteral("/rest/v1/feedback_posts")).status, 400);
}

TEST_F(FeedbackBoardTest, FloodsStopAtThePerUserLimit)
{
    // Uses up the limit exactly: all PostLimit requests must be accepted, so a limit that starts
    // one too early fails inside the loop and one that starts too late fails on the request after
    // it.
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

// Sets up each way an account touches the board: a request of its own with someone else's comment
// on it, and a vote and a comment on someone else's request. Deleting the account has to clear all
// of these.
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
    // Bob's request stays, but its counts fall from 1 to 0 for both votes and comments, so the
    // counts have to follow rows that go with the account and not only those removed through the
    // board's procedures.
    EXPECT_EQ(posts[0].toObject().value(QStringLiteral("votes")).toInt(), 0);
    EXPECT_EQ(posts[0].toObject().value(QStringLiteral("comments")).toInt(), 0);
}

// Walking a view page by page gives each of its requests once, in the order one long page has; the place a page
// ends at belongs to its view.
TEST_F(FeedbackBoardTest, TheBoardAnswersInPagesInEachViewsOrder)
{
    QStringList ids;
    for (int n = 0; n < 9; ++n) {
        // Shares the nine requests among the three accounts, three each, which keeps each
        // account's share of the per-user limit small.
        const User &author = n % 3 == 0 ? m_ada : (n % 3 == 1 ? m_bob : m_admin);
        ids.append(create(author, QStringLiteral("Request %1").arg(n)).value(QStringLiteral("id")).toString());
    }
    // 0, 1 or 2 votes, three requests of each; two of them shipped.
    for (int n = 0; n < 9; ++n) {
        // Ada gives the first vote and Bob the second. Requests 0, 3 and 6 get none, 1, 4 and 7
        // get one, and 2, 5 and 8 get two, so Top has to order requests with equal votes by
        // something else.
        for (int v = 0; v < n % 3; ++v) {
            ASSERT_EQ(vote(v == 0 ? m_ada : m_bob, ids[n], true).status, 200);
        }
    }
    ASSERT_EQ(setStatus(m_admin, ids[1], QStringLiteral("shipped")).status, 200);
    ASSERT_EQ(setStatus(m_admin, ids[4], QStringLiteral("shipped")).status, 200);

    // Fetches one page as Bob. A null place means the first page and is left out of the arguments;
    // otherwise "next" from the previous answer is sent back unchanged.
    const auto page = [&](const QString &view, int limit, const QJsonValue &after) {
        QJsonObject arguments{{QStringLiteral("p_view"), view}, {QStringLiteral("p_limit"), limit}};
        if (!after.isNull()) {
            arguments.insert(QStringLiteral("p_after"), after);
        }
        const Reply reply = call(m_bob, QStringLiteral("feedback_board"), arguments);
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        return reply.object();
    };
    // Requests 1 and 4 are shipped, which leaves seven of the nine for Top and New and two for
    // Shipped.
    for (const auto &[view, count] : {std::pair{"top", 7}, {"new", 7}, {"shipped", 2}}) {
        SCOPED_TRACE(view);
        // One page large enough for the whole view, against which the walk in pages of two is
        // compared.
        const QJsonArray whole =
            page(QString::fromLatin1(view), 100, QJsonValue::Null).value(QStringLiteral("posts")).toArray();
        ASSERT_EQ(whole.size(), count);
        QJsonArray walked;
        QJsonValue after = QJsonValue::Null;
        int pages = 0;
        // The limit of ten pages only ends the loop if "next" never turns null; the longest right
        // walk takes four.
        do {
            const QJsonObject answer = page(QString::fromLatin1(view), 2, after);
            for (const QJsonValue post : answer.value(QStringLiteral("posts")).toArray()) {
                walked.append(post);
            }
            after = answer.value(QStringLiteral("next"));
            ++pages;
        } while (after.isString() && pages < 10);
        // Compares complete objects in order, so a request that is skipped, repeated, misplaced or
        // different between the two page sizes fails here.
        EXPECT_EQ(walked, whole);
        // Seven requests in twos take (7 + 1) / 2 = 4 pages, and the two shipped ones exactly 1.
        // That single page is full and must still answer a null "next"; needing an empty page
        // after it to find the end would make the count 2.
        EXPECT_EQ(pages, (count + 1) / 2) << "the last page says so itself";
    }

    // A place is refused on another view, as is text that is no place and a page of no requests.
    const QJsonValue topPlace = page(QStringLiteral("top"), 1, QJsonValue::Null).value(QStringLiteral("next"));
    ASSERT_TRUE(topPlace.isString());
    // Each entry has one thing wrong: a place from another view, malformed text, a place that is a
    // number, then page sizes of zero, of a fraction and given as text.
    const QList<QJsonObject> refused{
        {{QStringLiteral("p_view"), QStringLiteral("new")}, {QStringLiteral("p_after"), topPlace}},
        {{QStringLiteral("p_view"), QStringLiteral("top")}, {QStringLiteral("p_after"), QStringLiteral("1|x|y")}},
        {{QStringLiteral("p_view"), QStringLiteral("top")}, {QStringLiteral("p_after"), 3}},
        {{QStringLiteral("p_view"), QStringLiteral("top")}, {QStringLiteral("p_limit"), 0}},
        {{QStringLiteral("p_view"), QStringLiteral("top")}, {QStringLiteral("p_limit"), 2.5}},
        {{QStringLiteral("p_view"), QStringLiteral("top")}, {QStringLiteral("p_limit"), QStringLiteral("2")}},
    };
    for (const QJsonObject &arguments : refused) {
        const Reply reply = call(m_bob, QStringLiteral("feedback_board"), arguments);
        EXPECT_EQ(reply.status, 400) << QJsonDocument(arguments).toJson().constData();
        EXPECT_FALSE(reply.object().value(QStringLiteral("message")).toString().isEmpty());
    }
    EXPECT_EQ(page(QStringLiteral("top"), 1000, QJsonValue::Null).value(QStringLiteral("posts")).toArray().size(), 7)
        << "a larger page than allowed is cut, not refused";
}

// The heaviest request the limits let through writes some 28 KB of answer (every character it can spend on a control
// character is one, written as six bytes; the last carries the rest of the byte bound as combining marks). A page of
// them ends once its text passes the page's budget, so it stays under MaxPageBytes, and the next page goes on.
TEST_F(FeedbackBoardTest, APageOfTheHeaviestRequestsStaysUnderItsBound)
{
    // 119 control characters, a letter and 452 marks make 120 characters and 119 + 1 + 904 = 1,024
    // bytes, both exactly at the limit. The body does the same with 2,000 characters and 16,384
    // bytes. Neither begins or ends with white space, so trimming takes nothing off.
    const QString title = QString(119, QChar(1)) + u'b' + QString(452, QChar(0x0301));
    const QString body = QString(1999, QChar(1)) + u'c' + QString(7192, QChar(0x0301));
    // Checks the test's own texts: if the byte bounds or the texts change and no longer meet, it
    // stops here instead of passing with requests lighter than intended.
    ASSERT_EQ(title.toUtf8().size(), 1024);
    ASSERT_EQ(body.toUtf8().size(), 16384);
    QSet<QString> created;
    for (int n = 0; n < 12; ++n) {
        // Ada writes as many as her limit allows and Bob the rest, since one account may not be
        // allowed all twelve.
        const Reply reply = call(n < Feedback::PostLimit ? m_ada : m_bob, QStringLiteral("create_feedback_post"),
                                 {{QStringLiteral("p_title"), title}, {QStringLiteral("p_body"), body}});
        ASSERT_EQ(reply.status, 200) << reply.body.left(300).constData();
        created.insert(reply.object().value(QStringLiteral("id")).toString());
    }
    const Reply first = call(m_bob, QStringLiteral("feedback_board"),
                             {{QStringLiteral("p_view"), QStringLiteral("new")}, {QStringLiteral("p_limit"), 100}});
    ASSERT_EQ(first.status, 200);
    EXPECT_LT(first.body.size(), Feedback::MaxPageBytes);
    const QJsonArray firstPosts = first.object().value(QStringLiteral("posts")).toArray();
    // The page size asked for would hold all twelve, so a shorter page shows that the size of the
    // text ended it. "next" must then be set, although the number asked for was not reached.
    EXPECT_LT(firstPosts.size(), 12);
    ASSERT_TRUE(first.object().value(QStringLiteral("next")).isString());
    const Reply second = call(m_bob, QStringLiteral("feedback_board"),
                              {{QStringLiteral("p_view"), QStringLiteral("new")},
                               {QStringLiteral("p_limit"), 100},
                               {QStringLiteral("p_after"), first.object().value(QStringLiteral("next"))}});
    ASSERT_EQ(second.status, 200);
    EXPECT_LT(second.body.size(), Feedback::MaxPageBytes);
    EXPECT_TRUE(second.object().value(QStringLiteral("next")).isNull());
    QSet<QString> listed;
    for (const QJsonArray &posts : {firstPosts, second.object().value(QStringLiteral("posts")).toArray()}) {
        for (const QJsonValue post : posts) {
            listed.insert(post.toObject().value(QStringLiteral("id")).toString());
            // The two texts are compared inside EXPECT_TRUE because EXPECT_EQ would print both 16
            // KB bodies when they differ.
            EXPECT_TRUE(post.toObject().value(QStringLiteral("body")).toString() == body) << "written in full";
        }
    }
    EXPECT_TRUE(listed == created) << "each request once, over both pages";
}

// A request holding 2,400 comments of the heaviest text the limits let through (999 control characters, written as six
// bytes each, and a letter carrying the rest of the byte bound as combining marks: some 13 KB of answer a comment),
// 60 to a moment: feedback_post answers it in pages, each under MaxPageBytes, whose walk gives every comment once in
// the order of time and then id, each page with the request as it is.
TEST_F(FeedbackBoardTest, AHeavyRequestsCommentsAnswerInPagesUnderTheirBound)
{
    // 999 control characters, a letter and 3,596 marks: 1,000 characters and 999 + 1 + 7,192 =
    // 8,192 bytes, the most a comment may have in both counts. Written in an answer it takes 999 x
    // 6 + 1 + 7,192 = 13,187 bytes.
    const QString heaviest = QString(999, QChar(1)) + u'z' + QString(3596, QChar(0x0301));
    ASSERT_EQ(heaviest.toUtf8().size(), 8192);
    const QString postId = create(m_ada, QStringLiteral("Heavy")).value(QStringLiteral("id")).toString();
    // Posting one comment through the service shows that a text this heavy really is accepted, so
    // the rows written directly below hold nothing a user could not have sent.
    const Reply accepted = comment(m_bob, postId, heaviest);
    ASSERT_EQ(accepted.status, 200) << accepted.body.left(300).constData();

    // The other 2,399 go into the file directly: the per-account limits allow 60 an hour.
    constexpr int Count = 2400;
    // Each entry is the stored time and the id, the pair the service sorts by. The time from the
    // answer is parsed and written again in the stored form, so it can be compared as text with
    // the times of the rows inserted below.
    QList<std::pair<QString, QString>> expected{
        {storedTimestamp(*parseTimestamp(accepted.object().value(QStringLiteral("created_at")).toString())),
         accepted.object().value(QStringLiteral("id")).toString()}};
    // The service is stopped while the test writes to its database file through a connection of
    // its own, and started again after the block below has ended that connection.
    m_service->stop();
    {
        Database database;
        database.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        // A day in microseconds before now, so all the inserted comments are older than the one
        // posted through the service, which sorts last.
        const Micros start = nowMicros() - Micros(86'400) * 1'000'000;
        const QString authors[] = {m_ada.id, m_bob.id, m_admin.id};
        // One transaction around all the inserts, so that SQLite commits once and not 2,399 times.
        database.transaction([&] {
            for (int n = 1; n < Count; ++n) {
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                // n % 40 spreads the rows over 40 seconds, about 60 to each, so page ends fall
                // among comments with equal times, where only the id decides which comes next.
                const QString at = storedTimestamp(start + Micros(n % 40) * 1'000'000);
                database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, "
                                                "created_at) VALUES (?, ?, ?, ?, ?)"),
                                 {id, postId, authors[n % 3], heaviest, at});
                expected.append({at, id});
            }
        });
    }
    m_service->start();
    // The ids are random, so the order of insertion is not the expected one. Sorting the pairs
    // compares the time first and then the id.
    std::sort(expected.begin(), expected.end());

    // Walks the comments twice: an undefined limit leaves p_limit out and takes the service's page
    // size, the other asks for the largest allowed.
    for (const QJsonValue &limit : {QJsonValue(QJsonValue::Undefined), QJsonValue(Feedback::MaxPageSize)}) {
        SCOPED_TRACE(limit.isUndefined() ? "the service's page size" : "the largest page size");
        QStringList walked;
        QJsonValue after = QJsonValue::Null;
        int pages = 0;
        qsizetype largest = 0;
        do {
            QJsonObject arguments{{QStringLiteral("p_post_id"), postId}};
            if (!limit.isUndefined()) {
                arguments.insert(QStringLiteral("p_limit"), limit);
            }
            if (after.isString()) {
                arguments.insert(QStringLiteral("p_after"), after);
            }
            const Reply page = call(m_bob, QStringLiteral("feedback_post"), arguments);
            ASSERT_EQ(page.status, 200) << page.body.left(300).constData();
            EXPECT_LT(page.body.size(), Feedback::MaxPageBytes);
            largest = std::max(largest, page.body.size());
            const QJsonObject answer = page.object();
            EXPECT_EQ(keysOf(answer),
                      (QSet<QString>{QStringLiteral("post"), QStringLiteral("comments"), QStringLiteral("next")}));
            // The request's own count is the total on each page, 2,400, and not the number of
            // comments the page holds. It also covers the rows inserted directly, which no
            // procedure counted.
            EXPECT_EQ(answer.value(QStringLiteral("post")).toObject().value(QStringLiteral("comments")).toInt(), Count);
            const QJsonArray comments = answer.value(QStringLiteral("comments")).toArray();
            EXPECT_LE(comments.size(), limit.isUndefined() ? Feedback::PageSize : Feedback::MaxPageSize);
            for (const QJsonValue item : comments) {
                const QJsonObject listed = item.toObject();
                EXPECT_EQ(keysOf(listed), CommentKeys);
                walked.append(listed.value(QStringLiteral("id")).toString());
            }
            // The last comment of a page is where a text cut off at the size bound would show.
            // EXPECT-style printing is avoided by comparing inside ASSERT_TRUE, as the texts are 8
            // KB each.
            ASSERT_TRUE(comments.isEmpty() || comments.last().toObject().value(QStringLiteral("body")) == heaviest)
                << "written in full";
            after = answer.value(QStringLiteral("next"));
            // A page that gets on gives at least one comment, so a right walk cannot need more
            // pages than there are comments; the bound only stops a walk that stands still.
            ++pages;
        } while (after.isString() && pages < Count);
        ASSERT_EQ(walked.size(), Count);
        for (int n = 0; n < Count; ++n) {
            // ASSERT stops at the first wrong position. One missing comment shifts all that
            // follow, and EXPECT would report each of them.
            ASSERT_EQ(walked[n], expected[n].second) << "comment " << n;
        }
        // The other side of the bound: a page ends once its text has passed the budget, so the
        // largest one must be above PageTextBudget while staying below MaxPageBytes. Very small
        // pages would pass the upper check alone.
        EXPECT_GT(largest, Feedback::PageTextBudget) << "pages are as full as their budget lets them be";
    }
}

// Staff by exact addresses, beside accounts whose addresses only look like theirs.
class FeedbackStaffTest : public FeedbackBoardTest
{
protected:
    ServiceOptions options() const override
    {
        ServiceOptions options = ServiceTest::options();
        options.boardAdmins = {QStringLiteral("Staff-Desk@example.com"), QStringLiteral("Zo\u00EB-Desk@example.com")};
        options.boardTeam = {QStringLiteral("team-desk@example.com")};
        return options;
    }

    // A sign-up whose address arrives as written, a leading U+FEFF too.
    Reply signUpAsWritten(const QString &address)
    {
        // Returns the raw reply, since most spellings sent through here are expected to be
        // refused.
        return client().send("POST", QStringLiteral("/auth/v1/signup"),
                             asciiJson(QJsonObject{{QStringLiteral("email"), address},
                                                   {QStringLiteral("password"), QStringLiteral("lookalike-9")}}));
    }
};

// A look-alike of a staff address is an ordinary account: not the board's admin in its answer, refused a status
// change and the deletion of another's request or comment, and its comments carry no badge. Spellings that sign-up
// stores as the staff address itself (upper case, a Kelvin sign for "k") are that address, which is taken. An
// address holding an invisible or control character (a byte-order mark, a zero-width space, a word joiner, a soft
// hyphen) is refused: it would read as the staff address wherever that character goes unseen.
TEST_F(FeedbackStaffTest, OnlyTheExactStaffAddressesActAsStaff)
{
    // Both staff addresses are claimed before the spellings are tried. The cases marked taken
    // depend on this: with the address still free, the same sign-up would create the staff
    // account.
    const User staff = signUp(QStringLiteral("staff-desk@example.com"));
    const User team = signUp(QStringLiteral("team-desk@example.com"));
    const QString post = create(m_ada, QStringLiteral("Offline mode")).value(QStringLiteral("id")).toString();
    const QString adasComment =
        comment(m_ada, post, QStringLiteral("Please")).object().value(QStringLiteral("id")).toString();

    // What one account could do on the board. The numbers are HTTP statuses, and their 0 is no
    // status, so a check that did not run cannot pass for 403 or 204.
    struct Rights
    {
        bool admin = false;
        int statusChange = 0;
        int commentDeletion = 0;
        int requestDeletion = 0;
        bool badge = false;
        bool badgeAsOthersSeeIt = false;
    };
    // Tries each right in turn on Ada's request and comment. The order matters, because an admin's
    // attempts succeed: the comment goes before the request, and the request last. Each call also
    // leaves a comment behind, and detail reads just the first page, so the request must not
    // gather more comments than fit on one.
    const auto rightsOf = [&](const User &user) {
        Rights rights;
        rights.admin = board(user, QStringLiteral("top")).value(QStringLiteral("is_admin")).toBool();
        const QJsonObject own = comment(user, post, QStringLiteral("Hello")).object();
        rights.badge = own.value(QStringLiteral("team")).toBool();
        // Reads the badge again as Ada, because the answer to the commenter and the list shown to
        // others are two different answers and must agree.
        for (const QJsonValue seen : detail(m_ada, post).value(QStringLiteral("comments")).toArray()) {
            if (seen.toObject().value(QStringLiteral("id")) == own.value(QStringLiteral("id"))) {
                rights.badgeAsOthersSeeIt = seen.toObject().value(QStringLiteral("team")).toBool();
            }
        }
        // "open" is the status the request already has, so an attempt that is allowed changes
        // nothing the later steps depend on.
        rights.statusChange = setStatus(user, post, QStringLiteral("open")).status;
        rights.commentDeletion =
            call(user, QStringLiteral("delete_feedback_comment"), {{QStringLiteral("p_comment_id"), adasComment}})
                .status;
        rights.requestDeletion =
            call(user, QStringLiteral("delete_feedback_post"), {{QStringLiteral("p_post_id"), post}}).status;
        return rights;
    };

    // ordinary: sign-up creates a separate account without staff rights. taken: the spelling is
    // stored as an address that exists, 422. refused: the address holds a character that isn't
    // allowed, 400.
    enum class Outcome { ordinary, taken, refused };
    struct Spelling
    {
        const char *name;
        QString address;
        Outcome outcome;
    };
    const QString mark(QChar(0xFEFF));
    // The outcomes follow from lower-casing alone. A Kelvin sign lower-cases to a plain "k" and so
    // becomes the staff address, while a long s is already lower case and stays itself. Full-width
    // letters and an "e" with a separate diaeresis would match only after Unicode normalization,
    // so they remain different addresses. A stricter or looser comparison in the service moves
    // entries between the outcomes.
    const Spelling spellings[] = {
        {"admin, long s", QStringLiteral("\u017Ftaff-de\u017Fk@example.com"), Outcome::ordinary},
        {"admin, Kelvin sign", QStringLiteral("staff-des\u212A@example.com"), Outcome::taken},
        {"admin, upper case", QStringLiteral("STAFF-DESK@EXAMPLE.COM"), Outcome::taken},
        {"admin, full width", QStringLiteral("\uFF53\uFF54\uFF41\uFF46\uFF46-\uFF44\uFF45\uFF53\uFF4B@example.com"),
         Outcome::ordinary},
        {"admin, zero width", QStringLiteral("staff\u200B-desk@example.com"), Outcome::refused},
        {"admin, byte-order mark", mark + QStringLiteral("staff-desk@example.com"), Outcome::refused},
        {"admin, two byte-order marks", mark + mark + QStringLiteral("staff-desk@example.com"), Outcome::refused},
        {"admin, byte-order mark, upper case", mark + QStringLiteral("STAFF-DESK@EXAMPLE.COM"), Outcome::refused},
        {"admin, byte-order mark at the end", QStringLiteral("staff-desk@example.com") + mark, Outcome::refused},
        {"admin, word joiner", QStringLiteral("staff-desk\u2060@example.com"), Outcome::refused},
        {"admin, soft hyphen", QStringLiteral("staff\u00AD-desk@example.com"), Outcome::refused},
        {"admin, control character", QStringLiteral("staff-desk\u0001@example.com"), Outcome::refused},
        {"unclaimed non-ASCII admin, byte-order mark", mark + QStringLiteral("zo\u00EB-desk@example.com"),
         Outcome::refused},
        {"unclaimed non-ASCII admin, byte-order mark, upper case", mark + QStringLiteral("ZO\u00CB-DESK@EXAMPLE.COM"),
         Outcome::refused},
        {"unclaimed non-ASCII admin, decomposed", QStringLiteral("zoe\u0308-desk@example.com"), Outcome::ordinary},
        {"team, long s", QStringLiteral("team-de\u017Fk@example.com"), Outcome::ordinary},
        {"team, Kelvin sign", QStringLiteral("team-des\u212A@example.com"), Outcome::taken},
        {"team, upper case", QStringLiteral("TEAM-DESK@example.com"), Outcome::taken},
        {"team, full width", QStringLiteral("\uFF54\uFF45\uFF41\uFF4D-\uFF44\uFF45\uFF53\uFF4B@example.com"),
         Outcome::ordinary},
        {"team, zero width", QStringLiteral("team-desk\u200B@example.com"), Outcome::refused},
        {"team, byte-order mark", mark + QStringLiteral("team-desk@example.com"), Outcome::refused},
    };
    for (const Spelling &spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        switch (spelling.outcome) {
        case Outcome::taken: {
            const Reply taken = signUpAsWritten(spelling.address);
            EXPECT_EQ(taken.status, 422) << taken.body.constData();
            break;
        }
        case Outcome::refused: {
            const Reply refused = signUpAsWritten(spelling.address);
            EXPECT_EQ(refused.status, 400) << refused.body.constData();
            EXPECT_EQ(refused.object().value(QStringLiteral("error_code")).toString(), u"validation_failed");
            EXPECT_TRUE(refused.object().value(QStringLiteral("msg")).toString().contains(u"invisible"))
                << refused.body.constData();
            // A refusal must not sign anyone in: no session comes with the error.
            EXPECT_FALSE(refused.object().contains(QStringLiteral("access_token")));
            break;
        }
        case Outcome::ordinary: {
            const User user = signUp(spelling.address);
            const Reply account = clientFor(user).get(QStringLiteral("/auth/v1/user"));
            // The address is kept exactly as spelled. Were it turned into the staff address on the
            // way in, the account could gain its rights later.
            EXPECT_EQ(account.object().value(QStringLiteral("email")).toString(), spelling.address);
            const Rights rights = rightsOf(user);
            EXPECT_FALSE(rights.admin);
            EXPECT_EQ(rights.statusChange, 403);
            // A 403 and not a 404 also shows that Ada's comment is still there, so none of the
            // accounts tried before has managed to delete it.
            EXPECT_EQ(rights.commentDeletion, 403);
            EXPECT_EQ(rights.requestDeletion, 403);
            EXPECT_FALSE(rights.badge);
            EXPECT_FALSE(rights.badgeAsOthersSeeIt);
            break;
        }
        }
    }

    // The team's own address badges its comments and gives no admin rights; the admin's address gives both.
    const Rights teams = rightsOf(team);
    EXPECT_FALSE(teams.admin);
    EXPECT_EQ(teams.statusChange, 403);
    EXPECT_TRUE(teams.badge);
    EXPECT_TRUE(teams.badgeAsOthersSeeIt);
    // Has to come last: the admin's attempts really delete Ada's comment and the request, after
    // which rightsOf has nothing left to work on.
    const Rights admins = rightsOf(staff);
    EXPECT_TRUE(admins.admin);
    EXPECT_EQ(admins.statusChange, 200);
    EXPECT_EQ(admins.commentDeletion, 204);
    EXPECT_EQ(admins.requestDeletion, 204);
}

// An account may not move to an address that holds an invisible character either: a byte-order mark before an
// admin address nobody has claimed yet is refused, and the account keeps its own address and ordinary rights.
TEST_F(FeedbackStaffTest, AnAddressChangeToAHiddenLookAlikeIsRefused)
{
    const QString mark(QChar(0xFEFF));
    // Two addresses with a leading mark, in lower and in mixed case, and one with a zero-width
    // space before the @. They try that the refusal comes whatever the case and wherever the
    // character stands.
    const QStringList addresses{mark + QStringLiteral("zo\u00EB-desk@example.com"),
                                mark + QStringLiteral("ZO\u00CB-Desk@Example.com"),
                                QStringLiteral("zo\u00EB-desk\u200B@example.com")};
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const Reply change = clientFor(m_bob).send("PUT", QStringLiteral("/auth/v1/user"),
                                                   asciiJson(QJsonObject{{QStringLiteral("email"), address}}));
        EXPECT_EQ(change.status, 400) << change.body.constData();
        EXPECT_TRUE(change.object().value(QStringLiteral("msg")).toString().contains(u"invisible"))
            << change.body.constData();
    }
    EXPECT_TRUE(m_service->outbox().isEmpty()) << "no confirmation went to the look-alike";
    const QJsonObject account = clientFor(m_bob).get(QStringLiteral("/auth/v1/user")).object();
    EXPECT_EQ(account.value(QStringLiteral("email")).toString(), m_bob.email);
    // A change waiting for confirmation would show as new_email, so its absence means that nothing
    // was left pending, not merely that the address hasn't changed yet.
    EXPECT_FALSE(account.contains(QStringLiteral("new_email")));
    EXPECT_FALSE(board(m_bob, QStringLiteral("top")).value(QStringLiteral("is_admin")).toBool());
}

// Accounts stored with a byte-order mark before the staff address (before such addresses were refused) stay
// ordinary accounts with their own addresses: in every answer, in their tokens and in their mail, and on the board,
// where neither acts as staff. Two marks stay two.
TEST_F(FeedbackStaffTest, LookAlikesStoredEarlierKeepTheirOwnAddresses)
{
    signUp(QStringLiteral("staff-desk@example.com"));
    // The password is given here because this account signs in again below, after its address has
    // been changed in the database.
    const User one = signUp(QStringLiteral("one-mark@example.com"), QStringLiteral("lookalike-9"));
    const User two = signUp(QStringLiteral("two-marks@example.com"), QStringLiteral("lookalike-9"));
    const QString post = create(m_ada, QStringLiteral("Offline mode")).value(QStringLiteral("id")).toString();
    const QString mark(QChar(0xFEFF));
    const QString oneAddress = mark + QStringLiteral("staff-desk@example.com");
    const QString twoAddress = mark + mark + QStringLiteral("staff-desk@example.com");
    // Sign-up and address changes refuse such addresses, so the test writes them into the database
    // itself, with the service stopped for the meantime.
    m_service->stop();
    {
        Database database;
        database.open(QDir(m_folder.path()).filePath(QStringLiteral("service.sqlite3")));
        database.execute(QStringLiteral("UPDATE auth_users SET email = ? WHERE id = ?"), {oneAddress, one.id});
        // Not confirmed yet, so that it can ask for its confirmation mail again.
        database.execute(QStringLiteral("UPDATE auth_users SET email = ?, email_confirmed_at = NULL WHERE id = ?"),
                         {twoAddress, two.id});
    }
    m_service->start();

    // Signs in with the marked address while the real staff account exists beside it. The address
    // in the answer shows which of the two was found.
    const Reply session = client().send(
        "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
        asciiJson(QJsonObject{{QStringLiteral("email"), oneAddress}, {QStringLiteral("password"), one.password}}));
    ASSERT_EQ(session.status, 200) << session.body.constData();
    EXPECT_EQ(session.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
              oneAddress);
    const QString accessToken = session.object().value(QStringLiteral("access_token")).toString();
    // The access token has three parts separated by dots, and the middle one holds the claims as
    // base64url-encoded JSON. Reading it directly shows the address the token itself carries,
    // which may differ from what the user endpoint answers.
    const QJsonObject claims =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(accessToken.section(u'.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    EXPECT_EQ(claims.value(QStringLiteral("email")).toString(), oneAddress);
    User signedIn = one;
    signedIn.accessToken = accessToken;
    EXPECT_EQ(
        clientFor(signedIn).get(QStringLiteral("/auth/v1/user")).object().value(QStringLiteral("email")).toString(),
        oneAddress);
    EXPECT_FALSE(board(signedIn, QStringLiteral("top")).value(QStringLiteral("is_admin")).toBool());
    EXPECT_EQ(setStatus(signedIn, post, QStringLiteral("planned")).status, 403);
    EXPECT_EQ(call(signedIn, QStringLiteral("delete_feedback_post"), {{QStringLiteral("p_post_id"), post}}).status,
              403);

    const Reply resent = client().send("POST", QStringLiteral("/auth/v1/resend"),
                                       asciiJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")},
                                                             {QStringLiteral("email"), twoAddress}}));
    ASSERT_EQ(resent.status, 200) << resent.body.constData();
    // Exactly one mail: the sign-ups above left none in the outbox, so the entry checked next can
    // only come from the resend.
    ASSERT_EQ(m_service->outbox().size(), 1);
    EXPECT_EQ(m_service->outbox().back().to, twoAddress);
    // The outbox file, read back as JSON, names the same address.
    QFile file(QDir(m_folder.path()).filePath(QStringLiteral("outbox.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds one JSON object to a line, the newest last. trimmed takes off the final line
    // break, without which the last piece after the split would be empty.
    const QJsonObject line = QJsonDocument::fromJson(file.readAll().trimmed().split('\n').last()).object();
    EXPECT_EQ(line.value(QStringLiteral("to")).toString(), twoAddress);
}

// A board written before each request kept its counts gets them from its rows, and the counts then follow every
// vote and comment that comes or goes, whichever statement removes it.
TEST(FeedbackCountsTest, CountsAreFilledInAndFollowTheirRows)
{
    // Works on the SQL alone, without a Feedback object, so the counts can only be kept by the
    // database itself. This is what lets plain DELETE statements change them too.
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
    // These rows go in before countStatements has run. The counts read after it must therefore
    // come from counting existing rows.
    for (const QString &user : {QStringLiteral("u1"), QStringLiteral("u2"), QStringLiteral("u3")}) {
        database.execute(QStringLiteral("INSERT INTO feedback_votes (post_id, user_id) VALUES ('p1', ?)"), {user});
    }
    database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) VALUES "
                                    "('c1', 'p2', 'u1', 'x', '2026-03-01T10:00:00.000000Z')"));
    database.executeScript(Feedback::countStatements());
    // Reads the stored votes and comments of a request. front() needs a row, so the id has to
    // exist.
    const auto counts = [&](const QString &id) {
        const SqlRow row =
            database.query(QStringLiteral("SELECT votes, comments FROM feedback_posts WHERE id = ?"), {id}).front();
        return std::pair{row[0].toLongLong(), row[1].toLongLong()};
    };
    EXPECT_EQ(counts(QStringLiteral("p1")), std::pair(qint64(3), qint64(0)));
    EXPECT_EQ(counts(QStringLiteral("p2")), std::pair(qint64(0), qint64(1)));

    // u1 has already voted for p1, so this row is ignored. From here p1 goes from 3 votes to 2
    // when u2's are deleted and from 0 comments to 1, while p2 gains u1's vote and loses u1's
    // comment.
    database.execute(QStringLiteral("INSERT OR IGNORE INTO feedback_votes (post_id, user_id) VALUES ('p1', 'u1')"));
    database.execute(QStringLiteral("INSERT INTO feedback_votes (post_id, user_id) VALUES ('p2', 'u1')"));
    // Deletes by voter, and the next line by author, without naming a request: the counts have to
    // find the requests concerned from the removed rows.
    database.execute(QStringLiteral("DELETE FROM feedback_votes WHERE user_id = 'u2'"));
    database.execute(QStringLiteral("DELETE FROM feedback_comments WHERE author_id = 'u1'"));
    database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) VALUES "
                                    "('c2', 'p1', 'u3', 'y', '2026-03-01T10:00:00.000000Z')"));
    EXPECT_EQ(counts(QStringLiteral("p1")), std::pair(qint64(2), qint64(1))) << "an ignored repeat vote adds nothing";
    EXPECT_EQ(counts(QStringLiteral("p2")), std::pair(qint64(1), qint64(0)));
}

// The board's procedures on a bare database, where the statements they run can be watched.
class FeedbackProceduresTest : public ::testing::Test
{
protected:
    static inline const QString Staff = QStringLiteral("00000000-0000-4000-8000-000000000001");
    static inline const QString Ada = QStringLiteral("00000000-0000-4000-8000-000000000002");

    void SetUp() override
    {
        database.open(folder.filePath(QStringLiteral("board.sqlite3")));
        // The accounts table here has only an id and an address, and the feedback tables and their
        // counts are created after it.
        database.executeScript(
            QStringLiteral("CREATE TABLE auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE);\n") +
            Feedback::createStatements() + Feedback::countStatements());
        database.execute(QStringLiteral("INSERT INTO auth_users (id, email) VALUES (?, 'staff@example.com'), "
                                        "(?, 'ada@example.com')"),
                         {Staff, Ada});
        feedback = std::make_unique<Feedback>(database, BoardStaff{{QStringLiteral("staff@example.com")}, {}});
        // install hands over each procedure with its name. The two hashes stand where the
        // service's routes would be: procedures holds the ones like set_feedback_vote, and texts
        // those whose answer is already written JSON, feedback_board and feedback_post.
        feedback->install(
            [this](const QString &name, Feedback::Procedure procedure) { procedures.insert(name, procedure); },
            [this](const QString &name, Feedback::TextProcedure procedure) { texts.insert(name, procedure); });
        staff.userId = Staff;
        staff.email = QStringLiteral("staff@example.com");
        ada.userId = Ada;
        ada.email = QStringLiteral("ada@example.com");
    }

    // Inserts a request with any vote count, time and stamp, including equal ones, which the
    // procedures would not allow. The votes are written as a number without vote rows behind them.
    void addPost(int n, qint64 votes, const QString &createdAt, const char *status = "open",
                 const QVariant &statusChangedAt = QVariant())
    {
        database.execute(QStringLiteral("INSERT INTO feedback_posts (id, author_id, title, body, status, created_at, "
                                        "status_changed_at, votes) VALUES (?, ?, ?, '', ?, ?, ?, ?)"),
                         {postId(n), Ada, QStringLiteral("Post %1").arg(n), QString::fromLatin1(status), createdAt,
                          statusChangedAt, votes});
    }
    static QString postId(int n)
    {
        // The number is padded to twelve digits so that ids sort as text in the order of their
        // numbers: without the zeros 10 would come before 9, and the expected orders below would
        // be wrong.
        return QStringLiteral("00000000-0000-4000-9000-%1").arg(n, 12, 10, QLatin1Char('0'));
    }

    QJsonObject board(const Caller &caller, const QJsonObject &arguments)
    {
        return QJsonDocument::fromJson(texts.value(QStringLiteral("feedback_board"))(caller, arguments)).object();
    }
    void addComment(int n, int postNumber, const QString &createdAt)
    {
        database.execute(QStringLiteral("INSERT INTO feedback_comments (id, post_id, author_id, body, created_at) "
                                        "VALUES (?, ?, ?, ?, ?)"),
                         {commentId(n), postId(postNumber), Ada, QStringLiteral("Comment %1").arg(n), createdAt});
    }
    static QString commentId(int n)
    {
        return QStringLiteral("00000000-0000-4000-a000-%1").arg(n, 12, 10, QLatin1Char('0'));
    }
    QJsonObject detail(const QJsonObject &arguments)
    {
        return QJsonDocument::fromJson(texts.value(QStringLiteral("feedback_post"))(ada, arguments)).object();
    }

    // Members are destroyed in reverse order, so the collected procedures go first, then the
    // Feedback that uses the database, then the database, and the folder is removed once its file
    // is closed. Keep this order when adding members.
    QTemporaryDir folder;
    Database database;
    std::unique_ptr<Feedback> feedback;
    QHash<QString, Feedback::Procedure> procedures;
    QHash<QString, Feedback::TextProcedure> texts;
    Caller staff;
    Caller ada;
};

// Every read of the board, the staff's as anyone's, runs read-only statements: no write lock is taken. A vote, for
// contrast, is seen writing.
TEST_F(FeedbackProceduresTest, BoardReadsMakeNoWrite)
{
    addPost(1, 0, QStringLiteral("2026-03-01T10:00:00.000000Z"));
    addPost(2, 0, QStringLiteral("2026-03-01T11:00:00.000000Z"), "shipped",
            QStringLiteral("2026-03-02T10:00:00.000000Z"));
    int writes = 0;
    // SQLite calls the function as each statement starts to run. It has to be a plain function
    // pointer, so the lambda captures nothing and gets the counter through the context argument.
    sqlite3_trace_v2(
        database.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *context, void *statement, void *) {
            auto *prepared = static_cast<sqlite3_stmt *>(statement);
            const QByteArray sql(sqlite3_sql(prepared));
            // BEGIN IMMEDIATE is counted by its text, because it takes the write lock even if no
            // row is changed afterwards.
            if (!sqlite3_stmt_readonly(prepared) || sql.startsWith("BEGIN IMMEDIATE")) {
                ++*static_cast<int *>(context);
            }
            return 0;
        },
        &writes);
    // Both an admin and an ordinary caller read each view, since finding out whether the caller is
    // staff must not write either.
    for (const Caller &caller : {staff, ada}) {
        for (const char *view : {"top", "new", "shipped"}) {
            const QJsonObject answer =
                board(caller, {{QStringLiteral("p_view"), QString::fromLatin1(view)}, {QStringLiteral("p_limit"), 1}});
            EXPECT_EQ(answer.value(QStringLiteral("is_admin")).toBool(), caller.userId == Staff);
        }
        texts.value(QStringLiteral("feedback_post"))(caller, {{QStringLiteral("p_post_id"), postId(1)}});
    }
    EXPECT_EQ(writes, 0);
    // Without this a trace that was never called would leave the count at 0 and let the test pass
    // for nothing.
    procedures.value(QStringLiteral("set_feedback_vote"))(
        ada, {{QStringLiteral("p_post_id"), postId(1)}, {QStringLiteral("p_voted"), true}});
    EXPECT_GT(writes, 0) << "the count sees writes";
    // Tracing is switched off before the test returns: the callback writes to the local counter,
    // while the database lives on in the fixture.
    sqlite3_trace_v2(database.handle(), 0, nullptr, nullptr);
}

// Requests equal in every sort value are ordered by id, and a page ending among them goes on with the next id; a
// shipped request without a stamp comes after every stamped one.
TEST_F(FeedbackProceduresTest, PagesGoOnThroughTiesInIdOrder)
{
    const QString same = QStringLiteral("2026-03-01T10:00:00.000000Z");
    // Inserted out of order, so that a query without a sort by id would give the order of
    // insertion and fail.
    for (const int n : {5, 3, 4, 1, 2}) {
        addPost(n, 2, same);
    }
    addPost(6, 7, same);
    addPost(7, 0, QStringLiteral("2026-03-02T10:00:00.000000Z"));
    // Shipped but with no stamp, beside two requests sharing a stamp. The walk has to go on from
    // Post 9 to Post 10 on the id alone and then from a stamped request to an unstamped one.
    addPost(8, 0, same, "shipped");
    addPost(9, 0, same, "shipped", QStringLiteral("2026-03-03T10:00:00.000000Z"));
    addPost(10, 0, same, "shipped", QStringLiteral("2026-03-03T10:00:00.000000Z"));
    // With one request to a page, each step starts from a place in the middle of the ties. The
    // bound of 20 titles ends a walk that keeps returning to the same place.
    const auto walk = [&](const QString &view) {
        QStringList titles;
        QJsonValue after = QJsonValue::Null;
        do {
            QJsonObject arguments{{QStringLiteral("p_view"), view}, {QStringLiteral("p_limit"), 1}};
            if (after.isString()) {
                arguments.insert(QStringLiteral("p_after"), after);
            }
            const QJsonObject answer = board(ada, arguments);
            for (const QJsonValue post : answer.value(QStringLiteral("posts")).toArray()) {
                titles.append(post.toObject().value(QStringLiteral("title")).toString());
            }
            after = answer.value(QStringLiteral("next"));
        } while (after.isString() && titles.size() < 20);
        return titles.join(u',');
    };
    // Post 6 leads with seven votes, Posts 1 to 5 tie on two and Post 7 has none. In New, Post 7
    // is the latest and the other six share one time, so Post 6 falls to the end by its id.
    EXPECT_EQ(walk(QStringLiteral("top")), QStringLiteral("Post 6,Post 1,Post 2,Post 3,Post 4,Post 5,Post 7"));
    EXPECT_EQ(walk(QStringLiteral("new")), QStringLiteral("Post 7,Post 1,Post 2,Post 3,Post 4,Post 5,Post 6"));
    EXPECT_EQ(walk(QStringLiteral("shipped")), QStringLiteral("Post 9,Post 10,Post 8"));
}

// A request's comments equal in time are ordered by id, and a page ending among them goes on with the next id, at
// every page size; the page after the last names no next.
TEST_F(FeedbackProceduresTest, CommentPagesGoOnThroughTiesInIdOrder)
{
    addPost(1, 0, QStringLiteral("2026-03-01T09:00:00.000000Z"));
    addPost(2, 0, QStringLiteral("2026-03-01T09:00:00.000000Z"));
    const QString same = QStringLiteral("2026-03-01T10:00:00.000000Z");
    for (const int n : {5, 3, 4, 1, 2}) {
        addComment(n, 1, same);
    }
    // Its id is higher than the five tied ones but its time is earlier, so it must come first: the
    // id counts only between equal times.
    addComment(6, 1, QStringLiteral("2026-03-01T09:30:00.000000Z"));
    addComment(7, 1, QStringLiteral("2026-03-02T10:00:00.000000Z"));
    addComment(8, 2, same); // another request's
    const auto walk = [&](const QJsonValue &limit) {
        QStringList bodies;
        QJsonValue after = QJsonValue::Null;
        int pages = 0;
        do {
            QJsonObject arguments{{QStringLiteral("p_post_id"), postId(1)}};
            if (!limit.isUndefined()) {
                arguments.insert(QStringLiteral("p_limit"), limit);
            }
            if (after.isString()) {
                arguments.insert(QStringLiteral("p_after"), after);
            }
            const QJsonObject answer = detail(arguments);
            // The total stays 7 on each page and leaves out comment 8, which belongs to the other
            // request.
            EXPECT_EQ(answer.value(QStringLiteral("post")).toObject().value(QStringLiteral("comments")).toInt(), 7);
            for (const QJsonValue comment : answer.value(QStringLiteral("comments")).toArray()) {
                bodies.append(comment.toObject().value(QStringLiteral("body")).toString());
            }
            after = answer.value(QStringLiteral("next"));
            ++pages;
        } while (after.isString() && pages < 20);
        return std::pair(bodies.join(u','), pages);
    };
    const QString order = QStringLiteral("Comment 6,Comment 1,Comment 2,Comment 3,Comment 4,Comment 5,Comment 7");
    // Seven comments take 7 pages of one, 4 pages of two and a single page by default. A "next" on
    // the last page would add an empty page and make the number too high.
    EXPECT_EQ(walk(1), std::pair(order, 7));
    EXPECT_EQ(walk(2), std::pair(order, 4));
    EXPECT_EQ(walk(QJsonValue(QJsonValue::Undefined)), std::pair(order, 1)) << "the id alone: the first page, whole";
}

// A place that isn't one the service wrote for a request's comments, and a page size that isn't a whole number of at
// least 1, are refused with a sentence before any statement runs; a page size above the most is cut to it.
TEST_F(FeedbackProceduresTest, BadCommentPlacesAndPageSizesAreRefused)
{
    addPost(1, 0, QStringLiteral("2026-03-01T09:00:00.000000Z"));
    for (int n = 1; n <= 3; ++n) {
        addComment(n, 1, QStringLiteral("2026-03-01T10:00:00.000000Z"));
    }
    // A real place taken from a page of one, so it points behind the first comment. It is used
    // both to build the tampered case and for the valid call at the end.
    const QJsonValue place = detail({{QStringLiteral("p_post_id"), postId(1)}, {QStringLiteral("p_limit"), 1}})
                                 .value(QStringLiteral("next"));
    ASSERT_TRUE(place.isString());
    // Has a vote count before the time and the id, while a comment's place holds just the time and
    // the id.
    const QString topPlace = QStringLiteral("2|2026-03-01T10:00:00.000000Z|") + commentId(1);
    struct Case
    {
        const char *name;
        // Undefined, here and in the limit, leaves the argument out of the call, so each case
        // tests one bad argument by itself.
        QJsonValue after;
        QJsonValue limit;
    };
    const Case cases[] = {
        {"a place of the board's Top view", topPlace, QJsonValue::Undefined},
        {"a place with no id", QStringLiteral("2026-03-01T10:00:00.000000Z|"), QJsonValue::Undefined},
        {"a place with no time", QString(QStringLiteral("yesterday|") + commentId(1)), QJsonValue::Undefined},
        {"a place with SQL in it", QString(place.toString() + QStringLiteral("' OR 1=1 --")), QJsonValue::Undefined},
        {"a place as a number", 3, QJsonValue::Undefined},
        {"no page", QJsonValue::Undefined, 0},
        {"a negative page", QJsonValue::Undefined, -4},
        {"half a page", QJsonValue::Undefined, 2.5},
        {"a page size as text", QJsonValue::Undefined, QStringLiteral("2")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QJsonObject arguments{{QStringLiteral("p_post_id"), postId(1)}};
        if (!test.after.isUndefined()) {
            arguments.insert(QStringLiteral("p_after"), test.after);
        }
        if (!test.limit.isUndefined()) {
            arguments.insert(QStringLiteral("p_limit"), test.limit);
        }
        // Called directly, a procedure reports a refusal by throwing RestError instead of
        // answering with a status. Reaching the line after the call means the bad argument was
        // accepted.
        try {
            detail(arguments);
            ADD_FAILURE() << "answered";
        } catch (const RestError &error) {
            EXPECT_EQ(error.status, 400);
            EXPECT_TRUE(error.message.endsWith(u'.')) << error.message.toStdString();
        }
    }
    const QJsonObject cut = detail({{QStringLiteral("p_post_id"), postId(1)}, {QStringLiteral("p_limit"), 1000}});
    EXPECT_EQ(cut.value(QStringLiteral("comments")).toArray().size(), 3) << "a larger page than allowed is cut";
    EXPECT_TRUE(cut.value(QStringLiteral("next")).isNull());
    // The place lies behind the first of the three comments, so two are left. This shows that the
    // refusals above are about the altered places and not about places as such.
    const QJsonObject rest = detail({{QStringLiteral("p_post_id"), postId(1)}, {QStringLiteral("p_after"), place}});
    EXPECT_EQ(rest.value(QStringLiteral("comments")).toArray().size(), 2) << "the place the service wrote goes on";
}

} // namespace
} // namespace tandro::service::test
