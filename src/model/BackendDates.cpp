// Timestamps and due days on the wire, and the relative day label.
#include "model/BackendDates.h"

#include "platform/DateFormat.h"
#include "platform/Json.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"

#include <QMutexLocker>
#include <QTimeZone>

namespace tandro {
namespace {

// Reads and writes backend timestamps and due days, and names a day relative to today. Timestamps
// go through parseBackendTimestamp, which peels off zone and fraction and leaves a fixed
// 19-character core to parseDateTimeBase; the JSON helpers wrap it and differ in whether a bad or
// missing value throws. Due days go through parseDayString, which asks the shared DayParseCache
// before parsing and stores what it parsed. Instants are produced in UTC, while days are reckoned
// in the zone given by TimeContext.
int digitsAt(QStringView text, qsizetype position, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // There is no bounds check, so callers must make sure that position + count lies within
        // the text; they check the length or pad first. A -1 cannot be mistaken for a result, as
        // digits never give a negative number.
        const QChar c = text[position + i];
        if (c < u'0' || c > u'9') {
            return -1;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "yyyy-MM-ddTHH:mm:ss" exactly; the shape both ISO formatters require before the fraction and zone.
std::optional<QDateTime> parseDateTimeBase(QStringView text, int milliseconds, int offsetSeconds)
{
    // The length is tested first, because the index reads after it and the calls to digitsAt rely
    // on it.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // Digits alone do not make a date: 30 February, hour 24 and second 60 pass the digit test and
    // are refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // The fields are local to the given offset, so converting to UTC subtracts it: 12:00 at +02:00
    // (7200 seconds) becomes 10:00.
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

} // namespace

std::optional<QDateTime> parseBackendTimestamp(QStringView input)
{
    QString text = trimWhitespace(input);
    // Nothing shorter than the core can be a timestamp, and this also makes the read of index 10
    // below valid.
    if (text.size() < 19) {
        return std::nullopt;
    }
    if (text[10] == u' ') {
        text[10] = u'T';
    }

    int offsetSeconds = 0;
    if (text.endsWith(u'Z')) {
        text.chop(1);
    } else {
        // The hyphens of the date are found too when there is no zone: in "2024-05-06T07:08:09"
        // the last one is at 7. A zone can start only after the 19-character core, so a smaller
        // index means no zone, and the offset stays 0.
        const qsizetype sign = std::max(text.lastIndexOf(u'+'), text.lastIndexOf(u'-'));
        if (sign >= 19) {
            // Collecting digits alone lets "+05:30" and "+0530" read alike: "0530" gives 5 * 3600
            // + 30 * 60 = 19800 seconds, negated for a minus sign.
            QString digits;
            for (qsizetype i = sign + 1; i < text.size(); ++i) {
                if (text[i] >= u'0' && text[i] <= u'9') {
                    digits += text[i];
                }
            }
            // Hours are the first two digits; minutes the next two only when four were given (a third is ignored).
            if (digits.size() < 2) {
                return std::nullopt;
            }
            const int hours = digits.left(2).toInt();
            const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
            if (hours > 23 || minutes > 59) {
                return std::nullopt;
            }
            offsetSeconds = (hours * 3600 + minutes * 60) * (text[sign] == u'-' ? -1 : 1);
            // The zone has to go before the fraction is read; otherwise ".5+02" would take "5+0"
            // as its three digits and fail.
            text.truncate(sign);
        }
    }

    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0) {
        return parseDateTimeBase(text, 0, offsetSeconds);
    }
    // Padding before cutting guarantees three characters: ".5" becomes "5000" and then "500",
    // while ".123456" is cut to "123", not rounded.
    const QString fraction = QString(text.mid(dot + 1) + QStringLiteral("000")).left(3);
    const int milliseconds = digitsAt(fraction, 0, 3);
    if (milliseconds < 0) {
        return std::nullopt;
    }
    return parseDateTimeBase(QStringView(text).left(dot), milliseconds, offsetSeconds);
}

QString formatBackendTimestamp(const QDateTime &instant)
{
    // The Z in the pattern is literal text, so the instant must be converted first or a local time
    // would be labelled as UTC.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

DayParseCache &DayParseCache::shared()
{
    static DayParseCache cache;
    return cache;
}

std::optional<QDateTime> DayParseCache::lookup(const QString &text, const QByteArray &zoneId) const
{
    QMutexLocker locker(&m_mutex);
    // A zone mismatch is only a miss; the old entries stay until the next store replaces them.
    if (m_timeZoneId != zoneId || m_dates.isEmpty()) {
        return std::nullopt;
    }
    const auto it = m_dates.constFind(text);
    if (it == m_dates.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// The zone and the entries change under one lock, so no reader sees days of one zone under
// another's id. With 4096 entries present, the next store leaves just its own.
void DayParseCache::store(const QString &text, const QByteArray &zoneId, const QDateTime &date)
{
    QMutexLocker locker(&m_mutex);
    // Emptied whole rather than trimmed, so a store stays constant-time.
    if (m_timeZoneId != zoneId || m_dates.size() >= MaxEntries) {
        m_dates.clear();
        m_timeZoneId = zoneId;
    }
    m_dates.insert(text, date);
}

int DayParseCache::size() const
{
    QMutexLocker locker(&m_mutex);
    return static_cast<int>(m_dates.size());
}

QByteArray DayParseCache::timeZoneId() const
{
    QMutexLocker locker(&m_mutex);
    return m_timeZoneId;
}

void DayParseCache::clear()
{
    QMutexLocker locker(&m_mutex);
    m_dates.clear();
    m_timeZoneId.clear();
}

namespace {

std::optional<QDate> parseDay(QStringView text)
{
    // Stricter than the timestamp parser: no trimming, and months and days need two digits, so
    // "2024-5-6" is refused.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') {
        return std::nullopt;
    }
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

} // namespace

std::optional<QDateTime> parseDayString(const QString &text)
{
    // The zone is read once and used for lookup, parsing and store, so a zone change in between
    // cannot file a day under the wrong id. Two threads missing on the same text both parse it and
    // store the same instant.
    const QTimeZone zone = TimeContext::timeZone();
    const QByteArray zoneId = zone.id();
    DayParseCache &cache = DayParseCache::shared();
    if (std::optional<QDateTime> cached = cache.lookup(text, zoneId)) {
        return cached;
    }
    const std::optional<QDate> day = parseDay(text);
    // Failures are not cached; a bad text is parsed again each time.
    if (!day) {
        return std::nullopt;
    }
    // startOfDay gives the first moment that exists, which matters where a clock change skips
    // midnight. In Berlin "2024-07-01" starts at 22:00 UTC on 30 June.
    const QDateTime start = day->startOfDay(zone).toUTC();
    cache.store(text, zoneId, start);
    return start;
}

QString formatDay(const QDateTime &instant)
{
    return formatDay(TimeContext::toLocal(instant).date());
}

QString formatDay(QDate day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString relativeDayLabel(const QDateTime &date, const QDateTime &reference)
{
    const QDate day = TimeContext::toLocal(date).date();
    // Calendar days are compared, not spans of 24 hours, so 00:05 is "Tomorrow" even at 23:55. The
    // reference plays no part in these three labels; it only decides below whether the year is
    // shown.
    const QDate today = TimeContext::today();
    if (day == today) {
        return QStringLiteral("Today");
    }
    if (day == today.addDays(1)) {
        return QStringLiteral("Tomorrow");
    }
    if (day == today.addDays(-1)) {
        return QStringLiteral("Yesterday");
    }
    const bool sameYear = day.year() == TimeContext::toLocal(reference).date().year();
    return formatLocalizedDate(day, sameYear ? DateFields::monthDay : DateFields::monthDayYear);
}

QDateTime decodeBackendDate(const QJsonValue &value, QLatin1StringView key)
{
    if (!value.isString()) {
        throw json::typeMismatch(key, QLatin1StringView("a date string"));
    }
    const QString text = value.toString();
    const std::optional<QDateTime> instant = parseBackendTimestamp(text);
    if (!instant) {
        throw json::dataCorrupted(key, QStringLiteral("Unrecognised date: ") + text);
    }
    return *instant;
}

QJsonValue encodeBackendDate(const QDateTime &instant)
{
    return QJsonValue(formatBackendTimestamp(instant));
}

QDateTime requiredTimestamp(const QJsonObject &object, QLatin1StringView key)
{
    return decodeBackendDate(json::requiredValue(object, key), key);
}

std::optional<QDateTime> optionalTimestamp(const QJsonObject &object, QLatin1StringView key)
{
    if (!json::hasValue(object, key)) {
        return std::nullopt;
    }
    return decodeBackendDate(object.value(key), key);
}

// Text that is no timestamp gives nothing here, where decodeBackendDate would throw.
std::optional<QDateTime> lenientTimestamp(const QJsonObject &object, QLatin1StringView key)
{
    const std::optional<QString> text = json::lenientString(object, key);
    return text ? parseBackendTimestamp(*text) : std::nullopt;
}

void insertTimestampIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QDateTime> &instant)
{
    if (instant) {
        object.insert(key, encodeBackendDate(*instant));
    }
}

// Writes an explicit null for an absent instant, where insertTimestampIfPresent leaves the key
// out; choose by whether the receiver must be told that the value is empty.
QJsonValue timestampOrNull(const std::optional<QDateTime> &instant)
{
    return instant ? encodeBackendDate(*instant) : QJsonValue(QJsonValue::Null);
}

} // namespace tandro
