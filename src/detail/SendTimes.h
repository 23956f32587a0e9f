// When a send goes, as plain values: the send-time chip's title, the rows of the send-time list (now, the reminder
// presets, the picked time) with the one that is chosen, and the time the picker shows. Every function takes the
// current moment, so the presets move with the clock.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tandro {

namespace sendTimes {

// A chosen time matches a preset when the two lie less than this apart, either side.
inline constexpr std::chrono::seconds PresetTolerance{60};
// The list closes this long after a row is chosen, so the checkmark is seen to move.
inline constexpr std::chrono::milliseconds CloseDelay{180};

// "Now" without a time; "Today " and the time for a time today; else the relative label ("Tomorrow 9:00 AM",
// "Mar 3 9:00 AM").
QString chipTitle(const std::optional<QDateTime> &sendAt, const QDateTime &now);

// One preset row: its title, the relative label of its date as detail, and whether it is the chosen time.
struct PresetRow
{
    QString title;
    QString detail;
    QDateTime date;
    bool isOn = false;

    bool operator==(const PresetRow &) const = default;
};
QList<PresetRow> presetRows(const std::optional<QDateTime> &sendAt, const QDateTime &now);

// A time is chosen and no preset of this moment lies within the tolerance of it.
bool customTimePicked(const std::optional<QDateTime> &sendAt, const QDateTime &now);

// What the picker shows: the chosen time, else the first preset's, else now.
QDateTime pickerTime(const std::optional<QDateTime> &sendAt, const QDateTime &now);

} // namespace sendTimes

} // namespace tandro
