// The route editor's model against the local service through a real Store: saving, credentials shown once, the
// service's own refusals, deleting, and the opening's one check of this Mac's CLIs; and, against a recording server,
// that one credential operation runs at a time and that a failed update loses nothing.
#include "RouteEditorFixture.h"

#include "store/StoreTestSeam.h"
#include "support/FakeHttpServer.h"

#include <QSignalSpy>

namespace tandro::test {
namespace {

using RouteEditorService = RouteEditorFixture;

TEST_F(RouteEditorService, InitialStateOfEachTargetAndNothingWithoutAStore)
{
    // Nobody signs up here, so there is no store in this whole test and the editors work from
    // their starting state alone. That is why the save and credential calls at the end do nothing.
    auto mac = editor(std::nullopt, Webhook::Kind::mac);
    EXPECT_EQ(mac->draft(), initialDraft(std::nullopt, Webhook::Kind::mac));
    EXPECT_EQ(mac->draft().runner, AIRunner::claude);
    EXPECT_FALSE(mac->hook().has_value());
    EXPECT_EQ(mac->rows()->rowCount(), 0);
    EXPECT_FALSE(mac->customModel() || mac->isSaving() || mac->typingSecret() || mac->confirmingDelete());
    EXPECT_FALSE(mac->errorMessage().has_value() || mac->revealed().has_value());
    EXPECT_EQ(mac->sheetLook().namePlaceholder, u"Claude Code on Mac");
    EXPECT_FALSE(mac->sheetLook().showsUrl);
    EXPECT_EQ(mac->sheetLook().validationMessage, u"Give it a name.");
    EXPECT_EQ(mac->sheetLook().saveTitle, u"Add Route");
    EXPECT_FALSE(mac->macLook().showsRunsOn);
    EXPECT_EQ(mac->macLook().runsOnFooter, u"Whichever of your Macs is listening takes it first.");

    auto url = editor(std::nullopt, Webhook::Kind::url);
    EXPECT_EQ(url->draft().kind, Webhook::Kind::url);
    EXPECT_TRUE(url->sheetLook().showsUrl);
    EXPECT_EQ(url->sheetLook().validationMessage, u"Add the URL to post to.");

    Webhook saved;
    saved.id = QUuid::createUuid();
    saved.name = QStringLiteral("Codex");
    saved.kind = Webhook::Kind::mac;
    saved.listenerId = listener->listenerId();
    // Of these four entries cwd and access go to their own controls. Two rows are left, sorted, so
    // beta comes before zeta.
    saved.params = {{"cwd", "~/a"}, {"access", "read_only"}, {"zeta", "2"}, {"beta", "1"}};
    auto existing = editor(saved, Webhook::Kind::url);
    EXPECT_EQ(existing->draft().kind, Webhook::Kind::mac) << "a saved route's kind wins";
    EXPECT_EQ(existing->draft().runner, AIRunner::claude) << "a missing runner opens as Claude Code";
    ASSERT_EQ(existing->rows()->rowCount(), 2);
    EXPECT_EQ(existing->rows()->rows()[0].key, u"beta");
    EXPECT_EQ(existing->macLook().accessIndex, 0);
    EXPECT_EQ(existing->macLook().folderText, u"~/a");
    EXPECT_TRUE(existing->macLook().showsRunsOn) << "a route bound to a Mac shows the picker";
    EXPECT_EQ(existing->sheetLook().credentialHeader, u"Use it from anywhere");

    // Signed out: saving and the credential actions do nothing; Delete only closes.
    existing->save();
    existing->rotateToken();
    EXPECT_FALSE(existing->isSaving() || existing->isCredentialBusy());
    QSignalSpy dismissed(existing.get(), &RouteEditorModel::dismissRequested);
    existing->deleteRoute();
    EXPECT_EQ(dismissed.count(), 1);
}

TEST_F(RouteEditorService, ChangingTheRunnerEmptiesModelAndEffort)
{
    auto model = editor(std::nullopt, Webhook::Kind::mac);
    model->setModel(QStringLiteral("opus"));
    model->setEffort(QStringLiteral("high"));
    model->setCustomModel(true);
    // The runner is compared before anything is cleared. Model ids and efforts belong to one CLI,
    // so a real change has to empty them, while choosing the same runner again must not cost the
    // person their settings.
    model->setRunner(AIRunner::claude);
    EXPECT_EQ(model->draft().model, u"opus") << "choosing the same runner changes nothing";
    model->setRunner(AIRunner::codex);
    EXPECT_TRUE(model->draft().model.isEmpty());
    EXPECT_TRUE(model->draft().effort.isEmpty());
    EXPECT_FALSE(model->customModel());

    ListenerHealth health;
    health.codex = CLIHealth();
    // This is enough of a report for a model picker: an installed CLI, native discovery and one
    // listed model. The efforts on that model are what later turn the effort control into a
    // picker.
    health.codex->installed = true;
    health.codex->discovery = CLIHealth::Discovery::native;
    CLIModel sol;
    sol.id = QStringLiteral("gpt-6-sol");
    sol.name = QStringLiteral("Sol");
    sol.efforts = {QStringLiteral("low"), QStringLiteral("high")};
    health.codex->models = {sol};
    health.checkedAt = QDateTime::currentDateTimeUtc();
    listener->setHealth(health);
    // Nothing was called on the editor since the report changed, so it has to follow the
    // listener's current health rather than keep what it saw on opening.
    EXPECT_TRUE(model->macLook().showsModelPicker) << "the listener's new report reaches the sheet";
    model->setModel(QStringLiteral("gpt-6-sol"));
    EXPECT_EQ(model->macLook().effortControl, MacSectionLook::EffortControl::picker);
    model->setAccess(AIAccess::fullAccess);
    model->setFolderText(QStringLiteral("  "));
    EXPECT_EQ(model->draft().params, (ParamMap{{"access", "full_access"}}));
    // The home rule applies here: /home/anna/x merely begins with the letters of /home/ann, so it
    // is stored in full and not as a path under ~.
    model->chooseFolder(QStringLiteral("/home/anna/x"), QStringLiteral("/home/ann"));
    EXPECT_EQ(model->draft().params.value("cwd"), u"/home/anna/x");
}

TEST_F(RouteEditorService, UrlRouteTypedWithoutSchemeIsSavedWithHttpsAndTheSheetStaysOpen)
{
    signUp();
    auto model = editor(std::nullopt, Webhook::Kind::url);
    EXPECT_EQ(model->sheetLook().validationMessage, u"Add the URL to post to.");
    model->setName(QStringLiteral("n8n"));
    model->setUrl(QStringLiteral("hooks.example.com/tandro"));
    // This row is left empty. It must neither block the save nor reach the service, as the merge
    // skips it, but it remains in the list afterwards.
    model->rows()->append();
    const QUuid region = model->rows()->append();
    model->rows()->setKey(region, QStringLiteral(" region "));
    model->rows()->setValue(region, QStringLiteral("eu"));
    ASSERT_TRUE(model->sheetLook().canSave);
    QSignalSpy dismissed(model.get(), &RouteEditorModel::dismissRequested);

    // save returns before the service has answered. The canSave check has to come before
    // settled(), which lets the request finish and the button come back.
    model->save();
    EXPECT_FALSE(model->sheetLook().canSave) << "no second save while one runs";
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(model->hook().has_value()) << model->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(model->hook()->url, u"https://hooks.example.com/tandro");
    EXPECT_EQ(model->hook()->params, (ParamMap{{"region", "eu"}}));
    EXPECT_EQ(model->draft().url, u"hooks.example.com/tandro") << "the form keeps what was typed";
    EXPECT_EQ(model->rows()->rowCount(), 2) << "the empty row stays in the list";
    // Creating a route leaves the sheet open, now with its credential section, so a secret can be
    // made straight away. From here on hook holds a value, and the next save is an update, which
    // does close the sheet.
    EXPECT_EQ(dismissed.count(), 0);
    const RouteSheetLook look = model->sheetLook();
    EXPECT_EQ(look.cancelTitle, u"Done");
    EXPECT_EQ(look.saveTitle, u"Save");
    EXPECT_TRUE(look.showsCredential);
    EXPECT_TRUE(look.showsDelete);
    EXPECT_EQ(look.credentialHeader, u"Signing secret");
    EXPECT_EQ(model->credentialLook().primaryTitle, u"Generate a Secret");
    ASSERT_EQ(store()->webhooks().size(), 1);
    EXPECT_EQ(store()->webhooks().first().id, model->hook()->id);

    model->setName(QStringLiteral("n8n prod"));
    model->save();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(dismissed.count(), 1) << "an update closes the sheet";
    EXPECT_EQ(store()->webhooks().first().name, u"n8n prod");
}

TEST_F(RouteEditorService, SecretIsShownOnceAndReopeningShowsOnlyTheHint)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    auto model = editor(route);
    model->generateSecret();
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(model->revealed().has_value()) << model->errorMessage().value_or(QString()).toStdString();
    // Taken from the revealed credential, which holds the secret in full. The route itself comes
    // back with just a hint.
    const QString secret = model->revealed()->secret.value_or(QString());
    EXPECT_FALSE(secret.isEmpty());
    const CredentialLook shown = model->credentialLook();
    EXPECT_TRUE(shown.isRevealed);
    EXPECT_EQ(shown.revealedValue, secret);
    EXPECT_FALSE(shown.hintLabel.has_value()) << "the reveal block replaces the hint line";
    EXPECT_EQ(shown.primaryTitle, u"Generate a New Secret");
    EXPECT_EQ(shown.removeTitle, u"Remove Secret");
    ASSERT_TRUE(model->hook()->secretHint.has_value()) << "the hook is refreshed from the store";

    // A second editor on the stored route acts out closing and reopening the sheet. The stored
    // route brings the hint and not the revealed secret, so nothing is shown in full and the hint
    // line comes back.
    auto reopened = editor(store()->webhooks().first());
    EXPECT_FALSE(reopened->revealed().has_value());
    EXPECT_EQ(reopened->credentialLook().hintLabel, u"Signing secret");
    EXPECT_EQ(reopened->credentialLook().hintText, *model->hook()->secretHint);
    EXPECT_FALSE(reopened->credentialLook().hintText.contains(secret));

    reopened->removeCredential();
    ASSERT_TRUE(settled(*reopened));
    EXPECT_FALSE(reopened->credentialLook().hintLabel.has_value());
    EXPECT_EQ(reopened->credentialLook().primaryTitle, u"Generate a Secret");
    EXPECT_FALSE(store()->webhooks().first().secretHint.has_value());
}

TEST_F(RouteEditorService, OwnSecretGoesAsTypedAndTheServiceSentenceShows)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    auto model = editor(route);
    model->beginOwnSecret();
    EXPECT_TRUE(model->typingSecret());
    // Ten characters with a space break both parts of the service's rule. The editor sends the
    // text anyway and shows the service's own sentence, so the rule needs no second copy here.
    model->setTypedSecret(QStringLiteral("short text"));
    model->submitOwnSecret();
    // These checks hold before the answer is in. The typed text is cleared at once, so a refusal
    // means typing it again, and the actions stay off until the operation ends.
    EXPECT_TRUE(model->typedSecret().isEmpty()) << "the text leaves the model as it is sent";
    EXPECT_FALSE(model->typingSecret());
    EXPECT_FALSE(model->credentialLook().actionsEnabled);
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->errorMessage(), u"A secret is at least 16 characters, without spaces.");
    EXPECT_FALSE(model->revealed().has_value());
    EXPECT_TRUE(model->credentialLook().actionsEnabled) << "enabled again after a failure";
    model->clearError();

    model->beginOwnSecret();
    model->setTypedSecret(QStringLiteral("a-long-enough-secret-42"));
    model->submitOwnSecret();
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->errorMessage().has_value());
    ASSERT_TRUE(model->revealed().has_value());
    EXPECT_EQ(model->revealed()->secret, u"a-long-enough-secret-42");
}

TEST_F(RouteEditorService, RotatingTheTokenStopsTheOldOneOnTheInboundPath)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::mac, QStringLiteral("Claude on Mac"));
    ASSERT_FALSE(route.id.isNull());
    auto model = editor(route);
    EXPECT_EQ(model->sheetLook().credentialHeader, u"Use it from anywhere");
    EXPECT_EQ(model->credentialLook().primaryTitle, u"Create Inbound Token");
    EXPECT_FALSE(model->credentialLook().removeTitle.has_value());

    model->rotateToken();
    ASSERT_TRUE(settled(*model));
    ASSERT_TRUE(model->revealed().has_value()) << model->errorMessage().value_or(QString()).toStdString();
    const QString first = model->revealed()->token.value_or(QString());
    const QString url = model->revealed()->url.value_or(QString());
    // The trailing slash is stripped because the path added here begins with one; with both, the
    // prefix would contain a double slash and not match.
    EXPECT_TRUE(url.startsWith(backend->url().toString(QUrl::StripTrailingSlash) + QStringLiteral("/api/agent/")));
    EXPECT_EQ(model->credentialLook().revealedUrl, url);
    EXPECT_EQ(model->credentialLook().primaryTitle, u"Rotate Token");
    EXPECT_EQ(model->credentialLook().removeTitle, u"Revoke Token");
    EXPECT_TRUE(curlExample(*model->revealed()).contains(QStringLiteral("Bearer ") + first + u'\''));
    // A 201 shows that the token works before it is replaced. Without that, the 401 further down
    // could just as well come from a wrong URL.
    EXPECT_EQ(postInbound(url, first), 201);

    model->rotateToken();
    ASSERT_TRUE(settled(*model));
    const QString second = model->revealed()->token.value_or(QString());
    EXPECT_NE(second, first);
    // The URL is the one from the first reveal: rotating replaces the token while the address
    // keeps working, so a caller has to change just the token.
    EXPECT_EQ(postInbound(url, first), 401) << "the old token no longer queues work";
    EXPECT_EQ(postInbound(url, second), 201);

    model->removeCredential();
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->revealed().has_value());
    EXPECT_EQ(model->credentialLook().primaryTitle, u"Create Inbound Token");
    EXPECT_EQ(postInbound(url, second), 401);
}

TEST_F(RouteEditorService, DeleteTakesTheRouteOutAtOnceAndOffTheService)
{
    signUp();
    const Webhook route = createRoute(Webhook::Kind::url, QStringLiteral("n8n"), QStringLiteral("example.com/in"));
    auto model = editor(route);
    QSignalSpy dismissed(model.get(), &RouteEditorModel::dismissRequested);
    model->setConfirmingDelete(true);
    model->deleteRoute();
    EXPECT_FALSE(model->confirmingDelete());
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(store()->webhooks().isEmpty()) << "gone before the service answered";
    // An empty list so far proves little, as the store emptied it itself. Waiting for idle lets
    // the delete finish; loading again then asks the service, which would bring the route back if
    // it still had it.
    ASSERT_TRUE(waitUntil([this] { return store()->isIdle(); }, std::chrono::seconds(10)));
    run(store()->loadWebhooks(), std::chrono::seconds(10));
    EXPECT_TRUE(store()->webhooks().isEmpty());
}

TEST_F(RouteEditorService, OpeningChecksThisMacsCLIsOnlyUntilTheyWereChecked)
{
    signUp();
    auto first = editor(std::nullopt, Webhook::Kind::mac);
    first->open();
    run(first->opening().finished(), std::chrono::seconds(10));
    EXPECT_EQ(healthChecks, 1);
    EXPECT_TRUE(listener->health().checkedAt.has_value());

    auto second = editor(std::nullopt, Webhook::Kind::mac);
    // Both editors share one listener, and the first check left its checkedAt set. Opening goes by
    // that, so the counter stays at 1 even for a new editor.
    second->open();
    run(second->opening().finished(), std::chrono::seconds(10));
    EXPECT_EQ(healthChecks, 1) << "checked once already: no second check";
}

// A recording server in place of the agent API, for what the local service answers too quickly to see.
class RouteEditorAgainstRecorder : public RouteEditorFixture
{
protected:
    void SetUp() override
    {
        // Signing up comes first because it provides the store that the next line redirects. The
        // route is built by hand and not created on the service; requests about it go to the
        // recorder, which answers as each test tells it.
        signUp();
        StoreTestSeam(*store()).setAgentAPIURL(recorder.url());
        route.id = QUuid::createUuid();
        route.name = QStringLiteral("Claude on Mac");
        route.kind = Webhook::Kind::mac;
        route.params = {{"cwd", "~/src"}};
    }

    FakeHttpServer recorder;
    Webhook route;
};

TEST_F(RouteEditorAgainstRecorder, OneCredentialOperationRunsAtATime)
{
    // Returning nothing keeps the request open until answerHeld, which holds the editor in the
    // middle of an operation for as long as the checks need.
    recorder.setHandler([](const RecordedRequest &) { return std::nullopt; }); // held until answered
    auto model = editor(route);
    // The id goes into the path in capitals and without braces, while QUuid writes it in
    // lowercase, hence the toUpper.
    const QByteArray path =
        QByteArray("/webhooks/") + route.id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + QByteArray("/token");
    model->rotateToken();
    model->rotateToken();
    ASSERT_TRUE(waitUntil([&] { return recorder.heldCount() == 1; }));
    // heldCount reaching 1 says nothing about a second request still on its way. Draining the
    // events gives one the chance to arrive before the requests are counted.
    drainEvents();
    EXPECT_EQ(recorder.requests().size(), 1) << "a double click sends one request";
    EXPECT_TRUE(recorder.requests().first().path().endsWith(path)) << recorder.requests().first().target.data();
    EXPECT_FALSE(model->credentialLook().actionsEnabled);
    model->removeCredential();
    drainEvents();
    EXPECT_EQ(recorder.requests().size(), 1) << "nor does another action while one runs";

    recorder.answerHeld(FakeResponse::json(200, R"({"token":"bvt_one","url":"https://x.example/in","hint":"…one"})"));
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(model->credentialLook().actionsEnabled);
    EXPECT_EQ(model->credentialLook().revealedValue, u"bvt_one");

    // This one runs with a credential already on show, so the 500 can be seen to leave it alone:
    // the error appears, bvt_one stays, and the actions are released just as after a success.
    model->rotateToken();
    ASSERT_TRUE(waitUntil([&] { return recorder.heldCount() == 1; }));
    recorder.answerHeld(FakeResponse::json(500, R"({"error":"The route is busy."})"));
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->errorMessage(), u"The route is busy.");
    EXPECT_TRUE(model->credentialLook().actionsEnabled) << "enabled again after a failure";
    EXPECT_EQ(model->credentialLook().revealedValue, u"bvt_one") << "a failure leaves the shown credential";
}

TEST_F(RouteEditorAgainstRecorder, FailedUpdateKeepsEveryEdit)
{
    recorder.setHandler(
        [](const RecordedRequest &) { return FakeResponse::json(400, R"({"error":"That Mac isn't yours."})"); });
    auto model = editor(route);
    model->setName(QStringLiteral("Codex nightly"));
    model->setRunner(AIRunner::codex);
    model->setFolderText(QStringLiteral("~/nightly"));
    const QUuid row = model->rows()->append();
    model->rows()->setKey(row, QStringLiteral("region"));
    model->rows()->setValue(row, QStringLiteral("eu"));
    // Taken after the last edit and before the save, so the whole draft can be compared and not a
    // few fields. The row is checked separately, as rows live outside the draft.
    const RouteDraft edited = model->draft();
    QSignalSpy dismissed(model.get(), &RouteEditorModel::dismissRequested);

    model->save();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->errorMessage(), u"That Mac isn't yours.");
    EXPECT_EQ(model->draft(), edited);
    EXPECT_EQ(model->rows()->rows().size(), 1);
    // hook still equals the route as it was opened. It holds what was last saved, so a refused
    // update mustn't move it.
    EXPECT_EQ(model->hook(), route);
    EXPECT_TRUE(model->sheetLook().canSave) << "the button is enabled again";
    EXPECT_EQ(dismissed.count(), 0);
    ASSERT_EQ(recorder.requests().size(), 1);
    const QJsonObject body = parsedObject(recorder.requests().first().body);
    // The body carries the merged parameters: the folder edited through the draft and the region
    // from the list. No access entry is sent, since the default level is stored by leaving it out.
    EXPECT_EQ(body.value("params").toObject(), (QJsonObject{{"cwd", "~/nightly"}, {"region", "eu"}}));
    EXPECT_EQ(body.value("runner").toString(), u"codex");
}

} // namespace
} // namespace tandro::test
