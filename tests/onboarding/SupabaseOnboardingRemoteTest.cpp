// The onboarding's backend side against the local service in-process: a new account has not finished, completing
// records it, and nothing is asked or recorded for anyone but the signed-in user.
#include "onboarding/SupabaseOnboardingRemote.h"

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/LocalServiceSupport.h"
#include "platform/Text.h"
#include "support/Pending.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tandro {
namespace {

constexpr QLatin1StringView RemotePassword("correct horse battery");

// Google Test builds a new fixture for each test, so each has its own folder and service, and the
// same address can sign up again in the next one.
class SupabaseOnboardingRemoteTest : public ::testing::Test
{
protected:
    void SetUp() override { backend = test::startLocalService(folder.path()); }
    // The clients' cancelled background waits finish here, not never.
    void TearDown() override { test::drainEvents(); }

    // Each client gets its own MemorySessionStorage, so two of them in one test hold separate
    // sessions against the one service. The sign-up is run to its end and the new id goes out
    // through `userId`. EXPECT stands here because ASSERT can't be used in a function that returns
    // a value: a failed sign-up is reported and the test goes on.
    std::unique_ptr<BackendClient> signedUp(const QString &email, QUuid &userId)
    {
        auto client = std::make_unique<BackendClient>(test::localServiceConfig(*backend),
                                                      std::make_shared<MemorySessionStorage>());
        const SignUpResult result = test::run(client->auth().signUp(email, RemotePassword, CancelToken()));
        EXPECT_TRUE(result.session.has_value());
        userId = result.user.id;
        return client;
    }

    // Declared before `backend`, so it is destroyed after it: the service is gone before its
    // folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<service::Service> backend;
};

TEST_F(SupabaseOnboardingRemoteTest, ANewAccountHasNotFinishedUntilItCompletes)
{
    QUuid ada;
    const auto client = signedUp(QStringLiteral("ada@example.com"), ada);
    SupabaseOnboardingRemote remote(*client);
    EXPECT_FALSE(test::run(remote.isCompleted(ada, CancelToken())));
    test::run(remote.markCompleted(ada, CancelToken()));
    EXPECT_TRUE(test::run(remote.isCompleted(ada, CancelToken())));
    test::run(remote.markCompleted(ada, CancelToken())); // completing twice is no failure
    EXPECT_TRUE(test::run(remote.isCompleted(ada, CancelToken())));
}

TEST_F(SupabaseOnboardingRemoteTest, AnotherUsersIdIsRefusedAndNothingIsRecordedForThem)
{
    QUuid ada;
    QUuid bo;
    const auto adaClient = signedUp(QStringLiteral("ada@example.com"), ada);
    const auto boClient = signedUp(QStringLiteral("bo@example.com"), bo);
    SupabaseOnboardingRemote adaRemote(*adaClient);
    SupabaseOnboardingRemote boRemote(*boClient);

    // First the status call, then the save, each with bo's id on ada's session. Both must fail
    // with the same message; another type of exception would escape the catch and fail the test.
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "status");
        try {
            if (save) {
                test::run(adaRemote.markCompleted(bo, CancelToken()));
            } else {
                test::run(adaRemote.isCompleted(bo, CancelToken()));
            }
            ADD_FAILURE() << "asked for another user";
        } catch (const OnboardingError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Your session changed. Please try again."));
        }
    }
    // Asked through bo's own client, since ada's would be refused whatever was recorded.
    EXPECT_FALSE(test::run(boRemote.isCompleted(bo, CancelToken())));

    // The service refuses it as well, whatever a client sends.
    try {
        // The call skips SupabaseOnboardingRemote and its own check, so the 403 can come only from
        // the service.
        test::run(adaClient
                      ->rpc(QStringLiteral("complete_onboarding"),
                            QJsonObject{{QStringLiteral("p_user_id"), uuidTextLower(bo)}})
                      .execute(CancelToken()));
        ADD_FAILURE() << "the service recorded another user's onboarding";
    } catch (const PostgrestError &error) {
        EXPECT_EQ(error.status(), 403);
    }
    EXPECT_FALSE(test::run(boRemote.isCompleted(bo, CancelToken())));
}

TEST_F(SupabaseOnboardingRemoteTest, SignedOutTheSessionsFailureIsPassedOn)
{
    QUuid ada;
    const auto client = signedUp(QStringLiteral("ada@example.com"), ada);
    // The id is still ada's own, so what fails is the missing session, not a mismatch of users.
    test::run(client->auth().signOut(SignOutScope::local, CancelToken()));
    SupabaseOnboardingRemote remote(*client);
    EXPECT_THROW(test::run(remote.isCompleted(ada, CancelToken())), NotSignedInError);
}

} // namespace
} // namespace tandro
