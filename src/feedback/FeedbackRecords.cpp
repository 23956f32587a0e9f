// The board's records: strict decoding in key order, hashing over every field, and the procedures' arguments.
#include "feedback/FeedbackRecords.h"

#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHashFunctions>
#include <QJsonArray>

namespace tandro {
namespace {

// Turns the JSON answers of the board's procedures into value records, and builds the JSON objects
// that calls to them carry. An answer type walks its array, passes each element through
// elementObject and then to the record's own fromJson, so one bad element throws out of the whole
// answer and no half-filled page is returned. The `next` text read from an answer is what
// boardPage and postPage later take as `after`. Nothing here keeps state, so the functions can be
// called in any order.
constexpr QLatin1StringView KeyVotes("votes");
constexpr QLatin1StringView KeyComments("comments");
constexpr QLatin1StringView KeyVoted("voted");
constexpr QLatin1StringView KeyMine("mine");
constexpr QLatin1StringView KeyTeam("team");
constexpr QLatin1StringView KeyStatusChangedAt("status_changed_at");
constexpr QLatin1StringView KeyPosts("posts");
constexpr QLatin1StringView KeyIsAdmin("is_admin");
constexpr QLatin1StringView KeyNext("next");
constexpr QLatin1StringView KeyPost("post");

// QJsonValue::toObject() gives an empty object for a value of another type, so the check has to
// come first. A number inside `posts` is then reported as a type mismatch under `posts`, not as an
// element that lacks its `id`.
QJsonObject elementObject(const QJsonValue &value, QLatin1StringView key)
{
    if (!value.isObject()) {
        throw json::typeMismatch(key, QLatin1StringView("an object"));
    }
    return value.toObject();
}

} // namespace

QString feedbackStatusTitle(FeedbackStatus status)
{
    switch (status) {
    case FeedbackStatus::open:
        return QStringLiteral("Open");
    case FeedbackStatus::planned:
        return QStringLiteral("Planned");
    case FeedbackStatus::inProgress:
        return QStringLiteral("In progress");
    case FeedbackStatus::shipped:
        return QStringLiteral("Shipped");
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point here when a status is added.
    return QString();
}

QString feedbackSortTitle(FeedbackSort sort)
{
    switch (sort) {
    case FeedbackSort::top:
        return QStringLiteral("Top");
    case FeedbackSort::newest:
        return QStringLiteral("New");
    case FeedbackSort::shipped:
        return QStringLiteral("Shipped");
    }
    return QString();
}

FeedbackPost FeedbackPost::fromJson(const QJsonObject &json)
{
    FeedbackPost post;
    // The first helper that throws ends the decoding, so the order of these reads decides which
    // error is reported when several fields are bad.
    post.id = json::requiredUuid(json, KeyId);
    post.title = json::requiredString(json, KeyTitle);
    post.body = json::requiredString(json, KeyBody);
    post.status = json::requiredWord(json, KeyStatus, FeedbackStatusWords);
    post.votes = json::requiredInt(json, KeyVotes);
    post.comments = json::requiredInt(json, KeyComments);
    post.voted = json::requiredBool(json, KeyVoted);
    post.mine = json::requiredBool(json, KeyMine);
    post.createdAt = requiredTimestamp(json, KeyCreatedAt);
    // The one field of a post that may have no value; operator== and qHash both keep that state
    // apart from a set time.
    post.statusChangedAt = optionalTimestamp(json, KeyStatusChangedAt);
    return post;
}

FeedbackComment FeedbackComment::fromJson(const QJsonObject &json)
{
    FeedbackComment comment;
    comment.id = json::requiredUuid(json, KeyId);
    comment.body = json::requiredString(json, KeyBody);
    comment.mine = json::requiredBool(json, KeyMine);
    comment.team = json::requiredBool(json, KeyTeam);
    comment.createdAt = requiredTimestamp(json, KeyCreatedAt);
    return comment;
}

// Equal posts must hash alike. QDateTime compares moments, so the same moment in two time zones is
// equal, and its milliseconds since the epoch match as well.
size_t qHash(const FeedbackPost &post, size_t seed)
{
    seed = qHashMulti(seed, post.id, post.title, post.body, int(post.status), post.votes, post.comments, post.voted,
                      post.mine, post.createdAt.toMSecsSinceEpoch());
    // The bool tells a missing time from a present one, and the hash so far is the seed, so the
    // earlier fields still count.
    return post.statusChangedAt ? qHashMulti(seed, true, post.statusChangedAt->toMSecsSinceEpoch())
                                : qHashMulti(seed, false);
}

size_t qHash(const FeedbackComment &comment, size_t seed)
{
    return qHashMulti(seed, comment.id, comment.body, comment.mine, comment.team,
                      comment.createdAt.toMSecsSinceEpoch());
}

FeedbackBoardAnswer FeedbackBoardAnswer::fromJson(const QJsonObject &json)
{
    FeedbackBoardAnswer answer;
    for (const QJsonValue &post : json::requiredArray(json, KeyPosts)) {
        // Appending keeps the array's order; a repeated id is not filtered here.
        answer.posts.append(FeedbackPost::fromJson(elementObject(post, KeyPosts)));
    }
    answer.isAdmin = json::requiredBool(json, KeyIsAdmin);
    answer.next = json::optionalString(json, KeyNext);
    return answer;
}

FeedbackDetail FeedbackDetail::fromJson(const QJsonObject &json)
{
    FeedbackDetail detail;
    detail.post = FeedbackPost::fromJson(json::requiredObject(json, KeyPost));
    // The key `comments` has two meanings: at this level it is the array of comments, while inside
    // `post` it is the count that FeedbackPost::fromJson reads as an integer.
    for (const QJsonValue &comment : json::requiredArray(json, KeyComments)) {
        detail.comments.append(FeedbackComment::fromJson(elementObject(comment, KeyComments)));
    }
    detail.next = json::optionalString(json, KeyNext);
    return detail;
}

namespace feedbackArguments {

QJsonObject board(FeedbackSort sort)
{
    // The wire word differs from the enumerator for one view: `newest` goes out as "new".
    return QJsonObject{{QStringLiteral("p_view"), toWire(sort)}};
}

QJsonObject boardPage(FeedbackSort sort, const QString &after)
{
    return QJsonObject{{QStringLiteral("p_view"), toWire(sort)}, {QStringLiteral("p_after"), after}};
}

QJsonObject post(const QUuid &postId)
{
    return QJsonObject{{QStringLiteral("p_post_id"), uuidTextLower(postId)}};
}

QJsonObject postPage(const QUuid &postId, const QString &after)
{
    return QJsonObject{{QStringLiteral("p_post_id"), uuidTextLower(postId)}, {QStringLiteral("p_after"), after}};
}

QJsonObject create(const QString &title, const QString &body)
{
    return QJsonObject{{QStringLiteral("p_title"), title}, {QStringLiteral("p_body"), body}};
}

QJsonObject addComment(const QUuid &postId, const QString &body)
{
    return QJsonObject{{QStringLiteral("p_post_id"), uuidText(postId)}, {QStringLiteral("p_body"), body}};
}

QJsonObject deleteComment(const QUuid &commentId)
{
    return QJsonObject{{QStringLiteral("p_comment_id"), uuidTextLower(commentId)}};
}

QJsonObject vote(const QUuid &postId, bool voted)
{
    // Sends the wanted state, not a toggle, so a repeated call asks for the same result.
    return QJsonObject{{QStringLiteral("p_post_id"), uuidText(postId)}, {QStringLiteral("p_voted"), voted}};
}

QJsonObject status(const QUuid &postId, FeedbackStatus status)
{
    // toWire is chosen by the parameter's type, so inProgress goes out as "in_progress".
    return QJsonObject{{QStringLiteral("p_post_id"), uuidText(postId)}, {QStringLiteral("p_status"), toWire(status)}};
}

QJsonObject deletePost(const QUuid &postId)
{
    return QJsonObject{{QStringLiteral("p_post_id"), uuidTextLower(postId)}};
}

} // namespace feedbackArguments
} // namespace tandro
