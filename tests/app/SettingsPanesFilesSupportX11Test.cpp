// The Files, History, Support and About panes in the running app on a real X server (Xvfb), with real pointer and
// key input through XTest: a support message written and sent with Ctrl+Return lands as a row in the service; the
// files are locked with a password typed into the dialog; the About pane lists the service's releases with the
// running one marked; and each of the four panes is pictured in light and dark.
#include "SignedInPanelX11.h"

#include "app/XvfbChild.h"
#include "platform/AppVersion.h"
#include "platform/BuildSettings.h"
#include "platform/SiteLinks.h"
#include "settings/AboutPane.h"
#include "settings/FilesPane.h"
#include "settings/HistoryPane.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "settings/SupportPane.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SettingsForm.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// One name serves both halves: the parent test hands it to the child run, its own guard reads it,
// and the fixture passes it to its base class. All three have to agree.
constexpr char SettingsPanesFilesSupportChildVariable[] = "TANDRO_SETTINGS_FILES_SUPPORT_X11_CHILD";

// The pattern given to the child run has to match the fixture's class name, because gtest builds
// each case's full name from it. Rename one without the other and the child selects no cases.
TEST(SettingsPanesFilesSupportX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(SettingsPanesFilesSupportChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are SettingsPanesFilesSupportX11Child";
    }
    test::runChildUnderXvfb(SettingsPanesFilesSupportChildVariable,
                            QStringLiteral("SettingsPanesFilesSupportX11Child.*"), QStringLiteral("1280x800x24"));
}

// The messages in support_requests, read beside the running service.
QStringList supportMessages(const QString &folder, QStringList *sources = nullptr)
{
    sqlite3 *db = nullptr;
    // Opened read-only, so the check cannot change the rows it is checking. If the query cannot be
    // prepared, the statement stays null, stepping it returns no row, and the caller gets an empty
    // list that fails its comparison.
    const QByteArray path = QDir(folder).filePath(QStringLiteral("service.sqlite3")).toUtf8();
    EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT message, source FROM support_requests", -1, &statement, nullptr);
    QStringList messages;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite owns the column text only until the next step or finalize, so it is copied into a
        // QString here. Sources are appended in the same pass, so equal indexes in both lists
        // belong to one row.
        messages.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        if (sources != nullptr) {
            sources->append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return messages;
}

class SettingsPanesFilesSupportX11Child : public test::SignedInPanelX11
{
protected:
    SettingsPanesFilesSupportX11Child()
        : SignedInPanelX11(SettingsPanesFilesSupportChildVariable)
    {}

    void SetUp() override
    {
        SignedInPanelX11::SetUp();
        // A skip or fatal failure in the base only returns from the base's own function. Without
        // this check the lines below would go on to use a backend that may not have been set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // As the app's start does with the embedded service: the site, and so the feed and the file lock, is the
        // service itself.
        SiteLinks::resetForTesting();
        ASSERT_TRUE(SiteLinks::configure(BackendLocation{backend->url(), backend->publishableKey(), backend->url()}));
        QCoreApplication::setApplicationVersion(QStringLiteral(TANDRO_VERSION));
    }
    // gtest runs this even when SetUp skipped or failed. The site links and the application
    // version are process-wide, so they are reset here or the next case in this process would
    // inherit them.
    void TearDown() override
    {
        SignedInPanelX11::TearDown();
        SiteLinks::resetForTesting();
        QCoreApplication::setApplicationVersion(QString());
    }

    // The run of xdotool blocks this thread, so the app handles nothing until it returns. The wait
    // on a condition that is never true then keeps events going for 100 ms, so the input has
    // arrived before the next step.
    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    // A negative x means the widget's centre, whatever y holds. For a 200 by 40 widget whose
    // corner is at 300,100 on screen, the centre is 99,19 and the pointer goes to 399,119.
    void clickOn(QWidget *widget, QPoint at = QPoint(-1, -1))
    {
        const QPoint local = at.x() < 0 ? widget->rect().center() : at;
        const QPoint global = widget->mapToGlobal(local);
        pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        pointer({QStringLiteral("click"), QStringLiteral("1")});
    }
    // The keys go to whichever widget has the focus, so callers first wait until the intended
    // field has it.
    void type(const QString &text)
    {
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    SettingsWindow &settings() const { return *shell->settingsWindow(); }
    // Opens the settings with Ctrl+, (once) and shows `pane` by a real click on its row.
    template <typename Pane>
    Pane *openPane(SettingsPane pane)
    {
        if (!settings().isVisible()) {
            keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
            EXPECT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
        } else {
            // Without a window manager, nothing hands the activation back once a dialog over it has closed.
            settings().activateWindow();
        }
        SettingsSidebar &sidebar = *settings().sidebar();
        const QModelIndex row = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(pane));
        // visualRect answers in the viewport's coordinates, so the click is mapped from the
        // viewport and not from the sidebar itself.
        clickOn(sidebar.viewport(), sidebar.visualRect(row).center());
        EXPECT_TRUE(test::waitUntil([&] { return settings().shownPane() == pane; }, 3s));
        // The cast gives null when the shown view is not a `Pane`, and the expectations above do
        // not stop the test, so callers assert the result before using it.
        return qobject_cast<Pane *>(settings().paneView());
    }
    // Pending events are drained first so the grab shows the settled state. The images land beside
    // the test program, and a later run overwrites them.
    void picture(const QString &name)
    {
        test::drainEvents();
        EXPECT_TRUE(settings().grab().save(
            QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral("-on-x11.png"))));
    }
};

TEST_F(SettingsPanesFilesSupportX11Child, WriteAndSendASupportMessage)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    auto *support = openPane<SupportPane>(SettingsPane::support);
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->emailField()->text(), QStringLiteral("ada@example.com"));
    clickOn(support->messageField());
    ASSERT_TRUE(test::waitUntil([&] { return support->messageField()->hasFocus(); }, 3s));
    type(QStringLiteral("The list forgets my order after a restart."));
    ASSERT_TRUE(test::waitUntil([&] { return support->sendButton()->isEnabled(); }, 3s));
    picture(QStringLiteral("settings-support-written"));
    keys({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
    // The table is read just once, without retrying, so the send has to be reported as done first.
    // Comparing whole lists also makes a message stored twice fail.
    ASSERT_TRUE(test::waitUntil([&] { return support->state().sent; }, 10s));
    QStringList sources;
    EXPECT_EQ(supportMessages(serviceFolder.path(), &sources),
              QStringList{QStringLiteral("The list forgets my order after a restart.")});
    EXPECT_EQ(sources, QStringList{QStringLiteral("mac")});
    picture(QStringLiteral("settings-support-sent"));
}

TEST_F(SettingsPanesFilesSupportX11Child, LockTheFilesWithATypedPasswordAndSeeEachPaneInLightAndDark)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    auto *files = openPane<FilesPane>(SettingsPane::files);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return files->lockToggle()->isEnabled(); }, 5s)) << "the lock was fetched";
    // Aims 8 pixels in from the left edge, at the box itself. The centre of a wide check box can
    // lie past its label, where a click does not toggle it.
    clickOn(files->lockToggle(), QPoint(8, files->lockToggle()->height() / 2));
    ASSERT_TRUE(test::waitUntil([&] { return files->passwordDialog() && files->passwordDialog()->isVisible(); }, 3s));
    FilePasswordDialog *dialog = files->passwordDialog();
    ASSERT_TRUE(test::waitUntil([&] { return dialog->passwordField()->hasFocus(); }, 3s))
        << "the first field takes the caret";
    type(QStringLiteral("night owl"));
    keys({QStringLiteral("key"), QStringLiteral("Tab")});
    type(QStringLiteral("night owl"));
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    // Waits for the pane to finish as well as for the store to report the lock, so the toggle is
    // checked and pictured at rest.
    ASSERT_TRUE(
        test::waitUntil([&] { return controller->store()->filesLocked() == true && !files->state().isWorking; }, 10s));
    EXPECT_TRUE(files->lockToggle()->isChecked());

    // Both rounds share one sign-in and the lock set above. Each round ends on About, so the next
    // has to open Files again.
    for (const AppearanceMode scheme : {AppearanceMode::light, AppearanceMode::dark}) {
        appearance->setAppearance(scheme);
        const QString suffix = scheme == AppearanceMode::dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        ASSERT_NE(openPane<FilesPane>(SettingsPane::files), nullptr);
        picture(QStringLiteral("settings-files") + suffix);
        auto *history = openPane<HistoryPane>(SettingsPane::history);
        ASSERT_NE(history, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return controller->store()->hasLoadedHistory(); }, 10s));
        picture(QStringLiteral("settings-history") + suffix);
        auto *support = openPane<SupportPane>(SettingsPane::support);
        ASSERT_NE(support, nullptr);
        picture(QStringLiteral("settings-support") + suffix);
        auto *about = openPane<AboutPane>(SettingsPane::about);
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return about->timeline()->isVisibleTo(about); }, 10s));
        // Must hold before front() is read, which is undefined on an empty list.
        ASSERT_FALSE(about->timeline()->rows().isEmpty());
        EXPECT_TRUE(about->timeline()->rows().front().isCurrent);
        // A grab holds only what is scrolled into view, so the form is moved to the timeline
        // first, with a 40 pixel margin above and below.
        about->findChild<SettingsForm *>()->ensureWidgetVisible(about->timeline(), 0, 40);
        picture(QStringLiteral("settings-about") + suffix);
    }
}

} // namespace
} // namespace tandro
