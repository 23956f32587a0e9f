// ListenerPane: the Delegate Listener pane of the settings window: the listening switch with its status
// line, runs at once, what quitting does, the tray icon's motion and the listener's error; the runs going now; one
// section per CLI with its health, path and summary model; the health check and the default folder; and the
// recent runs with their logs. Every control writes the listener at once; there is nothing to save.
#pragma once

#include "model/delegation/AIRunner.h"
#include "platform/Async.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QDBusConnection;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tandro {

class DelegateListenerController;
class SettingsSection;
class TextLabel;

// Shows a file in the desktop's file manager (org.freedesktop.FileManager1.ShowItems on `bus`, the session bus by
// default), else opens its folder. Returns at once: the answer is awaited on the event loop, and only a bus without
// a file manager, or one that refuses, opens the folder instead; a late answer opens nothing more.
void revealInFileManager(const QString &path);
void revealInFileManager(const QString &path, const QDBusConnection &bus);

// The pane's ties to the desktop, which tests replace.
struct ListenerPaneOptions
{
    std::function<QDateTime()> now; // null: TimeContext::now()
    QString homeFolder;             // empty: the user's home folder
    // Asks for a folder, starting in `home`, window-modal over `parent`; `done` gets the chosen path, or an empty
    // one when cancelled. Null: a folder dialog.
    std::function<void(QWidget *parent, const QString &home, std::function<void(const QString &)> done)> chooseFolder;
    std::function<void(const QString &path)> reveal; // null: revealInFileManager
};

// Main thread; made afresh each time the pane is chosen. Showing it runs the refresh: a health check when the CLIs
// were never checked, then the recent runs reloaded; a change of the signed-in user runs it again.
class ListenerPane final : public QWidget
{
    Q_OBJECT

public:
    ListenerPane(DelegateListenerController &listener, ListenerPaneOptions options = {}, QWidget *parent = nullptr);
    ~ListenerPane() override;

    // The controls, for tests.
    QCheckBox *listeningToggle() const { return m_listeningToggle; }
    TextLabel *statusLabel() const { return m_statusLabel; }
    QSpinBox *runsStepper() const { return m_runsStepper; }
    QCheckBox *quitToggle() const { return m_quitToggle; }
    TextLabel *quitLabel() const { return m_quitLabel; }
    QCheckBox *motionToggle() const { return m_motionToggle; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QWidget *errorRow() const { return m_errorRow; }
    SettingsSection *runningSection() const { return m_runningSection; }
    QList<QPushButton *> stopButtons() const;
    QLineEdit *pathField(AIRunner runner) const;
    QLineEdit *summaryField(AIRunner runner) const;
    // The shown health rows of a CLI: label and value.
    QList<std::pair<QString, QString>> healthRows(AIRunner runner) const;
    TextLabel *summaryFooterLabel(AIRunner runner) const;
    QPushButton *checkButton() const { return m_checkButton; }
    TextLabel *checkedLabel() const { return m_checkedLabel; }
    QLineEdit *folderField() const { return m_folderField; }
    QPushButton *chooseButton() const { return m_chooseButton; }
    SettingsSection *recentSection() const { return m_recentSection; }
    QList<QPushButton *> logButtons() const;
    bool isRefreshing() const { return m_refresh.isRunning(); }

    // The actions.
    void chooseDefaultFolder();
    void checkHealth();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct CLIControls;
    struct RunningRow;
    struct RecentRow;
    void apply();
    void applyRunning();
    void applyRecent();
    void startRefresh();
    CLIControls &cli(AIRunner runner) const;

    QPointer<DelegateListenerController> m_listener;
    ListenerPaneOptions m_options;
    TaskHandle m_refresh;

    QCheckBox *m_listeningToggle;
    TextLabel *m_statusLabel;
    QSpinBox *m_runsStepper;
    QCheckBox *m_quitToggle;
    TextLabel *m_quitLabel;
    QCheckBox *m_motionToggle;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorLabel;
    SettingsSection *m_runningSection = nullptr;
    // The rows of "Running now" and "Recent runs" in the order shown, each kept for its dispatch while it lists it.
    std::vector<std::unique_ptr<RunningRow>> m_runningRows;
    std::unique_ptr<CLIControls> m_claude;
    std::unique_ptr<CLIControls> m_codex;
    QPushButton *m_checkButton;
    TextLabel *m_checkedLabel;
    QLineEdit *m_folderField;
    QPushButton *m_chooseButton;
    SettingsSection *m_recentSection = nullptr;
    std::vector<std::unique_ptr<RecentRow>> m_recentRows;
};

} // namespace tandro
