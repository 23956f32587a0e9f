// The Workflow pane.
#include "settings/WorkflowPane.h"

#include "settings/RolloverRuleEditor.h"
#include "store/Store.h"
#include "ui/CheckAction.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/ShortcutStore.h"
#include "ui/TextLabel.h"
#include "workspace/WorkspaceController.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tandro {

namespace {

const QString RolloverOnFooter =
    QStringLiteral("A task left undone moves on to the next day once the day turns. Rules decide where some tasks "
                   "land instead — a project that skips the weekend, or one that stays overdue. A rule for a project "
                   "wins over one for every task.");
const QString RolloverOffFooter = QStringLiteral(
    "Off, a task left undone keeps its day and turns red. On, it moves on to the next day once the day turns.");

} // namespace

// Walks the rule's ids and looks up a project for each, so an id whose project is gone simply adds
// no name. With A deleted, a rule for A and B that also takes tasks without a project reads "B, No
// project".
QString rolloverRuleTitle(const RolloverRule &rule, const QList<Project> &projects)
{
    if (rule.isForEveryTask()) {
        return QStringLiteral("Every task");
    }
    QStringList names;
    for (const QUuid &id : rule.projectIds) {
        const auto found =
            std::find_if(projects.begin(), projects.end(), [&id](const Project &project) { return project.id == id; });
        if (found != projects.end()) {
            names.append(found->name);
        }
    }
    if (rule.noProject) {
        names.append(QStringLiteral("No project"));
    }
    return names.isEmpty() ? QStringLiteral("Chosen projects") : names.join(QStringLiteral(", "));
}

RolloverRule newRolloverRule()
{
    RolloverRule rule;
    // The id must be new each time: editRule() looks it up in the Store to tell a new rule from a
    // stored one.
    rule.id = QUuid::createUuid();
    rule.skipDays = weekendDays();
    return rule;
}

QString completionNotesFooter(const std::optional<Shortcut> &completeWithNote)
{
    QString text = QStringLiteral("Lets a finished task carry a note — what was done, where the result is. An agent "
                                  "can leave one, and so can you: ");
    // Both forms run on into the same ending, so the sentence stays whole when the action has no
    // binding.
    if (completeWithNote) {
        text += completeWithNote->displayText() + QStringLiteral(" completes the selected task and asks for one, or ");
    }
    return text + QStringLiteral("press and hold a task's circle.");
}

// Works from its arguments alone, and apply() puts the result on the widgets. Without a Store, or
// while its settings are absent, the defaults of WorkflowLook stand: notes and chains on,
// roll-over off and no rules.
WorkflowLook workflowLook(bool hasStore, const std::optional<UserSettings> &settings)
{
    WorkflowLook look;
    look.showsStoreSections = hasStore;
    if (hasStore && settings) {
        look.completionNotes = settings->completionNotes;
        look.rollover = settings->rollover;
        look.showsRules = settings->rollover;
        look.showChains = settings->showChains;
    }
    // Follows showsRules, so the "off" wording also stands while there are no settings to read.
    look.rolloverFooter = look.showsRules ? RolloverOnFooter : RolloverOffFooter;
    return look;
}

WorkflowPane::WorkflowPane(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_shortcuts(shortcuts)
    , m_completionNotes(new QCheckBox(QStringLiteral("Completion notes")))
    , m_rollover(new QCheckBox(QStringLiteral("Roll over unfinished tasks")))
    , m_chains(new QCheckBox(QStringLiteral("Dependency chains")))
    , m_newRule(new QPushButton(QStringLiteral("New Rule…")))
    , m_rules(new QVBoxLayout)
{
    auto *form = new SettingsForm(this);
    form->addSectionWith(new SettingsHero(SettingsPane::lists, *settingsPaneHeaderText(SettingsPane::lists)));
    m_notesSection = form->addSection();
    m_notesSection->addRow(m_completionNotes);
    m_rolloverSection = form->addSection();
    m_rolloverSection->addRow(m_rollover);
    // A plain widget carries the rules' column, so that apply() can hide the whole row at once;
    // setLayout() hands it the layout made in the initialiser list.
    auto *rules = new QWidget;
    m_rules->setContentsMargins(0, 0, 0, 0);
    m_rules->setSpacing(10);
    rules->setLayout(m_rules);
    m_rulesRow = m_rolloverSection->addRow(rules);
    m_newRuleRow = m_rolloverSection->addRowOf({m_newRule}, 0);
    m_chainsSection = form->addSection(
        std::nullopt, QStringLiteral("Indent blocked tasks under the task that blocks them, as a chain."));
    m_chainsSection->addRow(m_chains);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // Each switch writes first and then redraws from the Store, so what it ends up showing is the
    // stored value, not the click. Without a Store nothing is written and apply() puts the default
    // back.
    whenToggled(m_completionNotes, this, [this](bool on) {
        if (m_store) {
            m_store->setCompletionNotes(on);
        }
        apply();
    });
    whenToggled(m_rollover, this, [this](bool on) {
        if (m_store) {
            m_store->setRollover(on);
        }
        apply();
    });
    whenToggled(m_chains, this, [this](bool on) {
        if (m_store) {
            m_store->setShowChains(on);
        }
        // Without a Store the switch shows on and ignores the change.
        apply();
    });
    connect(m_newRule, &QPushButton::clicked, this, [this] { editRule(newRolloverRule()); });
    connect(&controller, &WorkspaceController::storeChanged, this, &WorkflowPane::attachStore);
    connect(&shortcuts, &ShortcutStore::overridesChanged, this, &WorkflowPane::apply);
    // Comes last because it ends in apply(), which uses the section and row pointers set above.
    attachStore();
}

RolloverRuleEditor *WorkflowPane::editor() const
{
    return m_editor;
}

// Reads the layout itself, so rows that rebuildRules() has taken out but that still await deletion
// are not returned.
QList<QWidget *> WorkflowPane::ruleRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_rules->count(); ++i) {
        rows.append(m_rules->itemAt(i)->widget());
    }
    return rows;
}

void WorkflowPane::attachStore()
{
    Store *store = m_controller ? m_controller->store() : nullptr;
    // The same Store needs only a redraw; going on would connect its signals a second time. On the
    // first call without a Store both pointers are null, and this branch gives the pane its first
    // look.
    if (store == m_store) {
        apply();
        return;
    }
    // m_store is a QPointer, so a Store already destroyed reads as null here and its connections
    // went with it. One that still lives must be cut off, or its changes would keep redrawing this
    // pane.
    if (m_store) {
        m_store->disconnect(this);
    }
    m_store = store;
    // The open editor was built on the previous Store, so it is rejected instead of staying open
    // over the new one's rules.
    if (m_editor) {
        m_editor->reject();
    }
    if (m_store) {
        connect(m_store, &Store::settingsChanged, this, &WorkflowPane::apply);
        connect(m_store, &Store::projectsChanged, this, &WorkflowPane::apply);
    }
    apply();
}

void WorkflowPane::apply()
{
    const std::optional<UserSettings> settings = m_store ? m_store->settings() : std::nullopt;
    const WorkflowLook look = workflowLook(m_store != nullptr, settings);
    m_notesSection->setVisible(look.showsStoreSections);
    m_rolloverSection->setVisible(look.showsStoreSections);
    setCheckedQuietly(m_completionNotes, look.completionNotes);
    setCheckedQuietly(m_rollover, look.rollover);
    setCheckedQuietly(m_chains, look.showChains);
    m_notesSection->setFooter(completionNotesFooter(m_shortcuts.shortcut(ShortcutAction::completeWithNote)));
    m_rolloverSection->setFooter(look.rolloverFooter);
    // Roll-over off passes an empty list, which drops the rows; switching it on builds them again.
    // This has to run before the next line, which reads the m_shownRules it updates.
    rebuildRules(look.showsRules && settings ? settings->rolloverRules : QList<RolloverRule>());
    m_rulesRow->setVisible(look.showsRules && !m_shownRules.isEmpty());
    m_newRuleRow->setVisible(look.showsRules);
}

void WorkflowPane::rebuildRules(const QList<RolloverRule> &rules)
{
    const QList<Project> projects = m_store ? m_store->projects() : QList<Project>();
    // apply() runs for changes that have nothing to do with rules, and this keeps the existing
    // rows and their buttons through them. Projects are compared too, since a renamed project
    // changes a title while the rules stay equal.
    if (rules == m_shownRules && projects == m_shownProjects && m_rules->count() == rules.size()) {
        return;
    }
    m_shownRules = rules;
    m_shownProjects = projects;
    // Later, not now: the row being replaced may hold the button whose click is running this.
    while (QLayoutItem *item = m_rules->takeAt(0)) {
        // A widget taken out of the layout stays a visible child until its deferred deletion runs,
        // so it is hidden first to keep it from showing among the new rows.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt() gives up ownership of the item, and deleting the item does not delete its
        // widget, so each is released separately.
        delete item;
    }
    for (const RolloverRule &rule : rules) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString title = rolloverRuleTitle(rule, projects);
        auto *titleLabel = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
        titleLabel->setText(title);
        titleLabel->setElideMode(Qt::ElideRight);
        auto *summary = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
        summary->setText(rule.summary());
        summary->setElideMode(Qt::ElideRight);
        texts->addWidget(titleLabel);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        auto *edit = new QPushButton(QStringLiteral("Edit"));
        auto *remove = new QPushButton(QStringLiteral("Delete"));
        // The buttons read the same on every row; the title as description tells assistive
        // technology which rule each belongs to.
        edit->setAccessibleDescription(title);
        remove->setAccessibleDescription(title);
        line->addWidget(edit);
        line->addWidget(remove);
        m_rules->addWidget(row);
        // Captures a copy of the rule, because the loop's reference is gone by the time of a
        // click. A changed rule makes the lists differ, so the next rebuild replaces the row and
        // its copy together.
        connect(edit, &QPushButton::clicked, this, [this, rule] { editRule(rule); });
        // Needs only the id. The row is not removed here; that is left to apply() when the Store
        // signals a change.
        connect(remove, &QPushButton::clicked, this, [this, id = rule.id] {
            if (m_store) {
                m_store->deleteRolloverRule(id);
            }
        });
    }
}

// One editor at a time: while one is open, or with no Store to write to, the call does nothing.
void WorkflowPane::editRule(const RolloverRule &rule)
{
    if (!m_store || m_editor) {
        return;
    }
    // Asked of the Store and not of the caller, so a rule deleted since its row was built opens as
    // a new one.
    const bool isNew = !m_store->rolloverRule(rule.id).has_value();
    m_editor = new RolloverRuleEditor(*m_store, rule, isNew, this);
    // The guard above tests m_editor, so the callback clears it; otherwise later calls would be
    // ignored for as long as the old editor object existed.
    m_editor->present(this, [this] { m_editor.clear(); });
}

} // namespace tandro
