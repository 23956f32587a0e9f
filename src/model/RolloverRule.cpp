// Rollover rules: JSON form, sentences and the moves of overdue tasks.
#include "model/RolloverRule.h"

#include "model/BackendDates.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QHashFunctions>
#include <QJsonArray>

#include <cmath>
#include <limits>

namespace tandro {
namespace {

constexpr QLatin1StringView KeyProjectIds("project_ids");
constexpr QLatin1StringView KeyNoProject("no_project");
constexpr QLatin1StringView KeySkipDays("skip_days");
constexpr QLatin1StringView KeyStaysOverdue("stays_overdue");

constexpr int DaysInWeek = 7;

// Days count from 1 for Monday while the name list counts from 0. A number outside 1 to 7 gives an
// empty string instead of an index out of range.
QString nameOf(int day)
{
    return day >= 1 && day <= DaysInWeek ? weekdayNames().at(day - 1) : QString();
}

QString everyDaySentence()
{
    return QStringLiteral("Left undone, a task moves to the next day \u2014 every day.");
}

int previousDay(int day)
{
    return day == 1 ? DaysInWeek : day - 1;
}

int nextDay(int day)
{
    return day == DaysInWeek ? 1 : day + 1;
}

// A missing array means no projects, but a single element that is not a UUID string throws, so the
// whole rule fails to decode and no partial list is returned.
QList<QUuid> decodeProjectIds(const QJsonObject &json)
{
    QList<QUuid> ids;
    const std::optional<QJsonArray> array = json::optionalArray(json, KeyProjectIds);
    if (!array) {
        return ids;
    }
    ids.reserve(array->size());
    for (const QJsonValue &element : *array) {
        if (!element.isString()) {
            throw json::typeMismatch(KeyProjectIds, QLatin1StringView("an array of UUID strings"));
        }
        const std::optional<QUuid> id = parseUuid(element.toString());
        if (!id) {
            throw json::invalidUuid(KeyProjectIds);
        }
        ids.append(*id);
    }
    return ids;
}

WeekdaySet decodeSkipDays(const QJsonObject &json)
{
    WeekdaySet days;
    const std::optional<QJsonArray> array = json::optionalArray(json, KeySkipDays);
    if (!array) {
        return days;
    }
    for (const QJsonValue &element : *array) {
        // Elements that are not numbers become NaN, so the one check below turns them away too. 6
        // and 6.0 pass, 6.5 does not. The range test has to come before the cast, because
        // converting a double that does not fit an int is undefined.
        const double number = element.isDouble() ? element.toDouble() : std::nan("");
        if (!std::isfinite(number) || std::floor(number) != number || number < std::numeric_limits<int>::min() ||
            number > std::numeric_limits<int>::max()) {
            throw json::typeMismatch(KeySkipDays, QLatin1StringView("an array of whole numbers"));
        }
        days.insert(static_cast<int>(number));
    }
    return days;
}

// The rule that decides a task's move: one aimed at the task's project (or at tasks without one) wins over one for
// every task; within each kind the first in the list wins.
const RolloverRule *ruleFor(const TaskItem &task, const QList<RolloverRule> &rules)
{
    for (const RolloverRule &rule : rules) {
        const bool aimed = task.projectId ? rule.projectIds.contains(*task.projectId) : rule.noProject;
        if (aimed) {
            return &rule;
        }
    }
    for (const RolloverRule &rule : rules) {
        if (rule.isForEveryTask()) {
            return &rule;
        }
    }
    // No rule is a normal outcome: rolloverMoves then moves the task to today without skipping any
    // day. A non-null result points into the caller's list and holds only while that list is
    // unchanged.
    return nullptr;
}

} // namespace

const WeekdaySet &weekendDays()
{
    static const WeekdaySet days{6, 7};
    return days;
}

const WeekdaySet &workdays()
{
    static const WeekdaySet days{1, 2, 3, 4, 5};
    return days;
}

const QStringList &weekdayNames()
{
    static const QStringList names{
        QStringLiteral("Monday"), QStringLiteral("Tuesday"),  QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
        QStringLiteral("Friday"), QStringLiteral("Saturday"), QStringLiteral("Sunday"),
    };
    return names;
}

QString RolloverRule::summary() const
{
    // Tested first because staysOverdue overrides the skipped days, here as in explanation() and
    // rolloverMoves().
    if (staysOverdue) {
        return QStringLiteral("Stays overdue");
    }
    // Skipping all seven days would leave nowhere to land, so a full set reads the same as an
    // empty one; rolloverMoves treats it that way too.
    if (skipDays.empty() || skipDays.size() == DaysInWeek) {
        return QStringLiteral("Moves to the next day");
    }
    if (skipDays == weekendDays()) {
        return QStringLiteral("Skips the weekend");
    }
    if (skipDays == workdays()) {
        return QStringLiteral("Skips weekdays");
    }
    QStringList names;
    // Walking the days from 1 to 7 lists them from Monday on, so a set of 1 and 3 gives "Skips
    // Mon, Wed".
    for (int day = 1; day <= DaysInWeek; ++day) {
        if (skipDays.contains(day)) {
            names.append(nameOf(day).left(3));
        }
    }
    return QStringLiteral("Skips ") + names.join(QStringLiteral(", "));
}

QString RolloverRule::explanation() const
{
    if (staysOverdue) {
        return QStringLiteral("These tasks keep their day and turn red, as they would with roll over off.");
    }
    if (skipDays.size() > DaysInWeek - 1) {
        return everyDaySentence();
    }
    for (int day = 1; day <= DaysInWeek; ++day) {
        // Looks for a skipped day whose previous day is not skipped, which is where a run begins.
        // For 7 and 1, Monday is passed over because Sunday precedes it; the run starts at 7,
        // landing goes on to 1 and then 2, and the sentence tells of Saturday and Tuesday.
        if (!skipDays.contains(day) || skipDays.contains(previousDay(day))) {
            continue;
        }
        // Only the first run of skipped days is told; the sentence would get long for a scattered set.
        int landing = day;
        for (int step = 0; step < DaysInWeek && skipDays.contains(landing); ++step) {
            landing = nextDay(landing);
        }
        return QStringLiteral("Left undone on ") + nameOf(previousDay(day)) +
               QStringLiteral(", a task moves straight to ") + nameOf(landing) + QStringLiteral(".");
    }
    // Reached when no day from 1 to 7 is skipped.
    return everyDaySentence();
}

RolloverRule RolloverRule::fromJson(const QJsonObject &json)
{
    RolloverRule rule;
    // The id is the one required field. A missing flag reads as false and a missing array as
    // empty, so a rule holding just an id decodes.
    rule.id = json::requiredUuid(json, KeyId);
    rule.projectIds = decodeProjectIds(json);
    rule.noProject = json::optionalBool(json, KeyNoProject).value_or(false);
    rule.skipDays = decodeSkipDays(json);
    rule.staysOverdue = json::optionalBool(json, KeyStaysOverdue).value_or(false);
    return rule;
}

QJsonObject RolloverRule::toJson() const
{
    QJsonArray projects;
    for (const QUuid &projectId : projectIds) {
        // The backend compares these ids as text with its lower-case project ids.
        projects.append(uuidTextLower(projectId));
    }
    QJsonArray days;
    for (const int day : skipDays) {
        days.append(day);
    }
    QJsonObject json;
    json.insert(KeyId, uuidText(id));
    json.insert(KeyProjectIds, projects);
    json.insert(KeyNoProject, noProject);
    json.insert(KeySkipDays, days);
    json.insert(KeyStaysOverdue, staysOverdue);
    return json;
}

// Equal rules must hash equal, so a field may be added here only if the comparison of rules covers
// it as well.
size_t qHash(const RolloverRule &rule, size_t seed)
{
    return qHashMulti(seed, rule.id, rule.projectIds, rule.noProject,
                      qHashRange(rule.skipDays.cbegin(), rule.skipDays.cend()), rule.staysOverdue);
}

// Only reports the moves; the tasks themselves are not changed.
QList<RolloverMove> rolloverMoves(const QList<TaskItem> &tasks, const QList<RolloverRule> &rules, const QDateTime &now,
                                  const DayCalendar &calendar)
{
    QList<RolloverMove> moves;
    const QDateTime today = calendar.startOfDay(now);
    if (!today.isValid()) {
        return moves;
    }
    for (const TaskItem &task : tasks) {
        if (task.status == TaskStatus::done || !task.dueDate) {
            continue;
        }
        const std::optional<QDateTime> due = parseDayString(*task.dueDate);
        // Both sides are starts of days, so a task due today is not overdue at any hour. A due
        // text that does not parse leaves the task where it is.
        if (!due || !(calendar.startOfDay(*due) < today)) {
            continue;
        }
        const RolloverRule *rule = ruleFor(task, rules);
        if (rule && rule->staysOverdue) {
            continue;
        }
        // The search starts from today, not from the old due day: a task due on Monday and found
        // on Wednesday lands on Wednesday when no rule skips it.
        QDateTime landing = today;
        if (rule && rule->skipDays.size() <= DaysInWeek - 1) {
            // With 6 and 7 skipped and today a 6, landing passes 6 and 7 and stops at 1, two days
            // on. The step limit also ends the loop when the calendar cannot give a next day and
            // landing stays put.
            for (int step = 0; step < DaysInWeek; ++step) {
                if (!rule->skipDays.contains(calendar.weekday(landing))) {
                    break;
                }
                if (const std::optional<QDateTime> next = calendar.startOfDayAdding(landing, 1)) {
                    landing = *next;
                }
            }
        }
        moves.append(RolloverMove{task.id, landing});
    }
    return moves;
}

} // namespace tandro
