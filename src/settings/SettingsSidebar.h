// SettingsSidebar: the settings window's list of panes: the signed-in account first (it stands for the Account
// pane), then three groups of panes. Usage Limits is listed only while some machine of the account reports usage,
// or while it is the chosen pane, so the chosen row never vanishes under the user.
#pragma once

#include "ui/SettingsPane.h"

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QMetaObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

namespace tandro {

class WorkspaceController;
class SessionController;
class Store;

// The panes the sidebar lists, in order, the account row first. Usage Limits joins while `store` has usage
// listeners (machines seen in the last 30 days that are switched on or report CLI usage) or while it is `chosen`.
QList<SettingsPane> settingsSidebarPanes(const Store *store, std::optional<SettingsPane> chosen);
// The account row's line: the address, or "Not signed in".
QString sidebarAccountText(const std::optional<QString> &email);

// The sidebar's rows. They change by row inserts and removals (Usage Limits coming and going) and the account
// row's own change.
class SettingsSidebarModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { PaneRole = Qt::UserRole + 1, GroupStartRole };

    explicit SettingsSidebarModel(QObject *parent = nullptr);

    void setPanes(const QList<SettingsPane> &panes);
    void setEmail(const std::optional<QString> &email);

    const QList<SettingsPane> &panes() const { return m_panes; }
    const std::optional<QString> &email() const { return m_email; }
    SettingsPane pane(int row) const { return m_panes.at(row); }
    // -1 when the pane is not listed.
    int rowOf(SettingsPane pane) const { return int(m_panes.indexOf(pane)); }
    // Whether the row opens a group after the first: it stands a little apart from the row above.
    bool startsGroup(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SettingsPane> m_panes;
    std::optional<QString> m_email;
};

// Paints a pane row (tile and title) and the account row (avatar and address, shortened in the middle).
class SettingsSidebarDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 28;
    static constexpr int AccountRowHeight = 54; // the 38 px avatar, 4 px above and below, and the row's padding
    static constexpr int GroupGap = 12;
    static constexpr int Inset = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Main thread. Up and Down move through the rows and choose as they go; a cleared selection chooses none, which the
// window shows as Account.
class SettingsSidebar final : public QListView
{
    Q_OBJECT

public:
    static constexpr int Width = 230;

    SettingsSidebar(SessionController &session, WorkspaceController &controller, QWidget *parent = nullptr);

    SettingsSidebarModel &sidebarModel() const { return *m_model; }
    std::optional<SettingsPane> chosen() const { return m_chosen; }
    // Chooses without telling (the window's own choice): selects the pane's row, or nothing.
    void setChosen(std::optional<SettingsPane> pane);

signals:
    // The user chose a row, or cleared the choice.
    void chosenChanged(std::optional<tandro::SettingsPane> pane);

private:
    void follow();
    void followStore();
    void selectChosen();
    void selectionMoved();

    QPointer<SessionController> m_session;
    QPointer<WorkspaceController> m_controller;
    SettingsSidebarModel *m_model; // child
    QPointer<Store> m_store;
    QMetaObject::Connection m_listenersConnection;
    std::optional<SettingsPane> m_chosen;
    bool m_selecting = false;
};

} // namespace tandro
