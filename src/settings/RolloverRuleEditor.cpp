// The rollover-rule editor.
#include "settings/RolloverRuleEditor.h"

#include "settings/ProjectToggles.h"
#include "settings/WeekdayPicker.h"
#include "store/Store.h"
#include "ui/CheckAction.h"
#include "ui/SettingsForm.h"
#include "ui/TextLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

namespace tandro {

// Turning it off returns the rule as it was. The apply() that follows then sets the check box from
// the unchanged rule.
RolloverRule withEveryTask(RolloverRule rule, bool on)
{
    if (on) {
        rule.projectIds.clear();
        rule.noProject = false;
    }
    return rule;
}

// Only the list of projects changes here; noProject keeps its value, so a rule can cover both
// chosen projects and tasks without one.
RolloverRule withRuleProject(RolloverRule rule, const QUuid &projectId, bool on)
{
    rule.projectIds = withProjectChosen(std::move(rule.projectIds), projectId, on);
    return rule;
}

QString ruleEditorDefaultTitle(bool isNew)
{
    return isNew ? QStringLiteral("Add") : QStringLiteral("Save");
}

// Each control changes a copy of the rule and passes it to edit(), which keeps it in m_rule and
// has apply() write it back to all the controls. The Store is asked to change a rule only in
// save() and remove().
RolloverRuleEditor::RolloverRuleEditor(Store &store, RolloverRule rule, bool isNew, QWidget *parent)
    : SettingsSheet(Size, parent)
    , m_store(&store)
    , m_rule(std::move(rule))
    , m_isNew(isNew)
    , m_everyTask(new QCheckBox(QStringLiteral("Every task")))
    , m_projects(new ProjectToggles)
    , m_projectsRow(nullptr)
    , m_noProject(new QCheckBox(QStringLiteral("No project")))
    , m_overduePicker(new QComboBox)
    , m_days(new WeekdayPicker(DaySize))
    , m_daysRow(nullptr)
    , m_behaviour(nullptr)
{
    setWindowTitle(isNew ? QStringLiteral("New Rule") : QStringLiteral("Edit Rule"));
    auto *form = new SettingsForm;
    SettingsSection *tasks = form->addSection(QStringLiteral("Tasks in"));
    tasks->addRow(m_everyTask);
    m_projectsRow = tasks->addRow(m_projects);
    tasks->addRow(m_noProject);

    // The order of the items matters: index 1 stands for staysOverdue, both when a choice is read
    // below and when apply() sets the index.
    m_overduePicker->addItems({QStringLiteral("Move on"), QStringLiteral("Stay overdue")});
    m_behaviour = form->addSection(std::nullopt, m_rule.explanation());
    m_behaviour->addLabeledRow(QStringLiteral("Once their day has passed"), m_overduePicker);
    m_daysRow = m_behaviour->addLabeledRow(QStringLiteral("Never land on"), m_days);
    m_days->setAccessibleName(QStringLiteral("Never land on"));
    setBody(form);

    // A new rule has nothing to delete yet, so the button is offered only for an existing one.
    if (!isNew) {
        connect(addDestructiveButton(QStringLiteral("Delete")), &QPushButton::clicked, this,
                &RolloverRuleEditor::remove);
    }
    setCancelButton(QStringLiteral("Cancel"));
    connect(setDefaultButton(ruleEditorDefaultTitle(isNew)), &QPushButton::clicked, this, &RolloverRuleEditor::save);

    whenToggled(m_everyTask, this, [this](bool on) { edit(withEveryTask(m_rule, on)); });
    connect(m_projects, &ProjectToggles::toggled, this,
            [this](const QUuid &id, bool on) { edit(withRuleProject(m_rule, id, on)); });
    whenToggled(m_noProject, this, [this](bool on) {
        RolloverRule next = m_rule;
        next.noProject = on;
        edit(next);
    });
    // QComboBox emits activated only for a choice made by the user, so the setCurrentIndex in
    // apply() does not lead back into edit().
    connect(m_overduePicker, &QComboBox::activated, this, [this](int index) {
        RolloverRule next = m_rule;
        next.staysOverdue = index == 1;
        edit(next);
    });
    connect(m_days, &WeekdayPicker::skippedEdited, this, [this](const WeekdaySet &days) {
        RolloverRule next = m_rule;
        next.skipDays = days;
        edit(next);
    });
    // A Store that goes away (sign-out) takes the rule's target with it: nothing is left to save into.
    connect(&store, &QObject::destroyed, this, &QDialog::reject);
    // This connection has to come before follow(), which emits projectsShown at once: that first
    // signal runs apply() and fills the controls. By then the row and section pointers that
    // apply() uses, null in the initialiser list, must be set.
    connect(m_projects, &ProjectToggles::projectsShown, this, &RolloverRuleEditor::apply);
    m_projects->follow(store);
}

TextLabel *RolloverRuleEditor::explanation() const
{
    return m_behaviour->footer();
}

// The rule is replaced whole and everything is shown anew, so controls that depend on each other
// stay in step: checking "Every task" also clears the project switches and "No project".
void RolloverRuleEditor::edit(RolloverRule rule)
{
    m_rule = std::move(rule);
    apply();
}

void RolloverRuleEditor::apply()
{
    // Checked, it cannot be unchecked by hand: only a project or "No project" turns it off.
    setCheckedQuietly(m_everyTask, m_rule.isForEveryTask());
    m_projects->setChosen(m_rule.projectIds);
    // With no projects in the account the row would be empty, so it is hidden. This is decided
    // anew on each projectsShown, as projects come and go.
    m_projectsRow->setVisible(!m_projects->toggles().isEmpty());
    setCheckedQuietly(m_noProject, m_rule.noProject);
    m_overduePicker->setCurrentIndex(m_rule.staysOverdue ? 1 : 0);
    m_days->setSkipped(m_rule.skipDays);
    // The weekdays matter only to a rule that moves tasks on. Hiding the row leaves skipDays as it
    // is, so the picked days are back when "Move on" is chosen again.
    m_daysRow->setVisible(!m_rule.staysOverdue);
    m_behaviour->setFooter(m_rule.explanation());
}

void RolloverRuleEditor::save()
{
    // Edits up to here have touched m_rule alone. Without a Store nothing is written, and the
    // sheet closes all the same.
    if (m_store) {
        m_store->saveRolloverRule(m_rule);
    }
    accept();
}

void RolloverRuleEditor::remove()
{
    if (m_store) {
        // Only the id is handed over, so edits made in the sheet before the deletion play no part.
        m_store->deleteRolloverRule(m_rule.id);
    }
    accept();
}

} // namespace tandro
