// The feature-request board: requests, votes, comments and the team's statuses, shared by every account and
// reached only through its procedures. Answers carry the caller's own flags (voted, mine, team, is_admin) and never
// who wrote what.
#pragma once

#include "service/RateLimiter.h"
#include "service/Rows.h"

#include "model/FeedbackLimits.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace tandro::service {

class Database;

// Who runs the board, by the e-mail address of their account: the address as sign-up stores it, compared exactly,
// so an address that only looks like a staff address (another letter that folds to the same, a full-width form, an
// invisible character) is an ordinary account.
struct BoardStaff
{
    QStringList admins; // may change a status and delete any request or comment
    QStringList team;   // their comments carry the team badge (admins' do too)
};

class Feedback
{
public:
    using Procedure = std::function<QJsonValue(const Caller &caller, const QJsonObject &arguments)>;
    using TextProcedure = std::function<QByteArray(const Caller &caller, const QJsonObject &arguments)>;

    // Per user, within the window: requests, comments and votes.
    static constexpr int PostLimit = 10;
    static constexpr int CommentLimit = 60;
    static constexpr int VoteLimit = 300;
    static constexpr std::chrono::seconds LimitWindow{3600};
    // A page of the board, or of one request's comments: requests or comments when the caller names no number, and
    // the most it may name.
    static constexpr int PageSize = 50;
    static constexpr int MaxPageSize = 100;
    // A page ends after the request or comment that takes its text past this; with the byte bounds on every text a
    // request writes at most some 30 KB and a comment some 14 KB, so no page's answer (a request's comments come
    // after the request) reaches MaxPageBytes, which the app holds every answer to.
    static constexpr qsizetype PageTextBudget = 256 * 1024;
    static constexpr qsizetype MaxPageBytes = FeedbackPageMaxBytes;

    Feedback(Database &database, BoardStaff staff);

    static QString createStatements();
    // Each request keeps its vote and comment counts, which triggers keep in step with the vote and comment rows
    // whatever removes them (a withdrawn vote, a deleted request, a deleted account).
    static QString countStatements();
    // Hands each procedure to `add` by name, and to `addText` those that write their answer's text themselves.
    void install(const std::function<void(const QString &, Procedure)> &add,
                 const std::function<void(const QString &, TextProcedure)> &addText);

    // Inside the caller's transaction: the user's votes, comments, requests (with what hangs on them) and staff row.
    void removeUser(const QString &userId);
    void pruneLimits();

private:
    struct Staffing
    {
        bool admin = false;
        bool team = false;
    };

    // The caller's place on the staff, from the address their account holds now. Only reads: the board's reads take
    // no write lock.
    Staffing staffing(const Caller &caller);

    QJsonObject post(const QString &postId, const QString &userId);
    // The answer of feedback_board: one page of the view's requests written as text straight from their rows.
    QByteArray boardText(const Caller &caller, const QJsonObject &arguments);
    // The answer of feedback_post: the request and one page of its comments, written the same way.
    QByteArray postText(const Caller &caller, const QJsonObject &arguments);
    QJsonObject comment(const QString &commentId, const QString &userId);
    // The lower-case id of an existing request, from argument `key`; 400 for bad text, 404 when there is none.
    QString existingPost(const QJsonObject &arguments, const QString &key);
    void checkLimit(RateLimiter &limiter, const Caller &caller, const QString &what);

    Database &m_db;
    QSet<QString> m_admins;  // normalised addresses
    QSet<QString> m_team;    // normalised addresses, the admins' too
    QString m_teamAddresses; // m_team as a JSON array, for the comments' badge
    RateLimiter m_posts{PostLimit, LimitWindow};
    RateLimiter m_comments{CommentLimit, LimitWindow};
    RateLimiter m_votes{VoteLimit, LimitWindow};
};

} // namespace tandro::service
