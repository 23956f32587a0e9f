// The completion statistics: attribution from the log, day buckets, the heat map's span and levels, streaks and the
// ranked breakdowns.
#include "analytics/Analytics.h"

#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace tandro {
namespace {

// Turns the done tasks, the change log and the projects into one Analytics value. buildAnalytics
// drives the work: attributions reduces the log to one row per task, completionsOf joins those
// rows to the tasks and sorts them newest first, and the day map filled from that list feeds the
// weeks, bars, streaks and busiest day. The sort has to come before the grouping, because the
// order inside a day and the ties in the rankings follow it. Nothing is kept between calls; zone,
// first weekday and names come from the calendar passed in.
constexpr int MinWeeks = 14;
// The two bounds clamp the number of heat map columns. A history that began this week still gets
// 14, and one of two years gets 53, so its oldest days are off the map while totals and streaks
// still count them.
constexpr int MaxWeeks = 53;
constexpr int RecentDays = 14;
// Agents or projects ranked below these limits are summed into one last row, so a list can be one
// row longer than its limit.
constexpr int MaxAgentRows = 5;
constexpr int MaxProjectRows = 6;

// Names tie-break by Unicode scalar values of their canonical composition: QString's own compare orders UTF-16 code
// units, which puts U+E000…U+FFFF after the characters beyond U+FFFF.
QList<uint> scalarKey(const QString &name)
{
    // Composing first gives the same key to é stored as one character or as e plus an accent.
    // UCS-4 then holds one number per character: U+1F600 sorts after U+FF01, where UTF-16 would
    // compare its first half, 0xD83D, and put it before.
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

// Count highest first, then name by scalar values; stable, so equal keys keep their order of arrival.
template <typename Row>
void sortByCountThenName(QList<Row> &rows)
{
    // Each key is worked out once here rather than in every comparison of the sort.
    std::vector<std::pair<QList<uint>, Row>> keyed;
    keyed.reserve(rows.size());
    for (Row &row : rows) {
        // std::move is only a cast, and the pair takes the row after both arguments are ready, so
        // the key is still read from an intact name.
        keyed.emplace_back(scalarKey(row.name), std::move(row));
    }
    // Equal keys do occur: two deleted projects share one name, and with equal counts they stay in
    // the order of their newest completions.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.count != b.second.count) {
            return a.second.count > b.second.count;
        }
        return a.first < b.first;
    });
    // The rows left here have been moved from, so they go before the sorted ones are appended.
    rows.clear();
    for (auto &entry : keyed) {
        rows.append(std::move(entry.second));
    }
}

// What the log says about the finish of one task. The time is kept only to compare with further
// rows of the same task.
struct Attribution
{
    QDateTime createdAt;
    bool isAgent = false;
    std::optional<QString> agentLabel;
};

// Keeps the newest "done" row per task, whatever the order of the log. The user's rows are kept as
// well: if an agent finished a task at 10:00 and the user finished it again at 12:00, the later
// row wins and the task counts as the user's.
QHash<QUuid, Attribution> attributions(const QList<Activity> &log)
{
    QHash<QUuid, Attribution> kept;
    kept.reserve(log.size());
    for (const Activity &row : log) {
        // A row that takes a task out of "done" is skipped and does not erase the kept one;
        // completionsOf checks the task's own status for that.
        if (row.entity != Activity::Entity::task || row.field != Activity::Field::status ||
            row.newValue != QLatin1StringView("done")) {
            continue;
        }
        auto it = kept.find(row.entityId);
        // Only a strictly later row replaces the kept one: of two rows at one time the first met decides.
        if (it != kept.end() && !(row.createdAt > it->createdAt)) {
            continue;
        }
        // QHash::insert overwrites the value of a key it already has, so this both adds the first
        // row and replaces an older one.
        kept.insert(row.entityId, Attribution{row.createdAt, row.actor == Activity::Actor::agent, row.agentLabel});
    }
    return kept;
}

// The calendar days of instants met newest first: neighbours mostly share a day, so the zone is asked once per day
// rather than once per instant.
class DayFinder
{
public:
    explicit DayFinder(const AnalyticsCalendar &calendar)
        : m_calendar(calendar)
    {}

    QDate dayOf(const QDateTime &instant)
    {
        // Bounds and instant are compared as epoch milliseconds, which makes a cache hit two
        // integer comparisons with no time zone work.
        const qint64 msecs = instant.toMSecsSinceEpoch();
        // The end is excluded, since midnight already belongs to the next day.
        if (m_day.isValid() && msecs >= m_startMsecs && msecs < m_endMsecs) {
            return m_day;
        }
        m_day = m_calendar.dayOf(instant);
        const QDateTime start = m_calendar.days.startOfDay(m_day);
        // The end is the start of the next day, not 24 hours on, so a day of 23 or 25 hours at a
        // clock change gets its true length.
        const QDateTime end = m_calendar.days.startOfDay(m_day.addDays(1));
        if (start.isValid() && end.isValid()) {
            m_startMsecs = start.toMSecsSinceEpoch();
            m_endMsecs = end.toMSecsSinceEpoch();
        } else {
            // Equal bounds make an empty range, so the next instant asks the calendar again
            // instead of matching bounds left from another day.
            m_startMsecs = m_endMsecs = 0;
        }
        return m_day;
    }

private:
    // Held by reference: the calendar must outlive the finder, as the argument of buildAnalytics
    // does.
    const AnalyticsCalendar &m_calendar;
    QDate m_day;
    qint64 m_startMsecs = 0;
    qint64 m_endMsecs = 0;
};

// Counts the agents' completions by name and puts the user first, whatever the ranking. A name is
// all that tells agents apart, so completions without a label share the row "An agent". The counts
// of the rows add up to `total`.
QList<Analytics::Contributor> contributorsOf(const QList<Analytics::Completion> &completions, qint64 total,
                                             qint64 youTotal)
{
    // Shares are of all completions, not of the agents' alone: 3 of 12 gives 0.25. The test avoids
    // a division by zero.
    const auto shareOf = [total](qint64 count) { return total > 0 ? double(count) / double(total) : 0.0; };
    QHash<QString, qsizetype> rowOfName;
    QList<Analytics::Contributor> agents;
    for (const Analytics::Completion &completion : completions) {
        if (!completion.isAgent) {
            continue;
        }
        const auto it = rowOfName.constFind(completion.who);
        if (it == rowOfName.constEnd()) {
            // The size before the append is the index of the row added next.
            rowOfName.insert(completion.who, agents.size());
            agents.append(Analytics::Contributor{completion.who, true, 1, 0});
        } else {
            ++agents[*it].count;
        }
    }
    for (Analytics::Contributor &agent : agents) {
        agent.share = shareOf(agent.count);
    }
    sortByCountThenName(agents);

    QList<Analytics::Contributor> rows;
    // A user who finished nothing gets no row, rather than one with zero.
    if (youTotal > 0) {
        rows.append(Analytics::Contributor{QStringLiteral("You"), false, youTotal, shareOf(youTotal)});
    }
    qint64 others = 0;
    for (qsizetype i = 0; i < agents.size(); ++i) {
        // The list is sorted by now, so the first five are the highest counts and the rest go into
        // the sum.
        if (i < MaxAgentRows) {
            rows.append(agents[i]);
        } else {
            others += agents[i].count;
        }
    }
    // This row stays last even when its sum is larger than the counts above it.
    if (agents.size() > MaxAgentRows) {
        rows.append(Analytics::Contributor{QStringLiteral("Other agents"), true, others, shareOf(others)});
    }
    return rows;
}

// Counts by project id and looks up names only afterwards. Projects with the same name therefore
// stay separate rows, and so do several deleted projects.
QList<Analytics::ProjectShare> projectsOf(const QList<Analytics::Completion> &completions,
                                          const QList<Project> &projects)
{
    QHash<QUuid, const Project *> projectById;
    projectById.reserve(projects.size());
    for (const Project &project : projects) {
        // The pointers lead into the caller's list, which stays unchanged for the length of this
        // call.
        projectById.insert(project.id, &project);
    }
    // A null UUID stands for "no project": a project row never carries one.
    QHash<QUuid, qsizetype> rowOfKey;
    // `keys` and `counts` run in parallel, in order of first appearance, and rowOfKey holds the
    // index shared by both.
    QList<std::optional<QUuid>> keys;
    QList<qint64> counts;
    for (const Analytics::Completion &completion : completions) {
        const QUuid key = completion.projectId.value_or(QUuid());
        const auto it = rowOfKey.constFind(key);
        if (it == rowOfKey.constEnd()) {
            rowOfKey.insert(key, keys.size());
            keys.append(completion.projectId);
            counts.append(1);
        } else {
            ++counts[*it];
        }
    }
    QList<Analytics::ProjectShare> rows;
    rows.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Analytics::ProjectShare row;
        row.count = counts[i];
        if (!keys[i]) {
            row.id = QStringLiteral("none");
            row.name = QStringLiteral("No project");
        } else {
            row.id = uuidText(*keys[i]);
            // QHash::value gives a null pointer for an id with no project, which leads to the
            // "Deleted project" branch, where the colour stays at its default gray.
            if (const Project *project = projectById.value(*keys[i])) {
                row.name = project->name;
                // A colour word that is not recognised falls back to gray.
                row.color = projectColorFromWord(project->color).value_or(ProjectColor::gray);
            } else {
                row.name = QStringLiteral("Deleted project");
            }
        }
        rows.append(std::move(row));
    }
    sortByCountThenName(rows);
    if (rows.size() <= MaxProjectRows) {
        return rows;
    }
    // The tail has to be summed before resize drops it. Counts of 9, 7, 5, 4, 3, 2, 2, 1 keep the
    // first six and give "Other" 2 + 1 = 3.
    qint64 others = 0;
    for (qsizetype i = MaxProjectRows; i < rows.size(); ++i) {
        others += rows[i].count;
    }
    rows.resize(MaxProjectRows);
    rows.append(Analytics::ProjectShare{QStringLiteral("other"), QStringLiteral("Other"), ProjectColor::gray, others});
    return rows;
}

} // namespace

int sundayBasedWeekday(int mondayBased)
{
    // Monday 1 becomes 2, Saturday 6 becomes 7, and Sunday wraps: 7 % 7 + 1 = 1.
    return mondayBased % 7 + 1;
}

int mondayBasedWeekday(int sundayBased)
{
    // The inverse: Sunday 1 gives 6 % 7 + 1 = 7, and Monday 2 gives 7 % 7 + 1 = 1.
    return (sundayBased + 5) % 7 + 1;
}

AnalyticsCalendar AnalyticsCalendar::make(const QTimeZone &zone, const QLocale &locale)
{
    AnalyticsCalendar calendar;
    calendar.days = DayCalendar(zone);
    calendar.firstWeekday = sundayBasedWeekday(locale.firstDayOfWeek());
    // The names are stored Sunday first for every locale, so weekday - 1 is the index. Only
    // firstWeekday carries the locale's own order.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const int qtDay = mondayBasedWeekday(weekday);
        calendar.veryShortWeekdaySymbols.append(locale.standaloneDayName(qtDay, QLocale::NarrowFormat));
        calendar.shortWeekdaySymbols.append(locale.dayName(qtDay, QLocale::ShortFormat));
    }
    for (int month = 1; month <= 12; ++month) {
        calendar.abbreviatedMonthNames.append(locale.standaloneMonthName(month, QLocale::ShortFormat));
    }
    return calendar;
}

AnalyticsCalendar AnalyticsCalendar::current()
{
    return make(TimeContext::timeZone(), TimeContext::locale());
}

int AnalyticsCalendar::weekday(QDate day) const
{
    return sundayBasedWeekday(day.dayOfWeek());
}

QDate AnalyticsCalendar::startOfWeek(QDate day) const
{
    if (!day.isValid()) {
        return {};
    }
    // Steps back by the days passed since the first weekday. With Monday first (2), a Sunday (1)
    // goes back (1 - 2 + 7) % 7 = 6 days and a Monday 0. Without the + 7 the remainder could be
    // negative and the step would go forward.
    return day.addDays(-((weekday(day) - firstWeekday + 7) % 7));
}

QString AnalyticsCalendar::monthLabel(QDate day) const
{
    // value() gives an empty string when the list has no such month, as in a calendar not built by
    // make.
    return day.isValid() ? abbreviatedMonthNames.value(day.month() - 1) : QString();
}

QString Analytics::Contributor::identity() const
{
    // The prefix keeps an agent that is labelled "you" apart from the user.
    return isAgent ? QStringLiteral("agent:") + name : QStringLiteral("you");
}

// The hashes cover the same fields as the defaulted comparisons, so a new field belongs in both.
// An optional goes in as a flag and a value, which tells an absent value from a present but empty
// one.
size_t qHash(const Analytics::Completion &completion, size_t seed)
{
    return qHashMulti(seed, completion.taskId, completion.title, completion.at, completion.isAgent, completion.who,
                      completion.projectId.has_value(), completion.projectId.value_or(QUuid()));
}

size_t qHash(const Analytics::Day &day, size_t seed)
{
    return qHashMulti(seed, day.date, day.count, day.level, day.isFuture);
}

size_t qHash(const Analytics::Week &week, size_t seed)
{
    return qHashMulti(seed, week.start, qHashRange(week.days.begin(), week.days.end()), week.monthLabel.has_value(),
                      week.monthLabel.value_or(QString()));
}

size_t qHash(const Analytics::DayBar &bar, size_t seed)
{
    return qHashMulti(seed, bar.date, bar.you, bar.agents);
}

size_t qHash(const Analytics::Contributor &contributor, size_t seed)
{
    return qHashMulti(seed, contributor.name, contributor.isAgent, contributor.count, contributor.share);
}

size_t qHash(const Analytics::ProjectShare &share, size_t seed)
{
    return qHashMulti(seed, share.id, share.name, int(share.color), share.count);
}

size_t qHash(const Analytics::WeekdayShare &share, size_t seed)
{
    return qHashMulti(seed, share.weekday, share.letter, share.count);
}

int heatLevel(qint64 count, qint64 max)
{
    if (count <= 0) {
        return 0;
    }
    // A quarter of `max`, rounded up and at least 1. With a max of 10 the step is 3: counts 1 to 3
    // give level 1, 4 to 6 level 2, 7 to 9 level 3, and 10 level 4. With a max of 2 the step is 1
    // and the top level is 2.
    const qint64 step = std::max<qint64>(1, (std::max<qint64>(max, 0) + 3) / 4);
    // The cap matters for counts above `max`, which happen when a day lies outside the map.
    return int(std::min<qint64>(4, (count - 1) / step + 1));
}

namespace {

using DayMap = QMap<QDate, QList<Analytics::Completion>>;

qint64 countOn(const DayMap &byDay, QDate day)
{
    // A lookup that does not insert: the map must hold only days with completions, as the streaks
    // rely on it.
    const auto it = byDay.constFind(day);
    return it == byDay.constEnd() ? 0 : it->size();
}

// The counted completions, newest first; equal times keep the task list's order.
QList<Analytics::Completion> completionsOf(const QList<TaskItem> &tasks, const QHash<QUuid, Attribution> &kept)
{
    struct Entry
    {
        qint64 msecs;
        Analytics::Completion completion;
    };
    std::vector<Entry> entries;
    entries.reserve(tasks.size());
    for (const TaskItem &task : tasks) {
        // A time that is present but invalid is dropped as well, so the total does not include it.
        if (task.status != TaskStatus::done || !task.completedAt || !task.completedAt->isValid()) {
            continue;
        }
        Analytics::Completion completion{task.id,       task.title, *task.completedAt, false, QStringLiteral("You"),
                                         task.projectId};
        // The completion starts out as the user's, and only a kept row by an agent changes that.
        const auto it = kept.constFind(task.id);
        if (it != kept.constEnd() && it->isAgent) {
            completion.isAgent = true;
            completion.who =
                it->agentLabel && !it->agentLabel->isEmpty() ? *it->agentLabel : QStringLiteral("An agent");
        }
        // Braces evaluate from left to right, so the time is read before the completion is moved
        // away.
        entries.push_back(Entry{completion.at.toMSecsSinceEpoch(), std::move(completion)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.msecs > b.msecs; });
    QList<Analytics::Completion> completions;
    completions.reserve(qsizetype(entries.size()));
    for (Entry &entry : entries) {
        completions.append(std::move(entry.completion));
    }
    return completions;
}

// The heat map's columns from `gridStart`, `weekCount` of them, with levels against `max`.
QList<Analytics::Week> weeksOf(const DayMap &byDay, QDate gridStart, int weekCount, QDate today, qint64 max,
                               const AnalyticsCalendar &calendar)
{
    QList<Analytics::Week> weeks;
    // Empty at first, which differs from any month, so the first column gets a label.
    std::optional<int> previousMonth;
    for (int i = 0; i < weekCount; ++i) {
        const QDate start = gridStart.addDays(7 * qint64(i));
        if (!start.isValid() || !calendar.days.startOfDay(start).isValid()) {
            continue;
        }
        Analytics::Week week;
        week.start = start;
        for (int d = 0; d < 7; ++d) {
            const QDate date = start.addDays(d);
            if (!date.isValid() || !calendar.days.startOfDay(date).isValid()) {
                continue;
            }
            const qint64 count = countOn(byDay, date);
            week.days.append(Analytics::Day{date, count, heatLevel(count, max), date > today});
        }
        // The month is that of the week's first day. A week from 29 April into May still counts as
        // April, and the label for May goes on the next column, which starts on 6 May.
        if (previousMonth != start.month()) {
            week.monthLabel = calendar.monthLabel(start);
        }
        previousMonth = start.month();
        weeks.append(std::move(week));
    }
    return weeks;
}

QList<Analytics::DayBar> recentOf(const DayMap &byDay, QDate today)
{
    QList<Analytics::DayBar> bars;
    // Runs from -13 to 0, which makes 14 days with today last. Days without completions get a bar
    // of zeros.
    for (int k = -(RecentDays - 1); k <= 0; ++k) {
        const QDate date = today.addDays(k);
        if (!date.isValid()) {
            continue;
        }
        Analytics::DayBar bar{date, 0, 0};
        const auto it = byDay.constFind(date);
        if (it != byDay.constEnd()) {
            for (const Analytics::Completion &completion : *it) {
                bar.agents += completion.isAgent ? 1 : 0;
            }
            // Taken as the remainder, so the two parts add up to the day's count.
            bar.you = it->size() - bar.agents;
        }
        bars.append(bar);
    }
    return bars;
}

// The run of days with completions that ends today, or yesterday when today has none.
qint64 currentStreakOf(const DayMap &byDay, QDate today)
{
    // An empty today does not end the run yet. After work on Monday, Tuesday and Wednesday, the
    // streak on Thursday morning is still 3; an empty Thursday makes it 0 on Friday.
    QDate cursor = countOn(byDay, today) > 0 ? today : today.addDays(-1);
    if (!cursor.isValid()) {
        cursor = today;
    }
    qint64 streak = 0;
    while (cursor.isValid() && countOn(byDay, cursor) > 0) {
        ++streak;
        cursor = cursor.addDays(-1);
    }
    return streak;
}

qint64 longestStreakOf(const DayMap &byDay)
{
    qint64 run = 0;
    qint64 longest = 0;
    QDate previous;
    for (auto it = byDay.constBegin(); it != byDay.constEnd(); ++it) {
        // QMap walks its keys in date order, so comparing neighbours is enough: the 3rd, 4th, 5th
        // and 9th give runs of 1, 2, 3 and 1.
        run = previous.isValid() && previous.addDays(1) == it.key() ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = it.key();
    }
    return longest;
}

} // namespace

Analytics buildAnalytics(const QList<TaskItem> &tasks, const QList<Activity> &log, const QList<Project> &projects,
                         const QDateTime &now, const AnalyticsCalendar &calendar)
{
    Analytics result;
    result.completions = completionsOf(tasks, attributions(log));

    // Days, counted per weekday on the way.
    DayFinder finder(calendar);
    std::array<qint64, 7> perWeekday{};
    for (const Analytics::Completion &completion : std::as_const(result.completions)) {
        const QDate day = finder.dayOf(completion.at);
        if (!completion.isAgent) {
            ++result.youTotal;
        }
        // A completion whose day cannot be formed still counts in the totals, but no day or
        // weekday holds it.
        if (day.isValid()) {
            result.byDay[day].append(completion);
            ++perWeekday[calendar.weekday(day) - 1];
        }
    }
    result.total = result.completions.size();
    result.agentTotal = result.total - result.youTotal;
    if (!result.byDay.isEmpty()) {
        result.since = result.byDay.firstKey();
    }

    // Anchors and the heat map's span. Week starts are whole days apart, so whole weeks are their day difference
    // divided by 7 and a week that crosses a clock change still counts once.
    const QDate today = calendar.dayOf(now);
    const QDate weekStart = calendar.startOfWeek(today);
    QDate first = result.since.value_or(today);
    // If every completion lies ahead of today, the span starts from today instead.
    if (today.isValid() && today < first) {
        first = today;
    }
    const QDate firstWeekStart = calendar.startOfWeek(first);
    const qint64 wholeWeeks =
        firstWeekStart.isValid() && weekStart.isValid() ? std::max<qint64>(0, firstWeekStart.daysTo(weekStart) / 7) : 0;
    // The + 1 is for the current week: 20 whole weeks give 21 columns, 3 are raised to 14 and 80
    // are cut to 53.
    const int weekCount = int(std::clamp<qint64>(wholeWeeks + 1, MinWeeks, MaxWeeks));
    // One step fewer than there are columns, so that the last column is the current week.
    QDate gridStart = weekStart.addDays(-7 * qint64(weekCount - 1));
    if (!gridStart.isValid()) {
        gridStart = weekStart;
    }

    // One scale for every level: the busiest day the heat map shows, days ahead of today included.
    qint64 max = 0;
    for (auto it = std::as_const(result.byDay).lowerBound(gridStart); it != result.byDay.constEnd(); ++it) {
        max = std::max<qint64>(max, it->size());
    }
    result.weeks = weeksOf(result.byDay, gridStart, weekCount, today, max, calendar);

    // The busiest day spans the whole history; of equal counts the latest wins.
    for (auto it = result.byDay.constBegin(); it != result.byDay.constEnd(); ++it) {
        const qint64 count = it->size();
        if (!result.busiest || count >= result.busiest->count) {
            // The level uses the map's scale even if this day is older than the map and busier
            // than its `max`; heatLevel's cap then holds it to 4.
            result.busiest = Analytics::Day{it.key(), count, heatLevel(count, max), false};
        }
    }

    result.recent = recentOf(result.byDay, today);
    for (auto it = std::as_const(result.byDay).lowerBound(weekStart); it != result.byDay.constEnd(); ++it) {
        result.thisWeek += it->size();
    }
    result.currentStreak = currentStreakOf(result.byDay, today);
    result.longestStreak = longestStreakOf(result.byDay);
    result.contributors = contributorsOf(result.completions, result.total, result.youTotal);
    result.projects = projectsOf(result.completions, projects);
    for (int i = 0; i < 7; ++i) {
        // With Monday first (2), the indexes run 1, 2, 3, 4, 5, 6, 0. The second + 7 keeps the
        // index in range even for a firstWeekday below 1.
        const int index = ((calendar.firstWeekday - 1 + i) % 7 + 7) % 7;
        result.weekdays.append(
            Analytics::WeekdayShare{index + 1, calendar.veryShortWeekdaySymbols.value(index), perWeekday[index]});
    }
    return result;
}

} // namespace tandro
