// ShortcutStore: the one store of the user's key bindings: validation, assign, clear and restore, the stored JSON
// under "keyboardShortcuts", and the moment the global show/hide hot key is registered again.
#pragma once

#include "ui/Shortcut.h"
#include "ui/ShortcutAction.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <span>

class QKeyEvent;

namespace tandro {

class DefaultsStore;

// Why a recorded shortcut is refused.
struct ShortcutProblem
{
    enum class Kind { reserved, typesOnItsOwn, movesInList, takenByOtherApp };

    Kind kind;
    QString name; // what the reserved combination does; empty for the other kinds

    bool operator==(const ShortcutProblem &) const = default;
};

// The result of assigning or restoring a binding.
struct AssignOutcome
{
    enum class Kind { saved, tookFrom, rejected };

    Kind kind = Kind::saved;
    std::optional<ShortcutAction> from;     // tookFrom: the action that lost the key and now has none
    std::optional<ShortcutProblem> problem; // rejected: why nothing changed

    static AssignOutcome saved() { return {}; }
    static AssignOutcome tookFrom(ShortcutAction holder) { return {Kind::tookFrom, holder, std::nullopt}; }
    static AssignOutcome rejected(ShortcutProblem problem) { return {Kind::rejected, std::nullopt, problem}; }
    bool operator==(const AssignOutcome &) const = default;
};

// A combination the application, the desktop or the window manager already gives a meaning.
struct ReservedShortcut
{
    Shortcut shortcut;
    QStringView name;
};
std::span<const ReservedShortcut> reservedShortcuts();

// Lives on the main thread for the life of the process (shared()); tests make their own over a scratch defaults
// file. Every change goes through one commit step that saves at once; a show/hide change the hot key cannot take
// is rolled back whole and nothing is saved. Stored data that cannot be read counts as no data: all defaults.
class ShortcutStore final : public QObject
{
    Q_OBJECT

public:
    // An absent action has its default; a present one with nothing has no binding (an explicit none).
    using Overrides = std::map<ShortcutAction, std::optional<Shortcut>>;

    static constexpr QLatin1StringView DefaultsKey{"keyboardShortcuts"};

    // Loads the stored bindings from `defaults`, which must outlive the store.
    explicit ShortcutStore(DefaultsStore &defaults, QObject *parent = nullptr);
    // The store over the app's defaults, made on first use.
    static ShortcutStore &shared();

    // Asks for the show/hide binding to become the global hot key; true when it did. Unset, changes are saved
    // without touching the hot key.
    void setRegisterGlobal(std::function<bool(const std::optional<Shortcut> &)> registerGlobal);
    // Called after every saved change (the menus refresh their key sequences).
    void setDidChange(std::function<void()> didChange);

    const Overrides &overrides() const { return m_overrides; }
    std::optional<Shortcut> shortcut(ShortcutAction action) const;
    bool hasOverride(ShortcutAction action) const;
    // The first action in catalogue order whose binding the key-down event stands for.
    std::optional<ShortcutAction> actionForEvent(const QKeyEvent *event) const;
    std::optional<ShortcutAction> actionHolding(const Shortcut &shortcut) const;

    // Nothing clears the action's binding. Another action holding the key loses it (tookFrom).
    AssignOutcome assign(const std::optional<Shortcut> &shortcut, ShortcutAction action);
    // Stores an explicit none; false only when the hot key refused the change.
    bool clear(ShortcutAction action);
    AssignOutcome restoreDefault(ShortcutAction action);
    // When the desktop refuses the default show/hide key, every other binding is restored and the working
    // show/hide binding kept.
    void restoreAllDefaults();

    static std::optional<ShortcutProblem> validate(const Shortcut &shortcut, ShortcutAction action);
    // The sentence the user reads, with the key names of this desktop.
    static QString problemMessage(const ShortcutProblem &problem);

    // The stored form: {"newTask": {"shortcut": {...}}, "showHide": {}}. decode throws DecodeError on anything
    // malformed; unknown action keys are skipped.
    static QByteArray encode(const Overrides &overrides);
    static Overrides decode(const QByteArray &data);

signals:
    void overridesChanged();

private:
    bool commit(const std::function<void(Overrides &)> &change);
    void load();
    void save();

    DefaultsStore &m_defaults;
    Overrides m_overrides;
    std::function<bool(const std::optional<Shortcut> &)> m_registerGlobal;
    std::function<void()> m_didChange;
};

// The shortcut recorder's flag, process-wide and main thread only: true from any recorder's start to the next stop.
// The task list leaves keys alone while it is set, so the combination being recorded reaches the recorder.
bool isRecordingShortcut();
void setRecordingShortcut(bool recording);

} // namespace tandro
