// AboutPane: the About pane: the build that runs, the update switches with a manual check, the release notes
// of the changelog feed with the running release marked, and the site's pages. It owns nothing but the state of
// its release notes: the switches are the updater's, the feed the site's. Also the timeline the notes are drawn in.
#pragma once

#include "backend/Http.h"
#include "platform/Async.h"
#include "settings/Changelog.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;

namespace tandro {

class AppUpdater;
class SettingsSection;
class TextLabel;

// The release notes' state: the releases last fetched, whether the last fetch failed with nothing to show, and
// whether a fetch with nothing to show runs (true from the first frame).
struct ReleaseNotesState
{
    QList<Release> releases;
    bool failed = false;
    bool isLoading = true;

    bool operator==(const ReleaseNotesState &) const = default;
};

// A fetch starts: shown releases stay and show no "Loading…".
ReleaseNotesState releaseFetchStarted(ReleaseNotesState state);
// It ended with the feed, in feed order.
ReleaseNotesState releaseFetchSucceeded(ReleaseNotesState state, QList<Release> releases);
// It failed: the failure row only when there is nothing else to show; shown releases stay, silently.
ReleaseNotesState releaseFetchFailed(ReleaseNotesState state);

enum class ReleaseNotesShown { loading, failed, timeline, empty };
ReleaseNotesShown releaseNotesShown(const ReleaseNotesState &state);

// One line of the timeline: the running release is the one whose version equals the current one exactly.
struct TimelineRow
{
    Release release;
    bool isCurrent = false;
    bool isLast = false;

    bool operator==(const TimelineRow &) const = default;
};
QList<TimelineRow> timelineRows(const QList<Release> &releases, const QString &currentVersion);

// "Never", or the last check relative to `now` in the named form with full units ("yesterday", "2 hours ago").
QString lastCheckedText(const std::optional<QDateTime> &lastCheck, const QDateTime &now, const QLocale &locale);

// The links to the site: usable only when the build names a website (the local service serves no such pages).
struct SiteLinksLook
{
    bool enabled = false;
    QString toolTip; // why they are disabled; empty when enabled

    bool operator==(const SiteLinksLook &) const = default;
};
SiteLinksLook siteLinksLook(const QUrl &buildWebsite);

// The release notes, painted: a rail of circles joined by a line on the left (the running release's circle in the
// accent colour, with an "Installed" badge), and each release's version, day, headline and change lines beside it.
// Every text is plain and wraps; none is cut.
class ChangelogTimeline final : public QWidget
{
    Q_OBJECT

public:
    explicit ChangelogTimeline(QWidget *parent = nullptr);

    void setReleases(const QList<Release> &releases, const QString &currentVersion);
    const QList<TimelineRow> &rows() const { return m_rows; }

    // Where each release's circle is drawn, for the width the timeline has now.
    QList<QRectF> circleRects() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Placed;
    QList<Placed> place(double width) const;

    QList<TimelineRow> m_rows;
};

// Main thread. The fetch is cancelled when the pane is hidden and started again when it shows.
class AboutPane final : public QWidget
{
    Q_OBJECT

public:
    explicit AboutPane(AppUpdater &updater, QWidget *parent = nullptr);
    ~AboutPane() override;

    const ReleaseNotesState &state() const { return m_state; }
    // Where the feed is fetched from; the site's "api/changelog" unless set (tests).
    void setFeedURL(const QUrl &url) { m_feedURL = url; }
    // Fetches the feed as showing the pane does.
    void loadReleases();
    const TaskHandle &fetch() const { return m_fetch; }

    TextLabel *versionValue() const { return m_version; }
    TextLabel *lastCheckedValue() const { return m_lastChecked; }
    QPushButton *checkButton() const { return m_check; }
    QCheckBox *checksAutomatically() const { return m_checksAutomatically; }
    QCheckBox *downloadsAutomatically() const { return m_downloadsAutomatically; }
    TextLabel *loadingLabel() const { return m_loading; }
    QWidget *failureRow() const { return m_failureRow; }
    QPushButton *tryAgainButton() const { return m_tryAgain; }
    ChangelogTimeline *timeline() const { return m_timeline; }
    TextLabel *emptyLabel() const { return m_empty; }
    QList<QPushButton *> linkButtons() const { return {m_website, m_privacy, m_terms}; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setState(ReleaseNotesState state);
    void apply();
    void applyUpdater();
    friend QCoro::Task<> runReleaseFetch(QPointer<AboutPane> pane, CancelToken token);

    QPointer<AppUpdater> m_updater;
    ReleaseNotesState m_state;
    Http m_http;
    QUrl m_feedURL;
    TaskHandle m_fetch;
    TextLabel *m_version;                // child
    TextLabel *m_lastChecked;            // child
    QPushButton *m_check;                // child
    QCheckBox *m_checksAutomatically;    // child
    QCheckBox *m_downloadsAutomatically; // child
    TextLabel *m_loading;                // child
    QWidget *m_failureRow;               // child
    QPushButton *m_tryAgain;             // child
    ChangelogTimeline *m_timeline;       // child
    TextLabel *m_empty;                  // child
    // The rows of "What's new", one shown at a time.
    QWidget *m_loadingRow = nullptr;  // child
    QWidget *m_failedRow = nullptr;   // child
    QWidget *m_timelineRow = nullptr; // child
    QWidget *m_emptyRow = nullptr;    // child
    QPushButton *m_website;           // child
    QPushButton *m_privacy;           // child
    QPushButton *m_terms;             // child
};

} // namespace tandro
