// Route drafts: made from routes, encoded for creating and changing them; and the API's answers about routes.
#include "model/delegation/RouteDraft.h"

#include "platform/Errors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandro {
namespace {

using test::object;

// The last four letters are capitals here and lower case in the expected body, which shows that
// the encoder writes ids in lower case.
const QUuid ListenerId = QUuid::fromString(QStringLiteral("99999999-8888-4777-8666-55555555ABCD"));

// Goes through Webhook::fromJson, so the drafts start from a decoded row. The row for a url route
// has no "kind" key and relies on the decoder taking url as the default; the one for a Mac route
// has no url.
Webhook route(Webhook::Kind kind)
{
    QJsonObject json = object(R"({"id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "name": "Build",
        "created_at": "2026-03-01T09:00:00Z", "params": {"cwd": "~/app"}})");
    if (kind == Webhook::Kind::mac) {
        json.insert(QLatin1StringView("kind"), QStringLiteral("mac"));
    } else {
        json.insert(QLatin1StringView("url"), QStringLiteral("https://example.com/hook"));
    }
    return Webhook::fromJson(json);
}

TEST(RouteDraft, FromAMacRouteWithoutRunnerModelOrEffort)
{
    const RouteDraft draft = RouteDraft::fromWebhook(route(Webhook::Kind::mac));
    EXPECT_EQ(draft.kind, Webhook::Kind::mac);
    // The row names no runner, and the draft settles on claude. Missing model and effort become
    // empty strings, while a missing listener stays an empty optional.
    EXPECT_EQ(draft.runner, AIRunner::claude);
    EXPECT_EQ(draft.model, QString());
    EXPECT_EQ(draft.effort, QString());
    EXPECT_FALSE(draft.listenerId.has_value());
    EXPECT_EQ(draft.params.value(QStringLiteral("cwd")), QStringLiteral("~/app"));
    // Empty model and effort and the missing listener are written as null, not left out. The first
    // argument is false, as for a change to an existing route, so the body has no "kind".
    EXPECT_EQ(routeDraftBody(false, draft), object(R"({"name": "Build", "runner": "claude", "model": null,
        "effort": null, "listener_id": null, "params": {"cwd": "~/app"}})"));
}

TEST(RouteDraft, Bodies)
{
    struct Case
    {
        const char *name;
        bool includesKind;
        // Applied to a draft made from the url route; a row about Mac routes therefore has to set
        // the kind itself.
        std::function<void(RouteDraft &)> edit;
        const char *expected;
    };
    // The draft's kind decides which keys are written: a url route sends its url, a Mac route its
    // runner, model, effort and listener. The name and params go out for both. includesKind only
    // adds or drops "kind".
    const Case cases[] = {
        {"create a url route", true, [](RouteDraft &) {},
         R"({"name": "Build", "kind": "url", "url": "https://example.com/hook", "params": {"cwd": "~/app"}})"},
        {"change a url route, Mac fields ignored", false,
         [](RouteDraft &draft) {
             draft.model = QStringLiteral("opus");
             draft.listenerId = ListenerId;
             // The url keeps its outer spaces in the body, unlike the name, which is trimmed.
             draft.url = QStringLiteral(" https://example.com/new ");
         },
         R"({"name": "Build", "url": " https://example.com/new ", "params": {"cwd": "~/app"}})"},
        {"name with spaces and line breaks", false,
         [](RouteDraft &draft) { draft.name = QStringLiteral("\n  Build \t\n"); },
         R"({"name": "Build", "url": "https://example.com/hook", "params": {"cwd": "~/app"}})"},
        {"create a Mac route with a listener", true,
         [](RouteDraft &draft) {
             // The draft still holds the url of the route it was made from; the body for a Mac
             // route leaves it out.
             draft.kind = Webhook::Kind::mac;
             draft.runner = AIRunner::codex;
             draft.model = QStringLiteral("  gpt-5 ");
             draft.effort = QStringLiteral("high");
             draft.listenerId = ListenerId;
         },
         R"({"name": "Build", "kind": "mac", "runner": "codex", "model": "gpt-5", "effort": "high",
             "listener_id": "99999999-8888-4777-8666-55555555abcd", "params": {"cwd": "~/app"}})"},
        {"change a Mac route: listener removed, blank model", false,
         [](RouteDraft &draft) {
             draft.kind = Webhook::Kind::mac;
             // The model is trimmed first and then tested for being empty, so blanks alone give
             // null, just as "  gpt-5 " above gives "gpt-5".
             draft.model = QStringLiteral(" \t ");
             // Effort is neither trimmed nor changed in case: " High" is sent as it stands.
             draft.effort = QStringLiteral(" High");
             // Cleared params are still sent, as an empty object.
             draft.params.clear();
         },
         R"({"name": "Build", "runner": "claude", "model": null, "effort": " High", "listener_id": null,
             "params": {}})"},
        {"params sent unchanged", false,
         [](RouteDraft &draft) {
             draft.params = ParamMap{{QStringLiteral(" x "), QStringLiteral("")}};
         },
         R"({"name": "Build", "url": "https://example.com/hook", "params": {" x ": ""}})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RouteDraft draft = RouteDraft::fromWebhook(route(Webhook::Kind::url));
        c.edit(draft);
        // Compares whole objects, so a key too many fails as well as a missing one; the order of
        // the keys plays no part.
        EXPECT_EQ(routeDraftBody(c.includesKind, draft), object(c.expected));
    }
}

TEST(WebhookEnvelope, Decoding)
{
    const WebhookEnvelope envelope = WebhookEnvelope::fromJson(object(
        R"({"webhook": {"id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d", "name": "Build", "kind": "mac",
                        "created_at": "2026-03-01T09:00:00Z", "secret_hint": "…3f9a"}})"));
    EXPECT_EQ(envelope.webhook.kind, Webhook::Kind::mac);
    EXPECT_EQ(envelope.webhook.secretHint, QStringLiteral("…3f9a"));
    // The envelope fails when "webhook" is missing, null or a string, and also when the row inside
    // it fails to decode, here for want of an id.
    for (const char *bad :
         {R"({})", R"({"webhook": null})", R"({"webhook": {"name": "No id"}})", R"({"webhook": "a1b2c3d4"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(WebhookEnvelope::fromJson(object(bad)), DecodeError);
    }
}

TEST(RouteCredential, Decoding)
{
    const RouteCredential hintOnly = RouteCredential::fromJson(object(R"({"hint": "…3f9a"})"));
    // The three keys missing from the answer read as absent, and the hint alone is enough for a
    // valid credential.
    EXPECT_EQ(hintOnly, (RouteCredential{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("…3f9a")}));
    const RouteCredential full = RouteCredential::fromJson(
        object(R"({"token": "tok", "secret": null, "url": "https://example.com/in", "hint": "…k"})"));
    EXPECT_EQ(full.token, QStringLiteral("tok"));
    // A null reads like a missing key, but a value of the wrong type, such as the number 12 for
    // the token, throws.
    EXPECT_FALSE(full.secret.has_value());
    EXPECT_THROW(RouteCredential::fromJson(object(R"({"token": 12})")), DecodeError);
}

} // namespace
} // namespace tandro
