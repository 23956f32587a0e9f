// ListenerTrayWindow: the window the listener's tray item opens: a header with the glyph and the listener's mood, the
// listener's last error, the runs going on this machine, the agent CLIs with their health and usage, the
// account's recent runs, and a footer that opens the app, checks the CLIs again, opens the listener's settings or
// stops listening. It keeps no state of its own: it shows the listener and the glyph model.
#pragma once

#include "listenerui/ListenerMenuLook.h"
#include "model/TaskItem.h"
#include "ui/Popover.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace tandro {

class AgentRow;
class DelegateListenerController;
class GlyphTile;
class ListenerGlyphModel;
class ListenerListView;
class ListenerRowDelegate;
class LineLimitedLabel;
class ListenerRowsModel;
class MenuIconButton;
class OpenAppRow;
class StatusPill;
class TextLabel;

// What the window reaches outside the listener, given by the app. Each may be left empty.
struct ListenerMenuHooks
{
    // The task with an id in the signed-in user's Store; none without a Store or for an unknown id.
    std::function<std::optional<TaskItem>(const QUuid &taskId)> task;
    // Brings a task forward in the main panel.
    std::function<void(const TaskItem &task)> showTask;
    // Shows the main panel.
    std::function<void()> openApp;
    // Opens the settings window on the Delegate Listener pane.
    std::function<void()> openSettings;
    // The show-or-hide shortcut as key text ("Ctrl+Alt+Space"); none when it has none.
    std::function<std::optional<QString>()> showHideKeys;
};

// Where the window goes: beside the tray icon when the host says where it is (below it in the screen's upper half,
// above it in the lower), else beside the pointer, else in the screen's top right corner; always inside `screen`.
QPoint listenerMenuPosition(const QRect &iconGeometry, const std::optional<QPoint> &cursor, const QRect &screen,
                            const QSize &size);

// Main thread; made once by the app, shown and hidden. A popover (ui/Popover): a click outside it, Esc, or any
// action that leaves it hides it. Its timers (elapsed times every second, scan lines every frame, usage every minute)
// run only while it shows rows that need them.
class ListenerTrayWindow final : public Popover
{
    Q_OBJECT

public:
    static constexpr int Width = 340;
    static constexpr int ScanFrameMs = 16;

    // `now` null: TimeContext::now().
    ListenerTrayWindow(DelegateListenerController &listener, ListenerGlyphModel &glyph, ListenerMenuHooks hooks,
                       std::function<QDateTime()> now = {}, QWidget *parent = nullptr);
    ~ListenerTrayWindow() override;

    // Shows the window beside the tray icon (`iconGeometry` empty: where the host does not say).
    void popUp(const QRect &iconGeometry);

    // The parts, for tests and the app's key bindings.
    TextLabel *titleLabel() const { return m_titleLabel; }
    TextLabel *subtitleLabel() const { return m_subtitleLabel; }
    StatusPill *pill() const { return m_pill; }
    QWidget *warningRow() const { return m_warningRow; }
    LineLimitedLabel *warningLabel() const { return m_warningLabel; }
    QWidget *runningSection() const { return m_runningSection; }
    TextLabel *runningCountLabel() const { return m_runningCount; }
    TextLabel *runningEmptyLabel() const { return m_runningEmpty; }
    ListenerListView *runningList() const { return m_runningList; }
    QWidget *agentsSection() const { return m_agentsSection; }
    TextLabel *agentsCheckingLabel() const { return m_agentsChecking; }
    AgentRow *agentRow(AIRunner runner) const;
    QWidget *recentSection() const { return m_recentSection; }
    ListenerListView *recentList() const { return m_recentList; }
    OpenAppRow *openAppRow() const { return m_openApp; }
    MenuIconButton *checkButton() const { return m_checkButton; }
    MenuIconButton *settingsButton() const { return m_settingsButton; }
    MenuIconButton *stopListeningButton() const { return m_stopListeningButton; }
    bool isTickingElapsed() const;
    bool isScanning() const;
    bool isTickingUsage() const;
    // Closed by a click outside it a moment ago: the click on the tray item that closed it should not open it again.
    bool wasJustHidden() const;

    // Brings everything in line with the listener and the glyph model.
    void refresh();

    // The actions.
    void openApp();
    void checkCLIs();
    void openListenerSettings();
    void stopListening();
    void stopRun(const QUuid &dispatchId);
    void openRun(const QUuid &dispatchId);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRefresh();
    void updateTimers();
    void fitHeight();
    void tintWarning();
    QWidget *makeSection(const QString &title, TextLabel *trailing, QVBoxLayout *&content);

    QPointer<DelegateListenerController> m_listener;
    QPointer<ListenerGlyphModel> m_glyph;
    ListenerMenuHooks m_hooks;
    std::function<QDateTime()> m_now;
    bool m_dirty = true;
    // The task each row opens, as it was when the rows were drawn.
    QMap<QUuid, TaskItem> m_openers;

    GlyphTile *m_tile;
    TextLabel *m_titleLabel;
    TextLabel *m_subtitleLabel;
    StatusPill *m_pill;
    QWidget *m_warningRow;
    LineLimitedLabel *m_warningLabel;
    QWidget *m_signedInPart;
    QWidget *m_runningSection;
    TextLabel *m_runningCount;
    TextLabel *m_runningEmpty;
    ListenerRowsModel *m_runningRows;
    ListenerRowDelegate *m_runningDelegate;
    ListenerListView *m_runningList;
    QWidget *m_agentsSection;
    TextLabel *m_agentsChecking;
    AgentRow *m_claudeRow;
    AgentRow *m_codexRow;
    QWidget *m_recentPart;
    QWidget *m_recentSection;
    ListenerRowsModel *m_recentRows;
    ListenerRowDelegate *m_recentDelegate;
    ListenerListView *m_recentList;
    OpenAppRow *m_openApp;
    MenuIconButton *m_checkButton;
    MenuIconButton *m_settingsButton;
    MenuIconButton *m_stopListeningButton;
    QTimer *m_elapsedTimer;
    QTimer *m_scanTimer;
    QTimer *m_usageTimer;
};

} // namespace tandro
