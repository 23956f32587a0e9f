// UsageRules: the decisions of the Usage Limits pane: each Mac's header line, which runners it shows and what a
// runner without bars says, and each bar's number, colour, width and spoken value.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateListener.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

// The latest time either CLI's usage was read; none when neither has usage.
std::optional<QDateTime> latestUsageCheck(const ListenerHealth &health);

// "just now" within a minute of `now` (a future date included), else the relative time, numeric and abbreviated.
QString usageTimeAgo(const QDateTime &date, const QDateTime &now);

// The header's status: "Listening" or "Updated …" while online at `now`, else "Offline · …".
QString usageStatusText(const DelegateListener &listener, const QDateTime &now);

// The runners a Mac shows: each whose entry is present and installed, Claude Code first.
QList<AIRunner> shownRunners(const ListenerHealth &health);
// Lines that tell the user where to act name the Mac: `macName` none is this Mac ("on this Mac"), else another
// Mac by its name ("on Studio").

// The line shown in place of any runner: none while some runner shows.
std::optional<QString> noRunnerText(const ListenerHealth &health, const std::optional<QString> &macName = std::nullopt);

// The line a runner without bars shows.
QString runnerMessage(AIRunner runner, const std::optional<CLIHealth> &health,
                      const std::optional<QString> &macName = std::nullopt);
// Whether the runner draws bars rather than its message.
bool runnerShowsBars(const std::optional<CLIHealth> &health);

// The share used at `now`: 0 once the window has reset, else `percent` held to 0 … 100.
double usedPercent(const UsageLimit &limit, const QDateTime &now);
// The number shown: usedPercent rounded, halves away from zero.
int shownPercent(double used);

// The bar's tone: the accent (or the primary colour without one) below 80, orange from 80, red from 95.
enum class BarTone { accent, orange, red };
BarTone barTone(double used);
// The fill's width in a track `width` wide: at least a 4 px sliver once anything is used.
double barFillWidth(double used, double width);
// The fill's opacity: 1 with an accent or from 80 on, else 0.75.
double barFillOpacity(double used, bool hasAccent);
// Whether the number takes the bar's tone rather than the primary colour.
bool percentTakesTone(double used);

// What a screen reader hears as the bar's value: "42 percent used", then ", " and the reset text when there is one.
QString barAccessibleValue(double used, const std::optional<QString> &resetText);

} // namespace tandro
