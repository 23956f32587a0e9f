// RolloverRuleEditor: the sheet that makes or edits one rollover rule on a copy of it: which tasks it covers,
// whether they move on or stay overdue, and the days a task that moves on never lands on. Nothing reaches the Store
// before Add, Save or Delete.
#pragma once

#include "model/RolloverRule.h"
#include "ui/SettingsSheet.h"

#include <QPointer>

class QCheckBox;
class QComboBox;

namespace tandro {

class ProjectToggles;
class SettingsSection;
class Store;
class TextLabel;
class WeekdayPicker;

// The editor's steps over its copy of the rule.
// On: every task (no projects, no "No project"); off changes nothing, as the switch cannot be turned off by hand.
RolloverRule withEveryTask(RolloverRule rule, bool on);
// On appends the project (moved to the end when already listed); off removes it.
RolloverRule withRuleProject(RolloverRule rule, const QUuid &projectId, bool on);
// "Add" for a rule the Store does not hold, else "Save".
QString ruleEditorDefaultTitle(bool isNew);

// Main thread; window-modal over the Workflow pane, 440 × 520. Closes itself after Add, Save or Delete.
class RolloverRuleEditor final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr QSize Size{440, 520};
    static constexpr int DaySize = 26;

    RolloverRuleEditor(Store &store, RolloverRule rule, bool isNew, QWidget *parent);

    const RolloverRule &rule() const { return m_rule; }
    bool isNew() const { return m_isNew; }

    QCheckBox *everyTask() const { return m_everyTask; }
    ProjectToggles *projects() const { return m_projects; }
    QCheckBox *noProject() const { return m_noProject; }
    QComboBox *overduePicker() const { return m_overduePicker; }
    QWidget *daysRow() const { return m_daysRow; }
    WeekdayPicker *days() const { return m_days; }
    TextLabel *explanation() const;

private:
    void edit(RolloverRule rule);
    void apply();
    void save();
    void remove();

    QPointer<Store> m_store;
    RolloverRule m_rule;
    bool m_isNew;
    QCheckBox *m_everyTask;       // child
    ProjectToggles *m_projects;   // child
    QWidget *m_projectsRow;       // child
    QCheckBox *m_noProject;       // child
    QComboBox *m_overduePicker;   // child
    WeekdayPicker *m_days;        // child
    QWidget *m_daysRow;           // child
    SettingsSection *m_behaviour; // child
};

} // namespace tandro
