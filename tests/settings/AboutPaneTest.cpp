// The About pane: against the local service it lists the project's releases with the running one marked; against a
// feed that fails first it shows the failure row, "Try again" shows "Loading…" at once and then the releases, a
// failed refresh keeps them without a word, and an empty feed reads "No releases yet". The update switches follow
// the updater, and the site's links are disabled, with the reason, while the build names no website. Pictures of
// the timeline and of the failure row in light and dark.
#include "SettingsFixture.h"

#include "platform/AppVersion.h"
#include "platform/BuildSettings.h"
#include "platform/SiteLinks.h"
#include "settings/AboutPane.h"
#include "support/FakeHttpServer.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"

#include <QCheckBox>
#include <QPushButton>

namespace tandro {
namespace {

using namespace std::chrono_literals;

class AboutPaneTest : public test::SettingsFixture
{
protected:
    AboutPaneTest() { QCoreApplication::setApplicationVersion(QStringLiteral(TANDRO_VERSION)); }
    ~AboutPaneTest() override
    {
        QCoreApplication::setApplicationVersion(QString());
        SiteLinks::resetForTesting();
    }
    // The site (and so its feed) at `website`, as the app's start sets it.
    void siteAt(const QUrl &website)
    {
        SiteLinks::resetForTesting();
        ASSERT_TRUE(SiteLinks::configure(BackendLocation{backend->url(), backend->publishableKey(), website}));
    }
    AboutPane &openAbout(ColorScheme scheme = ColorScheme::light)
    {
        open(scheme);
        window->choose(SettingsPane::about);
        auto *about = qobject_cast<AboutPane *>(window->paneView());
        EXPECT_NE(about, nullptr);
        return *about;
    }
    static bool shows(const AboutPane &about, QWidget *part) { return part->isVisibleTo(&about); }
    // The height the layout owes `part` at its width.
    static int fullHeight(const QWidget *part)
    {
        return part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
    }
    // Scrolls the pane's form down to `part`, so the picture shows it, once the layout has given it its height: a
    // row just shown gets it from layout requests posted one widget level at a time, each handled a pass after the
    // one before, so on a slow machine the wait for the row can end before any of them ran.
    static void scrollTo(AboutPane &about, QWidget *part)
    {
        auto *form = about.findChild<SettingsForm *>();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(test::waitUntil([part] { return part->height() > 0 && part->height() >= fullHeight(part); }, 10s))
            << "laid out " << part->height() << " high, " << fullHeight(part) << " wanted";
        form->ensureWidgetVisible(part, 0, 40);
    }
};

TEST_F(AboutPaneTest, TheLocalServicesReleasesWithTheRunningOneMarked)
{
    siteAt(backend->url());
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(test::schemeName(scheme).toStdString());
        AboutPane &about = openAbout(scheme);
        EXPECT_TRUE(shows(about, about.loadingLabel())) << "at once, before any answer";
        ASSERT_TRUE(test::waitUntil([&] { return shows(about, about.timeline()); }, 10s));
        EXPECT_FALSE(shows(about, about.loadingLabel()));
        const QList<TimelineRow> rows = about.timeline()->rows();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.front().release.version, QStringLiteral(TANDRO_VERSION));
        EXPECT_TRUE(rows.front().isCurrent);
        EXPECT_TRUE(about.timeline()->accessibleDescription().contains(QStringLiteral("Installed")));

        EXPECT_EQ(about.versionValue()->text(), QStringLiteral(TANDRO_VERSION " (") + appBuild() + u')');
        EXPECT_EQ(about.lastCheckedValue()->text(), QStringLiteral("Never"));
        EXPECT_FALSE(about.checkButton()->isEnabled()) << "this build names no update feed";
        scrollTo(about, about.timeline());
        // Laid out at its full height, and kept there once scrolled to: no release line is cut.
        EXPECT_GE(about.timeline()->height(), about.timeline()->heightForWidth(about.timeline()->width()));
        savePicture(QStringLiteral("settings-about-timeline-") + test::schemeName(scheme));
    }
}

TEST_F(AboutPaneTest, FailureTryAgainASilentFailedRefreshAndAnEmptyFeed)
{
    test::FakeHttpServer site;
    QByteArray feed;
    int status = 500;
    site.setHandler([&](const test::RecordedRequest &) { return test::FakeResponse::json(status, feed); });
    siteAt(site.url());
    feed = QByteArray(R"({"releases": [
        {"version": "9.9", "date": "2027-01-10", "title": "Next", "changes": ["Something new"]},
        {"version": ")") +
           TANDRO_VERSION + R"(", "date": "2026-12-17", "title": "", "changes": ["First", "First"]},
        {"version": "0.0.9", "changes": []}]})";

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        status = 500;
        AboutPane &about = openAbout(scheme);
        ASSERT_TRUE(test::waitUntil([&] { return shows(about, about.failureRow()); }, 10s));
        EXPECT_FALSE(shows(about, about.loadingLabel()));
        scrollTo(about, about.failureRow());
        savePicture(QStringLiteral("settings-about-failed-") + test::schemeName(scheme));
    }
    AboutPane &about = *qobject_cast<AboutPane *>(window->paneView());
    status = 200;
    QTest::mouseClick(about.tryAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(shows(about, about.loadingLabel())) << "as soon as the new fetch starts";
    EXPECT_FALSE(shows(about, about.failureRow()));
    ASSERT_TRUE(test::waitUntil([&] { return shows(about, about.timeline()); }, 10s));
    const QList<TimelineRow> rows = about.timeline()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ((QList<bool>{rows[0].isCurrent, rows[1].isCurrent, rows[2].isCurrent}),
              (QList<bool>{false, true, false}));
    EXPECT_EQ((QList<bool>{rows[0].isLast, rows[1].isLast, rows[2].isLast}), (QList<bool>{false, false, true}));
    // The circles stand one below the other, each row's line running on to the next.
    const QList<QRectF> circles = about.timeline()->circleRects();
    ASSERT_EQ(circles.size(), 3);
    EXPECT_LT(circles[0].bottom(), circles[1].top());
    EXPECT_LT(circles[1].bottom(), circles[2].top());

    // A refresh that fails over shown releases keeps them, and says nothing.
    status = 500;
    about.loadReleases();
    EXPECT_FALSE(shows(about, about.loadingLabel()));
    ASSERT_TRUE(test::waitUntil([&] { return !about.fetch().isRunning(); }, 10s));
    EXPECT_TRUE(shows(about, about.timeline()));
    EXPECT_FALSE(shows(about, about.failureRow()));
    EXPECT_EQ(about.timeline()->rows(), rows);

    feed = R"({"releases": []})";
    status = 200;
    about.loadReleases();
    ASSERT_TRUE(test::waitUntil([&] { return !about.fetch().isRunning(); }, 10s));
    EXPECT_TRUE(shows(about, about.emptyLabel()));
    EXPECT_EQ(about.emptyLabel()->text(), QStringLiteral("No releases yet"));
    EXPECT_FALSE(shows(about, about.timeline()));
}

TEST_F(AboutPaneTest, TheSwitchesFollowTheUpdaterAndTheLinksNeedAWebsite)
{
    siteAt(backend->url());
    updater->setAutomaticallyChecksForUpdates(true);
    AboutPane &about = openAbout();
    EXPECT_TRUE(about.checksAutomatically()->isChecked());
    EXPECT_TRUE(about.downloadsAutomatically()->isEnabled());
    QTest::mouseClick(about.checksAutomatically(), Qt::LeftButton, {},
                      QPoint(8, about.checksAutomatically()->height() / 2));
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_FALSE(about.downloadsAutomatically()->isEnabled()) << "whatever its own value";
    QTest::mouseClick(about.checksAutomatically(), Qt::LeftButton, {},
                      QPoint(8, about.checksAutomatically()->height() / 2));
    EXPECT_TRUE(about.downloadsAutomatically()->isEnabled());
    const bool downloads = updater->automaticallyDownloadsUpdates();
    about.downloadsAutomatically()->setFocus();
    QTest::keyClick(about.downloadsAutomatically(), Qt::Key_Space);
    EXPECT_EQ(updater->automaticallyDownloadsUpdates(), !downloads);

    // This build names no website (the embedded default), and the local service has no such pages.
    ASSERT_TRUE(SiteLinks::buildSettings().websiteURL.isEmpty());
    const QStringList titles = {"Website", "Privacy Policy", "Terms of Service"};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QPushButton *link = about.linkButtons().at(i);
        EXPECT_EQ(link->text(), titles[i]);
        EXPECT_FALSE(link->isEnabled());
        EXPECT_EQ(link->toolTip(), QStringLiteral("No website is set for this build."));
    }
}

} // namespace
} // namespace tandro
