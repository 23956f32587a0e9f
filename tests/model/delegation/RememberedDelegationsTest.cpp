// Remembered delegations: their JSON, and saving, loading and clearing them in the group store with the fallback.
#include "model/delegation/RememberedDelegations.h"

#include "platform/DefaultsStore.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tandro {
namespace {

using test::utc;

// Written partly in capitals, while the key test expects the same id in lower case, so the case
// change is visible there.
const QUuid RememberingUserId = QUuid::fromString(QStringLiteral("6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B"));
const QUuid TaskA = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid TaskB = QUuid::fromString(QStringLiteral("22222222-3333-4444-8555-666666666666"));
const QUuid RouteId = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"));

// Gives a test two stores on separate files in one temporary folder, so a value that lands in the
// wrong store can be seen by asking the other one. The functions under test take the group store
// as a pointer and the app store as a reference: passing nullptr for the group store is how a test
// brings about the fallback.
class RememberedDelegationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on stores
        // whose folder could not be created.
        ASSERT_TRUE(m_folder.isValid());
        m_group = std::make_unique<DefaultsStore>(m_folder.filePath(QStringLiteral("group.json")));
        m_app = std::make_unique<DefaultsStore>(m_folder.filePath(QStringLiteral("app.json")));
    }

    // Covers both forms of an entry: TaskA has a route and a time with milliseconds, TaskB has no
    // route and a time in whole seconds. The map key must equal the entry's own task id, because
    // the stored list holds only the entries and loading takes the key from them.
    DelegationMap sample() const
    {
        DelegationMap map;
        map.insert(TaskA, Delegation{TaskA, RouteId, QStringLiteral("Nightly bot"), utc("2026-03-01T09:30:00.125Z")});
        map.insert(TaskB, Delegation{TaskB, std::nullopt, QStringLiteral("an agent"), utc("2026-03-01T10:00:00Z")});
        return map;
    }

    // Goes round saveDelegations, so a test can store lists the encoder would not write, such as
    // two notes for one task. The value must be a QByteArray, the type under which the list is
    // saved and read.
    void storeRaw(const char *json) { m_group->setValue(delegationsKey(RememberingUserId), QByteArray(json)); }

    // Declared before the stores and so destroyed after them: the folder is deleted only once both
    // stores are gone.
    QTemporaryDir m_folder;
    std::unique_ptr<DefaultsStore> m_group;
    std::unique_ptr<DefaultsStore> m_app;
};

TEST_F(RememberedDelegationsTest, KeyIsTheLowerCaseUserId)
{
    const QString key = delegationsKey(RememberingUserId);
    EXPECT_EQ(key, QStringLiteral("delegations.6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    // 12 characters for "delegations." and 36 for the id with its hyphens but without braces.
    EXPECT_EQ(key.size(), 12 + 36);
}

TEST_F(RememberedDelegationsTest, SavesAndLoadsThroughTheFile)
{
    saveDelegations(sample(), RememberingUserId, m_group.get(), *m_app);
    EXPECT_FALSE(m_app->contains(delegationsKey(RememberingUserId)));

    // A second store on the same path has to read the file, so values that stayed only in the
    // first store's memory would not pass.
    DefaultsStore reopened(m_group->filePath());
    const DelegationMap loaded = loadDelegations(RememberingUserId, &reopened, *m_app);
    EXPECT_EQ(loaded, sample());
    EXPECT_FALSE(loaded.value(TaskB).webhookId.has_value());

    // The round trip alone would also pass if saving and loading agreed on some other format.
    // These checks fix the stored text itself: the time in UTC with its milliseconds, the id
    // without braces.
    const QByteArray stored = *reopened.data(delegationsKey(RememberingUserId));
    EXPECT_TRUE(stored.contains("\"delegatedAt\":\"2026-03-01T09:30:00.125Z\"")) << stored.constData();
    EXPECT_TRUE(stored.contains("\"taskId\":\"11111111-2222-4333-8444-555555555555\"")) << stored.constData();
}

TEST_F(RememberedDelegationsTest, EmptyMapKeepsTheKey)
{
    // Puts two entries in place first, so the second save has something to replace.
    saveDelegations(sample(), RememberingUserId, m_group.get(), *m_app);
    saveDelegations({}, RememberingUserId, m_group.get(), *m_app);
    // Saving an empty map writes an empty list; removing the key is left to clearDelegations.
    // Loading gives an empty map in both situations.
    EXPECT_EQ(m_group->data(delegationsKey(RememberingUserId)), QByteArray("[]"));
    EXPECT_TRUE(loadDelegations(RememberingUserId, m_group.get(), *m_app).isEmpty());
}

TEST_F(RememberedDelegationsTest, LoadingStoredEntries)
{
    struct Case
    {
        const char *name;
        const char *stored;
        QList<QString> expectedAgents; // by task A, then task B, for the tasks present
    };
    // Loading is all or nothing: a single bad element empties the result. In the row with the time
    // "2026-03-01", agent A's good entry is lost together with B's. A repeated task is no error,
    // though: the entry that stands first in the list is kept, here "First" of 09:00, even though
    // "Second" is later.
    const Case cases[] = {
        {"first of two notes for one task wins",
         R"([{"taskId":"11111111-2222-4333-8444-555555555555","agent":"First","delegatedAt":"2026-03-01T09:00:00Z"},
             {"taskId":"11111111-2222-4333-8444-555555555555","agent":"Second","delegatedAt":"2026-03-01T10:00:00Z"}])",
         {QStringLiteral("First")}},
        {"no webhookId",
         R"([{"taskId":"22222222-3333-4444-8555-666666666666","agent":"Bot","delegatedAt":"2026-03-01T09:00:00Z"}])",
         {QStringLiteral("Bot")}},
        {"one unreadable time loses the whole list",
         R"([{"taskId":"11111111-2222-4333-8444-555555555555","agent":"A","delegatedAt":"2026-03-01T09:00:00Z"},
             {"taskId":"22222222-3333-4444-8555-666666666666","agent":"B","delegatedAt":"2026-03-01"}])",
         {}},
        {"an element that is not an object",
         R"([{"taskId":"11111111-2222-4333-8444-555555555555","agent":"A","delegatedAt":"2026-03-01T09:00:00Z"}, 3])",
         {}},
        {"not JSON", "[{", {}},
        {"an object instead of an array", R"({"taskId":"x"})", {}},
    };
    // The rows share one fixture, and storeRaw overwrites the same key, so a row does not see the
    // value of the row before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeRaw(c.stored);
        const DelegationMap loaded = loadDelegations(RememberingUserId, m_group.get(), *m_app);
        QList<QString> agents;
        // Asks for the tasks in a fixed order, so the list of agents does not depend on the order
        // in which the map is walked.
        for (const QUuid &task : {TaskA, TaskB}) {
            if (loaded.contains(task)) {
                agents.append(loaded.value(task).agent);
            }
        }
        EXPECT_EQ(agents, c.expectedAgents);
        // Catches an entry under some third task, which the loop over TaskA and TaskB would pass
        // over.
        EXPECT_EQ(loaded.size(), c.expectedAgents.size());
    }
}

TEST_F(RememberedDelegationsTest, ValueThatIsNotDataLoadsEmpty)
{
    m_group->setValue(delegationsKey(RememberingUserId), QStringLiteral("[]"));
    EXPECT_TRUE(loadDelegations(RememberingUserId, m_group.get(), *m_app).isEmpty());
}

TEST_F(RememberedDelegationsTest, ClearRemovesOnlyThatUser)
{
    // A random id gives a second key in the same store. Its entries must survive the clearing,
    // which shows that only the one key is removed.
    const QUuid otherUser = QUuid::createUuid();
    saveDelegations(sample(), RememberingUserId, m_group.get(), *m_app);
    saveDelegations(sample(), otherUser, m_group.get(), *m_app);
    clearDelegations(RememberingUserId, m_group.get(), *m_app);
    EXPECT_FALSE(m_group->contains(delegationsKey(RememberingUserId)));
    EXPECT_TRUE(loadDelegations(RememberingUserId, m_group.get(), *m_app).isEmpty());
    EXPECT_EQ(loadDelegations(otherUser, m_group.get(), *m_app), sample());
}

TEST_F(RememberedDelegationsTest, FallsBackToTheAppStore)
{
    saveDelegations(sample(), RememberingUserId, nullptr, *m_app);
    EXPECT_TRUE(m_app->contains(delegationsKey(RememberingUserId)));
    EXPECT_FALSE(m_group->contains(delegationsKey(RememberingUserId)));
    EXPECT_EQ(loadDelegations(RememberingUserId, nullptr, *m_app), sample());
    // The store is chosen by the pointer alone. With a group store given, the app store is not
    // searched, even though it holds entries for this user and the group store has none.
    EXPECT_TRUE(loadDelegations(RememberingUserId, m_group.get(), *m_app).isEmpty());
    // Clearing has to choose its store by the same rule as saving, or entries saved without a
    // group store would stay behind.
    clearDelegations(RememberingUserId, nullptr, *m_app);
    EXPECT_FALSE(m_app->contains(delegationsKey(RememberingUserId)));
    EXPECT_TRUE(loadDelegations(RememberingUserId, nullptr, *m_app).isEmpty());
}

TEST_F(RememberedDelegationsTest, InvalidTimeKeepsThePreviousEntry)
{
    saveDelegations(sample(), RememberingUserId, m_group.get(), *m_app);
    DelegationMap broken = sample();
    // A default QDateTime is invalid and has no written form. The save then leaves the stored list
    // untouched; had it written the list without TaskA, the load below would return one entry
    // instead of two.
    broken[TaskA].delegatedAt = QDateTime();
    saveDelegations(broken, RememberingUserId, m_group.get(), *m_app);
    EXPECT_EQ(loadDelegations(RememberingUserId, m_group.get(), *m_app), sample());
}

TEST_F(RememberedDelegationsTest, SharedStoresUseTheGroupStore)
{
    // The overloads without store arguments work on the shared stores, so the folder has to be
    // redirected before the first of them is called.
    DefaultsStore::setFolderForTesting(m_folder.path());
    saveDelegations(sample(), RememberingUserId);
    EXPECT_TRUE(DefaultsStore::group().contains(delegationsKey(RememberingUserId)));
    EXPECT_FALSE(DefaultsStore::app().contains(delegationsKey(RememberingUserId)));
    EXPECT_EQ(loadDelegations(RememberingUserId), sample());
    clearDelegations(RememberingUserId);
    EXPECT_FALSE(DefaultsStore::group().contains(delegationsKey(RememberingUserId)));
    // The folder setting is static and outlives this test, while m_folder is deleted at its end;
    // without this call later tests would still point to the deleted folder.
    DefaultsStore::setFolderForTesting(QString());
}

} // namespace
} // namespace tandro
