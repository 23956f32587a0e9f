// AgentRow: one agent CLI in the tray window: its logo (faded when not found), its name and version, a status dot
// and line, and, when its plan reports limits, the headline limit's share as text and a thin bar.
#pragma once

#include "model/delegation/AIRunner.h"
#include "model/delegation/CLIHealth.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class QLabel;

namespace tandro {

class MiniBar;
class TextLabel;

// Main thread. What it shows is given whole through setState; refreshUsage re-reads the share for a new moment.
class AgentRow final : public QWidget
{
    Q_OBJECT

public:
    explicit AgentRow(AIRunner runner, QWidget *parent = nullptr);

    void setState(const std::optional<CLIHealth> &health, const std::optional<CLIUsage> &usage, const QDateTime &now);
    // The usage block at a new moment (a limit whose reset passed drops to 0 %).
    void refreshUsage(const QDateTime &now);

    AIRunner runner() const { return m_runner; }
    bool showsUsage() const;
    QString statusText() const;
    QString versionText() const;
    QString usageText() const;
    double logoOpacity() const { return m_logoOpacity; }
    MiniBar *bar() const { return m_bar; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    AIRunner m_runner;
    std::optional<CLIHealth> m_health;
    std::optional<UsageLimit> m_headline;
    double m_logoOpacity = 1;
    double m_percent = 0;
    QWidget *m_logo;           // child
    TextLabel *m_nameLabel;    // child
    TextLabel *m_versionLabel; // child
    QWidget *m_dot;            // child
    TextLabel *m_statusLabel;  // child
    QWidget *m_usage;          // child
    QLabel *m_usageLabel;      // child
    MiniBar *m_bar;            // child
};

} // namespace tandro
