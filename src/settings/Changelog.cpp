// The changelog feed's decoding and request.
#include "settings/Changelog.h"

#include "platform/DateFormat.h"
#include "platform/SiteLinks.h"
#include "platform/TimeContext.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tandro {

namespace {

// Fetches the site's changelog and turns its JSON into Release values, or fails as a whole. fetch
// sends the request, accepts status 200 alone and passes the body to decodeFeed, which runs
// decodeRelease on each entry in turn. The helpers required and optionalString decide what may be
// left out, and report the offending key through DecodeError. Dates stay as text until displayDate
// formats one.
const QString KeyReleases = QStringLiteral("releases");
const QString KeyVersion = QStringLiteral("version");
const QString KeyDate = QStringLiteral("date");
const QString KeyTitle = QStringLiteral("title");
const QString KeyChanges = QStringLiteral("changes");

// Never returns, which required relies on: it reads the found entry straight after this check.
[[noreturn]] void missing(const QString &key)
{
    throw DecodeError(DecodeError::Kind::keyNotFound, key,
                      QStringLiteral("The changelog has no \"%1\" where one is required.").arg(key));
}

[[noreturn]] void mistyped(const QString &key)
{
    throw DecodeError(DecodeError::Kind::typeMismatch, key,
                      QStringLiteral("The changelog's \"%1\" is not of the expected type.").arg(key));
}

// A key that must be there with a value of its kind.
QJsonValue required(const QJsonObject &object, const QString &key, QJsonValue::Type type)
{
    // constFind tells an absent key from a null one: the first is reported as missing, the second
    // as mistyped, since its type is Null.
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        missing(key);
    }
    if (found->type() != type) {
        mistyped(key);
    }
    return *found;
}

// A key that may be missing or null; any other value must be a string.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        mistyped(key);
    }
    return value.toString();
}

// An entry that isn't an object is reported under "releases", the array it came from. Any throw
// here also ends decodeFeed's loop, so one bad entry leaves no partial list.
Release decodeRelease(const QJsonValue &value)
{
    if (!value.isObject()) {
        mistyped(KeyReleases);
    }
    const QJsonObject object = value.toObject();
    Release release;
    release.version = required(object, KeyVersion, QJsonValue::String).toString();
    release.date = optionalString(object, KeyDate);
    release.title = optionalString(object, KeyTitle);
    const QJsonArray changes = required(object, KeyChanges, QJsonValue::Array).toArray();
    release.changes.reserve(changes.size());
    for (const QJsonValue &change : changes) {
        if (!change.isString()) {
            mistyped(KeyChanges);
        }
        release.changes.append(change.toString());
    }
    return release;
}

} // namespace

std::optional<QString> Release::displayDate(const QLocale &locale) const
{
    if (!date) {
        return std::nullopt;
    }
    // A plain calendar day: nothing about it depends on a zone, so no zone can move it to another day.
    const QDate day = QDate::fromString(*date, QStringLiteral("yyyy-MM-dd"));
    // Text that has the right shape but names no real day, such as "2025-02-30", ends here too.
    if (!day.isValid()) {
        return std::nullopt;
    }
    return formatLocalizedDate(day, DateFields::monthDayYear, locale);
}

std::optional<QString> Release::displayDate() const
{
    return displayDate(TimeContext::locale());
}

BadServerResponse::BadServerResponse(int status)
    : AppError(QStringLiteral("The server's answer couldn't be used."))
    , m_status(status)
{}

namespace Changelog {

QList<Release> decodeFeed(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodeError(QStringLiteral("The changelog isn't valid JSON."));
    }
    // Valid JSON can still be an array at the top, such as [], which has no keys to look up.
    if (!document.isObject()) {
        mistyped(KeyReleases);
    }
    const QJsonArray releases = required(document.object(), KeyReleases, QJsonValue::Array).toArray();
    QList<Release> result;
    result.reserve(releases.size());
    for (const QJsonValue &release : releases) {
        result.append(decodeRelease(release));
    }
    return result;
}

// `token` and `url` are taken by value, so the coroutine keeps its own copies while it is
// suspended. `http` is a reference and must outlive the task.
QCoro::Task<QList<Release>> fetch(const Http &http, CancelToken token, QUrl url)
{
    HttpRequest request;
    request.url = url.isEmpty() ? SiteLinks::changelogAPIURL() : url;
    request.timeout = RequestTimeout;
    const HttpResponse response = co_await http.send(request, token);
    // Checked before decoding, so an error page is reported by its status rather than as bad JSON.
    if (response.status != 200) {
        throw BadServerResponse(response.status);
    }
    co_return decodeFeed(response.body);
}

} // namespace Changelog

} // namespace tandro
