// The remote procedures under /rest/v1/rpc: each takes the caller and a JSON object of named arguments and answers
// a JSON value (undefined for none). Procedures throw RestError with a sentence as the message.
#pragma once

#include "service/Feedback.h"
#include "service/Rows.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace tandro::service {

class Database;

class Procedures
{
public:
    using Procedure = std::function<QJsonValue(const Caller &caller, const QJsonObject &arguments)>;
    // One that writes its answer's JSON text itself, for answers too long to build as JSON values first.
    using TextProcedure = std::function<QByteArray(const Caller &caller, const QJsonObject &arguments)>;

    Procedures(Database &database, Rows &rows, BoardStaff boardStaff = {});

    // Tables only procedures reach (idempotent).
    static QString createStatements();

    bool contains(const QString &name) const { return m_procedures.contains(name) || m_textProcedures.contains(name); }
    // Whether `name` answers with text of its own (callText) rather than a JSON value (call).
    bool answersText(const QString &name) const { return m_textProcedures.contains(name); }
    // Throws RestError: PGRST202 for an unknown name, 42501 without a signed-in caller, and the procedure's own.
    QJsonValue call(const QString &name, const Caller &caller, const QJsonObject &arguments) const;
    QByteArray callText(const QString &name, const Caller &caller, const QJsonObject &arguments) const;
    // roll_over_my_tasks: moves the caller's overdue, unfinished tasks by the app's own rule when their settings
    // have rollover on. Returns how many moved.
    int rollOverTasks(const QString &userId, const QString &today);

    // Forgets what the procedures keep of a user (the account is being deleted), inside the caller's transaction.
    void removeUser(const QString &userId);
    // Forgets the per-user limits of callers with nothing left inside their windows.
    void pruneLimits();

private:
    // The constructor registers every procedure here; a name given twice keeps the later one.
    void add(const QString &name, Procedure procedure);
    void addText(const QString &name, TextProcedure procedure);

    Database &m_db;
    Rows &m_rows;
    Feedback m_feedback;
    QHash<QString, Procedure> m_procedures;
    QHash<QString, TextProcedure> m_textProcedures;
};

} // namespace tandro::service
