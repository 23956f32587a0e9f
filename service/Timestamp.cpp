// Timestamp parsing and rendering at microsecond precision.
#include "service/Timestamp.h"

#include "platform/TimeContext.h"

#include <QDate>
#include <QLocale>
#include <QTimeZone>

#include <atomic>
#include <cstring>

namespace tandro::service {
namespace {

// Turns timestamp text into a count of microseconds since 1970 in UTC, and renders such counts as
// text for storage, answers and HTTP headers. Parsing walks one position through the text: the
// small readers check a piece and move the position on, and any failed piece rejects the whole
// text. Rendering goes through split(), which breaks a count into calendar fields that the writers
// pad to fixed widths. The clock functions share state between calls: nowMicros() keeps the last
// stamp for the whole process, httpDate() a cached text per thread.
constexpr qint64 MicrosPerSecond = 1000000;
constexpr qint64 MicrosPerDay = 86400 * MicrosPerSecond;

// Reads exactly `count` digits at `pos`; advances pos.
std::optional<int> digits(QStringView text, qsizetype &pos, int count)
{
    // The position moves only when all digits were read. Only ASCII digits pass, so digits of
    // other scripts are refused.
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return value;
}

bool at(QStringView text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text[pos] == c;
}

// Reads "yyyy-MM-dd" naming a real calendar day of year 1 or later at `pos`; advances pos.
std::optional<QDate> readDay(QStringView text, qsizetype &pos)
{
    const auto year = digits(text, pos, 4);
    // The separator check steps past the character even when it doesn't match, so after a failure
    // the position means nothing and callers must give up.
    if (!year || !at(text, pos++, u'-')) {
        return std::nullopt;
    }
    const auto month = digits(text, pos, 2);
    if (!month || !at(text, pos++, u'-')) {
        return std::nullopt;
    }
    const auto day = digits(text, pos, 2);
    if (!day || *year < 1 || !QDate::isValid(*year, *month, *day)) {
        return std::nullopt;
    }
    return QDate(*year, *month, *day);
}

struct Parts
{
    int year, month, day, hour, minute, second, micro;
};

// Breaks an instant into UTC calendar fields, rounding towards the past so that instants before
// 1970 work too.
Parts split(Micros instant)
{
    qint64 days = instant / MicrosPerDay;
    qint64 rest = instant % MicrosPerDay;
    // Division truncates towards zero, so a negative instant leaves a negative rest. For -1 the
    // rest becomes 86399999999 and the day -1, which gives 1969-12-31T23:59:59.999999.
    if (rest < 0) {
        rest += MicrosPerDay;
        --days;
    }
    const QDate date = QDate(1970, 1, 1).addDays(days);
    const qint64 seconds = rest / MicrosPerSecond;
    return Parts{date.year(),
                 date.month(),
                 date.day(),
                 int(seconds / 3600),
                 int(seconds / 60 % 60),
                 int(seconds % 60),
                 int(rest % MicrosPerSecond)};
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

QString dateAndTime(const Parts &p)
{
    return QString::number(p.year).rightJustified(4, u'0') + u'-' + twoDigits(p.month) + u'-' + twoDigits(p.day) +
           u'T' + twoDigits(p.hour) + u':' + twoDigits(p.minute) + u':' + twoDigits(p.second);
}

QString sixDigits(int micro)
{
    return QString::number(micro).rightJustified(6, u'0');
}

} // namespace

std::optional<Micros> parseTimestamp(QStringView text)
{
    qsizetype pos = 0;
    const auto date = readDay(text, pos);
    if (!date) {
        return std::nullopt;
    }
    qint64 result = QDate(1970, 1, 1).daysTo(*date) * MicrosPerDay;
    if (pos == text.size()) {
        return result;
    }
    if (!at(text, pos, u'T') && !at(text, pos, u't') && !at(text, pos, u' ')) {
        return std::nullopt;
    }
    ++pos;
    const auto hour = digits(text, pos, 2);
    if (!hour || !at(text, pos++, u':')) {
        return std::nullopt;
    }
    const auto minute = digits(text, pos, 2);
    if (!minute || *hour > 23 || *minute > 59) {
        return std::nullopt;
    }
    int second = 0;
    qint64 micro = 0;
    if (at(text, pos, u':')) {
        ++pos;
        const auto parsed = digits(text, pos, 2);
        // Second 60 is let through for leap seconds. The sum below carries it over, so 23:59:60
        // becomes midnight of the next day.
        if (!parsed || *parsed > 60) {
            return std::nullopt;
        }
        second = *parsed;
        if (at(text, pos, u'.') || at(text, pos, u',')) {
            ++pos;
            // The scale is the worth of the next digit in microseconds: 100000 for the first, 1
            // for the sixth, then 0. At 0 the seventh digit sets the rounding and -1 makes the
            // loop skip the rest, so ".1234567" gives 123457.
            qint64 scale = 100000;
            bool any = false;
            bool roundUp = false;
            while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
                const int digit = text[pos].unicode() - u'0';
                if (scale > 0) {
                    micro += digit * scale;
                    scale /= 10;
                } else if (scale == 0) {
                    roundUp = digit >= 5; // only the seventh digit decides the rounding
                    scale = -1;
                }
                any = true;
                ++pos;
            }
            if (!any) {
                return std::nullopt;
            }
            // Rounding ".9999999" up gives 1000000, a full second. That is fine because the
            // fraction is added to the total instead of being kept as a field.
            if (roundUp) {
                ++micro;
            }
        }
    }
    result += (qint64(*hour) * 3600 + qint64(*minute) * 60 + second) * MicrosPerSecond + micro;
    if (pos == text.size()) {
        return result;
    }
    if ((at(text, pos, u'Z') || at(text, pos, u'z')) && pos + 1 == text.size()) {
        return result;
    }
    if (!at(text, pos, u'+') && !at(text, pos, u'-')) {
        return std::nullopt;
    }
    const int sign = text[pos] == u'+' ? 1 : -1;
    ++pos;
    const auto offsetHours = digits(text, pos, 2);
    if (!offsetHours || *offsetHours > 15) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    // The minutes may be missing or follow with or without a colon: "+02", "+0230" and "+02:30"
    // all pass, while "+02:" fails for want of digits.
    if (pos < text.size()) {
        if (at(text, pos, u':')) {
            ++pos;
        }
        const auto parsed = digits(text, pos, 2);
        if (!parsed || *parsed > 59) {
            return std::nullopt;
        }
        offsetMinutes = *parsed;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    // The text gives local time, so the offset is taken away to reach UTC: 10:00+02:00 becomes
    // 08:00, and 10:00-02:00 becomes 12:00.
    result -= sign * (qint64(*offsetHours) * 3600 + qint64(offsetMinutes) * 60) * MicrosPerSecond;
    return result;
}

QString storedTimestamp(Micros instant)
{
    const Parts p = split(instant);
    return dateAndTime(p) + u'.' + sixDigits(p.micro) + u'Z';
}

QString answerTimestamp(Micros instant)
{
    const Parts p = split(instant);
    QString text = dateAndTime(p);
    if (p.micro != 0) {
        QString fraction = sixDigits(p.micro);
        // The loop stops at a nonzero digit, which must exist because the fraction isn't zero:
        // 500000 becomes ".5".
        while (fraction.endsWith(u'0')) {
            fraction.chop(1);
        }
        text += u'.' + fraction;
    }
    return text + QStringLiteral("+00:00");
}

qsizetype answerTimestampFromStored(QByteArrayView stored, char *out)
{
    // "yyyy-MM-ddTHH:mm:ss.ffffffZ": the date and time stay, the fraction loses its trailing zeros (and its dot when
    // nothing is left), and the zone is written as an offset.
    const bool storedForm =
        stored.size() == 27 && stored[4] == '-' && stored[10] == 'T' && stored[19] == '.' && stored[26] == 'Z';
    if (!storedForm) {
        return -1;
    }
    // The fraction's digits sit at 20 to 25, so the scan starts before the "Z" and stops at the
    // dot. ".120000" ends at 22 and gives 28 bytes; an all-zero fraction also drops the dot and
    // gives 25. The longest result is 32 bytes, and no terminating zero is written.
    qsizetype end = 26;
    while (end > 20 && stored[end - 1] == '0') {
        --end;
    }
    if (end == 20) {
        end = 19;
    }
    std::memcpy(out, stored.data(), size_t(end));
    std::memcpy(out + end, "+00:00", 6);
    return end + 6;
}

QString authTimestamp(Micros instant)
{
    return storedTimestamp(instant);
}

// Brings differing spellings to one text, so "2026-01-01 12:00+02" becomes
// "2026-01-01T10:00:00.000000Z".
std::optional<QString> normalizedTimestamp(QStringView text)
{
    const auto instant = parseTimestamp(text);
    if (!instant) {
        return std::nullopt;
    }
    return storedTimestamp(*instant);
}

bool isDayText(QStringView text)
{
    qsizetype pos = 0;
    // The length check refuses text after the day, which readDay() itself would leave unread.
    return text.size() == 10 && readDay(text, pos);
}

QDateTime toDateTime(Micros instant)
{
    return QDateTime::fromMSecsSinceEpoch(instant / 1000, QTimeZone::utc());
}

Micros fromDateTime(const QDateTime &instant)
{
    return instant.toMSecsSinceEpoch() * 1000;
}

Micros nowMicros()
{
    static std::atomic<Micros> last{0};
    const Micros wall = fromDateTime(TimeContext::now());
    // A failed exchange reloads the previous stamp, so a thread that loses the race works out a
    // new value and two threads can't take the same one.
    Micros previous = last.load();
    Micros next;
    do {
        // Wall time, or just after the last stamp when the clock stands still (pinned by a test, or many writes in
        // one millisecond). A clock set back by more than a second (a test moving it) is followed.
        next = wall > previous ? wall : previous + 1;
        if (wall < previous - MicrosPerSecond) {
            next = wall;
        }
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QByteArray httpDate()
{
    // Every answer carries one; the text changes once a second, and formatting it costs more than the answer's
    // own headers.
    thread_local Micros second = -1;
    thread_local QByteArray text;
    const Micros now = fromDateTime(TimeContext::now());
    // The empty check forces formatting on a thread's first call. Being per thread, the cache
    // needs no lock.
    if (now / 1000000 != second || text.isEmpty()) {
        second = now / 1000000;
        text = httpDate(second * 1000000);
    }
    return text;
}

QByteArray httpDate(Micros instant)
{
    // The C locale keeps day and month names English whatever the system language, and the time is
    // already UTC, so the literal GMT holds.
    return QLocale::c().toString(toDateTime(instant), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

} // namespace tandro::service
