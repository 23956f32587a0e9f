// The factories the workspace makes the detail's views with.
#include "detail/DetailFactories.h"

#include "detail/CompletionNoteCard.h"
#include "detail/DetailView.h"

namespace tandro {

// Packs the making of the detail pane and the completion-note card into two callbacks that the
// workspace calls later. The pane gets the controller, while the card acts only through the
// callbacks it is handed. The environment is captured by value, but only its pointers are copied,
// so the objects behind them must stay alive.
WorkspaceFactories detailFactories(WorkspaceController &controller, DetailEnvironment environment)
{
    WorkspaceFactories factories;
    factories.detail = [&controller, environment](const TaskItem &task, std::function<void()> close,
                                                  QWidget *parent) -> QWidget * {
        return new DetailView(task, controller, std::move(close), environment, parent);
    };
    factories.completionCard = [environment](const TaskItem &task, const QString &note,
                                             WorkspaceFactories::CompleteAction complete, std::function<void()> close,
                                             QWidget *parent) -> QWidget * {
        return new CompletionNoteCard(task, note, std::move(complete), std::move(close), environment, parent);
    };
    return factories;
}

} // namespace tandro
