// AnalyticsTexts: the sentences and numbers the analytics cards show, worked out from one Analytics value: the hero's
// caption, the tiles' values and captions, the picked day's rows, the breakdown cards' subtitles and the share bars'
// fractions. Pure functions of their arguments and the user's locale, so the cards only place them.
#pragma once

#include "analytics/Analytics.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tandro {

// "task done" or "tasks done", then " since " and the first day's month and year when there is one.
QString analyticsHeroCaption(qint64 total, const std::optional<QDate> &since);

// A tile's value and caption.
struct AnalyticsTileText
{
    QString label;
    QString value;
    QString caption;
    bool operator==(const AnalyticsTileText &) const = default;
};

// "day" for exactly one, otherwise "days in a row".
QString streakCaption(qint64 days);
// The four tiles in reading order: this week, current streak, longest streak, busiest day.
QList<AnalyticsTileText> analyticsTiles(const Analytics &analytics);

// What the day card lists for a picked day.
struct PickedDayText
{
    QString title;                     // "Wednesday, March 5"
    QString count;                     // "3 done" or "Nothing"
    QList<Analytics::Completion> rows; // at most eight, in the order the day holds them
    std::optional<QString> overflow;   // "and 4 more" from nine on
    bool isDayOff = false;             // no completions: the card says "A day off."
};
inline constexpr int pickedDayRowLimit = 8;
PickedDayText pickedDayText(const Analytics &analytics, QDate day);

// "Two weeks of finished work, a column a day." or the picked bar's day and counts.
QString fortnightSubtitle(const QList<Analytics::DayBar> &bars, const std::optional<QDate> &picked);
// The sums of the user's and the agents' completions over the bars.
std::pair<qint64, qint64> fortnightSums(const QList<Analytics::DayBar> &bars);
// "Tuesday is your day." for the busiest weekday (the first in week order on a tie), else the fixed sentence.
QString rhythmSubtitle(const QList<Analytics::WeekdayShare> &weekdays);
// "Every one of them yours, so far." or the agents' share of everything finished.
QString contributorsSubtitle(const Analytics &analytics);
// Each count against the largest of them (the largest bar full); none gives an empty list.
QList<double> shareFractions(const QList<qint64> &counts);

} // namespace tandro
