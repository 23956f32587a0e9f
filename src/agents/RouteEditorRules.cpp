// The route editor's decisions.
#include "agents/RouteEditorRules.h"

#include "model/delegation/DelegateOverrides.h"
#include "platform/Text.h"
#include "store/LinkPreview.h"
#include "store/StoreReads.h"

#include <algorithm>

namespace tandro {
namespace {

// What a route bound to a Mac the store no longer knows calls it, as the route list does.
const QString &unknownMacName()
{
    // Built once and handed out by reference, so sentenceStart can recognise the placeholder by
    // comparing against this same text.
    static const QString name = QStringLiteral("another Mac");
    return name;
}

// A Mac's name at the start of a sentence: the placeholder "another Mac" gets its capital, a real name stays as
// the Mac reports it.
QString sentenceStart(const QString &name)
{
    if (name == unknownMacName()) {
        return QStringLiteral("Another Mac");
    }
    return name;
}

// True for a route without a listener id and for one bound to this Mac. Where it returns false the
// id is known to be set, which is what lets remoteListener dereference it after this check.
bool isThisOrAnyMac(const std::optional<QUuid> &listenerId, const MacContext &macs)
{
    return !listenerId.has_value() || *listenerId == macs.thisMacId;
}

// The pointer leads into the list passed in, so it is good only while that list lives unchanged;
// remoteListener copies the entry out before returning. Null when no entry has the id.
const DelegateListener *findListener(const QList<DelegateListener> &listeners, const QUuid &id)
{
    for (const DelegateListener &listener : listeners) {
        if (listener.id == id) {
            return &listener;
        }
    }
    return nullptr;
}

} // namespace

ParamRow ParamRow::make(QString key, QString value)
{
    // Each row gets a fresh id, so two rows with the same or an empty name stay distinct, and
    // opening the same parameters again gives rows with new ids.
    return ParamRow{QUuid::createUuid(), std::move(key), std::move(value)};
}

bool isReservedParam(const QString &name)
{
    // These two names are written by withFolder and withAccess. paramRowsOf leaves them out of the
    // rows and mergedParams carries them over from the draft; both halves are needed, or a save
    // would drop the folder and access.
    return name == FolderParam || name == AccessParam;
}

QList<ParamRow> paramRowsOf(const ParamMap &params)
{
    // The map is ordered by a plain comparison of the names' characters, which is the order the rows open in.
    QList<ParamRow> rows;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (!isReservedParam(it.key())) {
            rows.append(ParamRow::make(it.key(), it.value()));
        }
    }
    return rows;
}

ParamMap mergedParams(const ParamMap &draftParams, const QList<ParamRow> &rows)
{
    ParamMap merged;
    // Reserved values come from the draft because the rows don't hold them. Other names in the
    // draft are left behind here, so a parameter whose row was removed is gone from the result.
    for (const QLatin1StringView reserved : {FolderParam, AccessParam}) {
        const auto it = draftParams.constFind(QString(reserved));
        if (it != draftParams.constEnd()) {
            merged.insert(it.key(), it.value());
        }
    }
    for (const ParamRow &row : rows) {
        QString key = trimSpacesAndTabs(row.key);
        QString value = trimSpacesAndTabs(row.value);
        // A half-filled row is skipped rather than refused: a name without a value, or a value
        // without a name, is not sent.
        if (key.isEmpty() || value.isEmpty()) {
            continue;
        }
        // Inserting replaces, so with duplicate names the lowest row wins: rows "a" = 1 and " a "
        // = 2 both trim to "a" and leave a = 2. The same holds for a row that spells out a
        // reserved name.
        merged.insert(std::move(key), std::move(value));
    }
    return merged;
}

RouteDraft initialDraft(const std::optional<Webhook> &route, Webhook::Kind kind)
{
    if (route) {
        return RouteDraft::fromWebhook(*route);
    }
    RouteDraft draft;
    draft.kind = kind;
    draft.runner = AIRunner::claude;
    return draft;
}

std::optional<QString> routeValidationMessage(const RouteDraft &draft, const QList<ParamRow> &rows)
{
    // Judges a copy with the rows merged in, the same merge draftToSave does, so the message
    // speaks of the parameters that would be sent.
    RouteDraft judged = draft;
    judged.params = mergedParams(draft.params, rows);
    // Checked before the general rules, so a URL route without a usable link gets this message
    // whatever else is wrong with it.
    if (judged.kind == Webhook::Kind::url && !normalizedLink(judged.url)) {
        return QStringLiteral("Add the URL to post to.");
    }
    return validateRouteDraft(judged);
}

RouteDraft draftToSave(const RouteDraft &draft, const QList<ParamRow> &rows)
{
    RouteDraft sent = draft;
    sent.params = mergedParams(draft.params, rows);
    if (sent.kind == Webhook::Kind::url) {
        // Stores the normalised, percent-encoded form of the link. Text that gives no link stays
        // as typed; routeValidationMessage refuses such a draft.
        if (const std::optional<QUrl> link = normalizedLink(sent.url)) {
            sent.url = link->toString(QUrl::FullyEncoded);
        }
    }
    return sent;
}

ParamMap withAccess(ParamMap params, AIAccess access)
{
    switch (access) {
    case AIAccess::workspaceWrite:
        // Workspace write is expressed by the parameter being absent, so choosing it removes the
        // entry instead of storing a value.
        params.remove(AccessParam);
        break;
    case AIAccess::readOnly:
    case AIAccess::fullAccess:
        params.insert(AccessParam, toWire(access));
        break;
    }
    return params;
}

ParamMap withFolder(ParamMap params, const QString &typed)
{
    // Trimming only decides whether the field is blank. The text itself is stored as typed, so a
    // space entered at the end isn't taken away in the middle of typing.
    if (trimSpacesAndTabs(typed).isEmpty()) {
        params.remove(FolderParam);
    } else {
        params.insert(FolderParam, typed);
    }
    return params;
}

QString homeRelativeFolder(const QString &path, const QString &home)
{
    QString base = home;
    // Trailing slashes go so that the comparisons below see one form of the home folder; the size
    // check keeps a lone "/" from becoming empty.
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    // With no home, or the root as home, every absolute path would count as inside it, so the path
    // is left whole.
    if (base.isEmpty() || base == QStringLiteral("/")) {
        return path;
    }
    if (path == base) {
        return QStringLiteral("~");
    }
    // The added slash makes the match end at a folder boundary. With home "/Users/me",
    // "/Users/me/code" becomes "~/code", while "/Users/me2/code" stays as it is.
    if (path.startsWith(base + u'/')) {
        return u'~' + path.mid(base.size());
    }
    return path;
}

std::optional<DelegateListener> remoteListener(const std::optional<QUuid> &listenerId, const MacContext &macs)
{
    // The id test must come first: past it listenerId is set, and the lookup below dereferences
    // it.
    if (isThisOrAnyMac(listenerId, macs) || !macs.hasStore) {
        return std::nullopt;
    }
    if (const DelegateListener *listener = findListener(macs.listeners, *listenerId)) {
        return *listener;
    }
    return std::nullopt;
}

bool namesAnotherMac(const std::optional<QUuid> &listenerId, const MacContext &macs)
{
    // Unlike remoteListener, this needs no store and no matching entry: a route bound to a Mac
    // that is no longer listed still names another Mac.
    return !isThisOrAnyMac(listenerId, macs);
}

std::optional<QString> otherMacName(const std::optional<QUuid> &listenerId, const MacContext &macs)
{
    if (!namesAnotherMac(listenerId, macs)) {
        return std::nullopt;
    }
    if (const std::optional<DelegateListener> listener = remoteListener(listenerId, macs)) {
        return listener->name;
    }
    // No name means the route runs on this Mac or any Mac; a bound Mac that can't be found gets
    // the placeholder, so callers can tell the two cases apart.
    return unknownMacName();
}

std::optional<CLIHealth> runnerHealth(const RouteDraft &draft, const MacContext &macs)
{
    if (isThisOrAnyMac(draft.listenerId, macs)) {
        // This Mac's own check comes first, but only once it has run and has an entry for the
        // runner. Otherwise the report of an online listener from the store stands in, if there is
        // one.
        if (macs.thisHealth.checkedAt) {
            if (const std::optional<CLIHealth> &own = macs.thisHealth.entry(draft.runner)) {
                return own;
            }
        }
        if (!macs.hasStore) {
            return std::nullopt;
        }
        if (const std::optional<DelegateListener> online = onlineListener(macs.listeners, macs.now)) {
            return online->health.entry(draft.runner);
        }
        return std::nullopt;
    }
    if (const std::optional<DelegateListener> remote = remoteListener(draft.listenerId, macs)) {
        return remote->health.entry(draft.runner);
    }
    return std::nullopt;
}

QList<CLIModel> runnerModels(const std::optional<CLIHealth> &health)
{
    // When discovery is unavailable the list counts as empty even if the report carries models.
    if (!health || health->discovery == CLIHealth::Discovery::unavailable) {
        return {};
    }
    return health->models;
}

std::optional<CLIModel> selectedModel(const QList<CLIModel> &models, const QString &model)
{
    const QString trimmed = trimSpacesAndTabs(model);
    // An empty model means the CLI's default, looked up first under the id "default" and, failing
    // that, by the isDefault flag below. A model that was typed gets no such fallback: an unlisted
    // name gives none.
    const QString key = trimmed.isEmpty() ? QStringLiteral("default") : trimmed;
    for (const CLIModel &candidate : models) {
        if (candidate.id == key) {
            return candidate;
        }
    }
    if (trimmed.isEmpty()) {
        for (const CLIModel &candidate : models) {
            if (candidate.isDefault) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

QString healthSummary(const CLIHealth &health, AIRunner runner, const QString &macName)
{
    // Returns early because version, sign-in and models say nothing useful about a CLI that isn't
    // there.
    if (!health.installed) {
        return displayName(runner) + QStringLiteral(" isn't installed on ") + macName + u'.';
    }
    static const QString dot = QStringLiteral(" · ");
    QString signIn;
    switch (health.auth) {
    case CLIHealth::Auth::signedIn:
        signIn = QStringLiteral("signed in");
        if (health.authDetail) {
            signIn += dot + *health.authDetail;
        }
        break;
    case CLIHealth::Auth::signedOut:
        signIn = QStringLiteral("signed out");
        break;
    case CLIHealth::Auth::unknown:
        signIn = QStringLiteral("sign-in unknown");
        break;
    }
    const QString models = health.discovery == CLIHealth::Discovery::unavailable
                               ? QStringLiteral("models not listed")
                               : QString::number(health.models.size()) + QStringLiteral(" models");
    // Trimming removes the space left behind when no version was reported. With version 1.2,
    // signed in without detail and 3 models, the line is the runner's name, then "1.2 · signed in
    // · 3 models".
    return trimSpacesAndTabs(QString(displayName(runner) + u' ' + health.version.value_or(QString()))) + dot + signIn +
           dot + models;
}

RunnerStatusLook runnerStatus(const RouteDraft &draft, const MacContext &macs)
{
    const std::optional<CLIHealth> health = runnerHealth(draft, macs);
    // A name here means the route is bound to another Mac, and that Mac's listening state decides
    // the title. Past this block the route runs on this Mac or any Mac, and this Mac's listener
    // does.
    if (const std::optional<QString> otherName = otherMacName(draft.listenerId, macs)) {
        const std::optional<DelegateListener> remote = remoteListener(draft.listenerId, macs);
        const bool listening = remote && remote->isOnline(macs.now);
        RunnerStatusLook look;
        look.title = sentenceStart(*otherName) +
                     (listening ? QStringLiteral(" is listening") : QStringLiteral(" isn't listening"));
        // Green needs all of it: listening, installed and signed in. An installed CLI that misses
        // one of the others is orange, so a signed-in Mac that is offline shows orange; no report
        // or no CLI is red.
        if (listening && health && health->installed && health->auth == CLIHealth::Auth::signedIn) {
            look.circle = SystemColor::green;
        } else if (health && health->installed) {
            look.circle = SystemColor::orange;
        } else {
            look.circle = SystemColor::red;
        }
        look.caption = health ? healthSummary(*health, draft.runner, *otherName)
                              : sentenceStart(*otherName) + QStringLiteral(" hasn't reported on ") +
                                    displayName(draft.runner) + u'.';
        return look;
    }
    if (!health) {
        // With nothing known there is no circle and no title, only a caption.
        return {std::nullopt, QString(),
                macs.thisIsChecking ? QStringLiteral("Checking the CLIs on this Mac…")
                                    : QStringLiteral("Not checked yet.")};
    }
    RunnerStatusLook look;
    look.title =
        macs.thisIsEnabled ? QStringLiteral("This Mac is listening") : QStringLiteral("The Delegate Listener is off");
    // A missing CLI outranks the listener being off: red is decided first, and orange covers an
    // installed CLI with the listener off or without a confirmed sign-in.
    if (!health->installed) {
        look.circle = SystemColor::red;
    } else if (!macs.thisIsEnabled || health->auth != CLIHealth::Auth::signedIn) {
        look.circle = SystemColor::orange;
    } else {
        look.circle = SystemColor::green;
    }
    look.caption = healthSummary(*health, draft.runner, QStringLiteral("this Mac"));
    return look;
}

QList<RouteOption> modelOptions(const QList<CLIModel> &models, const QString &model)
{
    QList<RouteOption> options;
    options.reserve(models.size() + 2);
    options.append({QStringLiteral("CLI default"), QString()});
    bool listed = false;
    for (const CLIModel &candidate : models) {
        // Set before the "default" entry is skipped, so a model of "default" counts as listed and
        // adds no row of its own. The skipped entry is already covered by "CLI default", whose
        // value is empty.
        listed = listed || candidate.id == model;
        if (candidate.id != QLatin1StringView("default")) {
            options.append({candidate.name, candidate.id});
        }
    }
    // Keeps a model the Mac didn't list selectable. Models "default" and "a" with "b" chosen give
    // three rows: "CLI default", "a", "b".
    if (!model.isEmpty() && !listed) {
        options.append({model, model});
    }
    return options;
}

QList<RouteOption> effortOptions(const CLIModel &model)
{
    QList<RouteOption> options;
    options.reserve(model.efforts.size() + 1);
    // The empty value stands for leaving the effort to the model; the label names that effort when
    // the model reports one.
    options.append({model.defaultEffort ? QStringLiteral("Model default (") + *model.defaultEffort + u')'
                                        : QStringLiteral("Model default"),
                    QString()});
    for (const QString &effort : model.efforts) {
        options.append({effort, effort});
    }
    return options;
}

int optionIndex(const QList<RouteOption> &options, const QString &value)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options[i].value == value) {
            return int(i);
        }
    }
    // No match gives -1, the same value the picker indexes start from in MacSectionLook.
    return -1;
}

QList<RouteOption> runsOnOptions(const std::optional<QUuid> &listenerId, const MacContext &macs)
{
    QList<RouteOption> options;
    options.reserve(macs.visibleListeners.size() + 2);
    options.append({QStringLiteral("Any Mac"), QString()});
    // Starts true for a route without a listener id, and the short circuit in the loop relies on
    // it: *listenerId is read only when an id is set.
    bool listed = !listenerId.has_value();
    for (const DelegateListener &listener : macs.visibleListeners) {
        listed = listed || listener.id == *listenerId;
        options.append({listener.id == macs.thisMacId ? listener.name + QStringLiteral(" (this Mac)") : listener.name,
                        uuidText(listener.id)});
    }
    if (!listed) {
        // The bound Mac may be missing from the visible ones yet still be in macs.listeners, in
        // which case it gets its real name; an unknown one gets the placeholder. No name at all
        // means the id is this Mac's.
        const std::optional<QString> name = otherMacName(listenerId, macs);
        options.append({name.value_or(QStringLiteral("This Mac")), uuidText(*listenerId)});
    }
    return options;
}

QStringList accessLabels()
{
    // The order is tied to accessIndex and accessAt: the three must change together, or the
    // control would show one access and store another.
    return {QStringLiteral("Read only"), QStringLiteral("Edit the folder"), QStringLiteral("Full access")};
}

QString accessHelp(AIAccess access)
{
    switch (access) {
    case AIAccess::readOnly:
        return QStringLiteral("Reads and answers. Changes nothing.");
    case AIAccess::workspaceWrite:
        return QStringLiteral("Edits files in its folder. Commands that need approval are refused.");
    case AIAccess::fullAccess:
        return QStringLiteral("Runs anything without asking. Only for folders you'd hand to it unattended.");
    }
    Q_UNREACHABLE();
    return QString();
}

int accessIndex(AIAccess access)
{
    // No default case, so a compiler that checks enum switches can point here when an access level
    // is added.
    switch (access) {
    case AIAccess::readOnly:
        return 0;
    case AIAccess::workspaceWrite:
        return 1;
    case AIAccess::fullAccess:
        return 2;
    }
    Q_UNREACHABLE();
    return 1;
}

AIAccess accessAt(int index)
{
    switch (index) {
    case 0:
        return AIAccess::readOnly;
    case 2:
        return AIAccess::fullAccess;
    // Covers 1 and every index outside the control, -1 included, so an unexpected index doesn't
    // grant full access.
    default:
        return AIAccess::workspaceWrite;
    }
}

QString shownCredential(const RouteCredential &credential)
{
    // The token wins if both are set; with neither the result is an empty string.
    if (credential.token) {
        return *credential.token;
    }
    return credential.secret.value_or(QString());
}

QString singleQuoteEscaped(const QString &text)
{
    QString escaped = text;
    // A single-quoted shell string can't contain a single quote, so each one closes the string,
    // adds an escaped quote and opens it again: it's becomes it'\''s.
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return escaped;
}

QString curlExample(const RouteCredential &credential)
{
    // The URL and credential are escaped because they land inside single quotes; the fixed JSON
    // body has no single quote and needs none. Each backslash must be the last character of its
    // line for the shell to read the command as one.
    return QStringLiteral("curl -X POST '") + singleQuoteEscaped(credential.url.value_or(QString())) +
           QStringLiteral("' \\\n") + QStringLiteral("  -H 'Authorization: Bearer ") +
           singleQuoteEscaped(shownCredential(credential)) + QStringLiteral("' \\\n") +
           QStringLiteral("  -H 'Content-Type: application/json' \\\n") +
           QStringLiteral("  -d '{\"prompt\":\"Summarise what changed in this repo today.\"}'");
}

} // namespace tandro
