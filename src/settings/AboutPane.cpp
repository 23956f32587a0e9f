// The About pane and the release timeline.
#include "settings/AboutPane.h"

#include "platform/AppVersion.h"
#include "platform/Formatters.h"
#include "platform/SiteLinks.h"
#include "platform/TimeContext.h"
#include "settings/AppUpdater.h"
#include "ui/CheckAction.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tandro {

namespace {

// The timeline's measures.
constexpr double RailWidth = 9;
constexpr double CircleSize = 9;
constexpr double CircleTop = 5;
constexpr double LineGap = 4;
constexpr double ColumnSpacing = 14;
constexpr double ContentSpacing = 6;
constexpr double RowGap = 24;
constexpr double HeaderSpacing = 8;
constexpr double BadgePaddingX = 7;
constexpr double BadgePaddingY = 2;
constexpr double ChangesInset = 2;
constexpr double ChangeSpacing = 5;
constexpr double BulletSpacing = 8;
// Measuring and painting share these flags. If they differed, the text could wrap into more lines
// than the height reserved for it.
constexpr int TextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

const QString Bullet = QStringLiteral("•");
const QString InstalledBadge = QStringLiteral("Installed");

QFont versionFont()
{
    return Theme::font(TextStyle::subheadline, QFont::DemiBold);
}
QFont badgeFont()
{
    return Theme::font(TextStyle::caption2, QFont::Medium);
}
QFont dayFont()
{
    return Theme::font(TextStyle::caption);
}
QFont footnoteFont()
{
    return Theme::font(TextStyle::footnote);
}

// Lays the text out in a rectangle far taller than needed, so only the width limits it, and
// returns the height it took up. The width is kept at 1 or more for very narrow widgets.
double wrappedHeight(const QFont &font, const QString &text, double width)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), TextFlags, text).height();
}

} // namespace

// Trying again after a failure has no releases to keep, so the failure row gives way to the
// loading row. With releases present only the failure flag is cleared, and the timeline stays up
// during the fetch.
ReleaseNotesState releaseFetchStarted(ReleaseNotesState state)
{
    state.failed = false;
    if (state.releases.isEmpty()) {
        state.isLoading = true;
    }
    return state;
}

// Leaves the failure flag alone, so releaseFetchStarted must have cleared it first.
// releaseNotesShown tests that flag before the releases, and one left set would hide the new
// timeline.
ReleaseNotesState releaseFetchSucceeded(ReleaseNotesState state, QList<Release> releases)
{
    state.releases = std::move(releases);
    state.isLoading = false;
    return state;
}

ReleaseNotesState releaseFetchFailed(ReleaseNotesState state)
{
    state.failed = state.releases.isEmpty();
    state.isLoading = false;
    return state;
}

// The order of the tests decides: loading wins over failure, and failure over the list. Only a
// finished fetch without failure gets as far as telling an empty feed from a filled one.
ReleaseNotesShown releaseNotesShown(const ReleaseNotesState &state)
{
    if (state.isLoading) {
        return ReleaseNotesShown::loading;
    }
    if (state.failed) {
        return ReleaseNotesShown::failed;
    }
    return state.releases.isEmpty() ? ReleaseNotesShown::empty : ReleaseNotesShown::timeline;
}

// Keeps the feed's order and compares versions as plain strings, so "1.2" does not mark a release
// named "1.2.0". If no version matches, no row is current.
QList<TimelineRow> timelineRows(const QList<Release> &releases, const QString &currentVersion)
{
    QList<TimelineRow> rows;
    rows.reserve(releases.size());
    for (qsizetype i = 0; i < releases.size(); ++i) {
        // The last row is found by position: with three releases, i = 2 gives 3 == 3. That row
        // gets no line and no gap below it.
        rows.append(TimelineRow{releases[i], releases[i].version == currentVersion, i + 1 == releases.size()});
    }
    return rows;
}

// The moment and locale come in as arguments, so the result does not depend on when the function
// itself reads the clock.
QString lastCheckedText(const std::optional<QDateTime> &lastCheck, const QDateTime &now, const QLocale &locale)
{
    if (!lastCheck) {
        return QStringLiteral("Never");
    }
    return formatRelativeDate(*lastCheck, now, RelativeDateStyle::named, RelativeUnits::full, locale);
}

SiteLinksLook siteLinksLook(const QUrl &buildWebsite)
{
    if (buildWebsite.isEmpty() || !buildWebsite.isValid()) {
        return {false, QStringLiteral("No website is set for this build.")};
    }
    return {true, QString()};
}

// ChangelogTimeline

struct ChangelogTimeline::Placed
{
    // Counted from the top of the widget, whereas the rectangles below count from the row's own
    // top and the left edge of its text. paintEvent translates by both before it draws them.
    double top = 0;
    double height = 0; // the whole row, the gap below included
    double headerHeight = 0;
    QRectF title;          // empty without a headline
    QList<QRectF> changes; // the text of each change line
};

ChangelogTimeline::ChangelogTimeline(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and the wrapped text would not get
    // the height it needs at the pane's actual width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("Release notes"));
}

void ChangelogTimeline::setReleases(const QList<Release> &releases, const QString &currentVersion)
{
    QList<TimelineRow> rows = timelineRows(releases, currentVersion);
    // AboutPane::apply passes the releases on every state change, even when only a flag differs.
    // Stopping here spares a new layout and repaint for the same rows.
    if (rows == m_rows) {
        return;
    }
    m_rows = std::move(rows);
    // Read out as one text, newest release first, the way it is drawn.
    QStringList spoken;
    for (const TimelineRow &row : std::as_const(m_rows)) {
        QString text = row.release.version;
        if (row.isCurrent) {
            text += QStringLiteral(", ") + InstalledBadge;
        }
        if (const std::optional<QString> day = row.release.displayDate()) {
            text += QStringLiteral(", ") + *day;
        }
        if (row.release.title && !row.release.title->isEmpty()) {
            text += QStringLiteral(". ") + *row.release.title;
        }
        for (const QString &change : row.release.changes) {
            text += QStringLiteral(". ") + change;
        }
        spoken.append(text);
    }
    setAccessibleDescription(spoken.join(QStringLiteral("\n")));
    updateGeometry();
    update();
}

// Stacks the rows from y = 0 and is the single source of geometry for height, circles and
// painting. For example, a row with only a 16 high header takes max(16, 14) + 24 = 40, so the next
// starts at 40; as the last row it would take 16. Nothing is cached, so each call measures with
// the current fonts.
QList<ChangelogTimeline::Placed> ChangelogTimeline::place(double width) const
{
    // At a width of 420 this leaves 420 - 9 - 14 = 397 for text. The floor of 40 keeps wrapping
    // workable in a very narrow widget and must match the one in paintEvent.
    const double content = std::max(40.0, width - RailWidth - ColumnSpacing);
    const double bullet = QFontMetricsF(footnoteFont()).horizontalAdvance(Bullet) + BulletSpacing;
    // The tallest of version, padded badge and day, the same for every row, so a row does not
    // change height when it gains the badge or lacks a day.
    const double header =
        std::max({QFontMetricsF(versionFont()).height(), QFontMetricsF(badgeFont()).height() + 2 * BadgePaddingY,
                  QFontMetricsF(dayFont()).height()});
    QList<Placed> placed;
    double y = 0;
    for (const TimelineRow &row : m_rows) {
        Placed at;
        at.top = y;
        at.headerHeight = header;
        double inner = header;
        // An empty headline counts as none: its rectangle stays empty, which paintEvent takes as
        // the sign to draw nothing, and no spacing is added for it.
        if (row.release.title && !row.release.title->isEmpty()) {
            const double height = wrappedHeight(footnoteFont(), *row.release.title, content);
            at.title = QRectF(0, inner + ContentSpacing, content, height);
            inner = at.title.bottom();
        }
        if (!row.release.changes.isEmpty()) {
            double lineTop = inner + ContentSpacing + ChangesInset;
            for (const QString &change : row.release.changes) {
                const double height = wrappedHeight(footnoteFont(), change, content - bullet);
                at.changes.append(QRectF(bullet, lineTop, content - bullet, height));
                lineTop += height + ChangeSpacing;
            }
            // Takes the bottom of the last line rather than lineTop, which already includes the
            // spacing for a line that does not follow.
            inner = at.changes.back().bottom();
        }
        // The row is at least 5 + 9 = 14 high, so its circle fits even beside a small header.
        // Rounding up keeps each row's top on a whole number and stops fractions from adding up.
        at.height = std::ceil(std::max(inner, CircleTop + CircleSize) + (row.isLast ? 0 : RowGap));
        y += at.height;
        placed.append(at);
    }
    return placed;
}

QList<QRectF> ChangelogTimeline::circleRects() const
{
    QList<QRectF> circles;
    for (const Placed &at : place(width())) {
        circles.append(QRectF(0, at.top + CircleTop, CircleSize, CircleSize));
    }
    return circles;
}

QSize ChangelogTimeline::sizeHint() const
{
    return {420, heightForWidth(420)};
}

QSize ChangelogTimeline::minimumSizeHint() const
{
    // The height is left at 0 because the height needed depends on the width, which heightForWidth
    // answers.
    return {120, 0};
}

int ChangelogTimeline::heightForWidth(int width) const
{
    double height = 0;
    for (const Placed &at : place(width)) {
        height += at.height;
    }
    return int(std::ceil(height));
}

void ChangelogTimeline::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The height must be asked for again because the text measures may have changed. There are
        // no stored positions to discard, as place() measures anew each time.
        updateGeometry();
    }
}

void ChangelogTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const double contentLeft = RailWidth + ColumnSpacing;
    const double contentWidth = std::max(40.0, width() - contentLeft);
    // Holds one entry per row in the same order, which is what allows the shared index below.
    const QList<Placed> placed = place(width());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const TimelineRow &row = m_rows[i];
        const Placed &at = placed[i];

        // The rail: the circle, and the line on to the next release's circle.
        painter.setPen(Qt::NoPen);
        painter.setBrush(row.isCurrent ? Theme::accent(colors) : Theme::label(colors, Hierarchy::tertiary));
        painter.drawEllipse(QRectF(0, at.top + CircleTop, CircleSize, CircleSize));
        if (!row.isLast) {
            painter.setBrush(Theme::label(colors, Hierarchy::quaternary));
            // Starts 4 below the circle and runs to the row's end. With a top of 0 and a height of
            // 40 it spans 18 to 40, and the next circle begins at 45. A row that isn't last is at
            // least 38 high, so the line's length stays positive.
            const double lineTop = at.top + CircleTop + CircleSize + LineGap;
            painter.drawRect(QRectF(RailWidth / 2 - 0.5, lineTop, 1, at.top + at.height - lineTop));
        }

        painter.save();
        // From here to restore() coordinates are relative to the row's text area, as place() laid
        // them out.
        painter.translate(contentLeft, at.top);
        // The header: version, badge, and the day at the trailing end.
        const QFontMetricsF versionMetrics(versionFont());
        double x = 0;
        double dayWidth = 0;
        const std::optional<QString> day = row.release.displayDate();
        if (day) {
            dayWidth = QFontMetricsF(dayFont()).horizontalAdvance(*day);
        }
        // The day is measured first because the version gets what it leaves: with 397 of width and
        // a day 60 wide, 397 - 60 - 8 = 329. A longer version is shortened with an ellipsis
        // instead of running into the day.
        const double versionRoom = std::max(10.0, contentWidth - (day ? dayWidth + HeaderSpacing : 0));
        const QString version = versionMetrics.elidedText(row.release.version, Qt::ElideRight, versionRoom);
        painter.setFont(versionFont());
        painter.setPen(Theme::label(colors, Hierarchy::primary));
        painter.drawText(QRectF(0, 0, versionRoom, at.headerHeight), Qt::AlignLeft | Qt::AlignVCenter, version);
        // Measures the shortened text, not the full version, so the badge follows what is really
        // drawn.
        x = versionMetrics.horizontalAdvance(version) + HeaderSpacing;
        if (row.isCurrent) {
            const QFontMetricsF badgeMetrics(badgeFont());
            const QSizeF badge(badgeMetrics.horizontalAdvance(InstalledBadge) + 2 * BadgePaddingX,
                               badgeMetrics.height() + 2 * BadgePaddingY);
            // The header is at least as high as the badge, so this centring offset is not
            // negative. Half the height as corner radius gives the capsule its round ends.
            const QRectF capsule(x, (at.headerHeight - badge.height()) / 2, badge.width(), badge.height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::label(colors, Hierarchy::quaternary));
            painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter.setFont(badgeFont());
            painter.setPen(Theme::label(colors, Hierarchy::secondary));
            painter.drawText(capsule, Qt::AlignCenter, InstalledBadge);
        }
        if (day) {
            painter.setFont(dayFont());
            painter.setPen(Theme::label(colors, Hierarchy::tertiary));
            painter.drawText(QRectF(contentWidth - dayWidth, 0, dayWidth, at.headerHeight),
                             Qt::AlignRight | Qt::AlignVCenter, *day);
        }
        painter.setFont(footnoteFont());
        if (!at.title.isEmpty()) {
            painter.setPen(Theme::label(colors, Hierarchy::secondary));
            painter.drawText(at.title, TextFlags, *row.release.title);
        }
        for (qsizetype line = 0; line < at.changes.size(); ++line) {
            const QRectF &text = at.changes[line];
            painter.setPen(Theme::label(colors, Hierarchy::tertiary));
            // The text's left edge is the bullet's width plus its spacing, so the bullet has
            // exactly that room, and wrapped lines stay indented beside it.
            painter.drawText(QRectF(0, text.top(), text.left(), text.height()), Qt::AlignLeft | Qt::AlignTop, Bullet);
            painter.setPen(Theme::label(colors, Hierarchy::primary));
            painter.drawText(text, TextFlags, row.release.changes[line]);
        }
        painter.restore();
    }
}

// AboutPane

QCoro::Task<> runReleaseFetch(QPointer<AboutPane> pane, CancelToken token)
{
    // The coroutine holds a guarded pointer, not a plain one, because the pane can be destroyed
    // while the fetch is suspended.
    if (!pane) {
        co_return;
    }
    pane->setState(releaseFetchStarted(pane->m_state));
    // Stays empty on failure, which keeps a failed fetch apart from a feed that loaded with no
    // releases in it.
    std::optional<QList<Release>> releases;
    try {
        releases = co_await Changelog::fetch(pane->m_http, token, pane->m_feedURL);
    } catch (const CancelledError &) {
        co_return; // the pane was hidden; its next showing fetches again
    } catch (const std::exception &) {
        // The cause is neither shown nor logged: the failure row says all there is to say.
    }
    // Must be tested again after the wait: the earlier test says nothing about a pane destroyed in
    // the meantime.
    if (!pane) {
        co_return;
    }
    // Starts from the pane's state as it is now, not from a copy taken before the wait. An empty
    // feed leads to the "No releases yet" row, a failure to the row with the retry button.
    pane->setState(releases ? releaseFetchSucceeded(pane->m_state, std::move(*releases))
                            : releaseFetchFailed(pane->m_state));
}

// Builds the widgets, places them in the form's rows, connects them, and only then fills them from
// the updater and the state. No fetch starts here; the first one waits for showEvent.
AboutPane::AboutPane(AppUpdater &updater, QWidget *parent)
    : QWidget(parent)
    , m_updater(&updater)
    , m_version(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_lastChecked(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_check(new QPushButton(QStringLiteral("Check for Updates…")))
    , m_checksAutomatically(new QCheckBox(QStringLiteral("Check for updates automatically")))
    , m_downloadsAutomatically(new QCheckBox(QStringLiteral("Download and install automatically")))
    , m_loading(new TextLabel(Theme::font(TextStyle::callout), Hierarchy::tertiary))
    , m_failureRow(new QWidget)
    , m_tryAgain(new QPushButton(QStringLiteral("Try again")))
    , m_timeline(new ChangelogTimeline)
    , m_empty(new TextLabel(Theme::font(TextStyle::callout), Hierarchy::tertiary))
    , m_website(new QPushButton(QStringLiteral("Website")))
    , m_privacy(new QPushButton(QStringLiteral("Privacy Policy")))
    , m_terms(new QPushButton(QStringLiteral("Terms of Service")))
{
    m_version->setText(appVersionAndBuild());
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lastChecked->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_loading->setText(QStringLiteral("Loading…"));
    m_empty->setText(QStringLiteral("No releases yet"));
    auto *failure = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    failure->setText(QStringLiteral("Couldn't load the release notes."));
    m_tryAgain->setFlat(true);
    auto *failureLine = new QHBoxLayout(m_failureRow);
    failureLine->setContentsMargins(0, 0, 0, 0);
    failureLine->setSpacing(10);
    failureLine->addWidget(failure, 0, Qt::AlignVCenter);
    failureLine->addWidget(m_tryAgain, 0, Qt::AlignVCenter);
    failureLine->addStretch(1);
    auto *timeline = new QWidget;
    auto *timelineColumn = new QVBoxLayout(timeline);
    timelineColumn->setContentsMargins(0, 4, 0, 4);
    timelineColumn->addWidget(m_timeline);

    auto *form = new SettingsForm(this);
    form->addSectionWith(new SettingsHero(SettingsPane::about, *settingsPaneHeaderText(SettingsPane::about)));
    SettingsSection *updates = form->addSection(QStringLiteral("Updates"));
    updates->addLabeledRow(QStringLiteral("Version"), m_version);
    updates->addLabeledRow(QStringLiteral("Last checked"), m_lastChecked);
    updates->addRowOf({m_check}, 0);
    SettingsSection *automatic = form->addSection(
        std::nullopt,
        QStringLiteral("Every update notice is signed, and checked against that signature before it is shown."));
    automatic->addRow(m_checksAutomatically);
    automatic->addRow(m_downloadsAutomatically);
    SettingsSection *notes = form->addSection(QStringLiteral("What's new"));
    // The rows are kept, not just their contents, so that apply() can hide a whole row of the
    // section.
    m_loadingRow = notes->addRow(m_loading);
    m_failedRow = notes->addRow(m_failureRow);
    m_timelineRow = notes->addRow(timeline);
    m_emptyRow = notes->addRow(m_empty);
    SettingsSection *links = form->addSection();
    links->addRowOf({m_website, m_privacy, m_terms}, 10);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    const SiteLinksLook linkLook = siteLinksLook(SiteLinks::buildSettings().websiteURL);
    // Holds functions rather than addresses, so each address is worked out when its button is
    // clicked.
    const std::pair<QPushButton *, QUrl (*)()> sitePages[] = {
        {m_website, &SiteLinks::websiteURL}, {m_privacy, &SiteLinks::privacyURL}, {m_terms, &SiteLinks::termsURL}};
    for (const auto &[button, address] : sitePages) {
        button->setEnabled(linkLook.enabled);
        button->setToolTip(linkLook.toolTip);
        // Repeats the reason for a disabled button to assistive technology, which may not present
        // the tool tip.
        button->setAccessibleDescription(linkLook.toolTip);
        connect(button, &QPushButton::clicked, this, [address] { QDesktopServices::openUrl(address()); });
    }

    connect(m_check, &QPushButton::clicked, this, [this] {
        // The updater belongs to someone else and may be gone before the pane; the guarded pointer
        // is then null and the click does nothing.
        if (m_updater) {
            m_updater->checkForUpdates();
        }
    });
    whenToggled(m_checksAutomatically, this, [this](bool on) {
        if (m_updater) {
            m_updater->setAutomaticallyChecksForUpdates(on);
        }
        // Reads the values back, so the switches show what the updater now holds and the download
        // switch follows the check switch.
        applyUpdater();
    });
    whenToggled(m_downloadsAutomatically, this, [this](bool on) {
        if (m_updater) {
            m_updater->setAutomaticallyDownloadsUpdates(on);
        }
        applyUpdater();
    });
    connect(m_tryAgain, &QPushButton::clicked, this, &AboutPane::loadReleases);
    connect(&updater, &AppUpdater::canCheckForUpdatesChanged, this, &AboutPane::applyUpdater);
    connect(&updater, &AppUpdater::lastUpdateCheckDateChanged, this, &AboutPane::applyUpdater);
    applyUpdater();
    // Needs the four row pointers set above. The default state is loading with no releases, so the
    // loading row is the one shown at first.
    apply();
}

AboutPane::~AboutPane()
{
    // Stops a running fetch, whose result would have no pane left to go to.
    m_fetch.cancel();
}

void AboutPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The "Last checked" text is relative to the present and ages while the pane is hidden, so it
    // is rebuilt at each showing.
    applyUpdater();
    loadReleases();
}

void AboutPane::hideEvent(QHideEvent *event)
{
    m_fetch.cancel();
    QWidget::hideEvent(event);
}

void AboutPane::loadReleases()
{
    // Cancels the earlier run before its handle is replaced, so that quick repeated calls do not
    // leave an old fetch running to overwrite a newer result.
    m_fetch.cancel();
    m_fetch = TaskHandle::start(
        [pane = QPointer(this)](CancelToken token) { return runReleaseFetch(pane, std::move(token)); });
}

void AboutPane::setState(ReleaseNotesState state)
{
    // Starting a fetch often changes nothing: with the default state, or with releases shown and
    // no failure, releaseFetchStarted returns an equal state and the rows are left alone.
    if (state == m_state) {
        return;
    }
    m_state = std::move(state);
    apply();
}

// One value is compared four times, so exactly one row is visible. The timeline gets its releases
// even while its row is hidden and is therefore up to date when shown.
void AboutPane::apply()
{
    const ReleaseNotesShown shown = releaseNotesShown(m_state);
    m_loadingRow->setVisible(shown == ReleaseNotesShown::loading);
    m_failedRow->setVisible(shown == ReleaseNotesShown::failed);
    m_timelineRow->setVisible(shown == ReleaseNotesShown::timeline);
    m_emptyRow->setVisible(shown == ReleaseNotesShown::empty);
    m_timeline->setReleases(m_state.releases, appVersion());
}

// The one path from the updater to the widgets, run at construction, on each showing, after a
// switch is toggled and on the updater's signals. The pane keeps no copy of these values.
void AboutPane::applyUpdater()
{
    if (!m_updater) {
        return;
    }
    m_lastChecked->setText(
        lastCheckedText(m_updater->lastUpdateCheckDate(), TimeContext::now(), TimeContext::locale()));
    m_check->setEnabled(m_updater->canCheckForUpdates());
    const bool checks = m_updater->automaticallyChecksForUpdates();
    // Setting a box here must not count as a toggle by the user: the toggle handlers write to the
    // updater and call this method again.
    setCheckedQuietly(m_checksAutomatically, checks);
    setCheckedQuietly(m_downloadsAutomatically, m_updater->automaticallyDownloadsUpdates());
    // Automatic downloads depend on automatic checks, so the switch is disabled without them but
    // still shows the updater's stored choice.
    m_downloadsAutomatically->setEnabled(checks);
}

} // namespace tandro
