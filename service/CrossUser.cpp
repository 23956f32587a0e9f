// Fixed statements across accounts.
#include "service/CrossUser.h"

#include "service/Database.h"

namespace tandro::service {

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

std::vector<CrossUser::RowOwner> CrossUser::dueSends(Micros now, int limit) const
{
    return owners(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"scheduled_delegations\" WHERE \"status\" = "
                                 "'pending' AND \"send_at\" <= ? ORDER BY \"send_at\", rowid LIMIT ?"),
                  storedTimestamp(now), limit);
}

std::vector<CrossUser::RowOwner> CrossUser::expiredDispatches(Micros now, int limit) const
{
    return owners(QStringLiteral("SELECT \"id\", \"user_id\" FROM \"delegate_dispatches\" WHERE \"status\" = "
                                 "'queued' AND \"expires_at\" <= ? ORDER BY \"expires_at\", rowid LIMIT ?"),
                  storedTimestamp(now), limit);
}

std::vector<CrossUser::RowOwner> CrossUser::owners(const QString &sql, const QString &instant, int limit) const
{
    std::vector<RowOwner> result;
    for (const SqlRow &row : m_db.query(sql, {instant, qint64(limit)})) {
        result.push_back(RowOwner{row[0].toString(), row[1].toString()});
    }
    return result;
}

} // namespace tandro::service
