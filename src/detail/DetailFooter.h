// DetailFooter: the detail pane's bottom bar: a short confirmation after an action (or that a delegation is
// being sent) on the left, and the pane's key hints on the right: esc to go back, the binding that marks the task
// done and the one of the action palette, each read from the user's current bindings.
#pragma once

#include "detail/DetailTexts.h"

#include <QPointer>
#include <QWidget>

namespace tandro {

class KeyHint;
class WorkspaceController;
class ReduceMotion;
class ShortcutStore;
class Spinner;
class SpringAnimation;
class TextLabel;

// Main thread. Follows the controller's notice, the pane's sending flag and the shortcuts' changes.
class DetailFooter final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Height = 32;

    DetailFooter(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent = nullptr,
                 ReduceMotion *motion = nullptr);

    void setDelegating(bool delegating);
    detailTexts::FooterStatus status() const { return m_status; }

    QWidget *noticeLine() const { return m_notice; }
    TextLabel *noticeText() const { return m_noticeText; }
    QWidget *sendingLine() const { return m_sending; }
    QList<KeyHint *> hints() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refreshStatus();
    void refreshHints();
    void placeNotice();

    QPointer<WorkspaceController> m_controller;
    ShortcutStore &m_shortcuts;
    bool m_delegating = false;
    detailTexts::FooterStatus m_status = detailTexts::FooterStatus::nothing;
    QWidget *m_statusArea; // child: holds the notice and the sending line
    QWidget *m_notice;     // in the status area
    TextLabel *m_noticeText;
    QWidget *m_sending; // in the status area
    Spinner *m_spinner;
    QWidget *m_hintArea;             // child
    SpringAnimation *m_noticeMotion; // 0 gone … 1 shown
};

} // namespace tandro
