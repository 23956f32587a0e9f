// The service's guards as units: sliding-window counts, the sign-in brake's rule, the password pool's bound, and
// LIKE matching without backtracking.
#include "service/LikePattern.h"
#include "service/PasswordHasher.h"
#include "service/RateLimiter.h"
#include "service/SignInGuard.h"

#include "support/TestSupport.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>

namespace tandro::service::test {
namespace {

using namespace std::chrono_literals;

constexpr Micros Second = 1000000;
constexpr Micros Start = 1767261600 * Second;

TEST(RateLimiter, CountsUnitsInASlidingWindowAndForgetsOldKeys)
{
    RateLimiter limiter(10, 600s);
    EXPECT_TRUE(limiter.allows(QStringLiteral("a"), Start, 10));
    EXPECT_FALSE(limiter.allows(QStringLiteral("a"), Start, 11));
    limiter.note(QStringLiteral("a"), Start, 4);
    limiter.note(QStringLiteral("a"), Start + 100 * Second, 6);
    EXPECT_FALSE(limiter.allows(QStringLiteral("a"), Start + 200 * Second));
    EXPECT_TRUE(limiter.allows(QStringLiteral("b"), Start + 200 * Second)) << "keys are counted apart";
    // Room for 3 comes when the first 4 age out, 600 s after them; room for 7 only when the 6 do too.
    EXPECT_EQ(limiter.secondsUntilAllowed(QStringLiteral("a"), Start + 200 * Second, 3), 400);
    EXPECT_EQ(limiter.secondsUntilAllowed(QStringLiteral("a"), Start + 200 * Second, 7), 500);
    EXPECT_EQ(limiter.secondsUntilAllowed(QStringLiteral("a"), Start + 200 * Second, 11), 600);
    EXPECT_TRUE(limiter.allows(QStringLiteral("a"), Start + 600 * Second, 4));

    limiter.note(QStringLiteral("b"), Start + 650 * Second);
    limiter.prune(Start + 701 * Second);
    EXPECT_EQ(limiter.keyCount(), 1) << "a is empty after its window, b is not";
    limiter.prune(Start + 1300 * Second);
    EXPECT_EQ(limiter.keyCount(), 0);
}

TEST(SignInGuard, BrakesGuessersWithoutHoldingBackKnownClients)
{
    const QString owner = QStringLiteral("owner@example.com");
    const QString home = QStringLiteral("10.0.0.1");
    const QString attacker = QStringLiteral("10.9.9.9");
    SignInGuard guard;
    guard.succeeded(owner, home, Start);

    // Five failures per account and address, then that pair waits until the oldest is five minutes old.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(guard.wait(owner, attacker, Start + i * Second));
        guard.failed(owner, attacker, Start + i * Second);
    }
    EXPECT_EQ(guard.wait(owner, attacker, Start + 10 * Second), 290);
    EXPECT_FALSE(guard.wait(owner, home, Start + 10 * Second)) << "the owner's own address is not held back";

    // Twenty failures on the account from many addresses: new addresses wait, the known one doesn't.
    for (int i = 0; i < 15; ++i) {
        const QString address = QStringLiteral("10.1.0.%1").arg(i);
        guard.failed(owner, address, Start + 20 * Second);
    }
    EXPECT_TRUE(guard.wait(owner, QStringLiteral("10.2.0.1"), Start + 30 * Second).has_value());
    EXPECT_FALSE(guard.wait(owner, home, Start + 30 * Second));

    // Thirty failures from one address over many accounts: it waits for accounts it never signed in to.
    const QString shared = QStringLiteral("10.5.5.5");
    const QString colleague = QStringLiteral("colleague@example.com");
    guard.succeeded(colleague, shared, Start);
    for (int i = 0; i < 30; ++i) {
        guard.failed(QStringLiteral("user%1@example.com").arg(i), shared, Start + 40 * Second);
    }
    EXPECT_TRUE(guard.wait(QStringLiteral("new@example.com"), shared, Start + 50 * Second).has_value());
    EXPECT_FALSE(guard.wait(colleague, shared, Start + 50 * Second));

    // A success clears its pair, and everything ages out.
    guard.succeeded(owner, attacker, Start + 60 * Second);
    EXPECT_FALSE(guard.wait(owner, attacker, Start + 60 * Second));
    guard.prune(Start + 31 * 24 * 3600 * Second);
    EXPECT_EQ(guard.size(), 0);
}

TEST(PasswordHasher, HashesOffTheCallersThreadAndRefusesPastItsQueue)
{
    // Shut while the queue's bound is counted, so that no job finishes and frees a place for one more. It outlives
    // the hasher, and opens before the hasher's end waits for the jobs it holds, even when an assertion returns early.
    std::atomic<bool> gateOpen{false};
    // The order the pool takes the held jobs in: which one finishes first after that is up to the machine's scheduler.
    std::atomic<int> started{0};
    std::atomic<int> favouredStart{-1};
    const auto openGate = [&gateOpen] {
        gateOpen = true;
        gateOpen.notify_all();
    };
    PasswordHasher hasher(PasswordHashCost::minimum);
    const auto gateOpenedAtEnd = qScopeGuard(openGate);
    std::optional<PasswordResult> made;
    ASSERT_TRUE(hasher.submit(PasswordWork{QStringLiteral("correct horse"), std::nullopt, true},
                              [&](const PasswordResult &result) { made = result; }));
    ASSERT_TRUE(tandro::test::waitUntil([&] { return made.has_value(); }));
    ASSERT_TRUE(made->hash.startsWith(QStringLiteral("$argon2id$")));

    struct Case
    {
        const char *name;
        QString password;
        QString stored;
        bool matches;
    };
    const Case cases[] = {
        {"right password", QStringLiteral("correct horse"), made->hash, true},
        {"wrong password", QStringLiteral("correct horsE"), made->hash, false},
        {"no stored hash: the decoy", QStringLiteral("correct horse"), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PasswordResult> checked;
        ASSERT_TRUE(hasher.submit(PasswordWork{c.password, c.stored, false},
                                  [&](const PasswordResult &result) { checked = result; }));
        ASSERT_TRUE(tandro::test::waitUntil([&] { return checked.has_value(); }));
        EXPECT_EQ(checked->matches, c.matches);
    }

    // Past the threads and the queue, a stranger's work is refused at once; a proven client's still finds room,
    // goes ahead of the queue, and everything taken is answered.
    std::vector<int> finished; // submission numbers, in the order they finished
    hasher.setJobGateForTesting([&](const PasswordWork &work) {
        const int position = started++;
        if (work.favoured) {
            favouredStart = position;
        }
        gateOpen.wait(false);
    });
    int taken = 0;
    const int room = hasher.threads() + PasswordHasher::MaxWaiting;
    for (int i = 0; i < room + 5; ++i) {
        taken += hasher.submit(PasswordWork{QStringLiteral("x"), std::nullopt, true},
                               [&finished, i](const PasswordResult &) { finished.push_back(i); })
                     ? 1
                     : 0;
    }
    EXPECT_EQ(taken, room);
    static constexpr int Favoured = 1000;
    ASSERT_TRUE(hasher.submit(PasswordWork{QStringLiteral("x"), std::nullopt, true, true},
                              [&finished](const PasswordResult &) { finished.push_back(Favoured); }));
    openGate();
    ASSERT_TRUE(tandro::test::waitUntil([&] { return int(finished.size()) == taken + 1; }, 30s));
    EXPECT_NE(std::find(finished.begin(), finished.end(), Favoured), finished.end());
    EXPECT_GE(favouredStart.load(), 0);
    EXPECT_LE(favouredStart.load(), hasher.threads()) << "the proven client waited behind the strangers' queue";
    EXPECT_EQ(hasher.load(), 0);
}

TEST(LikePattern, MatchesAsPostgresDoes)
{
    struct Case
    {
        const char *pattern;
        const char *text;
        bool caseInsensitive;
        bool matches;
    };
    const Case cases[] = {
        {"abc", "abc", false, true},
        {"abc", "abcd", false, false},
        {"a_c", "abc", false, true},
        {"a_c", "ac", false, false},
        {"a%", "a", false, true},
        {"%c", "abc", false, true},
        {"%b%", "abc", false, true},
        {"%x%", "abc", false, false},
        {"a%b%c", "aXbYc", false, true},
        {"a%b%c", "aXcYb", false, false},
        {"a%bc%bc", "abcbc", false, true},
        {"ab%ba", "aba", false, false}, // the two ends may not share a character
        {"%aab", "aaaab", false, true},
        {"%ab_ab%", "abxaab ab_ab", false, true},
        {"%", "", false, true},
        {"_", "", false, false},
        {"a\\%", "a%", false, true},
        {"a\\%", "ab", false, false},
        {"a\\_", "ab", false, false},
        {"100\\\\%", "100\\ x", false, true},
        {"ABC", "abc", false, false},
        {"ABC", "abc", true, true},
        {"%É%", "café", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
        EXPECT_EQ(LikePattern(QString::fromUtf8(c.pattern), c.caseInsensitive).matches(QString::fromUtf8(c.text)),
                  c.matches);
    }
    // A piece longer than one machine word is found the same way.
    const QString piece = QString(100, u'a') + u'b';
    const LikePattern wide(QString(u'%' + piece + u'%'), false);
    EXPECT_TRUE(wide.matches(QString(QString(500, u'a') + piece + QString(10, u'c'))));
    EXPECT_FALSE(wide.matches(QString(500, u'a')));
}

TEST(LikePattern, RefusesLongPatternsAndManyWildcards)
{
    EXPECT_FALSE(LikePattern::problem(QString(256, u'a')));
    EXPECT_TRUE(LikePattern::problem(QString(257, u'a')));
    EXPECT_FALSE(LikePattern::problem(QString(16, u'%')));
    EXPECT_TRUE(LikePattern::problem(QString(QString(9, u'%') + QString(8, u'_'))));
    EXPECT_FALSE(LikePattern::problem(QStringLiteral("\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%\\%")))
        << "escaped wildcards are plain characters";
}

} // namespace
} // namespace tandro::service::test
