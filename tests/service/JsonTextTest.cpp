// The service's text in and out: UTF-8 decoded as it stands, and JSON that Qt's reader (the app's, the service's
// own) reads back as it was written.
#include "service/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tandro::service::test {
namespace {

// Qt's reader drops a U+FEFF written as raw bytes at the start of a string (and so would the app); both writers
// spell it as an escape, so texts that start with one, or two, read back whole, in keys as in values.
TEST(JsonTextTest, WrittenTextsReadBackWholeWhereverAByteOrderMarkStands)
{
    const QString mark(QChar(0xFEFF));
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"plain", QStringLiteral("Offline mode")},
        {"leading mark", mark + QStringLiteral("Offline mode")},
        {"two leading marks", mark + mark + QStringLiteral("Offline mode")},
        {"mark alone", mark},
        {"mark inside and at the end", QStringLiteral("Off") + mark + QStringLiteral("line") + mark},
        {"other characters of the same lead byte", QStringLiteral("\uFF21\uFFFD\uF8FF")},
        {"quotes and controls", mark + QStringLiteral("\"a\"\\\n\t\u0001")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray document = compactJson(QJsonDocument(QJsonObject{{c.text, QJsonArray{c.text}}}));
        const QJsonObject read = QJsonDocument::fromJson(document).object();
        ASSERT_EQ(read.keys(), QStringList{c.text}) << document.constData();
        EXPECT_EQ(read.value(c.text).toArray().first().toString(), c.text);

        JsonBuffer buffer;
        appendJsonString(buffer, c.text.toUtf8());
        const QByteArray written = "[" + buffer.take() + "]";
        EXPECT_EQ(QJsonDocument::fromJson(written).array().first().toString(), c.text) << written.constData();

        EXPECT_EQ(textFromUtf8(c.text.toUtf8()), c.text);
    }
}

} // namespace
} // namespace tandro::service::test
