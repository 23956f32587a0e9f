// ShortcutStore: rules, commit, and the stored JSON of the user's key bindings.
#include "ui/ShortcutStore.h"

#include "platform/DefaultsStore.h"
#include "platform/Json.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <array>

namespace tandro {
namespace {

// Resolves an action's key from a map of overrides laid over the built-in defaults, and makes
// later changes to that map through one commit step. Key presses and conflict searches both go
// through shortcut(), so they see the same bindings. Assigning, clearing and restoring hand commit
// a small edit; it works on a copy, drops entries equal to their default, swaps the map in, asks
// for the hot key if the show/hide binding changed, then saves or rolls back. Loading fills the
// map directly, without signals or registration. The recording flag stands apart from the store's
// state.
bool recordingShortcut = false;

Q_LOGGING_CATEGORY(lcShortcuts, "tandro.app.shortcuts")

using enum ModifierKey;

constexpr QLatin1StringView KeyShortcut("shortcut");

constexpr quint16 TabKey = 48;
constexpr quint16 DownArrow = 125;
constexpr quint16 UpArrow = 126;

// Matched by validate as whole shortcuts: the two entries for key code 4 differ in modifiers alone
// and give the names Hide and Hide Others.
const std::array<ReservedShortcut, 11> Reserved{{
    {{12, QStringLiteral("q"), {command}}, u"Quit"},
    {{13, QStringLiteral("w"), {command}}, u"Close Window"},
    {{4, QStringLiteral("h"), {command}}, u"Hide"},
    {{4, QStringLiteral("h"), {option, command}}, u"Hide Others"},
    {{46, QStringLiteral("m"), {command}}, u"Minimize"},
    {{0, QStringLiteral("a"), {command}}, u"Select All"},
    {{8, QStringLiteral("c"), {command}}, u"Copy"},
    {{9, QStringLiteral("v"), {command}}, u"Paste"},
    // The window manager's own: Alt+Tab, Alt+F4 and Super+L never reach an application.
    {{48, QString(), {option}}, u"Switch Windows"},
    {{118, QString(), {option}}, u"Close Window"},
    {{37, QStringLiteral("l"), {control}}, u"Lock Screen"},
}};

// Keeps the map down to real departures from the defaults. An explicit none goes too when the
// action has no default, because both sides of the comparison are then empty.
ShortcutStore::Overrides withoutDefaults(ShortcutStore::Overrides overrides)
{
    std::erase_if(overrides, [](const auto &entry) { return entry.second == defaultShortcut(entry.first); });
    return overrides;
}

} // namespace

std::span<const ReservedShortcut> reservedShortcuts()
{
    return Reserved;
}

ShortcutStore::ShortcutStore(DefaultsStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    load();
}

ShortcutStore &ShortcutStore::shared()
{
    static ShortcutStore store(DefaultsStore::app());
    return store;
}

void ShortcutStore::setRegisterGlobal(std::function<bool(const std::optional<Shortcut> &)> registerGlobal)
{
    m_registerGlobal = std::move(registerGlobal);
}

void ShortcutStore::setDidChange(std::function<void()> didChange)
{
    m_didChange = std::move(didChange);
}

std::optional<Shortcut> ShortcutStore::shortcut(ShortcutAction action) const
{
    const auto found = m_overrides.find(action);
    // An entry holding nothing is returned as nothing. Falling through to the default instead
    // would give a cleared action its key back.
    return found != m_overrides.end() ? found->second : defaultShortcut(action);
}

bool ShortcutStore::hasOverride(ShortcutAction action) const
{
    return m_overrides.contains(action);
}

std::optional<ShortcutAction> ShortcutStore::actionForEvent(const QKeyEvent *event) const
{
    const std::optional<Shortcut> pressed = Shortcut::fromEvent(event);
    return pressed ? actionHolding(*pressed) : std::nullopt;
}

std::optional<ShortcutAction> ShortcutStore::actionHolding(const Shortcut &wanted) const
{
    for (const ShortcutAction action : allShortcutActions()) {
        // An action without a binding never matches, as an empty optional differs from any
        // shortcut. Should two actions hold the same key, the earlier in the list wins.
        if (shortcut(action) == wanted) {
            return action;
        }
    }
    return std::nullopt;
}

AssignOutcome ShortcutStore::assign(const std::optional<Shortcut> &recorded, ShortcutAction action)
{
    if (!recorded) {
        clear(action);
        return AssignOutcome::saved();
    }
    if (const std::optional<ShortcutProblem> problem = validate(*recorded, action)) {
        return AssignOutcome::rejected(*problem);
    }
    // Looked up before the commit, while the old bindings still stand. If the holder is the very
    // action being assigned, nothing is taken from anyone.
    const std::optional<ShortcutAction> holder = actionHolding(*recorded);
    const bool takesFromAnother = holder && *holder != action;
    const bool committed = commit([&](Overrides &overrides) {
        overrides[action] = recorded;
        if (takesFromAnother) {
            // An explicit none, not an erase: erasing would bring back the holder's default, which
            // may be this very key, and two actions would share it.
            overrides[*holder] = std::nullopt;
        }
    });
    // Commit fails only over the show/hide key, so this happens when show/hide is the action
    // assigned or the one losing its key.
    if (!committed) {
        return AssignOutcome::rejected({ShortcutProblem::Kind::takenByOtherApp, QString()});
    }
    return takesFromAnother ? AssignOutcome::tookFrom(*holder) : AssignOutcome::saved();
}

bool ShortcutStore::clear(ShortcutAction action)
{
    // Erasing the entry instead would return the action to its default.
    return commit([action](Overrides &overrides) { overrides[action] = std::nullopt; });
}

AssignOutcome ShortcutStore::restoreDefault(ShortcutAction action)
{
    const std::optional<Shortcut> wanted = defaultShortcut(action);
    if (!wanted) {
        commit([action](Overrides &overrides) { overrides.erase(action); });
        return AssignOutcome::saved();
    }
    // The default key may meanwhile belong to another action. If B took A's default, restoring A
    // erases A's entry and leaves B with an explicit none.
    const std::optional<ShortcutAction> holder = actionHolding(*wanted);
    const bool takesFromAnother = holder && *holder != action;
    const bool committed = commit([&](Overrides &overrides) {
        overrides.erase(action);
        if (takesFromAnother) {
            overrides[*holder] = std::nullopt;
        }
    });
    if (!committed) {
        return AssignOutcome::rejected({ShortcutProblem::Kind::takenByOtherApp, QString()});
    }
    return takesFromAnother ? AssignOutcome::tookFrom(*holder) : AssignOutcome::saved();
}

void ShortcutStore::restoreAllDefaults()
{
    const auto showHide = m_overrides.find(ShortcutAction::showHide);
    const std::optional<std::optional<Shortcut>> kept =
        showHide != m_overrides.end() ? std::optional(showHide->second) : std::nullopt;
    // A refusal needs a changed show/hide binding, so it arises only where an override differed
    // from the default. Commit has then put the whole map back, and the second commit starts from
    // there.
    if (commit([](Overrides &overrides) { overrides.clear(); }) || !kept) {
        return;
    }
    // The show/hide binding stays as it is now, so this commit does not ask for the hot key and
    // cannot be refused; the other overrides go and the result is saved.
    commit([&kept](Overrides &overrides) { overrides = {{ShortcutAction::showHide, *kept}}; });
}

// Treats one edit as a transaction over the map, the hot key and the stored data; false means the
// map is back as it was and nothing was written. An edit that changes nothing still saves and
// calls m_didChange, but emits no overridesChanged.
bool ShortcutStore::commit(const std::function<void(Overrides &)> &change)
{
    // The effective binding is compared, not the map entry: going from an override to a different
    // default counts as a change, while dropping an entry equal to the default does not.
    const std::optional<Shortcut> before = shortcut(ShortcutAction::showHide);
    const Overrides kept = m_overrides;

    Overrides changed = m_overrides;
    change(changed);
    changed = withoutDefaults(std::move(changed));
    if (changed != m_overrides) {
        m_overrides = std::move(changed);
        emit overridesChanged();
    }

    const std::optional<Shortcut> after = shortcut(ShortcutAction::showHide);
    // The new map is already in place here, so listeners may have seen a binding that is now
    // refused; the rollback emits again to correct them. A cleared binding is passed on as
    // nothing.
    if (after != before && m_registerGlobal && !m_registerGlobal(after)) {
        // The desktop refused the new hot key: everything returns as it was, the old key included.
        if (m_overrides != kept) {
            m_overrides = kept;
            emit overridesChanged();
        }
        m_registerGlobal(before);
        return false;
    }
    save();
    if (m_didChange) {
        m_didChange();
    }
    return true;
}

std::optional<ShortcutProblem> ShortcutStore::validate(const Shortcut &shortcut, ShortcutAction action)
{
    for (const ReservedShortcut &reserved : Reserved) {
        if (reserved.shortcut == shortcut) {
            return ShortcutProblem{ShortcutProblem::Kind::reserved, reserved.name.toString()};
        }
    }
    const Shortcut::Modifiers modifiers = shortcut.modifiers;
    // A function key, or any key with control, option or command, is accepted for every action
    // once the reserved list is passed. The tests below deal with keys that have none of these
    // modifiers.
    if (Shortcut::isFunctionKey(shortcut.keyCode) || modifiers.contains(control) || modifiers.contains(option) ||
        modifiers.contains(command)) {
        return std::nullopt;
    }
    // Show/hide is refused here whatever the key, Tab included; other actions are refused only if
    // the key yields a character.
    if (action == ShortcutAction::showHide || !shortcut.character.isEmpty()) {
        return ShortcutProblem{ShortcutProblem::Kind::typesOnItsOwn, QString()};
    }
    // Must come before the shift test: Shift with key code 125 and no character is refused here,
    // though the next test would accept it.
    if (shortcut.keyCode == DownArrow || shortcut.keyCode == UpArrow) {
        return ShortcutProblem{ShortcutProblem::Kind::movesInList, QString()};
    }
    if (modifiers.contains(shift) || shortcut.keyCode == TabKey) {
        return std::nullopt;
    }
    return ShortcutProblem{ShortcutProblem::Kind::movesInList, QString()};
}

QString ShortcutStore::problemMessage(const ShortcutProblem &problem)
{
    switch (problem.kind) {
    case ShortcutProblem::Kind::reserved:
        return QStringLiteral("That's ") + problem.name + QStringLiteral(" — pick another.");
    case ShortcutProblem::Kind::typesOnItsOwn:
        return QStringLiteral("Add Ctrl, Alt or Super — on its own that key types.");
    case ShortcutProblem::Kind::movesInList:
        return QStringLiteral("That key moves around the list on its own. Add Ctrl, Alt or Super.");
    case ShortcutProblem::Kind::takenByOtherApp:
        return QStringLiteral("Another app already uses that shortcut.");
    }
    return QString();
}

QByteArray ShortcutStore::encode(const Overrides &overrides)
{
    QJsonObject object;
    for (const auto &[action, shortcut] : overrides) {
        QJsonObject stored;
        // An empty object stands for an explicit none. Leaving the action out would make it read
        // back as its default.
        if (shortcut) {
            stored.insert(KeyShortcut, shortcut->toJson());
        }
        object.insert(rawValue(action), stored);
    }
    return json::compact(object);
}

ShortcutStore::Overrides ShortcutStore::decode(const QByteArray &data)
{
    const QJsonObject object = json::parseObject(data);
    Overrides overrides;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Every entry must read, known or not: one bad entry makes the whole object unreadable.
        if (!it.value().isObject()) {
            throw DecodeError(DecodeError::Kind::typeMismatch, it.key(),
                              QStringLiteral("Each stored key binding must be an object."));
        }
        // Read before the action name is looked up, so a malformed shortcut under an unknown name
        // also fails the decode.
        const std::optional<QJsonObject> stored = json::optionalObject(it.value().toObject(), KeyShortcut);
        const std::optional<Shortcut> shortcut = stored ? std::optional(Shortcut::fromJson(*stored)) : std::nullopt;
        // Unknown names are dropped here and vanish from the stored data at the next save, since
        // encode writes the map alone.
        if (const std::optional<ShortcutAction> action = shortcutActionFromRawValue(it.key())) {
            overrides[*action] = shortcut;
        }
    }
    return overrides;
}

void ShortcutStore::load()
{
    const std::optional<QByteArray> data = m_defaults.data(DefaultsKey);
    if (!data) {
        return;
    }
    try {
        m_overrides = decode(*data);
    } catch (const DecodeError &error) {
        // Left in place: the next saved change overwrites it.
        qCWarning(lcShortcuts) << "Stored key bindings are unreadable; using the defaults:" << error.message();
        m_overrides.clear();
    }
}

void ShortcutStore::save()
{
    m_defaults.setValue(DefaultsKey, encode(m_overrides));
}

bool isRecordingShortcut()
{
    return recordingShortcut;
}

void setRecordingShortcut(bool recording)
{
    recordingShortcut = recording;
}

} // namespace tandro
