// Delegation: the delegate request, deliveries to Mac and URL routes, scheduled sends and expiry.
#include "service/Delegations.h"

#include "platform/JsonKeys.h"
#include "service/AgentApi.h"
#include "service/CrossUser.h"
#include "service/Dispatches.h"
#include "service/HttpRouter.h"
#include "service/JsonText.h"
#include "service/Outbound.h"
#include "service/RouteCredentials.h"
#include "service/Rows.h"
#include "service/Scheduler.h"
#include "service/Timestamp.h"

#include "model/delegation/DelegationCoding.h"
#include "platform/Errors.h"
#include "platform/Text.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QTimeZone>

namespace tandro::service {

// Hands a task over to a route, either at once, at a set time or once the task blocking it is
// done. An immediate request and the scheduled pass both end in deliver, which queues a dispatch
// for a Mac or starts a web post and reports through a callback; for a post that callback may run
// long after the caller returned. A delayed send is a row that goes from pending to sending to
// sent or failed, and the status updates name the state they expect, so a row that has moved on is
// left as it is. Sends found in "sending" at start-up must be failed before the passes begin.
Q_LOGGING_CATEGORY(lcDelegations, "tandro.service.delegations")

namespace {

constexpr QLatin1StringView Tasks("tasks");
constexpr QLatin1StringView Sends("scheduled_delegations");

// Compared with QString::size after trimming, so it counts UTF-16 units: an emoji outside the
// basic plane takes two of the 4,000.
constexpr int MaxMessageLength = 4000;
// The most a dispatch's brief holds.
constexpr qsizetype MaxBriefLength = 65536;
// Also the step size of failInterruptedSends. Due sends beyond it stay pending, to be found by a
// later pass.
constexpr int DueBatch = 100;
constexpr int ExpiryBatch = 500;
// A Mac counts as listening when it was seen this recently.
constexpr Micros OnlineWithin = Micros(180) * 1'000'000;
// What is read of a URL route's answer: its status line and headers, never more than this.
constexpr qint64 MaxPostAnswerBytes = 64 * 1024;

// The lower-case form of a UUID in a body, or nothing.
std::optional<QString> uuidOf(const QJsonValue &value)
{
    // Wrong type and bad spelling both give nothing, so the caller answers them with the same 404
    // as an id that matches no row. The lower case matters because the ids are compared with
    // stored ones in that form.
    const auto id = value.isString() ? parseUuid(value.toString()) : std::nullopt;
    return id ? std::optional(uuidTextLower(*id)) : std::nullopt;
}

// A text or nothing (absent or null); anything else is refused with `sentence`.
QString optionalText(const QJsonObject &body, const QString &key, const QString &sentence)
{
    // An empty string in the body passes through as well, so callers that test isEmpty treat
    // absent, null and "" alike.
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull()) {
        return QString();
    }
    if (!value.isString()) {
        throw badRequest(sentence);
    }
    return value.toString();
}

FilterNode byId(const QString &id)
{
    return Rows::equals(KeyId, id);
}

std::optional<QJsonObject> rowById(Rows &rows, const QString &table, const QString &userId, const QString &id)
{
    // The select is tied to `userId`, so another account's id looks exactly like one that doesn't
    // exist.
    const auto found = rows.serverSelect(table, userId, byId(id));
    return found.empty() ? std::nullopt : std::optional(found.front());
}

// The unfinished task that blocks `task`, when there is one.
std::optional<QJsonObject> openBlocker(Rows &rows, const QString &userId, const QJsonObject &task)
{
    // A missing or null blocked_by reads as an empty string here, which means no blocker.
    const QString blockerId = task.value(QStringLiteral("blocked_by")).toString();
    if (blockerId.isEmpty()) {
        return std::nullopt;
    }
    const auto blocker = rowById(rows, Tasks, userId, blockerId);
    // A blocker whose row is gone counts as finished; otherwise the task's sends would wait
    // forever.
    if (!blocker || blocker->value(KeyStatus).toString() == u"done") {
        return std::nullopt;
    }
    return blocker;
}

// The user's day now, in the time zone of their settings (UTC without one).
QString todayOf(Rows &rows, const QString &userId)
{
    // An empty or unknown zone name gives an invalid QTimeZone and leaves UTC in place. The zone
    // decides the date: at 23:30 UTC on 1 March it is already 2 March in Europe/Berlin.
    QTimeZone zone = QTimeZone::utc();
    const auto settings = rows.serverSelect(QStringLiteral("user_settings"), userId, FilterNode());
    if (!settings.empty()) {
        const QTimeZone named(settings.front().value(QStringLiteral("time_zone")).toString().toUtf8());
        if (named.isValid()) {
            zone = named;
        }
    }
    return toDateTime(nowMicros()).toTimeZone(zone).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Puts the task in progress, due today, unless it already is; whether it changed.
bool startTask(Rows &rows, const QString &userId, const QJsonObject &task)
{
    const QString today = todayOf(rows, userId);
    // Both must hold: a task in progress with yesterday's due date is still updated. The dates are
    // compared as text, which relies on due_date being stored as yyyy-MM-dd too.
    if (task.value(KeyStatus).toString() == u"doing" && task.value(QStringLiteral("due_date")).toString() == today) {
        return false;
    }
    // The update returns the rows it changed, so a task that vanished in the meantime gives an
    // empty list and reports false.
    return !rows.serverUpdate(Tasks, userId, byId(task.value(KeyId).toString()),
                              QJsonObject{{KeyStatus, QStringLiteral("doing")}, {QStringLiteral("due_date"), today}})
                .empty();
}

void stampRoute(Rows &rows, const QString &userId, const QJsonObject &route)
{
    rows.serverUpdate(RoutesTable, userId, byId(route.value(KeyId).toString()),
                      QJsonObject{{QStringLiteral("last_used_at"), answerTimestamp(nowMicros())}});
}

// The name of the Mac that will take the route's work: the route's own Mac, or for a route any Mac may take, the
// most recently seen of those listening now. Nothing when no Mac is listening: the work waits for one.
std::optional<QString> listenerName(Rows &rows, const QString &userId, const QJsonObject &route)
{
    const QString bound = route.value(QStringLiteral("listener_id")).toString();
    const auto listeners =
        rows.serverSelect(QStringLiteral("delegate_listeners"), userId, bound.isEmpty() ? FilterNode() : byId(bound));
    // A route tied to one Mac names it even when that Mac is disabled or hasn't been seen lately;
    // the checks below apply just to routes open to several.
    if (!bound.isEmpty()) {
        return listeners.empty() ? std::nullopt
                                 : std::optional(listeners.front().value(QStringLiteral("name")).toString());
    }
    const Micros now = nowMicros();
    std::optional<QString> name;
    Micros newest = 0;
    for (const QJsonObject &listener : listeners) {
        const auto seen = parseTimestamp(listener.value(QStringLiteral("last_seen_at")).toString());
        // The limit itself is out: a Mac seen 179 seconds ago counts, one seen 180 seconds ago
        // doesn't. An unreadable time rules a Mac out.
        if (!listener.value(QStringLiteral("enabled")).toBool() || !seen || now - *seen >= OnlineWithin) {
            continue;
        }
        // Testing `name` first lets the first fitting Mac in whatever its time, and the strict
        // comparison keeps the earlier one in select order on a tie.
        if (!name || *seen > newest) {
            newest = *seen;
            name = listener.value(QStringLiteral("name")).toString();
        }
    }
    return name;
}

// The brief a Mac's agent gets: the task, the instructions, the parameters it should know of (the folder and the
// access level are the listener's to apply, not the agent's to read), and the task's id. Long notes (or a long
// title) are cut, ending in "…", so the brief fits the dispatch and the instructions and the id always reach it.
QString briefOf(const QJsonObject &task, const QString &message, const QJsonObject &params)
{
    // The tail is built first because its length decides how much room is left for the title and
    // the notes.
    QStringList tail;
    if (!message.isEmpty()) {
        tail.append(QStringLiteral("Instructions: ") + message);
    }
    QStringList lines;
    for (auto it = params.begin(); it != params.end(); ++it) {
        // The remaining parameters come out sorted by name, the order in which QJsonObject
        // iterates.
        if (it.key() != u"cwd" && it.key() != u"access") {
            lines.append(it.key() + QStringLiteral(": ") + it.value().toString());
        }
    }
    if (!lines.isEmpty()) {
        tail.append(lines.join(u'\n'));
    }
    tail.append(QStringLiteral("Task id: ") + task.value(KeyId).toString().toLower());
    const QString end = tail.join(QStringLiteral("\n\n"));

    const auto cut = [](const QString &text, qsizetype room) {
        // The "…" counts towards the room: 12 characters cut to 10 become 9 and the mark. The
        // lower bound of 0 is needed because QString::left returns the whole string for a negative
        // length.
        return text.size() <= room ? text : text.left(std::max<qsizetype>(room - 1, 0)) + QStringLiteral("…");
    };
    const QString separator = QStringLiteral("\n\n");
    const QString title =
        cut(task.value(QStringLiteral("title")).toString(), MaxBriefLength - end.size() - separator.size());
    QString brief = title + separator;
    const QString notes = trimWhitespace(task.value(QStringLiteral("notes")).toString());
    // Two separators count: one is already in `brief`, the other follows the notes. With a
    // 20-character title and a 50-character end, the room is 65536 - 22 - 50 - 2 = 65462, and the
    // full brief comes to exactly 65536.
    const qsizetype room = MaxBriefLength - brief.size() - end.size() - separator.size();
    // More than 1 means at least one character of the notes fits beside the "…". A title that had
    // to be cut leaves a room of -2, so the notes are dropped entirely.
    if (!notes.isEmpty() && room > 1) {
        brief += cut(notes, room) + separator;
    }
    return brief + end;
}

// What a URL route receives.
QByteArray postBody(Rows &rows, const QString &userId, const QJsonObject &task, const QJsonObject &route,
                    const QString &message, const QJsonObject &params)
{
    // Stays null when the task has no project, and also when the project's row can't be found, so
    // a receiver never gets an id without its project.
    QJsonValue project = QJsonValue::Null;
    const QString projectId = task.value(QStringLiteral("project_id")).toString();
    if (!projectId.isEmpty()) {
        if (const auto row = rowById(rows, QStringLiteral("projects"), userId, projectId)) {
            project = QJsonObject{{KeyId, projectId}, {QStringLiteral("name"), row->value(QStringLiteral("name"))}};
        }
    }
    const QJsonObject body{
        {QStringLiteral("event"), QStringLiteral("task.delegated")},
        {QStringLiteral("task"), QJsonObject{{KeyId, task.value(KeyId)},
                                             {QStringLiteral("title"), task.value(QStringLiteral("title"))},
                                             {QStringLiteral("notes"), task.value(QStringLiteral("notes"))},
                                             {KeyStatus, task.value(KeyStatus)},
                                             {QStringLiteral("due_date"), task.value(QStringLiteral("due_date"))},
                                             {QStringLiteral("priority"), task.value(QStringLiteral("priority"))},
                                             {QStringLiteral("project"), project}}},
        {KeyMessage, textOrNull(message)},
        {KeyParams, params},
        {QStringLiteral("route"),
         QJsonObject{{KeyId, route.value(KeyId)}, {QStringLiteral("name"), route.value(QStringLiteral("name"))}}},
        {QStringLiteral("sent_at"), answerTimestamp(nowMicros())},
    };
    return compactJson(QJsonDocument(body));
}

// The sentence of a post that did not succeed.
QString postFailure(const OutboundAnswer &answer)
{
    using Failure = OutboundAnswer::Failure;
    // A status tells the user more than the failure kind, so it wins: a 404 reads "The webhook
    // answered 404.", and a redirect is reported by its status in the same way.
    if (answer.status != 0 && answer.failure != Failure::unreadable) {
        return QStringLiteral("The webhook answered %1.").arg(answer.status);
    }
    switch (answer.failure) {
    case Failure::notWeb:
        return QStringLiteral("The webhook's address isn't an http or https URL.");
    case Failure::refusedAddress:
        return QStringLiteral("This service doesn't post to local or private network addresses.");
    case Failure::lookup:
        return QStringLiteral("The webhook's address couldn't be found.");
    case Failure::timeout:
        return QStringLiteral("The webhook took too long to answer.");
    case Failure::unreadable:
        return QStringLiteral("The webhook's answer couldn't be read.");
    case Failure::none:
    // Spelled out instead of a default, so a compiler that checks enum switches can point at a
    // failure kind added later.
    case Failure::tooManyRedirects:
    case Failure::connection:
        break;
    }
    return QStringLiteral("The webhook couldn't be reached.");
}

QString sentenceOf(const std::exception &error)
{
    // The sentence ends up in the send's last_error. An AppError's message is passed on, while
    // something like an SqlError, whose text carries SQLite's message, is replaced by the general
    // sentence.
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return QStringLiteral("The send couldn't be queued.");
}

} // namespace

Delegations::Delegations(Rows &rows, CrossUser &crossUser, RouteCredentials &credentials, bool sharedUse)
    : m_rows(rows)
    , m_crossUser(crossUser)
    , m_credentials(credentials)
    , m_sharedUse(sharedUse)
    , m_posts(std::make_unique<QObject>())
{}

Delegations::~Delegations() = default;

void Delegations::install(HttpRouter &router)
{
    RouteTable &table = AgentApi::table(router);
    table.add({.method = "POST",
               .path = QStringLiteral("/delegate"),
               .handler = [this](RouteRequest request, HttpResponder responder) {
                   // Holds its own copy of the responder, because for a web post the answer comes
                   // after this handler has returned.
                   const auto answer = [responder](int status, const QJsonObject &body) {
                       responder.respond(HttpResponse::json(status, body));
                   };
                   // Catches what is thrown before a delivery is under way. A post that fails
                   // later can't throw to here; it arrives through `answer` as a 502.
                   try {
                       if (!request.json.isObject()) {
                           throw badRequest(QStringLiteral("Send the delegation as a JSON object."));
                       }
                       delegate(request.caller.userId, request.json.toObject(), answer);
                   } catch (const AgentApiError &error) {
                       responder.respond(agentError(error.status(), error.sentence()));
                   }
               }});
    table.add({.method = "POST",
               .path = QStringLiteral("/delegations/run"),
               .auth = RouteAuth::none,
               .body = RouteBody::bytes,
               .bodyLimit = 1024,
               .handler = answerAtOnce([this](const RouteRequest &request) {
                   // Anyone may ask; the answer is the same whether the pass ran, found nothing or was held back.
                   const QString address = request.http.peer.toString();
                   // The limit is kept per peer address, and a nudge is noted just when it is let
                   // through, so refused ones don't extend the wait by being counted.
                   const Micros now = nowMicros();
                   if (m_nudges.allows(address, now)) {
                       m_nudges.note(address, now);
                       // Null until schedule has been called; a nudge before that is counted and
                       // answered, but starts nothing.
                       if (m_scheduler) {
                           m_scheduler->runNow(QStringLiteral("sends"));
                       }
                   }
                   return HttpResponse::json(202, QJsonObject());
               })});
}

void Delegations::schedule(Scheduler &scheduler)
{
    // Kept so that a nudge can start a pass early, which means the scheduler must live as long as
    // requests are served. The name "sends" below has to match the one the nudge passes to runNow.
    m_scheduler = &scheduler;
    scheduler.add(QStringLiteral("sends"), SendsPeriod, [this] { sendDue(); });
    scheduler.add(QStringLiteral("expiry"), ExpiryPeriod, [this] { expireQueued(); });
}

void Delegations::pruneLimits()
{
    m_nudges.prune(nowMicros());
}

void Delegations::delegate(const QString &userId, const QJsonObject &body,
                           const std::function<void(int, QJsonObject)> &answer)
{
    const auto taskId = uuidOf(body.value(QStringLiteral("task_id")));
    const auto routeId = uuidOf(body.value(QStringLiteral("webhook_id")));
    // Looked up before the rest of the body is checked, so a request with an unknown task and bad
    // options gets the 404. With both ids wrong, the answer speaks of the task.
    const std::optional<QJsonObject> task = taskId ? rowById(m_rows, Tasks, userId, *taskId) : std::nullopt;
    if (!task) {
        throw AgentApiError(404, QStringLiteral("There's no such task."));
    }
    const std::optional<QJsonObject> route = routeId ? rowById(m_rows, RoutesTable, userId, *routeId) : std::nullopt;
    if (!route) {
        throw AgentApiError(404, QStringLiteral("There's no such route."));
    }
    const bool mac = route->value(QStringLiteral("kind")).toString() == u"mac";

    const QString message =
        trimWhitespace(optionalText(body, KeyMessage, QStringLiteral("Instructions are text, or nothing.")));
    if (message.size() > MaxMessageLength) {
        throw badRequest(QStringLiteral("Instructions are at most 4,000 characters."));
    }
    DelegateOverrides overrides;
    overrides.model = optionalText(body, KeyModel,
                                   QStringLiteral("A model id is letters, digits and . _ : / - [ ] — like opus or "
                                                  "gpt-6-sol."));
    overrides.effort = optionalText(body, KeyEffort, QStringLiteral("An effort is one lowercase word, like high."));
    const QJsonValue params = body.value(KeyParams);
    if (!params.isUndefined() && !params.isNull()) {
        const QString sentence = QStringLiteral("Parameters are names with text values.");
        if (!params.isObject()) {
            throw badRequest(sentence);
        }
        const QJsonObject map = params.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // One value that isn't text refuses the whole request; numbers and booleans are not
            // converted.
            if (!it.value().isString()) {
                throw badRequest(sentence);
            }
            overrides.params.insert(it.key(), it.value().toString());
        }
    }
    // Which options are allowed depends on the route's kind, so this has to come after the route
    // is known. Both paths below rely on it: a scheduled send isn't validated again here when it
    // falls due.
    if (const auto problem = validateSendOptions(overrides, mac ? Webhook::Kind::mac : Webhook::Kind::url)) {
        throw badRequest(*problem);
    }
    std::optional<Micros> sendAt;
    const QString sendAtSentence = QStringLiteral("The send time isn't a date and time, like 2026-03-01T09:30:00Z.");
    // An empty text means no send time. A time already past is accepted and makes the row due at
    // the next pass.
    if (const QString text = optionalText(body, QStringLiteral("send_at"), sendAtSentence); !text.isEmpty()) {
        sendAt = parseTimestamp(text);
        if (!sendAt) {
            throw badRequest(sendAtSentence);
        }
    }

    // Later, or once the blocker is done: kept as a scheduled send with this send's own choices.
    const std::optional<QJsonObject> blocker = openBlocker(m_rows, userId, *task);
    if (sendAt || blocker) {
        // With a blocker but no time, send_at is now, so the blocker alone holds the row back;
        // with both, the row waits for both. wait_for_blocker is settled here: a send scheduled
        // while nothing blocks the task doesn't wait for a blocker added afterwards.
        m_rows.serverInsert(Sends, userId,
                            QJsonObject{
                                {QStringLiteral("task_id"), *taskId},
                                {QStringLiteral("webhook_id"), *routeId},
                                {KeyMessage, message},
                                {QStringLiteral("send_at"), answerTimestamp(sendAt.value_or(nowMicros()))},
                                {KeyStatus, QStringLiteral("pending")},
                                {QStringLiteral("attempts"), 0},
                                {QStringLiteral("wait_for_blocker"), blocker.has_value()},
                                {KeyModel, textOrNull(coding::trimBlanks(overrides.model))},
                                {KeyEffort, textOrNull(coding::trimBlanks(overrides.effort).toLower())},
                                {KeyParams, coding::paramsToJson(cleanParams(overrides.params))},
                            });
        QJsonObject waiting;
        // With a send time the answer stays an empty object, even if the send must wait for a
        // blocker as well.
        if (blocker && !sendAt) {
            waiting.insert(QStringLiteral("waiting_on"),
                           QJsonObject{{KeyId, blocker->value(KeyId)},
                                       {QStringLiteral("title"), blocker->value(QStringLiteral("title"))}});
        }
        answer(200, waiting);
        return;
    }

    // For a Mac the callback runs before deliver returns, and a failure to queue is thrown instead
    // of reported. For a URL it may run much later, so it owns a copy of `answer` and refers to no
    // local variable.
    deliver(userId, *task, *route, message, overrides, QStringLiteral("delegate"), [answer](const Delivery &result) {
        if (result.error) {
            answer(502, QJsonObject{{QStringLiteral("error"), *result.error}});
        } else {
            answer(200, result.answer);
        }
    });
}

void Delegations::deliver(const QString &userId, const QJsonObject &task, const QJsonObject &route,
                          const QString &message, const DelegateOverrides &overrides, const QString &source,
                          Delivered done)
{
    // Any kind other than "mac" is treated as a URL route.
    if (route.value(QStringLiteral("kind")).toString() != u"mac") {
        postToRoute(userId, task, route, message, overrides, std::move(done));
        return;
    }
    QJsonObject answer;
    // The dispatch, the task's start and the route's stamp go in together: if one of them throws,
    // no work is left queued for a request that was answered with an error.
    m_rows.write([&] {
        const QJsonObject dispatch =
            queueDispatch(m_rows, userId,
                          DispatchRequest{.routeId = route.value(KeyId).toString(),
                                          .taskId = task.value(KeyId).toString(),
                                          .source = source,
                                          .prompt = briefOf(task, message, mergedParams(route, overrides)),
                                          .overrides = overrides,
                                          .message = message});
        const bool started = startTask(m_rows, userId, task);
        stampRoute(m_rows, userId, route);
        answer = QJsonObject{{QStringLiteral("queued"), true},
                             {QStringLiteral("dispatch_id"), dispatch.value(KeyId)},
                             {QStringLiteral("task_started"), started}};
        if (const auto listener = listenerName(m_rows, userId, route)) {
            answer.insert(QStringLiteral("listener"), *listener);
        }
    });
    // Called outside this function's own write, but still inside the caller's when sendOne wraps
    // deliver in one. That is how the send is marked sent in the same transaction as its dispatch.
    done(Delivery{.error = std::nullopt, .answer = answer});
}

void Delegations::postToRoute(const QString &userId, const QJsonObject &task, const QJsonObject &route,
                              const QString &message, const DelegateOverrides &overrides, Delivered done)
{
    OutboundRequest post;
    post.method = "POST";
    // Strict parsing makes a malformed address an invalid URL instead of quietly repairing it into
    // another one.
    post.url = QUrl(route.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    post.body = postBody(m_rows, userId, task, route, message, mergedParams(route, overrides));
    post.headers = {{"Content-Type", "application/json"}, {"User-Agent", "Tandro"}};
    const QString routeId = route.value(KeyId).toString();
    if (const auto secret = m_credentials.secret(userId, routeId)) {
        // Whole seconds from microseconds: 1,700,000,000,123,456 gives "1700000000". The header
        // and the signature must use this same text.
        const QByteArray stamp = QByteArray::number(nowMicros() / 1'000'000);
        const QByteArray signature =
            QMessageAuthenticationCode::hash(stamp + '.' + post.body, *secret, QCryptographicHash::Sha256).toHex();
        post.headers.append({"Authorization", "Bearer " + *secret});
        post.headers.append({"X-Brevanti-Signature", "t=" + stamp + ",v1=" + signature});
    }
    // The filter judges the numeric address, not the host name, so a public name that points to a
    // private address is caught as well.
    if (m_sharedUse) {
        post.allowAddress = [](const QHostAddress &address, quint16) { return isPublicAddress(address); };
    }
    post.maxRedirects = 0; // a redirect is an answer like any other that isn't 2xx
    post.timeLimit = PostTimeLimit;
    post.maxBodyBytes = MaxPostAnswerBytes;
    // The status alone decides the outcome, so the body is declined whatever the status is.
    post.wantsBody = [](int) { return false; };
    // The callback runs after this function has returned, hence the copies of the user id, the
    // route and `done`.
    sendOutbound(
        std::move(post),
        [this, userId, route, done = std::move(done)](const OutboundAnswer &answer) {
            // Just 200 to 299 counts as delivered: 204 passes, while 302 and 500 are failures.
            if (answer.failure != OutboundAnswer::Failure::none || answer.status < 200 || answer.status > 299) {
                done(Delivery{.error = postFailure(answer), .answer = {}});
                return;
            }
            // The post has already been accepted, so trouble in noting it is just logged.
            // Reporting it as a failure would invite a second send of the same work.
            try {
                stampRoute(m_rows, userId, route);
            } catch (const std::exception &error) {
                qCWarning(lcDelegations) << "A route's last use couldn't be noted:" << error.what();
            }
            // A post leaves the task's status and due date alone; starting the task is done for
            // Mac routes only.
            done(Delivery{.error = std::nullopt,
                          .answer =
                              QJsonObject{{QStringLiteral("queued"), false}, {QStringLiteral("task_started"), false}}});
        },
        m_posts.get());
}

void Delegations::sendDue()
{
    for (const CrossUser::RowOwner &send : m_crossUser.dueSends(nowMicros(), DueBatch)) {
        // Caught per send, so one failure doesn't hold up the rest of the batch. Errors of the
        // delivery itself are dealt with in sendOne; what reaches here comes from claiming the
        // row, looking things up or recording the result.
        try {
            sendOne(send.userId, send.id);
        } catch (const std::exception &error) {
            qCWarning(lcDelegations) << "A scheduled send couldn't be sent:" << error.what();
        }
    }
}

void Delegations::sendOne(const QString &userId, const QString &sendId)
{
    const FilterNode pending = Rows::allOf({byId(sendId), Rows::equals(KeyStatus, QStringLiteral("pending"))});
    QJsonObject send;
    // Claims the send in a write of its own before anything goes out. If the service stops during
    // delivery, the row reads "sending" and is failed at the next start, where a row still pending
    // would be sent a second time.
    m_rows.write([&] {
        const auto found = m_rows.serverSelect(Sends, userId, pending);
        if (found.empty()) {
            return;
        }
        const QJsonObject &row = found.front();
        // Asked again because the list of due sends was read earlier and the task may have been
        // blocked since. A task that is gone doesn't hold the row here; the send is claimed and
        // then failed below.
        if (row.value(QStringLiteral("wait_for_blocker")).toBool()) {
            const auto task = rowById(m_rows, Tasks, userId, row.value(QStringLiteral("task_id")).toString());
            if (task && openBlocker(m_rows, userId, *task)) {
                return;
            }
        }
        // Filters on pending once more and returns the row as changed, so `send` holds the new
        // state; it stays empty if nothing was claimed. The first try raises attempts from 0 to 1.
        const auto taken = m_rows.serverUpdate(
            Sends, userId, pending,
            QJsonObject{{KeyStatus, QStringLiteral("sending")},
                        {QStringLiteral("attempts"), row.value(QStringLiteral("attempts")).toInteger() + 1}});
        if (!taken.empty()) {
            send = taken.front();
        }
    });
    if (send.isEmpty()) {
        return; // another pass took it, or it still waits
    }

    // Captures by value because a post's answer may arrive after sendOne has returned. The filter
    // on "sending" keeps a late answer from overwriting a row that has since been given another
    // status.
    const auto finish = [this, userId, sendId](const std::optional<QString> &error) {
        const FilterNode sending = Rows::allOf({byId(sendId), Rows::equals(KeyStatus, QStringLiteral("sending"))});
        m_rows.serverUpdate(
            Sends, userId, sending,
            error ? QJsonObject{{KeyStatus, QStringLiteral("failed")}, {QStringLiteral("last_error"), *error}}
                  : QJsonObject{{KeyStatus, QStringLiteral("sent")},
                                {QStringLiteral("sent_at"), answerTimestamp(nowMicros())},
                                {QStringLiteral("last_error"), QJsonValue::Null}});
    };
    // Read now and not when the send was made, so edits to the task or the route since then are
    // what gets delivered.
    const auto task = rowById(m_rows, Tasks, userId, send.value(QStringLiteral("task_id")).toString());
    const auto route = rowById(m_rows, RoutesTable, userId, send.value(QStringLiteral("webhook_id")).toString());
    if (!task || !route) {
        // When both are gone, the task is the one named.
        finish(task ? QStringLiteral("The route of this send is gone.")
                    : QStringLiteral("The task of this send is "
                                     "gone."));
        return;
    }
    // The choices the owner made when scheduling it, and nothing else: the row's are server-only columns.
    DelegateOverrides overrides;
    overrides.model = send.value(KeyModel).toString();
    overrides.effort = send.value(KeyEffort).toString();
    overrides.params = coding::lenientParams(send, QLatin1StringView("params"));
    try {
        // A Mac route's run and the send marked sent are one transaction: a stop between two would leave work queued
        // under a send that reads as cut off, and sent again when the user re-arms it. A post only starts in it.
        m_rows.write([&] {
            deliver(userId, *task, *route, send.value(KeyMessage).toString(), overrides, QStringLiteral("schedule"),
                    [finish](const Delivery &result) { finish(result.error); });
        });
    } catch (const std::exception &error) {
        // Runs after the write above was left by the exception, so the failed status isn't undone
        // along with the delivery's changes.
        finish(sentenceOf(error));
    }
}

// Must run before the first pass of a new start: a post still waiting for its answer is also
// "sending" and would be wrongly failed here.
void Delegations::failInterruptedSends()
{
    std::vector<CrossUser::RowOwner> sends;
    // Needs no offset, since each round moves its rows out of "sending" and the next query finds
    // the others. With 250 rows the rounds take 100, 100 and 50, and a fourth, empty one ends the
    // loop.
    while (!(sends = m_crossUser.sendsUnderWay(DueBatch)).empty()) {
        for (const CrossUser::RowOwner &send : sends) {
            m_rows.serverUpdate(Sends, send.userId,
                                Rows::allOf({byId(send.id), Rows::equals(KeyStatus, QStringLiteral("sending"))}),
                                QJsonObject{{KeyStatus, QStringLiteral("failed")},
                                            {QStringLiteral("last_error"),
                                             QStringLiteral("Tandro stopped while this was being sent, so it may not "
                                                            "have arrived. Schedule it again to send it.")}});
        }
    }
}

void Delegations::expireQueued()
{
    // One instant serves both the search and finished_at, so the rows of a pass carry the same
    // time and none finishes before its expiry.
    const Micros now = nowMicros();
    for (const CrossUser::RowOwner &run : m_crossUser.expiredDispatches(now, ExpiryBatch)) {
        // A row whose update throws stays queued and is found again by a later pass, while the
        // others go on.
        try {
            // Guarded, so work a Mac claimed meanwhile runs on; the run's event and the task's return follow the
            // change itself.
            m_rows.serverUpdate(DispatchesTable, run.userId,
                                Rows::allOf({byId(run.id), Rows::equals(KeyStatus, QStringLiteral("queued"))}),
                                QJsonObject{{KeyStatus, QStringLiteral("expired")},
                                            {QStringLiteral("finished_at"), answerTimestamp(now)},
                                            {QStringLiteral("error"), QJsonValue::Null}});
        } catch (const std::exception &error) {
            qCWarning(lcDelegations) << "Queued work couldn't be expired:" << error.what();
        }
    }
}

} // namespace tandro::service
