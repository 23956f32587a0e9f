// The Support pane against the local service: signed in, the reply-to address is filled from the account and the
// row carries "mac", the version form and the user's id; signed out it carries no id; Ctrl+Return sends only while
// "Send" is enabled (and never breaks the line); a refused send shows the one red sentence in place of the version
// line until the next send goes through. Pictures of the sent and failed states in light and dark.
#include "SettingsFixture.h"

#include "platform/AppVersion.h"
#include "settings/SupportPane.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QLineEdit>
#include <QPushButton>

#include <sqlite3.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

// appVersion and userId may be NULL in the table and stay optional here; the other three columns
// are read as present in each row.
struct SupportRow
{
    QString email;
    QString message;
    QString source;
    std::optional<QString> appVersion;
    std::optional<QString> userId;
};

// The rows of support_requests as the service stored them, read beside the running service.
QList<SupportRow> supportRows(const QString &folder)
{
    // The service keeps running while this reads its file, so the handle is opened read-only: it
    // cannot change a row, and a wrong path fails instead of creating an empty database.
    sqlite3 *db = nullptr;
    const QByteArray path = QDir(folder).filePath(QStringLiteral("service.sqlite3")).toUtf8();
    EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT email, message, source, app_version, user_id FROM support_requests "
                                 "ORDER BY created_at",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    const auto text = [&](int column) -> std::optional<QString> {
        // The type is asked before the text is fetched, as SQLite requires for a dependable
        // answer. It keeps NULL apart from an empty string, which the signed-out test needs for
        // user_id.
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)));
    };
    QList<SupportRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.append({*text(0), *text(1), *text(2), text(3), text(4)});
    }
    // The statement goes before the connection, since sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

class SupportPaneTest : public test::SettingsFixture
{
protected:
    // Opens the settings window in the given appearance and switches it to the support pane. The
    // reference is to the view the window holds, so tests that loop over appearances call this
    // again in each round.
    SupportPane &openSupport(ColorScheme scheme = ColorScheme::light)
    {
        open(scheme);
        window->choose(SettingsPane::support);
        auto *support = qobject_cast<SupportPane *>(window->paneView());
        EXPECT_NE(support, nullptr);
        return *support;
    }
    // The keys go to the message field, not to the button: the combination must work where the
    // user types and win over the editor's own Return.
    void pressCtrlReturn(SupportPane &support)
    {
        QTest::keyClick(support.messageField(), Qt::Key_Return, Qt::ControlModifier);
    }
};

TEST_F(SupportPaneTest, SentSignedInWithTheAccountsAddressAndId)
{
    // Signing up comes before the pane is opened, so the account's address is there to fill the
    // field.
    signUp();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(test::schemeName(scheme).toStdString());
        SupportPane &support = openSupport(scheme);
        EXPECT_EQ(support.emailField()->text(), QStringLiteral("ada@example.com")) << "filled from the account";
        // The address alone is not enough: the message is still empty.
        EXPECT_FALSE(support.sendButton()->isEnabled());
        EXPECT_EQ(support.footer()->text(),
                  QStringLiteral("Sent with Tandro ") + appVersionAndBuild() + QStringLiteral(" for Linux."));
        support.messageField()->setFocus();
        QTest::keyClicks(support.messageField(), QStringLiteral("  The list forgets my order. "));
        // Return without Ctrl belongs to the text. With the spaces typed around the sentence it
        // gives the row something to trim at both ends.
        QTest::keyClick(support.messageField(), Qt::Key_Return);
        EXPECT_TRUE(support.sendButton()->isEnabled());
        pressCtrlReturn(support);
        // The button's shortcut presses it visibly, so the send starts a moment later.
        ASSERT_TRUE(test::waitUntil([&] { return support.state().isSending || support.state().sent; }, 2s));
        // A fast service may have answered before the wait looked, so the state in between is
        // checked only if it was caught.
        if (support.state().isSending) {
            EXPECT_FALSE(support.sendButton()->isEnabled()) << "one press sends one row";
            EXPECT_TRUE(support.progress()->isVisibleTo(&support));
        }
        ASSERT_TRUE(test::waitUntil([&] { return support.state().sent; }, 10s));
        EXPECT_FALSE(support.state().error.has_value());
        EXPECT_TRUE(support.sentSection()->isVisibleTo(&support));
        EXPECT_FALSE(support.fieldsSection()->isVisibleTo(&support));
        EXPECT_EQ(support.sentLabel()->text(), QStringLiteral("Sent. We'll reply to ada@example.com."));
        EXPECT_EQ(support.sentLabel()->tint(), SystemColor::green);
        savePicture(QStringLiteral("settings-support-sent-") + test::schemeName(scheme));

        // Writing another starts with an empty message but keeps the address, and the fields take
        // the place of the sent section again.
        QTest::mouseClick(support.writeAnotherButton(), Qt::LeftButton);
        EXPECT_TRUE(support.messageField()->toPlainText().isEmpty());
        EXPECT_EQ(support.emailField()->text(), QStringLiteral("ada@example.com"));
        EXPECT_TRUE(support.fieldsSection()->isVisibleTo(&support));
    }
    const QList<SupportRow> rows = supportRows(serviceFolder.path());
    // One row for each appearance; both carry the same text, so looking at the earliest is enough.
    ASSERT_EQ(rows.size(), 2);
    const SupportRow &row = rows.front();
    EXPECT_EQ(row.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(row.message, QStringLiteral("The list forgets my order.")) << "trimmed";
    EXPECT_EQ(row.source, QStringLiteral("mac"));
    EXPECT_EQ(row.appVersion, appVersionAndBuild());
    ASSERT_TRUE(row.userId.has_value());
    // Compared as a QUuid, so the way the service writes the id, with or without braces or in
    // capitals, does not matter.
    EXPECT_EQ(QUuid::fromString(*row.userId), controller->store()->userId());
}

TEST_F(SupportPaneTest, SignedOutTheRowCarriesNoIdAndATypedAddressStays)
{
    SupportPane &support = openSupport();
    EXPECT_TRUE(support.emailField()->text().isEmpty());
    // The spaces around the address are deliberate. The sent sentence repeats the field as typed,
    // hence its double space and the space before the full stop, while the stored row has the
    // address trimmed.
    QTest::keyClicks(support.emailField(), QStringLiteral(" visitor@example.org "));
    QTest::keyClicks(support.messageField(), QStringLiteral("Hello from outside."));
    ASSERT_TRUE(support.sendButton()->isEnabled());
    QTest::mouseClick(support.sendButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return support.state().sent; }, 10s));
    EXPECT_EQ(support.sentLabel()->text(), QStringLiteral("Sent. We'll reply to  visitor@example.org .")) << "as typed";
    const QList<SupportRow> rows = supportRows(serviceFolder.path());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().email, QStringLiteral("visitor@example.org"));
    // NULL, not an empty text, is what marks a row sent without an account.
    EXPECT_EQ(rows.front().userId, std::nullopt);
    EXPECT_EQ(rows.front().source, QStringLiteral("mac"));
}

TEST_F(SupportPaneTest, CtrlReturnSendsOnlyWhenSendIsEnabled)
{
    SupportPane &support = openSupport();
    support.messageField()->setFocus();
    QTest::keyClicks(support.messageField(), QStringLiteral("No address yet"));
    ASSERT_FALSE(support.sendButton()->isEnabled());
    pressCtrlReturn(support);
    // A send from the shortcut starts a moment after the key, so the events are drained first;
    // otherwise the checks below could pass merely by being early.
    test::drainEvents();
    EXPECT_FALSE(support.state().isSending);
    EXPECT_EQ(support.messageField()->toPlainText(), QStringLiteral("No address yet")) << "no line break either";
    EXPECT_TRUE(supportRows(serviceFolder.path()).isEmpty());

    // Every control is reached from the keyboard, in reading order, each with a name.
    support.emailField()->setFocus();
    QTest::keyClicks(support.emailField(), QStringLiteral("a@b.co"));
    // Tab must leave the message field rather than type a tab into it, or the button could not be
    // reached from the keyboard.
    QTest::keyClick(support.emailField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), support.messageField());
    QTest::keyClick(support.messageField(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), support.sendButton());
    for (QWidget *control : QList<QWidget *>{support.emailField(), support.messageField(), support.sendButton()}) {
        EXPECT_FALSE(test::accessibleName(control).isEmpty()) << control->metaObject()->className();
    }
    // The message typed at the start is still there, so the address was all that was missing and
    // the focused button now sends.
    QTest::keyClick(support.sendButton(), Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return support.state().sent; }, 10s));
}

TEST_F(SupportPaneTest, ARefusalShowsTheOneSentenceUntilASendGoesThrough)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    // The clock is set from the test, so the waiting time can be passed without really waiting.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), start);
    // Ten rows from this address already: the service takes no more for ten minutes.
    QJsonArray earlier;
    for (int i = 0; i < 5; ++i) {
        earlier.append(
            SupportRequest::make(QStringLiteral("a@b.co"), QStringLiteral("Earlier"), std::nullopt).toJson());
    }
    // Two inserts of the same five requests make the ten rows. They go through the client
    // directly, since the pane sends just one at a time.
    for (int batch = 0; batch < 2; ++batch) {
        test::run(client->from(QStringLiteral("support_requests")).insert(earlier).execute(CancelToken()), 10s);
    }
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SupportPane &support = openSupport(scheme);
        QTest::keyClicks(support.emailField(), QStringLiteral("ada@example.com"));
        QTest::keyClicks(support.messageField(), QStringLiteral("Is anyone there?"));
        QTest::mouseClick(support.sendButton(), Qt::LeftButton);
        // A click starts the send at once, unlike Ctrl+Return, so waiting for isSending to end is
        // enough here. After the shortcut this wait could be over before the send had begun.
        ASSERT_TRUE(test::waitUntil([&] { return !support.state().isSending; }, 10s));
        EXPECT_FALSE(support.state().sent);
        EXPECT_EQ(support.footer()->text(), SupportPane::FailureSentence);
        EXPECT_EQ(support.footer()->tint(), SystemColor::red);
        EXPECT_EQ(support.messageField()->toPlainText(), QStringLiteral("Is anyone there?")) << "nothing typed is lost";
        EXPECT_TRUE(support.sendButton()->isEnabled());
        savePicture(QStringLiteral("settings-support-failed-") + test::schemeName(scheme));
    }
    // The pane from the dark round still holds its address and message, so the retry needs nothing
    // but a click.
    SupportPane &support = *qobject_cast<SupportPane *>(window->paneView());
    // 10 * 60 + 1 is 601 seconds, which moves the clock from 09:00:00 to 09:10:01, one second past
    // the ten minutes.
    time.setNow(start.addSecs(10 * 60 + 1));
    QTest::mouseClick(support.sendButton(), Qt::LeftButton);
    EXPECT_FALSE(support.state().error.has_value()) << "cleared as the send starts";
    ASSERT_TRUE(test::waitUntil([&] { return support.state().sent; }, 10s));
    QTest::mouseClick(support.writeAnotherButton(), Qt::LeftButton);
    EXPECT_EQ(support.footer()->text(),
              QStringLiteral("Sent with Tandro ") + appVersionAndBuild() + QStringLiteral(" for Linux."));
    // An empty tint means the footer has its ordinary colour again; the version text alone would
    // not show that the red is gone.
    EXPECT_EQ(support.footer()->tint(), std::nullopt);
}

} // namespace
} // namespace tandro
