// Reads and writes of the REST tables for one user: row security, column rules, value conversion, delete effects
// and the change events every committed write produces. Lives on the service's worker thread.
#pragma once

#include "service/Database.h"
#include "service/RestQuery.h"
#include "service/Schema.h"
#include "service/Timestamp.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tandro::service {

// Tables that more than one part of the service reads or writes by name.
inline constexpr QLatin1StringView RoutesTable("webhooks");
inline constexpr QLatin1StringView DispatchesTable("delegate_dispatches");

// Who asks: the user of a verified access token, or nobody (the publishable key alone).
struct Caller
{
    QString userId;    // canonical lower case; empty for the publishable key alone
    QString sessionId; // empty for the publishable key alone
    QString email;
    qint64 expiresAt = 0; // the token's exp, Unix seconds

    bool isAnonymous() const { return userId.isEmpty(); }
};

// One committed row change, as realtime sends it.
struct ChangeEvent
{
    enum class Type { insert, update, remove };
    QString table;
    Type type = Type::insert;
    QString userId;        // the row's owner; empty for rows without one
    QJsonObject record;    // the new row (insert, update), readable columns only
    QJsonObject oldRecord; // the old row (update, delete), readable columns only
    Micros commitTime = 0;
};

QString changeTypeWord(ChangeEvent::Type type); // "INSERT", "UPDATE", "DELETE"

// Compact JSON text of any value, scalars too ("5", "true", "\"a\""): how JSON columns are stored.
QString jsonText(const QJsonValue &value);
// A text column's value: null when the text is empty.
QJsonValue textOrNull(const QString &text);

class Rows
{
public:
    using Publisher = std::function<void(const std::vector<ChangeEvent> &)>;
    // Runs inside the write's transaction after rows of `table` were deleted; may write more rows (cascades).
    using DeleteEffect = std::function<void(Rows &, const QString &userId, const std::vector<QJsonObject> &deleted)>;

    Rows(Database &database, Publisher publisher);

    // Reads the caller's rows: every readable column of each row, in `order` (nulls last unless asked otherwise,
    // then insertion order). Throws RestError for unknown columns (42703) and bad values.
    std::vector<QJsonObject> select(const Table &table, const Caller &caller, const FilterNode &where,
                                    const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset);
    qint64 count(const Table &table, const Caller &caller, const FilterNode &where);

    // One key of an answer object and the table column (its index) that fills it.
    struct AnswerKey
    {
        QString key;
        int column = 0;
    };
    // select() written straight to JSON text: an array of objects with `keys` (in that order), made from the
    // stored values without building objects on the way, as plain reads answer. Same rules and refusals as
    // select(); `rowCount` gets the number of rows.
    QByteArray selectJson(const Table &table, const Caller &caller, const FilterNode &where,
                          const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset,
                          const std::vector<AnswerKey> &keys, qint64 *rowCount);

    enum class Resolution { none, merge, ignore };
    struct InsertResult
    {
        std::vector<QJsonObject> rows; // inserted or merged rows, in request order (ignored ones left out)
        int inserted = 0;
    };
    // Client inserts and upserts. `columns` limits the keys taken from each object. Throws RestError.
    InsertResult insert(const Table &table, const Caller &caller, const std::vector<QJsonObject> &objects,
                        const std::optional<QStringList> &columns, Resolution resolution,
                        const QStringList &onConflict);
    // Client update of every matching row; the filter is part of the same atomic statement, so a guarded update
    // (status=eq.queued) changes a row at most once however many callers race.
    std::vector<QJsonObject> update(const Table &table, const Caller &caller, const FilterNode &where,
                                    const QJsonObject &patch);
    std::vector<QJsonObject> remove(const Table &table, const Caller &caller, const FilterNode &where);

    // Server-side reads and writes for `userId`, free of the client column rules (procedures, cascades, the agent
    // API). Values are still typed and checked; serverSelect answers write-only columns too, so its rows must not
    // be handed to a client as they are.
    QJsonObject serverInsert(const QString &tableName, const QString &userId, const QJsonObject &values);
    std::vector<QJsonObject> serverUpdate(const QString &tableName, const QString &userId, const FilterNode &where,
                                          const QJsonObject &values);
    std::vector<QJsonObject> serverRemove(const QString &tableName, const QString &userId, const FilterNode &where);
    std::vector<QJsonObject> serverSelect(const QString &tableName, const QString &userId, const FilterNode &where);

    // Runs `work` as one transaction; the change events of every write inside it are published after the commit,
    // in commit order, or dropped when it fails. Writes outside such a scope each get one of their own.
    void write(const std::function<void()> &work);

    void setDeleteEffect(const QString &tableName, DeleteEffect effect);
    // Runs inside the write's transaction after each insert or update of a row of `table` (run events that follow
    // dispatch changes, notifications that follow activity); may write more rows. Throwing undoes the whole write.
    using ChangeEffect = std::function<void(Rows &, const ChangeEvent &)>;
    void setChangeEffect(const QString &tableName, ChangeEffect effect);

    // Helpers to build server-side filters.
    static FilterNode equals(const QString &column, const QString &value);
    static FilterNode in(const QString &column, const QStringList &values);
    static FilterNode isNull(const QString &column);
    static FilterNode allOf(std::vector<FilterNode> conditions);

    // Value conversion shared with procedures and realtime.
    static QJsonValue answerValue(const Column &column, const QVariant &stored);

private:
    struct Stored
    {
        qint64 rowid = 0;
        std::vector<QVariant> values; // one per table column
    };

    // The statement of selectStored and selectJson: rowid, then every column of the table.
    static QString selectSql(const Table &table, const QString &userId, const FilterNode &where,
                             const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset,
                             bool allowHidden, SqlValues &values);
    std::vector<Stored> selectStored(const Table &table, const QString &userId, const FilterNode &where,
                                     const std::vector<OrderItem> &order, std::optional<qint64> limit, qint64 offset,
                                     bool allowHidden);
    QJsonObject fullJson(const Table &table, const Stored &row) const;   // every column, hidden ones too
    QJsonObject answerJson(const Table &table, const Stored &row) const; // readable columns only
    QVariant storedValue(const Table &table, const Column &column, const QJsonValue &value) const;
    QVariant defaultValue(const Column &column, Micros now) const;
    void checkRow(const Table &table, const Stored &row) const;
    void insertStored(const Table &table, Stored &row);
    void updateStored(const Table &table, const Stored &row);
    std::vector<QJsonObject> updateRows(const Table &table, const QString &userId, const FilterNode &where,
                                        const QJsonObject &patch, bool asServer, const Caller *caller);
    std::vector<QJsonObject> removeRows(const Table &table, const QString &userId, const FilterNode &where);
    void record(const Table &table, ChangeEvent::Type type, const QString &userId, const QJsonObject &record,
                const QJsonObject &oldRecord);
    Micros writeTime();

    Database &m_db;
    Publisher m_publish;
    QHash<QString, DeleteEffect> m_deleteEffects;
    QHash<QString, ChangeEffect> m_changeEffects;
    std::vector<ChangeEvent> m_pending;
    int m_writeDepth = 0;
    Micros m_writeTime = 0;
    QByteArray m_answerBuffer; // the memory of the last selectJson() answer, reused once it has been sent
};

} // namespace tandro::service
