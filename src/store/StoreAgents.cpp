// The Store's agent-API calls: agent keys, routes with their credentials, and the projects' working folders.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "backend/Http.h"
#include "model/delegation/DelegateOutcome.h"
#include "platform/JsonKeys.h"
#include "platform/SiteLinks.h"
#include "store/AgentAPI.h"
#include "store/RowWrites.h"
#include "store/StoreAnimation.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace tandro {

// Creates, changes and deletes agent keys, routes and project folders on the server and mirrors
// the outcome in the Store's lists. Route calls go through agentAPIRequest, while keys and folders
// are read and written as table rows through client().from(). The awaited changes touch memory
// after the server has accepted them, working on a copy of the list taken after the wait so that
// edits made meanwhile survive. The two deletes work the other way round: the row leaves the list
// at once, and deleteBehind queues the write with a function that puts the row back if it fails.
Q_LOGGING_CATEGORY(lcStoreAgents, "tandro.store.agents")

namespace {

// Set on each request that agentAPIRequest sends, in seconds.
constexpr std::chrono::seconds AgentAPITimeout{30};
// Used when a call brings no refusalFallback of its own.
constexpr QLatin1StringView SaveFallbackText("Tandro couldn't save that. Please try again.");
// This table is keyed by project alone, and the device table below by project and listener
// together. The upserts further down name exactly those columns, so the two must stay in step.
constexpr QLatin1StringView Folders("agent_project_folders");
constexpr QLatin1StringView DeviceFolders("agent_project_device_folders");
constexpr QLatin1StringView KeyFolder("folder");

// Route ids in agent-API paths are upper-case UUID text.
QString routePath(const QUuid &id, const QString &rest = QString())
{
    // `rest` is appended as given, so it has to bring its own slash: "/token" gives
    // "webhooks/<ID>/token".
    return QStringLiteral("webhooks/") + id.toString(QUuid::WithoutBraces).toUpper() + rest;
}

// Row bodies carry ids in lower case, unlike the route paths above.
QString lowerId(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

QJsonObject replyObject(const QByteArray &bytes)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    // An empty reply fails the parse, and an array or bare value fails isObject. Either way the
    // caller gets an exception before it has changed its list.
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        throw DecodeError(QStringLiteral("The server's answer isn't a JSON object."));
    }
    return document.object();
}

// Spaces and tabs only: a folder that ends in a line break must be refused, not quietly mended.
QString trimmedFolder(const QString &text)
{
    // Works inwards from both ends. A text of space, tab, "/a b", line break, space comes out as
    // "/a b" plus the line break: the last space goes, then the line break stops the loop. Blank
    // text ends with start equal to end and gives an empty string, which the folder setters take
    // as "remove the folder".
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

// Puts `row` back at `index` (or the end) unless a row with its id is there again.
template <typename Row>
QList<Row> withRowRestored(QList<Row> rows, const Row &row, qsizetype index)
{
    for (const Row &existing : rows) {
        if (existing.id == row.id) {
            return rows;
        }
    }
    // The list may have shrunk since the index was noted, and QList must not be given an insert
    // position past its end. Index 5 in a list of 3 becomes 3, which appends.
    rows.insert(std::clamp<qsizetype>(index, 0, rows.size()), row);
    return rows;
}

} // namespace

// Sends one call and returns the raw body of a successful answer; anything else leaves as an
// exception. The parameters are taken by value because the coroutine still needs them after it has
// been suspended.
QCoro::Task<QByteArray> Store::agentAPIRequest(QByteArray method, QString path, std::optional<QJsonObject> body,
                                               AgentAPICall call)
{
    const CancelToken token = m_lifetime;
    HttpRequest request;
    // An anonymous call doesn't ask for a session at all, so it also works where there is none.
    if (!call.anonymous) {
        const AuthSession session = co_await client().auth().session(token);
        token.throwIfCancelled();
        request.setHeader("Authorization", QByteArray("Bearer ") + session.accessToken.toUtf8());
    }
    request.method = method;
    // A non-empty m_agentAPIURL takes the place of the built-in address.
    request.url = SiteLinks::appendingPath(m_agentAPIURL.isEmpty() ? SiteLinks::agentAPIURL() : m_agentAPIURL, path);
    // No body and an empty one differ: std::nullopt sends neither content nor a content type,
    // while an empty object goes out as "{}".
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    request.timeout = AgentAPITimeout;
    const HttpResponse response = co_await client().http().send(std::move(request), token);
    // If m_lifetime was cancelled during the wait, the exception leaves from here, so no caller
    // goes on to change its list.
    token.throwIfCancelled();
    if (response.isSuccess()) {
        co_return response.body;
    }
    // Only the status is logged; the body goes into the error's text below.
    qCInfo(lcStoreAgents) << "an agent-API request was refused with status" << response.status;
    throw DelegationError(
        agentAPIRefusalText(response.body, call.refusalFallback.isEmpty() ? SaveFallbackText : call.refusalFallback));
}

// --- Agent keys

QCoro::Task<QString> Store::createAgentKey(QString name)
{
    const CancelToken token = m_lifetime;
    // The full key exists just in this call and in its result. The row carries its hash and its
    // first 11 characters, so a caller that drops the returned text can't get it back from the
    // Store.
    const QString key = makeAgentKeyToken();
    const NewAgentKey row{name, sha256Hex(key), key.left(11), m_userId};
    const RestResponse response =
        co_await client().from(QStringLiteral("agent_keys")).insert(row.toJson()).returning().single().execute(token);
    token.throwIfCancelled();
    // Decoded from the row the server returns, not built from the one sent, so the list holds what
    // was really stored.
    AgentKey created = response.decodeObject<AgentKey>();
    QList<AgentKey> keys = m_agentKeys;
    keys.append(std::move(created));
    setAgentKeys(std::move(keys));
    co_return key;
}

void Store::revokeAgentKey(const QUuid &givenId)
{
    // A copy: the caller may hand in the id of an element of the list, which the removal below replaces.
    const QUuid id = givenId;
    if (id.isNull()) {
        return; // names no key: nothing to delete, and no write for the queue
    }
    QList<AgentKey> keys = m_agentKeys;
    std::optional<AgentKey> removed;
    // Starts past the last element and is of use only when `removed` is set, since the restore
    // below does nothing otherwise.
    qsizetype index = keys.size();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i].id == id) {
            removed = keys[i];
            index = i;
            break;
        }
    }
    keys.removeIf([&](const AgentKey &key) { return key.id == id; });
    setAgentKeys(std::move(keys));
    // Queued even when the list held no such key. The restore works on m_agentKeys as it is when
    // the write fails, not on the list from now, so keys added in between stay.
    deleteBehind(QStringLiteral("agent_keys"), id, [this, removed, index] {
        if (removed) {
            setAgentKeys(withRowRestored(m_agentKeys, *removed, index));
        }
    });
}

// --- Routes

QCoro::Task<Webhook> Store::createWebhook(RouteDraft draft)
{
    // The flag tells routeDraftBody that this is a new route; updateWebhook passes false.
    const QByteArray reply = co_await agentAPIRequest("POST", QStringLiteral("webhooks"), routeDraftBody(true, draft));
    const Webhook route = WebhookEnvelope::fromJson(replyObject(reply)).webhook;
    // The body runs before standardSpring returns, which is why it may capture locals by
    // reference.
    standardSpring([&] {
        QList<Webhook> routes = m_webhooks;
        routes.append(route);
        setWebhooks(std::move(routes));
    });
    co_return route;
}

QCoro::Task<Webhook> Store::updateWebhook(QUuid id, RouteDraft draft)
{
    const QByteArray reply = co_await agentAPIRequest("PATCH", routePath(id), routeDraftBody(false, draft));
    const Webhook route = WebhookEnvelope::fromJson(replyObject(reply)).webhook;
    QList<Webhook> routes = m_webhooks;
    // Matches on the id in the reply. A route that left the list during the wait isn't added
    // again, though the caller still gets the updated one.
    for (Webhook &existing : routes) {
        if (existing.id == route.id) {
            existing = route;
            standardSpring([&] { setWebhooks(std::move(routes)); });
            // The loop must end here: `routes` has just been moved from, and going on would walk a
            // list that was given away.
            break;
        }
    }
    co_return route;
}

QCoro::Task<RouteCredential> Store::rotateWebhookToken(QUuid id)
{
    const QByteArray reply = co_await agentAPIRequest("POST", routePath(id, QStringLiteral("/token")), QJsonObject());
    // The caller gets the whole credential, while the list keeps only its hint.
    const RouteCredential credential = RouteCredential::fromJson(replyObject(reply));
    setSecretHint(id, credential.hint);
    co_return credential;
}

QCoro::Task<RouteCredential> Store::setWebhookSecret(QUuid id, std::optional<QString> secret)
{
    QJsonObject body;
    // Without a secret the key is left out of the body and the request still goes out as "{}". An
    // empty string is not the same: it is sent as a value.
    if (secret) {
        body.insert(QStringLiteral("secret"), *secret);
    }
    const QByteArray reply = co_await agentAPIRequest("PUT", routePath(id, QStringLiteral("/secret")), body);
    const RouteCredential credential = RouteCredential::fromJson(replyObject(reply));
    setSecretHint(id, credential.hint);
    co_return credential;
}

QCoro::Task<> Store::clearWebhookSecret(QUuid id)
{
    co_await agentAPIRequest("DELETE", routePath(id, QStringLiteral("/secret")), std::nullopt);
    // Reached only after the server accepted the removal, because a refusal throws in
    // agentAPIRequest. The reply's body isn't read.
    setSecretHint(id, std::nullopt);
}

// Reads m_webhooks afresh, so call it after the await. An id that isn't in the list changes no
// route.
void Store::setSecretHint(const QUuid &id, const std::optional<QString> &hint)
{
    QList<Webhook> routes = m_webhooks;
    for (Webhook &route : routes) {
        if (route.id == id) {
            route.secretHint = hint;
        }
    }
    setWebhooks(std::move(routes));
}

// Changes memory only and queues no write; deleteWebhook adds the server's part.
void Store::removeWebhookLocally(const QUuid &id)
{
    QList<Webhook> routes = m_webhooks;
    routes.removeIf([&](const Webhook &route) { return route.id == id; });
    setWebhooks(std::move(routes));
}

void Store::deleteWebhook(const QUuid &givenId)
{
    // A copy: the caller may hand in the id of an element of the list, which the removal below replaces.
    const QUuid id = givenId;
    if (id.isNull()) {
        return; // names no route: nothing to delete, and no write for the queue
    }
    // The row and its place must be noted before the removal, since the restore has no other
    // source for them.
    std::optional<Webhook> removed;
    qsizetype index = m_webhooks.size();
    for (qsizetype i = 0; i < m_webhooks.size(); ++i) {
        if (m_webhooks[i].id == id) {
            removed = m_webhooks[i];
            index = i;
            break;
        }
    }
    standardSpring([&] { removeWebhookLocally(id); });
    deleteBehind(QStringLiteral("webhooks"), id, [this, removed, index] {
        if (removed) {
            standardSpring([&] { setWebhooks(withRowRestored(m_webhooks, *removed, index)); });
        }
    });
}

// The write runs later, so it holds its own copies of the table name and id.
void Store::deleteBehind(QString table, QUuid id, std::function<void()> restore)
{
    // The write queue shows the error and refreshes; the row that still exists on the server goes back first.
    enqueueWrite(
        id, [client = &client(), table, id](CancelToken token) { return deleteRow(client, table, id, token); }, {},
        std::move(restore));
}

// --- Project folders

QCoro::Task<> Store::loadProjectFolders()
{
    // Reads the two tables one after the other. They are independent: if the first can't be read,
    // its old map stays and the second is still tried.
    const CancelToken token = m_lifetime;
    try {
        const RestResponse response =
            co_await client().from(Folders).select(QStringLiteral("project_id, folder")).execute(token);
        ProjectFolders folders;
        for (const QJsonValue value : response.rows()) {
            const QJsonObject row = value.toObject();
            const QUuid projectId = QUuid::fromString(row.value(KeyProjectId).toString());
            // The first row for a project wins, and a row without a readable id or a text folder
            // is skipped.
            if (!projectId.isNull() && !folders.contains(projectId) && row.value(KeyFolder).isString()) {
                folders.insert(projectId, row.value(KeyFolder).toString());
            }
        }
        // The map is replaced in one go after the whole reply was read, so a failed read leaves
        // the former folders in place.
        setProjectFolders(std::move(folders));
    } catch (const CancelledError &) {
        // Cancelling ends the whole load, the second table included, and isn't logged as a failed
        // read.
        co_return;
    } catch (const std::exception &error) {
        qCInfo(lcStoreAgents) << "the every-Mac project folders couldn't be read:" << error.what();
    }
    try {
        const RestResponse response = co_await client()
                                          .from(DeviceFolders)
                                          .select(QStringLiteral("project_id, listener_id, folder"))
                                          .execute(token);
        DeviceProjectFolders folders;
        for (const QJsonValue value : response.rows()) {
            const QJsonObject row = value.toObject();
            const QUuid projectId = QUuid::fromString(row.value(KeyProjectId).toString());
            const QUuid listenerId = QUuid::fromString(row.value(KeyListenerId).toString());
            if (projectId.isNull() || listenerId.isNull() || !row.value(KeyFolder).isString()) {
                continue;
            }
            // Creates the project's inner map on first use. It comes after the checks above so
            // that a skipped row leaves no empty entry behind.
            QHash<QUuid, QString> &mac = folders[projectId];
            if (!mac.contains(listenerId)) {
                mac.insert(listenerId, row.value(KeyFolder).toString());
            }
        }
        setDeviceProjectFolders(std::move(folders));
    } catch (const CancelledError &) {
        co_return;
    } catch (const std::exception &error) {
        qCInfo(lcStoreAgents) << "the per-Mac project folders couldn't be read:" << error.what();
    }
}

// Without a listener this answers from the every-Mac map, with one from that Mac's own entry. It
// doesn't fall back from one to the other, so a caller that wants the fallback has to ask twice.
std::optional<QString> Store::projectFolder(const QUuid &projectId, const std::optional<QUuid> &listenerId) const
{
    if (!listenerId) {
        const auto it = m_projectFolders.constFind(projectId);
        return it == m_projectFolders.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    const auto project = m_deviceProjectFolders.constFind(projectId);
    if (project == m_deviceProjectFolders.constEnd()) {
        return std::nullopt;
    }
    const auto it = project->constFind(*listenerId);
    return it == project->constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> Store::setProjectFolder(QString folder, QUuid projectId, std::optional<QUuid> listenerId,
                                      std::optional<QUuid> thisMac)
{
    if (!listenerId) {
        co_await setEveryMacProjectFolder(std::move(folder), projectId);
        co_return;
    }
    const CancelToken token = m_lifetime;
    const QString trimmed = trimmedFolder(folder);
    const QUuid listener = *listenerId;
    if (trimmed.isEmpty()) {
        // Both filters are needed: with the project alone, the folders of its other Macs would go
        // too.
        co_await client()
            .from(DeviceFolders)
            .remove()
            .eq(QString(KeyProjectId), projectId)
            .eq(QString(KeyListenerId), listener)
            .execute(token);
        token.throwIfCancelled();
        changeDeviceProjectFolders([&](DeviceProjectFolders &folders) {
            // Uses find, because operator[] would add an empty entry for a project that has none.
            const auto project = folders.find(projectId);
            if (project != folders.end()) {
                project->remove(listener);
            }
        });
        co_return;
    }
    // Another Mac's home is not this one's: there only the path rule applies.
    const bool otherMac = thisMac && *thisMac != listener;
    // With thisMac A and listener B, a problem is ignored as long as isValidFolderPath accepts the
    // text; with listener A the same problem throws. An unknown thisMac counts as this Mac, so the
    // full check applies.
    if (const auto problem = projectFolderProblem(trimmed, QDir::homePath());
        problem && (!otherMac || !isValidFolderPath(trimmed))) {
        throw DelegationError(*problem);
    }
    const QJsonObject row{{KeyProjectId, lowerId(projectId)},
                          {KeyListenerId, lowerId(listener)},
                          {KeyUserId, lowerId(m_userId)},
                          {KeyFolder, trimmed}};
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const UpsertOptions onProjectAndListener{QStringLiteral("project_id,listener_id")};
    // A second save for the same project and listener replaces the row instead of adding another.
    co_await client().from(DeviceFolders).upsert(row, onProjectAndListener).execute(token);
    token.throwIfCancelled();
    // Memory gets the trimmed text, the same as the row, and only once the write went through.
    changeDeviceProjectFolders([&](DeviceProjectFolders &folders) { folders[projectId].insert(listener, trimmed); });
}

QCoro::Task<> Store::setEveryMacProjectFolder(QString folder, QUuid projectId)
{
    const CancelToken token = m_lifetime;
    const QString trimmed = trimmedFolder(folder);
    if (trimmed.isEmpty()) {
        co_await client().from(Folders).remove().eq(QString(KeyProjectId), projectId).execute(token);
        token.throwIfCancelled();
        ProjectFolders folders = m_projectFolders;
        folders.remove(projectId);
        setProjectFolders(std::move(folders));
        co_return;
    }
    // There is no exception for other Macs here: any problem found against this computer's home
    // refuses the folder.
    if (const auto problem = projectFolderProblem(trimmed, QDir::homePath())) {
        throw DelegationError(*problem);
    }
    const QJsonObject row{{KeyProjectId, lowerId(projectId)}, {KeyUserId, lowerId(m_userId)}, {KeyFolder, trimmed}};
    // Named, not a braced temporary of the co_await expression: GCC 12 can destroy such a temporary twice.
    const UpsertOptions onProject{QStringLiteral("project_id")};
    co_await client().from(Folders).upsert(row, onProject).execute(token);
    token.throwIfCancelled();
    // Copied after the await, so a folder set for another project meanwhile isn't lost.
    ProjectFolders folders = m_projectFolders;
    folders.insert(projectId, trimmed);
    setProjectFolders(std::move(folders));
}

} // namespace tandro
