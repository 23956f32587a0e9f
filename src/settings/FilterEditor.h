// FilterEditor: the sheet that names a custom filter and sets every rule of its query, on a copy of it. Only Add
// (a new filter) or Save (an existing one) writes, and only while the filter has a name and at least one status.
#pragma once

#include "model/CustomFilter.h"
#include "ui/SettingsSheet.h"

#include <QList>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tandro {

class ProjectToggles;
class Store;
class TextLabel;

// The project picker's choice: the rule's case without its list.
enum class FilterProjectMode { any, none, only };
FilterProjectMode filterProjectMode(const ProjectRule &rule);
// Any and none drop a chosen list; only keeps the list of a rule that already is only, else starts empty.
ProjectRule withFilterProjectMode(const ProjectRule &rule, FilterProjectMode mode);
// A project switch: the list keeps the order of choosing and the ids of projects deleted since.
ProjectRule withFilterProject(const ProjectRule &rule, const QUuid &projectId, bool on);
// A name with something besides white space, and at least one status.
bool canSaveFilter(const CustomFilter &filter);
// The statuses in the order the editor lists them: Doing, Todo, Draft, Backlog, Done.
const QList<TaskStatus> &filterEditorStatuses();

// Main thread; window-modal over the Filters pane, 440 × 560. Closes itself after Add or Save.
class FilterEditor final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr QSize Size{440, 560};

    FilterEditor(Store &store, CustomFilter filter, bool isNew, QWidget *parent);

    const CustomFilter &filter() const { return m_filter; }
    bool isNew() const { return m_isNew; }

    QLineEdit *name() const { return m_name; }
    QCheckBox *statusToggle(TaskStatus status) const;
    QComboBox *projectPicker() const { return m_projectPicker; }
    TextLabel *noProjects() const { return m_noProjects; }
    ProjectToggles *projects() const { return m_projects; }
    QComboBox *duePicker() const { return m_due; }
    QComboBox *priorityPicker() const { return m_priority; }
    QComboBox *blockingPicker() const { return m_blocking; }
    QCheckBox *hideChains() const { return m_hideChains; }
    QComboBox *sourcePicker() const { return m_source; }
    QComboBox *sortPicker() const { return m_sort; }
    QCheckBox *grouped() const { return m_grouped; }

private:
    void edit(const std::function<void(CustomFilter &)> &change);
    void apply();
    void save();

    QPointer<Store> m_store;
    CustomFilter m_filter;
    bool m_isNew;
    QLineEdit *m_name;
    QList<QCheckBox *> m_statuses; // in the order of filterEditorStatuses()
    QComboBox *m_projectPicker;
    QWidget *m_noProjectsRow;
    TextLabel *m_noProjects;
    QWidget *m_projectsRow;
    ProjectToggles *m_projects;
    QComboBox *m_due;
    QComboBox *m_priority;
    QComboBox *m_blocking;
    QCheckBox *m_hideChains;
    QComboBox *m_source;
    QComboBox *m_sort;
    QCheckBox *m_grouped;
};

} // namespace tandro
