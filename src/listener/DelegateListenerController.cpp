// The listener's settings, its observable state and the small operations on them.
#include "listener/DelegateListenerController.h"

#include "backend/BackendClient.h"
#include "cli/RunSummary.h"
#include "model/delegation/DelegateOverrides.h"
#include "platform/DefaultsStore.h"
#include "platform/Observable.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/SessionController.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSysInfo>

#include <algorithm>

namespace tandro {
namespace {

// Prefix of every key this controller reads or writes in the defaults store. Changing it, or a
// suffix used below, strands the values users have already saved; losing "id" would also make this
// machine register as a new listener.
constexpr QLatin1StringView KeyPrefix("delegateListener.");

QString settingKey(const char *key)
{
    return KeyPrefix + QLatin1StringView(key);
}

// The machine's name as its owner set it ("Ada's laptop"), from systemd's host name service; empty when the
// service does not answer.
QString prettyHostName()
{
    QDBusInterface hostname1(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                             QStringLiteral("org.freedesktop.hostname1"), QDBusConnection::systemBus());
    // An unreachable service, an unset property and a name of only spaces all end as an empty
    // string, which systemHostName takes as the cue to fall back.
    if (!hostname1.isValid()) {
        return QString();
    }
    // The property read below is a blocking D-Bus call on the calling thread, so its wait is
    // limited to 2 seconds instead of the much longer D-Bus default.
    hostname1.setTimeout(2000);
    return hostname1.property("PrettyHostname").toString().trimmed();
}

// Prefers the pretty name and falls back to the plain network host name. The result can still be
// empty; hostName() handles that case.
QString systemHostName()
{
    if (const QString pretty = prettyHostName(); !pretty.isEmpty()) {
        return pretty;
    }
    return QSysInfo::machineHostName().trimmed();
}

} // namespace

// Null entries in `options` are replaced by the app-wide client, store and clock, which are held
// as plain pointers and so must outlive the controller. The host name function is only stored
// here; it first runs when hostName() is called. Settings load in the body because they need
// m_defaults to be set.
DelegateListenerController::DelegateListenerController(ListenerOptions options, QObject *parent)
    : QObject(parent)
    , m_runFilesFolder(options.runFilesFolder)
    , m_homeFolder(options.homeFolder)
    , m_notifications(std::move(options.notifications))
    , m_client(options.client ? options.client : &makeBackendClient())
    , m_defaults(options.defaults ? options.defaults : &DefaultsStore::app())
    , m_clock(options.clock ? options.clock : &SteadyClock::system())
    , m_timing(options.timing)
    , m_seams(std::move(options.seams))
    , m_hostName(options.hostName ? std::move(options.hostName) : std::function<QString()>(systemHostName))
{
    loadSettings();
    forwardNotificationClicks();
}

// Cancels the controller's own tasks before its members go. The report chain in m_reports is
// deliberately not cancelled here, so finish writes already queued can still be sent. m_session is
// a weak pointer, so a session destroyed first is skipped, and a hook id of 0 means none was
// registered.
DelegateListenerController::~DelegateListenerController()
{
    m_lifetime.cancel();
    m_loops.cancel();
    m_trailingBeat.cancel();
    if (m_session && m_signOutHook != 0) {
        m_session->removeSignOutHook(m_signOutHook);
    }
}

// Assigns the fields directly and emits nothing, since it runs from the constructor before anyone
// can be connected. Missing values get the defaults given here.
void DelegateListenerController::loadSettings()
{
    m_isEnabled = m_defaults->boolValue(settingKey("enabled")).value_or(false);
    // Anything but a stored Bool leaves stopping on quit on: the safe side for work a quit would abandon.
    m_stopRunsOnQuit = m_defaults->boolValue(settingKey("stopRunsOnQuit")).value_or(true);
    m_reduceMenuBarMotion = m_defaults->boolValue(settingKey("reduceMenuBarMotion")).value_or(false);

    // A missing, unparsable or null id is replaced by a new one, which is stored at once so that
    // the next start registers the same listener row again.
    const std::optional<QUuid> stored = parseUuid(m_defaults->string(settingKey("id")).value_or(QString()));
    if (stored && !stored->isNull()) {
        m_listenerId = *stored;
    } else {
        m_listenerId = QUuid::createUuid();
        m_defaults->setValue(settingKey("id"), uuidText(m_listenerId));
    }

    m_claudePath = m_defaults->string(settingKey("claudePath")).value_or(QString());
    m_codexPath = m_defaults->string(settingKey("codexPath")).value_or(QString());
    m_defaultFolder = m_defaults->string(settingKey("defaultFolder")).value_or(QStringLiteral("~"));
    const qint64 runs = m_defaults->integer(settingKey("maxConcurrentRuns")).value_or(DefaultRuns);
    // The clamp happens in 64 bits, before the narrowing to int. A stored 4294967297 becomes 20;
    // narrowed first, it would wrap to 1 and pass as valid.
    m_maxConcurrentRuns = int(std::clamp<qint64>(runs, MinRuns, MaxRuns));
    m_claudeSummaryModel = m_defaults->string(settingKey("summaryModel.claude")).value_or(QString());
    m_codexSummaryModel = m_defaults->string(settingKey("summaryModel.codex")).value_or(QString());
}

void DelegateListenerController::writeSetting(const char *key, const QVariant &value)
{
    m_defaults->setValue(settingKey(key), value);
}

// Like the other setting setters, this publishes first and stores second, so a directly connected
// slot should read the getter, as the store still holds the earlier value at that point.
void DelegateListenerController::setStopRunsOnQuit(bool value)
{
    publish(this, m_stopRunsOnQuit, value, &DelegateListenerController::stopRunsOnQuitChanged);
    writeSetting("stopRunsOnQuit", value);
}

void DelegateListenerController::setReduceMenuBarMotion(bool value)
{
    publish(this, m_reduceMenuBarMotion, value, &DelegateListenerController::reduceMenuBarMotionChanged);
    writeSetting("reduceMenuBarMotion", value);
}

void DelegateListenerController::setClaudePath(const QString &value)
{
    publish(this, m_claudePath, value, &DelegateListenerController::claudePathChanged);
    writeSetting("claudePath", value);
}

void DelegateListenerController::setCodexPath(const QString &value)
{
    publish(this, m_codexPath, value, &DelegateListenerController::codexPathChanged);
    writeSetting("codexPath", value);
}

void DelegateListenerController::setDefaultFolder(const QString &value)
{
    publish(this, m_defaultFolder, value, &DelegateListenerController::defaultFolderChanged);
    writeSetting("defaultFolder", value);
}

// The raw value is published first and the clamped one after it, so observers can briefly see a
// number outside the range. With 20 set and 50 requested, they get a signal for 50 and another for
// 20, which lets a control showing 50 correct itself; clamping first would find 20 equal to 20 and
// stay silent.
void DelegateListenerController::setMaxConcurrentRuns(int value)
{
    const int before = m_maxConcurrentRuns;
    publish(this, m_maxConcurrentRuns, value, &DelegateListenerController::maxConcurrentRunsChanged);
    publish(this, m_maxConcurrentRuns, std::clamp(value, MinRuns, MaxRuns),
            &DelegateListenerController::maxConcurrentRunsChanged);
    // Stores the member, which is clamped by now, rather than the argument.
    writeSetting("maxConcurrentRuns", qint64(m_maxConcurrentRuns));
    // Compares the clamped result with the value from before the call: going from 5 to 50 ends at
    // 20 and starts a drain, while going from 20 to 50 ends at 20 and starts none.
    if (m_maxConcurrentRuns > before) {
        // Newly free slots fill at once rather than at the next poll.
        TaskHandle::start([self = QPointer(this)](CancelToken) -> QCoro::Task<> {
            // The task holds the controller weakly, so it does nothing if the controller is gone
            // by the time it runs.
            if (self) {
                co_await self->drain();
            }
        });
    }
}

void DelegateListenerController::setClaudeSummaryModel(const QString &value)
{
    publish(this, m_claudeSummaryModel, value, &DelegateListenerController::claudeSummaryModelChanged);
    writeSetting("summaryModel.claude", value);
}

void DelegateListenerController::setCodexSummaryModel(const QString &value)
{
    publish(this, m_codexSummaryModel, value, &DelegateListenerController::codexSummaryModelChanged);
    writeSetting("summaryModel.codex", value);
}

void DelegateListenerController::setHealth(ListenerHealth value)
{
    publish(this, m_health, std::move(value), &DelegateListenerController::healthChanged);
}

void DelegateListenerController::setIsCheckingHealth(bool value)
{
    publish(this, m_isCheckingHealth, value, &DelegateListenerController::isCheckingHealthChanged);
}

void DelegateListenerController::setUsage(QMap<AIRunner, CLIUsage> value)
{
    publish(this, m_usage, std::move(value), &DelegateListenerController::usageChanged);
}

void DelegateListenerController::setIsCheckingUsage(bool value)
{
    publish(this, m_isCheckingUsage, value, &DelegateListenerController::isCheckingUsageChanged);
}

void DelegateListenerController::setLastError(std::optional<QString> value)
{
    publish(this, m_lastError, std::move(value), &DelegateListenerController::lastErrorChanged);
}

void DelegateListenerController::setIsConnected(bool value)
{
    publish(this, m_isConnected, value, &DelegateListenerController::isConnectedChanged);
}

void DelegateListenerController::setSearchPath(std::optional<QString> value)
{
    publish(this, m_searchPath, std::move(value), &DelegateListenerController::searchPathChanged);
}

void DelegateListenerController::setDraining(bool value)
{
    publish(this, m_draining, value, &DelegateListenerController::drainingChanged);
}

void DelegateListenerController::setDrainAgain(bool value)
{
    publish(this, m_drainAgain, value, &DelegateListenerController::drainAgainChanged);
}

void DelegateListenerController::setGate(DispatchGate value)
{
    // Replacing the gate always tells observers, like any change made to it in place.
    m_gate = std::move(value);
    emit gateChanged();
}

void DelegateListenerController::setSummarizing(QSet<QUuid> value)
{
    publish(this, m_summarizing, std::move(value), &DelegateListenerController::summarizingChanged);
}

// One-way: this setter has no argument and can only turn the flag on.
void DelegateListenerController::setIsQuitting()
{
    publish(this, m_isQuitting, true, &DelegateListenerController::isQuittingChanged);
}

void DelegateListenerController::setLoops(TaskHandle value)
{
    publish(this, m_loops, std::move(value), &DelegateListenerController::loopsChanged);
}

void DelegateListenerController::setReports(TaskHandle value)
{
    publish(this, m_reports, std::move(value), &DelegateListenerController::reportsChanged);
}

void DelegateListenerController::setTrailingBeat(TaskHandle value)
{
    publish(this, m_trailingBeat, std::move(value), &DelegateListenerController::trailingBeatChanged);
}

void DelegateListenerController::setLastHeartbeat(std::optional<QDateTime> value)
{
    publish(this, m_lastHeartbeat, std::move(value), &DelegateListenerController::lastHeartbeatChanged);
}

void DelegateListenerController::setRecent(QList<DelegateDispatch> value)
{
    publish(this, m_recent, std::move(value), &DelegateListenerController::recentChanged);
}

void DelegateListenerController::setRouteNames(QMap<QUuid, QString> value)
{
    publish(this, m_routeNames, std::move(value), &DelegateListenerController::routeNamesChanged);
}

// An invalid setting is passed over without being changed or reported, so the user's text stays in
// the settings while the default is used. The result is empty when the default finds no model
// either.
std::optional<QString> DelegateListenerController::summaryModel(AIRunner runner) const
{
    const QString setting = trimSpacesAndTabs(runner == AIRunner::claude ? m_claudeSummaryModel : m_codexSummaryModel);
    if (isValidModelId(setting)) {
        return setting;
    }
    return defaultSummaryModel(runner);
}

std::optional<QString> DelegateListenerController::defaultSummaryModel(AIRunner runner) const
{
    // Before a health check has filled in this runner's entry, the model list is empty. A default
    // chosen from that list, as for Codex, then has nothing to match, so the answer can change
    // once health arrives.
    const std::optional<CLIHealth> &entry = m_health.entry(runner);
    return summaryModelFor(runner, entry ? entry->models : QList<CLIModel>());
}

QStringList DelegateListenerController::lowercasedIds(const QList<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids) {
        texts.append(uuidTextLower(id));
    }
    return texts;
}

// A QSet has no defined iteration order, so the texts may come out in a different order each time.
// That suits an in-list filter, but callers must not rely on positions.
QStringList DelegateListenerController::lowercasedIds(const QSet<QUuid> &ids)
{
    return lowercasedIds(QList<QUuid>(ids.begin(), ids.end()));
}

// Worked out on the first call and kept for the controller's life, which avoids repeating the
// blocking system lookup. A machine renamed meanwhile keeps its old name here until the app
// restarts.
QString DelegateListenerController::hostName() const
{
    if (!m_cachedHostName) {
        const QString name = m_hostName().trimmed();
        m_cachedHostName = name.isEmpty() ? QStringLiteral("Mac") : name;
    }
    return *m_cachedHostName;
}

// Call once per host id: a second call would replace the live session and list the dispatch twice
// in running. The session is entered before running is published, so a slot on runningChanged can
// already look it up.
std::shared_ptr<LiveSession> DelegateListenerController::openSession(const DelegateDispatch &host)
{
    auto session = std::make_shared<LiveSession>(host);
    m_sessions.insert(host.id, session);
    emit sessionsChanged();
    // The host maps to itself, so one lookup in m_sessionOf finds the host for any dispatch in a
    // conversation, whether it is the host or a follow-up.
    m_sessionOf.insert(host.id, host.id);
    emit sessionOfChanged();
    // Works on a copy because publish compares a whole new value with the stored one; appending in
    // place would leave no difference to detect.
    QList<DelegateDispatch> running = m_running;
    running.append(host);
    publish(this, m_running, std::move(running), &DelegateListenerController::runningChanged);
    QMap<QUuid, QDateTime> startedAt = m_startedAt;
    startedAt.insert(host.id, TimeContext::now());
    publish(this, m_startedAt, std::move(startedAt), &DelegateListenerController::startedAtChanged);
    return session;
}

void DelegateListenerController::closeSession(const QUuid &hostId)
{
    // Taking the session out makes a second close a silent no-op, and the local pointer keeps it
    // alive while its conversation is read below.
    const std::shared_ptr<LiveSession> session = m_sessions.take(hostId);
    if (!session) {
        return;
    }
    emit sessionsChanged();
    QSet<QUuid> ids;
    // Clears the whole conversation, not just the host. For host A with steered follow-ups B and
    // C, `ids` becomes {A, B, C}, and all three leave sessionOf, running and startedAt.
    for (const DelegateDispatch &dispatch : session->conversation()) {
        ids.insert(dispatch.id);
        m_sessionOf.remove(dispatch.id);
    }
    emit sessionOfChanged();
    // Stop reasons are kept per host, so one removal is enough for the whole conversation.
    m_stopReasons.remove(hostId);
    emit stopReasonsChanged();
    QList<DelegateDispatch> running = m_running;
    running.removeIf([&ids](const DelegateDispatch &dispatch) { return ids.contains(dispatch.id); });
    publish(this, m_running, std::move(running), &DelegateListenerController::runningChanged);
    QMap<QUuid, QDateTime> startedAt = m_startedAt;
    startedAt.removeIf([&ids](const auto &entry) { return ids.contains(entry.key()); });
    publish(this, m_startedAt, std::move(startedAt), &DelegateListenerController::startedAtChanged);
    // Emitted last, so that whoever waits for it finds every collection already cleared of this
    // session.
    emit sessionSettled();
}

// `controller` must not be null, as it is dereferenced at once.
DelegateListenerController::ClaimInFlight::ClaimInFlight(DelegateListenerController *controller)
    : m_controller(controller)
{
    ++controller->m_claimsInFlight;
}

// Only the release that brings the count to zero signals: with two claims held, the first release
// goes from 2 to 1 silently and the second emits claimsSettled. A moved-from or default-made
// claim, or one whose controller is gone, holds null and counts nothing.
DelegateListenerController::ClaimInFlight::~ClaimInFlight()
{
    if (m_controller && --m_controller->m_claimsInFlight == 0) {
        emit m_controller->claimsSettled();
    }
}

// The claim changes hands without touching the count. Clearing `other` keeps its destructor from
// releasing the same claim a second time.
DelegateListenerController::ClaimInFlight::ClaimInFlight(ClaimInFlight &&other) noexcept
    : m_controller(std::exchange(other.m_controller, nullptr))
{}

DelegateListenerController::ClaimInFlight &
DelegateListenerController::ClaimInFlight::operator=(ClaimInFlight &&other) noexcept
{
    // Without this check, a self-move would hand the claim to `released` and drop it at the end of
    // the block.
    if (this != &other) {
        // Holds the old claim until the block ends, after the new one has been taken over. If both
        // belong to one controller, the count goes from 2 to 1 and never touches zero, so
        // claimsSettled is not emitted early.
        ClaimInFlight released(std::move(*this));
        m_controller = std::exchange(other.m_controller, nullptr);
    }
    return *this;
}

} // namespace tandro
