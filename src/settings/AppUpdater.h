// AppUpdater: tells the user when a newer version of Tandro is out. It reads a feed signed with the project's
// Ed25519 key (the feed's address and public key are build settings; empty switches checking off) and keeps the
// can-check flag, the last check's time and the two automatic switches the About pane and the menus show.
//
// Nothing is ever downloaded or run: a found update is reported with the page it can be had from. The switch
// "download and install automatically" is kept because the settings offer it, and does nothing.
#pragma once

#include "platform/Async.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tandro {

class DefaultsStore;

// What the signed feed says of the newest version.
struct UpdateFeedEntry
{
    QString version; // "1.4.2"
    QUrl page;       // where to get it; only http and https are kept
    QString notes;

    bool operator==(const UpdateFeedEntry &) const = default;
};

// The feed is {"feed": base64 of the entry's JSON, "signature": base64 of the Ed25519 signature of those bytes}.
// None when the envelope or entry is malformed, the key is not 32 bytes or the signature does not verify.
std::optional<UpdateFeedEntry> verifiedUpdateFeed(const QByteArray &body, const QByteArray &publicKey);
// Compares dotted versions number by number ("1.10" is newer than "1.9"); text that is not such a version is
// never newer.
bool isNewerVersion(QStringView candidate, QStringView current);

// What a check ends with, for the user.
struct UpdateNotice
{
    enum class Kind { updateAvailable, upToDate, failed };

    Kind kind = Kind::upToDate;
    std::optional<UpdateFeedEntry> entry; // updateAvailable
    QString message;                      // the sentence shown
    bool userInitiated = false;
};

// Where an AppUpdater reads its feed; the defaults are the build's.
struct AppUpdaterOptions
{
    QUrl feedURL;         // empty: the build setting
    QByteArray publicKey; // raw 32 bytes; empty: the build setting
    QString currentVersion;
    DefaultsStore *defaults = nullptr; // null: the app's
    SteadyClock *clock = nullptr;      // null: the system's
    bool useBuildSettings = true;      // false: an empty feed or key stays empty (tests)
};

// One per process, owned by the app environment, on the main thread. A check runs at a time; while it runs, or
// with no feed configured, canCheckForUpdates is false.
class AppUpdater final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::hours CheckInterval{24};
    static constexpr std::chrono::seconds FirstCheckDelay{60};
    static constexpr std::chrono::seconds RequestTimeout{30};

    explicit AppUpdater(AppUpdaterOptions options = AppUpdaterOptions(), QObject *parent = nullptr);
    ~AppUpdater() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    const std::optional<QDateTime> &lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }
    bool isConfigured() const;

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);

    // A check the user asked for: the quick panel is hidden first, then the check runs.
    void checkForUpdates();
    // Called before a found update is shown: one that a scheduled check found hides the panel (a user's check has
    // hidden it already).
    void updateWillShow(bool showsItself, bool userInitiated);

    // Where the outcome of a check goes; by default a message box. Tests record it instead.
    void setPresenter(std::function<void(const UpdateNotice &)> presenter);

signals:
    void canCheckForUpdatesChanged();
    void lastUpdateCheckDateChanged();

private:
    void startCheck(bool userInitiated);
    QCoro::Task<> check(bool userInitiated, CancelToken token);
    void scheduleNextCheck();
    void setCanCheckForUpdates(bool value);
    void setLastUpdateCheckDate(std::optional<QDateTime> value);
    void present(const UpdateNotice &notice);

    QUrl m_feedURL;
    QByteArray m_publicKey;
    QString m_currentVersion;
    DefaultsStore &m_defaults;
    SteadyClock &m_clock;
    QNetworkAccessManager *m_network; // child
    TaskHandle m_check;
    quint64 m_scheduled = 0;
    std::function<void(const UpdateNotice &)> m_presenter;
    bool m_canCheckForUpdates = false;
    std::optional<QDateTime> m_lastUpdateCheckDate;
};

} // namespace tandro
