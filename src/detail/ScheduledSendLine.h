// ScheduledDelegateStatus: the line of one scheduled send: who it goes to and when, that it is being sent, or that
// it failed and why, with Send now, Cancel or Dismiss, and the status text as the way into the send's editor.
// ScheduledSendLines: the detail's list of them for the open task, with the editor in a popover.
#pragma once

#include "detail/DetailEnvironment.h"
#include "detail/SendStatus.h"
#include "model/delegation/ScheduledDelegation.h"

#include <QAbstractButton>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class DetailPopover;
class LineLimitedLabel;
class DetailViewState;
class ReduceMotion;
class ShimmerText;
class TextLabel;

// Makes the editor of one send for the popover: `onDone` closes it. The app plugs in the agents pane's editor; until
// then a placeholder that offers Done.
using SendEditorFactory =
    std::function<QWidget *(const ScheduledDelegation &send, std::function<void()> onDone, QWidget *parent)>;
void setSendEditorFactory(SendEditorFactory factory);
QWidget *makeSendEditor(const ScheduledDelegation &send, std::function<void()> onDone, QWidget *parent);

// Main thread. Shows what it is given; its buttons only call the actions.
class ScheduledDelegateStatus final : public QWidget
{
    Q_OBJECT

public:
    ScheduledDelegateStatus(const ScheduledDelegation &scheduled, const std::optional<QString> &agent, qreal iconSize,
                            const std::optional<QString> &when, std::function<void()> sendNow,
                            std::function<void()> cancel, std::function<void()> manage, QWidget *parent = nullptr,
                            ReduceMotion *motion = nullptr);

    const ScheduledDelegation &scheduled() const { return m_scheduled; }
    const SendStatusLine &line() const { return m_line; }
    // The status text: a button while the line can be managed and does not shimmer; else null.
    QAbstractButton *manageButton() const { return m_manage; }
    ShimmerText *shimmer() const { return m_shimmer; }
    TextLabel *statusText() const { return m_text; }
    QAbstractButton *sendNowButton() const { return m_sendNow; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    LineLimitedLabel *failure() const { return m_failure; }

private:
    ScheduledDelegation m_scheduled;
    SendStatusLine m_line;
    QAbstractButton *m_manage = nullptr;
    ShimmerText *m_shimmer = nullptr;
    TextLabel *m_text = nullptr;
    QAbstractButton *m_sendNow = nullptr;
    QAbstractButton *m_cancel = nullptr;
    LineLimitedLabel *m_failure = nullptr;
};

// Main thread. One line per open scheduled send of the pane's task, read again whenever the Store's sends, routes
// or tasks change; a line is made again only when what it shows changed, so typing in the task's title leaves the
// lines, and a focused button in them, alone. Hidden while there are none. At most one send's editor is open.
class ScheduledSendLines final : public QWidget
{
    Q_OBJECT

public:
    ScheduledSendLines(DetailViewState &state, DetailEnvironment environment, QWidget *parent = nullptr);
    ~ScheduledSendLines() override;

    QList<ScheduledDelegateStatus *> lines() const { return m_lines; }
    // The open editor's popover, else null.
    DetailPopover *editorPopover() const;

    // Takes the send off the list at once; behind it the Store cancels a pending one and deletes a finished one.
    void cancelSend(const ScheduledDelegation &send);

private:
    // `tasksOnly`: only tasks changed, which touches no line but those of sends that wait for their blocker (named in
    // their timing), unless the day turned since the lines were made.
    void refresh(bool tasksOnly = false);
    void managingChanged();

    DetailViewState &m_state;
    DetailEnvironment m_environment;
    QList<ScheduledDelegateStatus *> m_lines;
    QDate m_day; // the day the lines' timings were worked out on
    QPointer<DetailPopover> m_editor;
    std::optional<QUuid> m_editorFor;
};

} // namespace tandro
