// The route editor sheet offscreen, on the local service through a real Store: what each kind of route shows, the
// bar's keys, Tab through every named control, the credential shown once and copied, the hint on reopening, the
// folder chooser, delete, and no credential in the log; with pictures of each screen in the build folder.
#include "RouteEditorFixture.h"

#include "store/StoreTestSeam.h"
#include "support/FakeHttpServer.h"
#include "ui/Appearance.h"
#include "ui/ConfirmationDialog.h"
#include "ui/FailureAlert.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <mutex>

namespace tandro::test {
namespace {

// Keeps one host window and one live sheet at a time. openSheet builds the sheet on the fixture's
// controller and listener, click and savePicture flush posted events before they act on it, and a
// test that needs a second sheet first waits for `editor` to turn null.
class RouteEditorTest : public RouteEditorFixture
{
protected:
    // Runs before the fixture's own members are destroyed, which the sheet still points to: the
    // sheet closes first, then the host goes, then what is left in the queue is drained. The
    // palette belongs to the whole application, so without the last line a dark pass that stopped
    // early would colour the tests after it.
    ~RouteEditorTest() override
    {
        if (editor) {
            editor->close();
        }
        host.reset();
        drainEvents();
        QApplication::setPalette(lightPalette());
    }

    // A new sheet over a shown host window, as the settings window presents it.
    RouteEditor &openSheet(std::optional<Webhook> route, Webhook::Kind kind = Webhook::Kind::url)
    {
        // Made on the first call and reused, so a test that opens several sheets in turn shows
        // them over the same window.
        if (!host) {
            host = std::make_unique<QWidget>();
            host->resize(700, 720);
            host->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        }
        // The host is passed as parent and the pointer only watches, so nothing here deletes the
        // sheet directly. Assigning it loses track of an earlier sheet, which is why the tests
        // wait for that one to be gone before they call this again.
        editor = new RouteEditor(controller.get(), listener.get(), std::move(route), kind, host.get());
        editor->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        // The focus checks read QApplication::focusWidget(), which answers for the active window
        // only, so showing the sheet is not enough.
        editor->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor));
        return *editor;
    }

    void click(QAbstractButton *button)
    {
        // A person clicks what is laid out and drawn: a row just shown is placed by a posted layout request, and a
        // wait that ended on the model's change may leave it queued, so the click would land on the old layout.
        drainEvents();
        // An ASSERT in this void helper returns from the helper alone: the click is not sent, the
        // failure is recorded, and the calling test goes on. Checking here names the button, where
        // a click lost on a hidden or disabled one would only show up later as a missing effect.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A sheet that is gone gives false, so an ASSERT_TRUE on this also catches one that closed
    // when it should have stayed open.
    bool settledSheet() { return editor && settled(*editor->model()); }

    // Saves what the sheet shows into the build folder, for a reviewer.
    void savePicture(const QString &name)
    {
        // A row just shown or a text just changed may still wait for its layout; draining first
        // puts the finished sheet in the picture. A name used twice overwrites the earlier file,
        // so the light and dark passes give different names.
        drainEvents();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(editor->grab().save(path)) << path.toStdString();
    }

    std::unique_ptr<QWidget> host;
    // Watches without owning. It turns null when the sheet is destroyed, not when it is merely
    // hidden, so waiting for `editor.isNull()` proves the deletion.
    QPointer<RouteEditor> editor;
};

// Whether `widget` lies inside the sheet and is drawn, not hidden by an ancestor.
bool isShownIn(QWidget *widget, QWidget *sheet)
{
    // isVisibleTo asks whether the widget would show if the sheet did, so hidden ancestors in
    // between count. The window check leaves out children that are windows of their own, such as a
    // popup.
    return widget->isVisibleTo(sheet) && widget->window() == sheet;
}

// Follows one sheet from an unsaved draft to a stored route. The draft starts without a name, so
// the bar says what is missing and the button is off; Return is tried in that state and again once
// a name is typed. Saving then turns the same sheet into an editor for the stored route, with new
// button texts and the credential and delete sections showing.
TEST_F(RouteEditorTest, NewMacRouteOpensEmptyAndReturnSavesOnlyWhenEnabled)
{
    signUp();
    RouteEditor &sheet = openSheet(std::nullopt, Webhook::Kind::mac);
    EXPECT_EQ(sheet.size(), RouteEditor::Size);
    EXPECT_TRUE(sheet.isModal());
    EXPECT_EQ(sheet.nameField()->placeholderText(), u"Claude Code on Mac");
    EXPECT_FALSE(sheet.urlField()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.routeSection()->footer()->text(),
              u"Runs on this Mac through Claude Code or Codex while the Delegate Listener is on. Nothing to host.");
    // The sections are addressed by position: 0 holds the choice of Mac, 2 is headed "Model" and 3
    // "On the Mac". Changing their order in the sheet means changing the indexes here.
    const QList<SettingsSection *> macSections = sheet.macSections();
    EXPECT_FALSE(macSections[0]->isVisibleTo(&sheet)) << "fewer than two Macs: no \"Runs on\"";
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(macSections[i]->isVisibleTo(&sheet)) << i;
    }
    EXPECT_EQ(macSections[2]->header()->text(), u"Model");
    EXPECT_EQ(macSections[3]->header()->text(), u"On the Mac");
    EXPECT_TRUE(sheet.parametersSection()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.parametersSection()->footer()->text(),
              u"Handed to the CLI with every task — in the prompt, and as BREVANTI_PARAM_<NAME> in its environment. "
              u"Not for secrets.");
    EXPECT_FALSE(sheet.credentialSection()->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.deleteSection()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.cancelButton()->text(), u"Cancel");
    EXPECT_EQ(sheet.defaultButton()->text(), u"Add Route");
    EXPECT_EQ(sheet.barMessage()->text(), u"Give it a name.");
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    EXPECT_TRUE(sheet.runnerButton(AIRunner::claude)->isChecked());
    EXPECT_EQ(sheet.accessPicker()->currentText(), u"Edit the folder");
    EXPECT_TRUE(sheet.chooseButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.modelField()->isVisibleTo(&sheet)) << "no listed models: a typed model";
    EXPECT_EQ(sheet.modelField()->placeholderText(), u"CLI default");
    EXPECT_TRUE(sheet.effortField()->isVisibleTo(&sheet));
    savePicture(QStringLiteral("route-editor-new-mac"));

    QTest::keyClick(&sheet, Qt::Key_Return);
    // Gives a save started through a queued call the chance to show itself before the check.
    drainEvents();
    EXPECT_FALSE(sheet.model()->isSaving()) << "Return does nothing while the button is disabled";

    sheet.nameField()->setFocus();
    // A name is all a new Mac route needs: the message goes and the button comes on with no folder
    // and no model chosen.
    QTest::keyClicks(sheet.nameField(), QStringLiteral("Claude on the Studio"));
    EXPECT_TRUE(sheet.defaultButton()->isEnabled());
    EXPECT_FALSE(sheet.barMessage()->isVisibleTo(&sheet));
    click(sheet.runnerButton(AIRunner::codex));
    EXPECT_EQ(sheet.model()->draft().runner, AIRunner::codex);
    // Answers in place of a folder dialog, so nobody has to pick one. The sheet shortens a path
    // under the home directory: with a home of /home/me, /home/me/src/app is shown as ~/src/app.
    sheet.setFolderChooser([](QWidget *) -> QString { return QDir::homePath() + QStringLiteral("/src/app"); });
    click(sheet.chooseButton());
    EXPECT_EQ(sheet.folderField()->text(), u"~/src/app");
    // The same key as before, now with the button enabled, so this time it saves.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    ASSERT_TRUE(settledSheet());
    ASSERT_TRUE(sheet.model()->hook().has_value()) << sheet.model()->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(sheet.model()->hook()->runner, AIRunner::codex);
    // The folder is stored as the route's `cwd` parameter, in the short ~ form and not as the full
    // path the chooser returned.
    EXPECT_EQ(sheet.model()->hook()->params.value("cwd"), u"~/src/app");
    EXPECT_TRUE(sheet.isVisible()) << "adding keeps the sheet open";
    EXPECT_EQ(sheet.cancelButton()->text(), u"Done");
    EXPECT_EQ(sheet.defaultButton()->text(), u"Save");
    EXPECT_TRUE(sheet.credentialSection()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.credentialSection()->header()->text(), u"Use it from anywhere");
    // A stored route without a token offers to create one. There is nothing to revoke yet, so the
    // remove button stays hidden.
    EXPECT_EQ(sheet.primaryCredentialButton()->text(), u"Create Inbound Token");
    EXPECT_FALSE(sheet.removeCredentialButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.deleteSection()->isVisibleTo(&sheet));
}

// Feeds the open sheet a health report and a list of Macs and checks that it follows both without
// being reopened. This Mac reports a model; the Laptop reports nothing, so choosing it must take
// the sheet back to typed fields.
TEST_F(RouteEditorTest, MacSectionsFollowTheMacsAndTheirListedModels)
{
    signUp();
    RouteEditor &sheet = openSheet(std::nullopt, Webhook::Kind::mac);
    // The opening reads the Macs again from the service; the ones set below come after it.
    run(sheet.model()->opening().finished(), std::chrono::seconds(10));
    EXPECT_FALSE(sheet.runsOnPicker()->isVisibleTo(&sheet));
    // Only the Claude half of the report is filled in, which is enough because a new route starts
    // with Claude as its runner.
    CLIHealth claude;
    claude.installed = true;
    claude.version = QStringLiteral("2.1.0");
    claude.auth = CLIHealth::Auth::signedIn;
    claude.authDetail = QStringLiteral("ann@example.com");
    claude.discovery = CLIHealth::Discovery::native;
    CLIModel opus;
    opus.id = QStringLiteral("opus");
    opus.name = QStringLiteral("Opus");
    opus.detail = QStringLiteral("For the hardest work");
    opus.efforts = {QStringLiteral("low"), QStringLiteral("high")};
    opus.defaultEffort = QStringLiteral("high");
    // The mark ties "CLI default" to this model. That is why the effort picker can show before any
    // model is chosen, and why its first entry can name `high`.
    opus.isDefault = true;
    claude.models = {opus};
    ListenerHealth own;
    own.claude = claude;
    own.checkedAt = QDateTime::currentDateTimeUtc();
    listener->setHealth(own);
    listener->setDefaultFolder(QStringLiteral("~/Work"));
    DelegateListener self;
    // The listener's own id is what lets the sheet label this entry "(this Mac)"; the Laptop gets
    // a fresh id below.
    self.id = listener->listenerId();
    self.name = QStringLiteral("Studio");
    self.enabled = true;
    self.lastSeenAt = QDateTime::currentDateTimeUtc();
    DelegateListener laptop = self;
    laptop.id = QUuid::createUuid();
    laptop.name = QStringLiteral("Laptop");
    // Last seen 600 seconds, or ten minutes, before this Mac. `enabled` stays true from the copy,
    // so the later "isn't listening" does not come from that flag.
    laptop.lastSeenAt = self.lastSeenAt.addSecs(-600);
    StoreTestSeam(*store()).setListeners({self, laptop});

    ASSERT_TRUE(sheet.runsOnPicker()->isVisibleTo(&sheet)) << "two Macs: the picker shows";
    // Three rows for two Macs: row 0 is neither of them, Studio is row 1 and the Laptop row 2, in
    // the order they were given.
    ASSERT_EQ(sheet.runsOnPicker()->count(), 3);
    EXPECT_EQ(sheet.runsOnPicker()->itemText(1), u"Studio (this Mac)");
    // The entry set above is enabled and has just been seen, so this title does not come from the
    // entry.
    EXPECT_EQ(sheet.statusTitle()->text(), u"The Delegate Listener is off");
    EXPECT_EQ(sheet.statusCaption()->text(), u"Claude Code 2.1.0 · signed in · ann@example.com · 1 models");
    ASSERT_TRUE(sheet.modelPicker()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.modelPicker()->currentText(), u"CLI default");
    ASSERT_TRUE(sheet.effortPicker()->isVisibleTo(&sheet)) << "the default model lists efforts";
    EXPECT_EQ(sheet.effortPicker()->itemText(0), u"Model default (high)");
    EXPECT_EQ(sheet.folderField()->placeholderText(), u"~/Work");
    savePicture(QStringLiteral("route-editor-mac-sections"));

    // The switch changes only how the model is entered. The list is still there, so a second click
    // brings the picker back.
    click(sheet.modelSwitch());
    EXPECT_TRUE(sheet.modelField()->isVisibleTo(&sheet)) << "Type a model id instead";
    EXPECT_EQ(sheet.modelSwitch()->text(), u"Pick from this Mac's list");
    click(sheet.modelSwitch());
    EXPECT_TRUE(sheet.modelPicker()->isVisibleTo(&sheet));

    sheet.runsOnPicker()->setCurrentIndex(2);
    // Qt sends `activated` for a person's choice and not for setCurrentIndex, so it is emitted by
    // hand to stand for picking the row.
    emit sheet.runsOnPicker()->activated(2);
    ASSERT_EQ(sheet.model()->draft().listenerId, laptop.id);
    // From here the sheet describes the Laptop. It has no report, so the caption says so; the
    // ~/Work default of this Mac no longer fills the folder placeholder; and the button that
    // chooses a folder is hidden.
    EXPECT_EQ(sheet.statusTitle()->text(), u"Laptop isn't listening");
    EXPECT_EQ(sheet.statusCaption()->text(), u"Laptop hasn't reported on Claude Code.");
    EXPECT_EQ(sheet.folderField()->placeholderText(), u"Its default folder");
    EXPECT_FALSE(sheet.chooseButton()->isVisibleTo(&sheet));
    EXPECT_TRUE(sheet.modelField()->isVisibleTo(&sheet)) << "the Laptop listed no models";
}

TEST_F(RouteEditorTest, NewUrlRouteAndEscapeCancels)
{
    signUp();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set before the sheet is built, so the sheet starts out in the colours of its pass.
        QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        RouteEditor &sheet = openSheet(std::nullopt, Webhook::Kind::url);
        EXPECT_EQ(sheet.nameField()->placeholderText(), u"n8n");
        EXPECT_TRUE(sheet.urlField()->isVisibleTo(&sheet));
        EXPECT_EQ(sheet.urlField()->placeholderText(), u"https://…");
        EXPECT_EQ(sheet.routeSection()->footer()->text(), u"Tandro POSTs the task to this URL as JSON.");
        for (SettingsSection *section : sheet.macSections()) {
            EXPECT_FALSE(section->isVisibleTo(&sheet));
        }
        // The name is empty at this point too, yet the bar asks for the URL: of two things
        // missing, the URL is reported first.
        EXPECT_EQ(sheet.barMessage()->text(), u"Add the URL to post to.");
        QTest::keyClicks(sheet.nameField(), QStringLiteral("n8n"));
        savePicture(scheme == ColorScheme::dark ? QStringLiteral("route-editor-new-url-dark")
                                                : QStringLiteral("route-editor-new-url"));
        // Pressed with a name typed and no URL, so text not yet saved does not keep the sheet
        // open.
        QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([this] { return editor.isNull(); })) << "Escape closes (and so deletes) the sheet";
    }
    EXPECT_TRUE(store()->webhooks().isEmpty()) << "cancel saves nothing";
}

// Collects the controls from the widget tree and compares them with what Tab reaches, so a button,
// field or combo box added to the sheet later is covered without a change here.
TEST_F(RouteEditorTest, TabReachesEveryControlAndEachHasANameAndRole)
{
    signUp();
    Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    // Set on the local copy after the route was created. The sheet takes it from its argument,
    // which gives the walk a parameter row to pass through.
    route.params = {{"region", "eu"}};
    RouteEditor &sheet = openSheet(route);
    // Revealing a secret brings out the copy button and its row, so the walk includes the controls
    // of the credential block at its fullest.
    click(sheet.primaryCredentialButton());
    ASSERT_TRUE(settledSheet());
    ASSERT_TRUE(sheet.revealedValue()->isVisibleTo(&sheet));

    QList<QWidget *> expected;
    for (QWidget *widget : sheet.findChildren<QWidget *>()) {
        // The base classes are enough to find the controls, whatever subclass the sheet uses.
        // Hidden and disabled ones are left out below, since Tab passes them by.
        const bool control = qobject_cast<QAbstractButton *>(widget) != nullptr ||
                             qobject_cast<QLineEdit *>(widget) != nullptr ||
                             qobject_cast<QComboBox *>(widget) != nullptr;
        if (control && isShownIn(widget, &sheet) && widget->isEnabled()) {
            expected.append(widget);
        }
    }
    // Without a floor, a search that found nothing would let the loops below pass with nothing
    // checked.
    ASSERT_GE(expected.size(), 10);
    QSet<QWidget *> reached;
    sheet.nameField()->setFocus();
    // The cap is three rounds: with 10 controls the walk ends after at most 30 presses. A control
    // that Tab cannot reach then gives a failure below and not an endless loop.
    for (int i = 0; i < 3 * expected.size() && reached.size() < expected.size(); ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget *widget : expected) {
        SCOPED_TRACE(accessibleName(widget).toStdString() + " / " + widget->metaObject()->className());
        EXPECT_TRUE(reached.contains(widget)) << "Tab never reaches it";
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty());
        EXPECT_NE(face->role(), QAccessible::NoRole);
        // Client is the role Qt's accessible widget falls back on when given no other, so a
        // control that reports it does not tell a screen reader what it is.
        EXPECT_NE(face->role(), QAccessible::Client);
    }
    // Reading order: the name comes before the parameters, the parameters before the credential.
    QList<QWidget *> order;
    sheet.nameField()->setFocus();
    // The set above keeps no order, so a second walk of one round, again from the name, records it
    // in a list.
    for (int i = 0; i < expected.size(); ++i) {
        order.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_LT(order.indexOf(sheet.urlField()), order.indexOf(sheet.parameterFields().first()));
    EXPECT_LT(order.indexOf(sheet.parameterFields().first()), order.indexOf(sheet.addParameterButton()));
    EXPECT_LT(order.indexOf(sheet.addParameterButton()), order.indexOf(sheet.copyButton()));
}

// The first half generates a secret, compares it with the model's and copies it. The second opens
// a new sheet from the stored route, where the full value must not come back and only the hint
// shows.
TEST_F(RouteEditorTest, SecretIsRevealedOnceCopiedAndReopeningShowsTheHint)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    RouteEditor &sheet = openSheet(route);
    EXPECT_EQ(sheet.credentialSection()->header()->text(), u"Signing secret");
    EXPECT_EQ(sheet.primaryCredentialButton()->text(), u"Generate a Secret");
    click(sheet.primaryCredentialButton());
    ASSERT_TRUE(settledSheet());
    // The expected text is read from the model, so the checks hold for whatever secret the service
    // generates.
    const QString secret = sheet.model()->revealed().value().secret.value_or(QString());
    ASSERT_FALSE(secret.isEmpty());
    EXPECT_EQ(sheet.revealedValue()->text(), secret);
    EXPECT_FALSE(sheet.copyCurlButton()->isVisibleTo(&sheet)) << "a secret comes without a URL";
    EXPECT_EQ(sheet.removeCredentialButton()->text(), u"Remove Secret");
    // Emptied first, so text left over from an earlier test cannot pass for the copy.
    QGuiApplication::clipboard()->clear();
    click(sheet.copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), secret);
    savePicture(QStringLiteral("route-editor-revealed-secret"));
    sheet.close();
    // `sheet` refers to a deleted object once this wait succeeds; only `again` may be used below.
    ASSERT_TRUE(waitUntil([this] { return editor.isNull(); }));

    // Takes the route from the store because `route` was read before the secret existed and so
    // lacks its hint.
    RouteEditor &again = openSheet(store()->webhooks().first());
    EXPECT_FALSE(again.revealedValue()->isVisibleTo(&again));
    EXPECT_TRUE(again.hintValue()->isVisibleTo(&again));
    EXPECT_EQ(again.hintValue()->text(), store()->webhooks().first().secretHint.value_or(QString()));
    EXPECT_NE(again.hintValue()->text(), secret);
    EXPECT_EQ(again.primaryCredentialButton()->text(), u"Generate a New Secret");
    savePicture(QStringLiteral("route-editor-hint"));
}

// The light pass creates the route's first token. The dark pass opens the same route, which has
// one by then, and the same button rotates it, so both passes end with a new token on the screen.
TEST_F(RouteEditorTest, TokenWithUrlAndCurlInLightAndDark)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::mac, QStringLiteral("Claude on Mac"));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : lightPalette());
        RouteEditor &sheet = openSheet(store()->webhooks().first());
        click(sheet.primaryCredentialButton());
        ASSERT_TRUE(settledSheet());
        const RouteCredential credential = sheet.model()->revealed().value();
        // A token comes with the URL to post to, and both are dereferenced below, so a missing one
        // must stop the test here.
        ASSERT_TRUE(credential.token && credential.url);
        EXPECT_EQ(sheet.revealedValue()->text(), *credential.token);
        EXPECT_EQ(sheet.revealedUrl()->text(), *credential.url);
        EXPECT_EQ(sheet.primaryCredentialButton()->text(), u"Rotate Token");
        EXPECT_EQ(sheet.removeCredentialButton()->text(), u"Revoke Token");
        click(sheet.copyCurlButton());
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), curlExample(credential));
        // Nothing of the block spills out of the sheet or under its bar.
        const QRect block(sheet.copyCurlButton()->mapTo(&sheet, QPoint(0, 0)), sheet.copyCurlButton()->size());
        EXPECT_TRUE(sheet.rect().contains(block));
        savePicture(scheme == ColorScheme::dark ? QStringLiteral("route-editor-revealed-token-dark")
                                                : QStringLiteral("route-editor-revealed-token"));
        sheet.close();
        ASSERT_TRUE(waitUntil([this] { return editor.isNull(); }));
    }
}

TEST_F(RouteEditorTest, DeleteAsksThenRemovesTheRouteAndCloses)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    RouteEditor &sheet = openSheet(route);
    click(sheet.deleteRouteButton());
    // The click returned with the question still open, so the dialog does not block; it is polled
    // for until it exists.
    ASSERT_TRUE(waitUntil([&] { return sheet.deleteConfirmation() != nullptr; }));
    ConfirmationDialog *confirmation = sheet.deleteConfirmation();
    EXPECT_EQ(confirmation->text(), u"Delete this route?");
    EXPECT_EQ(confirmation->informativeText(),
              u"Anything still queued for it is dropped, and its secret stops working.");
    EXPECT_EQ(store()->webhooks().size(), 1) << "asking deletes nothing";
    click(confirmation->destructiveButton());
    // Checked without a wait: the route leaves the store's list during the click itself, while the
    // sheet's deletion comes later and is waited for.
    EXPECT_TRUE(store()->webhooks().isEmpty());
    EXPECT_TRUE(waitUntil([this] { return editor.isNull(); }));
}

// Covers the rows as a list that shifts: each row is two fields, names at even indexes and values
// at odd ones, and adding or removing a row must leave the text of the others alone.
TEST_F(RouteEditorTest, ParameterRowsAddAndRemoveTheirOwnLine)
{
    signUp();
    Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    // Out of name order, and with `cwd` among them. The rows come out by name and `cwd` gets none,
    // so three parameters give two rows and four fields: alpha, a, zone, b.
    route.params = {{"zone", "b"}, {"alpha", "a"}, {"cwd", "~/x"}};
    RouteEditor &sheet = openSheet(route);
    QList<QLineEdit *> fields = sheet.parameterFields();
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0]->text(), u"alpha");
    EXPECT_EQ(fields[2]->text(), u"zone");
    EXPECT_EQ(fields[0]->placeholderText(), u"name");
    EXPECT_EQ(fields[1]->placeholderText(), u"value");
    EXPECT_LE(fields[0]->width(), 150);
    click(sheet.addParameterButton());
    // One more row makes 4 fields 6, with the new name at index 4 and its value at 5.
    ASSERT_EQ(sheet.parameterFields().size(), 6);
    EXPECT_EQ(QApplication::focusWidget(), sheet.parameterFields()[4]) << "the new row's name takes the focus";
    // The capital B breaks the naming rule. The bar quotes the name as typed, and this one row is
    // enough to turn saving off.
    QTest::keyClicks(sheet.parameterFields()[4], QStringLiteral("Bad"));
    QTest::keyClicks(sheet.parameterFields()[5], QStringLiteral("1"));
    EXPECT_EQ(sheet.barMessage()->text(), u"“Bad” — parameter names are lowercase letters, digits and _.");
    EXPECT_FALSE(sheet.defaultButton()->isEnabled());
    // Takes alpha and its value away. The rest move up by two fields: zone from index 2 to 0 and
    // Bad from 4 to 2.
    click(sheet.parameterRemoveButtons()[0]);
    drainEvents();
    // Fetched again because the old list still holds pointers to the removed row.
    fields = sheet.parameterFields();
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0]->text(), u"zone");
    EXPECT_EQ(fields[2]->text(), u"Bad");
}

// A fake service holds the request open, which gives a steady moment between sending and answer to
// look at the buttons. It then refuses, and the sheet must show the reason, keep the old hint and
// be ready for another try.
TEST_F(RouteEditorTest, FailedCredentialShowsTheAlertAndADoubleClickSendsOneRequest)
{
    signUp();
    FakeHttpServer recorder;
    // Giving no response makes the server hold the request until answerHeld supplies one.
    recorder.setHandler([](const RecordedRequest &) { return std::nullopt; });
    StoreTestSeam(*store()).setAgentAPIURL(recorder.url());
    // Built by hand and never stored. The hint alone puts the sheet in the state of a route that
    // already has a token.
    Webhook route;
    route.id = QUuid::createUuid();
    route.name = QStringLiteral("Claude on Mac");
    route.kind = Webhook::Kind::mac;
    route.secretHint = QStringLiteral("…a1b2");
    RouteEditor &sheet = openSheet(route);
    EXPECT_EQ(sheet.hintValue()->text(), u"…a1b2");
    // A double click is two clicks; the second lands on a button already disabled.
    QTest::mouseClick(sheet.primaryCredentialButton(), Qt::LeftButton);
    // Sent straight to the button and not through click(), whose check for an enabled button would
    // fail on this second press.
    QTest::mouseClick(sheet.primaryCredentialButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recorder.heldCount() == 1; }));
    // Lets a second request, if one were queued, go out before the count is taken.
    drainEvents();
    EXPECT_EQ(recorder.requests().size(), 1);
    EXPECT_FALSE(sheet.primaryCredentialButton()->isEnabled());
    EXPECT_FALSE(sheet.removeCredentialButton()->isEnabled());
    // The text under `error` is what the alert must repeat as its detail, in the service's own
    // words.
    recorder.answerHeld(FakeResponse::json(409, R"({"error":"The route changed; reload it."})"));
    ASSERT_TRUE(settledSheet());
    ASSERT_TRUE(waitUntil([&] { return sheet.alert()->box() != nullptr; }));
    EXPECT_EQ(sheet.alert()->box()->windowTitle(), u"Couldn't save");
    EXPECT_EQ(sheet.alert()->box()->informativeText(), u"The route changed; reload it.");
    EXPECT_EQ(sheet.hintValue()->text(), u"…a1b2") << "the old hint line stays";
    // Dismissing the alert is what clears the model's error, after which the button can be used
    // again.
    sheet.alert()->box()->buttons().first()->click();
    EXPECT_TRUE(waitUntil([&] { return !sheet.model()->errorMessage().has_value(); }));
    EXPECT_TRUE(sheet.primaryCredentialButton()->isEnabled());
}

// Every message of every category, debug included, while the credentials pass through the sheet.
struct LogCapture
{
    // Qt takes a plain function pointer as its handler, so the lines have to live in statics. It
    // may be called from several threads at once, hence the lock.
    static inline std::mutex mutex;
    static inline QStringList lines;
    static void handler(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        const std::lock_guard lock(mutex);
        lines.append(QString::fromUtf8(context.category ? context.category : "") + u' ' + message);
    }
};

// Takes a Mac route through creating and rotating a token and a URL route through a generated and
// a typed secret, copying along the way, and notes credentials in `secrets`. The captured log is
// searched for them at the end.
TEST_F(RouteEditorTest, NoCredentialReachesTheLog)
{
    signUp();
    // Turns on debug messages that are normally filtered out, so a credential written at that
    // level is caught as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    LogCapture::lines.clear();
    // Until the old handler is put back, messages go to the capture and are not printed.
    const QtMessageHandler previous = qInstallMessageHandler(&LogCapture::handler);
    QStringList secrets;

    RouteEditor &mac = openSheet(std::nullopt, Webhook::Kind::mac);
    QTest::keyClicks(mac.nameField(), QStringLiteral("Claude"));
    QTest::keyClick(mac.nameField(), Qt::Key_Return);
    ASSERT_TRUE(settledSheet());
    click(mac.primaryCredentialButton());
    ASSERT_TRUE(settledSheet());
    click(mac.primaryCredentialButton()); // rotate
    ASSERT_TRUE(settledSheet());
    secrets.append(mac.model()->revealed().value().token.value_or(QString()));
    click(mac.copyButton());
    click(mac.copyCurlButton());
    mac.close();
    ASSERT_TRUE(waitUntil([this] { return editor.isNull(); }));

    RouteEditor &url = openSheet(std::nullopt, Webhook::Kind::url);
    QTest::keyClicks(url.nameField(), QStringLiteral("n8n"));
    QTest::keyClicks(url.urlField(), QStringLiteral("example.com/in"));
    QTest::keyClick(url.urlField(), Qt::Key_Return);
    ASSERT_TRUE(settledSheet());
    click(url.primaryCredentialButton());
    ASSERT_TRUE(settledSheet());
    secrets.append(url.model()->revealed().value().secret.value_or(QString()));
    click(url.copyButton());
    click(url.ownSecretButton());
    // The field may not exist yet, or exist unseen, until the button asks for it, so the pointer
    // is tested before its visibility.
    ASSERT_TRUE(waitUntil([&] { return url.ownSecretField() != nullptr && url.ownSecretField()->isVisible(); }));
    const QString own = QStringLiteral("my-own-secret-value-77");
    EXPECT_EQ(url.ownSecretField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(url.ownSecretField(), own);
    QTest::keyClick(url.ownSecretField(), Qt::Key_Return);
    ASSERT_TRUE(settledSheet());
    EXPECT_EQ(url.model()->revealed().value().secret, own);
    // Once saved, the value counts as the revealed credential and the model's typed copy is
    // emptied.
    EXPECT_TRUE(url.model()->typedSecret().isEmpty());
    secrets.append(own);

    // Put back before the search, so the loops below go over a list that no longer grows.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(LogCapture::lines.isEmpty()) << "the capture saw the requests go by";
    for (const QString &secret : secrets) {
        // A credential that never arrived would have been noted as an empty string, which every
        // line contains. The minimum length reports that case plainly; the typed secret, at 22
        // characters, clears it.
        ASSERT_GE(secret.size(), 16);
        for (const QString &line : LogCapture::lines) {
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        }
    }
}

} // namespace
} // namespace tandro::test
