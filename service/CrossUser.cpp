// Fixed statements across accounts.
#include "service/CrossUser.h"

#include "service/Database.h"

namespace tandro::service {

// Looks rows up across all accounts with fixed SELECT statements and hands back ids paired with
// the user who owns them, so a caller holding only a key hash, a row id or the current time learns
// which account to work in. Single lookups answer nullopt when no row matches; the batch queries
// answer at most `limit` entries, or an empty list. Nothing here writes, so the same rows come
// back until something else changes them.
CrossUser::CrossUser(Database &database)
    : m_db(database)
{}

std::optional<CrossUser::RowOwner> CrossUser::agentKeyByHash(const QString &keyHash) const
{
    const auto rows =
        m_db.query(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"agent_keys\" WHERE \"key_hash\" = ?"), {keyHash});
    if (rows.empty()) {
        return std::nullopt;
    }
    return RowOwner{rows.front()[0].toString(), rows.front()[1].toString()};
}

std::optional<CrossUser::RowOwner> CrossUser::attachmentById(const QString &id) const
{
    const auto rows =
        m_db.query(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"task_attachments\" WHERE \"id\" = ?"), {id});
    if (rows.empty()) {
        return std::nullopt;
    }
    return RowOwner{rows.front()[0].toString(), rows.front()[1].toString()};
}

// The cut-off is inclusive. A waiting send is held only while its task and blocker both exist
// under the same user and the blocker isn't done; if either row is gone, NOT EXISTS holds and the
// send is due.
std::vector<CrossUser::RowOwner> CrossUser::dueSends(Micros now, int limit) const
{
    // Sends still waiting for a blocker that isn't done are left out here, so however many wait, they never hold
    // up the sends behind them.
    return owners(QStringLiteral("SELECT s.\"id\", s.\"user_id\" FROM \"scheduled_delegations\" s WHERE s.\"status\" = "
                                 "'pending' AND s.\"send_at\" <= ? AND (s.\"wait_for_blocker\" = 0 OR NOT EXISTS ("
                                 "SELECT 1 FROM \"tasks\" t JOIN \"tasks\" b ON b.\"user_id\" = t.\"user_id\" AND "
                                 "b.\"id\" = t.\"blocked_by\" WHERE t.\"user_id\" = s.\"user_id\" AND t.\"id\" = "
                                 "s.\"task_id\" AND b.\"status\" <> 'done')) ORDER BY s.\"send_at\", s.rowid LIMIT ?"),
                  storedTimestamp(now), limit);
}

// Takes no instant, so it can't go through owners(), which binds one before the limit.
std::vector<CrossUser::RowOwner> CrossUser::sendsUnderWay(int limit) const
{
    std::vector<RowOwner> result;
    for (const SqlRow &row :
         m_db.query(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"scheduled_delegations\" WHERE "
                                   "\"status\" = 'sending' ORDER BY rowid LIMIT ?"),
                    {qint64(limit)})) {
        result.push_back(RowOwner{row[0].toString(), row[1].toString()});
    }
    return result;
}

std::vector<CrossUser::RowOwner> CrossUser::expiredDispatches(Micros now, int limit) const
{
    return owners(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"delegate_dispatches\" WHERE \"status\" = "
                                 "'queued' AND \"expires_at\" <= ? ORDER BY \"expires_at\", rowid LIMIT ?"),
                  storedTimestamp(now), limit);
}

// UNION drops duplicates, so an owner with five objects and two tickets is one entry and `limit`
// counts owners, not rows. Without an ORDER BY, which owners fill a short batch is unspecified.
QStringList CrossUser::ownersWithoutAccount(int limit) const
{
    QStringList result;
    for (const SqlRow &row :
         m_db.query(QStringLiteral("SELECT owner FROM (SELECT owner FROM storage_objects UNION SELECT user_id FROM "
                                   "upload_tickets) WHERE owner NOT IN (SELECT id FROM auth_users) LIMIT ?"),
                    {qint64(limit)})) {
        result.append(row[0].toString());
    }
    return result;
}

// `sql` must select the id first and the user second, and hold exactly two placeholders: the
// instant, then the limit.
std::vector<CrossUser::RowOwner> CrossUser::owners(const QString &sql, const QString &instant, int limit) const
{
    std::vector<RowOwner> result;
    for (const SqlRow &row : m_db.query(sql, {instant, qint64(limit)})) {
        result.push_back(RowOwner{row[0].toString(), row[1].toString()});
    }
    return result;
}

} // namespace tandro::service
