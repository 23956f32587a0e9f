// The typed-date reader: a handful of patterns for days and times, the earliest finding in the text, and a day joined
// to a time next to it.
#include "model/TypedDate.h"

#include "model/DayCalendar.h"
#include "platform/TimeContext.h"

#include <QRegularExpressionMatchIterator>
#include <QTime>
#include <QTimeZone>

#include <array>

namespace tandro {
namespace {

// Finds the first day and the first time of day in free text and turns them into one moment. Each
// pattern proposes its first match that passes a range check, and the earliest proposal wins,
// separately for days and for times. firstMatch then looks at the text between the two winners: if
// it is a mere joiner they become one finding, otherwise the one that begins first stands alone.
// typedDay and typedTime narrow that answer to the start of a day or to a future moment, and
// typedTime falls back on typedDuration when the detector finds nothing.
constexpr auto Caseless = QRegularExpression::CaseInsensitiveOption;

// Beyond the year 9999 no date is read: QDate and QDateTime go further, but nothing a person types means it.
constexpr int LastYear = 9999;
// Bounds the count in "in N days" before it is multiplied, so the product cannot overflow. It is a
// coarse limit, a little over 8,200 years; the year of the resulting day is checked separately
// against LastYear.
constexpr qint64 MostDaysAhead = 3'000'000;

// Longer names first, so that an alternative never stops inside a longer word it could have taken whole.
const QString Weekdays = QStringLiteral(
    "monday|mon|tuesday|tues|tue|wednesday|wed|thursday|thurs|thur|thu|friday|fri|saturday|sat|sunday|sun");
const QString Months = QStringLiteral("january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|"
                                      "september|sept|sep|october|oct|november|nov|december|dec");

QRegularExpression compiled(const QString &pattern)
{
    // optimize() compiles the pattern here, so the cost falls on construction and not on the first
    // match. The assertion works in debug builds only; without it a malformed pattern would simply
    // match nothing.
    QRegularExpression expression(pattern, Caseless);
    expression.optimize();
    Q_ASSERT_X(expression.isValid(), "DateDetector", qPrintable(expression.errorString()));
    return expression;
}

// 1 = Monday … 7 = Sunday, from a weekday name or its short form.
int weekdayNumber(const QString &word)
{
    // Two letters tell the seven names apart, and the patterns let no other word through to here.
    // The order follows QDate::dayOfWeek(), which firstDay subtracts from this number.
    static const std::array<QLatin1StringView, 7> starts{
        QLatin1StringView("mo"), QLatin1StringView("tu"), QLatin1StringView("we"), QLatin1StringView("th"),
        QLatin1StringView("fr"), QLatin1StringView("sa"), QLatin1StringView("su")};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (word.startsWith(starts[i], Qt::CaseInsensitive)) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// 1 = January … 12 = December, from a month name or its short form.
int monthNumber(const QString &word)
{
    // Three letters are needed: "ma" would fit March and May, "ju" June and July. A word that fits
    // none gives 0, which makes an invalid QDate and so no finding in dayIn.
    static const std::array<QLatin1StringView, 12> starts{
        QLatin1StringView("jan"), QLatin1StringView("feb"), QLatin1StringView("mar"), QLatin1StringView("apr"),
        QLatin1StringView("may"), QLatin1StringView("jun"), QLatin1StringView("jul"), QLatin1StringView("aug"),
        QLatin1StringView("sep"), QLatin1StringView("oct"), QLatin1StringView("nov"), QLatin1StringView("dec")};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (word.startsWith(starts[i], Qt::CaseInsensitive)) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// A day named with its year, or without one: the next such day from today on.
std::optional<QDate> dayIn(int year, int month, int day, QDate today)
{
    // A year that was typed is taken literally, past or not; it is never moved on to a later one.
    // QDate refuses days that do not exist, such as 2025-02-29.
    if (year > 0) {
        const QDate date(year, month, day);
        return date.isValid() && year <= LastYear ? std::optional(date) : std::nullopt;
    }
    // Eight years always reach a February 29.
    for (int candidate = today.year(); candidate <= today.year() + 8; ++candidate) {
        // From 1 March 2096, February 29 of 2096 is already past and 2100 is no leap year, so the
        // last candidate, 2104, is the one returned. February 30 fails for all candidates and ends
        // as nothing.
        const QDate date(candidate, month, day);
        if (date.isValid() && date >= today) {
            return date;
        }
    }
    return std::nullopt;
}

// A year as typed: four digits as they stand, two as 20yy, none as 0 (no year named).
std::optional<int> yearOf(const QString &digits)
{
    // A missing year is a valid answer, 0, which sends dayIn looking for the next such day.
    // Nothing is returned for one or three digits, and callers must drop the match then: "25" is
    // 2025, but "3/14/202" is no date.
    if (digits.isEmpty()) {
        return 0;
    }
    if (digits.size() == 2) {
        return 2000 + digits.toInt();
    }
    if (digits.size() == 4) {
        return digits.toInt();
    }
    return std::nullopt;
}

// How the locale writes a date in digits: which field comes first, and the character between the fields.
struct NumericOrder
{
    QChar first = u'M';
    QChar separator = u'/';
};

// Walks the locale's short format only as far as the first separator. With "dd.MM.yy" the first d
// sets the field, the second repeats it, and the dot ends the walk: day first, separated by dots.
// A format without any field keeps the defaults, month first with a slash.
NumericOrder numericOrder(const QLocale &locale)
{
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    NumericOrder order;
    QChar field; // the field being read; none before the first
    bool quoted = false;
    for (const QChar c : format) {
        // Text between apostrophes is literal in a Qt date format, so a d or y inside it must not
        // be taken for a field.
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            continue;
        }
        const bool isField = c == u'd' || c == u'M' || c == u'y';
        if (field.isNull()) {
            if (isField) {
                field = c;
                order.first = c;
            }
        } else if (isField) {
            if (c != field) {
                break; // the next field with nothing between: the slash stays
            }
        } else if (!c.isSpace()) {
            order.separator = c;
            break;
        }
    }
    // The numeric pattern knows only these three characters. With any other separator no numeric
    // date could match, so the slash takes its place.
    if (order.separator != u'/' && order.separator != u'.' && order.separator != u'-') {
        order.separator = u'/';
    }
    return order;
}

// The moment of a wall-clock time on a day in a zone, in UTC. A time the clocks skip (a daylight-saving gap) is placed
// that long after the start of the day.
QDateTime placed(QDate day, QTime time, const QTimeZone &zone)
{
    // Example for a night when clocks jump from 2:00 to 3:00: if 2:30 is reported as invalid, the
    // start of the day plus 2.5 hours of elapsed time gives 3:30. startOfDay also copes with a day
    // whose midnight itself is skipped.
    QDateTime local(day, time, zone);
    if (!local.isValid()) {
        local = day.startOfDay(zone).addSecs(QTime(0, 0).secsTo(time));
    }
    return local.toUTC();
}

// A half-open range of the text: `end` is the offset just past the match, so `end - start` is its
// length and two neighbours touch when one's end equals the other's start.
template <typename Value>
struct Span
{
    qsizetype start = 0;
    qsizetype end = 0;
    Value value;
};

// The first match of `expression` in `text` that `read` accepts.
template <typename Value, typename Read>
std::optional<Span<Value>> firstAccepted(const QRegularExpression &expression, const QString &text, Read read)
{
    // A refused match does not end the search; it resumes behind that match. In "Feb 30, Mar 3"
    // the reader turns down the first and the second is returned.
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (const std::optional<Value> value = read(match)) {
            return Span<Value>{match.capturedStart(), match.capturedEnd(), *value};
        }
    }
    return std::nullopt;
}

// Keeps the earlier of two findings; at the same place, the longer.
template <typename Value>
void keepEarliest(std::optional<Span<Value>> &best, const std::optional<Span<Value>> &found)
{
    // The length rule matters where two patterns begin at the same character: in "3:30pm" the
    // clock pattern sees 3:30 and the meridiem pattern 3:30pm, and the longer one makes it 15:30.
    // On a full tie the finding already held stays, so the order of the calls decides.
    if (found && (!best || found->start < best->start || (found->start == best->start && found->end > best->end))) {
        best = found;
    }
}

} // namespace

// The header only declares this type and TimeFinding, so both must be complete here, before the
// methods that return them.
struct DateDetector::DayFinding
{
    qsizetype start = 0;
    qsizetype end = 0;
    QDate day;
};

struct DateDetector::TimeFinding
{
    qsizetype start = 0;
    qsizetype end = 0;
    QTime time;
};

// The readers in firstDay and firstTime address capture groups by number, so a new capturing group
// shifts what they read; extra grouping should be (?:...). In the numeric pattern \2 demands the
// same separator twice, which rules out "3/14-2025". The two joiner patterns are anchored because
// the whole gap has to be a joiner; both also accept an empty gap. The lone "t" is the letter
// between date and time in ISO text.
DateDetector::DateDetector()
    : m_relative(compiled(QStringLiteral("\\b(today|tomorrow|yesterday)\\b")))
    , m_weekday(compiled(QStringLiteral("\\b(?:(this|next|last)\\s+)?(%1)\\b").arg(Weekdays)))
    , m_inDays(compiled(QStringLiteral("\\bin\\s+([0-9]+)\\s*(days?|weeks?)\\b")))
    , m_monthDay(compiled(
          QStringLiteral("\\b(%1)\\.?\\s+([0-9]{1,2})(?:st|nd|rd|th)?\\b(?:,?\\s+([0-9]{4})\\b)?").arg(Months)))
    , m_dayMonth(
          compiled(QStringLiteral("\\b([0-9]{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?(%1)\\b\\.?(?:,?\\s+([0-9]{4})\\b)?")
                       .arg(Months)))
    , m_iso(compiled(QStringLiteral("(?<![0-9])([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?![0-9])")))
    , m_numeric(compiled(QStringLiteral("(?<![0-9./-])([0-9]{1,4})([/.-])([0-9]{1,2})(?:\\2([0-9]{1,4}))?(?![0-9])")))
    , m_meridiem(compiled(QStringLiteral("\\b([0-9]{1,2})(?::([0-9]{2}))?\\s*([ap])\\.?m\\b\\.?")))
    , m_clock(compiled(QStringLiteral("(?<![0-9:])([0-9]{1,2}):([0-9]{2})(?![0-9:])")))
    , m_partOfDay(compiled(QStringLiteral("\\b(?:(?:this|in\\s+the)\\s+)?(noon|midday|morning|afternoon|evening)\\b")))
    , m_timeThenDay(compiled(QRegularExpression::anchoredPattern(QStringLiteral("\\s*,?\\s*(?:on\\s+)?"))))
    , m_dayThenTime(compiled(QRegularExpression::anchoredPattern(QStringLiteral("t|\\s*,?\\s*(?:(?:at|@)\\s*)?"))))
{}

const DateDetector &DateDetector::shared()
{
    static const DateDetector detector;
    return detector;
}

// Runs each day pattern over the whole text and lets keepEarliest choose. `today` must be the date
// in the user's zone, since the relative words, weekdays and days without a year are counted from
// it.
std::optional<DateDetector::DayFinding> DateDetector::firstDay(const QString &text, QDate today,
                                                               const QLocale &locale) const
{
    std::optional<Span<QDate>> best;

    keepEarliest(
        best, firstAccepted<QDate>(m_relative, text, [&](const QRegularExpressionMatch &match) {
            const QString word = match.captured(1).toLower();
            // The pattern admits three words, so whatever is neither "today" nor "tomorrow" is
            // "yesterday".
            const int offset = word == QLatin1StringView("today") ? 0 : word == QLatin1StringView("tomorrow") ? 1 : -1;
            return std::optional(today.addDays(offset));
        }));

    keepEarliest(best, firstAccepted<QDate>(m_weekday, text, [&](const QRegularExpressionMatch &match) {
                     const QString which = match.captured(1).toLower();
                     const int weekday = weekdayNumber(match.captured(2));
                     const int todayNumber = today.dayOfWeek();
                     if (which == QLatin1StringView("last")) {
                         // Adding 7 keeps the dividend positive, as % keeps the sign in C++. On a
                         // Wednesday (3), "last friday" (5) gives (3 - 5 + 7) % 7 = 5 days back;
                         // "last wednesday" gives 0 and becomes a full week.
                         const int back = (todayNumber - weekday + 7) % 7;
                         return std::optional(today.addDays(-(back == 0 ? 7 : back)));
                     }
                     // On a Wednesday, "monday" gives (1 - 3 + 7) % 7 = 5 days ahead and
                     // "wednesday" gives 0, today. "next" changes only that last case, to 7; "next
                     // friday" is still the Friday two days on.
                     const int ahead = (weekday - todayNumber + 7) % 7;
                     return std::optional(today.addDays(which == QLatin1StringView("next") && ahead == 0 ? 7 : ahead));
                 }));

    keepEarliest(best, firstAccepted<QDate>(m_inDays, text, [&](const QRegularExpressionMatch &match) {
                     bool ok = false;
                     const qint64 count = match.captured(1).toLongLong(&ok);
                     const qint64 perCount = match.captured(2).startsWith(u'w', Qt::CaseInsensitive) ? 7 : 1;
                     // Dividing the limit instead of multiplying the count avoids the overflow it
                     // guards against: for weeks the largest count is 428,571. `ok` is false for
                     // digits that do not fit in 64 bits.
                     if (!ok || count > MostDaysAhead / perCount) {
                         return std::optional<QDate>();
                     }
                     const QDate day = today.addDays(count * perCount);
                     // The count limit alone lets later years through: 3,000,000 days from 2025
                     // end after the year 10,000.
                     return day.isValid() && day.year() <= LastYear ? std::optional(day) : std::nullopt;
                 }));

    const auto namedMonth = [&](int monthGroup, int dayGroup) {
        // The group numbers are copied because they are parameters of the outer call, which has
        // returned by the time the reader runs; `today` lives as long as firstDay and may be
        // referenced. The year is group 3 in both month patterns, and an absent one is captured as
        // empty text.
        return [&, monthGroup, dayGroup](const QRegularExpressionMatch &match) {
            const std::optional<int> year = yearOf(match.captured(3));
            return year ? dayIn(*year, monthNumber(match.captured(monthGroup)), match.captured(dayGroup).toInt(), today)
                        : std::nullopt;
        };
    };
    keepEarliest(best, firstAccepted<QDate>(m_monthDay, text, namedMonth(1, 2)));
    keepEarliest(best, firstAccepted<QDate>(m_dayMonth, text, namedMonth(2, 1)));

    keepEarliest(best, firstAccepted<QDate>(m_iso, text, [&](const QRegularExpressionMatch &match) {
                     // The pattern demands a year of four digits, so yearOf has nothing to sort
                     // out here. Month and day are checked by dayIn.
                     return dayIn(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                                  today);
                 }));

    const NumericOrder order = numericOrder(locale);
    keepEarliest(best, firstAccepted<QDate>(m_numeric, text, [&](const QRegularExpressionMatch &match) {
                     // The pattern takes any of the three separators, the locale just one: "14.3"
                     // is a date in German but an ordinary number in en_US.
                     if (match.captured(2) != QString(order.separator)) {
                         return std::optional<QDate>();
                     }
                     const QString first = match.captured(1);
                     const QString second = match.captured(3);
                     const QString third = match.captured(4);
                     if (order.first == u'y' && !third.isEmpty()) {
                         // Year, month, day; without a year such locales still write the month first.
                         return first.size() == 4 && third.size() <= 2
                                    ? dayIn(first.toInt(), second.toInt(), third.toInt(), today)
                                    : std::nullopt;
                     }
                     const std::optional<int> year = yearOf(third);
                     // More than two leading digits can be neither day nor month; "2025-03-14" is
                     // thus left to the ISO pattern even where the locale separates by hyphens.
                     if (first.size() > 2 || !year) {
                         return std::optional<QDate>();
                     }
                     // "14/3/25" with the day first is 14 March 2025. With the month first, "14/3"
                     // asks for month 14, which dayIn refuses; the fields are not swapped to make
                     // it fit.
                     const bool dayFirst = order.first == u'd';
                     const int month = (dayFirst ? second : first).toInt();
                     const int day = (dayFirst ? first : second).toInt();
                     return dayIn(*year, month, day, today);
                 }));

    if (!best) {
        return std::nullopt;
    }
    return DayFinding{best->start, best->end, best->value};
}

std::optional<DateDetector::TimeFinding> DateDetector::firstTime(const QString &text) const
{
    std::optional<Span<QTime>> best;
    keepEarliest(best, firstAccepted<QTime>(m_meridiem, text, [](const QRegularExpressionMatch &match) {
                     const int hour = match.captured(1).toInt();
                     const int minute = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
                     // A twelve-hour clock has neither 0 nor 13, so "15pm" is refused and not read
                     // as 15:00.
                     if (hour < 1 || hour > 12 || minute > 59) {
                         return std::optional<QTime>();
                     }
                     const bool afternoon = match.captured(3).compare(QLatin1StringView("p"), Qt::CaseInsensitive) == 0;
                     // hour % 12 turns 12 into 0 before the half day is added: 12am is 0:00, 12pm
                     // is 12:00 and 3pm is 15:00.
                     return std::optional(QTime(hour % 12 + (afternoon ? 12 : 0), minute));
                 }));
    keepEarliest(best, firstAccepted<QTime>(m_clock, text, [](const QRegularExpressionMatch &match) {
                     const int hour = match.captured(1).toInt();
                     const int minute = match.captured(2).toInt();
                     return hour <= 23 && minute <= 59 ? std::optional(QTime(hour, minute)) : std::nullopt;
                 }));
    keepEarliest(best, firstAccepted<QTime>(m_partOfDay, text, [](const QRegularExpressionMatch &match) {
                     // Morning and evening at the hours of the reminder presets, so "tomorrow morning" reads as that
                     // preset.
                     const QString word = match.captured(1).toLower();
                     // Noon and midday keep this starting value.
                     int hour = 12;
                     if (word == QLatin1StringView("morning")) {
                         hour = 9;
                     } else if (word == QLatin1StringView("afternoon")) {
                         hour = 15;
                     } else if (word == QLatin1StringView("evening")) {
                         hour = 18;
                     }
                     return std::optional(QTime(hour, 0));
                 }));
    if (!best) {
        return std::nullopt;
    }
    return TimeFinding{best->start, best->end, best->value};
}

std::optional<DetectedDate> DateDetector::firstMatch(const QString &text, const QDateTime &now,
                                                     const QLocale &locale) const
{
    const QTimeZone zone = TimeContext::timeZone();
    // The zone decides which day is today: 23:30 UTC on 14 March is already 15 March two hours
    // east.
    const QDate today = now.toTimeZone(zone).date();
    const std::optional<DayFinding> day = firstDay(text, today, locale);
    const std::optional<TimeFinding> time = firstTime(text);
    if (!day && !time) {
        return std::nullopt;
    }
    // `from` must not lie behind `to`; the comparison in front of each call below sees to that.
    const auto between = [&](qsizetype from, qsizetype to) { return text.mid(from, to - from); };
    if (day && time) {
        // Only the first day and the first time are tried as a pair. "friday 3pm" has the day at 0
        // to 6 and the time at 7 to 10, and the space between is a joiner, so the finding starts
        // at 0 with length 10. In "3pm meet friday at 5pm" the gap is " meet ", so the result is
        // 3pm today and the later time is not considered.
        if (day->end <= time->start && m_dayThenTime.match(between(day->end, time->start)).hasMatch()) {
            return DetectedDate{day->day, placed(day->day, time->time, zone), true, day->start, time->end - day->start};
        }
        if (time->end <= day->start && m_timeThenDay.match(between(time->end, day->start)).hasMatch()) {
            return DetectedDate{day->day, placed(day->day, time->time, zone), true, time->start,
                                day->end - time->start};
        }
    }
    if (day && (!time || day->start <= time->start)) {
        return DetectedDate{day->day, placed(day->day, QTime(12, 0), zone), false, day->start, day->end - day->start};
    }
    // `time` has a value here: without one, either the early return or the branch above has been
    // taken.
    return DetectedDate{today, placed(today, time->time, zone), true, time->start, time->end - time->start};
}

std::optional<QDateTime> typedDay(const QString &query, const QDateTime &now, const QLocale &locale)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<DetectedDate> found = DateDetector::shared().firstMatch(trimmed, now, locale);
    if (!found) {
        return std::nullopt;
    }
    // Built from the day and not from the moment, which may be noon or a typed hour. A time alone
    // has today as its day, so "3pm" gives the start of today.
    const QDateTime start = DayCalendar::current().startOfDay(found->day);
    return start.isValid() ? std::optional(start) : std::nullopt;
}

std::optional<QDateTime> typedTime(const QString &query, const QDateTime &now, const QLocale &locale)
{
    const QString trimmed = query.trimmed();
    std::optional<QDateTime> candidate;
    // The duration is tried only when the detector finds nothing, which is the case for "in 3
    // hours". An empty query needs no check, as it matches neither.
    if (const std::optional<DetectedDate> found = DateDetector::shared().firstMatch(trimmed, now, locale)) {
        candidate = found->moment;
    } else {
        candidate = typedDuration(trimmed, now);
    }
    // A moment that has passed is dropped, not moved to the next day: "9am" typed at 10:00 gives
    // nothing, and so does "today" after noon, because a day alone stands at noon.
    return candidate && candidate->isValid() && *candidate > now ? candidate : std::nullopt;
}

std::optional<QDateTime> typedDuration(const QString &query, const QDateTime &now)
{
    // ASCII digits only: a count in another script's digits is no count here.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("in\\s+([0-9]+)\\s*(m|mins?|minutes?|h|hrs?|hours?)")));
    // The pattern has no case option, so the text is lowercased first. The h test for the unit
    // below relies on that too.
    const QRegularExpressionMatch match = pattern.match(query.trimmed().toLower());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 count = match.captured(1).toLongLong(&ok);
    const qint64 unit = match.captured(2).startsWith(u'h') ? 3600 : 60;
    qint64 seconds = 0;
    // A count can fit in 64 bits and still overflow once multiplied by 60 or 3600; the builtin
    // reports that and otherwise stores the product.
    if (!ok || __builtin_mul_overflow(count, unit, &seconds)) {
        return std::nullopt;
    }
    static const qint64 lastSecond =
        QDateTime(QDate(LastYear, 12, 31), QTime(23, 59, 59), QTimeZone::utc()).toSecsSinceEpoch();
    // The span is compared with the seconds left until the end of 9999, so no sum beyond that
    // range is ever formed. A count of 0 passes and returns `now` itself, which typedTime then
    // refuses as not later.
    if (seconds > lastSecond - now.toSecsSinceEpoch()) {
        return std::nullopt;
    }
    return now.addSecs(seconds);
}

} // namespace tandro
