// Projects: strict decoding, the display colour of any stored word, and the patch body.
#include "model/Project.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

// Decodes, re-encodes and compares projects, starting from one JSON row that holds the seven keys
// a project needs and one it doesn't know. Each failure case takes this row through rowWith and
// spoils a single key, so a throw can only come from that key. The colour travels as a plain word,
// and only displayColor() turns it into a ProjectColor.
constexpr const char *CompleteProjectRow = R"({"id":"aaaaaaaa-0000-4000-8000-000000000001","name":"Home","color":"teal",
    "position":2.5,"user_id":"bbbbbbbb-0000-4000-8000-000000000002","created_at":"2025-03-01 10:00:00.123456+00",
    "updated_at":"2025-03-02T10:00:00Z","extra":true})";

// Parses the row anew on each call, so no case sees a change made by another.
QJsonObject rowWith(const char *key, const QJsonValue &value)
{
    return test::withKey(test::object(CompleteProjectRow), key, value);
}

TEST(ProjectJson, DecodesACompleteRowAndRoundTrips)
{
    const Project project = Project::fromJson(test::object(CompleteProjectRow));
    EXPECT_EQ(project.id, QUuid(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")));
    EXPECT_EQ(project.name, QStringLiteral("Home"));
    EXPECT_EQ(project.color, QStringLiteral("teal"));
    EXPECT_EQ(project.position, 2.5);
    // The row has a space for the T, six decimals and a bare +00 offset. QDateTime holds
    // milliseconds, so .123456 comes back as .123.
    EXPECT_EQ(project.createdAt, test::utc("2025-03-01T10:00:00.123Z"));

    const QJsonObject json = project.toJson();
    // QString compares case-sensitively: ids are written in upper case without braces, though the
    // row had lower case.
    EXPECT_EQ(json.value(QLatin1String("id")).toString(), QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
    EXPECT_EQ(json.value(QLatin1String("created_at")).toString(), QStringLiteral("2025-03-01T10:00:00.123Z"));
    // The row's eight keys less "extra", which decoding drops.
    EXPECT_EQ(json.size(), 7);
    EXPECT_EQ(Project::fromJson(json), project);
}

TEST(ProjectJson, EveryKeyIsRequired)
{
    struct Case
    {
        const char *name;
        const char *key;
        QJsonValue value; // undefined: the key is removed
    };
    // Nothing is coerced or given a default: the text "2" does not become a number, null is not an
    // empty name, and a bare date is not midnight.
    const Case cases[] = {
        {"no position", "position", QJsonValue(QJsonValue::Undefined)},
        {"null name", "name", QJsonValue(QJsonValue::Null)},
        {"no colour", "color", QJsonValue(QJsonValue::Undefined)},
        {"position as text", "position", QStringLiteral("2")},
        {"malformed id", "id", QStringLiteral("project-1")},
        {"no owner", "user_id", QJsonValue(QJsonValue::Undefined)},
        {"date-only timestamp", "updated_at", QStringLiteral("2025-03-02")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Project::fromJson(rowWith(c.key, c.value)), DecodeError);
    }
}

TEST(ProjectColors, AnyWordDecodesAndUnknownWordsDrawGray)
{
    struct Case
    {
        const char *word;
        ProjectColor expected;
    };
    // Words match by exact case, so "Red" falls back to gray just as the empty and unknown words
    // do.
    const Case cases[] = {
        {"red", ProjectColor::red},  {"pink", ProjectColor::pink}, {"gray", ProjectColor::gray},
        {"Red", ProjectColor::gray}, {"", ProjectColor::gray},     {"magenta", ProjectColor::gray},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        const Project project = Project::fromJson(rowWith("color", QString::fromUtf8(c.word)));
        // The stored word survives even when it draws gray, so saving the project again would not
        // overwrite it.
        EXPECT_EQ(project.color, QString::fromUtf8(c.word));
        EXPECT_EQ(project.displayColor(), c.expected);
    }
}

TEST(ProjectJson, PatchAndEquality)
{
    const ProjectPatch patch{QStringLiteral("Home"), QStringLiteral("blue"), 3};
    EXPECT_EQ(patch.toJson(), test::object(R"({"name":"Home","color":"blue","position":3})"));

    const Project project = Project::fromJson(test::object(CompleteProjectRow));
    Project touched = project;
    // One millisecond is the smallest step QDateTime holds, and it is enough to make two projects
    // differ.
    touched.updatedAt = touched.updatedAt.addMSecs(1);
    EXPECT_NE(touched, project);
    Project negativeZero = project;
    negativeZero.position = -0.0;
    Project positiveZero = project;
    positiveZero.position = 0.0;
    EXPECT_EQ(negativeZero, positiveZero);
    // The two zeros compare equal but differ in their bits. Equal projects must hash alike, or a
    // QHash or QSet could keep both.
    EXPECT_EQ(qHash(negativeZero), qHash(positiveZero));
}

} // namespace
} // namespace tandro
