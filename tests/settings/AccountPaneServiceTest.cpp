// The Account pane against the local service: deleting the account shows its progress, then the session is signed
// out and the service holds nothing of the user; a refusal shows the service's sentence until OK clears it; Cancel
// sends nothing; Sign out signs out.
#include "SettingsFixture.h"

#include "settings/AccountPane.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QMessageBox>
#include <QPushButton>

#include <sqlite3.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// Rows anywhere in the service's database that name `userId` or `email`, read from its file once it has stopped.
int rowsOfUser(const QString &folder, const QUuid &userId, const QString &email)
{
    // The database is opened read-only, so the search can neither create a missing file nor change
    // what it counts. The tables are listed from the schema instead of being named here, so a
    // table added to the service later is searched too.
    sqlite3 *db = nullptr;
    const QByteArray path = QDir(folder).filePath(QStringLiteral("service.sqlite3")).toUtf8();
    EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QStringList tables;
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite owns the returned text only until the next step or finalize, so it is copied into
        // a QString at once. All names are gathered before any table is read, because the same
        // statement pointer is used again below.
        tables.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    // The list lookup is case-sensitive and QUuid writes lower-case hex, so the upper-case
    // spelling is added to catch an id stored either way.
    const QStringList ids = {userId.toString(QUuid::WithoutBraces), userId.toString(QUuid::WithoutBraces).toUpper()};
    int found = 0;
    for (const QString &table : std::as_const(tables)) {
        // Every text column of every row, compared with the user's id and address.
        const QByteArray select = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
        // The table name stands in double quotes, so a name that is also an SQL keyword still
        // parses.
        sqlite3_prepare_v2(db, select.constData(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                // The type is asked before the text is read, since sqlite3_column_text would
                // convert a number to text. Only values stored as text are compared.
                if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
                    continue;
                }
                const QString value =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
                if (ids.contains(value) || value.compare(email, Qt::CaseInsensitive) == 0) {
                    // This counts values, not rows: a row holding both the id and the address adds
                    // two. Each hit is also reported as a failure naming its table, so a broken
                    // deletion shows where the data stayed.
                    ++found;
                    ADD_FAILURE() << "left in " << table.toStdString() << ": " << value.toStdString();
                }
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return found;
}

// Each test signs up, opens the settings window and works the pane through its real buttons. The
// pane's state is compared with a default AccountPaneState to show that nothing is left over from
// a dialog or an alert.
class AccountPaneServiceTest : public test::SettingsFixture
{
protected:
    // The pane is looked up from the window on every call, so no test keeps a pointer of its own.
    // The window has to be open on the Account pane, or the cast gives null.
    AccountPane &pane()
    {
        auto *account = qobject_cast<AccountPane *>(window->paneView());
        EXPECT_NE(account, nullptr);
        return *account;
    }
    // The pane's confirmation, once it shows.
    ConfirmationDialog *askToDelete()
    {
        QTest::mouseClick(pane().deleteButton(), Qt::LeftButton);
        ConfirmationDialog *dialog = pane().confirmation();
        EXPECT_NE(dialog, nullptr);
        // A helper that returns a value can't use gtest's ASSERT macros, so the null check is
        // written out and the callers stop on a null result themselves.
        if (dialog != nullptr) {
            EXPECT_EQ(dialog->text(), QStringLiteral("Delete your account?"));
            EXPECT_EQ(
                dialog->informativeText(),
                QStringLiteral("This permanently deletes your account and everything in it. It can't be undone."));
            EXPECT_EQ(dialog->destructiveButton()->text(), QStringLiteral("Delete Account"));
            // Waiting for the window here lets callers press its buttons straight away.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
};

TEST_F(AccountPaneServiceTest, DeletingShowsProgressThenSignsOutAndLeavesNothing)
{
    signUp();
    // The id is copied now because the session has none after the deletion, and the search of the
    // database at the end needs it.
    const QUuid userId = *session->userId();
    // A task gives the deletion something beyond the account itself to remove, so the final search
    // also covers the user's content.
    test::run(client->from("tasks")
                  .insert(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                      {"user_id", userId.toString(QUuid::WithoutBraces)},
                                      {"title", "Delete me"},
                                      {"status", "todo"},
                                      {"position", 1}})
                  .execute({}));
    open();
    EXPECT_EQ(pane().headerLabel()->text(), QStringLiteral("ada@example.com"));
    ConfirmationDialog *dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(accountPhase(pane().state()), AccountPhase::confirming);
    // click() runs its handlers before it returns, and no events are processed before the next
    // checks. They therefore see the state set by the click itself, not by the service's answer.
    dialog->destructiveButton()->click();

    // At once, before any answer: the button is disabled and the progress shows; Sign out stays.
    EXPECT_EQ(accountPhase(pane().state()), AccountPhase::deleting);
    EXPECT_FALSE(pane().deleteButton()->isEnabled());
    EXPECT_TRUE(pane().progress()->isVisible());
    EXPECT_TRUE(pane().signOutButton()->isEnabled());

    // The session's end and the pane's own flag are waited for separately, because the test
    // assumes no moment at which both have changed.
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }, 10s));
    ASSERT_TRUE(test::waitUntil([this] { return !pane().state().isDeleting; }, 5s));
    EXPECT_EQ(pane().state(), AccountPaneState());
    EXPECT_FALSE(pane().progress()->isVisible());
    EXPECT_TRUE(pane().deleteButton()->isEnabled());
    EXPECT_EQ(pane().alert()->box(), nullptr) << "no alert after a deletion that went through";
    // With no user signed in, the header shows a dash in place of the address.
    EXPECT_EQ(pane().headerLabel()->text(), QStringLiteral("—"));

    // Things are taken down from the front to the back: the window, then the store, then whatever
    // events are still queued. The service stops last, and only then is its database file read.
    window.reset();
    controller->attachStore(std::nullopt);
    test::drainEvents();
    backend->stop();
    EXPECT_EQ(rowsOfUser(serviceFolder.path(), userId, QStringLiteral("ada@example.com")), 0);
}

// The order makes the refusal: the confirmation is already open here when the other session
// deletes the account, so this device asks with a session the service has already ended.
TEST_F(AccountPaneServiceTest, ARefusalShowsTheServicesSentenceUntilOK)
{
    signUp();
    // The same account on another device deletes it first: the service then refuses this device's deletion.
    BackendClient other(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    // The second session has its own client, in-memory storage and data folder, so its sign-in and
    // deletion leave this device's session object untouched.
    SessionController otherSession(SessionOptions{&other, dataFolder.filePath(QStringLiteral("other")),
                                                  backend->url().resolved(QUrl("/api/agent"))});
    test::run(other.auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse battery"), {}));
    open();
    ConfirmationDialog *dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);
    test::run(otherSession.deleteAccount(), 10s);
    dialog->destructiveButton()->click();

    ASSERT_TRUE(test::waitUntil([this] { return pane().alert()->box() != nullptr; }, 10s));
    QMessageBox *box = pane().alert()->box();
    EXPECT_EQ(box->text(), QStringLiteral("Couldn't delete the account"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The session of this token has ended."));
    EXPECT_EQ(accountPhase(pane().state()), AccountPhase::failed);
    EXPECT_TRUE(pane().deleteButton()->isEnabled());
    EXPECT_FALSE(pane().progress()->isVisible());
    EXPECT_TRUE(session->userId().has_value()) << "a refusal signs nobody out";

    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // Clearing the alert must bring the whole state back to its default, which is why the state is
    // compared again after the queued events have run.
    box->buttons().first()->click();
    test::drainEvents();
    EXPECT_EQ(pane().state(), AccountPaneState());
    EXPECT_EQ(pane().alert()->box(), nullptr) << "OK cleared it; it does not come back";
    EXPECT_TRUE(pane().deleteButton()->isEnabled());
    // The refusal left the local session signed in, so the test ends it here.
    test::run(session->signOut(), 10s);
}

// One sign-up serves both halves: after Cancel the session is still signed in, so Sign out can be
// tried on it.
TEST_F(AccountPaneServiceTest, CancelSendsNothingAndSignOutSignsOut)
{
    signUp();
    open();
    ConfirmationDialog *dialog = askToDelete();
    ASSERT_NE(dialog, nullptr);
    dialog->cancelButton()->click();
    test::drainEvents();
    EXPECT_EQ(pane().state(), AccountPaneState());
    EXPECT_EQ(pane().confirmation(), nullptr);
    // The account is still there: it signs in again.
    BackendClient other(test::localServiceConfig(*backend), std::make_shared<MemorySessionStorage>());
    // A sign-in with the same address and password succeeds only if the account still exists; a
    // failure would be thrown out of test::run.
    EXPECT_NO_THROW(
        test::run(other.auth().signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse battery"), {})));

    // The sign-in above used its own client and storage, so the session ended here is still the
    // one from signUp().
    QTest::mouseClick(pane().signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([this] { return !session->userId().has_value(); }, 10s));
    EXPECT_EQ(pane().state(), AccountPaneState()) << "the pane shows nothing for a sign-out";
    EXPECT_EQ(pane().accountValue()->text(), QStringLiteral("—"));
}

} // namespace
} // namespace tandro
