// Analytics: the completion statistics behind the analytics screen (totals, the heat map's weeks, the last 14 days,
// streaks, the busiest day, contributors, projects and weekdays), computed in one pure call over the Store's tasks,
// completion log and projects, and the calendar value that call reads its day, week and weekday rules from.
#pragma once

#include "model/Activity.h"
#include "model/DayCalendar.h"
#include "model/Project.h"
#include "model/TaskItem.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tandro {

// Weekdays here run from Sunday = 1 to Saturday = 7, while Qt and the day rules of the rollover count Monday = 1 to
// Sunday = 7; these two are the only places that cross between the numberings.
int sundayBasedWeekday(int mondayBased);
int mondayBasedWeekday(int sundayBased);

// The user's calendar as the statistics see it: the zone whose days count, the locale's first weekday and the
// weekday and month names. A plain value, safe to copy and to use from any thread.
struct AnalyticsCalendar
{
    DayCalendar days{QTimeZone::utc()};
    int firstWeekday = 1;                // Sunday = 1 … Saturday = 7
    QStringList veryShortWeekdaySymbols; // narrow standalone names, Sunday's first
    QStringList shortWeekdaySymbols;     // abbreviated names, Sunday's first
    QStringList abbreviatedMonthNames;   // standalone, January's first

    // The calendar of `locale` in `zone`.
    static AnalyticsCalendar make(const QTimeZone &zone, const QLocale &locale);
    // The user's current zone and locale, read from TimeContext at the moment of the call.
    static AnalyticsCalendar current();

    // The calendar day an instant falls on in the zone.
    QDate dayOf(const QDateTime &instant) const { return days.dayOf(instant); }
    // 1 = Sunday … 7 = Saturday.
    int weekday(QDate day) const;
    // The first day of the week that holds `day`: the first weekday on or before it; invalid for an invalid day.
    QDate startOfWeek(QDate day) const;
    // The abbreviated name of the day's month; empty for an invalid day.
    QString monthLabel(QDate day) const;
};

struct Analytics
{
    struct Completion
    {
        QUuid taskId;
        QString title;
        QDateTime at;
        bool isAgent = false;
        QString who; // "You", an agent's label, or "An agent"
        std::optional<QUuid> projectId;

        bool operator==(const Completion &) const = default;
    };

    // Days are calendar days in the calendar's zone; the instant a day starts is AnalyticsCalendar::days'
    // startOfDay of it.
    struct Day
    {
        QDate date;
        qint64 count = 0;
        int level = 0; // 0 to 4
        bool isFuture = false;

        bool operator==(const Day &) const = default;
    };

    struct Week
    {
        QDate start;
        QList<Day> days; // seven in date order, fewer only where the calendar cannot form a day
        std::optional<QString> monthLabel;

        bool operator==(const Week &) const = default;
    };

    struct DayBar
    {
        QDate date;
        qint64 you = 0;
        qint64 agents = 0;

        bool operator==(const DayBar &) const = default;
    };

    struct Contributor
    {
        QString name;
        bool isAgent = false;
        qint64 count = 0;
        double share = 0;

        // "you" for the user's row, "agent:" and the name for an agent's.
        QString identity() const;
        bool operator==(const Contributor &) const = default;
    };

    struct ProjectShare
    {
        QString id; // the project's id as upper-case UUID text, "none" or "other"
        QString name;
        ProjectColor color = ProjectColor::gray;
        qint64 count = 0;

        bool operator==(const ProjectShare &) const = default;
    };

    struct WeekdayShare
    {
        int weekday = 1; // Sunday = 1
        QString letter;
        qint64 count = 0;

        bool operator==(const WeekdayShare &) const = default;
    };

    QList<Completion> completions;        // newest first
    QMap<QDate, QList<Completion>> byDay; // days with completions only, newest first within a day
    QList<Week> weeks;                    // oldest first, 14 to 53, the last the current week
    QList<DayBar> recent;                 // the 14 days ending today, oldest first
    QList<Contributor> contributors;      // you, at most five agents, then "Other agents"
    QList<ProjectShare> projects;         // at most six and "Other"
    QList<WeekdayShare> weekdays;         // seven, from the calendar's first weekday
    qint64 total = 0;
    qint64 youTotal = 0;
    qint64 agentTotal = 0;
    qint64 thisWeek = 0;
    qint64 currentStreak = 0;
    qint64 longestStreak = 0;
    std::optional<Day> busiest;
    std::optional<QDate> since;

    bool operator==(const Analytics &) const = default;
};

size_t qHash(const Analytics::Completion &completion, size_t seed = 0);
size_t qHash(const Analytics::Day &day, size_t seed = 0);
size_t qHash(const Analytics::Week &week, size_t seed = 0);
size_t qHash(const Analytics::DayBar &bar, size_t seed = 0);
size_t qHash(const Analytics::Contributor &contributor, size_t seed = 0);
size_t qHash(const Analytics::ProjectShare &share, size_t seed = 0);
size_t qHash(const Analytics::WeekdayShare &share, size_t seed = 0);

// Pure: reads only its arguments, never fails. A task counts when it is done and carries a completion time; the
// newest "done" row of the log for it says whether an agent finished it, and a task without one counts as the
// user's.
Analytics buildAnalytics(const QList<TaskItem> &tasks, const QList<Activity> &log, const QList<Project> &projects,
                         const QDateTime &now, const AnalyticsCalendar &calendar);

// The heat intensity 0 to 4 of a day with `count` completions when the busiest day of the map has `max`.
int heatLevel(qint64 count, qint64 max);

} // namespace tandro
