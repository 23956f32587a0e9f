// Run events: decoding, the final and unsuccessful questions, timeline sentences, and the lenient list reader.
#include "model/delegation/DelegationRunEvent.h"

#include "model/delegation/LenientList.h"
#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using test::object;
using Kind = DelegationRunEvent::Kind;

// Checks how run events are read from JSON, put into words and classed as final or unsuccessful,
// and how a list of them copes with bad elements. The tests build on one small event with its
// required keys, then add, remove or overwrite what the case needs. Strictness depends on the
// level: a single event with an unknown kind throws, while the list reader turns that same failure
// into a skipped element.
QJsonObject eventJson(const char *kind, const char *id = "0d9e2f6c-58f3-4a8b-9d62-1c7a3b5e4f10")
{
    QJsonObject json = object(R"({"dispatch_id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d",
                                  "created_at": "2026-03-01T09:30:00Z"})");
    json.insert(QLatin1StringView("id"), QString::fromUtf8(id));
    json.insert(QLatin1StringView("kind"), QString::fromUtf8(kind));
    return json;
}

TEST(DelegationRunEventJson, UnknownKindFailsWithItsSentence)
{
    // Written as try and catch because the kind, key and sentence of the error matter here, and
    // EXPECT_THROW would check just its type. Without the failure after the call, a decode that
    // succeeded would pass unnoticed.
    try {
        DelegationRunEvent::fromJson(eventJson("paused"));
        ADD_FAILURE() << "decoded";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.kind(), DecodeError::Kind::dataCorrupted);
        EXPECT_EQ(error.key(), QStringLiteral("kind"));
        EXPECT_EQ(error.message(), QStringLiteral("Unknown run event kind"));
    }
}

TEST(DelegationRunEventJson, RunnerIsReadLeniently)
{
    struct Case
    {
        const char *name;
        QJsonValue runner;
        std::optional<AIRunner> expected;
    };
    // An unknown word becomes no runner instead of an error, so an event that names a newer runner
    // can still be read. Matching is case-sensitive, so "Codex" counts as unknown.
    const Case cases[] = {
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
        {"unknown word", QStringLiteral("gemini"), std::nullopt},
        {"capitalised", QStringLiteral("Codex"), std::nullopt},
        {"codex", QStringLiteral("codex"), AIRunner::codex},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = eventJson("starting");
        json.insert(QLatin1StringView("runner"), c.runner);
        EXPECT_EQ(DelegationRunEvent::fromJson(json).runner, c.expected);
    }
    QJsonObject json = eventJson("starting");
    // The leniency covers words, not types: a number where text belongs still fails the event.
    json.insert(QLatin1StringView("runner"), 1);
    EXPECT_THROW(DelegationRunEvent::fromJson(json), DecodeError);
    json = eventJson("starting");
    // Starts again from a fresh event, so the bad runner from the step before cannot be the cause
    // of this failure.
    json.remove(QLatin1StringView("created_at"));
    EXPECT_THROW(DelegationRunEvent::fromJson(json), DecodeError);
}

TEST(DelegationRunEventJson, RoundTrips)
{
    QJsonObject json = eventJson("working");
    json.insert(QLatin1StringView("runner"), QStringLiteral("claude"));
    json.insert(QLatin1StringView("message"), QStringLiteral("Running the tests"));
    json.insert(QLatin1StringView("listener_id"), QStringLiteral("99999999-8888-4777-8666-555555555555"));
    const DelegationRunEvent event = DelegationRunEvent::fromJson(json);
    const QJsonObject encoded = event.toJson();
    // The model was never set, so the encoder must leave its key out instead of writing null.
    EXPECT_FALSE(encoded.contains(QLatin1StringView("model")));
    EXPECT_EQ(DelegationRunEvent::fromJson(encoded), event);
    // Equal events must have equal hashes, or lookups in a QSet or QHash would miss them.
    EXPECT_EQ(qHash(DelegationRunEvent::fromJson(encoded)), qHash(event));
}

TEST(DelegationRunEvent, SentencesAndQuestions)
{
    struct Case
    {
        Kind kind;
        std::optional<AIRunner> runner;
        std::optional<QString> model;
        // The display name of the Mac. Only the received sentence uses it, and exactly as given: "
        // Studio " keeps its spaces, so the expected text has two before the name. The queued
        // sentence says "your Mac" even when a name is there.
        std::optional<QString> mac;
        // With no runner the text falls back to "The agent", capital included, which gives
        // "Starting The agent". The model appears after a middle dot when starting and is left out
        // when working.
        QString sentence;
        // Five kinds end a run: completed, blocked, failed, canceled and expired. Waiting does
        // not, as the agent may still carry on.
        bool isFinal;
        // Follows from the final kinds: each of them except completed counts as unsuccessful.
        // Blocked is included, although its sentence asks for the user.
        bool isUnsuccessful;
    };
    const std::optional<QString> noMac;
    const Case cases[] = {
        {Kind::queued, std::nullopt, std::nullopt, QStringLiteral("Studio"), QStringLiteral("Queued for your Mac"),
         false, false},
        {Kind::received, std::nullopt, std::nullopt, noMac, QStringLiteral("Received by your Mac"), false, false},
        {Kind::received, std::nullopt, std::nullopt, QStringLiteral(" Studio "), QStringLiteral("Received by  Studio "),
         false, false},
        {Kind::starting, AIRunner::codex, std::nullopt, noMac, QStringLiteral("Starting Codex"), false, false},
        {Kind::starting, AIRunner::codex, QStringLiteral("gpt-5"), noMac, QStringLiteral("Starting Codex \u00B7 gpt-5"),
         false, false},
        {Kind::starting, std::nullopt, std::nullopt, noMac, QStringLiteral("Starting The agent"), false, false},
        {Kind::working, AIRunner::claude, QStringLiteral("opus"), noMac, QStringLiteral("Claude Code is working"),
         false, false},
        {Kind::working, std::nullopt, std::nullopt, noMac, QStringLiteral("The agent is working"), false, false},
        {Kind::waiting, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Waiting on background work"), false,
         false},
        {Kind::finishing, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Finishing up"), false, false},
        {Kind::completed, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Completed"), true, false},
        {Kind::blocked, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Needs you"), true, true},
        {Kind::failed, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Failed"), true, true},
        {Kind::canceled, AIRunner::claude, std::nullopt, noMac, QStringLiteral("Canceled"), true, true},
        {Kind::expired, std::nullopt, std::nullopt, noMac, QStringLiteral("Expired \u2014 no Mac picked it up"), true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        // The decoded event merely supplies valid ids and a date; its queued kind is overwritten
        // by the case's kind on the next line.
        DelegationRunEvent event = DelegationRunEvent::fromJson(eventJson("queued"));
        event.kind = c.kind;
        event.runner = c.runner;
        event.model = c.model;
        // Set in every case, so a sentence that picked up the message would fail the exact
        // comparison.
        event.message = QStringLiteral("never shown in the sentence");
        EXPECT_EQ(runEventSentence(event, c.mac), c.sentence);
        EXPECT_EQ(event.isFinal(), c.isFinal);
        EXPECT_EQ(event.isUnsuccessful(), c.isUnsuccessful);
    }
}

TEST(LenientList, SkipsWhatFailsAndKeepsOrder)
{
    struct Case
    {
        const char *name;
        QJsonValue input;
        std::optional<QList<QString>> ids; // nothing: the decode fails
    };
    const char *first = "11111111-1111-4111-8111-111111111111";
    const char *second = "22222222-2222-4222-8222-222222222222";
    const char *third = "33333333-3333-4333-8333-333333333333";
    // Failure is handled at two levels. Elements that do not decode, be they unknown kinds,
    // numbers, null or nested arrays, are skipped and the rest keep their order, so a list of
    // nothing but bad elements gives an empty list. A value that is not an array throws, and that
    // includes null and the text "[]".
    const Case cases[] = {
        {"empty array", QJsonArray(), QList<QString>{}},
        {"bad kind between good events",
         QJsonArray{eventJson("queued", first), eventJson("paused", second), eventJson("completed", third)},
         QList<QString>{QString::fromUtf8(first), QString::fromUtf8(third)}},
        {"non-objects among events", QJsonArray{1, eventJson("queued", first), QJsonValue(), QStringLiteral("x")},
         QList<QString>{QString::fromUtf8(first)}},
        {"every element fails", QJsonArray{eventJson("paused"), eventJson("resumed"), 3, QJsonArray()},
         QList<QString>{}},
        {"an object", QJsonObject{{"items", QJsonArray()}}, std::nullopt},
        {"a string", QStringLiteral("[]"), std::nullopt},
        {"null", QJsonValue(QJsonValue::Null), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.ids) {
            EXPECT_THROW(LenientList<DelegationRunEvent>::fromJson(c.input), DecodeError);
            // There are no ids to compare when the decode must fail, and reading c.ids further
            // down would dereference an empty optional.
            continue;
        }
        const LenientList<DelegationRunEvent> list = LenientList<DelegationRunEvent>::fromJson(c.input);
        QList<QString> ids;
        for (const DelegationRunEvent &event : list.items) {
            ids.append(event.id.toString(QUuid::WithoutBraces));
        }
        EXPECT_EQ(ids, *c.ids);
    }
}

TEST(DelegationRunEvent, ColumnList)
{
    // The split expects a comma and one space between names. Any other separator would leave names
    // that match no key.
    QStringList columns = delegationRunEventColumns().split(QStringLiteral(", "));
    DelegationRunEvent event = DelegationRunEvent::fromJson(eventJson("starting"));
    // Optional fields are left out of the JSON while unset, so runner, model, message and listener
    // id are all filled in; otherwise their columns would have no matching key.
    event.runner = AIRunner::codex;
    event.model = event.message = QStringLiteral("x");
    event.listenerId = QUuid::createUuid();
    QStringList keys = event.toJson().keys();
    // Both lists are sorted because the order of the columns is free; what must agree is the set
    // of names. A field added to the encoder but not to the column list, or the other way round,
    // fails here.
    columns.sort();
    keys.sort();
    EXPECT_EQ(columns, keys);
}

} // namespace
} // namespace tandro
