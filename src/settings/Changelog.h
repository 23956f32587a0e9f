// Changelog: the product site's list of released versions, as the About pane shows it: the release record, the
// strict reading of the feed document, and the one request that fetches it (public: no credentials, not through the
// backend client). The app keeps no copy of the feed; each showing of the pane asks again.
#pragma once

#include "backend/Http.h"
#include "platform/Async.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace tandro {

// One published version. Identified by its version, which is compared with the running version as it stands.
struct Release
{
    QString version;
    std::optional<QString> date; // "yyyy-MM-dd", as published
    std::optional<QString> title;
    QStringList changes; // in the order to show them

    // The release day in the locale's order with an abbreviated month ("Mar 5, 2025"): always the calendar day the
    // feed names, whatever the user's zone. None without a day, or for one not written "yyyy-MM-dd".
    std::optional<QString> displayDate(const QLocale &locale) const;
    std::optional<QString> displayDate() const; // in TimeContext::locale()

    bool operator==(const Release &) const = default;
};

// A feed that came back with anything but status 200: no detail beyond that.
class BadServerResponse final : public AppError
{
public:
    explicit BadServerResponse(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

namespace Changelog {

inline constexpr std::chrono::seconds RequestTimeout{20};

// The releases of a feed document {"releases": [...]}, in the order they came. A missing or mistyped "releases",
// "version" or "changes" (or a change that is not a string) fails the whole feed with DecodeError; a null or
// missing "title" or "date" gives none, and other keys are ignored.
QList<Release> decodeFeed(const QByteArray &body);

// GET `url` (by default the site's "api/changelog") with no credentials and a 20 s time-out. Throws the transport's
// error as it comes, BadServerResponse for any status but 200 (other 2xx included), DecodeError for a body that
// does not decode, CancelledError when `token` is cancelled. Runs on the calling thread without holding it.
QCoro::Task<QList<Release>> fetch(const Http &http, CancelToken token, QUrl url = QUrl());

} // namespace Changelog

} // namespace tandro
