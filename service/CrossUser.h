// The few lookups that must look across every account: an agent key found by the hash of the token a caller
// presents, scheduled sends that fell due, queued work whose day is up. Rows binds every statement to one user;
// these can't be, so they live here instead, apart from it: each is a fixed statement with bound values, none takes
// a table, a column or a filter from outside, and each answers only which rows to act on and whose they are. The
// action itself then goes through Rows for that owner, with its checks and change events. The request path (REST,
// procedures, realtime) is never handed this object; only the service's own passes and credential checks are.
// Lives on the service's worker thread.
#pragma once

#include "service/Timestamp.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandro::service {

class Database;

class CrossUser
{
public:
    explicit CrossUser(Database &database);

    // A row to act on and the account it belongs to (both ids in lower case).
    struct RowOwner
    {
        QString id;
        QString userId;

        bool operator==(const RowOwner &) const = default;
    };

    // The agent key whose stored hash (64 lower-case hex digits of SHA-256) is `keyHash`.
    std::optional<RowOwner> agentKeyByHash(const QString &keyHash) const;
    // The attachment `id` (lower case), whoever's it is: a hosted file's link names only the attachment.
    std::optional<RowOwner> attachmentById(const QString &id) const;
    // Pending scheduled sends whose send time is at or before `now` and that wait for no unfinished blocker,
    // earliest first, at most `limit`.
    std::vector<RowOwner> dueSends(Micros now, int limit) const;
    // Scheduled sends left "sending", at most `limit`: a send under way when the service stopped.
    std::vector<RowOwner> sendsUnderWay(int limit) const;
    // Queued dispatches whose expiry is at or before `now`, earliest first, at most `limit`.
    std::vector<RowOwner> expiredDispatches(Micros now, int limit) const;
    // Owners of stored objects or upload tickets whose account is gone, at most `limit`.
    QStringList ownersWithoutAccount(int limit) const;

private:
    std::vector<RowOwner> owners(const QString &sql, const QString &instant, int limit) const;

    Database &m_db;
};

} // namespace tandro::service
