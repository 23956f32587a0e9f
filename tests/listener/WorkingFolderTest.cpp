// Which folder a run works in: the project-folder rule (with folder rows in the local service), the checks a
// folder text passes, the route check, and the task title the notifications name.
#include "RunServiceSupport.h"
#include "RunTestSupport.h"

#include "cli/ListenerError.h"
#include "listener/RunReads.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::runs::claimed;
using test::runs::RunFixture;
using test::runs::RunService;
using test::runs::ThisListener;

// The key the cases write a folder under and read it back from. The one route below that has a
// folder spells the same key out in its JSON.
constexpr QLatin1StringView Cwd("cwd");

// Calls withProjectFolder on plain values, without a service. Texts are trimmed before they are
// compared or used, and a blank one counts as absent. With a cwd of " ~/route " and a route cwd of
// "~/route" the two match after trimming, so the cwd is not the send's own choice and "~/project"
// replaces it.
TEST(ProjectFolderRuleTest, ASendsOwnFolderWinsThenTheMachinesThenTheProjects)
{
    struct Case
    {
        const char *name;
        std::optional<QString> ownCwd;
        std::optional<QString> mac;
        std::optional<QString> project;
        // What the send's cwd is compared with, to tell a copied value from a chosen one. It is
        // not a fallback: with no other folder given, the second case expects the parameters to
        // stay without a cwd.
        std::optional<QString> routeCwd;
        std::optional<QString> expected; // none: the parameters stay as they came
    };
    const Case cases[] = {
        {"no folder of the project", QStringLiteral("~/own"), std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("~/own")},
        {"no folders, no cwd", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("~/route"), std::nullopt},
        {"the machine's folder first", std::nullopt, QStringLiteral("~/mac"), QStringLiteral("~/project"), std::nullopt,
         QStringLiteral("~/mac")},
        {"a blank machine folder gives way", std::nullopt, QStringLiteral("   "), QStringLiteral(" ~/project\t"),
         std::nullopt, QStringLiteral("~/project")},
        {"a cwd copied from the route gives way", QStringLiteral(" ~/route "), std::nullopt,
         QStringLiteral("~/project"), QStringLiteral("~/route"), QStringLiteral("~/project")},
        {"a cwd of this send wins", QStringLiteral("~/mine "), QStringLiteral("~/mac"), std::nullopt,
         QStringLiteral("~/route"), QStringLiteral("~/mine")},
        {"a cwd where the route has none wins", QStringLiteral("~/mine"), QStringLiteral("~/mac"), std::nullopt,
         std::nullopt, QStringLiteral("~/mine")},
        {"a blank cwd counts as none", QStringLiteral("  "), std::nullopt, QStringLiteral("~/project"), std::nullopt,
         QStringLiteral("~/project")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DelegateDispatch dispatch = claimed(1);
        // Without a cwd the key is left out altogether. A key that is present but blank is a case
        // of its own.
        if (c.ownCwd) {
            dispatch.params.insert(Cwd, *c.ownCwd);
        }
        const DelegateDispatch result = withProjectFolder(dispatch, c.mac, c.project, c.routeCwd);
        if (c.expected) {
            EXPECT_EQ(result.params.value(Cwd), *c.expected);
            // Built from the input with one key set, so comparing whole dispatches also catches a
            // rule that drops or alters another parameter or field.
            DelegateDispatch expected = dispatch;
            expected.params.insert(Cwd, *c.expected);
            EXPECT_EQ(result, expected) << "nothing else changes";
        } else {
            EXPECT_EQ(result, dispatch);
        }
    }
}

class WorkingFolderServiceTest : public ::testing::Test
{
protected:
    WorkingFolderServiceTest()
        : client(service.signedUp(QStringLiteral("ann@example.com"), &userId))
    {}

    // Inserts as the signed-up user. A machine's id goes into the row only when one is passed,
    // which the calls do for the device table and not for the project-wide one.
    void folderRow(const char *table, const QUuid &project, const QString &folder, const QUuid *listener = nullptr)
    {
        QJsonObject row{{"project_id", uuidText(project)}, {"user_id", uuidText(userId)}, {"folder", folder}};
        if (listener) {
            row.insert(QStringLiteral("listener_id"), uuidText(*listener));
        }
        RunService::insert(*client, QString::fromLatin1(table), row);
    }

    // A claimed dispatch made to belong to the signed-up account, since the rows and most routes
    // in these tests are created under it.
    DelegateDispatch dispatchFor(const std::optional<QUuid> &task, const QUuid &route, const ParamMap &params)
    {
        DelegateDispatch dispatch = claimed(1);
        dispatch.userId = userId;
        dispatch.taskId = task;
        dispatch.webhookId = route;
        dispatch.params = params;
        return dispatch;
    }

    // The order of these three matters. Members are initialized as declared, so the service is up
    // and userId is constructed before signedUp writes the new id through its pointer. With userId
    // below client, its own initialization would come later and wipe that id. Destruction runs in
    // reverse, so the client goes before the service it talks to.
    RunService service;
    QUuid userId;
    std::unique_ptr<BackendClient> client;
};

// The first project has a row in both tables, so this machine's "~/mine" must beat "~/project".
// The second has a device row of another machine: a lookup that ignored listener_id would answer
// "~/elsewhere" instead of "~/bare". The route's folder is "~/route", so a send carrying that text
// counts as copied and one carrying "~/today" as its own.
TEST_F(WorkingFolderServiceTest, TheProjectFolderRuleReadsTheRowsOfThisMachineAndTheProject)
{
    const QUuid project = QUuid::createUuid();
    const QUuid bare = QUuid::createUuid();
    const QUuid otherMachine = QUuid::createUuid();
    folderRow("agent_project_folders", project, QStringLiteral("~/project"));
    folderRow("agent_project_device_folders", project, QStringLiteral("~/mine"), &ThisListener);
    folderRow("agent_project_device_folders", bare, QStringLiteral("~/elsewhere"), &otherMachine);
    folderRow("agent_project_folders", bare, QStringLiteral("~/bare"));
    const QUuid route = service.createRoute(*client, QJsonObject{{"cwd", "~/route"}}, std::nullopt);
    const QUuid inProject = RunService::insertTask(*client, userId, project);
    const QUuid inBare = RunService::insertTask(*client, userId, bare);
    const QUuid loose = RunService::insertTask(*client, userId, std::nullopt);

    struct Case
    {
        const char *name;
        std::optional<QUuid> task;
        ParamMap params;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"this machine's folder", inProject, {{Cwd, "~/route"}}, QStringLiteral("~/mine")},
        {"another machine's folder is not ours", inBare, {{Cwd, "~/route"}}, QStringLiteral("~/bare")},
        {"a folder of this send", inProject, {{Cwd, "~/today"}}, QStringLiteral("~/today")},
        {"a task without a project keeps the route's", loose, {{Cwd, "~/route"}}, QStringLiteral("~/route")},
        {"no task keeps the parameters", std::nullopt, {{Cwd, "~/route"}}, QStringLiteral("~/route")},
        {"a task that isn't there", QUuid::createUuid(), {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DelegateDispatch dispatch = dispatchFor(c.task, route, c.params);
        const DelegateDispatch applied = test::run(applyProjectFolder(*client, dispatch, ThisListener, CancelToken()));
        // Asks contains first, because value() gives an empty string for a missing key and would
        // blur "no cwd" with a blank one.
        EXPECT_EQ(applied.params.contains(Cwd) ? std::optional(applied.params.value(Cwd)) : std::nullopt, c.expected);
    }
}

// routeRefusal gives no value when the run may go ahead, and otherwise the sentence to refuse it
// with.
TEST_F(WorkingFolderServiceTest, TheRouteMustBeAMachineRouteForThisMachine)
{
    const QUuid someOtherMachine = QUuid::createUuid();
    RunService::registerListener(*client, userId, ThisListener);
    RunService::registerListener(*client, userId, someOtherMachine);
    const QUuid anyMachine = service.createRoute(*client, QJsonObject(), std::nullopt);
    const QUuid thisMachine = service.createRoute(*client, QJsonObject(), ThisListener);
    const QUuid otherMachine = service.createRoute(*client, QJsonObject(), someOtherMachine);
    // Created like the any-machine route except for the last argument, so its refusal comes from
    // the kind of route and not from a machine that doesn't match.
    const QUuid urlRoute = service.createRoute(*client, QJsonObject(), std::nullopt, QStringLiteral("url"));
    QUuid otherUser;
    const auto other = service.signedUp(QStringLiteral("bob@example.com"), &otherUser);
    // Created through the second account's client but looked up through the first one's. The
    // answer is the same as for an id that was never created.
    const QUuid othersRoute = service.createRoute(*other, QJsonObject(), std::nullopt);

    struct Case
    {
        const char *name;
        QUuid route;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"any machine", anyMachine, std::nullopt},
        {"this machine", thisMachine, std::nullopt},
        {"another machine", otherMachine, RouteRefusals::otherMachine},
        {"a URL route", urlRoute, RouteRefusals::notMachine},
        {"another account's route is not visible", othersRoute, RouteRefusals::gone},
        {"no such route", QUuid::createUuid(), RouteRefusals::gone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(test::run(routeRefusal(*client, dispatchFor(std::nullopt, c.route, {}), ThisListener, CancelToken())),
                  c.refusal);
    }
}

// A missing task and a dispatch without a task both give no title, not an error.
TEST_F(WorkingFolderServiceTest, TheSubjectIsTheTaskTitleWhenItCanBeRead)
{
    const QUuid task = RunService::insertTask(*client, userId, std::nullopt, QStringLiteral("Ship the release"));
    EXPECT_EQ(test::run(readTaskTitle(*client, task, CancelToken())), QStringLiteral("Ship the release"));
    EXPECT_EQ(test::run(readTaskTitle(*client, QUuid::createUuid(), CancelToken())), std::nullopt);
    EXPECT_EQ(test::run(readTaskTitle(*client, std::nullopt, CancelToken())), std::nullopt);
}

class WorkingFolderRunTest : public RunFixture
{};

TEST_F(WorkingFolderRunTest, FolderTextsAreCheckedAgainstTheHomeFolderBeforeTheProcessStarts)
{
    const QString homeDir = homePath();
    QDir(homeDir).mkpath(QStringLiteral("code/app"));
    QTemporaryDir outside;
    // The text "~/escape" looks like a folder inside home; only following the link shows that it
    // leads out. The target is made canonical so the link names the real folder.
    QFile::link(QDir(outside.path()).canonicalPath(), homeDir + QStringLiteral("/escape"));
    // Opening for writing and closing again leaves an empty file: a path that exists but is no
    // folder, refused with the same sentence as a missing one would suggest.
    QFile plain(homeDir + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case
    {
        const char *name;
        QString defaultFolder;
        std::optional<QString> cwd;
        QString runsIn;  // empty: refused
        QString refusal; // the sentence of a refusal
    };
    const Case cases[] = {
        {"a blank default and no cwd", QStringLiteral("  "), std::nullopt, homeDir, QString()},
        {"the default folder", QStringLiteral("~/code"), std::nullopt, homeDir + QStringLiteral("/code"), QString()},
        {"a cwd of ~", QStringLiteral("~/code"), QStringLiteral("~"), homeDir, QString()},
        {"a cwd under ~/", QString(), QStringLiteral(" ~/code/app\t"), homeDir + QStringLiteral("/code/app"),
         QString()},
        {"a link inside home pointing out", QString(), QStringLiteral("~/escape"), QString(),
         QStringLiteral("~/escape is outside your home folder. Pick a folder inside it.")},
        {"a plain file", QString(), QStringLiteral("~/notes.txt"), QString(),
         QStringLiteral("The folder ~/notes.txt doesn't exist on this Mac.")},
        {"a folder outside home", QString(), QStringLiteral("/usr"), QString(),
         QStringLiteral("/usr is outside your home folder. Pick a folder inside it.")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with no notifications, so the last one posted belongs to this run.
        notifications = {};
        settings.defaultFolder = c.defaultFolder;
        // A new number for each case keeps its ending and log apart from those of the cases before
        // it.
        DelegateDispatch dispatch = claimed(++n);
        if (c.cwd) {
            dispatch.params.insert(Cwd, *c.cwd);
        }
        runToEnd(dispatch);
        const std::optional<RunEnding> ending = endingOf(dispatch.id);
        ASSERT_TRUE(ending.has_value());
        if (c.runsIn.isEmpty()) {
            // The extra parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ(*ending, (RunEnding{"failed", std::nullopt, std::nullopt, c.refusal, std::nullopt}));
            EXPECT_EQ(notifications.posted().constLast().title, QStringLiteral("Couldn't start Claude Code"));
            EXPECT_EQ(notifications.posted().constLast().body, c.refusal);
            EXPECT_TRUE(logOf(dispatch.id).isEmpty()) << "no process ran";
        } else {
            EXPECT_EQ(ending->status, QStringLiteral("done"));
            // The newline makes the whole path match: without it, a run in "/code/app" would also
            // pass for "/code".
            EXPECT_TRUE(logOf(dispatch.id).contains(QStringLiteral("CWD:") + c.runsIn + u'\n'))
                << logOf(dispatch.id).toStdString();
        }
    }
}

// Both runs end before anything is checked, so a second run writing into the first one's log would
// show there as a count of two.
TEST_F(WorkingFolderRunTest, EachDispatchHasAPrivateLogOfItsOwn)
{
    const QString folder = hooks()->files.folder();
    const DelegateDispatch first = claimed(1);
    const DelegateDispatch second = claimed(2);
    runToEnd(first);
    runToEnd(second);
    EXPECT_EQ(QFileInfo(hooks()->files.logFile(first.id)).fileName(), uuidTextLower(first.id) + QStringLiteral(".log"));
    // The group's and everyone else's bits, without the owner's. Masking with them must leave
    // nothing.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(hooks()->files.logFile(first.id)) & others, QFile::Permissions()) << "a private log";
    EXPECT_EQ(QFile::permissions(folder) & others, QFile::Permissions()) << "in a private folder";
    EXPECT_EQ(logOf(first.id).count(QStringLiteral("STDIN:")), 1);
    EXPECT_EQ(logOf(second.id).count(QStringLiteral("STDIN:")), 1);
    // A fixed folder makes the whole path predictable: "/x/", the id in lower case, then the
    // suffix.
    EXPECT_EQ(RunFiles(QStringLiteral("/x")).lastMessageFile(first.id),
              QStringLiteral("/x/") + uuidTextLower(first.id) + QStringLiteral(".last-message.txt"));
}

} // namespace
} // namespace tandro
