// PaletteLists: the command palette's data side. For the Store and the main-panel controller it answers which tasks
// the palette acts on, each mode's full list and the visible list for a query, the prompt and symbol of a mode, and
// where Esc leads. Every list is built afresh from the current state on each call; nothing is cached here.
#pragma once

#include "model/DuePreset.h"
#include "model/Reminder.h"
#include "model/TaskItem.h"
#include "model/delegation/Webhook.h"
#include "palette/PaletteItem.h"
#include "workspace/PaletteMode.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

namespace tandro {

class WorkspaceController;
class PaletteActions;
class Store;

// The query read as a moment: a day (its start) or a date and time. Nothing when it reads as none.
using TypedReading = std::function<std::optional<QDateTime>(const QString &query)>;

// What the palette needs beyond the Store and the controller: the typed readings (unset: the query never reads as
// a day or time) and the application's update check.
struct PaletteReadings
{
    TypedReading typedDay;
    TypedReading typedTime;
    // Whether an update feed is configured, so "Check for Updates" can do something.
    bool canCheckForUpdates = false;
};

// The trimmed query of a list, matched case-insensitively as the user's locale writes letters, accents kept
// (nothing is folded away). Only the Turkic languages lower I and İ otherwise than Unicode's default, so only they
// lower every text in the locale; the others compare without copying.
class PaletteFilter
{
public:
    explicit PaletteFilter(const QString &trimmedQuery);

    // The title, else any alias in order, contains the query.
    bool matches(const PaletteItem &item) const;
    bool matchesText(const QString &text) const;

private:
    QLocale m_locale;
    bool m_lowersByLocale;
    QString m_needle;
    QString m_asciiNeedle; // the needle in lower case when it is plain ASCII (and not lowered by the locale)
};

// Main thread; holds references only, so it lives no longer than the palette that made it. Times are read from
// TimeContext at each call.
class PaletteLists
{
public:
    PaletteLists(const Store &store, const WorkspaceController &controller, PaletteActions &actions,
                 PaletteReadings readings = {});

    // --- What the palette acts on

    // The task open in the detail while the Store holds it, else the selected row's task.
    std::optional<TaskItem> target() const;
    // The open task alone; else the selected tasks when two or more rows are selected; else the target.
    QList<TaskItem> targets() const;

    // --- Lists

    // The visible list of a mode for a query: the full list filtered by the trimmed query on titles and aliases
    // (in its own order), with a typed item in front in the three modes that read one; the modes whose query is
    // their text are never filtered.
    QList<PaletteItem> items(const PaletteMode &mode, const QString &query) const;
    // The full list of a mode before filtering.
    QList<PaletteItem> fullList(const PaletteMode &mode, const QString &query) const;

    QList<PaletteItem> actionItems() const;
    QList<PaletteItem> taskActionItems(const TaskItem &task) const;
    QList<PaletteItem> generalItems() const;
    QList<PaletteItem> detailActionItems(const TaskItem &task) const;
    QList<PaletteItem> bulkActionItems() const;

    QList<PaletteItem> rescheduleItems() const;
    std::optional<PaletteItem> typedDayItem(const QString &query, const QList<PaletteItem> &shown) const;
    QList<PaletteItem> pickDateItems(const QString &query) const;
    QList<PaletteItem> priorityItems() const;
    QList<PaletteItem> repeatItems() const;
    QList<PaletteItem> remindItems() const;
    std::optional<PaletteItem> typedReminderItem(const QString &query, const QList<PaletteItem> &shown) const;

    // Only the rows `filter` keeps, when there is one.
    QList<PaletteItem> blockerItems(const PaletteFilter *filter = nullptr) const;
    QList<PaletteItem> projectItems() const;
    QList<PaletteItem> newProjectItems(const QString &query) const;
    QList<PaletteItem> editProjectsItems() const;
    QList<PaletteItem> editProjectItems(const QUuid &projectId, const QString &query) const;

    QList<PaletteItem> sendTimeItems() const;
    std::optional<PaletteItem> typedSendTimeItem(const QString &query, const QList<PaletteItem> &shown) const;
    QList<PaletteItem> routeItems(const std::optional<QDateTime> &sendAt) const;
    QList<PaletteItem> messageItems(const QUuid &routeId, const std::optional<QDateTime> &sendAt,
                                    const QString &query) const;

    // --- Pieces the lists share

    // The row of a typed or picked day: its full date, how far it is from today.
    PaletteItem dayItem(const QDateTime &day) const;
    PaletteItem duePresetItem(const DuePreset &preset) const;
    // Whether `time` lies within a minute of a reminder preset whose title is among the rows shown.
    static bool matchesShownPreset(const QDateTime &time, const QList<PaletteItem> &shown);

    // --- The card's header and Esc

    QString placeholder(const PaletteMode &mode) const;
    static QString symbol(const PaletteMode &mode);
    // The mode Esc goes back to; none closes the palette.
    std::optional<PaletteMode> backMode(const PaletteMode &mode) const;

private:
    // The open task while the Store holds it.
    std::optional<TaskItem> openTask() const;
    std::optional<Webhook> currentRoute(const TaskItem &task) const;
    std::optional<Webhook> shownRoute(const TaskItem &task) const;
    std::optional<Webhook> route(const QUuid &id) const;
    PaletteItem scheduleItem(const TaskItem &task) const;
    PaletteItem sendTimeItem(const QString &title, const std::optional<QString> &subtitle, const QString &symbol,
                             const QDateTime &time) const;

    const Store &m_store;
    const WorkspaceController &m_controller;
    PaletteActions &m_actions;
    PaletteReadings m_readings;
};

// The day of a task's due text, nothing for none or a text that is not a day.
std::optional<QDateTime> dueDayOf(const TaskItem &task);
// "Today", "Tomorrow" or "Yesterday" within a day of today; else "In N days" or "N days ago".
QString dayDistanceLabel(const QDateTime &day);
// The common due day's label, "No due date" or "Mixed".
QString dueSummary(const QList<TaskItem> &tasks);
// The common reminder time's label, "Never" or "Mixed".
QString reminderSummary(const QList<TaskItem> &tasks);
// What a route list shows beside a route: its address's host without a leading "www.", or the address itself when
// it has no host.
QString routeSubtitle(const QString &url);

} // namespace tandro
