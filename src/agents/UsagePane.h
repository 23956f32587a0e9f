// UsagePane: the Usage Limits pane: for each Mac that runs the user's Mac routes, a header that says whether
// it listens and when its numbers were read, and one painted bar per usage window of each CLI; a button checks this
// Mac now.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"
#include "model/delegation/DelegateListener.h"
#include "platform/Async.h"
#include "ui/TextLabel.h"

#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPushButton;
class QTimer;
class QVBoxLayout;

namespace tandro {

class DelegateListenerController;
class WorkspaceController;
class SettingsForm;
class Spinner;
class Store;

// One limit: its title and percentage, the 6 px bar and the reset line, painted. A screen reader hears it as one
// element named by the title whose value is the percentage and the reset text.
class UsageLimitBar final : public QWidget
{
    Q_OBJECT

public:
    UsageLimitBar(const UsageLimit &limit, const QDateTime &now, std::optional<QColor> accent,
                  QWidget *parent = nullptr);

    void setNow(const QDateTime &now);
    const UsageLimit &limit() const { return m_limit; }
    double used() const;
    QString accessibleValue() const;
    // The fill's colour: the tone's colour, or the accent (the primary colour without one).
    QColor barColor() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    UsageLimit m_limit;
    QDateTime m_now;
    std::optional<QColor> m_accent;
};

// Main thread; made afresh each time the settings window shows the pane. The listener rows are read again when it
// shows; the headers follow a 30 s tick and the bars a 60 s tick, both stopped while the pane is hidden.
class UsagePane final : public QWidget
{
    Q_OBJECT

public:
    UsagePane(WorkspaceController &controller, DelegateListenerController *listener, QWidget *parent = nullptr);

    bool isChecking() const { return m_isChecking; }
    // "Check This Mac Now".
    void checkNow();
    // Both ticks at `now`, as the timers run them.
    void tickHeaders(const QDateTime &now);
    void tickBars(const QDateTime &now);

    QPushButton *checkButton() const { return m_checkButton; }
    Spinner *spinner() const { return m_spinner; }
    TextLabel *emptyText() const { return m_empty; }
    QList<TextLabel *> statusLabels() const;
    QList<UsageLimitBar *> bars() const;
    QTimer *headerTimer() const { return m_headerTimer; }
    QTimer *barTimer() const { return m_barTimer; }
    const TaskHandle &loading() const { return m_loading; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void attachStore();
    void rebuild();
    void setChecking(bool checking);
    QWidget *macSection(const DelegateListener &mac, bool isThisMac);
    QWidget *runnerBlock(AIRunner runner, const std::optional<CLIHealth> &health,
                         const std::optional<QString> &macName);

    QPointer<WorkspaceController> m_controller;
    QPointer<DelegateListenerController> m_listener;
    QPointer<Store> m_store;
    bool m_isChecking = false;
    QList<DelegateListener> m_shown;
    QDateTime m_headerNow;
    QDateTime m_barNow;

    QVBoxLayout *m_sections;     // the Macs' sections
    QPointer<TextLabel> m_empty; // while no Mac is listed
    QWidget *m_checkRow;         // child
    QPushButton *m_checkButton;  // child
    Spinner *m_spinner;          // child
    QTimer *m_headerTimer;       // child
    QTimer *m_barTimer;          // child
    QList<QPair<TextLabel *, DelegateListener>> m_statuses;
    QList<QPointer<QWidget>> m_dots;
    QList<UsageLimitBar *> m_bars;
    TaskHandle m_loading;
};

} // namespace tandro
