// Plan usage limits of Claude Code and Codex, read from their conversation replies.
#include "cli/UsageLimits.h"

#include "cli/OutputText.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tandro {
namespace {

// Reads one reply line of Claude Code or Codex into a CLIUsage. parseClaudeUsage takes its limits
// from claudeLimits, while parseCodexUsage gathers snapshots with codexSnapshots and adds the
// windows of each through appendCodexWindows. Both give nothing when the line is not a reply they
// can use, but a CLIUsage with a problem text when the CLI answered and there is no limit to show;
// a caller must keep these two cases apart. Reset times reach a common UTC form by two routes:
// date strings through parseResetDate, numbers through epochSeconds.
constexpr QLatin1StringView KeySubscriptionTypeSnake("subscription_type"),
    KeyRateLimitsAvailable("rate_limits_available"), KeyRateLimits("rate_limits"), KeyScope("scope"),
    KeyDisplayNameSnake("display_name"), KeyResetsAtSnake("resets_at"), KeyUtilization("utilization");
// Codex spells its keys in camel case and Claude Code in snake case. Both have a reset key, so the
// two constants must not be swapped: a wrong one finds no value and the reset time silently stays
// empty.
constexpr QLatin1StringView KeyByLimitId("rateLimitsByLimitId"), KeySnapshot("rateLimits"), KeyPlanType("planType"),
    KeyLimitId("limitId"), KeyLimitName("limitName"), KeyModelSlug("normalModelSlug"), KeyUsedPercent("usedPercent"),
    KeyWindowMins("windowDurationMins"), KeyResetsAt("resetsAt");
// The "codex" id has two uses: its snapshot is sorted first, and it stands in for a snapshot that
// names no limit id.
constexpr QLatin1StringView UsageControlResponse("control_response"), Success("success"), CodexLimitId("codex");

// The dash in this sentence lies outside Latin-1, so the text is a UTF-16 view and needs
// toString() where it is assigned.
constexpr QStringView ClaudeNoPlan(
    u"Claude Code has no plan limits to show \u2014 it's signed in with an API key, or the plan doesn't have any.");
constexpr QLatin1StringView ClaudeNoLimits("Claude Code didn't report any limits.");
constexpr QStringView CodexNoPlan(
    u"Codex has no plan limits to show \u2014 it's signed in with an API key, or it couldn't reach ChatGPT.");
constexpr QLatin1StringView CodexNoLimits("Codex didn't report any limits.");

// Five hours of 60 minutes, used for the "five_hour" window and the "session" kind.
constexpr qint64 SessionMinutes = 300;
// Seven days of 1,440 minutes.
constexpr qint64 WeekMinutes = 10080;

// One row serves as lookup and output: the key names the JSON object to read and also becomes the
// limit's id. The title must end in a null character, because it is converted without a length.
struct FixedWindow
{
    QLatin1StringView key;
    const char16_t *title;
    qint64 minutes;
};

// Read when Claude Code's "rate_limits" carries no "limits" array.
const std::array<FixedWindow, 4> ClaudeFixedWindows{{
    {QLatin1StringView("five_hour"), u"Current session", SessionMinutes},
    {QLatin1StringView("seven_day"), u"Weekly \u00b7 All models", WeekMinutes},
    {QLatin1StringView("seven_day_opus"), u"Weekly \u00b7 Opus", WeekMinutes},
    {QLatin1StringView("seven_day_sonnet"), u"Weekly \u00b7 Sonnet", WeekMinutes},
}};

// Keeps a missing key apart from a null value. For reset times both end the same way, since
// parseResetDate accepts nothing but strings.
std::optional<QJsonValue> valueOf(const QJsonObject &object, QLatin1StringView key)
{
    return object.contains(key) ? std::optional<QJsonValue>(object.value(key)) : std::nullopt;
}

// Title of a Claude Code limit of the given kind and scoped model.
QString claudeTitle(const QString &kind, const std::optional<QString> &modelName)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    if (kind == u"session") {
        return QStringLiteral("Current session");
    }
    if (kind == u"weekly_all") {
        return QStringLiteral("Weekly \u00b7 All models");
    }
    if (kind == u"weekly_scoped") {
        return modelName ? QStringLiteral("Weekly") + separator + *modelName : QStringLiteral("Weekly");
    }
    // A kind without a branch above still gets a title made from its own words: "daily_all" is
    // passed on as "daily all". The model name is added when there is one.
    QString title = capitalizedWords(QString(kind).replace(u'_', u' '));
    if (modelName) {
        title += separator + *modelName;
    }
    return title;
}

std::optional<UsageLimit> claudeListedLimit(const QJsonObject &element)
{
    const std::optional<QString> kind = json::lenientString(element, KeyKind);
    const std::optional<double> percent = json::lenientDouble(element, KeyPercent);
    // A limit without a kind or a percentage can't be shown and is skipped. A percentage of 0
    // counts as present.
    if (!kind || !percent) {
        return std::nullopt;
    }
    std::optional<QString> modelName;
    if (const auto scope = json::lenientObject(element, KeyScope)) {
        if (const auto model = json::lenientObject(*scope, KeyModel)) {
            modelName = json::lenientString(*model, KeyDisplayNameSnake);
        }
    }
    UsageLimit limit;
    // The model name keeps limits of the same kind apart: "weekly_scoped" for Opus gets the id
    // "weekly_scoped:Opus".
    limit.id = modelName ? *kind + u':' + *modelName : *kind;
    limit.title = claudeTitle(*kind, modelName);
    limit.percent = *percent;
    limit.resetsAt = parseResetDate(valueOf(element, KeyResetsAtSnake));
    // Only the session kind and kinds that begin with "weekly" have a known length; for others the
    // field is left as it was.
    if (*kind == u"session") {
        limit.windowMinutes = SessionMinutes;
    } else if (kind->startsWith(u"weekly")) {
        limit.windowMinutes = WeekMinutes;
    }
    return limit;
}

QList<UsageLimit> claudeLimits(const QJsonObject &rateLimits)
{
    QList<UsageLimit> limits;
    const std::optional<QJsonArray> listed = json::lenientArray(rateLimits, KeyLimits);
    // One element that isn't an object rejects the whole list and leads to the fixed windows. An
    // empty array passes, as all_of is true for no elements, so the result is then empty and the
    // fixed windows are not read.
    const bool listsObjects =
        listed && std::all_of(listed->begin(), listed->end(), [](const QJsonValue &value) { return value.isObject(); });
    if (listsObjects) {
        for (const QJsonValue &value : *listed) {
            // An object that lacks its kind or percentage is dropped alone; it doesn't bring the
            // fixed windows back.
            if (auto limit = claudeListedLimit(value.toObject())) {
                limits.append(std::move(*limit));
            }
        }
        return limits;
    }
    // The limits come out in table order, whatever the order in the reply. A window that is
    // missing or has no utilization is left out.
    for (const FixedWindow &row : ClaudeFixedWindows) {
        const std::optional<QJsonObject> window = json::lenientObject(rateLimits, row.key);
        const std::optional<double> utilization = window ? json::lenientDouble(*window, KeyUtilization) : std::nullopt;
        if (!utilization) {
            continue;
        }
        UsageLimit limit;
        limit.id = row.key;
        limit.title = QString::fromUtf16(row.title);
        limit.percent = *utilization;
        limit.resetsAt = parseResetDate(valueOf(*window, KeyResetsAtSnake));
        limit.windowMinutes = row.minutes;
        limits.append(std::move(limit));
    }
    return limits;
}

// Whole minutes of a window length, cut toward zero and kept within 64 bits.
qint64 wholeMinutes(double minutes)
{
    // Lies just below the largest 64-bit value, about 9.22e18. Converting a double outside the
    // integer's range is undefined in C++, hence the clamp before the cast.
    constexpr double Largest = 9.0e18;
    // NaN has to be caught first, because clamping doesn't turn it into a number that can be
    // converted. Other values lose their fraction: 299.9 gives 299.
    if (std::isnan(minutes)) {
        return 0;
    }
    return static_cast<qint64>(std::trunc(std::clamp(minutes, -Largest, Largest)));
}

QString codexWindowTitle(std::optional<qint64> minutes)
{
    if (!minutes || *minutes <= 0) {
        return QStringLiteral("Limit");
    }
    // The named lengths are tested before the divisions, or 1440 would read "1-day". After them
    // the largest unit that divides evenly wins: 2880 gives "2-day", 300 gives "5-hour" and 90
    // gives "90-minute".
    const qint64 m = *minutes;
    if (m == 1440) {
        return QStringLiteral("Daily");
    }
    if (m == WeekMinutes) {
        return QStringLiteral("Weekly");
    }
    // The range runs from 30 days (30 × 1440 = 43200) to 31 days (44640). A window of 28 days
    // falls outside it and reads "28-day".
    if (m >= 43200 && m <= 44640) {
        return QStringLiteral("Monthly");
    }
    if (m % 1440 == 0) {
        return QString::number(m / 1440) + QStringLiteral("-day");
    }
    if (m % 60 == 0) {
        return QString::number(m / 60) + QStringLiteral("-hour");
    }
    return QString::number(m) + QStringLiteral("-minute");
}

std::optional<QDateTime> epochSeconds(const QJsonObject &window, QLatin1StringView key)
{
    const std::optional<double> seconds = json::lenientDouble(window, key);
    if (!seconds || !std::isfinite(*seconds)) {
        return std::nullopt;
    }
    // Fractions of a second survive as milliseconds: 1700000000.5 becomes 1700000000500. The size
    // test that follows must stay ahead of the cast, which needs a value that fits 64 bits.
    const double milliseconds = std::round(*seconds * 1000.0);
    if (std::fabs(milliseconds) > 8.0e15) { // beyond any date QDateTime holds
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds), Qt::UTC);
}

// The snapshots of a Codex reply in reading order: by limit id with "codex" first, else the single snapshot.
QList<QJsonObject> codexSnapshots(const QJsonObject &result)
{
    QList<QJsonObject> snapshots;
    const std::optional<QJsonObject> byId = json::lenientObject(result, KeyByLimitId);
    // An empty map falls back to the single snapshot. A map with entries is final, even if none of
    // them is an object and the result is empty.
    if (byId && !byId->isEmpty()) {
        QStringList keys = byId->keys();
        // Keys "a", "codex" and "b" come out as "codex", "a", "b". The order matters twice: limits
        // are listed in it, and the plan is taken from the first snapshot that names one.
        std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
            const bool aFirst = a == CodexLimitId;
            const bool bFirst = b == CodexLimitId;
            if (aFirst != bFirst) {
                return aFirst;
            }
            return a < b;
        });
        for (const QString &key : keys) {
            const QJsonValue value = byId->value(key);
            if (value.isObject()) {
                snapshots.append(value.toObject());
            }
        }
        return snapshots;
    }
    if (const auto single = json::lenientObject(result, KeySnapshot)) {
        snapshots.append(*single);
    }
    return snapshots;
}

void appendCodexWindows(const QJsonObject &snapshot, QList<UsageLimit> &limits)
{
    // The id is read from inside the snapshot, not from the map key it was stored under.
    const QString limitId = json::lenientString(snapshot, KeyLimitId, QString(CodexLimitId));
    std::optional<QString> name;
    // The main limit stays without a name, so its title is just "5-hour". Others add the limit
    // name, else the model slug, else the id itself, so a title outside the main limit has a name
    // after the dot.
    if (limitId != CodexLimitId) {
        name = json::lenientString(snapshot, KeyLimitName);
        if (!name) {
            name = json::lenientString(snapshot, KeyModelSlug);
        }
        if (!name) {
            name = limitId;
        }
    }
    for (const QLatin1StringView windowKey : {QLatin1StringView("primary"), QLatin1StringView("secondary")}) {
        const std::optional<QJsonObject> window = json::lenientObject(snapshot, windowKey);
        const std::optional<double> used = window ? json::lenientDouble(*window, KeyUsedPercent) : std::nullopt;
        // Tests for presence, not for the value, so an unused window at 0 percent is still listed.
        if (!used) {
            continue;
        }
        // Stays unset when the reply gives no length; the title is then "Limit" and the limit
        // carries no window length.
        std::optional<qint64> minutes;
        if (const auto length = json::lenientDouble(*window, KeyWindowMins)) {
            minutes = wholeMinutes(*length);
        }
        UsageLimit limit;
        // Gives ids such as "codex.primary", so the two windows of one snapshot stay distinct.
        limit.id = limitId + u'.' + windowKey;
        limit.title = codexWindowTitle(minutes);
        if (name) {
            limit.title += QStringLiteral(" \u00b7 ") + *name;
        }
        limit.percent = *used;
        limit.resetsAt = epochSeconds(*window, KeyResetsAt);
        limit.windowMinutes = minutes;
        limits.append(std::move(limit));
    }
}

// "yyyy-MM-ddTHH:mm:ss", optional fraction, then "Z" or an offset.
std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    static const QRegularExpression withFractionPattern(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{1,3})(Z|[+-]\\d{2}:\\d{2})\\z"));
    // The empty group holds the place of the fraction, so the zone is group 8 in both patterns and
    // the code below can read either match. The closing \z refuses a trailing line break, which a
    // dollar sign would let pass.
    static const QRegularExpression plainPattern(
        QStringLiteral("\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})()(Z|[+-]\\d{2}:\\d{2})\\z"));
    const QRegularExpressionMatch match = (withFraction ? withFractionPattern : plainPattern).match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto field = [&match](int index) { return match.captured(index).toInt(); };
    int milliseconds = 0;
    if (withFraction) {
        // The digits are a decimal fraction and are filled up on the right: ".5" becomes "500",
        // which is 500 milliseconds, and ".05" becomes 50.
        milliseconds = match.captured(7).leftJustified(3, u'0').toInt();
    }
    const QDate date(field(1), field(2), field(3));
    const QTime time(field(4), field(5), field(6), milliseconds);
    // The patterns count digits but don't check ranges, so a month 13 or an hour 25 gets this far
    // and is refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        // The pattern would also let "+99:99" through.
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        // "+05:30" gives 5 × 3600 + 30 × 60 = 19800 seconds, so 12:00 at that offset is returned
        // as 06:30 UTC.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(u'-') ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace

std::optional<CLIUsage> parseClaudeUsage(const QString &line, const QDateTime &checkedAt)
{
    const std::optional<QJsonObject> reply = parseJsonObjectLine(line);
    // An absent type also compares unequal, so events of other kinds and objects without a type
    // both give nothing.
    if (!reply || json::lenientString(*reply, KeyType) != UsageControlResponse) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> response = json::lenientObject(*reply, KeyResponse);
    if (!response || json::lenientString(*response, KeySubtype) != Success) {
        return std::nullopt;
    }
    // Two levels share the key "response": the outer object carries the subtype, and the one
    // inside it holds the plan and the limits.
    const std::optional<QJsonObject> body = json::lenientObject(*response, KeyResponse);
    if (!body) {
        return std::nullopt;
    }
    CLIUsage usage;
    // Set before the limits are looked at, so the plan is still reported when a problem text takes
    // their place.
    usage.plan = json::lenientString(*body, KeySubscriptionTypeSnake);
    usage.checkedAt = checkedAt;
    const std::optional<QJsonObject> rateLimits = json::lenientObject(*body, KeyRateLimits);
    // Only an explicit false means no plan here. When the flag is missing, the presence of
    // "rate_limits" decides.
    if (json::lenientBool(*body, KeyRateLimitsAvailable) == false || !rateLimits) {
        usage.problem = ClaudeNoPlan.toString();
        return usage;
    }
    usage.limits = claudeLimits(*rateLimits);
    if (usage.limits.isEmpty()) {
        usage.problem = ClaudeNoLimits;
    }
    return usage;
}

std::optional<CLIUsage> parseCodexUsage(const QString &line, const QDateTime &checkedAt)
{
    const std::optional<QJsonObject> reply = parseJsonObjectLine(line);
    if (!reply) {
        return std::nullopt;
    }
    CLIUsage usage;
    usage.checkedAt = checkedAt;
    // The reply's request id isn't compared, so the caller must pass the answer to the usage
    // request: another reply with a result object would be read as one that reports no limits.
    const std::optional<QJsonObject> result = json::lenientObject(*reply, KeyResult);
    if (!result) {
        // An error is an answer, so it becomes a problem text. A line with neither a result object
        // nor an error is no reply at all.
        if (!reply->contains(KeyError)) {
            return std::nullopt;
        }
        usage.problem = CodexNoPlan.toString();
        return usage;
    }
    const QList<QJsonObject> snapshots = codexSnapshots(*result);
    // The first snapshot that names a plan decides it, and codexSnapshots puts "codex" at the
    // front.
    for (const QJsonObject &snapshot : snapshots) {
        if (const auto plan = json::lenientString(snapshot, KeyPlanType)) {
            usage.plan = plan;
            break;
        }
    }
    for (const QJsonObject &snapshot : snapshots) {
        appendCodexWindows(snapshot, usage.limits);
    }
    if (usage.limits.isEmpty()) {
        usage.problem = CodexNoLimits;
    }
    return usage;
}

std::optional<QDateTime> parseResetDate(const std::optional<QJsonValue> &value)
{
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    const QString text = value->toString();
    // Each attempt fits one spelling: a fraction of one to three digits here, a longer one cut
    // down below, and none at the end.
    if (auto parsed = parseInternetDateTime(text, true)) {
        return parsed;
    }
    static const QRegularExpression longFraction(QStringLiteral("\\.\\d{4,}"));
    const QRegularExpressionMatch match = longFraction.match(text);
    if (match.hasMatch()) {
        QString shortened = text;
        // Keeps the point and three digits, so ".123456" becomes ".123". The rest is cut and not
        // rounded: ".9999" becomes ".999" and can't carry into the next second.
        shortened.replace(match.capturedStart(), match.capturedLength(), match.captured().left(4));
        if (auto parsed = parseInternetDateTime(shortened, true)) {
            return parsed;
        }
    }
    // Text that isn't a date fails here as well and gives nothing.
    return parseInternetDateTime(text, false);
}

} // namespace tandro
