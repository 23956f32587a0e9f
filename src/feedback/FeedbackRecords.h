// The feature-request board's records, as its procedures answer them, and the arguments each procedure is sent.
// Decoding is strict: a missing key, a wrong type, a fractional count, an unknown status word, bad UUID text or an
// unreadable date throws DecodeError for the whole answer; keys the records do not name are ignored.
#pragma once

#include "platform/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

enum class FeedbackStatus { open, planned, inProgress, shipped };

inline constexpr EnumWords<FeedbackStatus, 4> FeedbackStatusWords{{{
    {FeedbackStatus::open, QLatin1StringView("open")},
    {FeedbackStatus::planned, QLatin1StringView("planned")},
    {FeedbackStatus::inProgress, QLatin1StringView("in_progress")},
    {FeedbackStatus::shipped, QLatin1StringView("shipped")},
}}};

// The board view asked of the service; its word goes out as "p_view" and is never decoded.
enum class FeedbackSort { top, newest, shipped };

inline constexpr EnumWords<FeedbackSort, 3> FeedbackSortWords{{{
    {FeedbackSort::top, QLatin1StringView("top")},
    {FeedbackSort::newest, QLatin1StringView("new")},
    {FeedbackSort::shipped, QLatin1StringView("shipped")},
}}};

inline QString toWire(FeedbackStatus status)
{
    return FeedbackStatusWords.text(status);
}

inline QString toWire(FeedbackSort sort)
{
    return FeedbackSortWords.text(sort);
}

// Display titles, shown as written.
QString feedbackStatusTitle(FeedbackStatus status); // "Open", "Planned", "In progress", "Shipped"
QString feedbackSortTitle(FeedbackSort sort);       // "Top", "New", "Shipped"

// One request on the board. Its identity for lists and lookups is `id`; two values of one request may differ in
// their counts.
struct FeedbackPost
{
    QUuid id;
    QString title;
    QString body;
    FeedbackStatus status = FeedbackStatus::open;
    qint64 votes = 0;
    qint64 comments = 0;
    bool voted = false;
    bool mine = false;
    QDateTime createdAt;
    std::optional<QDateTime> statusChangedAt;

    bool operator==(const FeedbackPost &) const = default;

    static FeedbackPost fromJson(const QJsonObject &json);
};

struct FeedbackComment
{
    QUuid id;
    QString body;
    bool mine = false;
    bool team = false; // written by the board's team
    QDateTime createdAt;

    bool operator==(const FeedbackComment &) const = default;

    static FeedbackComment fromJson(const QJsonObject &json);
};

size_t qHash(const FeedbackPost &post, size_t seed = 0);
size_t qHash(const FeedbackComment &comment, size_t seed = 0);

// The answer of feedback_board: one page of the view.
struct FeedbackBoardAnswer
{
    QList<FeedbackPost> posts; // in the service's order for the view
    bool isAdmin = false;
    // Where the next page starts, sent back as it came; none on the last page (and from a service that answers the
    // whole view at once).
    std::optional<QString> next;

    static FeedbackBoardAnswer fromJson(const QJsonObject &json);
};

// The answer of feedback_post: the request and one page of its comments.
struct FeedbackDetail
{
    FeedbackPost post;
    QList<FeedbackComment> comments; // oldest first
    // Where the next page of comments starts, sent back as it came; none on the last page (and from a service that
    // answers every comment at once).
    std::optional<QString> next;

    static FeedbackDetail fromJson(const QJsonObject &json);
};

// The argument objects of the eight procedures. The string-map procedures carry ids in lower case, the others in
// the canonical upper-case form.
namespace feedbackArguments {

// The first page of a view: the view's word alone, so the service's page size applies.
QJsonObject board(FeedbackSort sort);
// The page after `after`, the `next` of the page before.
QJsonObject boardPage(FeedbackSort sort, const QString &after);
// The request and the first page of its comments: the id alone, so the service's page size applies.
QJsonObject post(const QUuid &postId);
// The request and the page of its comments after `after`, the `next` of the page before.
QJsonObject postPage(const QUuid &postId, const QString &after);
QJsonObject create(const QString &title, const QString &body);
QJsonObject addComment(const QUuid &postId, const QString &body);
QJsonObject deleteComment(const QUuid &commentId);
QJsonObject vote(const QUuid &postId, bool voted);
QJsonObject status(const QUuid &postId, FeedbackStatus status);
QJsonObject deletePost(const QUuid &postId);

} // namespace feedbackArguments

} // namespace tandro
