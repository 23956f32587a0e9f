// Auth flows over loopback: sign-up both ways, password and refresh grants with rotation, reset by code and by
// PKCE link, code limits, mail rate limits, user update, sign-out, and the gateway key.
#include "ServiceTestSupport.h"

#include "support/TestSupport.h"

#include "platform/TimeContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Sign-up and the password grant read the same two fields, so this one body serves both paths, and
// a row in a case table can be pointed at either.
QJsonObject credentials(const QString &email, const QString &password)
{
    return QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

// The error code of an auth answer in the 2024-01-01 form.
QString errorCode(const Reply &reply)
{
    // Use it on answers to requests that carried the version header. Without that header `code` is
    // the numeric status, and toString() on a number gives an empty string, so a comparison with
    // an error name would fail for the wrong reason.
    return reply.object().value(QStringLiteral("code")).toString();
}

// Sending this header switches error answers to the dated form, where `code` is the error's name
// and `message` its text. A request whose answer goes to errorCode has to include it.
const Headers Versioned{{"X-Supabase-Api-Version", "2024-01-01"}};

// Keeps the base options, under which a sign-up answers with a session at once. The tests that
// need the mailed confirmation first use ConfirmingAuthTest instead.
class AuthTest : public ServiceTest
{};

// Sign-ups here give no session: the account has to be confirmed through the mail, by code or by
// link, before its password is accepted.
class ConfirmingAuthTest : public ServiceTest
{
protected:
    // Starts from the base options and changes two fields, so anything else the base sets up for
    // the service stays in force.
    ServiceOptions options() const override
    {
        ServiceOptions o = ServiceTest::options();
        o.requireEmailConfirmation = true;
        // Under the base options a second mail to the same address soon after the first is refused
        // with 429, as SecondMailWithinTheIntervalIsRateLimited checks. No interval keeps that
        // refusal out of the tests that sign up twice for one address.
        o.mailInterval = std::chrono::seconds(0);
        return o;
    }
};

TEST_F(AuthTest, SignUpGivesASessionAndTheAccountSignsIn)
{
    // The mixed case is deliberate: the sign-in below uses the lower-case spelling and the session
    // must report it, so addresses have to be matched and stored without regard to case.
    const User user = signUp(QStringLiteral("Ada@Example.com"));
    // 36 characters is the hyphenated UUID form, 32 hex digits and 4 hyphens. Ids are compared as
    // plain text in these tests, which is why lower case is checked as well.
    EXPECT_EQ(user.id.size(), 36);
    EXPECT_EQ(user.id, user.id.toLower());

    const Reply signIn = client().post(QStringLiteral("/auth/v1/token?grant_type=password"),
                                       credentials(QStringLiteral("ada@example.com"), user.password));
    ASSERT_EQ(signIn.status, 200) << signIn.body.constData();
    const QJsonObject session = signIn.object();
    EXPECT_EQ(session.value(QStringLiteral("token_type")).toString(), u"bearer");
    // The lifetime is in seconds, so one hour. ExpiredAndForgedAccessTokensAreRefused relies on
    // the same figure when it moves the clock one second past it.
    EXPECT_EQ(session.value(QStringLiteral("expires_in")).toInteger(), 3600);
    EXPECT_EQ(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
              u"ada@example.com");

    const Reply me = clientFor(user).get(QStringLiteral("/auth/v1/user"));
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.object().value(QStringLiteral("id")).toString(), user.id);
    EXPECT_EQ(me.object().value(QStringLiteral("aud")).toString(), u"authenticated");

    // A new account starts with its settings row holding the app's defaults.
    const Reply settings = clientFor(user).get(QStringLiteral("/rest/v1/user_settings"));
    // The row count has to be asserted before the fields are read: on a missing row the absent
    // `rollover` would read as false and the absent `rollover_rules` as an empty array, and both
    // checks would pass without any row.
    ASSERT_EQ(settings.array().size(), 1);
    const QJsonObject row = settings.array().first().toObject();
    EXPECT_TRUE(row.value(QStringLiteral("show_chains")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("rollover")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("rollover_rules")).toArray().size(), 0);
}

TEST_F(AuthTest, RefusedSignUpsAndSignIns)
{
    // The unknown-account row below sends this same password, so its refusal can come from nothing
    // but the address. The taken-address row sends this address in upper case, so the check for
    // duplicates must ignore case too.
    signUp(QStringLiteral("taken@example.com"), QStringLiteral("first password"));
    struct Case
    {
        const char *name;
        QString path;
        QJsonObject body;
        int status;
        const char *code;
    };
    // The rows are independent, since none of them creates an account. A wrong password and an
    // unknown account expect the same status and code on purpose: the answer must not tell a
    // caller whether an address has an account.
    const Case cases[] = {
        {"short password", QStringLiteral("/auth/v1/signup"), credentials(QStringLiteral("new@example.com"), "12345"),
         422, "weak_password"},
        {"bad address", QStringLiteral("/auth/v1/signup"), credentials(QStringLiteral("not-an-address"), "123456"), 400,
         "validation_failed"},
        {"taken address", QStringLiteral("/auth/v1/signup"),
         credentials(QStringLiteral("TAKEN@example.com"), "another password"), 422, "user_already_exists"},
        {"wrong password", QStringLiteral("/auth/v1/token?grant_type=password"),
         credentials(QStringLiteral("taken@example.com"), "wrong password"), 400, "invalid_credentials"},
        {"unknown account", QStringLiteral("/auth/v1/token?grant_type=password"),
         credentials(QStringLiteral("nobody@example.com"), "first password"), 400, "invalid_credentials"},
    };
    for (const Case &c : cases) {
        // The checks below share their lines between the rows, so without the trace a failure
        // would not say which row it belongs to.
        SCOPED_TRACE(c.name);
        const Reply reply = client().post(c.path, c.body, Versioned);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        EXPECT_EQ(errorCode(reply), QString::fromLatin1(c.code));
        // The error name has to appear in this header as well as in the body, so a caller can read
        // it without parsing JSON. The applied version is echoed in a header too.
        EXPECT_EQ(reply.header("x-sb-error-code"), QByteArray(c.code));
        EXPECT_EQ(reply.header("X-Supabase-Api-Version"), "2024-01-01");
    }
}

TEST_F(AuthTest, ErrorBodyFollowsTheVersionHeader)
{
    // No account exists in this test, so both requests are refused for the same reason and their
    // answers can differ only through the version header.
    const QJsonObject wrong = credentials(QStringLiteral("x@example.com"), QStringLiteral("whatever"));
    const Reply plain = client().post(QStringLiteral("/auth/v1/token?grant_type=password"), wrong);
    // Without the header `code` repeats the HTTP status as a number, the name moves to
    // `error_code` and the text to `msg`. The answer also names no version, which the last check
    // of this group covers.
    EXPECT_EQ(plain.object().value(QStringLiteral("code")).toInt(), 400);
    EXPECT_EQ(plain.object().value(QStringLiteral("error_code")).toString(), u"invalid_credentials");
    EXPECT_TRUE(plain.object().contains(QStringLiteral("msg")));
    EXPECT_TRUE(plain.header("X-Supabase-Api-Version").isEmpty());

    const Reply versioned = client().post(QStringLiteral("/auth/v1/token?grant_type=password"), wrong, Versioned);
    // The same key now holds a string instead of a number, and the text is found under `message`.
    // A client that mixed up the two forms would read an empty string or 0 here.
    EXPECT_EQ(versioned.object().value(QStringLiteral("code")).toString(), u"invalid_credentials");
    EXPECT_EQ(versioned.object().value(QStringLiteral("message")).toString(), u"Invalid login credentials");
}

TEST_F(AuthTest, GatewayKeyIsRequiredExceptForMailedLinks)
{
    // This client carries no gateway key and is used twice: its sign-up must be refused, while its
    // verify link further down must get through. The difference therefore lies in the path and not
    // in the caller.
    Client keyless(m_service->url(), QString());
    const Reply missing = keyless.post(QStringLiteral("/auth/v1/signup"),
                                       credentials(QStringLiteral("k@example.com"), QStringLiteral("123456")));
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.object().value(QStringLiteral("message")).toString(), u"No API key found in request");

    // A key that is present but not this service's own must be refused just like a missing one, so
    // the check has to compare the value and not merely look for the header.
    Client wrongKey(m_service->url(), QStringLiteral("sb_publishable_not_this_service_0000000000000"));
    EXPECT_EQ(wrongKey.get(QStringLiteral("/rest/v1/tasks")).status, 401);

    // The verify link opens in a browser, without the key: it answers with a redirect, not a key refusal.
    const Reply link = keyless.get(
        QStringLiteral("/auth/v1/verify?token=nothing&type=recovery&redirect_to=brevanti%3A%2F%2Freset-password"));
    // The token is made up, yet the answer is still a redirect: the failure travels in the
    // Location as `error_code`, so the app that opens the target can show it.
    EXPECT_EQ(link.status, 303);
    EXPECT_TRUE(link.header("Location").startsWith("brevanti://reset-password"));
    EXPECT_TRUE(link.header("Location").contains("error_code=otp_expired"));
}

TEST_F(AuthTest, RefreshTokensRotate)
{
    const User user = signUp(QStringLiteral("r@example.com"));
    // Sends the version header so that the refusals below can be read with errorCode. Each call
    // starts from a fresh client without a user token, as the refresh token alone has to identify
    // the session.
    const auto refresh = [&](const QString &token) {
        return client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                             QJsonObject{{QStringLiteral("refresh_token"), token}}, Versioned);
    };
    const Reply first = refresh(user.refreshToken);
    ASSERT_EQ(first.status, 200) << first.body.constData();
    const QString second = first.object().value(QStringLiteral("refresh_token")).toString();
    EXPECT_NE(second, user.refreshToken);
    const QString newAccess = first.object().value(QStringLiteral("access_token")).toString();
    // Built from client() and not from clientFor(user), because the latter would stand for the
    // sign-up's session tokens. Here the access token from the refresh itself has to work.
    Client refreshed = client();
    refreshed.setToken(newAccess);
    EXPECT_EQ(refreshed.get(QStringLiteral("/auth/v1/user")).status, 200);

    // Two kinds of refusal are kept apart: a token of plausible length that matches nothing is
    // "not found", while one that is too short is rejected as malformed.
    EXPECT_EQ(errorCode(refresh(QStringLiteral("not-a-token-we-made"))), u"refresh_token_not_found");
    EXPECT_EQ(errorCode(refresh(QStringLiteral("short"))), u"validation_failed");
    // Sent without the version header. With no token in the body at all the text is expected under
    // `error_description`, a different field from the `msg` of the other unversioned errors.
    const Reply none = client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), QJsonObject());
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(none.object().value(QStringLiteral("error_description")).toString(), u"refresh_token required");
}

TEST_F(AuthTest, ReusedRefreshTokenEndsTheSessionOutsideTheRetryWindow)
{
    // The fixed clock has to be in place before the sign-up, so that the session and its tokens
    // are dated by it. The later setNow calls then decide exactly how old they are.
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    const User user = signUp(QStringLiteral("reuse@example.com"));
    const auto refresh = [&](const QString &token) {
        return client().post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                             QJsonObject{{QStringLiteral("refresh_token"), token}}, Versioned);
    };
    const Reply first = refresh(user.refreshToken);
    ASSERT_EQ(first.status, 200);
    // A retry of the same request a moment later (its answer was lost) still gets a session.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 0, 3), QTimeZone::utc()));
    // Sends the sign-up's refresh token a second time, three seconds after it was exchanged. That
    // is inside the retry window, so it must not count as reuse.
    const Reply retried = refresh(user.refreshToken);
    ASSERT_EQ(retried.status, 200) << retried.body.constData();
    // The token from the retry is kept because it is the session's latest. The check further down
    // needs one that has not been sent before, to show that the whole session ended and not just
    // the reused token.
    const QString current = retried.object().value(QStringLiteral("refresh_token")).toString();

    // Much later the old token is a stolen one: refused, and the session it belongs to ends.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc()));
    EXPECT_EQ(errorCode(refresh(user.refreshToken)), u"refresh_token_already_used");
    // This token has not been used yet, so its refusal shows that the reuse one line above ended
    // the session it belongs to.
    EXPECT_EQ(refresh(current).status, 400);
    Client old = clientFor(user);
    // The access token is five minutes old and would live for 3600 seconds, so expiry can't
    // explain the refusal. The 403 has to come from the ended session, which means access tokens
    // are checked against it too.
    EXPECT_EQ(old.get(QStringLiteral("/auth/v1/user"), Versioned).status, 403);
}

TEST_F(ConfirmingAuthTest, SignUpWaitsForTheMailedCode)
{
    const Reply reply = client().post(QStringLiteral("/auth/v1/signup?redirect_to=brevanti%3A%2F%2Fwelcome"),
                                      credentials(QStringLiteral("c@example.com"), QStringLiteral("secret 1")));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    // The answer describes the new user without handing out a session: the time the mail was sent
    // is present, while the access token and the confirmation time are absent.
    EXPECT_FALSE(reply.object().contains(QStringLiteral("access_token")));
    EXPECT_TRUE(reply.object().contains(QStringLiteral("confirmation_sent_at")));
    EXPECT_FALSE(reply.object().contains(QStringLiteral("email_confirmed_at")));

    // The password is the right one, so the refusal rests on the missing confirmation alone. The
    // same credentials are sent again after the code has been verified and must then succeed.
    const Reply early =
        client().post(QStringLiteral("/auth/v1/token?grant_type=password"),
                      credentials(QStringLiteral("c@example.com"), QStringLiteral("secret 1")), Versioned);
    EXPECT_EQ(errorCode(early), u"email_not_confirmed");

    // A copy of the list, so the code in it can be used for both verify calls below whatever the
    // service's outbox does in the meantime.
    const QList<OutboxMail> mails = m_service->outbox();
    // Has to stop the test when the list is empty, as front() on an empty list is undefined
    // behaviour.
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.front().to, u"c@example.com");
    EXPECT_EQ(mails.front().kind, u"signup");
    // Anchored at both ends, so exactly eight digits and nothing around them. Leading zeros count,
    // which is why the code is handled as a string throughout.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(mails.front().code).hasMatch());
    EXPECT_TRUE(mails.front().body.contains(mails.front().code));
    // The outbox file holds the mail too, private to the user.
    const QFileInfo file(QDir(m_folder.path()).filePath(QStringLiteral("outbox.jsonl")));
    ASSERT_TRUE(file.exists());
    // Masks out the group and other bits for reading and writing and expects none to remain. The
    // owner's bits are not looked at. The file's existence is asserted first, so this never judges
    // a missing file.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    const Reply verified = client().post(QStringLiteral("/auth/v1/verify"),
                                         QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")},
                                                     {QStringLiteral("email"), QStringLiteral("c@example.com")},
                                                     {QStringLiteral("token"), mails.front().code}});
    ASSERT_EQ(verified.status, 200) << verified.body.constData();
    EXPECT_TRUE(
        verified.object().value(QStringLiteral("user")).toObject().contains(QStringLiteral("email_confirmed_at")));
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=password"),
                        credentials(QStringLiteral("c@example.com"), QStringLiteral("secret 1")))
                  .status,
              200);
    // The code works once.
    const Reply again = client().post(QStringLiteral("/auth/v1/verify"),
                                      QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")},
                                                  {QStringLiteral("email"), QStringLiteral("c@example.com")},
                                                  {QStringLiteral("token"), mails.front().code}},
                                      Versioned);
    EXPECT_EQ(errorCode(again), u"otp_expired");
}

TEST_F(ConfirmingAuthTest, TakenAddressLooksLikeAFreshSignUp)
{
    client().post(QStringLiteral("/auth/v1/signup"), credentials(QStringLiteral("owner@example.com"), "secret 1"));
    // Here front() is the only mail so far. The code has to be fetched to confirm the account
    // below; an address still waiting for confirmation follows different rules, tested in
    // ASecondSignUpOnlyMailsTheConfirmationAgain.
    const QString code = m_service->outbox().front().code;
    client().post(QStringLiteral("/auth/v1/verify"),
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")},
                              {QStringLiteral("email"), QStringLiteral("owner@example.com")},
                              {QStringLiteral("token"), code}});
    // Same address, different password, after the owner has confirmed. The answer must have the
    // status of an ordinary sign-up, and the checks that follow make sure that nothing was sent or
    // changed behind it.
    const Reply decoy =
        client().post(QStringLiteral("/auth/v1/signup"), credentials(QStringLiteral("owner@example.com"), "other 22"));
    ASSERT_EQ(decoy.status, 200);
    EXPECT_EQ(decoy.object().value(QStringLiteral("identities")).toArray().size(), 0);
    EXPECT_EQ(m_service->outbox().size(), 1); // no mail for the decoy
    // The owner's password is untouched.
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=password"),
                        credentials(QStringLiteral("owner@example.com"), "secret 1"))
                  .status,
              200);
}

// With confirmation on, a second sign-up for an address nobody has confirmed yet, whoever sends it and however it
// spells the address, only mails the confirmation again: the first sign-up's password and data stay, its answer
// tells the second caller nothing of the first, and the first mail's code and PKCE link keep working beside the
// new mail's until they expire. Asking for the mail again works the same way.
TEST_F(ConfirmingAuthTest, ASecondSignUpOnlyMailsTheConfirmationAgain)
{
    // The test's own copy of the time. It only moves forward and is not reset between rows: each
    // row adds 61 and then 60 seconds, so the seven rows take 847 seconds and the part after the
    // loop starts at 09:14:07.
    QDateTime now(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), now);
    // The S256 method of PKCE: the challenge is the verifier's SHA-256 in URL-safe base64 without
    // padding. The 32 bytes of the hash become 43 characters. A trailing "=" or the standard
    // alphabet would give a string that doesn't match.
    const auto challengeOf = [](const QString &verifier) {
        return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // PKCE allows verifiers of 43 to 128 characters, so 64 is valid. The second caller's verifier
    // is not kept, because no exchange in this test should ever succeed with it; only its
    // challenge is sent.
    const QString ownersVerifier(64, u'o');
    const QString ownersChallenge = challengeOf(ownersVerifier);
    const QString othersChallenge = challengeOf(QString(64, u'x'));
    // The four arguments are what the two sign-ups of a row differ in. The name goes into `data`
    // and is read back from `user_metadata` at the end of the row, where it shows whose data the
    // account kept.
    const auto signUpAs = [&](const QString &email, const QString &password, const QString &name,
                              const QString &challenge) {
        return client().send(
            "POST", QStringLiteral("/auth/v1/signup?redirect_to=brevanti%3A%2F%2Fwelcome"),
            asciiJson(QJsonObject{{QStringLiteral("email"), email},
                                  {QStringLiteral("password"), password},
                                  {QStringLiteral("data"), QJsonObject{{QStringLiteral("name"), name}}},
                                  {QStringLiteral("code_challenge"), challenge},
                                  {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}}));
    };
    const auto signIn = [&](const QString &email, const QString &password) {
        return client().post(QStringLiteral("/auth/v1/token?grant_type=password"), credentials(email, password),
                             Versioned);
    };
    const auto verifyCode = [&](const QString &email, const QString &code) {
        return client().post(QStringLiteral("/auth/v1/verify"),
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")},
                                         {QStringLiteral("email"), email},
                                         {QStringLiteral("token"), code}},
                             Versioned);
    };
    // Opens the mail's link as a browser would and hands the code it brings back to the app with the owner's
    // verifier; the answer of that exchange.
    const auto openLink = [&](const OutboxMail &mail) {
        // The client already knows the service's address, so only the link's path and query are
        // passed on. FullyEncoded keeps the percent-encoding inside the query; a decoded
        // `redirect_to` would no longer be the value the mail carried.
        const QUrl link(mail.link);
        const Reply opened =
            Client(m_service->url(), QString()).get(link.path() + u'?' + link.query(QUrl::FullyEncoded));
        const QString authCode =
            QUrlQuery(QUrl(QString::fromUtf8(opened.header("Location")))).queryItemValue(QStringLiteral("code"));
        // Uses the first caller's verifier in every case. The exchange therefore succeeds only if
        // the link is still bound to the first sign-up's challenge and was not rebound to the
        // second's.
        return client().post(
            QStringLiteral("/auth/v1/token?grant_type=pkce"),
            QJsonObject{{QStringLiteral("auth_code"), authCode}, {QStringLiteral("code_verifier"), ownersVerifier}},
            Versioned);
    };

    // These two choices span the table: what happens between the first mail and the confirmation,
    // and which mail, by code or by link, then confirms the account.
    enum class Second { signUp, resend };
    enum class Confirm { firstCode, secondCode, firstLink };
    struct Case
    {
        const char *name;
        // The spelling of the first sign-up, which the account must keep. Both mails are expected
        // to go to it, and the confirmations and sign-ins use it.
        QString owner;
        // Read for Second::signUp only; the resend rows send `owner` again.
        QString secondSpelling;
        Second second;
        Confirm confirm;
    };
    // Each row has an address of its own, so accounts and codes from earlier rows can't affect it.
    // The Kelvin sign, U+212A, lower-cases to the plain letter k, so that spelling turns into the
    // owner's address, which is why that owner's name starts with k.
    const Case cases[] = {
        {"same spelling, the first mail's code", QStringLiteral("desk1@example.com"),
         QStringLiteral("desk1@example.com"), Second::signUp, Confirm::firstCode},
        {"upper case, the first mail's code", QStringLiteral("desk2@example.com"), QStringLiteral("DESK2@Example.COM"),
         Second::signUp, Confirm::firstCode},
        {"Kelvin sign, the first mail's code", QStringLiteral("kdesk3@example.com"),
         QStringLiteral("\u212Adesk3@example.com"), Second::signUp, Confirm::firstCode},
        {"upper case, the second mail's code", QStringLiteral("desk4@example.com"), QStringLiteral("DESK4@example.com"),
         Second::signUp, Confirm::secondCode},
        {"upper case, the first mail's PKCE link", QStringLiteral("desk5@example.com"),
         QStringLiteral("DESK5@example.com"), Second::signUp, Confirm::firstLink},
        {"asked again, the first mail's code", QStringLiteral("desk6@example.com"), QStringLiteral("desk6@example.com"),
         Second::resend, Confirm::firstCode},
        {"asked again, the first mail's PKCE link", QStringLiteral("desk7@example.com"),
         QStringLiteral("desk7@example.com"), Second::resend, Confirm::firstLink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply first = signUpAs(c.owner, QStringLiteral("first secret"), QStringLiteral("Owner"), ownersChallenge);
        ASSERT_EQ(first.status, 200) << first.body.constData();
        const QString ownerId = first.object().value(QStringLiteral("id")).toString();
        // The outbox grows from row to row, so the last entry right after the request is this
        // row's. It is copied because the second mail becomes the last entry soon after.
        const OutboxMail mail1 = m_service->outbox().back();

        // With the further minute added below, the first mail is 121 seconds old when it is used
        // and the second 60. Both are far inside the hour a code lives, so a refusal in this row
        // can't come from expiry.
        now = now.addSecs(61);
        time.setNow(now);
        if (c.second == Second::signUp) {
            const Reply second =
                signUpAs(c.secondSpelling, QStringLiteral("second secret"), QStringLiteral("Other"), othersChallenge);
            ASSERT_EQ(second.status, 200) << second.body.constData();
            // A fresh id in the answer keeps the second caller from learning the id of the account
            // that is already waiting. The name is searched for in the raw body, so it counts
            // wherever it might appear.
            EXPECT_NE(second.object().value(QStringLiteral("id")).toString(), ownerId);
            EXPECT_FALSE(second.body.contains("Owner")) << second.body.constData();
            EXPECT_FALSE(second.object().contains(QStringLiteral("access_token")));
        } else {
            // This request carries no challenge. The row that resends and then opens the first
            // mail's link shows that asking again leaves the first sign-up's PKCE binding alone.
            const Reply resent = client().post(
                QStringLiteral("/auth/v1/resend"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), c.owner}});
            ASSERT_EQ(resent.status, 200) << resent.body.constData();
        }
        const OutboxMail mail2 = m_service->outbox().back();
        // If the codes were equal, confirming with one of them would not show which mail was
        // accepted, and the check that the other one is dead would mean nothing. So the row stops
        // here.
        ASSERT_NE(mail2.code, mail1.code);
        // The mail goes to the address as first registered, even in the rows where the second
        // request spelled it differently.
        EXPECT_EQ(mail2.to, c.owner);
        EXPECT_EQ(mail2.kind, u"signup");

        now = now.addSecs(60);
        time.setNow(now);
        // The two code cases mirror each other: whichever mail confirms, the other one's code must
        // be refused afterwards. Without that, a code would still sign somebody in to an account
        // that is already confirmed.
        switch (c.confirm) {
        case Confirm::firstCode: {
            const Reply confirmed = verifyCode(c.owner, mail1.code);
            ASSERT_EQ(confirmed.status, 200) << confirmed.body.constData();
            EXPECT_EQ(errorCode(verifyCode(c.owner, mail2.code)), u"otp_expired") << "confirmed: the rest die";
            break;
        }
        case Confirm::secondCode: {
            const Reply confirmed = verifyCode(c.owner, mail2.code);
            ASSERT_EQ(confirmed.status, 200) << confirmed.body.constData();
            EXPECT_EQ(errorCode(verifyCode(c.owner, mail1.code)), u"otp_expired") << "confirmed: the rest die";
            break;
        }
        case Confirm::firstLink: {
            const Reply session = openLink(mail1);
            ASSERT_EQ(session.status, 200) << session.body.constData();
            break;
        }
        }
        // Whatever the second request did, the account has to be the first caller's: their
        // password signs in, the id equals the one from the first answer, and the name is still
        // theirs. The second password must fail, so it was not stored in place of the first or
        // beside it.
        const Reply owners = signIn(c.owner, QStringLiteral("first secret"));
        ASSERT_EQ(owners.status, 200) << owners.body.constData();
        const QJsonObject user = owners.object().value(QStringLiteral("user")).toObject();
        EXPECT_EQ(user.value(QStringLiteral("id")).toString(), ownerId);
        EXPECT_EQ(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("name")).toString(),
                  u"Owner");
        EXPECT_EQ(errorCode(signIn(c.owner, QStringLiteral("second secret"))), u"invalid_credentials");
    }

    // Each mail's code lives its own hour: past the first's, it is refused while the second's still confirms.
    const QString owner = QStringLiteral("desk8@example.com");
    signUpAs(owner, QStringLiteral("first secret"), QStringLiteral("Owner"), ownersChallenge);
    const OutboxMail mail1 = m_service->outbox().back();
    now = now.addSecs(61);
    time.setNow(now);
    signUpAs(owner.toUpper(), QStringLiteral("second secret"), QStringLiteral("Other"), othersChallenge);
    const OutboxMail mail2 = m_service->outbox().back();
    ASSERT_NE(mail2.code, mail1.code);
    // Puts the second mail at 3570 seconds, 30 short of its hour, and the first at 61 + 3570 =
    // 3631, which is 31 past. Were the two codes to share one expiry time, one of the two checks
    // below would fail.
    now = now.addSecs(3600 - 30);
    time.setNow(now);
    EXPECT_EQ(errorCode(verifyCode(owner, mail1.code)), u"otp_expired");
    EXPECT_EQ(verifyCode(owner, mail2.code).status, 200);
    EXPECT_EQ(signIn(owner, QStringLiteral("first secret")).status, 200);
}

// Fixes one address for the whole reset flow. A test has to sign that address up first, as an
// unknown one is answered the same way but gets no mail. The base options apply, including the
// interval between mails.
class ResetTest : public ServiceTest
{
protected:
    // Asks for a reset and returns the code of the newest mail, or an empty string when nothing
    // has been mailed. It expects success, so a test that wants a refusal has to send the request
    // itself.
    QString requestReset(const QJsonObject &extra = {})
    {
        QJsonObject body{{QStringLiteral("email"), QStringLiteral("reset@example.com")}};
        // insert replaces an existing key, so an entry in `extra` may also override the default
        // address. The PKCE test uses it to add its challenge.
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            body.insert(it.key(), it.value());
        }
        const Reply reply = client().post(
            QStringLiteral("/auth/v1/recover?redirect_to=brevanti%3A%2F%2Freset-password"), body, Versioned);
        // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so
        // can't be used in one that returns a string.
        EXPECT_EQ(reply.status, 200) << reply.body.constData();
        EXPECT_EQ(reply.object(), QJsonObject());
        // back() on an empty list is undefined behaviour, hence the check. Callers that compare
        // the code's length notice the empty string.
        return m_service->outbox().isEmpty() ? QString() : m_service->outbox().back().code;
    }

    // Returns the whole reply, because callers look for success as well as for particular
    // refusals. The version header is included so that errorCode works on it.
    Reply verifyCode(const QString &code)
    {
        return client().post(QStringLiteral("/auth/v1/verify"),
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("recovery")},
                                         {QStringLiteral("email"), QStringLiteral("reset@example.com")},
                                         {QStringLiteral("token"), code}},
                             Versioned);
    }
};

TEST_F(ResetTest, CodeSignsInAndUnknownAddressesLearnNothing)
{
    signUp(QStringLiteral("reset@example.com"));
    // An address without an account gets the same 200 as a known one; the difference shows in the
    // outbox alone. The sign-up before it sent no mail either, so the outbox is still empty at
    // this point.
    const Reply unknown = client().post(QStringLiteral("/auth/v1/recover"),
                                        QJsonObject{{QStringLiteral("email"), QStringLiteral("ghost@example.com")}});
    EXPECT_EQ(unknown.status, 200);
    EXPECT_TRUE(m_service->outbox().isEmpty());

    const QString code = requestReset();
    // Also catches the empty string that requestReset returns when no mail went out.
    ASSERT_EQ(code.size(), 8);
    EXPECT_EQ(m_service->outbox().back().kind, u"recovery");
    const Reply session = verifyCode(code);
    ASSERT_EQ(session.status, 200) << session.body.constData();
    EXPECT_FALSE(session.object().value(QStringLiteral("access_token")).toString().isEmpty());
}

TEST_F(ResetTest, SecondMailWithinTheIntervalIsRateLimited)
{
    signUp(QStringLiteral("reset@example.com"));
    requestReset();
    // Sent directly, since requestReset would record a failure for any status other than 200. The
    // clock is not moved, so the second request follows the first at once.
    const Reply again =
        client().post(QStringLiteral("/auth/v1/recover"),
                      QJsonObject{{QStringLiteral("email"), QStringLiteral("reset@example.com")}}, Versioned);
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(errorCode(again), u"over_email_send_rate_limit");
    EXPECT_TRUE(again.object().value(QStringLiteral("message")).toString().contains(QStringLiteral("seconds")));
    // The refused request must not have mailed anything before it was turned down.
    EXPECT_EQ(m_service->outbox().size(), 1);
}

TEST_F(ResetTest, WrongCodesKillTheCodeAndExpiredCodesFail)
{
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    signUp(QStringLiteral("reset@example.com"));
    const QString code = requestReset();
    // The real code is random and could itself be all zeros. Picking the other string in that case
    // guarantees that the five tries below are truly wrong.
    const QString wrong = code == u"00000000" ? QStringLiteral("11111111") : QStringLiteral("00000000");
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(errorCode(verifyCode(wrong)), u"otp_expired");
    }
    // Wrong, used up and expired codes share one error name, so the tries themselves can't show
    // when the code dies. Sending the right code afterwards does: it would have succeeded had the
    // five failures not been counted.
    EXPECT_EQ(errorCode(verifyCode(code)), u"otp_expired") << "the code must die after five wrong tries";

    // Five minutes later the interval between mails has passed, so requestReset gets its 200
    // again, and a new code starts with no failures against it.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc()));
    const QString fresh = requestReset();
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 6), QTimeZone::utc())); // past the hour a code lives
    // The code was mailed at 09:05 and is now 61 minutes old, 3660 seconds against a life of 3600.
    // No wrong try was made on it, so only its age can be the reason for the refusal.
    const Reply late = verifyCode(fresh);
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(errorCode(late), u"otp_expired");
}

TEST_F(ResetTest, PkceLinkRedirectsWithACodeThatOnlyTheVerifierRedeems)
{
    signUp(QStringLiteral("reset@example.com"));
    // 56 letters followed by 56 hex digits give 112 characters, within the 43 to 128 that PKCE
    // allows.
    const QString verifier =
        QString(56, u'v') + QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef01234567");
    const QString challenge =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    requestReset(QJsonObject{{QStringLiteral("code_challenge"), challenge},
                             {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}});
    const QUrl link(m_service->outbox().back().link);
    // The prefix sets the token of a PKCE link apart from a plain one. Opening such a link must
    // bring back a code to exchange and not a finished session.
    EXPECT_TRUE(QUrlQuery(link).queryItemValue(QStringLiteral("token")).startsWith(QStringLiteral("pkce_")));

    // Opens the link without a gateway key, as a mail program or browser would. Only the exchange
    // further down goes through the app's own client.
    Client browser(m_service->url(), QString());
    const Reply opened = browser.get(link.path() + u'?' + link.query(QUrl::FullyEncoded));
    ASSERT_EQ(opened.status, 303) << opened.body.constData();
    const QUrl location(QString::fromUtf8(opened.header("Location")));
    // In a custom-scheme address the part after the two slashes is parsed as the host, so the
    // app's page name is found there and not in the path.
    EXPECT_EQ(location.scheme(), u"brevanti");
    EXPECT_EQ(location.host(), u"reset-password");
    const QString authCode = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
    ASSERT_FALSE(authCode.isEmpty());

    const auto exchange = [&](const QString &codeVerifier) {
        return client().post(
            QStringLiteral("/auth/v1/token?grant_type=pkce"),
            QJsonObject{{QStringLiteral("auth_code"), authCode}, {QStringLiteral("code_verifier"), codeVerifier}},
            Versioned);
    };
    // At 113 characters the altered verifier still has a valid length, so it is refused for not
    // matching the challenge. It is tried first on purpose: the failure must not use up the auth
    // code, or the exchange after it would fail too.
    EXPECT_EQ(errorCode(exchange(verifier + u'x')), u"bad_code_verifier");
    const Reply session = exchange(verifier);
    ASSERT_EQ(session.status, 200) << session.body.constData();
    EXPECT_FALSE(session.object().value(QStringLiteral("access_token")).toString().isEmpty());
    EXPECT_EQ(errorCode(exchange(verifier)), u"flow_state_not_found") << "an auth code is single-use";
}

TEST_F(AuthTest, MailedSignInCodeAndAddressChange)
{
    const User user = signUp(QStringLiteral("magic@example.com"));
    // With `create_user` false an address without an account is refused openly, unlike a reset
    // request, which answers 200 for it. No account and no mail may come of it.
    const Reply closed = client().post(QStringLiteral("/auth/v1/otp"),
                                       QJsonObject{{QStringLiteral("email"), QStringLiteral("stranger@example.com")},
                                                   {QStringLiteral("create_user"), false}},
                                       Versioned);
    EXPECT_EQ(closed.status, 422);
    EXPECT_EQ(errorCode(closed), u"otp_disabled");

    ASSERT_EQ(client()
                  .post(QStringLiteral("/auth/v1/otp"),
                        QJsonObject{{QStringLiteral("email"), user.email}, {QStringLiteral("create_user"), true}})
                  .status,
              200);
    // Exactly one mail also shows that neither the sign-up nor the refused request sent one.
    ASSERT_EQ(m_service->outbox().size(), 1);
    EXPECT_EQ(m_service->outbox().back().kind, u"magiclink");
    // The type in the request is "email" although the mail's kind is "magiclink"; the two names
    // are not interchangeable.
    const Reply signedIn = client().post(QStringLiteral("/auth/v1/verify"),
                                         QJsonObject{{QStringLiteral("type"), QStringLiteral("email")},
                                                     {QStringLiteral("email"), user.email},
                                                     {QStringLiteral("token"), m_service->outbox().back().code}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body.constData();

    // A new address takes effect only once the code mailed to it comes back.
    Client me = clientFor(user);
    const Reply requested =
        me.send("PUT", QStringLiteral("/auth/v1/user"),
                toBytes(QJsonObject{{QStringLiteral("email"), QStringLiteral("moved@example.com")}}));
    ASSERT_EQ(requested.status, 200) << requested.body.constData();
    // Until the change is confirmed the account keeps its old address in `email`, and the wanted
    // one waits in `new_email`.
    EXPECT_EQ(requested.object().value(QStringLiteral("email")).toString(), user.email);
    EXPECT_EQ(requested.object().value(QStringLiteral("new_email")).toString(), u"moved@example.com");
    const OutboxMail change = m_service->outbox().back();
    EXPECT_EQ(change.to, u"moved@example.com");
    EXPECT_EQ(change.kind, u"email_change");
    // Sent without the user's token. The code went to the new address, so the code together with
    // that address is proof enough, and the change can be confirmed from a device that isn't
    // signed in.
    const Reply confirmed = client().post(QStringLiteral("/auth/v1/verify"),
                                          QJsonObject{{QStringLiteral("type"), QStringLiteral("email_change")},
                                                      {QStringLiteral("email"), QStringLiteral("moved@example.com")},
                                                      {QStringLiteral("token"), change.code}});
    ASSERT_EQ(confirmed.status, 200) << confirmed.body.constData();
    EXPECT_EQ(confirmed.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
              u"moved@example.com");
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=password"),
                        credentials(QStringLiteral("moved@example.com"), user.password))
                  .status,
              200);
}

TEST_F(AuthTest, PasswordUpdate)
{
    const User user = signUp(QStringLiteral("p@example.com"), QStringLiteral("old password"));
    Client me = clientFor(user);
    // Goes through the signed-in client, and with the version header, so the two refusals can be
    // told apart by name. They come first and must leave the old password in place, or the second
    // of them would not be reported as the same password.
    const auto update = [&](const QString &password) {
        return me.send("PUT", QStringLiteral("/auth/v1/user"),
                       toBytes(QJsonObject{{QStringLiteral("password"), password}}), Versioned);
    };
    EXPECT_EQ(errorCode(update(QStringLiteral("tiny"))), u"weak_password");
    EXPECT_EQ(errorCode(update(QStringLiteral("old password"))), u"same_password");
    const Reply changed = update(QStringLiteral("new password"));
    ASSERT_EQ(changed.status, 200) << changed.body.constData();
    EXPECT_EQ(changed.object().value(QStringLiteral("id")).toString(), user.id);

    const auto signIn = [&](const QString &password) {
        return client()
            .post(QStringLiteral("/auth/v1/token?grant_type=password"), credentials(user.email, password))
            .status;
    };
    // Both passwords are tried, because the new one working would not show by itself that the old
    // one had stopped.
    EXPECT_EQ(signIn(QStringLiteral("old password")), 400);
    EXPECT_EQ(signIn(QStringLiteral("new password")), 200);
    // client() carries the gateway key but no user token, which shows that the key alone does not
    // entitle a caller to change an account.
    EXPECT_EQ(client()
                  .send("PUT", QStringLiteral("/auth/v1/user"),
                        toBytes(QJsonObject{{QStringLiteral("password"), QStringLiteral("x password")}}))
                  .status,
              401)
        << "updating needs a signed-in user";
}

TEST_F(AuthTest, SignOutLocalEndsOnlyThatSession)
{
    const User user = signUp(QStringLiteral("out@example.com"));
    // A second session of the same account, opened by password. It is what the local sign-out must
    // leave running.
    const Reply other =
        client().post(QStringLiteral("/auth/v1/token?grant_type=password"), credentials(user.email, user.password));
    Client second = client();
    second.setToken(other.object().value(QStringLiteral("access_token")).toString());

    Client first = clientFor(user);
    EXPECT_EQ(first.post(QStringLiteral("/auth/v1/logout?scope=local"), QJsonObject()).status, 204);
    // The first session's token has not expired, so these refusals come from the session's end.
    // The auth path answers 403 and the data path 401 for the same token; a client has to treat
    // both as signed out. Its refresh token is refused as well, so the session can't be revived.
    EXPECT_EQ(first.get(QStringLiteral("/auth/v1/user"), Versioned).status, 403);
    EXPECT_EQ(first.get(QStringLiteral("/rest/v1/tasks")).status, 401) << "an ended session reads no rows";
    EXPECT_EQ(client()
                  .post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                        QJsonObject{{QStringLiteral("refresh_token"), user.refreshToken}})
                  .status,
              400);
    EXPECT_EQ(second.get(QStringLiteral("/auth/v1/user")).status, 200);
    EXPECT_EQ(second.get(QStringLiteral("/rest/v1/tasks")).status, 200);
}

TEST_F(AuthTest, ExpiredAndForgedAccessTokensAreRefused)
{
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates),
                           QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()));
    const User user = signUp(QStringLiteral("exp@example.com"));
    Client me = clientFor(user);
    // The unaltered token is shown to work first, so the refusals that follow are due to the edit
    // and to the clock, not to the token as issued.
    EXPECT_EQ(me.get(QStringLiteral("/rest/v1/tasks")).status, 200);

    // A token whose payload was edited (another user's id) no longer matches its signature.
    QStringList parts = user.accessToken.split(u'.');
    // An access token has three parts joined by dots: header, payload and signature. Index 1 is
    // the payload, JSON in URL-safe base64.
    QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    // Swaps the user's id for another of the same form. The payload stays well-formed JSON, so
    // only the signature can give the change away.
    payload.replace(user.id.toLatin1(), "00000000-0000-4000-8000-000000000000");
    // Encoded as token parts must be, URL-safe and without padding. Otherwise the token could be
    // refused for its form before its signature was looked at.
    parts[1] = QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    Client forged = client();
    forged.setToken(parts.join(u'.'));
    const Reply refused = forged.get(QStringLiteral("/rest/v1/tasks"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.object().value(QStringLiteral("code")).toString(), u"PGRST301");

    // The token was issued at 09:00:00 and lives 3600 seconds, so at 10:00:01 it is one second
    // past its end. The code expected here differs from the forged token's, so a client can tell
    // when a refresh is worth trying.
    time.setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 1), QTimeZone::utc()));
    const Reply expired = me.get(QStringLiteral("/rest/v1/tasks"));
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.object().value(QStringLiteral("code")).toString(), u"PGRST303");
    EXPECT_TRUE(expired.header("WWW-Authenticate").contains("JWT expired"));
}

// A password sign-in as a raw request from `from`; the answer goes to `done`.
void signInFrom(const Service &service, const QHostAddress &from, const QString &email, const QString &password,
                std::function<void(Reply)> done)
{
    // Written as a raw request so that the source address can be chosen, which the limits below
    // count by. The gateway key and the version header therefore have to be added by hand; without
    // the latter errorCode would find a number.
    rawRequestAsync(service.url(), from,
                    "POST /auth/v1/token?grant_type=password HTTP/1.1\r\napikey: " + service.publishableKey().toUtf8() +
                        "\r\nContent-Type: application/json\r\nX-Supabase-Api-Version: 2024-01-01",
                    toBytes(credentials(email, password)), std::move(done));
}

// The blocking form of the function above, for tests that take one answer at a time. If nothing
// arrives within 20 seconds it records a failure and returns an empty Reply, so the caller's
// checks fail too instead of the test hanging.
Reply signInFrom(const Service &service, const QHostAddress &from, const QString &email, const QString &password)
{
    // An optional tells "no answer yet" apart from an answer with default values.
    std::optional<Reply> result;
    signInFrom(service, from, email, password, [&](Reply reply) { result = std::move(reply); });
    EXPECT_TRUE(tandro::test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    return result.value_or(Reply());
}

TEST_F(AuthTest, PasswordGuessingIsBrakedWithoutLockingTheOwnerOut)
{
    // Kept in a variable because the end of the brake is worked out from it. The clock stays here
    // during all the guesses, so none of them ages out between the steps.
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), start);
    const User owner = signUp(QStringLiteral("owner@example.com")); // signs up from 127.0.0.1
    const QHostAddress owners(QStringLiteral("127.0.0.1"));
    const QHostAddress attackers(QStringLiteral("127.0.0.2"));

    // Five wrong guesses from one address are answered as such; then that address waits, whatever it sends, so
    // the brake is no oracle for the right password.
    for (int i = 0; i < 5; ++i) {
        const Reply guess = signInFrom(*m_service, attackers, owner.email, QStringLiteral("guess %1").arg(i));
        EXPECT_EQ(guess.status, 400);
        EXPECT_EQ(errorCode(guess), u"invalid_credentials");
    }
    // The second entry is the right password. It must get the same 429 as another wrong guess,
    // otherwise the answer would reveal it even while the address is held back.
    for (const QString &password : {QStringLiteral("guess 5"), owner.password}) {
        const Reply braked = signInFrom(*m_service, attackers, owner.email, password);
        EXPECT_EQ(braked.status, 429) << braked.body.constData();
        EXPECT_EQ(errorCode(braked), u"over_request_rate_limit");
        const QString message = braked.object().value(QStringLiteral("message")).toString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("seconds."))) << message.toStdString();
        EXPECT_GT(braked.header("Retry-After").toInt(), 0);
    }
    // The owner, on their own address, is not held back by someone else's guesses.
    EXPECT_EQ(signInFrom(*m_service, owners, owner.email, owner.password).status, 200);

    // Guessing across many accounts from one address: after 30 failures that address waits for any account it
    // has never signed in to, while the owner's address still signs in to new accounts.
    for (int i = 0; i < 25; ++i) {
        // With the five guesses above these 25 failures make 30, each of them for a different
        // account, so no single account reaches its own limit. The two braked tries must not be
        // counted, or the last of these would already be answered with 429.
        const Reply spray =
            signInFrom(*m_service, attackers, QStringLiteral("user%1@example.com").arg(i), QStringLiteral("123456"));
        EXPECT_EQ(spray.status, 400) << i;
    }
    EXPECT_EQ(signInFrom(*m_service, attackers, QStringLiteral("other@example.com"), QStringLiteral("123456")).status,
              429);
    // This account is new to both addresses, so no earlier sign-in speaks for it. Signing in from
    // the owner's address shows that the count belongs to the guessing address and not to the
    // service as a whole.
    const User newcomer = signUp(QStringLiteral("newcomer@example.com"));
    EXPECT_EQ(signInFrom(*m_service, owners, newcomer.email, newcomer.password).status, 200);

    // The brake is short: five minutes after the guesses, the address may try again.
    time.setNow(start.addSecs(5 * 60 + 1));
    // 301 seconds after the guesses the same address gets a normal answer, and with the right
    // password that is a session.
    EXPECT_EQ(signInFrom(*m_service, attackers, owner.email, owner.password).status, 200);
}

// Runs with the costlier password hash, because these tests are about how long hashing takes and
// what else can be served in the meantime.
class ProductionHashingTest : public ServiceTest
{
protected:
    ServiceOptions options() const override
    {
        ServiceOptions o = ServiceTest::options();
        o.passwordHashCost = PasswordHashCost::interactive;
        return o;
    }
};

TEST_F(ProductionHashingTest, SignInsHashOffTheWorkerAndAFullPoolAnswers429)
{
    // Two accounts, so that the read comes from a user who has no part in the sign-ins.
    const User reader = signUp(QStringLiteral("reader@example.com"));
    const User busy = signUp(QStringLiteral("busy@example.com"));
    const QHostAddress local(QStringLiteral("127.0.0.1"));

    // Eight sign-ins at production cost, then another user's read: the read doesn't wait for the hashing.
    constexpr int SignIns = 8;
    int signedIn = 0;
    // Minus one means that the read has not been answered yet. Zero can't serve for that, since it
    // is a proper result: no sign-in had finished by then.
    int signedInBeforeRead = -1;
    for (int i = 0; i < SignIns; ++i) {
        signInFrom(*m_service, local, busy.email, busy.password, [&](const Reply &reply) {
            EXPECT_EQ(reply.status, 200) << reply.body.constData();
            ++signedIn;
        });
    }
    const Client readerClient = clientFor(reader);
    readerClient.sendAsync("GET", QStringLiteral("/rest/v1/tasks"), QByteArray(), {}, [&](const Reply &reply) {
        EXPECT_EQ(reply.status, 200);
        // Notes how many sign-ins were done at the moment the read came back; that number is the
        // measure of whether it had to wait.
        signedInBeforeRead = signedIn;
    });
    // Waits for the read and for all eight sign-ins. The callbacks write to local variables by
    // reference, so the test must not move on while answers are still due.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return signedIn == SignIns && signedInBeforeRead >= 0; },
                                        std::chrono::seconds(60)));
    // The read was sent last, so had it queued behind the hashing this would be near 8. Fewer than
    // 4 is demanded and not 0, because a quick machine may finish a few sign-ins first.
    EXPECT_LT(signedInBeforeRead, SignIns / 2) << "the read waited for the sign-ins' hashing";

    // More sign-ins at once than the pool takes: the surplus is refused at once, the rest sign in.
    constexpr int Flood = 40;
    int ok = 0;
    int refused = 0;
    for (int i = 0; i < Flood; ++i) {
        // The password is correct each time, so anything but a 200 can only mean that there was no
        // room. Such an answer has to be a 429 with the rate-limit name, not a dropped connection
        // or a server error.
        signInFrom(*m_service, local, busy.email, busy.password, [&](const Reply &reply) {
            if (reply.status == 200) {
                ++ok;
            } else {
                EXPECT_EQ(reply.status, 429) << reply.body.constData();
                EXPECT_EQ(errorCode(reply), u"over_request_rate_limit");
                ++refused;
            }
        });
    }
    // Each request has to be answered one way or the other. How the 40 divide depends on the speed
    // of the machine, so the checks below ask only that both outcomes occur.
    ASSERT_TRUE(tandro::test::waitUntil([&] { return ok + refused == Flood; }, std::chrono::seconds(120)));
    EXPECT_GT(refused, 0);
    EXPECT_GT(ok, 0);
}

TEST_F(AuthTest, VerifyRedirectsOnlyToWellFormedAllowedTargets)
{
    // A refused target is replaced by the service's own address. The trailing slash is stripped
    // because the expected Location continues directly with "#".
    const QByteArray fallback = m_service->url().toString(QUrl::StripTrailingSlash).toUtf8();
    struct Case
    {
        const char *name;
        QByteArray redirect; // as it appears in the query, percent-encoded
        QByteArray location; // how the Location header must start
    };
    // The token is invalid in each row, so each answer is an error redirect with its details after
    // "#". Expecting that sign straight after the target shows that nothing else of the requested
    // value was carried over.
    const Case cases[] = {
        {"allowed", "brevanti%3A%2F%2Freset-password", "brevanti://reset-password#"},
        {"line break", "brevanti%3A%2F%2Freset-password%0D%0ASet-Cookie%3A%20sid%3D1", fallback + '#'},
        {"bare carriage return", "brevanti%3A%2F%2Fx%0DSet-Cookie%3A%20sid%3D1", fallback + '#'},
        {"space", "brevanti%3A%2F%2Freset%20password", fallback + '#'},
        {"elsewhere", "https%3A%2F%2Fevil.example%2F", fallback + '#'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Sent as raw text, so the percent-encoded bytes reach the service exactly as the table
        // has them, without a URL class normalising them on the way.
        const Reply reply =
            rawRequest(m_service->url(),
                       "GET /auth/v1/verify?token=nothing&type=recovery&redirect_to=" + c.redirect + " HTTP/1.1");
        EXPECT_EQ(reply.status, 303);
        EXPECT_TRUE(reply.header("Location").startsWith(c.location)) << reply.header("Location").constData();
        EXPECT_TRUE(reply.header("Set-Cookie").isEmpty());
        // Looks at the whole header list, since a decoded line break would do its harm in
        // whichever header repeated the value. The absent Set-Cookie above shows that no extra
        // header was started.
        for (const auto &[name, value] : reply.headers) {
            EXPECT_FALSE(value.contains('\r') || value.contains('\n'));
        }
    }
}

TEST_F(AuthTest, AddressChangeToAnAddressTakenMeanwhileIsRefused)
{
    const User mover = signUp(QStringLiteral("mover@example.com"));
    // The wanted address is still free at this moment, so the request is accepted and its code
    // mailed. The clash arises only afterwards.
    ASSERT_EQ(clientFor(mover)
                  .send("PUT", QStringLiteral("/auth/v1/user"),
                        toBytes(QJsonObject{{QStringLiteral("email"), QStringLiteral("wanted@example.com")}}))
                  .status,
              200);
    // Read right after the request, while the change mail is certainly the newest one.
    const QString code = m_service->outbox().back().code;
    const User taker = signUp(QStringLiteral("wanted@example.com"));

    // The code is correct and fresh, so the refusal is due to the address alone. Whether it is
    // free has to be checked again at confirmation, because the check made at the request may be
    // out of date by then.
    const Reply confirmed = client().post(QStringLiteral("/auth/v1/verify"),
                                          QJsonObject{{QStringLiteral("type"), QStringLiteral("email_change")},
                                                      {QStringLiteral("email"), QStringLiteral("wanted@example.com")},
                                                      {QStringLiteral("token"), code}},
                                          Versioned);
    EXPECT_EQ(confirmed.status, 422) << confirmed.body.constData();
    EXPECT_EQ(errorCode(confirmed), u"email_exists");
    // Nothing moved: both accounts keep their addresses, and the pending change is gone.
    const QJsonObject me = clientFor(mover).get(QStringLiteral("/auth/v1/user")).object();
    // The mover's session goes on working and shows the old address. That `new_email` is absent
    // means the refused change was dropped and can't be completed later with the same code.
    EXPECT_EQ(me.value(QStringLiteral("email")).toString(), mover.email);
    EXPECT_FALSE(me.contains(QStringLiteral("new_email")));
    EXPECT_EQ(signInFrom(*m_service, QHostAddress(QStringLiteral("127.0.0.1")), taker.email, taker.password).status,
              200);
}

} // namespace
} // namespace tandro::service::test
