// Instants with microsecond precision, as the service stores, compares and answers them: one fixed-width UTC form
// in the database (so text order is time order) and PostgreSQL's rendering in answers.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace tandro::service {

// Microseconds since 1970-01-01T00:00:00Z.
using Micros = qint64;

// The instant an ISO-8601 or PostgreSQL timestamp text names: "yyyy-MM-dd", then "T" or a space, "HH:mm",
// optional seconds and any fraction (rounded to microseconds), and a zone of "Z", "+hh", "+hhmm", "+hh:mm" or
// none (UTC). A bare day is its midnight in UTC. Nothing for anything else, or a year outside 1..9999.
std::optional<Micros> parseTimestamp(QStringView text);

// "yyyy-MM-ddTHH:mm:ss.ffffffZ": the stored form, fixed width so that text comparison orders instants.
QString storedTimestamp(Micros instant);
// "2026-01-01T10:00:00.123456+00:00" with trailing fraction zeros dropped (".5", or no fraction), as PostgreSQL
// renders a timestamptz in UTC.
QString answerTimestamp(Micros instant);
// answerTimestamp() of a stored timestamp text, made from its characters without reading it as an instant (the hot
// path of reads): written to `out`, which has room for AnswerTimestampMax bytes; returns the length written, or -1
// for a text not in the stored form (read it with parseTimestamp instead).
constexpr qsizetype AnswerTimestampMax = 32;
qsizetype answerTimestampFromStored(QByteArrayView stored, char *out);
// RFC 3339 with microseconds and "Z", as the auth service writes user and session dates.
QString authTimestamp(Micros instant);
// The stored form of a timestamp text in any accepted form; nothing when it does not parse.
std::optional<QString> normalizedTimestamp(QStringView text);

// A "yyyy-MM-dd" text naming a real calendar day.
bool isDayText(QStringView text);

QDateTime toDateTime(Micros instant);
Micros fromDateTime(const QDateTime &instant);

// The service's clock: TimeContext's now (so tests can pin it), made strictly increasing within the process so
// that two writes never share an update time. Thread-safe.
Micros nowMicros();

// "Tue, 01 Sep 2026 10:00:00 GMT", the HTTP Date form, for now or for an instant.
QByteArray httpDate();
QByteArray httpDate(Micros instant);

} // namespace tandro::service
