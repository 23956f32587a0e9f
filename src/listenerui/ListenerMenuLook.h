// ListenerMenuLook: what the listener's tray window and its rows show, as plain functions of the listener's state:
// the header by mood, run titles and details, which runs are recent, elapsed times, the agents' status lines and
// usage, the recent rows' status marks. The widgets only draw these.
#pragma once

#include "listenerui/ListenerGlyphModel.h"
#include "model/TaskItem.h"
#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateDispatch.h"
#include "ui/Theme.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPalette>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tandro {

// A colour named by its role: a level of the text colour or a system colour, at an opacity.
struct Tint
{
    std::optional<SystemColor> system; // none: the text colour at `level`
    Hierarchy level = Hierarchy::primary;
    double opacity = 1;

    bool operator==(const Tint &) const = default;
    static Tint label(Hierarchy level, double opacity = 1) { return {std::nullopt, level, opacity}; }
    static Tint of(SystemColor color, double opacity = 1) { return {color, Hierarchy::primary, opacity}; }
    QColor resolve(const QPalette &palette) const;
};

// The window's header by mood.
struct ListenerHeaderLook
{
    QString title;
    QString subtitle;
    Tint dot;
    QString pillWord;

    bool operator==(const ListenerHeaderLook &) const = default;
};
// `machine`: this machine's name.
ListenerHeaderLook listenerHeaderLook(const ListenerMood &mood, const QString &machine);

// How the window names a run and its route, and finds its task; the app supplies the task lookup.
struct RunNaming
{
    std::function<std::optional<QString>(const QUuid &routeId)> routeName;
    std::function<std::optional<TaskItem>(const QUuid &taskId)> task; // null: no Store yet
};
// The task's title, else the route's name, else the runner's.
QString runTitle(const DelegateDispatch &dispatch, const RunNaming &naming);
// The route's name (or "Mac route"), then " · " and the model when there is one.
QString runDetail(const DelegateDispatch &dispatch, const RunNaming &naming);
// The task a click on the run's row opens, as it is now; none when the row opens nothing.
std::optional<TaskItem> runTask(const DelegateDispatch &dispatch, const RunNaming &naming);

// The dispatches under "Recent": `recent` without those running here or anywhere, the first 5.
QList<DelegateDispatch> recentRows(const QList<DelegateDispatch> &running, const QList<DelegateDispatch> &recent);
// The Running header's trailing text: "2 of 5", empty with nothing running.
QString runningCountText(qsizetype running, int limit);

// "m:ss", or "h:mm:ss" from an hour on; a start in the future counts as now.
QString elapsedText(const QDateTime &start, const QDateTime &now);

// An agent's status line and dot.
struct AgentStatusLine
{
    QString text;
    Tint dot;

    bool operator==(const AgentStatusLine &) const = default;
};
AgentStatusLine agentStatusLine(const std::optional<CLIHealth> &health);
// The logo's opacity: faded when the CLI was not found.
double agentLogoOpacity(const std::optional<CLIHealth> &health);

// The limit an agent row shows: the highest still running, the first on ties and when nothing later is higher.
std::optional<UsageLimit> headlineLimit(const std::optional<CLIUsage> &usage, const QDateTime &now);
// The share to show at `moment`: 0 once reset, else the percent clamped to 0 … 100.
double shownPercent(const UsageLimit &limit, const QDateTime &moment);
// The usage text: the title, the share rounded half away from zero, "%".
QString usageText(const UsageLimit &limit, double percent);
// Red from 95, orange from 80, else secondary; read from the unrounded share.
Tint usageTextTint(double percent);
// The usage block's tooltip: when the limit resets, else its title.
QString usageToolTip(const UsageLimit &limit, const QDateTime &moment);

// The thin usage bar; `accent` none draws in the text colour.
struct MiniBarLook
{
    double fillWidth = 0;
    QColor fill;
    QColor track;

    bool operator==(const MiniBarLook &) const = default;
};
MiniBarLook miniBarLook(double percent, const std::optional<QColor> &accent, double width, const QPalette &palette);

// A recent row's mark and its tooltip.
struct RecentStatusLook
{
    QString symbol;
    Tint color;
    QString label;

    bool operator==(const RecentStatusLook &) const = default;
};
RecentStatusLook statusLook(const DelegateDispatch &dispatch);
// Canceled and expired runs step back.
bool isDimmedRecent(const DelegateDispatch &dispatch);

} // namespace tandro
