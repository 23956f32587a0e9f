// The tray window's texts, marks and colours.
#include "listenerui/ListenerMenuLook.h"

#include "ui/Appearance.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Listener state is turned into ready-made texts, symbols, tints and bar sizes by functions that
// keep no state of their own; the current time, the palette and the name lookups are passed in.
// Colours mostly travel as Tint roles and become real colours only in resolve(), while the mini
// bar takes the palette directly. For usage, headlineLimit() picks one limit and shownPercent()
// gives the share that the text, tint and bar functions can take. Times are compared with the
// moment given, so results that depend on time must be asked for again as it passes.
constexpr int RecentLimit = 5;
// The narrowest fill for a share above zero, so that a tiny share still shows.
constexpr double MiniBarMinimum = 3;

const QString &machineFallback()
{
    static const QString name = QStringLiteral("this Mac");
    return name;
}

// A limit without a reset time never counts as passed; one that resets exactly at `now` does.
bool hasPassed(const std::optional<QDateTime> &resetsAt, const QDateTime &now)
{
    return resetsAt && *resetsAt <= now;
}

} // namespace

QColor Tint::resolve(const QPalette &palette) const
{
    // With a system colour set, `level` plays no part. Resolving at call time lets one Tint follow
    // a change of palette.
    const QColor base = system ? Theme::system(*system, palette) : Theme::label(palette, level);
    return Theme::withOpacity(base, opacity);
}

ListenerHeaderLook listenerHeaderLook(const ListenerMood &mood, const QString &machine)
{
    // A name made only of spaces counts as missing; any other name is shown as given, without
    // trimming.
    const QString on = QStringLiteral("On ") + (machine.trimmed().isEmpty() ? machineFallback() : machine);
    const Tint green = Tint::of(SystemColor::green);
    const QString live = QStringLiteral("Live");
    switch (mood.kind) {
    case ListenerMood::Kind::signedOut:
        return {QStringLiteral("Signed out"), QStringLiteral("Sign in to take delegated runs"),
                Tint::label(Hierarchy::secondary, 0.5), QStringLiteral("Off")};
    case ListenerMood::Kind::offline:
        return {QStringLiteral("Reconnecting"), QStringLiteral("Checking for runs every 20 s"),
                Tint::of(SystemColor::orange), QStringLiteral("Polling")};
    case ListenerMood::Kind::listening:
        return {QStringLiteral("Listening"), on, green, live};
    case ListenerMood::Kind::running:
        return {mood.count == 1 ? QStringLiteral("Running a task") : QStringLiteral("Running %1 tasks").arg(mood.count),
                on, green, live};
    }
    // Each kind returns above, so this is reached only by a value outside the enum. Leaving out a
    // default case lets the compiler warn when a new kind is not handled.
    return {};
}

std::optional<TaskItem> runTask(const DelegateDispatch &dispatch, const RunNaming &naming)
{
    // Calling an empty std::function throws, so a missing lookup is tested here and gives the same
    // result as a run without a task.
    if (!dispatch.taskId || !naming.task) {
        return std::nullopt;
    }
    return naming.task(*dispatch.taskId);
}

QString runTitle(const DelegateDispatch &dispatch, const RunNaming &naming)
{
    // Each step falls through only when its lookup finds nothing. A task that is found wins even
    // if its title is empty.
    if (const std::optional<TaskItem> task = runTask(dispatch, naming)) {
        return task->title;
    }
    if (naming.routeName) {
        if (const std::optional<QString> route = naming.routeName(dispatch.webhookId)) {
            return *route;
        }
    }
    return displayName(dispatch.runner);
}

QString runDetail(const DelegateDispatch &dispatch, const RunNaming &naming)
{
    std::optional<QString> route;
    if (naming.routeName) {
        route = naming.routeName(dispatch.webhookId);
    }
    QString detail = route.value_or(QStringLiteral("Mac route"));
    // An empty model name is treated like none, which avoids a trailing separator.
    if (dispatch.model && !dispatch.model->isEmpty()) {
        detail += QStringLiteral(" · ") + *dispatch.model;
    }
    return detail;
}

QList<DelegateDispatch> recentRows(const QList<DelegateDispatch> &running, const QList<DelegateDispatch> &recent)
{
    QSet<QUuid> runningIds;
    for (const DelegateDispatch &dispatch : running) {
        runningIds.insert(dispatch.id);
    }
    QList<DelegateDispatch> rows;
    for (const DelegateDispatch &dispatch : recent) {
        // Both tests are needed: the id drops a run that `running` holds even if its recent copy
        // has another status, and the status drops running dispatches that `running` does not
        // hold.
        if (!runningIds.contains(dispatch.id) && dispatch.status != DelegateDispatch::Status::running) {
            rows.append(dispatch);
        }
    }
    // Cutting after the filter means skipped runs take no places: seven recent dispatches, two of
    // them running, still give five rows. The order of `recent` is kept.
    if (rows.size() > RecentLimit) {
        rows.resize(RecentLimit);
    }
    return rows;
}

QString runningCountText(qsizetype running, int limit)
{
    return running == 0 ? QString() : QStringLiteral("%1 of %2").arg(running).arg(limit);
}

QString elapsedText(const QDateTime &start, const QDateTime &now)
{
    // Whole seconds are cut, not rounded, so 59,999 ms reads "0:59". For 3,725 s the hour branch
    // gives "1:02:05"; minutes are padded only there.
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(now) / 1000);
    if (seconds >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

AgentStatusLine agentStatusLine(const std::optional<CLIHealth> &health)
{
    const Tint grey = Tint::label(Hierarchy::secondary, 0.5);
    if (!health) {
        return {QStringLiteral("Checking…"), grey};
    }
    // Installation is checked before sign-in, so a missing CLI reads "Not found" whatever its
    // sign-in state says.
    if (!health->installed) {
        return {QStringLiteral("Not found"), grey};
    }
    // The count is left out when discovery was unavailable, as "0 models" would look like a real
    // result.
    const QString models = health->discovery == CLIHealth::Discovery::unavailable
                               ? QString()
                               : QStringLiteral(" · %1 models").arg(health->models.size());
    switch (health->auth) {
    case CLIHealth::Auth::signedIn:
        return {QStringLiteral("Ready") + models, Tint::of(SystemColor::green)};
    case CLIHealth::Auth::signedOut:
        return {QStringLiteral("Signed out"), Tint::of(SystemColor::orange)};
    case CLIHealth::Auth::unknown:
        return {QStringLiteral("Sign-in unknown") + models, Tint::of(SystemColor::yellow)};
    }
    return {};
}

double agentLogoOpacity(const std::optional<CLIHealth> &health)
{
    // Health that is not known yet keeps the full logo; only a confirmed absence fades it.
    return health && !health->installed ? 0.35 : 1.0;
}

std::optional<UsageLimit> headlineLimit(const std::optional<CLIUsage> &usage, const QDateTime &now)
{
    if (!usage || usage->limits.isEmpty()) {
        return std::nullopt;
    }
    // The first limit is the starting choice even if it has already reset, so a list that is not
    // empty always yields a limit.
    UsageLimit best = usage->limits.first();
    for (qsizetype i = 1; i < usage->limits.size(); ++i) {
        const UsageLimit &limit = usage->limits.at(i);
        if (hasPassed(limit.resetsAt, now)) {
            continue;
        }
        // A reset choice counts as 0 and gives way to any running limit above zero. With 90
        // (reset), 30 and 30, the first 30 replaces the 90 and the second fails the strict
        // comparison. Shares above 100 are capped, so 120 and 130 tie and the earlier one stays.
        const double effective = hasPassed(best.resetsAt, now) ? 0 : std::clamp(best.percent, 0.0, 100.0);
        if (limit.percent > 0 && std::min(limit.percent, 100.0) > effective) {
            best = limit;
        }
    }
    return best;
}

double shownPercent(const UsageLimit &limit, const QDateTime &moment)
{
    // Written as a negated comparison so that NaN, like zero and negative shares, ends up as 0.
    if (hasPassed(limit.resetsAt, moment) || !(limit.percent > 0)) {
        return 0;
    }
    return std::min(limit.percent, 100.0);
}

QString usageText(const UsageLimit &limit, double percent)
{
    return limit.title + QLatin1Char(' ') + QString::number(std::llround(percent)) + QLatin1Char('%');
}

Tint usageTextTint(double percent)
{
    // The thresholds see the share before rounding: 79.6 reads "80%" in usageText() but is still
    // secondary here. miniBarLook() uses the same limits, so text and bar change colour together
    // when given the same share.
    if (percent >= 95) {
        return Tint::of(SystemColor::red);
    }
    if (percent >= 80) {
        return Tint::of(SystemColor::orange);
    }
    return Tint::label(Hierarchy::secondary);
}

QString usageToolTip(const UsageLimit &limit, const QDateTime &moment)
{
    return resetText(limit, moment).value_or(limit.title);
}

MiniBarLook miniBarLook(double percent, const std::optional<QColor> &accent, double width, const QPalette &palette)
{
    const QColor primary = Theme::label(palette, Hierarchy::primary);
    MiniBarLook look;
    if (percent >= 95) {
        look.fill = Theme::system(SystemColor::red, palette);
    } else if (percent >= 80) {
        look.fill = Theme::system(SystemColor::orange, palette);
    } else {
        look.fill = accent.value_or(primary);
    }
    // Only the plain text colour is softened; an accent and the warning colours stay at full
    // strength.
    if (!accent && percent < 80) {
        look.fill = Theme::withOpacity(look.fill, 0.7);
    }
    // The track keeps the accent even when the fill has turned orange or red.
    look.track = accent ? Theme::withOpacity(*accent, 0.18) : Theme::withOpacity(primary, 0.10);
    // At a width of 40, 50 percent gives 20, and 5 percent gives 2, raised to 3; zero draws no
    // fill. Shares above 100 are not capped here and would overrun the width, so pass one already
    // limited, as shownPercent() returns it.
    look.fillWidth = percent > 0 ? std::max(MiniBarMinimum, width * percent / 100) : 0;
    return look;
}

RecentStatusLook statusLook(const DelegateDispatch &dispatch)
{
    const Tint secondary = Tint::label(Hierarchy::secondary);
    switch (dispatch.status) {
    case DelegateDispatch::Status::queued:
        return {QStringLiteral("clock"), secondary, QStringLiteral("Waiting for a free slot")};
    case DelegateDispatch::Status::running:
        return {QStringLiteral("play.fill"), secondary, QStringLiteral("Running")};
    case DelegateDispatch::Status::done:
        // The outcome is read only for finished runs and must be tested before the plain "Done":
        // such a run ended without failing but still waits for the user. A failed run shows
        // "Failed" whatever its outcome.
        if (dispatch.outcome == QStringLiteral("blocked")) {
            return {QStringLiteral("hand.raised.fill"), Tint::of(SystemColor::orange), QStringLiteral("Needs you")};
        }
        return {QStringLiteral("checkmark"), Tint::of(SystemColor::green), QStringLiteral("Done")};
    case DelegateDispatch::Status::failed:
        return {QStringLiteral("xmark"), Tint::of(SystemColor::red), QStringLiteral("Failed")};
    case DelegateDispatch::Status::canceled:
        return {QStringLiteral("minus"), secondary, QStringLiteral("Stopped")};
    case DelegateDispatch::Status::expired:
        return {QStringLiteral("minus"), secondary, QStringLiteral("Expired")};
    }
    return {};
}

bool isDimmedRecent(const DelegateDispatch &dispatch)
{
    // These are the two statuses that statusLook() marks with a minus.
    return dispatch.status == DelegateDispatch::Status::canceled ||
           dispatch.status == DelegateDispatch::Status::expired;
}

} // namespace tandro
