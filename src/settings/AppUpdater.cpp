// The signed update feed and the checks that read it.
#include "settings/AppUpdater.h"

#include "platform/BuildSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/JsonKeys.h"
#include "platform/ReplySignals.h"
#include "platform/TimeContext.h"
#include "ui/PanelHost.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <sodium.h>

namespace tandro {
namespace {

// Fetches a signed feed, verifies it, compares its version with the running one and reports the
// outcome. Checks started by the user and by the timer meet in startCheck, which lets one run at a
// time; check then awaits fetchFeed, passes the body through verifiedUpdateFeed and
// isNewerVersion, and ends by scheduling the next check. The time of the last successful check is
// kept in the defaults, so the daily rhythm survives a restart. Without a valid address and a key
// of the right length, no check starts and no timer is set.
Q_LOGGING_CATEGORY(lcUpdater, "tandro.app.updater")

constexpr QLatin1StringView KeyFeed("feed");
constexpr QLatin1StringView KeySignature("signature");
constexpr QLatin1StringView KeyPage("page");

constexpr QLatin1StringView AutomaticCheckKey("updates.automaticallyCheck");
constexpr QLatin1StringView AutomaticDownloadKey("updates.automaticallyDownload");
constexpr QLatin1StringView LastCheckKey("updates.lastCheckDate");

constexpr qint64 MaxFeedBytes = 256 * 1024;

// Splits "1.4.2" into 1, 4 and 2, and gives none as soon as one part is not a plain number.
std::optional<QList<quint64>> versionNumbers(QStringView text)
{
    QList<quint64> numbers;
    for (QStringView part : text.trimmed().split(u'.')) {
        bool ok = false;
        const quint64 number = part.toULongLong(&ok);
        // toULongLong alone would accept a leading plus sign or space, so the first character must
        // be a digit. "1..2", "1.+2" and "1.4-beta" are all refused, as is a part too large for 64
        // bits.
        if (!ok || part.isEmpty() || !part.front().isDigit()) {
            return std::nullopt;
        }
        numbers.append(number);
    }
    return numbers.isEmpty() ? std::nullopt : std::optional(numbers);
}

QByteArray buildPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(TANDRO_UPDATE_PUBLIC_KEY));
}

QCoro::Task<QByteArray> fetchFeed(QNetworkAccessManager *network, QUrl url, SteadyClock &clock, CancelToken token)
{
    QNetworkRequest request(url);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network->get(request);
    // Shared by the cancel and the deadline. The abort is queued so that it runs from the reply's
    // event loop and not inside the caller, and the guarded pointer covers a reply that is already
    // gone.
    const auto abort = [reply = QPointer(reply)] {
        if (reply) {
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    };
    const quint64 onCancel = token.onCancel(abort);
    // A deadline for the whole answer, not for a pause in it: a feed that trickles a byte at a time would otherwise
    // hold the check, and the menu item with it, open for days.
    const quint64 deadline = clock.schedule(clock.now() + AppUpdater::RequestTimeout, abort);
    ReplySignals &replySignals = ReplySignals::of(reply);
    QObject::connect(&replySignals, &ReplySignals::downloadProgress, &replySignals, [reply](qint64 received, qint64) {
        if (received > MaxFeedBytes) {
            reply->abort();
        }
    });
    co_await ReplyFinished{reply};
    // Both callbacks are removed and the reply is handed to deleteLater before the token can
    // throw, so a cancelled fetch cleans up as well. The reply stays readable below because
    // deleteLater waits for the event loop and nothing suspends in between.
    clock.unschedule(deadline);
    token.removeCallback(onCancel);
    reply->deleteLater();
    // Tells the two aborts apart: a cancel leaves here as CancelledError, while a passed deadline
    // goes on and becomes the AppError below through the reply's error.
    token.throwIfCancelled();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The progress check above only sees the answer in the pieces it arrives in: one that came whole, in a single
    // read, is measured here.
    const QByteArray body = reply->read(MaxFeedBytes + 1);
    if (reply->error() != QNetworkReply::NoError || status != 200 || body.size() > MaxFeedBytes) {
        qCWarning(lcUpdater) << "update feed" << url.toString(QUrl::RemoveQuery) << "answered" << status
                             << (body.size() > MaxFeedBytes ? QStringLiteral("more than a feed holds")
                                                            : reply->errorString());
        throw AppError(QStringLiteral("Couldn't check for updates: the update feed couldn't be reached."));
    }
    co_return body;
}

} // namespace

std::optional<UpdateFeedEntry> verifiedUpdateFeed(const QByteArray &body, const QByteArray &publicKey)
{
    // libsodium takes the key as a bare pointer and reads a fixed number of bytes, so a shorter
    // key would be read past its end. sodium_init gives 1 when it has already run, so only a
    // negative result is a failure.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0) {
        return std::nullopt;
    }
    // Malformed JSON gives an empty object, whose values are not strings, so the type test below
    // covers that case too.
    const QJsonObject envelope = QJsonDocument::fromJson(body).object();
    const QJsonValue feedValue = envelope.value(KeyFeed);
    const QJsonValue signatureValue = envelope.value(KeySignature);
    if (!feedValue.isString() || !signatureValue.isString()) {
        return std::nullopt;
    }
    const auto feed =
        QByteArray::fromBase64Encoding(feedValue.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto signature =
        QByteArray::fromBase64Encoding(signatureValue.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The signature's length is checked for the same reason as the key's: the verify call is not
    // told it.
    if (!feed || !signature || signature.decoded.size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                                    reinterpret_cast<const unsigned char *>(feed.decoded.constData()),
                                    quint64(feed.decoded.size()),
                                    reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0) {
        return std::nullopt;
    }
    // Only what the key vouched for is read.
    const QJsonObject entry = QJsonDocument::fromJson(feed.decoded).object();
    const QJsonValue version = entry.value(KeyVersion);
    if (!version.isString() || !versionNumbers(version.toString())) {
        return std::nullopt;
    }
    UpdateFeedEntry result;
    result.version = version.toString();
    result.notes = entry.value(KeyNotes).toString();
    const QUrl page(entry.value(KeyPage).toString(), QUrl::StrictMode);
    // A page with another scheme, or none, is dropped but the entry is kept, so the version is
    // still announced, just without a place to get it.
    if (page.isValid() && (page.scheme() == u"https" || page.scheme() == u"http")) {
        result.page = page;
    }
    return result;
}

bool isNewerVersion(QStringView candidate, QStringView current)
{
    const std::optional<QList<quint64>> a = versionNumbers(candidate);
    const std::optional<QList<quint64>> b = versionNumbers(current);
    if (!a || !b) {
        return false;
    }
    // The shorter version is padded with zeros, so "1.4" and "1.4.0" are equal and neither is
    // newer. The first differing number decides: "2" beats "1.9.9" at once.
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const quint64 left = i < a->size() ? a->at(i) : 0;
        const quint64 right = i < b->size() ? b->at(i) : 0;
        if (left != right) {
            return left > right;
        }
    }
    return false;
}

AppUpdater::AppUpdater(AppUpdaterOptions options, QObject *parent)
    : QObject(parent)
    , m_feedURL(options.feedURL)
    , m_publicKey(options.publicKey)
    , m_currentVersion(options.currentVersion.isEmpty() ? QStringLiteral(TANDRO_VERSION) : options.currentVersion)
    , m_defaults(options.defaults ? *options.defaults : DefaultsStore::app())
    , m_clock(options.clock ? *options.clock : SteadyClock::system())
    , m_network(new QNetworkAccessManager(this))
{
    if (options.useBuildSettings) {
        if (m_feedURL.isEmpty()) {
            m_feedURL = QUrl(QStringLiteral(TANDRO_UPDATE_FEED_URL));
        }
        if (m_publicKey.isEmpty()) {
            m_publicKey = buildPublicKey();
        }
    }
    if (const std::optional<QString> last = m_defaults.string(LastCheckKey)) {
        const QDateTime date = QDateTime::fromString(*last, Qt::ISODateWithMs);
        // A stored date that can't be parsed counts as no check yet, which makes the first one due
        // after FirstCheckDelay.
        if (date.isValid()) {
            m_lastUpdateCheckDate = date;
        }
    }
    if (!m_publicKey.isEmpty() && m_publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        qCWarning(lcUpdater) << "the update key is not an Ed25519 public key; update checks are off";
    }
    // The key, the address and the last date must be settled by now, since the flag and the timer
    // are worked out from them.
    setCanCheckForUpdates(isConfigured());
    scheduleNextCheck();
}

AppUpdater::~AppUpdater()
{
    if (m_scheduled != 0) {
        m_clock.unschedule(m_scheduled);
    }
    // Cancelled before the aborts below, so that a resumed fetchFeed finds its token cancelled and
    // throws CancelledError. Otherwise the abort would look like a network failure and check would
    // go on to report it.
    m_check.cancel();
    // The cancel only queues the reply's abort, and the network manager takes its replies with it as it goes: a
    // check waiting for one would never be resumed. Aborting here ends the wait before anything of the check goes.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
        reply->abort();
    }
}

bool AppUpdater::isConfigured() const
{
    return m_feedURL.isValid() && !m_feedURL.isEmpty() && m_publicKey.size() == crypto_sign_PUBLICKEYBYTES;
}

bool AppUpdater::automaticallyChecksForUpdates() const
{
    return m_defaults.boolValue(AutomaticCheckKey).value_or(true);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_defaults.setValue(AutomaticCheckKey, on);
    scheduleNextCheck();
}

bool AppUpdater::automaticallyDownloadsUpdates() const
{
    return m_defaults.boolValue(AutomaticDownloadKey).value_or(false);
}

void AppUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_defaults.setValue(AutomaticDownloadKey, on);
}

void AppUpdater::checkForUpdates()
{
    if (PanelHost *panel = PanelHost::current()) {
        panel->hide();
    }
    // Tested after the panel is hidden, so the panel goes away even when no check can start.
    if (!m_canCheckForUpdates) {
        return;
    }
    startCheck(true);
}

void AppUpdater::updateWillShow(bool showsItself, bool userInitiated)
{
    if (showsItself && !userInitiated) {
        if (PanelHost *panel = PanelHost::current()) {
            panel->hide();
        }
    }
}

void AppUpdater::setPresenter(std::function<void(const UpdateNotice &)> presenter)
{
    m_presenter = std::move(presenter);
}

void AppUpdater::startCheck(bool userInitiated)
{
    // A timer that fires during a running check is dropped here without loss, because the end of
    // that check schedules the next one.
    if (!isConfigured() || m_check.isRunning()) {
        return;
    }
    // Lowered before the task starts, because check raises it again at its end and that must come
    // last.
    setCanCheckForUpdates(false);
    m_check = TaskHandle::start(
        [this, userInitiated](CancelToken token) -> QCoro::Task<> { return check(userInitiated, token); });
}

QCoro::Task<> AppUpdater::check(bool userInitiated, CancelToken token)
{
    const QPointer<AppUpdater> self(this);
    UpdateNotice notice;
    notice.userInitiated = userInitiated;
    try {
        const QByteArray body = co_await fetchFeed(m_network, m_feedURL, m_clock, token);
        token.throwIfCancelled();
        const std::optional<UpdateFeedEntry> entry = verifiedUpdateFeed(body, m_publicKey);
        if (!entry) {
            // A feed that does not verify says nothing: it may have been tampered with on the way.
            qCWarning(lcUpdater) << "the update feed's signature did not verify; it was ignored";
            notice.kind = UpdateNotice::Kind::failed;
            notice.message = QStringLiteral("Couldn't check for updates: the update feed couldn't be verified.");
        } else if (isNewerVersion(entry->version, m_currentVersion)) {
            notice.kind = UpdateNotice::Kind::updateAvailable;
            notice.entry = entry;
            notice.message =
                QStringLiteral("Tandro %1 is available. You have %2.").arg(entry->version, m_currentVersion);
        } else {
            notice.kind = UpdateNotice::Kind::upToDate;
            notice.message =
                QStringLiteral("You're up to date: Tandro %1 is the newest version.").arg(m_currentVersion);
        }
    } catch (const CancelledError &) {
        // Passed on so that a cancelled check skips everything below: no date, no new timer, no
        // notice.
        throw;
    } catch (const AppError &error) {
        notice.kind = UpdateNotice::Kind::failed;
        notice.message = error.message();
    }
    if (!self) {
        co_return;
    }
    // A failed check does not count as one: the old date stays, and the next attempt is worked out
    // from it.
    if (notice.kind != UpdateNotice::Kind::failed) {
        const QDateTime now = TimeContext::now();
        m_defaults.setValue(LastCheckKey, now.toString(Qt::ISODateWithMs));
        setLastUpdateCheckDate(now);
    }
    setCanCheckForUpdates(true);
    scheduleNextCheck();
    // A scheduled check bothers the user only with a newer version.
    if (notice.kind == UpdateNotice::Kind::updateAvailable) {
        updateWillShow(true, userInitiated);
        present(notice);
    } else if (userInitiated) {
        present(notice);
    }
}

void AppUpdater::scheduleNextCheck()
{
    // Zero means no timer is set. Dropping the old one first keeps a single timer however often
    // this is called, for example when the switch is turned on twice.
    if (m_scheduled != 0) {
        m_clock.unschedule(m_scheduled);
        m_scheduled = 0;
    }
    if (!isConfigured() || !automaticallyChecksForUpdates()) {
        return;
    }
    Nanoseconds delay = FirstCheckDelay;
    if (m_lastUpdateCheckDate) {
        // Ten hours after the last check the wait is 14 hours; after 30 hours it would be minus 6,
        // so FirstCheckDelay applies. A date in the future, after the system clock was set back,
        // counts as just now, so the wait never exceeds CheckInterval.
        const qint64 sinceMs = m_lastUpdateCheckDate->msecsTo(TimeContext::now());
        const Nanoseconds due = CheckInterval - std::chrono::milliseconds(std::max<qint64>(sinceMs, 0));
        delay = std::max<Nanoseconds>(due, FirstCheckDelay);
    }
    const QPointer<AppUpdater> self(this);
    m_scheduled = m_clock.schedule(m_clock.now() + delay, [self] {
        if (!self) {
            return;
        }
        // The timer is spent, so its number is forgotten before it could be unscheduled a second
        // time.
        self->m_scheduled = 0;
        self->startCheck(false);
    });
}

void AppUpdater::setCanCheckForUpdates(bool value)
{
    if (value == m_canCheckForUpdates) {
        return;
    }
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged();
}

void AppUpdater::setLastUpdateCheckDate(std::optional<QDateTime> value)
{
    if (value == m_lastUpdateCheckDate) {
        return;
    }
    m_lastUpdateCheckDate = std::move(value);
    emit lastUpdateCheckDateChanged();
}

void AppUpdater::present(const UpdateNotice &notice)
{
    if (m_presenter) {
        m_presenter(notice);
        return;
    }
    auto *box =
        new QMessageBox(notice.kind == UpdateNotice::Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                        QStringLiteral("Software Update"), notice.message);
    // The box has no parent and show does not wait for an answer, so it has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The message can hold the version text from the feed, which is shown as it stands and not
    // read as markup.
    box->setTextFormat(Qt::PlainText);
    if (notice.entry && notice.entry->page.isValid()) {
        box->setInformativeText(
            QStringLiteral("Get it from %1. Tandro never installs updates itself.").arg(notice.entry->page.toString()));
    }
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace tandro
