// The route editor's decisions as tables: rows and parameters, validation, access and folder, which Mac and which
// CLI report, the status block, the pickers' options and the curl example; and the parameter rows' list model.
#include "agents/RouteEditorRules.h"
#include "agents/ParamRowsModel.h"
#include "agents/RouteEditorModel.h"
#include "support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandro {
namespace {

ParamRow row(const char *key, const char *value)
{
    return ParamRow::make(QString::fromUtf8(key), QString::fromUtf8(value));
}

// Starts from initialDraft rather than an empty RouteDraft, so each test works on the state the
// editor opens with. The default name satisfies the name rule; pass an empty one to reach that
// message.
RouteDraft macDraft(const QString &name = QStringLiteral("Claude"))
{
    RouteDraft draft = initialDraft(std::nullopt, Webhook::Kind::mac);
    draft.name = name;
    return draft;
}

RouteDraft urlDraft(const QString &name, const QString &url)
{
    RouteDraft draft = initialDraft(std::nullopt, Webhook::Kind::url);
    draft.name = name;
    draft.url = url;
    return draft;
}

CLIModel model(const char *id, const char *name, bool isDefault = false, QList<QString> efforts = {},
               std::optional<QString> defaultEffort = std::nullopt)
{
    CLIModel m;
    m.id = QString::fromUtf8(id);
    m.name = QString::fromUtf8(name);
    m.isDefault = isDefault;
    m.efforts = std::move(efforts);
    m.defaultEffort = std::move(defaultEffort);
    return m;
}

CLIHealth installedCLI(CLIHealth::Auth auth = CLIHealth::Auth::signedIn, QList<CLIModel> models = {})
{
    CLIHealth health;
    health.installed = true;
    health.version = QStringLiteral("2.1.0");
    health.auth = auth;
    health.models = std::move(models);
    // Discovery follows from the models: with none it is unavailable, with one or more it is
    // native. A plain installedCLI() therefore ends its summary in “models not listed”, which the
    // status rows rely on.
    health.discovery = health.models.isEmpty() ? CLIHealth::Discovery::unavailable : CLIHealth::Discovery::native;
    return health;
}

// A fixed clock keeps the tests independent of the real time. Both mac() and context() use it, so
// a Mac's age is exactly its secondsAgo: 600 puts its last sign of life at 11:50:00Z.
const QDateTime Now = QDateTime::fromString(QStringLiteral("2026-03-02T12:00:00Z"), Qt::ISODate);

DelegateListener mac(const char *name, qint64 secondsAgo, bool enabled = true)
{
    DelegateListener listener;
    listener.id = QUuid::createUuid();
    listener.name = QString::fromUtf8(name);
    listener.enabled = enabled;
    listener.lastSeenAt = Now.addSecs(-secondsAgo);
    return listener;
}

// This Mac, listening and checked, plus whatever the store lists.
MacContext context(QList<DelegateListener> listeners = {})
{
    MacContext macs;
    macs.hasStore = true;
    // The random id matches no entry in the given list; a test that wants this Mac among the
    // listeners must copy the id over. thisHealth is left without a checkedAt, and a test that
    // needs this Mac's CLI report has to set both.
    macs.thisMacId = QUuid::createUuid();
    macs.thisIsEnabled = true;
    macs.defaultFolder = QStringLiteral("~/Work");
    macs.listeners = listeners;
    macs.visibleListeners = listeners;
    macs.now = Now;
    return macs;
}

TEST(RouteEditorRules, RowsOpenSortedWithoutTheReservedParameters)
{
    const ParamMap params{{"cwd", "~/src"}, {"access", "read_only"}, {"zone", "eu"}, {"Zed", "1"}, {"api", "v2"}};
    const QList<ParamRow> rows = paramRowsOf(params);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].key, u"Zed"); // a plain comparison of characters puts capitals first
    EXPECT_EQ(rows[1].key, u"api");
    EXPECT_EQ(rows[2].key, u"zone");
    EXPECT_EQ(rows[2].value, u"eu");
    // Rows are addressed by id, not by key or position, since keys may be empty or repeated while
    // someone types. With equal ids, setKey and remove could hit the wrong row.
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_TRUE(paramRowsOf({}).isEmpty());
}

TEST(RouteEditorRules, ParameterRowsChangeByInsertsRemovesAndEdits)
{
    ParamRowsModel rows(paramRowsOf({{"alpha", "1"}, {"beta", "2"}}));
    // The tester follows the changes made below and, in Fatal mode, aborts the run when the model
    // breaks the QAbstractItemModel contract. It has to be attached before the first change.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

    const QUuid added = rows.append();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.first().at(1).toInt(), 2) << "a new row goes to the end";
    EXPECT_EQ(rows.rows().last().key, QString());
    rows.setKey(added, QStringLiteral("gamma"));
    rows.setKey(added, QStringLiteral("gamma"));
    EXPECT_EQ(changed.count(), 1) << "an equal text changes nothing";
    EXPECT_EQ(rows.data(rows.index(2), ParamRowsModel::KeyRole).toString(), u"gamma");

    const QUuid first = rows.rows().first().id;
    rows.remove(first);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.rows()[0].key, u"beta") << "only its own row goes";
    // Removing an id that is no longer there does nothing and sends no signal, so a repeated click
    // on the same row can't take its neighbour.
    rows.remove(first);
    EXPECT_EQ(removed.count(), 1);
    // A reset would make an attached view rebuild its rows and could lose the cursor in the field
    // being edited, so changes have to go through the narrower signals.
    EXPECT_EQ(reset.count(), 0);
}

TEST(RouteEditorRules, MergedParameters)
{
    // mergedParams starts from the reserved entries of the draft, cwd and access, and lays the
    // rows over them in order. Other draft entries are dropped because the rows stand for them: a
    // key deleted from the list must not come back from the old map.
    struct Case
    {
        const char *name;
        ParamMap draft;
        QList<ParamRow> rows;
        ParamMap merged;
    };
    const Case cases[] = {
        {"only reserved entries of the draft survive",
         {{"cwd", "~/a"}, {"access", "full_access"}, {"stale", "x"}},
         {},
         {{"cwd", "~/a"}, {"access", "full_access"}}},
        {"rows are trimmed of spaces and tabs", {}, {row(" \tregion ", "\t eu-west  ")}, {{"region", "eu-west"}}},
        {"an empty key or value is skipped", {}, {row("region", "  "), row("", "x"), row(" ", "y")}, {}},
        {"a later row wins", {}, {row("region", "eu"), row("region ", "us")}, {{"region", "us"}}},
        {"a cwd row beats the folder", {{"cwd", "~/a"}}, {row("cwd", "/srv/b")}, {{"cwd", "/srv/b"}}},
        {"an access row beats the picker",
         {{"access", "read_only"}},
         {row("access", "full_access")},
         {{"access", "full_access"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Trimming comes before keys are compared: “region ” becomes “region”, meets the earlier
        // eu and replaces it with us, so one entry is left.
        EXPECT_EQ(mergedParams(c.draft, c.rows), c.merged);
    }
}

TEST(RouteEditorRules, ValidationJudgesTheUrlFirstAndTheMergedParameters)
{
    struct Case
    {
        const char *name;
        RouteDraft draft;
        QList<ParamRow> rows;
        std::optional<QString> message;
    };
    const auto withModel = [](QString model, QString effort) {
        RouteDraft draft = macDraft();
        draft.model = std::move(model);
        draft.effort = std::move(effort);
        return draft;
    };
    // Names p0 to p20 make 21 rows, one above the limit of 20. Each has a valid name and a value,
    // so the count is the sole thing to object to.
    QList<ParamRow> many;
    for (int i = 0; i < 21; ++i) {
        many.append(ParamRow::make(QStringLiteral("p") + QString::number(i), QStringLiteral("v")));
    }
    const QString nameMessage = QStringLiteral("Give it a name.");
    const QString urlMessage = QStringLiteral("Add the URL to post to.");
    // Each row expects at most one message, since the first rule that fails decides. With an empty
    // URL and an empty name the URL message shows; once the URL passes, a name of blanks counts as
    // missing and the name message takes its place.
    const Case cases[] = {
        {"a new URL route: the URL before the name", urlDraft("", ""), {}, urlMessage},
        {"URL accepted, no name", urlDraft(" \n", "hooks.example.com/in"), {}, nameMessage},
        {"host without a dot", urlDraft("n8n", "http://intranet:5678/hook"), {}, urlMessage},
        {"a scheme other than http", urlDraft("n8n", "ftp://example.com/x"), {}, urlMessage},
        {"a space", urlDraft("n8n", "https://example.com/a b"), {}, urlMessage},
        {"acceptable URL route", urlDraft("n8n", "example.com/hook"), {}, std::nullopt},
        {"a Mac route without a name", macDraft(""), {}, nameMessage},
        {"a Mac route ignores its URL", macDraft(), {}, std::nullopt},
        {"bad model",
         withModel("opus 4", ""),
         {},
         QStringLiteral("A model id is letters, digits and . _ : / - [ ] — like opus or gpt-6-sol.")},
        {"bad effort", withModel("opus", "High"), {}, QStringLiteral("An effort is one lowercase word, like high.")},
        {"bad parameter name",
         macDraft(),
         {row("Region", "eu")},
         QStringLiteral("“Region” — parameter names are lowercase letters, digits and _.")},
        {"credential-like name",
         macDraft(),
         {row("api_key", "x")},
         QStringLiteral("“api_key” looks like a credential. Use the route's secret for that.")},
        {"a row without a value is not judged", macDraft(), {row("Bad Name", "")}, std::nullopt},
        {"a name trimmed before it is judged", macDraft(), {row("  region\t", "eu")}, std::nullopt},
        {"more than 20 parameters", macDraft(), many, QStringLiteral("At most 20 parameters.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are judged after merging, which is why “Bad Name” without a value passes: the
        // merge skips it, so it would not be sent. “  region\t” passes as well, being trimmed to
        // “region” first.
        EXPECT_EQ(routeValidationMessage(c.draft, c.rows), c.message);
    }
}

TEST(RouteEditorRules, SavedDraftCarriesTheNormalisedUrlAndMergedParameters)
{
    RouteDraft draft = urlDraft("n8n", "  hooks.example.com/in ");
    draft.params = {{"stale", "x"}};
    const RouteDraft sent = draftToSave(draft, {row("region", "eu")});
    EXPECT_EQ(sent.url, u"https://hooks.example.com/in");
    EXPECT_EQ(sent.params, (ParamMap{{"region", "eu"}}));
    EXPECT_EQ(draft.url, u"  hooks.example.com/in ") << "the editor's own draft is left as typed";
}

TEST(RouteEditorRules, AccessLevelsReadAndWrite)
{
    struct Case
    {
        const char *stored; // null: no entry
        int index;
    };
    // Index 1, editing the folder, is where unrecognised values land: no entry, the unknown
    // workspace_write, and Read_Only, whose capitals don't match. The comparison is exact, so a
    // stored value must be lowercase to select 0 or 2.
    const Case reads[] = {{nullptr, 1}, {"read_only", 0}, {"full_access", 2}, {"workspace_write", 1}, {"Read_Only", 1}};
    for (const Case &c : reads) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        ParamMap params;
        if (c.stored) {
            params.insert(QString(AccessParam), QString::fromUtf8(c.stored));
        }
        EXPECT_EQ(accessIndex(accessLevel(params)), c.index);
    }
    const ParamMap start{{"access", "full_access"}, {"cwd", "~"}};
    // Level 1 has no stored value of its own; a missing entry means the default. Writing it
    // removes full_access, and reading the result gives index 1 again.
    EXPECT_EQ(withAccess(start, accessAt(1)), (ParamMap{{"cwd", "~"}})) << "the default removes the entry";
    EXPECT_EQ(withAccess(start, accessAt(0)).value("access"), u"read_only");
    EXPECT_EQ(withAccess({}, accessAt(2)).value("access"), u"full_access");
    EXPECT_EQ(accessLabels(), (QStringList{"Read only", "Edit the folder", "Full access"}));
}

TEST(RouteEditorRules, FolderRuleAndChooser)
{
    EXPECT_EQ(withFolder({{"cwd", "~/a"}}, QStringLiteral(" \t ")), ParamMap()) << "blank removes the folder";
    EXPECT_EQ(withFolder({}, QStringLiteral(" ~/a ")).value("cwd"), u" ~/a ") << "stored as typed";

    struct Case
    {
        const char *path;
        const char *home;
        const char *stored;
    };
    // A common prefix isn't enough: /home/anna/x begins with /home/ann but lies outside it, so the
    // match has to end at a slash. A trailing slash on the home folder makes no difference, and a
    // home of / shortens nothing.
    const Case cases[] = {
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann/x", "/home/ann", "~/x"},
        {"/home/anna/x", "/home/ann", "/home/anna/x"},
        {"/opt", "/home/ann", "/opt"},
        {"/home/ann/x", "/home/ann/", "~/x"},
        {"/home/ann", "/", "/home/ann"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(homeRelativeFolder(QString::fromUtf8(c.path), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.stored));
    }
}

TEST(RouteEditorRules, RunnerHealthComesFromTheMacTheRouteRunsOn)
{
    // Studio is signed out while this Mac's later entry is signed in, so comparing the health
    // tells which Mac it came from. Studio has no Codex entry and Laptop no Claude entry, for the
    // same reason.
    DelegateListener online = mac("Studio", 30);
    online.health.claude = installedCLI(CLIHealth::Auth::signedOut);
    DelegateListener remote = mac("Laptop", 30);
    remote.health.codex = installedCLI();
    MacContext macs = context({online, remote});

    RouteDraft draft = macDraft();
    EXPECT_EQ(runnerHealth(draft, macs), online.health.claude) << "unchecked: the first online Mac";

    macs.thisHealth.claude = installedCLI(CLIHealth::Auth::signedIn);
    EXPECT_EQ(runnerHealth(draft, macs), online.health.claude) << "no checkedAt: this Mac's entry isn't used";
    macs.thisHealth.checkedAt = Now;
    EXPECT_EQ(runnerHealth(draft, macs), macs.thisHealth.claude);
    draft.listenerId = macs.thisMacId;
    EXPECT_EQ(runnerHealth(draft, macs), macs.thisHealth.claude) << "this Mac named explicitly";

    // The draft still names this Mac, whose report holds Claude alone. Laptop does have a Codex
    // entry, but a route bound to one Mac doesn't borrow the report of another.
    draft.runner = AIRunner::codex;
    EXPECT_EQ(runnerHealth(draft, macs), std::nullopt) << "the online Mac has no Codex entry";

    draft.listenerId = remote.id;
    EXPECT_EQ(runnerHealth(draft, macs), remote.health.codex);
    draft.listenerId = QUuid::createUuid();
    EXPECT_EQ(runnerHealth(draft, macs), std::nullopt) << "an unknown Mac never falls back";
    EXPECT_EQ(remoteListener(draft.listenerId, macs), std::nullopt);
    EXPECT_EQ(otherMacName(draft.listenerId, macs), u"another Mac");

    // The copy keeps its listeners, so the empty result below shows that hasStore switches them
    // off. The draft goes back to any Mac and to Claude, a case Studio could answer if the store
    // counted.
    MacContext signedOut = macs;
    signedOut.hasStore = false;
    draft.listenerId.reset();
    draft.runner = AIRunner::claude;
    signedOut.thisHealth.checkedAt.reset();
    EXPECT_EQ(runnerHealth(draft, signedOut), std::nullopt) << "without a store only this Mac's own report";
}

TEST(RouteEditorRules, HealthSummaries)
{
    // The summary joins CLI and version, sign-in, account detail and models with “ · ”. A missing
    // version or detail is left out together with its separator, so the second row reads “Codex ·
    // sign-in unknown · models not listed”.
    CLIHealth full = installedCLI(CLIHealth::Auth::signedIn, {model("a", "A"), model("b", "B"), model("c", "C"),
                                                              model("d", "D"), model("e", "E")});
    full.authDetail = QStringLiteral("ann@example.com");
    CLIHealth bare = installedCLI(CLIHealth::Auth::unknown);
    bare.version.reset();
    CLIHealth one = installedCLI(CLIHealth::Auth::signedOut, {model("a", "A")});
    struct Case
    {
        const char *name;
        CLIHealth health;
        AIRunner runner;
        const char *summary;
    };
    const Case cases[] = {
        {"signed in with detail", full, AIRunner::claude, "Claude Code 2.1.0 · signed in · ann@example.com · 5 models"},
        {"no version, models not listed", bare, AIRunner::codex, "Codex · sign-in unknown · models not listed"},
        {"one model is still plural", one, AIRunner::codex, "Codex 2.1.0 · signed out · 1 models"},
        {"not installed", CLIHealth(), AIRunner::claude, "Claude Code isn't installed on Studio."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(healthSummary(c.health, c.runner, QStringLiteral("Studio")), QString::fromUtf8(c.summary));
    }
}

TEST(RouteEditorRules, StatusBlock)
{
    struct Case
    {
        const char *name;
        std::function<void(MacContext &, RouteDraft &)> setUp;
        std::optional<SystemColor> circle;
        const char *title;
        const char *caption;
    };
    const auto thisMac = [](CLIHealth health) {
        return [health](MacContext &macs, RouteDraft &) {
            macs.thisHealth.claude = health;
            macs.thisHealth.checkedAt = Now;
        };
    };
    // Binds the draft to Laptop and to Codex, so this Mac's state has no part in the result. An
    // age of 30 seconds reads as listening and 600 as not; an empty codex means that Mac sent no
    // report.
    const auto remote = [](qint64 secondsAgo, std::optional<CLIHealth> codex) {
        return [secondsAgo, codex](MacContext &macs, RouteDraft &draft) {
            DelegateListener other = mac("Laptop", secondsAgo);
            other.health.codex = codex;
            macs.listeners = {other};
            macs.visibleListeners = {other};
            draft.listenerId = other.id;
            draft.runner = AIRunner::codex;
        };
    };
    // The circle shows the worse of two facts, the listener and the CLI. Green needs both in
    // order, a listener that is off or a signed-out CLI gives orange, and a CLI not installed or
    // not reported gives red. Laptop at 600 seconds without a report has an orange cause and a red
    // one, and shows red.
    const Case cases[] = {
        {"this Mac, signed in", thisMac(installedCLI()), SystemColor::green, "This Mac is listening",
         "Claude Code 2.1.0 · signed in · models not listed"},
        {"this Mac, listener off",
         [&](MacContext &macs, RouteDraft &draft) {
             thisMac(installedCLI())(macs, draft);
             macs.thisIsEnabled = false;
         },
         SystemColor::orange, "The Delegate Listener is off", "Claude Code 2.1.0 · signed in · models not listed"},
        {"this Mac, signed out", thisMac(installedCLI(CLIHealth::Auth::signedOut)), SystemColor::orange,
         "This Mac is listening", "Claude Code 2.1.0 · signed out · models not listed"},
        {"this Mac, not installed", thisMac(CLIHealth()), SystemColor::red, "This Mac is listening",
         "Claude Code isn't installed on this Mac."},
        {"nothing known", [](MacContext &, RouteDraft &) {}, std::nullopt, "", "Not checked yet."},
        {"nothing known while checking", [](MacContext &macs, RouteDraft &) { macs.thisIsChecking = true; },
         std::nullopt, "", "Checking the CLIs on this Mac…"},
        {"another Mac listening and ready", remote(30, installedCLI()), SystemColor::green, "Laptop is listening",
         "Codex 2.1.0 · signed in · models not listed"},
        {"another Mac seen ten minutes ago", remote(600, installedCLI()), SystemColor::orange, "Laptop isn't listening",
         "Codex 2.1.0 · signed in · models not listed"},
        {"another Mac without a Codex report", remote(600, std::nullopt), SystemColor::red, "Laptop isn't listening",
         "Laptop hasn't reported on Codex."},
        {"a Mac the store doesn't know",
         [](MacContext &macs, RouteDraft &draft) {
             macs.thisHealth.claude = installedCLI();
             macs.thisHealth.checkedAt = Now;
             // This Mac has a good report, yet the draft names an id found nowhere, so the result
             // must be red rather than this Mac's green.
             draft.listenerId = QUuid::createUuid();
         },
         SystemColor::red, "Another Mac isn't listening", "Another Mac hasn't reported on Claude Code."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MacContext macs = context();
        RouteDraft draft = macDraft();
        c.setUp(macs, draft);
        const RunnerStatusLook look = runnerStatus(draft, macs);
        EXPECT_EQ(look.circle, c.circle);
        EXPECT_EQ(look.title, QString::fromUtf8(c.title));
        EXPECT_EQ(look.caption, QString::fromUtf8(c.caption));
    }
}

TEST(RouteEditorRules, ModelAndEffortOptions)
{
    const QList<CLIModel> models{
        model("default", "Default (recommended)", true, {"low", "medium", "high"}, QStringLiteral("medium")),
        model("opus", "Opus", false, {"low", "high"}), model("haiku", "Haiku")};
    const auto labels = [](const QList<RouteOption> &options) {
        QStringList out;
        for (const RouteOption &option : options) {
            out.append(option.label + u'=' + option.value);
        }
        return out;
    };
    // The model whose id is default is folded into the first option, whose empty value leaves the
    // choice to the CLI. Offering it as well would list the same choice twice.
    EXPECT_EQ(labels(modelOptions(models, QString())), (QStringList{"CLI default=", "Opus=opus", "Haiku=haiku"}));
    // A stored id missing from the list is added at the end, with the id as its own label. Without
    // it the picker would have no entry to select for the model the route uses.
    const QList<RouteOption> stored = modelOptions(models, QStringLiteral("sonnet-4"));
    EXPECT_EQ(labels(stored), (QStringList{"CLI default=", "Opus=opus", "Haiku=haiku", "sonnet-4=sonnet-4"}));
    EXPECT_EQ(optionIndex(stored, QStringLiteral("sonnet-4")), 3) << "the stored id is last and selected";
    EXPECT_EQ(modelOptions(models, QStringLiteral("default")).size(), 3) << "the default id is never offered";

    const std::optional<CLIModel> picked = selectedModel(models, QString());
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, u"default");
    EXPECT_EQ(labels(effortOptions(*picked)),
              (QStringList{"Model default (medium)=", "low=low", "medium=medium", "high=high"}));
    EXPECT_EQ(labels(effortOptions(models[2])), (QStringList{"Model default="}));
    EXPECT_EQ(selectedModel(models, QStringLiteral(" opus\t"))->id, u"opus");
    EXPECT_EQ(selectedModel(models, QStringLiteral("gpt")), std::nullopt);
    // There are two ways to find the default: the id default, and failing that the isDefault mark.
    // Neither x nor y has that id, so the marked y is taken.
    EXPECT_EQ(selectedModel({model("x", "X"), model("y", "Y", true)}, QString())->id, u"y")
        << "no id \"default\": the model marked default";
}

TEST(RouteEditorRules, RunsOnOptionsAndTheMacsNamedInTexts)
{
    DelegateListener laptop = mac("Laptop", 60);
    MacContext macs = context();
    DelegateListener self = mac("Studio", 10);
    // This Mac is recognised by its id, not its name, so the entry needs thisMacId to get “(this
    // Mac)” in its label.
    self.id = macs.thisMacId;
    macs.listeners = macs.visibleListeners = {self, laptop};
    const auto labels = [](const QList<RouteOption> &options) {
        QStringList out;
        for (const RouteOption &option : options) {
            out.append(option.label);
        }
        return out;
    };
    EXPECT_EQ(labels(runsOnOptions(std::nullopt, macs)), (QStringList{"Any Mac", "Studio (this Mac)", "Laptop"}));
    // A bound Mac the store doesn't list still gets an option, so the picker can show the binding
    // instead of appearing to stand on “Any Mac”.
    EXPECT_EQ(labels(runsOnOptions(QUuid::createUuid(), macs)),
              (QStringList{"Any Mac", "Studio (this Mac)", "Laptop", "another Mac"}));

    RouteEditorState state;
    state.draft = macDraft();
    state.draft.listenerId = QUuid::createUuid();
    const RouteSheetLook sheet = routeSheetLook(state, {}, macs);
    EXPECT_EQ(sheet.routeFooter, u"Runs on another Mac through Claude Code or Codex while the Delegate Listener is on. "
                                 u"Nothing to host.");
    const MacSectionLook section = macSectionLook(state, macs);
    EXPECT_EQ(section.folderPlaceholder, u"Its default folder");
    EXPECT_FALSE(section.canChooseFolder);
    EXPECT_EQ(section.modelFooter,
              u"Claude Code hasn't listed its models on another Mac, so type one — the CLI has the last word.");
    EXPECT_EQ(section.runsOnIndex, 3);
}

TEST(RouteEditorRules, CurlExample)
{
    RouteCredential credential;
    credential.token = QStringLiteral("bvt_abc123");
    credential.url = QStringLiteral("https://example.com/api/agent/inbound/7f");
    EXPECT_EQ(curlExample(credential), QStringLiteral("curl -X POST 'https://example.com/api/agent/inbound/7f' \\\n"
                                                      "  -H 'Authorization: Bearer bvt_abc123' \\\n"
                                                      "  -H 'Content-Type: application/json' \\\n"
                                                      "  -d '{\"prompt\":\"Summarise what changed in this repo "
                                                      "today.\"}'"));
    // A single quote would end the quoted text early and let the shell run the rest. Each one is
    // therefore written as '\'' which closes the quotes, adds an escaped quote and opens them
    // again, so it's becomes it'\''s.
    credential.token = QStringLiteral("a'; rm -rf ~; echo '");
    credential.url = QStringLiteral("https://example.com/it's");
    const QString quoted = curlExample(credential);
    EXPECT_TRUE(quoted.startsWith(QStringLiteral("curl -X POST 'https://example.com/it'\\''s' \\\n")));
    EXPECT_TRUE(quoted.contains(QStringLiteral("  -H 'Authorization: Bearer a'\\''; rm -rf ~; echo '\\''' \\\n")));
    credential.token.reset();
    credential.secret = QStringLiteral("whsec_1");
    EXPECT_TRUE(curlExample(credential).contains(QStringLiteral("Bearer whsec_1'")));
}

} // namespace
} // namespace tandro
