// The send-time chip's title, the list's rows and the picked time.
#include "detail/SendTimes.h"

#include "model/Reminder.h"
#include "platform/TimeContext.h"

#include <cstdlib>

namespace tandro::sendTimes {
namespace {

// Works out from a chosen time and the current moment what the chip, the preset rows and the
// picker show. The row marks and the custom-time test share one strict tolerance check: 59,999 ms
// from a preset matches, 60,000 ms does not. Given the same presets, a chosen time therefore
// either marks a row or counts as custom, not both. The presets are asked for on each call, so
// answers that must agree need the same `now`.
bool nearPreset(const QDateTime &sendAt, const QDateTime &preset)
{
    return std::llabs(sendAt.msecsTo(preset)) < std::chrono::milliseconds(PresetTolerance).count();
}

} // namespace

QString chipTitle(const std::optional<QDateTime> &sendAt, const QDateTime &now)
{
    if (!sendAt) {
        return QStringLiteral("Now");
    }
    const QString label = relativeDateTimeLabel(*sendAt, now);
    // The days are compared in local time, not by hours apart: 23:30 and 00:30 are different days,
    // so the later one gets no "Today".
    if (TimeContext::toLocal(*sendAt).date() == TimeContext::toLocal(now).date()) {
        return QStringLiteral("Today ") + label;
    }
    return label;
}

QList<PresetRow> presetRows(const std::optional<QDateTime> &sendAt, const QDateTime &now)
{
    QList<PresetRow> rows;
    for (const ReminderPreset &preset : reminderPresets(now)) {
        rows.append({preset.title, relativeDateTimeLabel(preset.date, now), preset.date,
                     sendAt.has_value() && nearPreset(*sendAt, preset.date)});
    }
    return rows;
}

bool customTimePicked(const std::optional<QDateTime> &sendAt, const QDateTime &now)
{
    if (!sendAt) {
        return false;
    }
    for (const ReminderPreset &preset : reminderPresets(now)) {
        if (nearPreset(*sendAt, preset.date)) {
            return false;
        }
    }
    return true;
}

QDateTime pickerTime(const std::optional<QDateTime> &sendAt, const QDateTime &now)
{
    if (sendAt) {
        return *sendAt;
    }
    const QList<ReminderPreset> presets = reminderPresets(now);
    return presets.isEmpty() ? now : presets.first().date;
}

} // namespace tandro::sendTimes
