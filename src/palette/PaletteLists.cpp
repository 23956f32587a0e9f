// What the palette acts on, the visible list for a query, the prompts, symbols and Esc of every mode, and the
// readings the lists share (routes, summaries, due days, route subtitles).
#include "palette/PaletteLists.h"

#include "model/BackendDates.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "workspace/WorkspaceController.h"

#include <QUrl>

#include <algorithm>

namespace tandro {

using Kind = PaletteMode::Kind;

// Decides which task or tasks the palette acts on and which rows a mode shows for a query. items()
// is the way in: it takes a mode's rows from fullList(), drops those PaletteFilter rejects, and
// may put a row read from the typed text on top. Modes whose query is input rather than a filter
// skip that. The mode carries the state between steps, so lists, prompts, symbols and the way back
// are worked out afresh from it, the store and the controller on each call. The store, controller
// and actions are held by reference and must outlive this object.
PaletteLists::PaletteLists(const Store &store, const WorkspaceController &controller, PaletteActions &actions,
                           PaletteReadings readings)
    : m_store(store)
    , m_controller(controller)
    , m_actions(actions)
    , m_readings(std::move(readings))
{}

// --- What the palette acts on

std::optional<TaskItem> PaletteLists::openTask() const
{
    // An id the store has no task for counts as no open task, so target() and targets() then fall
    // back to the selection.
    const std::optional<QUuid> &id = m_controller.editingTask();
    return id ? m_store.task(*id) : std::nullopt;
}

std::optional<TaskItem> PaletteLists::target() const
{
    if (std::optional<TaskItem> open = openTask()) {
        return open;
    }
    return m_controller.selectedTask();
}

QList<TaskItem> PaletteLists::targets() const
{
    // The open task wins over a selection of several rows, so actions chosen in the detail view do
    // not reach the rows selected behind it.
    if (std::optional<TaskItem> open = openTask()) {
        return {*open};
    }
    if (m_controller.selectedRows().size() > 1) {
        return m_controller.selectedTasks();
    }
    if (std::optional<TaskItem> selected = m_controller.selectedTask()) {
        return {*selected};
    }
    return {};
}

// --- Routes

std::optional<Webhook> PaletteLists::route(const QUuid &id) const
{
    for (const Webhook &route : m_store.webhooks()) {
        if (route.id == id) {
            return route;
        }
    }
    return std::nullopt;
}

std::optional<Webhook> PaletteLists::currentRoute(const TaskItem &task) const
{
    const std::optional<Delegation> delegation = m_store.delegation(task);
    // A delegation can exist without a route id, so having been delegated does not imply having a
    // current route. The lookup below can also come back empty, when the route is not in the
    // store.
    if (!delegation || !delegation->webhookId) {
        return std::nullopt;
    }
    return route(*delegation->webhookId);
}

std::optional<Webhook> PaletteLists::shownRoute(const TaskItem &task) const
{
    if (std::optional<Webhook> current = currentRoute(task)) {
        return current;
    }
    // A sole route can be shown without asking. With two or more, picking one would be a guess, so
    // none is given.
    if (m_store.webhooks().size() == 1) {
        return m_store.webhooks().first();
    }
    return std::nullopt;
}

// --- The visible list

namespace {

// An empty text counts as ASCII, since all_of is true for an empty range; callers that need a
// non-empty needle test for that themselves.
bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

char16_t lowerAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether ASCII `text` holds `needle` (ASCII, in lower case) with letter case ignored: what Qt's case-insensitive
// search answers for such texts, without folding each character through the Unicode tables.
bool asciiContains(QStringView text, QStringView needle)
{
    // A needle longer than the text fails the loop condition at once, so no index runs past the
    // end. For "Buy milk" and "mil" the match is found at 4, after the earlier starts fail on
    // their first character.
    for (qsizetype at = 0; at + needle.size() <= text.size(); ++at) {
        qsizetype i = 0;
        // Just the text's side is lowered here; a needle with a capital letter would not match
        // anything.
        while (i < needle.size() && lowerAscii(text[at + i].unicode()) == needle[i].unicode()) {
            ++i;
        }
        if (i == needle.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Each member is computed from the ones before it, and C++ initialises members in the order the
// class declares them, so that order must stay locale, flag, needle. Turkish and Azerbaijani pair
// dotted and dotless i differently from other languages, so there both sides are lowered by the
// locale.
PaletteFilter::PaletteFilter(const QString &trimmedQuery)
    : m_locale(TimeContext::locale())
    , m_lowersByLocale(m_locale.language() == QLocale::Turkish || m_locale.language() == QLocale::Azerbaijani)
    , m_needle(m_lowersByLocale ? m_locale.toLower(trimmedQuery) : trimmedQuery)
{
    // An empty m_asciiNeedle switches the fast search off, which is how matchesText() knows that
    // the locale or the query rules it out.
    if (!m_lowersByLocale && !m_needle.isEmpty() && isAscii(m_needle)) {
        m_asciiNeedle = m_needle.toLower();
    }
}

bool PaletteFilter::matches(const PaletteItem &item) const
{
    // The whole query must lie within the title or within one alias; words spread over several of
    // them do not add up to a match.
    return matchesText(item.title) || std::any_of(item.aliases.cbegin(), item.aliases.cend(),
                                                  [this](const QString &alias) { return matchesText(alias); });
}

bool PaletteFilter::matchesText(const QString &text) const
{
    if (m_lowersByLocale) {
        return m_locale.toLower(text).contains(m_needle);
    }
    // Most titles are plain ASCII, and the blocker list filters thousands of them on every keystroke.
    if (!m_asciiNeedle.isEmpty() && isAscii(text)) {
        return asciiContains(text, m_asciiNeedle);
    }
    // Reached when the query or this text has a character outside ASCII, where Qt's Unicode case
    // folding is needed.
    return text.contains(m_needle, Qt::CaseInsensitive);
}

QList<PaletteItem> PaletteLists::fullList(const PaletteMode &mode, const QString &query) const
{
    switch (mode.kind()) {
    case Kind::actions:
        return actionItems();
    case Kind::reschedule:
        return rescheduleItems();
    case Kind::pickDate:
        return pickDateItems(query);
    case Kind::priority:
        return priorityItems();
    case Kind::repeatTask:
        return repeatItems();
    case Kind::remind:
        return remindItems();
    case Kind::blockedBy:
        // The null filter asks for every candidate; items() passes a real one when there is a
        // query.
        return blockerItems(nullptr);
    case Kind::scheduleDelegate:
        return sendTimeItems();
    case Kind::delegate:
        return routeItems(mode.sendAt());
    case Kind::delegateMessage:
        return messageItems(mode.id(), mode.sendAt(), query);
    case Kind::projects:
        return projectItems();
    case Kind::newProject:
        return newProjectItems(query);
    case Kind::editProjects:
        return editProjectsItems();
    case Kind::editProject:
        return editProjectItems(mode.id(), query);
    }
    return {};
}

QList<PaletteItem> PaletteLists::items(const PaletteMode &mode, const QString &query) const
{
    switch (mode.kind()) {
    case Kind::delegateMessage:
    case Kind::editProject:
    case Kind::pickDate:
    case Kind::newProject:
        // The query is the text these modes work with, never a filter.
        return fullList(mode, query);
    default:
        break;
    }
    const QString trimmed = query.trimmed();
    // A query of spaces alone filters nothing and offers no typed row.
    if (trimmed.isEmpty()) {
        return fullList(mode, query);
    }
    const PaletteFilter filter(trimmed);
    // Thousands of candidate tasks: rows the filter would drop are not built at all.
    QList<PaletteItem> full = mode.kind() == Kind::blockedBy ? blockerItems(&filter) : fullList(mode, query);
    QList<PaletteItem> kept;
    // Blocker rows were already filtered while being built and simply pass again. The kept rows
    // are moved out of `full`, which is not read afterwards.
    for (PaletteItem &item : full) {
        if (filter.matches(item)) {
            kept.append(std::move(item));
        }
    }
    std::optional<PaletteItem> typed;
    // The typed row is built from the raw query and compared with the kept rows only. "friday 3pm"
    // may match no preset title and so empty the list, yet still yield a row of its own.
    switch (mode.kind()) {
    case Kind::reschedule:
        typed = typedDayItem(query, kept);
        break;
    case Kind::remind:
        typed = typedReminderItem(query, kept);
        break;
    case Kind::scheduleDelegate:
        typed = typedSendTimeItem(query, kept);
        break;
    default:
        break;
    }
    // Placed after filtering because its title need not contain the typed words, and the filter
    // would drop it.
    if (typed) {
        kept.prepend(std::move(*typed));
    }
    return kept;
}

// --- Header and Esc

QString PaletteLists::placeholder(const PaletteMode &mode) const
{
    switch (mode.kind()) {
    case Kind::actions:
        // Tested before the selection count, in the same order as targets(), so the prompt names
        // the tasks the actions will reach.
        if (openTask()) {
            return QStringLiteral("Delegate, copy prompt or delete");
        }
        // Three selected rows give "Actions for 3 tasks"; one or none gives the plain wording.
        if (const qsizetype selected = m_controller.selectedRows().size(); selected >= 2) {
            return QStringLiteral("Actions for %1 tasks").arg(selected);
        }
        return QStringLiteral("Actions");
    case Kind::reschedule:
        return QStringLiteral("Reschedule to, or type one \u2014 \u201Cfriday\u201D");
    case Kind::pickDate:
        return QStringLiteral("Due date");
    case Kind::priority:
        return QStringLiteral("Priority");
    case Kind::repeatTask:
        return QStringLiteral("Repeat");
    case Kind::remind:
        return QStringLiteral("Remind me, or type one \u2014 \u201Cfriday 3pm\u201D");
    case Kind::blockedBy:
        return QStringLiteral("Blocked by which task?");
    case Kind::scheduleDelegate:
        return QStringLiteral("When should it go? Or type one \u2014 \u201Cfriday 3pm\u201D");
    case Kind::delegate:
        if (mode.sendAt()) {
            return QStringLiteral("Which agent? It goes ") + relativeDateTimeLabel(*mode.sendAt(), TimeContext::now());
        }
        return QStringLiteral("Delegate to");
    case Kind::delegateMessage: {
        const std::optional<Webhook> found = route(mode.id());
        // The route may have been removed while its mode is still showing, so the prompt needs a
        // neutral name.
        const QString name = found ? found->name : QStringLiteral("the agent");
        const std::optional<TaskItem> task = target();
        // An earlier delegation turns the text into a follow-up, the same test messageItems() uses
        // for its title and symbol.
        if (task && m_store.delegation(*task)) {
            return QStringLiteral("What ") + name + QStringLiteral(" should do next (optional)");
        }
        return QStringLiteral("Instructions for ") + name + QStringLiteral(" (optional)");
    }
    case Kind::projects:
        return QStringLiteral("Go to project");
    case Kind::newProject:
        return QStringLiteral("New project name");
    case Kind::editProjects:
        return QStringLiteral("Which project?");
    case Kind::editProject: {
        const std::optional<Project> project = m_store.project(mode.id());
        return project ? project->name : QStringLiteral("Project");
    }
    }
    return QString();
}

QString PaletteLists::symbol(const PaletteMode &mode)
{
    switch (mode.kind()) {
    case Kind::actions:
        return QStringLiteral("command");
    case Kind::reschedule:
        return QStringLiteral("calendar");
    case Kind::pickDate:
        return QStringLiteral("calendar.badge.plus");
    case Kind::priority:
        return QStringLiteral("chart.bar");
    case Kind::repeatTask:
        return QStringLiteral("repeat");
    case Kind::remind:
        return QStringLiteral("bell");
    case Kind::blockedBy:
        return QStringLiteral("hand.raised");
    case Kind::scheduleDelegate:
        return QStringLiteral("clock");
    case Kind::delegate:
    case Kind::delegateMessage:
        return mode.sendAt() ? QStringLiteral("clock") : QStringLiteral("paperplane");
    case Kind::projects:
        return QStringLiteral("arrow.right.circle");
    case Kind::newProject:
        return QStringLiteral("folder.badge.plus");
    case Kind::editProjects:
    case Kind::editProject:
        return QStringLiteral("pencil");
    }
    return QString();
}

// Gives the step before this one, or nothing for the two modes that have none. It is derived from
// the mode and the store rather than from a history, so it must mirror the ways the rows lead
// forward.
std::optional<PaletteMode> PaletteLists::backMode(const PaletteMode &mode) const
{
    switch (mode.kind()) {
    case Kind::actions:
    case Kind::projects:
        return std::nullopt;
    case Kind::reschedule:
    case Kind::priority:
    case Kind::repeatTask:
    case Kind::remind:
    case Kind::blockedBy:
    case Kind::scheduleDelegate:
    case Kind::newProject:
    case Kind::editProjects:
        return PaletteMode::of(Kind::actions);
    case Kind::pickDate:
        return PaletteMode::of(Kind::reschedule);
    case Kind::editProject:
        return PaletteMode::of(Kind::editProjects);
    case Kind::delegate:
        // A send time in the mode means the time list came first, so that is the step to return
        // to.
        return mode.sendAt() ? PaletteMode::of(Kind::scheduleDelegate) : PaletteMode::of(Kind::actions);
    case Kind::delegateMessage: {
        // Back to the route list only where that list led here: a task not yet delegated, with routes to choose.
        const std::optional<TaskItem> task = target();
        const bool delegated = task && m_store.delegation(*task);
        // With two routes, an undelegated task goes back to the route list and the send time goes
        // along. With a single route, sendTimeItem() skips that list, so going back skips it too.
        if (!delegated && m_store.webhooks().size() >= 2) {
            return PaletteMode::delegate(mode.sendAt());
        }
        return mode.sendAt() ? PaletteMode::of(Kind::scheduleDelegate) : PaletteMode::of(Kind::actions);
    }
    }
    return std::nullopt;
}

// --- Shared readings

std::optional<QDateTime> dueDayOf(const TaskItem &task)
{
    // A date text that parseDayString() cannot turn into a day is treated the same as no due date.
    return task.dueDate ? parseDayString(*task.dueDate) : std::nullopt;
}

QString dueSummary(const QList<TaskItem> &tasks)
{
    QList<std::optional<QDateTime>> days;
    for (const TaskItem &task : tasks) {
        days.append(dueDayOf(task));
    }
    // True for an empty list as well, so no tasks read as "No due date". Past this point at least
    // one day is set.
    if (std::all_of(days.cbegin(), days.cend(), [](const auto &day) { return !day; })) {
        return QStringLiteral("No due date");
    }
    // If all days are equal and not all are missing, the first is set and can be dereferenced. One
    // dated and one undated task are unequal and fall through to "Mixed".
    if (!days.isEmpty() &&
        std::all_of(days.cbegin(), days.cend(), [&](const auto &day) { return day == days.first(); })) {
        return relativeDayLabel(*days.first(), TimeContext::now());
    }
    return QStringLiteral("Mixed");
}

QString reminderSummary(const QList<TaskItem> &tasks)
{
    // An empty list returns here, which is what makes tasks.first() below valid.
    if (std::all_of(tasks.cbegin(), tasks.cend(), [](const TaskItem &task) { return !task.remindAt; })) {
        return QStringLiteral("Never");
    }
    const std::optional<QDateTime> first = tasks.first().remindAt;
    // The comparison is on the full moment, so reminders on the same day at 9:00 and 15:00 give
    // "Mixed".
    if (std::all_of(tasks.cbegin(), tasks.cend(), [&](const TaskItem &task) { return task.remindAt == first; })) {
        return relativeDateTimeLabel(*first, TimeContext::now());
    }
    return QStringLiteral("Mixed");
}

QString routeSubtitle(const QString &url)
{
    // Strict parsing refuses malformed text instead of repairing it, so the row shows such text as
    // it was entered rather than a host the parser made up.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return url;
    }
    // Fully encoded, a host with characters outside ASCII appears in its "xn--" form, so letters
    // that look like Latin ones stay distinguishable.
    const QString host = parsed.host(QUrl::FullyEncoded);
    // Text without a scheme can parse as a bare path: valid, but with no host to show.
    if (host.isEmpty()) {
        return url;
    }
    // One leading "www." only: a name that merely contains those letters keeps them.
    const QLatin1StringView www("www.");
    return host.startsWith(www) ? host.mid(www.size()) : host;
}

} // namespace tandro
