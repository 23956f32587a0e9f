// ProjectToggles: one switch per project of the account, in the Store's order, each labelled with the project's
// colour dot and name. The rollover-rule editor and the custom-filter editor both choose projects with it.
#pragma once

#include "model/Project.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QVBoxLayout;

namespace tandro {

class Store;

// `ids` with `id` moved to the end (on) or with every occurrence of it removed (off); the other ids, those of
// deleted projects included, stay in their order.
QList<QUuid> withProjectChosen(QList<QUuid> ids, const QUuid &id, bool on);

// The 8 px dot in the project's colour (gray for a colour word that names none).
QIcon projectDot(const Project &project, const QPalette &palette, qreal devicePixelRatio);

// Main thread. Shows what it is given and tells of each switch the user flips; it stores nothing itself.
class ProjectToggles final : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectToggles(QWidget *parent = nullptr);

    // Shows the Store's projects now and whenever they change, telling each time (projectsShown).
    void follow(Store &store);
    // Rebuilds the switches when the projects differ from those shown.
    void setProjects(const QList<Project> &projects);
    // Switches on the projects whose ids are listed.
    void setChosen(const QList<QUuid> &ids);

    const QList<QCheckBox *> &toggles() const { return m_toggles; }

signals:
    void toggled(const QUuid &projectId, bool on);
    void projectsShown();

protected:
    void changeEvent(QEvent *event) override;

private:
    void repaintDots();

    QList<Project> m_projects;
    QList<QUuid> m_chosen;
    QList<QCheckBox *> m_toggles; // children, in the order of m_projects
    QVBoxLayout *m_column;
};

} // namespace tandro
