// Rollover: the rule record that says where an overdue, unfinished task lands (or that it stays overdue), its two
// sentences, and `rolloverMoves`, the one computation of the moves that both the app and the local service run.
#pragma once

#include "model/DayCalendar.h"
#include "model/TaskItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <set>

namespace tandro {

// Days are numbered 1 = Monday … 7 = Sunday.
using WeekdaySet = std::set<int>;

// {6, 7} and {1, 2, 3, 4, 5}.
const WeekdaySet &weekendDays();
const WeekdaySet &workdays();

// "Monday" … "Sunday": day n at index n − 1.
const QStringList &weekdayNames();

// A rule for chosen projects (`projectIds`), for tasks without a project (`noProject`), or, with neither, for every
// task. Decoding: "id" is required; every other key may be missing or null (its default), but a present value that
// does not decode throws DecodeError. Encoding writes all five keys, project ids in lower case, days ascending.
struct RolloverRule
{
    QUuid id;
    QList<QUuid> projectIds;
    bool noProject = false;
    WeekdaySet skipDays;
    bool staysOverdue = false;

    // Project ids compare in order, skip days as sets.
    bool operator==(const RolloverRule &) const = default;

    bool isForEveryTask() const { return projectIds.isEmpty() && !noProject; }

    // The short text under the rule's row ("Skips the weekend", "Skips Mon, Wed, Fri", …).
    QString summary() const;
    // One sentence on what happens to a task under the rule.
    QString explanation() const;

    static RolloverRule fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
};

size_t qHash(const RolloverRule &rule, size_t seed = 0);

// One task moved to a new due day: the start of the landing day in the calendar that was passed.
struct RolloverMove
{
    QUuid taskId;
    QDateTime date;

    bool operator==(const RolloverMove &) const = default;
};

// The moves of the overdue, unfinished tasks, in the order of `tasks`. A task moves when it is not done, its due day
// parses (through the day cache, in the current zone) and starts before the day of `now` in `calendar`. Its rule is
// the first that names its project (the first with `noProject` for a task without one), else the first rule for every
// task, else none; a rule that keeps tasks overdue moves nothing. The landing day is today, stepped past the rule's
// skip days when it skips at most six. A caller that knows only the day (the local service's "today") passes the
// start of that day as `now`. Pure apart from the shared day cache; never fails; any thread.
QList<RolloverMove> rolloverMoves(const QList<TaskItem> &tasks, const QList<RolloverRule> &rules, const QDateTime &now,
                                  const DayCalendar &calendar);

} // namespace tandro
