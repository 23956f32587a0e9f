// The three steps of handing a task to an agent: when it goes, to which route, and the final send or schedule.
#include "palette/PaletteLists.h"

#include "palette/PaletteActions.h"
#include "palette/PaletteVocabulary.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

namespace tandro {

using namespace paletteWords;

// Builds the rows that lead a delegation from a send time through a route to a message, and on to
// sending or scheduling. The time travels inside the palette mode as an optional: a time row puts
// it there, the route rows pass it on and the message row reads it, where an empty one means send
// at once. While a task is open in detail, a known route leads to the composer instead of the
// message step. Row actions hold copies of their values plus a pointer to the actions object,
// which must outlive the rows.
PaletteItem PaletteLists::sendTimeItem(const QString &title, const std::optional<QString> &subtitle,
                                       const QString &symbol, const QDateTime &time) const
{
    // The route a send time leads to: the task's current one, else the only one there is.
    std::optional<Webhook> found;
    if (const std::optional<TaskItem> task = target()) {
        found = currentRoute(*task);
    }
    // Also reached when the task's delegation names a route the store does not list, since
    // currentRoute() gives nothing then. With two or more routes and no current one, the choice
    // stays open.
    if (!found && m_store.webhooks().size() == 1) {
        found = m_store.webhooks().first();
    }
    const bool inDetail = openTask().has_value();
    const std::optional<QUuid> routeId = found ? std::optional(found->id) : std::nullopt;
    PaletteActions *actions = &m_actions;
    // The last argument is true just in the composer case, the one outcome that shows no further
    // palette mode.
    return item(
        title, subtitle, symbol,
        [actions, routeId, inDetail, time] {
            if (!routeId) {
                actions->showMode(PaletteMode::delegate(time));
            } else if (inDetail) {
                actions->openComposer(*routeId, time);
            } else {
                actions->showMode(PaletteMode::delegateMessage(*routeId, time));
            }
        },
        inDetail && routeId.has_value());
}

QList<PaletteItem> PaletteLists::sendTimeItems() const
{
    if (!target()) {
        return {};
    }
    // One reading of the clock serves both the presets and their labels, so a label is not worded
    // against a later moment than its date was computed from.
    const QDateTime now = TimeContext::now();
    QList<PaletteItem> items;
    for (const ReminderPreset &preset : reminderPresets(now)) {
        items.append(
            sendTimeItem(preset.title, relativeDateTimeLabel(preset.date, now), QStringLiteral("clock"), preset.date));
    }
    return items;
}

std::optional<PaletteItem> PaletteLists::typedSendTimeItem(const QString &query, const QList<PaletteItem> &shown) const
{
    // The typedTime reading may be unset, so it is tested here before the call below.
    if (!target() || !m_readings.typedTime || query.trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QDateTime now = TimeContext::now();
    const std::optional<QDateTime> time = m_readings.typedTime(query);
    // A time equal to now is refused like a past one. `shown` holds the presets that survived the
    // filter, so a time one of them already offers adds no second row.
    if (!time || *time <= now || matchesShownPreset(*time, shown)) {
        return std::nullopt;
    }
    return sendTimeItem(relativeDateTimeLabel(*time, now), std::nullopt, QStringLiteral("calendar.badge.clock"), *time);
}

QList<PaletteItem> PaletteLists::routeItems(const std::optional<QDateTime> &sendAt) const
{
    if (!target() || m_store.webhooks().isEmpty()) {
        return {};
    }
    const bool inDetail = openTask().has_value();
    PaletteActions *actions = &m_actions;
    QList<PaletteItem> items;
    for (const Webhook &route : m_store.webhooks()) {
        // The action keeps the route's id, not the route: the message step looks it up again and
        // lists nothing if it is gone by then.
        items.append(item(
            route.name, routeSubtitle(route.url), QStringLiteral("paperplane"),
            [actions, id = route.id, sendAt, inDetail] {
                if (inDetail) {
                    actions->openComposer(id, sendAt);
                } else {
                    actions->showMode(PaletteMode::delegateMessage(id, sendAt));
                }
            },
            inDetail));
    }
    return items;
}

QList<PaletteItem> PaletteLists::messageItems(const QUuid &routeId, const std::optional<QDateTime> &sendAt,
                                              const QString &query) const
{
    const std::optional<TaskItem> task = target();
    const std::optional<Webhook> found = route(routeId);
    if (!task || !found) {
        return {};
    }
    const bool fresh = !m_store.delegation(*task).has_value();
    const QString trimmed = query.trimmed();
    // Blank text becomes no message rather than an empty one, so a query of spaces acts like an
    // untouched field.
    const std::optional<QString> message = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    PaletteActions *actions = &m_actions;
    const QString sendSymbol = fresh ? QStringLiteral("paperplane") : QStringLiteral("arrow.up.message");

    if (!sendAt) {
        QString title;
        if (message) {
            title = QStringLiteral("Send ") + quoted(*message);
        } else {
            title = (fresh ? QStringLiteral("Send to ") : QStringLiteral("Follow up with ")) + found->name;
        }
        // Task and route are copied as the row is built, so the action uses what the row showed
        // even if the store changes before it is chosen.
        return {item(title, message ? found->name : QStringLiteral("No message"), sendSymbol,
                     [actions, task = *task, route = *found, message] { actions->sendNow(task, route, message); })};
    }
    const QString when = relativeDateTimeLabel(*sendAt, TimeContext::now());
    const QString title =
        message ? QStringLiteral("Schedule ") + quoted(*message) : QStringLiteral("Schedule for ") + when;
    const QString subtitle = message ? found->name + QStringLiteral(" \u00B7 ") + when : found->name;
    return {item(title, subtitle, QStringLiteral("clock"),
                 [actions, task = *task, route = *found, message, time = *sendAt] {
                     actions->scheduleSend(task, route, message, time);
                 })};
}

} // namespace tandro
