// The procedures: rollover with the app's own rule, the onboarding flag, and the feature-request board.
#include "service/Procedures.h"

#include "service/Database.h"
#include "service/RestError.h"
#include "service/Timestamp.h"

#include "model/BackendDates.h"
#include "model/DayCalendar.h"
#include "model/RolloverRule.h"
#include "model/TaskItem.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <QJsonArray>

namespace tandro::service {
namespace {

// Keeps the table of named remote procedures and runs them for a signed-in caller. The constructor
// fills two tables, one for procedures that answer a JSON value and one for those that write their
// JSON text themselves; call and callText look a name up, turn away anonymous callers and run the
// handler. Task rollover and the onboarding flag are done here, while the Feedback member
// registers its own procedures through the same two tables. Failures travel as thrown RestError
// objects.
RestError needsSignIn()
{
    return RestError(401, QStringLiteral("42501"), QStringLiteral("Sign in to use this function."));
}

// A procedure argument naming a user must name the caller, in whichever case it was written.
void requireSelf(const Caller &caller, const QJsonObject &arguments)
{
    // A missing or non-text argument reads as an empty string. The parsed id is written out in
    // lower case before the comparison, since the caller's id is kept in that form.
    const auto named = parseUuid(arguments.value(QStringLiteral("p_user_id")).toString());
    if (!named || uuidTextLower(*named) != caller.userId) {
        throw RestError(403, QStringLiteral("42501"), QStringLiteral("You can only use this for your own account."));
    }
}

} // namespace

Procedures::Procedures(Database &database, Rows &rows, BoardStaff boardStaff)
    : m_db(database)
    , m_rows(rows)
    , m_feedback(database, std::move(boardStaff))
{
    // Feedback registers first, so a procedure added below under the same name would replace its
    // one. The stored handlers capture this, so the object must stay at the address where it was
    // built.
    m_feedback.install([this](const QString &name, Procedure procedure) { add(name, std::move(procedure)); },
                       [this](const QString &name, TextProcedure procedure) { addText(name, std::move(procedure)); });
    add(QStringLiteral("roll_over_my_tasks"), [this](const Caller &caller, const QJsonObject &arguments) {
        const QString today = arguments.value(QStringLiteral("today")).toString();
        // rollOverTasks parses the day with a fixed yyyy-MM-dd pattern and doesn't check it again,
        // so text in another form has to be stopped here.
        if (!isDayText(today)) {
            throw rest::invalidInput(QStringLiteral("date"), arguments.value(QStringLiteral("today")).toString());
        }
        return QJsonValue(QJsonObject{{QStringLiteral("moved"), rollOverTasks(caller.userId, today)}});
    });
    add(QStringLiteral("onboarding_status"), [this](const Caller &caller, const QJsonObject &arguments) {
        requireSelf(caller, arguments);
        // The row's presence is the flag: a user with no row has not completed onboarding.
        const auto rows = m_db.query(QStringLiteral("SELECT 1 FROM onboarding WHERE user_id = ?"), {caller.userId});
        return QJsonValue(QJsonObject{{QStringLiteral("completed"), !rows.empty()}});
    });
    add(QStringLiteral("complete_onboarding"), [this](const Caller &caller, const QJsonObject &arguments) {
        requireSelf(caller, arguments);
        // user_id is the primary key, so a repeated call is ignored and the time of the first
        // completion stays.
        m_db.execute(QStringLiteral("INSERT OR IGNORE INTO onboarding (user_id, completed_at) VALUES (?, ?)"),
                     {caller.userId, storedTimestamp(nowMicros())});
        return QJsonValue(QJsonValue::Undefined);
    });
}

QString Procedures::createStatements()
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS onboarding (user_id TEXT PRIMARY KEY, "
                          "completed_at TEXT NOT NULL) STRICT;\n") +
           Feedback::createStatements();
}

void Procedures::add(const QString &name, Procedure procedure)
{
    m_procedures.insert(name, std::move(procedure));
}

void Procedures::addText(const QString &name, TextProcedure procedure)
{
    m_textProcedures.insert(name, std::move(procedure));
}

namespace {

// Words the error as a missing database function, listing the argument names the caller sent:
// arguments b and a give "public.name(a, b)", as a JSON object yields its keys sorted.
RestError unknownProcedure(const QString &name, const QJsonObject &arguments)
{
    QStringList argumentNames = arguments.keys();
    return RestError(404, QStringLiteral("PGRST202"),
                     QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                         .arg(name, argumentNames.join(QStringLiteral(", "))),
                     QStringLiteral("Searched for the function public.%1 with the given parameter names.").arg(name),
                     QJsonValue::Null);
}

} // namespace

QJsonValue Procedures::call(const QString &name, const Caller &caller, const QJsonObject &arguments) const
{
    const auto it = m_procedures.constFind(name);
    // The name is looked up before the sign-in check, so an anonymous caller gets 404 for an
    // unknown name and 401 for a known one. Handlers can count on a signed-in caller.
    if (it == m_procedures.constEnd()) {
        throw unknownProcedure(name, arguments);
    }
    if (caller.isAnonymous()) {
        throw needsSignIn();
    }
    return (*it)(caller, arguments);
}

QByteArray Procedures::callText(const QString &name, const Caller &caller, const QJsonObject &arguments) const
{
    // Searches the text table alone: a procedure that answers a JSON value is unknown here, so
    // callers choose between the two by answersText.
    const auto it = m_textProcedures.constFind(name);
    if (it == m_textProcedures.constEnd()) {
        throw unknownProcedure(name, arguments);
    }
    if (caller.isAnonymous()) {
        throw needsSignIn();
    }
    return (*it)(caller, arguments);
}

int Procedures::rollOverTasks(const QString &userId, const QString &today)
{
    int moved = 0;
    m_rows.write([&] {
        const auto settings = m_rows.serverSelect(QStringLiteral("user_settings"), userId, FilterNode());
        // A user without a settings row is treated as having rollover off. This return leaves only
        // the lambda, so the method then answers 0.
        if (settings.empty() || !settings.front().value(QStringLiteral("rollover")).toBool()) {
            return;
        }
        // All rules are read before any task is touched. One unreadable rule stops the whole
        // rollover, since leaving it out could move tasks that it was meant to govern.
        QList<RolloverRule> rules;
        try {
            for (const QJsonValue &rule : settings.front().value(QStringLiteral("rollover_rules")).toArray()) {
                rules.append(RolloverRule::fromJson(rule.toObject()));
            }
        } catch (const DecodeError &error) {
            throw RestError(400, QStringLiteral("P0001"),
                            QStringLiteral("Your rollover rules can't be read, so nothing moved."), error.message());
        }
        QList<TaskItem> tasks;
        for (const QJsonObject &row : m_rows.serverSelect(QStringLiteral("tasks"), userId, FilterNode())) {
            if (row.value(QStringLiteral("due_date")).isNull() ||
                row.value(QStringLiteral("status")).toString() == u"done") {
                continue;
            }
            try {
                tasks.append(TaskItem::fromJson(row));
            } catch (const DecodeError &) {
                continue; // a row the app itself could not read is one it would not move either
            }
        }
        // Judge "today" in the process's zone, the same zone the day texts are parsed in, so the caller's day
        // comes out unchanged whatever zone that is.
        const DayCalendar calendar = DayCalendar::current();
        // The rule works on a moment, so the day text becomes the start of that day. The result
        // goes back through dayOf of the same calendar, which keeps both conversions in one zone.
        const QDateTime now = calendar.startOfDay(QDate::fromString(today, QStringLiteral("yyyy-MM-dd")));
        for (const RolloverMove &move : rolloverMoves(tasks, rules, now, calendar)) {
            // Writes only the due date, matched on both user and task id; the other fields keep
            // their values.
            m_rows.serverUpdate(QStringLiteral("tasks"), userId,
                                Rows::equals(QStringLiteral("id"), uuidTextLower(move.taskId)),
                                QJsonObject{{QStringLiteral("due_date"), formatDay(calendar.dayOf(move.date))}});
            ++moved;
        }
    });
    return moved;
}

void Procedures::removeUser(const QString &userId)
{
    m_db.execute(QStringLiteral("DELETE FROM onboarding WHERE user_id = ?"), {userId});
    m_feedback.removeUser(userId);
}

void Procedures::pruneLimits()
{
    m_feedback.pruneLimits();
}

} // namespace tandro::service
