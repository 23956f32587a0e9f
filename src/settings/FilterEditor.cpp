// The custom-filter editor.
#include "settings/FilterEditor.h"

#include "model/QueryLabels.h"
#include "settings/ProjectToggles.h"
#include "store/Store.h"
#include "ui/CheckAction.h"
#include "ui/SettingsForm.h"
#include "ui/StatusIcon.h"
#include "ui/TextLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Edits a private copy of a custom filter and hands it to the Store only on saving. Each control's
// handler calls edit with a small change to m_filter, and edit then runs apply, which sets the
// controls from the filter again, so m_filter is the one state they share. The free functions hold
// the rules for project modes and for when a filter can be saved, apart from any widget.
// Cancelling discards the copy.
constexpr qreal StatusIconSize = 11;

// Fills a box with labels for the values 0 to count - 1, so an item's index is its rule's number.
// The handlers cast the index back to the rule, which holds only while the enum runs from 0
// without gaps and `count` matches it.
template <typename Rule>
QComboBox *rulePicker(const QString &title, int count)
{
    auto *picker = new QComboBox;
    for (int i = 0; i < count; ++i) {
        picker->addItem(label(static_cast<Rule>(i)));
    }
    picker->setAccessibleName(title);
    return picker;
}

// Signals are blocked while the box follows the filter, so showing a value can't be mistaken for
// the user choosing one.
void setPicked(QComboBox *picker, int index)
{
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(index);
}

QIcon statusIcon(TaskStatus status, const QPalette &palette, qreal devicePixelRatio)
{
    const qreal side = StatusIcon::frameSide(StatusIconSize);
    const int pixels = int(side);
    // The pixmap is sized in device pixels but painted in logical ones. A side of 14 at a ratio of
    // 2 gives 28 by 28 pixels, while the painter still works in 0 to 14, so the icon stays sharp.
    QPixmap pixmap(QSize(pixels, pixels) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    StatusIcon::paint(painter, QRectF(0, 0, side, side), status, StatusIconSize, palette);
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

FilterProjectMode filterProjectMode(const ProjectRule &rule)
{
    switch (rule.kind()) {
    case ProjectRule::Kind::none:
        return FilterProjectMode::none;
    case ProjectRule::Kind::only:
        return FilterProjectMode::only;
    case ProjectRule::Kind::any:
        break;
    }
    return FilterProjectMode::any;
}

// Choosing "any" or "none" drops the chosen projects, so going back to "only" starts with an empty
// list. Choosing "only" again while it is already set keeps the list.
ProjectRule withFilterProjectMode(const ProjectRule &rule, FilterProjectMode mode)
{
    switch (mode) {
    case FilterProjectMode::any:
        return ProjectRule::any();
    case FilterProjectMode::none:
        return ProjectRule::none();
    case FilterProjectMode::only:
        break;
    }
    return rule.kind() == ProjectRule::Kind::only ? rule : ProjectRule::only({});
}

ProjectRule withFilterProject(const ProjectRule &rule, const QUuid &projectId, bool on)
{
    // Switching on a project that is already chosen returns the same list, so it is never entered
    // twice and its order stays.
    if (on && rule.projectIds().contains(projectId)) {
        return ProjectRule::only(rule.projectIds());
    }
    return ProjectRule::only(withProjectChosen(rule.projectIds(), projectId, on));
}

// A name of spaces alone doesn't count, and neither does a filter without a status: "Today" with
// no status ticked can't be saved.
bool canSaveFilter(const CustomFilter &filter)
{
    return !filter.name.trimmed().isEmpty() && !filter.query.statuses.isEmpty();
}

// This order is shared: the constructor builds m_statuses from it, and apply and statusToggle
// match boxes to statuses by position.
const QList<TaskStatus> &filterEditorStatuses()
{
    static const QList<TaskStatus> statuses = {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft,
                                               TaskStatus::backlog, TaskStatus::done};
    return statuses;
}

FilterEditor::FilterEditor(Store &store, CustomFilter filter, bool isNew, QWidget *parent)
    : SettingsSheet(Size, parent)
    , m_store(&store)
    , m_filter(std::move(filter))
    , m_isNew(isNew)
    , m_name(new QLineEdit)
    , m_projectPicker(new QComboBox)
    , m_noProjectsRow(nullptr)
    , m_noProjects(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_projectsRow(nullptr)
    , m_projects(new ProjectToggles)
    , m_due(rulePicker<DueRule>(QStringLiteral("Due"), 10))
    , m_priority(rulePicker<PriorityRule>(QStringLiteral("Priority"), 6))
    , m_blocking(rulePicker<BlockingRule>(QStringLiteral("Dependencies"), 3))
    , m_hideChains(new QCheckBox(QStringLiteral("Hide dependency chains")))
    , m_source(rulePicker<SourceRule>(QStringLiteral("Added by"), 3))
    , m_sort(rulePicker<SortRule>(QStringLiteral("Sort"), 6))
    , m_grouped(new QCheckBox(QStringLiteral("Group by status")))
{
    setWindowTitle(isNew ? QStringLiteral("New Filter") : QStringLiteral("Edit Filter"));
    auto *form = new SettingsForm;
    m_name->setPlaceholderText(QStringLiteral("Today"));
    m_name->setMinimumWidth(220);
    form->addSection()->addLabeledRow(QStringLiteral("Name"), m_name);

    SettingsSection *statuses = form->addSection(QStringLiteral("Status"));
    for (TaskStatus status : filterEditorStatuses()) {
        auto *toggle = new QCheckBox(statusTitle(status));
        toggle->setIcon(statusIcon(status, palette(), devicePixelRatioF()));
        m_statuses.append(toggle);
        statuses->addRow(toggle);
        // `status` is captured by value, because the loop variable is gone by the time the box is
        // toggled.
        whenToggled(toggle, this, [this, status](bool on) {
            edit([status, on](CustomFilter &f) {
                on ? f.query.statuses.insert(status) : f.query.statuses.remove(status);
            });
        });
    }

    SettingsSection *projects = form->addSection(QStringLiteral("Projects"));
    // The items must stand in the order of FilterProjectMode's values, since the index is cast to
    // the mode and the mode back to the index.
    m_projectPicker->addItems(
        {QStringLiteral("Any project"), QStringLiteral("No project"), QStringLiteral("Chosen projects")});
    m_projectPicker->setAccessibleName(QStringLiteral("Projects"));
    projects->addRowOf({m_projectPicker}, 0);
    m_noProjects->setText(QStringLiteral("No projects yet"));
    // Both rows are kept because apply shows at most one of them, depending on the mode and on
    // whether there are projects.
    m_noProjectsRow = projects->addRow(m_noProjects);
    m_projectsRow = projects->addRow(m_projects);

    SettingsSection *rules = form->addSection();
    rules->addLabeledRow(QStringLiteral("Due"), m_due);
    rules->addLabeledRow(QStringLiteral("Priority"), m_priority);
    rules->addLabeledRow(QStringLiteral("Dependencies"), m_blocking);
    auto *chains = new QWidget;
    auto *chainsColumn = new QVBoxLayout(chains);
    chainsColumn->setContentsMargins(0, 0, 0, 0);
    chainsColumn->setSpacing(2);
    auto *chainsNote = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    chainsNote->setText(QStringLiteral("Shows only the next actionable task in each chain."));
    // Lined up under the switch's text rather than its box.
    chainsNote->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing));
    // Gives screen readers the note together with the switch, as it is otherwise a separate label.
    m_hideChains->setAccessibleDescription(chainsNote->text());
    chainsColumn->addWidget(m_hideChains);
    chainsColumn->addWidget(chainsNote);
    rules->addRow(chains);
    rules->addLabeledRow(QStringLiteral("Added by"), m_source);
    rules->addLabeledRow(QStringLiteral("Sort"), m_sort);
    rules->addRow(m_grouped);
    setBody(form);

    setCancelButton(QStringLiteral("Cancel"));
    connect(setDefaultButton(isNew ? QStringLiteral("Add") : QStringLiteral("Save")), &QPushButton::clicked, this,
            &FilterEditor::save);

    // textEdited reports typing only, so the setText further down doesn't count as an edit.
    // Capturing `text` by reference is fine because edit runs the change before it returns.
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString &text) { edit([&text](CustomFilter &f) { f.name = text; }); });
    // activated comes from the user's choice and not from setCurrentIndex. It also comes when the
    // same item is picked again, which withFilterProjectMode answers without losing the chosen
    // projects.
    connect(m_projectPicker, &QComboBox::activated, this, [this](int index) {
        edit([index](CustomFilter &f) {
            f.query.projects = withFilterProjectMode(f.query.projects, static_cast<FilterProjectMode>(index));
        });
    });
    connect(m_projects, &ProjectToggles::toggled, this, [this](const QUuid &id, bool on) {
        edit([&id, on](CustomFilter &f) { f.query.projects = withFilterProject(f.query.projects, id, on); });
    });
    connect(m_due, &QComboBox::activated, this,
            [this](int index) { edit([index](CustomFilter &f) { f.query.due = static_cast<DueRule>(index); }); });
    connect(m_priority, &QComboBox::activated, this, [this](int index) {
        edit([index](CustomFilter &f) { f.query.priority = static_cast<PriorityRule>(index); });
    });
    connect(m_blocking, &QComboBox::activated, this, [this](int index) {
        edit([index](CustomFilter &f) { f.query.blocking = static_cast<BlockingRule>(index); });
    });
    whenToggled(m_hideChains, this,
                [this](bool on) { edit([on](CustomFilter &f) { f.query.hideDependencyChains = on; }); });
    connect(m_source, &QComboBox::activated, this,
            [this](int index) { edit([index](CustomFilter &f) { f.query.source = static_cast<SourceRule>(index); }); });
    connect(m_sort, &QComboBox::activated, this,
            [this](int index) { edit([index](CustomFilter &f) { f.query.sort = static_cast<SortRule>(index); }); });
    whenToggled(m_grouped, this, [this](bool on) { edit([on](CustomFilter &f) { f.query.grouped = on; }); });

    m_name->setText(m_filter.name);
    // Without its Store the editor has nowhere to save, so it closes as if cancelled.
    connect(&store, &QObject::destroyed, this, &QDialog::reject);
    // Connected before follow, so a projectsShown sent during that call already reaches apply. The
    // constructor doesn't call apply itself.
    connect(m_projects, &ProjectToggles::projectsShown, this, &FilterEditor::apply);
    m_projects->follow(store);
    m_name->setFocus();
}

// `status` must be one of filterEditorStatuses(): for another, indexOf gives -1, which is no valid
// position for at().
QCheckBox *FilterEditor::statusToggle(TaskStatus status) const
{
    return m_statuses.at(filterEditorStatuses().indexOf(status));
}

// The change runs at once and isn't stored, so callers may capture references to their arguments.
void FilterEditor::edit(const std::function<void(CustomFilter &)> &change)
{
    change(m_filter);
    apply();
}

// Sets the controls from the filter, whatever caused the call. The name field is left out on
// purpose: setting its text while the user types would move the cursor to the end.
void FilterEditor::apply()
{
    const TaskQuery &query = m_filter.query;
    for (qsizetype i = 0; i < m_statuses.size(); ++i) {
        setCheckedQuietly(m_statuses.at(i), query.statuses.contains(filterEditorStatuses().at(i)));
    }
    const FilterProjectMode mode = filterProjectMode(query.projects);
    setPicked(m_projectPicker, int(mode));
    // In "only" mode with no projects to list, the "No projects yet" row takes the place of the
    // switches. In the other modes both rows are hidden.
    const bool hasProjects = !m_projects->toggles().isEmpty();
    m_noProjectsRow->setVisible(mode == FilterProjectMode::only && !hasProjects);
    m_projectsRow->setVisible(mode == FilterProjectMode::only && hasProjects);
    // Set even while the row is hidden, so the switches are right when it appears.
    m_projects->setChosen(query.projects.projectIds());
    setPicked(m_due, int(query.due));
    setPicked(m_priority, int(query.priority));
    setPicked(m_blocking, int(query.blocking));
    setCheckedQuietly(m_hideChains, query.hideDependencyChains);
    setPicked(m_source, int(query.source));
    setPicked(m_sort, int(query.sort));
    setCheckedQuietly(m_grouped, query.grouped);
    // Checked after each edit, so emptying the name or unticking the last status disables the
    // button straight away.
    defaultButton()->setEnabled(canSaveFilter(m_filter));
}

void FilterEditor::save()
{
    // Tested again here, so the rule doesn't depend on the button's state alone; the editor then
    // stays open.
    if (!canSaveFilter(m_filter)) {
        return;
    }
    // The name is trimmed in a copy, so "  Today " is saved as "Today" while m_filter keeps what
    // was typed.
    CustomFilter saved = m_filter;
    saved.name = saved.name.trimmed();
    if (m_store) {
        m_store->saveCustomFilter(saved);
    }
    accept();
}

} // namespace tandro
