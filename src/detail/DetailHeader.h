// DetailHeader: the detail pane's top bar: a round back button, the breadcrumb of the task's project and status,
// the line naming the agent that suggested the task, and a round button that opens the palette on the task's
// actions (delegate, copy a prompt, delete).
#pragma once

#include "model/Project.h"
#include "model/TaskItem.h"
#include "ui/SoftButtonStyle.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace tandro {

class AgentMark;
class WorkspaceController;
class ReduceMotion;
class ShortcutStore;
class StatusIcon;
class Store;
class TextLabel;

// A round header button: the symbol, semibold in the secondary style, on a 28-pixel glass disc.
class HeaderIconButton final : public SoftButton
{
    Q_OBJECT

public:
    HeaderIconButton(const QString &symbol, qreal symbolSize, QWidget *parent = nullptr,
                     ReduceMotion *motion = nullptr);

    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
};

// Main thread. Shows the task it is given (the pane's copy), reads the project and agent from the Store, and the
// palette's binding from the shortcuts each time they change.
class DetailHeader final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Height = 52;

    DetailHeader(WorkspaceController &controller, ShortcutStore &shortcuts, std::function<void()> close,
                 QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    void setTask(const TaskItem &task);

    HeaderIconButton *backButton() const { return m_back; }
    HeaderIconButton *actionsButton() const { return m_actions; }
    QWidget *projectDot() const { return m_dot; }
    TextLabel *projectName() const { return m_projectName; }
    QWidget *projectChevron() const { return m_chevron; }
    StatusIcon *statusIcon() const { return m_statusIcon; }
    TextLabel *statusTitle() const { return m_statusTitle; }
    QWidget *suggestedByLine() const { return m_suggested; }
    TextLabel *suggestedByText() const { return m_suggestedText; }

private:
    void refreshToolTip();

    // What the bar last showed.
    struct Shown
    {
        std::optional<Project> project;
        TaskStatus status;
        std::optional<QString> suggestedBy;
        std::optional<QString> agent;

        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;

    QPointer<WorkspaceController> m_controller;
    ShortcutStore &m_shortcuts;
    HeaderIconButton *m_back;
    QWidget *m_dot;
    TextLabel *m_projectName;
    QWidget *m_chevron;
    StatusIcon *m_statusIcon;
    TextLabel *m_statusTitle;
    QWidget *m_suggested;
    AgentMark *m_agentMark = nullptr;
    TextLabel *m_suggestedText;
    HeaderIconButton *m_actions;
    ReduceMotion *m_motion;
};

} // namespace tandro
