// The delegate request and its answer, the parameters text, folder paths, recent listeners and the folder choice.
#include "model/delegation/DelegateOutcome.h"

#include "platform/Hashing.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QDir>
#include <QStringList>

#include <algorithm>

namespace tandro {
namespace {

// Builds the body of a delegate request, decodes its answer and holds the text and folder rules
// around delegation. User input is trimmed and checked here: parameters text becomes a map or is
// refused as a whole, and a folder is checked for form before it is expanded, cleaned and compared
// with the home folder. The path functions work on text alone and never look at the disk. The
// time-based functions take the current time as an argument, so their results depend only on what
// is passed in.
constexpr QLatin1StringView KeyQueued("queued"), KeyListener("listener"), KeyTaskStarted("task_started");
constexpr QLatin1StringView KeyBlockerId("id"), KeyBlockerTitle("title");

constexpr int MaxFolderPathLength = 500;
// The qint64 is needed: 2,592,000,000 ms is more than a 32-bit int can hold.
constexpr qint64 RecentWindowMs = qint64(2'592'000) * 1000; // 30 days

// Splits at the first "=" that follows some text. Leading "=" are skipped, and an empty remainder is dropped, so
// "=a=b" gives a and b, "a==b" gives a and =b, and "k=" gives only k.
QStringList splitAtFirstEquals(const QString &piece)
{
    qsizetype start = 0;
    while (start < piece.size() && piece[start] == u'=') {
        ++start;
    }
    // A piece made only of "=" has no name and gives an empty list, which parseParams then
    // refuses.
    if (start == piece.size()) {
        return {};
    }
    const qsizetype equals = piece.indexOf(u'=', start);
    if (equals < 0) {
        return {piece.mid(start)};
    }
    const QString rest = piece.mid(equals + 1);
    if (rest.isEmpty()) {
        return {piece.mid(start, equals - start)};
    }
    return {piece.mid(start, equals - start), rest};
}

// Reduces "not given" and "only blanks" to the same empty result, so firstDistinctNonBlank can
// compare trimmed values without further checks.
std::optional<QString> givenFolder(const std::optional<QString> &value)
{
    if (!value) {
        return std::nullopt;
    }
    return nonBlank(coding::trimBlanks(*value));
}

} // namespace

DelegateOutcome::Blocker DelegateOutcome::Blocker::fromJson(const QJsonObject &json)
{
    return Blocker{json::requiredUuid(json, KeyBlockerId), json::requiredString(json, KeyBlockerTitle)};
}

DelegateOutcome DelegateOutcome::fromJson(const QJsonObject &json)
{
    DelegateOutcome outcome;
    outcome.queued = json::optionalBool(json, KeyQueued);
    outcome.listener = json::optionalString(json, KeyListener);
    outcome.dispatchId = json::optionalUuid(json, KeyDispatchId);
    outcome.taskStarted = json::optionalBool(json, KeyTaskStarted);
    // A missing or null blocker leaves waitingOn empty, but a present one must be complete, or the
    // whole answer fails to decode.
    if (const std::optional<QJsonObject> blocker = json::optionalObject(json, KeyWaitingOn)) {
        outcome.waitingOn = Blocker::fromJson(*blocker);
    }
    return outcome;
}

std::optional<ParamMap> parseParams(const QString &text)
{
    ParamMap params;
    // An empty text runs the loop zero times and gives an empty map, which is a valid result and
    // differs from the "nothing" of a malformed text.
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList parts = splitAtFirstEquals(piece);
        if (parts.size() == 2) {
            const QString name = coding::trimBlanks(parts[0]);
            // For " =x" the split gives a blank name. The piece then falls through to the check
            // below and is refused, since it is not blank as a whole.
            if (!name.isEmpty()) {
                params.insert(name, coding::trimBlanks(parts[1]));
                continue;
            }
        }
        // Reached by pieces that gave no pair. "a=1, ,b=2" skips the blank middle piece, while
        // "a=1,main" or "k=" makes the whole text invalid, so no part of a mistyped list is used.
        if (!coding::trimBlanks(piece).isEmpty()) {
            return std::nullopt;
        }
    }
    return params;
}

QJsonObject delegateRequestBody(const QUuid &taskId, const Webhook &route, const std::optional<QString> &message,
                                const std::optional<QDateTime> &sendAt, const DelegateOverrides &overrides)
{
    QJsonObject body;
    body.insert(KeyTaskId, uuidText(taskId));
    body.insert(KeyWebhookId, uuidText(route.id));
    if (message) {
        if (const std::optional<QString> trimmed = trimmedNonEmpty(*message)) {
            body.insert(KeyMessage, *trimmed);
        }
    }
    if (sendAt) {
        body.insert(KeySendAt, backendDateStyle(*sendAt));
    }
    // Overrides typed for a Mac may still be filled in when the route is of another kind; this
    // check keeps them out of the body.
    if (route.kind == Webhook::Kind::mac) {
        const QString model = coding::trimBlanks(overrides.model);
        if (!model.isEmpty()) {
            body.insert(KeyModel, model);
        }
        const QString effort = coding::trimBlanks(overrides.effort).toLower();
        if (!effort.isEmpty()) {
            body.insert(KeyEffort, effort);
        }
    }
    // Parameters are outside the check above, so they go with routes of both kinds.
    const ParamMap params = cleanParams(overrides.params);
    if (!params.isEmpty()) {
        body.insert(KeyParams, coding::paramsToJson(params));
    }
    return body;
}

QString backendDateStyle(const QDateTime &date)
{
    // The quoted T and Z are literal text, so the conversion to UTC must come first or the Z would
    // label a local time. Fractions are cut, not rounded: 09:30:00.900 becomes 09:30:00.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool isValidFolderPath(const QString &text)
{
    const QString path = coding::trimBlanks(text);
    // Counts characters as a user sees them, so a letter with a combining accent is one, and the
    // limit is not a limit on bytes or QChars.
    const int length = graphemeCount(path);
    if (length < 1 || length > MaxFolderPathLength) {
        return false;
    }
    if (std::any_of(path.cbegin(), path.cend(), coding::isLineBreak)) {
        return false;
    }
    // Refuses relative paths such as "src" and also "~ann/src", because only the user's own "~" is
    // expanded later.
    return path == u"~" || path.startsWith(u"~/") || path.startsWith(u'/');
}

QString expandedHomePath(const QString &path, const QString &home)
{
    if (path == u'~') {
        return home;
    }
    if (path.startsWith(QStringLiteral("~/"))) {
        // Avoids a doubled slash when home already ends with one. With home "/home/ann", "~/src"
        // becomes "/home/ann/src".
        return home.endsWith(u'/') ? QString(home + path.mid(2)) : QString(home + u'/' + path.mid(2));
    }
    return path;
}

bool isPathInside(const QString &path, const QString &folder)
{
    if (path == folder) {
        return true;
    }
    // The "/" keeps a sibling whose name merely extends the folder's name ("/home/ann2" for "/home/ann") out.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

std::optional<QString> projectFolderProblem(const QString &text, const QString &home)
{
    if (!isValidFolderPath(text)) {
        return QStringLiteral("A folder is ~, ~/something or a full path starting with /.");
    }
    const QString written = coding::trimBlanks(text);
    // The order matters: "~" must be expanded before cleaning, and cleaning must precede the
    // comparison. With home "/home/ann", "~/../bob" becomes "/home/ann/../bob" and then
    // "/home/bob", which is outside; uncleaned, it would still begin with "/home/ann/". Home is
    // cleaned as well, so that both sides have the same form.
    const QString folder = QDir::cleanPath(expandedHomePath(written, home));
    if (!isPathInside(folder, QDir::cleanPath(home))) {
        return written + QStringLiteral(" is outside your home folder. Pick a folder inside it.");
    }
    return std::nullopt;
}

QList<DelegateListener> recentListeners(const QList<DelegateListener> &listeners, const QSet<QUuid> &ids,
                                        const QDateTime &now)
{
    QList<DelegateListener> recent;
    for (const DelegateListener &listener : listeners) {
        // A listed id keeps a listener however long ago it was seen. For the others the limit is
        // exclusive: exactly 30 days is too old.
        if (ids.contains(listener.id) || listener.lastSeenAt.msecsTo(now) < RecentWindowMs) {
            recent.append(listener);
        }
    }
    std::stable_sort(recent.begin(), recent.end(),
                     [](const DelegateListener &a, const DelegateListener &b) { return a.lastSeenAt > b.lastSeenAt; });
    return recent;
}

std::optional<QString> firstDistinctNonBlank(const std::optional<QString> &first, const std::optional<QString> &second,
                                             const std::optional<QString> &third)
{
    const std::optional<QString> a = givenFolder(first);
    const std::optional<QString> b = givenFolder(second);
    const std::optional<QString> c = givenFolder(third);
    // With "~/a", "~/b", "~/c" the first wins. With "~/a", "~/a", "~/c" the first only repeats the
    // second, so "~/c" is taken. The comparison is on trimmed text, so "~/a" and "~/a/" count as
    // different.
    if (a && (!b || *a != *b)) {
        return a;
    }
    if (c) {
        return c;
    }
    // Reached without a third folder: gives the first even though it equals the second, or nothing
    // when the first is not given. A second folder on its own is never returned.
    return a;
}

std::size_t qHash(const DelegateOutcome::Blocker &blocker, std::size_t seed)
{
    return qHashMulti(seed, blocker.id, blocker.title);
}

std::size_t qHash(const DelegateOutcome &outcome, std::size_t seed)
{
    return qHashMulti(seed, hashOptional(outcome.queued), hashOptional(outcome.listener),
                      hashOptional(outcome.dispatchId), hashOptional(outcome.taskStarted),
                      hashOptional(outcome.waitingOn));
}

} // namespace tandro
