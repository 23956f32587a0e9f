// The decisions of the Files, History, Support and About panes without a window: the lock's controls and titles,
// the order of the password checks, the storage meter, the history's placeholder, the e-mail check, when "Send" is
// enabled, the support row's JSON, the changelog's strict reading and its days, which release is the running one,
// and the states of the release notes.
#include "settings/AboutPane.h"
#include "settings/Changelog.h"
#include "settings/FilesPane.h"
#include "settings/HistoryPane.h"
#include "settings/StorageUsageMeter.h"
#include "settings/SupportPane.h"

#include "platform/AppVersion.h"
#include "platform/TimeContext.h"
#include "store/FileLockRules.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Shared by the cases that format numbers, sizes and dates. Fixing it to US English keeps expected
// strings such as "1,500 files" independent of the machine's own locale.
const QLocale English(QLocale::English, QLocale::UnitedStates);

// Each row compares the whole look at once. The known lock state alone decides the title and the
// button text, so "changing" keeps "New file password" while its request runs, and "locking" still
// reads "Lock files".
TEST(FileLockLook, FollowsTheStoreTheKnownStateAndTheRequestUnderWay)
{
    struct Case
    {
        const char *name;
        bool hasStore;
        // Empty means that the state has not been fetched. That is not the same as unlocked: the
        // second flag of the look is true for "unlocked" but false for "not fetched yet".
        std::optional<bool> locked;
        bool working;
        FileLockLook look;
    };
    const QString lockTitle = QStringLiteral("Lock files");
    const QString newTitle = QStringLiteral("New file password");
    const Case cases[] = {
        {"no store", false, std::nullopt, false, {false, false, false, true, false, lockTitle, "Lock"}},
        {"no store keeps no stale lock", false, true, false, {false, false, false, true, false, lockTitle, "Lock"}},
        {"not fetched yet", true, std::nullopt, false, {false, false, false, true, false, lockTitle, "Lock"}},
        {"unlocked", true, false, false, {false, true, false, true, false, lockTitle, "Lock"}},
        {"locked", true, true, false, {true, true, true, true, false, newTitle, "Change"}},
        {"locking", true, false, true, {false, false, false, false, true, lockTitle, "Lock"}},
        {"changing", true, true, true, {true, false, true, false, true, newTitle, "Change"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileLockLook(c.hasStore, c.locked, c.working), c.look);
    }
}

// Only a present store together with settings that say off gives false. With the first argument
// false, even settings that say off are ignored, and missing settings count as on.
TEST(FileLockLook, DeleteWhenDoneIsOnUnlessTheSettingsSayOff)
{
    UserSettings off;
    off.deleteDoneFiles = false;
    EXPECT_TRUE(deleteDoneFilesShown(false, off));
    EXPECT_TRUE(deleteDoneFilesShown(true, std::nullopt));
    EXPECT_TRUE(deleteDoneFilesShown(true, UserSettings()));
    EXPECT_FALSE(deleteDoneFilesShown(true, off));
}

// When both problems apply, as with "ab" and "xy", the length is the one reported. The passwords
// are compared as typed: " abcd" and "abcd" differ by one space, so nothing is trimmed.
TEST(FileLockPassword, LengthIsCheckedBeforeTheRepetition)
{
    const QString tooShort = QStringLiteral("Use at least 4 characters.");
    const QString differ = QStringLiteral("The two passwords don't match.");
    struct Case
    {
        QString password;
        QString repeated;
        // Empty means that the password is accepted.
        std::optional<QString> problem;
    };
    // The flags show what is counted. Three flags are six code points and twelve UTF-16 units, yet
    // only three visible characters, so they are too short. Counting units or code points would
    // let them through.
    const Case cases[] = {
        {"abc", "abc", tooShort},
        {"ab", "xy", tooShort},
        {"", "", tooShort},
        // Four characters a reader sees, though eight UTF-16 units.
        {"😀😀😀😀", "😀😀😀😀", std::nullopt},
        {"🇫🇷🇫🇷🇫🇷", "🇫🇷🇫🇷🇫🇷", tooShort},
        {"abcd", "abce", differ},
        {" abcd", "abcd", differ},
        {"abcd", "abcd", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " / " + c.repeated.toStdString());
        EXPECT_EQ(fileLockPasswordProblem(c.password, c.repeated), c.problem);
    }
}

// The colour follows the exact byte count, not the rounded text. One byte below 90 % still reads
// "4.5 GB" with "512 MB left", the same as 90 % itself, but the fill is accent instead of orange.
TEST(StorageMeter, AmountsColoursAndCounts)
{
    constexpr qint64 Allowance = StorageMeterLook::Allowance;
    // 5 × 1024³ bytes. The table spells out "5 GB" in its expected texts, so a changed allowance
    // should stop here before it fails every row.
    ASSERT_EQ(Allowance, 5368709120);
    // A tenth of the allowance is exactly 536,870,912 bytes, so dividing first loses nothing: nine
    // tenths are 4,831,838,208 bytes, or 4.5 GB.
    const qint64 ninety = Allowance / 10 * 9;
    struct Case
    {
        const char *name;
        qint64 bytes;
        qint64 files;
        QString amount;
        double value;
        StorageFill fill;
        QString count;
        QString remainder;
    };
    // Above the allowance the amount keeps growing, to "6 GB of 5 GB", while the bar's value stops
    // at 1 and the remainder says "Full" rather than going negative.
    const Case cases[] = {
        {"none", 0, 0, "0 bytes of 5 GB used", 0, StorageFill::accent, "0 files", "5 GB left"},
        {"one file", 1536 * 1024, 1, "1.5 MB of 5 GB used", 1536.0 * 1024 / Allowance, StorageFill::accent, "1 file",
         "5 GB left"},
        {"two files", 1024, 2, "1 kB of 5 GB used", 1024.0 / Allowance, StorageFill::accent, "2 files", "5 GB left"},
        {"just below 90 %", ninety - 1, 12, "4.5 GB of 5 GB used", (ninety - 1.0) / Allowance, StorageFill::accent,
         "12 files", "512 MB left"},
        {"90 %", ninety, 12, "4.5 GB of 5 GB used", 0.9, StorageFill::orange, "12 files", "512 MB left"},
        {"full", Allowance, 1500, "5 GB of 5 GB used", 1, StorageFill::red, "1,500 files", "Full"},
        {"above", Allowance + 1024 * 1024 * 1024, 3, "6 GB of 5 GB used", 1, StorageFill::red, "3 files", "Full"},
        // A file whose size was never recorded counts, and adds nothing.
        {"a missing size", 0, 1, "0 bytes of 5 GB used", 0, StorageFill::accent, "1 file", "5 GB left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StorageMeterLook look = storageMeterLook(c.bytes, c.files, English);
        EXPECT_EQ(look.amountLine, c.amount);
        // The value comes from a floating-point division, so a tiny tolerance replaces exact
        // equality.
        EXPECT_NEAR(look.value, c.value, 1e-9);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.countText, c.count);
        EXPECT_EQ(look.remainder, c.remainder);
        // The bar's own text is the amount line without its last word, for example "5 GB of 5 GB".
        // Checking one against the other keeps the two from drifting apart.
        EXPECT_EQ(look.barValue + QStringLiteral(" used"), look.amountLine);
    }
}

// An empty list may say "Nothing yet" only when the first two arguments are both true; either one
// being false still means "Loading…". Once there is something to list, the third argument is false
// and no placeholder is given.
TEST(HistoryPlaceholder, LoadingUntilALoadSucceededThenNothingYet)
{
    EXPECT_EQ(historyPlaceholder(false, false, true), QStringLiteral("Loading…"));
    EXPECT_EQ(historyPlaceholder(false, true, true), QStringLiteral("Loading…"));
    EXPECT_EQ(historyPlaceholder(true, false, true), QStringLiteral("Loading…"));
    EXPECT_EQ(historyPlaceholder(true, true, true), QStringLiteral("Nothing yet"));
    EXPECT_EQ(historyPlaceholder(true, false, false), std::nullopt);
    EXPECT_EQ(historyPlaceholder(true, true, false), std::nullopt);
}

// White space around the address is ignored. After that it needs exactly one "@", something before
// it, and a domain with a dot that is neither its first nor its last character.
TEST(SupportEmail, OneAtAPartBeforeItAndADottedDomain)
{
    struct Case
    {
        const char *text;
        bool valid;
    };
    const Case cases[] = {
        {"ada@example.com", true},
        {"  ada@example.com \n", true},
        {"a b@exa..mple.com", true}, // nothing else is checked
        {"ada@example", false},
        {"ada@.example.com", false},
        {"ada@example.com.", false},
        {"@example.com", false},
        {"ada@@example.com", false},
        {"ada@ex@ample.com", false},
        {"", false},
        {"ada.example.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidEmail(QString::fromUtf8(c.text)), c.valid);
    }
}

TEST(SupportCanSend, ABlankOrTooLongMessageABadAddressOrASendUnderWayDisable)
{
    // The defaults describe a form that may be sent once it has a message, so each check below
    // spoils a single condition.
    const auto state = [](QString message, QString email = QStringLiteral("ada@example.com"), bool sending = false) {
        SupportPaneState s;
        s.email = std::move(email);
        s.message = std::move(message);
        s.isSending = sending;
        return s;
    };
    // 5,000 characters a reader sees: emoji of two UTF-16 units and a family of eleven among them.
    QString limit;
    // The family is four emoji of two units joined by three joiners, so it is one character but
    // eleven units. With 4,999 more emoji the text has 10,009 UTF-16 units, and a limit counted in
    // units would refuse it.
    for (int i = 0; i < 5000; ++i) {
        limit += i == 0 ? QStringLiteral("👩‍👩‍👧‍👦") : QStringLiteral("😀");
    }
    EXPECT_FALSE(canSend(state(QString())));
    // The line separator U+2028 counts as white space too, so this message is blank.
    EXPECT_FALSE(canSend(state(QStringLiteral(" \n\t\u2028 "))));
    EXPECT_TRUE(canSend(state(QStringLiteral("Hello"))));
    EXPECT_TRUE(canSend(state(limit)));
    // Outer white space is removed before counting. Otherwise these six extra characters would
    // push the message over the limit.
    EXPECT_TRUE(canSend(state(QStringLiteral("\n  ") + limit + QStringLiteral("  \n"))));
    EXPECT_FALSE(canSend(state(limit + QStringLiteral("😀"))));
    EXPECT_FALSE(canSend(state(QStringLiteral("Hello"), QStringLiteral("ada@example"))));
    EXPECT_FALSE(canSend(state(QStringLiteral("Hello"), QStringLiteral("ada@example.com"), true)));
}

TEST(SupportRequestJson, TrimsAndLeavesAbsentKeysOut)
{
    // The application version is global to the process and is read when the request is made, so it
    // has to be set before the first call.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3"));
    const QString form = appVersionAndBuild();
    EXPECT_EQ(form, QStringLiteral("2.3 (") + appBuild() + u')');
    const QUuid user = QUuid::fromString(QStringLiteral("6f1c2d4e-0000-4000-8000-00000000abcd"));

    const QJsonObject signedIn =
        SupportRequest::make(QStringLiteral(" ada@example.com\n"), QStringLiteral("\n Hi there \n"), user).toJson();
    // The id was parsed from lower-case text and QUuid prints lower case, so the upper-case form
    // here is produced on purpose and must be kept.
    EXPECT_EQ(signedIn, (QJsonObject{{"email", "ada@example.com"},
                                     {"message", "Hi there"},
                                     {"source", "mac"},
                                     {"app_version", form},
                                     {"user_id", "6F1C2D4E-0000-4000-8000-00000000ABCD"}}));
    const QJsonObject signedOut =
        SupportRequest::make(QStringLiteral("ada@example.com"), QStringLiteral("Hi"), std::nullopt).toJson();
    EXPECT_FALSE(signedOut.contains(QStringLiteral("user_id")));
    // Filling the fields by hand bypasses make(), so no app version is set. The key is then left
    // out altogether, not sent as null or as empty text.
    SupportRequest bare;
    bare.email = QStringLiteral("a@b.c");
    bare.message = QStringLiteral("m");
    EXPECT_EQ(bare.toJson().keys(), (QStringList{"email", "message", "source"}));
    // With the version cleared, the text falls back to 1.0.0. This also keeps "2.3" from leaking
    // into tests that run later in the same process.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(appVersionAndBuild(), QStringLiteral("1.0.0 (") + appBuild() + u')');
}

TEST(ChangelogDecoding, StrictAboutVersionAndChangesLenientAboutTitleAndDate)
{
    const auto decode = [](const char *json) { return Changelog::decodeFeed(QByteArray(json)); };
    EXPECT_TRUE(decode(R"({"releases": []})").isEmpty());
    // A null title or date reads the same as an absent one, unknown keys are ignored at both
    // levels, and repeated changes are kept as they are.
    const QList<Release> releases = decode(R"({"releases": [
        {"version": "1.1", "date": "2025-01-02", "title": null, "changes": [], "extra": 1},
        {"version": "1.3", "changes": ["b", "b"]},
        {"version": "1.2", "date": null, "title": "Headline", "changes": ["a"]}], "other": true})");
    ASSERT_EQ(releases.size(), 3);
    // Feed order, even where the days are not in order.
    EXPECT_EQ(releases[0], (Release{"1.1", QStringLiteral("2025-01-02"), std::nullopt, {}}));
    EXPECT_EQ(releases[1], (Release{"1.3", std::nullopt, std::nullopt, {"b", "b"}}));
    EXPECT_EQ(releases[2], (Release{"1.2", std::nullopt, QStringLiteral("Headline"), {"a"}}));

    // One bad release rejects the whole feed, as in the first body, where a valid release comes
    // before one without a version. An optional title may be missing or null, but a number in its
    // place is still an error.
    const char *failing[] = {
        R"({"releases": [{"version": "1.0", "changes": []}, {"changes": ["no version"]}]})",
        R"({"releases": [{"version": "1.0"}]})",
        R"({"releases": [{"version": 1.0, "changes": []}]})",
        R"({"releases": [{"version": "1.0", "changes": "a"}]})",
        R"({"releases": [{"version": "1.0", "changes": [1]}]})",
        R"({"releases": [{"version": "1.0", "changes": [], "title": 3}]})",
        R"({"releases": {}})",
        R"({"items": []})",
        R"([])",
        R"(not json)",
    };
    for (const char *body : failing) {
        SCOPED_TRACE(body);
        EXPECT_THROW(decode(body), DecodeError);
    }
}

// The date is a calendar day, not a moment. Read as midnight UTC and shown in local time, it would
// become Mar 4 in Los Angeles and Honolulu.
TEST(ChangelogDecoding, TheDayIsTheFeedsDayInEveryZone)
{
    Release release{"1.0", QStringLiteral("2025-03-05"), std::nullopt, {}};
    for (const char *zone : {"America/Los_Angeles", "Pacific/Honolulu", "UTC", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(zone);
        // At this moment it is still Mar 4 in Los Angeles and Honolulu, but already Mar 5 in UTC
        // and Kiritimati. The context is made anew for each zone.
        const ScopedTimeContext time(zone, English, test::utc("2025-03-05T06:00:00Z"));
        EXPECT_EQ(release.displayDate(), QStringLiteral("Mar 5, 2025"));
    }
    EXPECT_EQ(release.displayDate(QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("5. März 2025"));
    // A date that can't be read gives no text at all, rather than the raw feed string.
    release.date = QStringLiteral("March 5");
    EXPECT_EQ(release.displayDate(English), std::nullopt);
    release.date.reset();
    EXPECT_EQ(release.displayDate(English), std::nullopt);
}

// Versions are compared as plain text. "1.2" is not "1.2.0", and neither is "1.2.0 " with its
// trailing space, so it can happen that no row is marked.
TEST(ReleaseTimeline, OnlyTheExactVersionIsTheRunningOne)
{
    const QList<Release> releases = {{"1.3", {}, {}, {}}, {"1.2", {}, {}, {}}, {"1.2.0 ", {}, {}, {}}};
    const QList<TimelineRow> rows = timelineRows(releases, QStringLiteral("1.2.0"));
    ASSERT_EQ(rows.size(), 3);
    for (const TimelineRow &row : rows) {
        EXPECT_FALSE(row.isCurrent) << row.release.version.toStdString();
    }
    EXPECT_EQ(rows.back().isLast, true);
    EXPECT_FALSE(rows.front().isLast);
    const QList<TimelineRow> middle = timelineRows(releases, QStringLiteral("1.2"));
    EXPECT_EQ((QList<bool>{middle[0].isCurrent, middle[1].isCurrent, middle[2].isCurrent}),
              (QList<bool>{false, true, false}));
    EXPECT_TRUE(timelineRows({}, QStringLiteral("1.2")).isEmpty());
}

// The transitions return a new state instead of changing the one passed in, so each result must be
// assigned. The steps build on one another and their order matters.
TEST(ReleaseNotesStates, LoadingFailureEmptyAndASilentFailedRefresh)
{
    ReleaseNotesState state;
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::loading); // from the first frame
    state = releaseFetchFailed(releaseFetchStarted(state));
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::failed);
    // "Try again": "Loading…" as soon as the fetch starts.
    state = releaseFetchStarted(state);
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::loading);
    // A successful fetch without releases is a result of its own, distinct from the initial state,
    // which also has no releases but counts as loading.
    state = releaseFetchSucceeded(state, {});
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::empty);
    const QList<Release> shown = {{"1.0", {}, {}, {"a"}}};
    state = releaseFetchSucceeded(releaseFetchStarted(state), shown);
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::timeline);
    // A refresh over shown releases shows no "Loading…", and its failure keeps them without a word.
    state = releaseFetchStarted(state);
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::timeline);
    state = releaseFetchFailed(state);
    EXPECT_EQ(releaseNotesShown(state), ReleaseNotesShown::timeline);
    // The timeline could also appear with other contents, so the kept list itself is compared.
    EXPECT_EQ(state.releases, shown);
}

TEST(AboutTexts, LastCheckedAndTheSiteLinks)
{
    // Noon UTC is 4 a.m. in Los Angeles. Two hours earlier is therefore the same local day, and a
    // full day earlier is the day before, which is worded "yesterday" rather than counted in
    // hours.
    const QDateTime now = test::utc("2025-03-05T12:00:00Z");
    const ScopedTimeContext time("America/Los_Angeles", English, now);
    EXPECT_EQ(lastCheckedText(std::nullopt, now, English), QStringLiteral("Never"));
    EXPECT_EQ(lastCheckedText(now.addSecs(-2 * 3600), now, English), QStringLiteral("2 hours ago"));
    EXPECT_EQ(lastCheckedText(now.addDays(-1), now, English), QStringLiteral("yesterday"));
    // Without an address the links are off and the text gives the reason; with one the text stays
    // empty.
    EXPECT_EQ(siteLinksLook(QUrl()), (SiteLinksLook{false, QStringLiteral("No website is set for this build.")}));
    EXPECT_EQ(siteLinksLook(QUrl(QStringLiteral("https://tandro.example/"))), (SiteLinksLook{true, QString()}));
}

} // namespace
} // namespace tandro
