// The feature-request board: requests, votes, comments and the team's statuses, shared by every account and
// reached only through its procedures. Answers carry the caller's own flags (voted, mine, team, is_admin) and never
// who wrote what.
#pragma once

#include "service/RateLimiter.h"
#include "service/Rows.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace tandro::service {

class Database;

// Who runs the board, by the e-mail address of their account.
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

    // The caller's place on the staff, written to the staff table so comments show the badge of who wrote them.
    Staffing staffing(const Caller &caller);
    // Matches the staff table to the options for every existing account.
    void syncStaff();

    QJsonObject post(const QString &postId, const QString &userId);
    // The answer of feedback_board: the view's requests written as text straight from their rows.
    QByteArray boardText(const Caller &caller, const QString &view);
    QJsonObject comment(const QString &commentId, const QString &userId);
    // The lower-case id of an existing request, from argument `key`; 400 for bad text, 404 when there is none.
    QString existingPost(const QJsonObject &arguments, const QString &key);
    void checkLimit(RateLimiter &limiter, const Caller &caller, const QString &what);

    Database &m_db;
    BoardStaff m_staff;
    RateLimiter m_posts{PostLimit, LimitWindow};
    RateLimiter m_comments{CommentLimit, LimitWindow};
    RateLimiter m_votes{VoteLimit, LimitWindow};
};

} // namespace tandro::service
