// How dates cross the wire: timestamps written as ISO-8601 UTC with milliseconds and read by one lenient parser;
// due days as "yyyy-MM-dd" in the user's current time zone, read through a process-wide cache; and the relative
// day label that lists, the detail and menus show.
//
// Dates are QDateTime instants in UTC. All functions are thread-safe.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>

#include <optional>

namespace tandro {

// The instant a backend or web-API timestamp denotes, or nothing. Accepts "T" or a space between date and time,
// seconds required, any fraction (cut or padded to milliseconds), and a zone of "Z", a signed offset of two, three
// (third ignored) or four digits, "+hh:mm", or none (UTC).
std::optional<QDateTime> parseBackendTimestamp(QStringView text);

// The text every timestamp is written in: "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC.
QString formatBackendTimestamp(const QDateTime &instant);

// The start of the day a "yyyy-MM-dd" text names, in the current time zone; nothing for any other text.
// Answers repeated texts from DayParseCache.
std::optional<QDateTime> parseDayString(const QString &text);

// The "yyyy-MM-dd" day on which an instant falls in the current time zone; and the text of a calendar day.
QString formatDay(const QDateTime &instant);
QString formatDay(QDate day);

// "Today", "Tomorrow", "Yesterday" (judged against the current moment), else the abbreviated month and day in the
// user's locale, with the year when `date` lies in another year than `reference`.
QString relativeDayLabel(const QDateTime &date, const QDateTime &reference);

// The shared date strategies of the backend coders. Decoding reads a string and throws DecodeError
// "Unrecognised date: <text>" when it is not a timestamp (a non-string is a type mismatch).
QDateTime decodeBackendDate(const QJsonValue &value, QLatin1StringView key);
QJsonValue encodeBackendDate(const QDateTime &instant);

// Timestamp fields: required (missing, null or bad throws), optional (missing or null gives nothing; bad throws),
// lenient (anything unreadable gives nothing).
QDateTime requiredTimestamp(const QJsonObject &object, QLatin1StringView key);
std::optional<QDateTime> optionalTimestamp(const QJsonObject &object, QLatin1StringView key);
std::optional<QDateTime> lenientTimestamp(const QJsonObject &object, QLatin1StringView key);
void insertTimestampIfPresent(QJsonObject &object, QLatin1StringView key, const std::optional<QDateTime> &instant);
QJsonValue timestampOrNull(const std::optional<QDateTime> &instant);

// The process-wide cache behind parseDayString. Every entry was parsed under the zone `timeZoneId`; a store under
// another zone, or into a full cache (MaxEntries), empties it first. The lock is held for one lookup or one store,
// never while a text is parsed.
class DayParseCache
{
public:
    static constexpr int MaxEntries = 4096;

    static DayParseCache &shared();

    std::optional<QDateTime> lookup(const QString &text, const QByteArray &zoneId) const;
    void store(const QString &text, const QByteArray &zoneId, const QDateTime &date);
    int size() const;
    QByteArray timeZoneId() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QByteArray m_timeZoneId;
    QHash<QString, QDateTime> m_dates;
};

} // namespace tandro
