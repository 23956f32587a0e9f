// WorkflowPane: the Workflow pane: completion notes, rolling unfinished tasks over with the ordered rules that
// say where some of them land, and dependency chains. Every switch writes the account's settings through the Store;
// the pane keeps no copy of them and redraws from the Store's on every change.
#pragma once

#include "model/Project.h"
#include "model/RolloverRule.h"
#include "model/UserSettings.h"
#include "ui/Shortcut.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace tandro {

class WorkspaceController;
class RolloverRuleEditor;
class SettingsSection;
class ShortcutStore;
class Store;

// A rule's row title: "Every task", else its live projects' names in the order chosen and "No project" last, joined
// by ", ", or "Chosen projects" when every listed project is gone.
QString rolloverRuleTitle(const RolloverRule &rule, const QList<Project> &projects);
// What "New Rule…" opens: a fresh id, every task, skipping the weekend, moving on.
RolloverRule newRolloverRule();
// The completion notes' footer, naming the "Complete with note" binding when it has one.
QString completionNotesFooter(const std::optional<Shortcut> &completeWithNote);

// What the pane shows for the Store's settings (none while nobody is signed in).
struct WorkflowLook
{
    bool showsStoreSections = false; // completion notes and roll-over
    bool completionNotes = true;
    bool rollover = false;
    bool showsRules = false; // the rule rows and "New Rule…"
    bool showChains = true;
    QString rolloverFooter;

    bool operator==(const WorkflowLook &) const = default;
};
WorkflowLook workflowLook(bool hasStore, const std::optional<UserSettings> &settings);

// Main thread. Follows the controller's Store as it comes and goes.
class WorkflowPane final : public QWidget
{
    Q_OBJECT

public:
    WorkflowPane(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent = nullptr);

    QCheckBox *completionNotes() const { return m_completionNotes; }
    QCheckBox *rollover() const { return m_rollover; }
    QCheckBox *chains() const { return m_chains; }
    QPushButton *newRuleButton() const { return m_newRule; }
    SettingsSection *notesSection() const { return m_notesSection; }
    SettingsSection *rolloverSection() const { return m_rolloverSection; }
    SettingsSection *chainsSection() const { return m_chainsSection; }
    // One row per rule shown, in list order.
    QList<QWidget *> ruleRows() const;
    // The sheet open on the rule being edited, if any.
    RolloverRuleEditor *editor() const;
    // Opens the editor on `rule`, as "Edit" or "New Rule…" do.
    void editRule(const RolloverRule &rule);

private:
    void attachStore();
    void apply();
    void rebuildRules(const QList<RolloverRule> &rules);

    QPointer<WorkspaceController> m_controller;
    ShortcutStore &m_shortcuts;
    QPointer<Store> m_store;
    QCheckBox *m_completionNotes;       // child
    QCheckBox *m_rollover;              // child
    QCheckBox *m_chains;                // child
    QPushButton *m_newRule;             // child
    SettingsSection *m_notesSection;    // child
    SettingsSection *m_rolloverSection; // child
    SettingsSection *m_chainsSection;   // child
    QWidget *m_rulesRow;                // child
    QVBoxLayout *m_rules;               // the rule rows' column
    QWidget *m_newRuleRow;              // child
    QList<RolloverRule> m_shownRules;   // the rules the rows were built from
    QList<Project> m_shownProjects;     // and the projects that named them
    QPointer<RolloverRuleEditor> m_editor;
};

} // namespace tandro
