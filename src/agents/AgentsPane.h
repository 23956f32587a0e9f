// AgentsPane: the Agents pane of the settings window: how an assistant connects, the agent keys, the routes
// with the way into the route editor, the scheduling switch and the waiting sends, and the project folders.
#pragma once

#include "agents/IdRowsModel.h"
#include "model/delegation/AgentKey.h"
#include "model/delegation/Webhook.h"
#include "platform/Async.h"
#include "ui/RowControls.h"

#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUrl>

#include <optional>

class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tandro {

class DelegateListenerController;
class FailureAlert;
class WorkspaceController;
class RevealedKeySheet;
class RouteEditor;
class ScheduledSendsSheet;
class ProjectFolderRows;
class SettingsSection;
class SteadyClock;
class Store;
class TextLabel;

// What the route editor is opened on: an existing route, or a new route of a kind.
struct RouteTarget
{
    std::optional<Webhook> existing;
    Webhook::Kind kind = Webhook::Kind::url;

    // The route's id in upper case, or "new-mac" / "new-url".
    QString id() const;
};

// One row of the routes list or the keys list: what the row shows and its trailing buttons.
struct AgentListRow
{
    QUuid id;
    QString name;
    QString trailing;   // the target line, or the key's prefix and "…"
    bool isMac = false; // a laptop symbol after the name
    // A row on its way out: the share of its height still shown, from 1 down to 0; it takes no clicks or keys.
    bool isLeaving = false;
    double shown = 1;
    bool operator==(const AgentListRow &) const = default;
};
AgentListRow routeRow(const Webhook &route, const std::optional<QString> &macName);
AgentListRow keyRow(const AgentKey &key);

// The rows of one list, changed row by row. Buttons are the same on every row of a list.
class AgentListModel final : public IdRowsModel<AgentListRow>
{
public:
    enum Role { TrailingRole = Qt::UserRole + 1, MacRole, LeavingRole, ShownRole };

    using IdRowsModel::IdRowsModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// Paints a row: the agent's mark, the name, the trailing text shortened in the middle and the row's buttons; a click
// on a button emits buttonClicked. A screen reader finds the buttons as controls of the row (ui/RowControls).
class AgentRowDelegate final : public QStyledItemDelegate, public RowControlSource
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 32;
    static constexpr int ButtonWidth = 24;

    struct Button
    {
        QString symbol;
        QString help; // tooltip; may be empty
        QString name; // what a screen reader says: the help, unless it has none
    };
    AgentRowDelegate(QList<Button> buttons, QObject *parent = nullptr);

    // A row's height: RowHeight, or less while it leaves.
    static int rowHeight(const QModelIndex &index);
    // Where button `button` lies in a row drawn in `rect`.
    QRect buttonRect(const QRect &rect, int button) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The row's buttons; none on a row on its way out.
    QList<RowControl> rowControls(const QModelIndex &index, const QRect &item) const override;
    void pressRowControl(const QModelIndex &index, int control) override;

signals:
    void buttonClicked(const QModelIndex &index, int button);

private:
    QList<Button> m_buttons;
};

// A list as tall as its rows, inside the pane's scrolling form. Return edits the current row (when the list edits),
// Delete and Backspace delete it.
class AgentRowList final : public QListView
{
    Q_OBJECT

public:
    explicit AgentRowList(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // As tall as the rows; hidden without any.
    void fitRows();

signals:
    void editRequested(const QModelIndex &index);
    void deleteRequested(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// Main thread; made afresh each time the settings window shows the pane. The load that runs while it shows is one
// task (keys, routes, sends, folders, each from the controller's Store as it then is), cancelled when it hides.
class AgentsPane final : public QWidget
{
    Q_OBJECT

public:
    AgentsPane(WorkspaceController &controller, DelegateListenerController *listener, SteadyClock &clock,
               QWidget *parent = nullptr);
    ~AgentsPane() override;

    // The pane's state.
    const QString &newKeyName() const { return m_newKeyName; }
    bool isNaming() const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<RouteTarget> &editing() const { return m_editing; }
    bool showsProjectFolders() const { return m_showsProjectFolders; }
    bool showsScheduledSends() const;
    const TaskHandle &loading() const { return m_loading; }

    // The actions.
    void startNaming();
    void setNewKeyName(const QString &name);
    void createKey();
    void edit(const RouteTarget &target);
    void deleteRoute(const QUuid &routeId);
    void revokeKey(const QUuid &keyId);
    void setShowsProjectFolders(bool shows);
    void showScheduledSends();
    void copyMCPURL();

    // The controls, for tests.
    AgentListModel *routes() const { return m_routes; }
    AgentListModel *keys() const { return m_keys; }
    AgentRowList *routeList() const { return m_routeList; }
    AgentRowList *keyList() const { return m_keyList; }
    QToolButton *newRouteButton() const { return m_newRoute; }
    QPushButton *newKeyButton() const { return m_newKey; }
    TextLabel *mcpURLLabel() const { return m_mcpURL; }
    QToolButton *copyMCPButton() const { return m_copyMCP; }
    QPushButton *setupGuideButton() const { return m_setupGuide; }
    QCheckBox *scheduleSwitch() const { return m_switch; }
    QWidget *waitingEntry() const { return m_waitingRow; }
    TextLabel *waitingSummary() const { return m_waitingSummary; }
    QPushButton *manageButton() const { return m_manage; }
    SettingsSection *folderSection() const { return m_folderSection; }
    QToolButton *folderToggle() const { return m_folderToggle; }
    TextLabel *folderSummary() const { return m_folderSummary; }
    ProjectFolderRows *folderRows() const;
    QDialog *namingDialog() const;
    QLineEdit *namingField() const;
    RevealedKeySheet *keySheet() const;
    RouteEditor *routeEditor() const;
    ScheduledSendsSheet *sendsSheet() const;
    FailureAlert *alert() const { return m_alert; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyIcons();
    void buildConnect(class SettingsForm *form);
    void buildKeys(SettingsForm *form);
    void buildRoutes(SettingsForm *form);
    void buildFolders(SettingsForm *form);
    void attachStore();
    void refreshKeys();
    void refreshRoutes();
    // Keeps a route that left the Store's list as a row that collapses, then lets it go.
    void startLeaving(const QUuid &routeId);
    void stepLeaving(const QUuid &routeId);
    void endLeaving(const QUuid &routeId);
    void refreshSchedule();
    void refreshFolders();
    void showKey(const QString &name, const QString &key);
    void setErrorMessage(const std::optional<QString> &message);
    Store *store() const;
    QUuid rowId(const QModelIndex &index) const;

    QPointer<WorkspaceController> m_controller;
    QPointer<DelegateListenerController> m_listener;
    SteadyClock &m_clock;
    QPointer<Store> m_store;
    TaskHandle m_loading;

    QString m_newKeyName;
    std::optional<QString> m_errorMessage;
    std::optional<RouteTarget> m_editing;
    bool m_showsProjectFolders = false;

    TextLabel *m_mcpURL = nullptr;
    QToolButton *m_copyMCP = nullptr;
    QPushButton *m_setupGuide = nullptr;
    AgentListModel *m_keys = nullptr;
    AgentRowList *m_keyList = nullptr;
    QWidget *m_keyListRow = nullptr;
    QPushButton *m_newKey = nullptr;
    AgentListModel *m_routes = nullptr;
    AgentRowList *m_routeList = nullptr;
    QWidget *m_routeListRow = nullptr;
    QToolButton *m_newRoute = nullptr;
    QWidget *m_switchRow = nullptr;
    QCheckBox *m_switch = nullptr;
    QWidget *m_waitingRow = nullptr;
    TextLabel *m_waitingSummary = nullptr;
    QPushButton *m_manage = nullptr;
    SettingsSection *m_folderSection = nullptr;
    QToolButton *m_folderToggle = nullptr;
    TextLabel *m_folderSummary = nullptr;
    QWidget *m_folderBody = nullptr;
    QWidget *m_folderBodyRow = nullptr;
    QPointer<ProjectFolderRows> m_folderRows;
    QHash<QUuid, class SpringAnimation *> m_leaving; // children; the routes' rows collapsing
    QSet<QUuid> m_deleting;                          // routes this pane deleted, whose rows go animated

    QPointer<QDialog> m_namingDialog;
    QPointer<QLineEdit> m_namingField;
    QPointer<RevealedKeySheet> m_keySheet;
    QPointer<RouteEditor> m_routeEditor;
    QPointer<ScheduledSendsSheet> m_sendsSheet;
    FailureAlert *m_alert = nullptr; // child
};

} // namespace tandro
