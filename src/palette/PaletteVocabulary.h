// The words and symbols every palette list shares: status names and symbols in the lists' order, priority and
// repeat labels, project colours by name and dot, and a short way to make a row.
#pragma once

#include "model/Project.h"
#include "model/TaskItem.h"
#include "palette/PaletteItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tandro::paletteWords {

// Doing, todo, draft, backlog, done: the order of the "Move to" rows.
QList<TaskStatus> statusOrder();
QString statusSymbol(TaskStatus status);
// "Low", "Medium", "High"; "None" without a priority.
QString priorityLabel(const std::optional<TaskPriority> &priority);
// "Daily" … "Yearly"; "Never" without a repeat.
QString repeatLabel(const std::optional<Recurrence> &recurrence);
// The ten project colours in their order.
QList<ProjectColor> projectColors();
// The colour's word with a capital: "Gray", "Teal".
QString colorName(ProjectColor color);
PaletteDot projectDot(const Project &project);

// A row that closes the palette unless told otherwise, with no dot, aliases or red.
PaletteItem item(QString title, std::optional<QString> subtitle, QString symbol, std::function<void()> run,
                 bool closes = true);

} // namespace tandro::paletteWords
