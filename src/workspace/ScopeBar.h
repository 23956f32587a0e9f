// ScopeBar: the row of scope pills under the search field, filters first and projects after a short divider,
// with the open count at the right. A plain click shows a pill's list; Alt-click (or Ctrl+Shift-click, as Alt-click
// often belongs to the window manager) combines a project with a filter. The chosen pills' glass slides along.
#pragma once

#include "model/Project.h"
#include "workspace/WorkSelection.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace tandro {

class WorkspaceController;
class Pill;
class PillGlass;
class ReduceMotion;
class Store;

// Main thread.
class ScopeBar final : public QWidget
{
    Q_OBJECT

public:
    // One pill as the bar shows it.
    struct PillLook
    {
        WorkCategory category;
        QString title;
        bool isOn = false;
        std::optional<ProjectColor> dot;
        QString glassId;
        QString toolTip;
        bool dividerBefore = false;

        bool operator==(const PillLook &) const = default;
    };

    // The pills for the controller's categories and selection.
    static QList<PillLook> pills(const WorkspaceController &controller);
    // What a click on the category's pill selects, with the modifiers held at the click.
    static WorkSelection clickResult(const WorkSelection &current, const WorkCategory &category,
                                     Qt::KeyboardModifiers modifiers);
    // "N open": the open tasks (doing, todo, draft) of the sidebar's scope.
    static QString openCountText(const WorkspaceController &controller);

    ScopeBar(WorkspaceController &controller, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    QList<Pill *> pillButtons() const { return m_pills; }
    QLabel *openCount() const { return m_count; }
    // Brings the pills and the count in step with the controller.
    void refresh();

private:
    // Keeps the pill of every category still shown, makes the new ones, deletes the rest and puts them in order.
    void placePills(const QList<PillLook> &looks);
    void refreshPills();
    void refreshCount();
    void attachStore();
    void clicked(const WorkCategory &category);

    WorkspaceController &m_controller;
    ReduceMotion *m_motion;
    QScrollArea *m_scroll; // child
    QWidget *m_strip;      // the pills' parent, inside the scroll area
    QHBoxLayout *m_row;    // the strip's layout
    PillGlass *m_glass;    // child of m_strip
    QLabel *m_count;       // child
    QList<Pill *> m_pills; // in the strip
    QWidget *m_divider = nullptr;
    QList<WorkCategory> m_shown;
    QPointer<Store> m_store;
    QList<QMetaObject::Connection> m_storeConnections;
};

} // namespace tandro
