// The board's records decode strictly as a whole answer, and each procedure's arguments carry ids in their form.
#include "feedback/FeedbackRecords.h"

#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// The same id as in postJson(), there without braces, so the decoder has to accept the bare form.
const QUuid PostId = QUuid::fromString(QStringLiteral("{6f1c1f9a-0b7e-4b8e-9a51-3c4d5e6f7a8b}"));

// A valid answer that tests copy and spoil one field at a time. The two dates differ on purpose,
// one with a T and a single fraction digit, the other with a space and a short +00 offset, and
// author_name is a key the record doesn't have.
QJsonObject postJson()
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("6f1c1f9a-0b7e-4b8e-9a51-3c4d5e6f7a8b")},
                       {QStringLiteral("title"), QStringLiteral("Dark mode")},
                       {QStringLiteral("body"), QString()},
                       {QStringLiteral("status"), QStringLiteral("in_progress")},
                       {QStringLiteral("votes"), 3},
                       {QStringLiteral("comments"), 2},
                       {QStringLiteral("voted"), true},
                       {QStringLiteral("mine"), false},
                       {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00.5+00:00")},
                       {QStringLiteral("status_changed_at"), QStringLiteral("2026-03-02 11:00:00+00")},
                       {QStringLiteral("author_name"), QStringLiteral("ignored")}};
}

// The given post comes second, after a good one, so a bad post must fail the answer even when an
// earlier post has already decoded.
QJsonObject boardWithPost(const QJsonObject &post)
{
    return QJsonObject{{QStringLiteral("posts"), QJsonArray{postJson(), post}}, {QStringLiteral("is_admin"), false}};
}

TEST(FeedbackRecordsTest, APostDecodesEveryFieldAndIgnoresOtherKeys)
{
    const FeedbackPost post = FeedbackPost::fromJson(postJson());
    EXPECT_EQ(post.id, PostId);
    EXPECT_EQ(post.status, FeedbackStatus::inProgress);
    EXPECT_EQ(post.votes, 3);
    EXPECT_EQ(post.comments, 2);
    EXPECT_TRUE(post.voted);
    EXPECT_FALSE(post.mine);
    // The fraction .5 means half a second, so it must read as 500 milliseconds and not 5.
    EXPECT_EQ(post.createdAt, QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.500Z"), Qt::ISODateWithMs));
    ASSERT_TRUE(post.statusChangedAt.has_value());
    EXPECT_EQ(*post.statusChangedAt, QDateTime::fromString(QStringLiteral("2026-03-02T11:00:00Z"), Qt::ISODate));

    // A status date may be null or missing, and both give an empty optional. Text that can't be
    // read as a date is a different matter and fails, as the next test shows.
    for (const QJsonValue &absent : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)}) {
        QJsonObject json = postJson();
        if (absent.isNull()) {
            json.insert(QStringLiteral("status_changed_at"), absent);
        } else {
            json.remove(QStringLiteral("status_changed_at"));
        }
        EXPECT_FALSE(FeedbackPost::fromJson(json).statusChangedAt.has_value());
    }
}

TEST(FeedbackRecordsTest, OneBadPostFailsTheWholeBoard)
{
    // An undefined value stands for a missing key: the loop removes the key for it and inserts the
    // value otherwise.
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value;
    };
    // No value is converted to fit: 1.5 isn't rounded, the text "3" isn't read as a number and 1
    // isn't taken as true. A title of null fails as well, unlike a null status date.
    const Case cases[] = {
        {"unknown status", "status", QStringLiteral("done")},
        {"fractional votes", "votes", 1.5},
        {"votes as text", "votes", QStringLiteral("3")},
        {"comments missing", "comments", QJsonValue::Undefined},
        {"voted as a number", "voted", 1},
        {"bad uuid", "id", QStringLiteral("6f1c1f9a-0b7e-4b8e-9a51")},
        {"title null", "title", QJsonValue::Null},
        {"unreadable date", "created_at", QStringLiteral("yesterday")},
        {"unreadable status date", "status_changed_at", QStringLiteral("not a time at all")},
    };
    for (const Case &test : cases) {
        QJsonObject post = postJson();
        if (test.value.isUndefined()) {
            post.remove(QLatin1StringView(test.key));
        } else {
            post.insert(QLatin1StringView(test.key), test.value);
        }
        EXPECT_THROW(FeedbackBoardAnswer::fromJson(boardWithPost(post)), DecodeError) << test.name;
    }
    // EXPECT_THROW can't look at the message, so this case catches the error itself. The failure
    // line is reached only if decoding didn't throw; the message must quote the text that couldn't
    // be read.
    try {
        QJsonObject post = postJson();
        post.insert(QStringLiteral("status_changed_at"), QStringLiteral("not a time at all"));
        FeedbackPost::fromJson(post);
        ADD_FAILURE() << "an unreadable date decoded";
    } catch (const DecodeError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Unrecognised date: not a time at all")))
            << error.message().toStdString();
    }
    // The posts are an empty but valid list, so the missing is_admin alone causes the failure. It
    // isn't taken as false.
    EXPECT_THROW(FeedbackBoardAnswer::fromJson(QJsonObject{{QStringLiteral("posts"), QJsonArray()}}), DecodeError);
    // The unspoiled answer decodes to two posts, which shows that the failures above came from the
    // changed fields and not from the helper's own data.
    const FeedbackBoardAnswer good = FeedbackBoardAnswer::fromJson(boardWithPost(postJson()));
    EXPECT_EQ(good.posts.size(), 2);
}

TEST(FeedbackRecordsTest, CommentsAndDetailDecodeStrictly)
{
    const QJsonObject comment{{QStringLiteral("id"), PostId.toString(QUuid::WithoutBraces)},
                              {QStringLiteral("body"), QStringLiteral("Yes")},
                              {QStringLiteral("mine"), true},
                              {QStringLiteral("team"), false},
                              {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00Z")}};
    const FeedbackDetail detail = FeedbackDetail::fromJson(
        QJsonObject{{QStringLiteral("post"), postJson()}, {QStringLiteral("comments"), QJsonArray{comment}}});
    ASSERT_EQ(detail.comments.size(), 1);
    EXPECT_TRUE(detail.comments[0].mine);
    // One comment without its team flag fails the whole detail, although the comment before it is
    // good. An element that isn't an object, such as 42, does the same.
    QJsonObject teamless = comment;
    teamless.remove(QStringLiteral("team"));
    EXPECT_THROW(FeedbackDetail::fromJson(QJsonObject{{QStringLiteral("post"), postJson()},
                                                      {QStringLiteral("comments"), QJsonArray{comment, teamless}}}),
                 DecodeError);
    EXPECT_THROW(FeedbackDetail::fromJson(
                     QJsonObject{{QStringLiteral("post"), postJson()}, {QStringLiteral("comments"), QJsonArray{42}}}),
                 DecodeError);
}

TEST(FeedbackRecordsTest, PostsDifferingInOneCountAreDifferentValuesOfOneRequest)
{
    const FeedbackPost post = FeedbackPost::fromJson(postJson());
    // Equality covers the whole value, so one more vote makes a different value while the id still
    // says it is the same request. Code that looks for a request must compare ids, not posts.
    FeedbackPost more = post;
    more.votes += 1;
    EXPECT_NE(post, more);
    EXPECT_EQ(post.id, more.id);
    // The second post is decoded afresh, so equal hashes show that the hash depends on the
    // contents and not on the particular object.
    EXPECT_EQ(qHash(post), qHash(FeedbackPost::fromJson(postJson())));
    // An empty status date differs from a set one, so losing or gaining the stamp counts as a
    // change.
    FeedbackPost unstamped = post;
    unstamped.statusChangedAt.reset();
    EXPECT_NE(post, unstamped);
}

TEST(FeedbackRecordsTest, ArgumentsCarryIdsInTheirProceduresForm)
{
    const QUuid id = PostId;
    // Fetching and deleting send ids in lower case, while vote, status and new comment send upper
    // case. JSON strings compare by exact case, so a mixed-up form fails here even though both
    // spell the same id.
    const QString lower = QStringLiteral("6f1c1f9a-0b7e-4b8e-9a51-3c4d5e6f7a8b");
    const QString upper = lower.toUpper();
    struct Case
    {
        const char *name;
        QJsonObject arguments;
        QJsonObject expected;
    };
    const Case cases[] = {
        {"board top", feedbackArguments::board(FeedbackSort::top), {{QStringLiteral("p_view"), QStringLiteral("top")}}},
        {"board new",
         feedbackArguments::board(FeedbackSort::newest),
         {{QStringLiteral("p_view"), QStringLiteral("new")}}},
        {"board shipped",
         feedbackArguments::board(FeedbackSort::shipped),
         {{QStringLiteral("p_view"), QStringLiteral("shipped")}}},
        {"post", feedbackArguments::post(id), {{QStringLiteral("p_post_id"), lower}}},
        {"post's next comments",
         feedbackArguments::postPage(id, QStringLiteral("t|c")),
         {{QStringLiteral("p_post_id"), lower}, {QStringLiteral("p_after"), QStringLiteral("t|c")}}},
        {"delete post", feedbackArguments::deletePost(id), {{QStringLiteral("p_post_id"), lower}}},
        {"delete comment", feedbackArguments::deleteComment(id), {{QStringLiteral("p_comment_id"), lower}}},
        {"vote",
         feedbackArguments::vote(id, true),
         {{QStringLiteral("p_post_id"), upper}, {QStringLiteral("p_voted"), true}}},
        {"unvote",
         feedbackArguments::vote(id, false),
         {{QStringLiteral("p_post_id"), upper}, {QStringLiteral("p_voted"), false}}},
        {"status",
         feedbackArguments::status(id, FeedbackStatus::inProgress),
         {{QStringLiteral("p_post_id"), upper}, {QStringLiteral("p_status"), QStringLiteral("in_progress")}}},
        {"comment",
         feedbackArguments::addComment(id, QStringLiteral("Hi")),
         {{QStringLiteral("p_post_id"), upper}, {QStringLiteral("p_body"), QStringLiteral("Hi")}}},
        {"create",
         feedbackArguments::create(QStringLiteral("T"), QStringLiteral("B")),
         {{QStringLiteral("p_title"), QStringLiteral("T")}, {QStringLiteral("p_body"), QStringLiteral("B")}}},
    };
    // The objects are compared whole, so an extra argument fails as much as a missing one: the
    // plain board and post calls must carry no p_after. The order of keys doesn't matter in a
    // QJsonObject.
    for (const Case &test : cases) {
        EXPECT_EQ(test.arguments, test.expected)
            << test.name << ": " << QJsonDocument(test.arguments).toJson(QJsonDocument::Compact).constData();
    }
    // The titles people see are separate from the values sent to the backend: "In progress"
    // against in_progress, and "New" against new.
    EXPECT_EQ(feedbackStatusTitle(FeedbackStatus::inProgress), QStringLiteral("In progress"));
    EXPECT_EQ(feedbackSortTitle(FeedbackSort::newest), QStringLiteral("New"));
}

} // namespace
} // namespace tandro
