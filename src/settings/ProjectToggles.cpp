// The project switches of the settings editors.
#include "settings/ProjectToggles.h"

#include "store/Store.h"
#include "ui/CheckAction.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tandro {

namespace {
constexpr int DotSide = 8;
} // namespace

// The id is removed before it is appended, so switching on one that is already listed leaves a
// single entry at the end: [A, B] with A on becomes [B, A].
QList<QUuid> withProjectChosen(QList<QUuid> ids, const QUuid &id, bool on)
{
    ids.removeAll(id);
    if (on) {
        ids.append(id);
    }
    return ids;
}

QIcon projectDot(const Project &project, const QPalette &palette, qreal devicePixelRatio)
{
    // The pixmap is sized in device pixels and then told its ratio, so the painter still works in
    // logical units: at a ratio of 2 it holds 16 by 16 pixels while the ellipse is drawn as 8 by
    // 8.
    QPixmap pixmap(QSize(DotSide, DotSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::project(project.displayColor(), palette));
    painter.drawEllipse(QRectF(0, 0, DotSide, DotSide));
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Giving the disabled mode the same pixmap keeps Qt from deriving a greyed one, so the dot
    // holds its colour.
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

ProjectToggles::ProjectToggles(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
}

void ProjectToggles::follow(Store &store)
{
    // The signal goes out even when setProjects finds nothing to rebuild, so a listener can rely
    // on it after each change of the Store.
    auto show = [this, store = QPointer(&store)] {
        if (store) {
            setProjects(store->projects());
        }
        emit projectsShown();
    };
    connect(&store, &Store::projectsChanged, this, show);
    show();
}

void ProjectToggles::setProjects(const QList<Project> &projects)
{
    if (projects == m_projects && !m_toggles.isEmpty()) {
        return;
    }
    m_projects = projects;
    // Old switches go before new ones are made, and both lists are refilled in step: setChosen and
    // repaintDots pair switch and project by index.
    qDeleteAll(m_toggles);
    m_toggles.clear();
    for (const Project &project : std::as_const(m_projects)) {
        auto *toggle = new QCheckBox(project.name, this);
        toggle->setIconSize(QSize(DotSide, DotSide));
        // The state comes from the last setChosen, so a choice outlives a rebuild. It is set
        // before whenToggled connects, so building a switch emits no toggled.
        toggle->setChecked(m_chosen.contains(project.id));
        m_toggles.append(toggle);
        m_column->addWidget(toggle);
        whenToggled(toggle, this, [this, id = project.id](bool on) { emit toggled(id, on); });
    }
    repaintDots();
}

void ProjectToggles::setChosen(const QList<QUuid> &ids)
{
    // The whole list is kept, ids without a switch included, so a project that turns up later is
    // shown switched on.
    m_chosen = ids;
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        setCheckedQuietly(m_toggles.at(i), m_chosen.contains(m_projects.at(i).id));
    }
}

void ProjectToggles::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The dot's colour was worked out from the old palette and painted into a pixmap, so it has to
    // be drawn again.
    if (event->type() == QEvent::PaletteChange) {
        repaintDots();
    }
}

void ProjectToggles::repaintDots()
{
    for (qsizetype i = 0; i < m_toggles.size(); ++i) {
        m_toggles.at(i)->setIcon(projectDot(m_projects.at(i), palette(), devicePixelRatioF()));
    }
}

} // namespace tandro
