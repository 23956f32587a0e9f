// JSON field names that more than one of the formats the app reads and writes share: the backend's rows, the
// local service's requests and the agents' event streams. One definition each, so that the files of one target can
// be compiled together as a unit.
#pragma once

#include <QLatin1StringView>

namespace tandro {

// Supplies JSON field names as compile-time constants, so code that writes a field and code that
// reads it can share one spelling, and a mistyped constant fails to compile instead of finding
// nothing at run time. Each constant is a view, a pointer and a length over a string literal, so
// it needs no allocation or start-up code and stays valid for the life of the program. The
// identifier is Key plus the field name with its underscores dropped and each word capitalised,
// and the entries run alphabetically. Changing a literal changes the wire name for both readers
// and writers that use it.
inline constexpr QLatin1StringView KeyAccessToken("access_token");
inline constexpr QLatin1StringView KeyActor("actor");
// Shows the naming rule with more than one underscore: "agent_key_id" becomes AgentKeyId. Keep to
// it, so that the constant for a known field can be found without searching by value.
inline constexpr QLatin1StringView KeyAgentKeyId("agent_key_id");
inline constexpr QLatin1StringView KeyAgentLabel("agent_label");
inline constexpr QLatin1StringView KeyBody("body");
inline constexpr QLatin1StringView KeyCancelRequestedAt("cancel_requested_at");
inline constexpr QLatin1StringView KeyCheckedAt("checked_at");
inline constexpr QLatin1StringView KeyCode("code");
inline constexpr QLatin1StringView KeyContent("content");
inline constexpr QLatin1StringView KeyCreatedAt("created_at");
inline constexpr QLatin1StringView KeyCreatedBy("created_by");
inline constexpr QLatin1StringView KeyData("data");
inline constexpr QLatin1StringView KeyDescription("description");
inline constexpr QLatin1StringView KeyDevice("device");
inline constexpr QLatin1StringView KeyDispatchId("dispatch_id");
inline constexpr QLatin1StringView KeyEffort("effort");
inline constexpr QLatin1StringView KeyEmail("email");
inline constexpr QLatin1StringView KeyEnabled("enabled");
inline constexpr QLatin1StringView KeyEntity("entity");
inline constexpr QLatin1StringView KeyEntityId("entity_id");
inline constexpr QLatin1StringView KeyError("error");
// One letter away from KeyError, and a separate field. QJsonObject gives an undefined value for an
// absent key rather than an error, so mixing up the two would go unnoticed.
inline constexpr QLatin1StringView KeyErrors("errors");
inline constexpr QLatin1StringView KeyEvent("event");
inline constexpr QLatin1StringView KeyExitCode("exit_code");
inline constexpr QLatin1StringView KeyExpiresAt("expires_at");
inline constexpr QLatin1StringView KeyFinishedAt("finished_at");
inline constexpr QLatin1StringView KeyHint("hint");
// JSON keys match as a whole and by exact case, so "id" never finds "task_id" or "ID".
inline constexpr QLatin1StringView KeyId("id");
inline constexpr QLatin1StringView KeyItem("item");
inline constexpr QLatin1StringView KeyKind("kind");
inline constexpr QLatin1StringView KeyLastUsedAt("last_used_at");
inline constexpr QLatin1StringView KeyLimits("limits");
inline constexpr QLatin1StringView KeyListenerId("listener_id");
inline constexpr QLatin1StringView KeyMessage("message");
inline constexpr QLatin1StringView KeyModel("model");
// The plural is a key of its own beside KeyModel; neither stands in for the other in a lookup.
inline constexpr QLatin1StringView KeyModels("models");
inline constexpr QLatin1StringView KeyName("name");
inline constexpr QLatin1StringView KeyNotes("notes");
inline constexpr QLatin1StringView KeyOutcome("outcome");
inline constexpr QLatin1StringView KeyParams("params");
inline constexpr QLatin1StringView KeyPath("path");
inline constexpr QLatin1StringView KeyPercent("percent");
inline constexpr QLatin1StringView KeyPosition("position");
inline constexpr QLatin1StringView KeyPriority("priority");
inline constexpr QLatin1StringView KeyProjectId("project_id");
inline constexpr QLatin1StringView KeyProjects("projects");
inline constexpr QLatin1StringView KeyPush("push");
inline constexpr QLatin1StringView KeyRefreshToken("refresh_token");
inline constexpr QLatin1StringView KeyResponse("response");
inline constexpr QLatin1StringView KeyResult("result");
inline constexpr QLatin1StringView KeyRunner("runner");
inline constexpr QLatin1StringView KeySecret("secret");
inline constexpr QLatin1StringView KeySecretHint("secret_hint");
inline constexpr QLatin1StringView KeySendAt("send_at");
inline constexpr QLatin1StringView KeySessionId("session_id");
inline constexpr QLatin1StringView KeySource("source");
inline constexpr QLatin1StringView KeyStage("stage");
inline constexpr QLatin1StringView KeyStatus("status");
inline constexpr QLatin1StringView KeySubtype("subtype");
inline constexpr QLatin1StringView KeySummarizedAt("summarized_at");
inline constexpr QLatin1StringView KeySummaryError("summary_error");
inline constexpr QLatin1StringView KeySummaryRequestedAt("summary_requested_at");
inline constexpr QLatin1StringView KeyTaskId("task_id");
inline constexpr QLatin1StringView KeyTasks("tasks");
inline constexpr QLatin1StringView KeyTitle("title");
inline constexpr QLatin1StringView KeyToken("token");
inline constexpr QLatin1StringView KeyType("type");
inline constexpr QLatin1StringView KeyUpdatedAt("updated_at");
inline constexpr QLatin1StringView KeyUrl("url");
inline constexpr QLatin1StringView KeyUser("user");
inline constexpr QLatin1StringView KeyUserId("user_id");
inline constexpr QLatin1StringView KeyVersion("version");
inline constexpr QLatin1StringView KeyWaitingOn("waiting_on");
// The literals are plain ASCII, which Latin-1 and UTF-8 encode alike. A name outside Latin-1 could
// not be held in this view type.
inline constexpr QLatin1StringView KeyWebhookId("webhook_id");

} // namespace tandro
