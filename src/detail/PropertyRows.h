// PropertyRows: what the property column of the detail shows and offers, as plain values. Each row's label, glyph,
// value, dot and red mark; the choices of the Status, Priority and Due pickers; the entries of the Project, Remind,
// Repeat and Blocked by menus. All are functions of the task, the Store and the moment, so the widgets only draw
// them and run the chosen entry. Every choice writes through the Store at once.
#pragma once

#include "detail/DetailViewState.h"
#include "model/DuePreset.h"
#include "model/TaskItem.h"
#include "platform/Async.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

namespace tandro {

class Store;

// The glyph of a row or a choice: a status mark, a priority mark, or a symbol of the registry.
struct PropertyIcon
{
    enum class Kind { status, priority, symbol };
    Kind kind = Kind::symbol;
    TaskStatus status = TaskStatus::todo;
    std::optional<TaskPriority> priority;
    QString symbol;

    static PropertyIcon ofStatus(TaskStatus status) { return {Kind::status, status, std::nullopt, {}}; }
    static PropertyIcon ofPriority(std::optional<TaskPriority> priority)
    {
        return {Kind::priority, TaskStatus::todo, priority, {}};
    }
    static PropertyIcon ofSymbol(const QString &name) { return {Kind::symbol, TaskStatus::todo, std::nullopt, name}; }
    bool operator==(const PropertyIcon &) const = default;
};

// One row of the column.
struct PropertyRowValue
{
    QString label;
    PropertyIcon icon;
    QString value;
    std::optional<QColor> dot;
    bool isAlert = false;
    // None for a row that opens a menu; whether its picker is open for one that unfolds a picker.
    std::optional<bool> isOpen;

    // What a screen reader hears: "Status: Todo".
    QString accessibleName() const { return label + QStringLiteral(": ") + value; }
};

// A write to the Store, made with the task as it stands when it runs.
using PropertyWrite = std::function<void(Store &store)>;

// One choice of an inline picker.
struct PickerOption
{
    QString title;
    std::optional<QString> detail;
    bool isOn = false;
    PropertyIcon icon;
    PropertyWrite choose;
};

// One entry of a menu; a divider has no title and no write.
struct PropertyMenuEntry
{
    QString title;
    PropertyWrite choose;
    bool isDivider() const { return !choose; }
    static PropertyMenuEntry divider() { return {}; }
};

class PropertyRows
{
public:
    PropertyRows() = delete;

    static constexpr int BlockerLimit = 40;
    static constexpr std::chrono::milliseconds PickerCloseDelay{180};

    // Display names: the status titles; "Low", "Medium", "High" or "None"; the repeat titles or "Never".
    static QString statusName(TaskStatus status);
    static QString priorityName(std::optional<TaskPriority> priority);
    static QString recurrenceName(std::optional<Recurrence> recurrence);

    // The start of the task's due day, none when it has none or its text is no day.
    static std::optional<QDateTime> dueDay(const TaskItem &task);

    // The rows, in the column's order: Status, Priority, Due, Project, Remind, Repeat, Blocked by. `store` may be
    // null (nothing loaded: no project, no blocker).
    static QList<PropertyRowValue> rows(const TaskItem &task, const Store *store,
                                        const std::optional<PropertyPicker> &openPicker, const QDateTime &now,
                                        const QPalette &palette);
    static PropertyRowValue statusRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker);
    static PropertyRowValue priorityRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker);
    static PropertyRowValue dueRow(const TaskItem &task, const std::optional<PropertyPicker> &openPicker,
                                   const QDateTime &now);
    static PropertyRowValue projectRow(const TaskItem &task, const Store *store, const QPalette &palette);
    static PropertyRowValue remindRow(const TaskItem &task, const QDateTime &now, const QPalette &palette);
    static PropertyRowValue repeatRow(const TaskItem &task);
    static PropertyRowValue blockedByRow(const TaskItem &task, const Store *store);

    // The pickers' choices, in their order.
    static QList<PickerOption> statusOptions(const TaskItem &task);
    static QList<PickerOption> priorityOptions(const TaskItem &task);
    // The presets, then "No due date"; the date field sits between them in the view.
    static QList<PickerOption> dueOptions(const TaskItem &task, const QList<DuePreset> &presets);
    // A due day that no preset offers: the date field shows it as the choice.
    static bool customDateIsOn(const TaskItem &task, const QList<DuePreset> &presets);
    // The day the date field starts on: the due day, else today.
    static QDate pickerDate(const TaskItem &task);
    // The task due on `day`.
    static TaskItem withDueDay(TaskItem task, QDate day);

    // The menus' entries, in their order.
    static QList<PropertyMenuEntry> projectMenu(const TaskItem &task, const Store &store);
    static QList<PropertyMenuEntry> remindMenu(const TaskItem &task, const QDateTime &now);
    static QList<PropertyMenuEntry> repeatMenu(const TaskItem &task);
    static QList<PropertyMenuEntry> blockedByMenu(const TaskItem &task, const Store &store);

    // Opens `picker` unless it is the open one, which closes; another open picker closes either way. Inside the
    // standard spring, so the choices unfold and fold away.
    static void togglePicker(DetailViewState &state, PropertyPicker picker);
    // Runs the choice, then closes whatever picker is open 0.18 s later on the Store's clock, even when the choice
    // changed nothing. Both inside the standard spring: the highlight slides to the choice, the picker folds away.
    // The close waits on the Store's clock, so the caller keeps it and cancels it when it goes itself (a cancelled
    // close closes at once); a later choice starts a close of its own and leaves this one be.
    [[nodiscard]] static TaskHandle choosePickerOption(DetailViewState &state, const PropertyWrite &choose);
};

} // namespace tandro
