// The Files pane against the local service: the lock is fetched when the pane shows, locked with a password typed
// into the window-modal dialog (whose fields are empty the moment "Lock" is pressed, and whose password reaches no
// log), changed, refused with the service's sentence, and unlocked; password problems never reach the service;
// "Cancel" sends nothing; signed out everything is off or inert; the meter follows the Store's attachments and the
// switch writes the account's setting. Pictures in light and dark.
#include "SettingsFixture.h"

#include "settings/FilesPane.h"
#include "settings/StorageUsageMeter.h"
#include "store/StoreTestSeam.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Every message any category writes while it lives, debug included.
class LogCapture
{
public:
    // The list is set before the handler is installed, so the first message already has somewhere
    // to go. The handler is a plain function pointer and can't capture, so it reaches the list
    // through a static; only one capture may live at a time.
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            // Qt calls the handler on whichever thread logs, so the list is guarded by a mutex.
            // Messages are not passed on to the previous handler while the capture lives.
            const std::lock_guard lock(s_mutex);
            if (s_lines != nullptr) {
                s_lines->append(message);
            }
        });
    }
    ~LogCapture()
    {
        // The old handler goes back first. A message already on its way into this one then waits
        // for the lock and finds either the list or null, not a destroyed list.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        const std::lock_guard lock(s_mutex);
        s_lines = nullptr;
    }
    QStringList lines() const
    {
        // A copy is returned under the lock, so the caller can go through it while other threads
        // keep logging.
        const std::lock_guard lock(s_mutex);
        return m_lines;
    }

private:
    static inline std::mutex s_mutex;
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The helpers work the pane as a user would, with keys and mouse clicks, and read the result from
// the pane's state, its alert and the Store.
class FilesPaneTest : public test::SettingsFixture
{
protected:
    FilesPane &pane()
    {
        auto *files = qobject_cast<FilesPane *>(window->paneView());
        EXPECT_NE(files, nullptr);
        return *files;
    }
    FilesPane &openFiles(ColorScheme scheme = ColorScheme::light)
    {
        open(scheme);
        // The window opens first and is then switched to Files, because pane() expects the Files
        // pane to be the one on view.
        window->choose(SettingsPane::files);
        return pane();
    }
    // Types the two texts into the open password dialog and presses its confirm button.
    void submit(const QString &password, const QString &repeated)
    {
        FilePasswordDialog *dialog = pane().passwordDialog();
        // An ASSERT in a helper ends only the helper. The test goes on, and the failure is still
        // recorded.
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        QTest::keyClicks(dialog->passwordField(), password);
        QTest::keyClicks(dialog->repeatedField(), repeated);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // Emptied at once, whatever happens next.
        if (dialog != nullptr) {
            EXPECT_TRUE(dialog->passwordField()->text().isEmpty());
            EXPECT_TRUE(dialog->repeatedField()->text().isEmpty());
        }
    }
    // The error alert's text, then closes it with OK.
    QString takeAlert()
    {
        QMessageBox *box = pane().alert()->box();
        // With no alert open the result is an empty string, so a caller comparing it with a
        // sentence fails there instead of crashing.
        if (box == nullptr) {
            return QString();
        }
        EXPECT_EQ(box->text(), FilesPane::AlertTitle);
        // The sentence is normally the informative text under the title. If that is empty the
        // title is returned, so a mismatch shows what the alert did say.
        const QString message = box->informativeText().isEmpty() ? box->text() : box->informativeText();
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        test::drainEvents();
        // OK must also clear the error in the state, so the next step of a test starts without an
        // alert.
        EXPECT_FALSE(pane().state().errorMessage.has_value());
        return message;
    }
    void clickLockToggle()
    {
        QCheckBox *toggle = pane().lockToggle();
        // The click goes 8 pixels from the left edge, at half the height, where the box is. The
        // default is the widget's centre, which in a wide row can lie past the label, where a
        // check box doesn't react.
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    }
};

// A screen reader's Toggle on the lock's switch (which emits no `clicked`) asks for a password as a click does.
TEST_F(FilesPaneTest, TheLockSwitchAsksForAPasswordOnAScreenReadersToggle)
{
    signUp();
    FilesPane &files = openFiles();
    Store &store = *controller->store();
    // The switch is disabled until the lock has been fetched, so the action must wait for the
    // answer.
    ASSERT_TRUE(test::waitUntil([&] { return store.filesLocked() == false; }, 5s));
    QAccessibleInterface *lock = QAccessible::queryAccessibleInterface(files.lockToggle());
    ASSERT_NE(lock, nullptr);
    // The action goes through the accessibility interface with no mouse event, so a pane that
    // listened only for clicks would miss it.
    lock->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_NE(files.passwordDialog(), nullptr);
    EXPECT_FALSE(files.lockToggle()->isChecked()) << "the switch changes nothing by itself";
    files.passwordDialog()->reject();
}

// One account goes through the lock's whole life: fetched, locked, three local refusals, one
// refusal by the service, a new password, unlocked. Each stage starts from the lock state the one
// before it left.
TEST_F(FilesPaneTest, LockChangeAndUnlockAgainstTheService)
{
    signUp();
    FilesPane &files = openFiles();
    Store &store = *controller->store();
    // No events have run since the pane was shown, so the service's answer can't be in yet.
    EXPECT_FALSE(files.lockToggle()->isEnabled()) << "not fetched yet";
    ASSERT_TRUE(test::waitUntil([&] { return store.filesLocked() == false; }, 5s)) << "fetched when shown";
    EXPECT_TRUE(files.lockToggle()->isEnabled());
    EXPECT_FALSE(files.lockToggle()->isChecked());
    EXPECT_FALSE(files.changePasswordButton()->isVisibleTo(&files));

    // The text is unusual enough that a log line containing it can only come from the password
    // itself.
    const QString password = QStringLiteral("open sesame 7f3a");
    // The capture starts before the dialog opens and lives to the end of the test. Its lines are
    // checked once the lock request has finished, so typing, sending and the answer are all
    // covered.
    const LogCapture log;
    clickLockToggle();
    FilePasswordDialog *dialog = files.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(files.lockToggle()->isChecked()) << "the switch changes nothing by itself";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Lock files"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("Lock"));
    EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->repeatedField()->echoMode(), QLineEdit::Password);
    submit(password, password);
    // submit() returns without waiting for the service, so these checks see the pane while the
    // request is under way.
    EXPECT_TRUE(files.state().isWorking);
    EXPECT_TRUE(files.progress()->isVisibleTo(&files));
    EXPECT_FALSE(files.lockToggle()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !files.state().isWorking; }, 10s));
    EXPECT_EQ(store.filesLocked(), true);
    EXPECT_TRUE(files.lockToggle()->isChecked());
    EXPECT_TRUE(files.changePasswordButton()->isVisibleTo(&files));
    EXPECT_FALSE(files.progress()->isVisibleTo(&files));
    EXPECT_EQ(files.alert()->box(), nullptr);
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
    }
    savePicture(QStringLiteral("settings-files-locked-light"));

    // Problems, length first, never reach the service: no request starts.
    struct Problem
    {
        QString password;
        QString repeated;
        QString sentence;
    };
    // The second case breaks both rules, too short and not matching, and must give the length
    // sentence, which fixes the order of the checks.
    const Problem problems[] = {
        {"abc", "abc", "Use at least 4 characters."},
        {"ab", "xy", "Use at least 4 characters."},
        {"abcd", "abce", "The two passwords don't match."},
    };
    for (const Problem &problem : problems) {
        SCOPED_TRACE(problem.sentence.toStdString());
        QTest::mouseClick(files.changePasswordButton(), Qt::LeftButton);
        ASSERT_NE(files.passwordDialog(), nullptr);
        EXPECT_EQ(files.passwordDialog()->windowTitle(), QStringLiteral("New file password"));
        EXPECT_EQ(files.passwordDialog()->confirmButton()->text(), QStringLiteral("Change"));
        submit(problem.password, problem.repeated);
        // isWorking is set as soon as a request starts, as seen above, so false right after the
        // submit shows that none did.
        EXPECT_FALSE(files.state().isWorking);
        EXPECT_EQ(takeAlert(), problem.sentence);
    }

    // A refusal shows the service's own sentence; the lock stays as it was.
    QTest::mouseClick(files.changePasswordButton(), Qt::LeftButton);
    ASSERT_NE(files.passwordDialog(), nullptr);
    // With 1,025 characters the password is one past the limit. It is long enough and typed twice
    // alike, so the pane's own checks let it through and the refusal comes from the service.
    const QString tooLong(1025, u'x');
    // The text is set directly instead of being typed, which spares over two thousand key events.
    files.passwordDialog()->passwordField()->setText(tooLong);
    files.passwordDialog()->repeatedField()->setText(tooLong);
    QTest::mouseClick(files.passwordDialog()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return files.alert()->box() != nullptr; }, 10s));
    EXPECT_EQ(takeAlert(), QStringLiteral("That password is longer than 1,024 characters."));
    EXPECT_EQ(store.filesLocked(), true);
    EXPECT_FALSE(files.state().isWorking);

    // A new password is taken.
    QTest::mouseClick(files.changePasswordButton(), Qt::LeftButton);
    submit(QStringLiteral("another one"), QStringLiteral("another one"));
    ASSERT_TRUE(test::waitUntil([&] { return !files.state().isWorking; }, 10s));
    EXPECT_EQ(files.alert()->box(), nullptr);
    EXPECT_EQ(store.filesLocked(), true);

    // Off asks first; "Unlock Files" unlocks.
    clickLockToggle();
    // Unlocking asks for no password, only for a confirmation, and the switch stays on until the
    // service has agreed.
    EXPECT_EQ(files.passwordDialog(), nullptr);
    ConfirmationDialog *confirmation = files.unlockConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), FilesPane::UnlockTitle);
    EXPECT_EQ(confirmation->destructiveButton()->text(), QStringLiteral("Unlock Files"));
    EXPECT_TRUE(files.lockToggle()->isChecked());
    QTest::mouseClick(confirmation->destructiveButton(), Qt::LeftButton);
    // Both conditions are needed: the Store's value shows that the unlock was taken, and isWorking
    // shows that the pane is done with it.
    ASSERT_TRUE(test::waitUntil([&] { return store.filesLocked() == false && !files.state().isWorking; }, 10s));
    EXPECT_FALSE(files.lockToggle()->isChecked());
    EXPECT_FALSE(files.changePasswordButton()->isVisibleTo(&files));
    savePicture(QStringLiteral("settings-files-unlocked-light"));
}

TEST_F(FilesPaneTest, CancelSendsNothingAndEmptiesTheFields)
{
    signUp();
    FilesPane &files = openFiles();
    ASSERT_TRUE(test::waitUntil([&] { return controller->store()->filesLocked() == false; }, 5s));
    clickLockToggle();
    // The QPointer turns null when the dialog is destroyed, which is how the test sees that the
    // dialog is not kept for another showing.
    QPointer<FilePasswordDialog> dialog = files.passwordDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->passwordField(), QStringLiteral("secret"));
    QLineEdit *field = dialog->passwordField();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The field belongs to the dialog, so it may be read only while the dialog still exists after
    // the click.
    if (dialog != nullptr) {
        EXPECT_TRUE(field->text().isEmpty());
    }
    test::drainEvents();
    EXPECT_TRUE(dialog.isNull()) << "made for one showing";
    EXPECT_EQ(files.state(), FilePaneState());
    EXPECT_FALSE(files.lockToggle()->isChecked());
    // The next one opens empty.
    clickLockToggle();
    ASSERT_NE(files.passwordDialog(), nullptr);
    EXPECT_TRUE(files.passwordDialog()->passwordField()->text().isEmpty());
    files.passwordDialog()->reject();
    // Two dialogs were opened and dismissed, and the files are still unlocked.
    EXPECT_EQ(controller->store()->filesLocked(), false);
}

// The test doesn't call signUp(), so there is no Store behind the pane. The meter is hidden, the
// lock switch is disabled, and the switch for done files shows its default, on.
TEST_F(FilesPaneTest, SignedOutEverythingIsOffOrInert)
{
    FilesPane &files = openFiles();
    EXPECT_FALSE(files.meterSection()->isVisibleTo(&files));
    EXPECT_TRUE(files.deleteDoneToggle()->isChecked());
    // The switch can still be clicked, but with no settings to write to it must go back to on.
    QTest::mouseClick(files.deleteDoneToggle(), Qt::LeftButton, {}, QPoint(8, files.deleteDoneToggle()->height() / 2));
    EXPECT_TRUE(files.deleteDoneToggle()->isChecked()) << "ignored without a Store";
    EXPECT_FALSE(files.lockToggle()->isChecked());
    EXPECT_FALSE(files.lockToggle()->isEnabled());
    EXPECT_FALSE(files.changePasswordButton()->isVisibleTo(&files));
}

TEST_F(FilesPaneTest, TheMeterFollowsTheFilesAndTheSwitchWritesTheSetting)
{
    signUp();
    Store &store = *controller->store();
    const auto file = [](qint64 bytes) {
        Attachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.kind = AttachmentKind::file;
        attachment.byteSize = bytes;
        return attachment;
    };
    Attachment link;
    link.id = QUuid::createUuid();
    link.kind = AttachmentKind::link;
    // A file with no recorded size is not the same as one of 0 bytes: the size is absent, and the
    // meter has to cope with that.
    Attachment unsized = file(0);
    unsized.byteSize.reset();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The attachments are put straight into the Store, without uploads. Emptying them first
        // makes the second scheme start from "0 files" as well.
        StoreTestSeam(store).setAttachments({});
        FilesPane &files = openFiles(scheme);
        ASSERT_TRUE(files.meterSection()->isVisibleTo(&files));
        EXPECT_EQ(files.meter()->countLabel()->text(), QStringLiteral("0 files"));
        // Near full: 4.75 GB in two files, a link and a file of no recorded size beside them.
        StoreTestSeam(store).setAttachments({file(4LL * 1024 * 1024 * 1024), file(768LL * 1024 * 1024), link, unsized});
        // 4 GB and 768 MB make 4.75 GB, which leaves 256 MB of 5 GB. The count is 3 because the
        // file of no recorded size is counted though it adds no bytes, while the link is left out.
        EXPECT_EQ(files.meter()->amountLabel()->text(), QStringLiteral("4.75 GB of 5 GB used"));
        EXPECT_EQ(files.meter()->countLabel()->text(), QStringLiteral("3 files"));
        EXPECT_EQ(files.meter()->remainderLabel()->text(), QStringLiteral("256 MB left"));
        // 4.75 of 5 GB is 95 percent, and at that share the bar is orange.
        EXPECT_EQ(files.meter()->bar()->fill(), StorageFill::orange);
        EXPECT_EQ(test::accessibleName(files.meter()->bar()), QStringLiteral("Storage used"));
        savePicture(QStringLiteral("settings-files-meter-near-full-") + test::schemeName(scheme));
    }

    FilesPane &files = pane();
    ASSERT_TRUE(files.deleteDoneToggle()->isChecked());
    QTest::mouseClick(files.deleteDoneToggle(), Qt::LeftButton, {}, QPoint(8, files.deleteDoneToggle()->height() / 2));
    ASSERT_TRUE(store.settings().has_value());
    // The Store's own copy changes with the click, before the service has answered.
    EXPECT_FALSE(store.settings()->deleteDoneFiles);
    EXPECT_FALSE(files.deleteDoneToggle()->isChecked());
    // Written to the account: a fresh load reads it back.
    ASSERT_TRUE(test::waitUntil([&] { return store.isIdle(); }, 5s));
    // The local settings are dropped once the write has finished, so the value read after the
    // refresh can only have come from the service.
    StoreTestSeam(store).setSettings(std::nullopt);
    test::run(store.refresh(true), 10s);
    ASSERT_TRUE(store.settings().has_value());
    EXPECT_FALSE(store.settings()->deleteDoneFiles);
}

// The dark pictures are taken in the same two states as the light ones. The lock is really set
// through the dialog, so the picture shows the pane as it looks after a finished request.
TEST_F(FilesPaneTest, PicturesOfTheLockInDark)
{
    signUp();
    FilesPane &files = openFiles(ColorScheme::dark);
    ASSERT_TRUE(test::waitUntil([&] { return controller->store()->filesLocked() == false; }, 5s));
    savePicture(QStringLiteral("settings-files-unlocked-dark"));
    clickLockToggle();
    submit(QStringLiteral("night owl"), QStringLiteral("night owl"));
    ASSERT_TRUE(test::waitUntil([&] { return !files.state().isWorking; }, 10s));
    ASSERT_EQ(controller->store()->filesLocked(), true);
    savePicture(QStringLiteral("settings-files-locked-dark"));
}

} // namespace
} // namespace tandro
