// The Usage Limits pane's decisions.
#include "agents/UsageRules.h"

#include "platform/Formatters.h"

#include <algorithm>
#include <cmath>

namespace tandro {

namespace {

constexpr qint64 JustNowMs = 60 * 1000;
constexpr double OrangeFrom = 80;
constexpr double RedFrom = 95;
constexpr double SliverWidth = 4;

QString onMac(const std::optional<QString> &macName)
{
    return macName ? QStringLiteral("on ") + *macName : QStringLiteral("on this Mac");
}

} // namespace

// Each entry is tested for presence, then for usage, before its time is read, so a CLI that is
// missing or has no usage is skipped. The strict comparison keeps the first time found when both
// are equal.
std::optional<QDateTime> latestUsageCheck(const ListenerHealth &health)
{
    std::optional<QDateTime> latest;
    for (const std::optional<CLIHealth> *entry : {&health.claude, &health.codex}) {
        if (*entry && (*entry)->usage && (!latest || (*entry)->usage->checkedAt > *latest)) {
            latest = (*entry)->usage->checkedAt;
        }
    }
    return latest;
}

QString usageTimeAgo(const QDateTime &date, const QDateTime &now)
{
    // A date ahead of `now` gives a negative difference and so passes this test too. 59,999 ms
    // reads "just now"; exactly 60,000 ms goes to the relative formatter.
    if (date.msecsTo(now) < JustNowMs) {
        return QStringLiteral("just now");
    }
    return formatRelativeDate(date, now, RelativeDateStyle::numeric, RelativeUnits::abbreviated);
}

QString usageStatusText(const DelegateListener &listener, const QDateTime &now)
{
    const std::optional<QDateTime> checked = latestUsageCheck(listener.health);
    if (listener.isOnline(now)) {
        return checked ? QStringLiteral("Updated ") + usageTimeAgo(*checked, now) : QStringLiteral("Listening");
    }
    // The age is that of the usage numbers when there are any. The time the Mac was last seen
    // stands in only when neither CLI has usage.
    return QStringLiteral("Offline · ") + usageTimeAgo(checked.value_or(listener.lastSeenAt), now);
}

QList<AIRunner> shownRunners(const ListenerHealth &health)
{
    QList<AIRunner> runners;
    for (const AIRunner runner : {AIRunner::claude, AIRunner::codex}) {
        if (const std::optional<CLIHealth> &entry = health.entry(runner); entry && entry->installed) {
            runners.append(runner);
        }
    }
    return runners;
}

std::optional<QString> noRunnerText(const ListenerHealth &health, const std::optional<QString> &macName)
{
    if (!shownRunners(health).isEmpty()) {
        return std::nullopt;
    }
    // With no runner to show, `checkedAt` separates a Mac that has not reported on its CLIs yet
    // from one that did and found neither installed.
    if (!health.checkedAt) {
        return QStringLiteral("Waiting for ") + macName.value_or(QStringLiteral("this Mac")) +
               QStringLiteral(" to check its CLIs.");
    }
    return QStringLiteral("Neither Claude Code nor Codex is installed ") + onMac(macName) + u'.';
}

QString runnerMessage(AIRunner runner, const std::optional<CLIHealth> &health, const std::optional<QString> &macName)
{
    if (!health) {
        return QStringLiteral("Not checked yet.");
    }
    // The order sets which reason wins: signed out comes before a reported usage problem, and the
    // general line is left for when neither applies.
    if (health->auth == CLIHealth::Auth::signedOut) {
        const QString command =
            runner == AIRunner::claude ? QStringLiteral("claude auth login") : QStringLiteral("codex login");
        return QStringLiteral("Not signed in. Run “") + command + QStringLiteral("” in Terminal ") + onMac(macName) +
               u'.';
    }
    if (health->usage && health->usage->problem) {
        return *health->usage->problem;
    }
    return QStringLiteral("No limits reported yet. Tandro ") + onMac(macName) +
           QStringLiteral(" checks every few minutes — update it if this stays empty.");
}

bool runnerShowsBars(const std::optional<CLIHealth> &health)
{
    return health && health->usage && !health->usage->limits.isEmpty();
}

double usedPercent(const UsageLimit &limit, const QDateTime &now)
{
    // A window whose reset time equals `now` already counts as reset. A limit at 90 percent that
    // reset a second ago gives 0, while one without a reset time keeps its clamped percentage.
    if (limit.resetsAt && *limit.resetsAt <= now) {
        return 0;
    }
    return std::clamp(limit.percent, 0.0, 100.0);
}

int shownPercent(double used)
{
    return int(std::round(used));
}

BarTone barTone(double used)
{
    // The thresholds compare the unrounded value, so 94.6 is still orange although shownPercent
    // turns it into 95. Red has to be tested first because its range lies inside orange's.
    if (used >= RedFrom) {
        return BarTone::red;
    }
    return used >= OrangeFrom ? BarTone::orange : BarTone::accent;
}

double barFillWidth(double used, double width)
{
    // In a 200 px track, 1 percent works out at 2 px and is raised to 4, 50 percent gives 100 px,
    // and 0 stays empty.
    return std::max(used > 0 ? SliverWidth : 0.0, width * used / 100);
}

double barFillOpacity(double used, bool hasAccent)
{
    return hasAccent || used >= OrangeFrom ? 1.0 : 0.75;
}

bool percentTakesTone(double used)
{
    return used >= OrangeFrom;
}

QString barAccessibleValue(double used, const std::optional<QString> &resetText)
{
    QString value = QString::number(shownPercent(used)) + QStringLiteral(" percent used");
    if (resetText) {
        value += QStringLiteral(", ") + *resetText;
    }
    return value;
}

} // namespace tandro
