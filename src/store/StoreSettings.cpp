// The account's settings row: each change applies at once and writes only the fields it changed; the switches of
// the settings window, hidden sidebar filters and the rollover rules all come through updateSettings.
#include "store/Store.h"

#include "backend/BackendClient.h"
#include "platform/TimeContext.h"
#include "store/StoreAnimation.h"
#include "store/StoreReads.h"

#include <QPointer>

namespace tandro {
namespace {

constexpr QLatin1StringView SettingsTable("user_settings");
constexpr QLatin1StringView SettingsConflictTarget("user_id");

QCoro::Task<> upsertSettings(BackendClient *client, QJsonObject body, CancelToken token)
{
    // Made before the co_await: g++ 12 destroys a braced temporary of a co_await expression twice.
    const UpsertOptions options{SettingsConflictTarget, false};
    co_await client->from(SettingsTable).upsert(body, options).execute(token);
}

// Sets one switch of the settings (the defaults while there is no row); false when it already has that value.
bool switchSetting(Store &store, bool UserSettings::*field, bool on)
{
    UserSettings settings = store.settings().value_or(UserSettings::defaults(store.userId()));
    if (settings.*field == on) {
        return false;
    }
    settings.*field = on;
    store.updateSettings(settings);
    return true;
}

} // namespace

void Store::updateSettings(const UserSettings &settings)
{
    const UserSettings old = m_settings.value_or(UserSettings::defaults(m_userId));
    UserSettingsPatch patch = UserSettingsPatch::fromChanges(settings, old);
    standardSpring([&] { setSettings(settings); });
    if (patch.fields.isEmpty()) {
        return;
    }
    // The row is always this user's, whatever the caller's copy says.
    patch.settings.userId = m_userId;
    const qint64 write = m_settingsWrites.add(patch.fields);
    setPendingSettings(true);
    scheduleCacheWrite();
    const QPointer<Store> store(this);
    // A write that ends, saved or not, leaves the fields of later writes marked: the refresh after a failure then
    // brings back only what the failed write carried.
    const auto ended = [store, write] {
        store->m_settingsWrites.finish(write);
        store->setPendingSettings(!store->m_settingsWrites.isEmpty());
    };
    enqueueWrite(
        m_userId,
        [client = &client(), body = patch.toJson()](CancelToken token) {
            return upsertSettings(client, body, std::move(token));
        },
        ended, ended);
}

std::optional<UserSettings> Store::settingsAfterRefresh(const std::optional<UserSettings> &fetched) const
{
    if (!m_pendingSettings) {
        return fetched;
    }
    if (m_settingsWrites.isEmpty() || !m_settings) {
        return m_settings;
    }
    return withSettingsFields(fetched.value_or(UserSettings::defaults(m_userId)), *m_settings,
                              m_settingsWrites.fields());
}

void Store::setShowChains(bool on)
{
    switchSetting(*this, &UserSettings::showChains, on);
}

void Store::setScheduleDelegate(bool on)
{
    switchSetting(*this, &UserSettings::scheduleDelegate, on);
}

void Store::setRollover(bool on)
{
    if (switchSetting(*this, &UserSettings::rollover, on)) {
        rollOverLocally(TimeContext::now());
    }
}

void Store::setDeleteDoneFiles(bool on)
{
    switchSetting(*this, &UserSettings::deleteDoneFiles, on);
}

void Store::setCompletionNotes(bool on)
{
    switchSetting(*this, &UserSettings::completionNotes, on);
}

void Store::setFilterHidden(const TaskFilter &filter, bool hidden)
{
    if (const std::optional<UserSettings> changed =
            settingsWithFilterHidden(filter, hidden, m_customFilters, m_settings, m_userId)) {
        updateSettings(*changed);
    }
}

std::optional<RolloverRule> Store::rolloverRule(const QUuid &id) const
{
    if (m_settings) {
        if (const RolloverRule *rule = findRow(m_settings->rolloverRules, std::optional<QUuid>(id))) {
            return *rule;
        }
    }
    return std::nullopt;
}

void Store::saveRolloverRule(const RolloverRule &rule)
{
    QList<RolloverRule> rules = m_settings ? m_settings->rolloverRules : QList<RolloverRule>();
    const auto same =
        std::find_if(rules.begin(), rules.end(), [&rule](const RolloverRule &r) { return r.id == rule.id; });
    if (same != rules.end()) {
        *same = rule;
    } else {
        rules.append(rule);
    }
    setRolloverRules(rules);
}

void Store::setRolloverRules(const QList<RolloverRule> &rules)
{
    UserSettings settings = m_settings.value_or(UserSettings::defaults(m_userId));
    settings.rolloverRules = rules;
    updateSettings(settings);
    rollOverLocally(TimeContext::now());
}

void Store::deleteRolloverRule(const QUuid &id)
{
    QList<RolloverRule> rules = m_settings ? m_settings->rolloverRules : QList<RolloverRule>();
    rules.removeIf([&id](const RolloverRule &rule) { return rule.id == id; });
    setRolloverRules(rules);
}

} // namespace tandro
