// The support form's table over loopback: anyone may write a message, a signed-in user only under their own id; a
// message is trimmed and counted as the form counts it (characters as a reader sees them), and one address gets ten
// rows per ten minutes.
#include "ServiceTestSupport.h"

#include "platform/TimeContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

const QString Table = QStringLiteral("/rest/v1/support_requests");

QJsonObject request(const QString &message)
{
    return QJsonObject{{QStringLiteral("email"), QStringLiteral("visitor@example.com")},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("source"), QStringLiteral("mac")},
                       {QStringLiteral("app_version"), QStringLiteral("0.1.0 (1)")}};
}

// `count` emoji, each one character to a reader and two UTF-16 units, with a mixed family (one character, eleven
// units) among them.
QString emoji(int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += i % 100 == 0 ? QStringLiteral("👩‍👩‍👧‍👦") : QStringLiteral("😀");
    }
    return text;
}

class SupportRequestsTest : public ServiceTest
{};

TEST_F(SupportRequestsTest, AnyoneWritesButOnlyUnderTheirOwnId)
{
    const User ada = signUp(QStringLiteral("ada@example.com"));
    const User bob = signUp(QStringLiteral("bob@example.com"));
    EXPECT_EQ(client().post(Table, request(QStringLiteral("Signed out."))).status, 201);

    QJsonObject own = request(QStringLiteral("Signed in."));
    own.insert(QStringLiteral("user_id"), ada.id);
    EXPECT_EQ(clientFor(ada).post(Table, own).status, 201);
    // Another user's id, signed in or not, is refused.
    EXPECT_EQ(clientFor(bob).post(Table, own).status, 403);
    EXPECT_EQ(client().post(Table, own).status, 401);
}

TEST_F(SupportRequestsTest, AMessageCountsCharactersAsTheFormDoes)
{
    const User ada = signUp(QStringLiteral("ada@example.com"));
    struct Case
    {
        const char *name;
        QString message;
        int status;
    };
    const Case cases[] = {
        {"5,000 emoji with a family among them", emoji(5000), 201},
        {"5,000 emoji inside blanks and line breaks",
         QStringLiteral(" \n\t") + emoji(5000) + QStringLiteral("\u2028 \r\n"), 201},
        {"5,000 families, eleven units each", QStringLiteral("👩‍👩‍👧‍👦").repeated(5000), 201},
        {"5,001 emoji", emoji(5001), 400},
        {"blanks and line breaks only", QStringLiteral(" \n\u00a0\u2029 "), 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = clientFor(ada).post(Table, request(c.message));
        EXPECT_EQ(reply.status, c.status) << reply.body.left(200).constData();
    }
}

TEST_F(SupportRequestsTest, TheEleventhRowInTenMinutesFromOneAddressIsRefused)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    ScopedTimeContext time("UTC", QLocale(QLocale::English, QLocale::UnitedStates), start);
    const Client anonymous = client();
    for (int row = 1; row <= 10; ++row) {
        ASSERT_EQ(anonymous.post(Table, request(QStringLiteral("Message %1.").arg(row))).status, 201) << row;
    }
    EXPECT_EQ(anonymous.post(Table, request(QStringLiteral("Message 11."))).status, 429);
    time.setNow(start.addSecs(10 * 60 + 1));
    EXPECT_EQ(anonymous.post(Table, request(QStringLiteral("Message 11."))).status, 201);
}

} // namespace
} // namespace tandro::service::test
