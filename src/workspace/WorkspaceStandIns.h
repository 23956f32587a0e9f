// Plain stand-ins for the screens other libraries bring: the task detail, the completion-note card and the
// command palette. Each shows enough to leave again from the keyboard or a click.
#pragma once

#include "workspace/WorkspaceView.h"

#include <QWidget>

namespace tandro {

class WorkspaceController;

// Main thread; each returns a widget parented to `parent`.
QWidget *makeDetailStandIn(const TaskItem &task, std::function<void()> close, QWidget *parent);
QWidget *makeCompletionCardStandIn(const TaskItem &task, const QString &note, WorkspaceView::CompleteAction complete,
                                   std::function<void()> close, QWidget *parent);
// Closes on Escape.
QWidget *makePaletteStandIn(std::function<void()> close, QWidget *parent);

} // namespace tandro
