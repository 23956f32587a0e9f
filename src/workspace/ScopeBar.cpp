// The scope pills and the open count.
#include "workspace/ScopeBar.h"

#include "store/Store.h"
#include "ui/Divider.h"
#include "ui/LayoutRows.h"
#include "ui/Pill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"
#include "workspace/WorkspaceController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace tandro {
namespace {

// Turns the controller's categories and selection into pill buttons and a count label. The static
// functions work out looks, click results and count text without touching a widget, and the
// members carry them into the widgets. Signals of the controller and of the attached Store lead to
// refreshPills, refreshCount or both, while a click only hands a new selection to the controller.
// m_shown and m_pills run in parallel, one category per button, and placePills must bring both in
// step before refreshPills goes through them by index.
const QString FilterTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a project");
const QString ProjectTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a filter");

// The strip scrolls sideways without a bar: a wheel moves it.
class PillScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    // Moves the hidden bar by a quarter of the wheel's angle, so a common notch of 120 shifts the
    // strip by 30 pixels. The vertical angle serves when there is no horizontal one, and the bar
    // itself clamps the value. The event is accepted even at either end, so it does not go on to a
    // parent.
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 4);
        event->accept();
    }
};

} // namespace

QList<ScopeBar::PillLook> ScopeBar::pills(const WorkspaceController &controller)
{
    const Store *store = controller.store();
    const WorkSelection selection = controller.selection();
    QList<PillLook> looks;
    // Stays empty when there is a Store, so the first loop yields pills only without one; those
    // are all filter pills, with no dot and no divider.
    const QList<WorkCategory> filters = store != nullptr ? QList<WorkCategory>() : controller.categories();
    for (const WorkCategory &category : filters) {
        looks.append({category, controller.categoryTitle(category), selection.showsCategory(category), std::nullopt,
                      QStringLiteral("pill"), FilterTip, false});
    }
    if (store == nullptr) {
        return looks;
    }
    // The controller's categories are the sidebar's filters, then the projects; read here from the Store's lists at
    // once, since a lookup per pill by id grows with the square of the projects.
    const QList<TaskFilter> sidebar = store->sidebarFilters();
    const QList<Project> &projects = store->projects();
    looks.reserve(sidebar.size() + projects.size());
    for (const TaskFilter &filter : sidebar) {
        const WorkCategory category = WorkCategory::of(filter);
        looks.append({category, controller.categoryTitle(category), selection.showsCategory(category), std::nullopt,
                      QStringLiteral("pill"), FilterTip, false});
    }
    // A combined selection has a filter and a project on at once, so the projects then use a glass
    // id of their own. Otherwise both kinds share one id, and the glass can pass from a filter to
    // a project.
    const QString projectGlass = selection.isCombined() ? QStringLiteral("pill-project") : QStringLiteral("pill");
    for (qsizetype i = 0; i < projects.size(); ++i) {
        const Project &project = projects.at(i);
        const WorkCategory category = WorkCategory::project(project.id);
        // Only the first project asks for the divider, so without projects there is none.
        looks.append({category, project.name, selection.showsCategory(category), project.displayColor(), projectGlass,
                      ProjectTip, i == 0});
    }
    return looks;
}

WorkSelection ScopeBar::clickResult(const WorkSelection &current, const WorkCategory &category,
                                    Qt::KeyboardModifiers modifiers)
{
    // Ctrl or Shift alone does not combine: without Alt both must be held, and any other click
    // replaces the whole selection with the category's own.
    const bool combines =
        (modifiers & Qt::AltModifier) || ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier));
    return combines ? current.combined(category) : category.selection();
}

QString ScopeBar::openCountText(const WorkspaceController &controller)
{
    const Store *store = controller.store();
    // Counts in the sidebar's scope, not in the chosen pills, so choosing a pill leaves the number
    // as it is. Without a Store it reads "0 open".
    const qint64 count = store != nullptr ? store->count(controller.sidebar().scope(),
                                                         {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft})
                                          : 0;
    return QString::number(count) + QStringLiteral(" open");
}

// Members are initialised in the order the class declares them, and the row and the glass are
// built on m_strip, so it must stay declared before both. The strip starts without a parent and
// passes to the scroll area in setWidget.
ScopeBar::ScopeBar(WorkspaceController &controller, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_controller(controller)
    , m_motion(motion)
    , m_scroll(new PillScroll(this))
    , m_strip(new QWidget)
    , m_row(new QHBoxLayout(m_strip))
    , m_glass(new PillGlass(m_strip, nullptr, motion))
    , m_count(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 7, 14, 7);
    layout->setSpacing(8);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip widens to the viewport when its pills need less room, and the stretch in its row
    // takes up the rest, which keeps the pills at the left.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_row->setContentsMargins(0, 1, 0, 1);
    m_row->setSpacing(6);
    m_row->addStretch();
    m_scroll->setWidget(m_strip);
    m_strip->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_count);

    // A sidebar change can alter both the pills and the counted scope, so it refreshes both; a
    // filter change concerns the pills alone.
    connect(&controller, &WorkspaceController::storeChanged, this, &ScopeBar::attachStore);
    connect(&controller, &WorkspaceController::sidebarChanged, this, &ScopeBar::refresh);
    connect(&controller, &WorkspaceController::filterChanged, this, &ScopeBar::refreshPills);
    attachStore();
}

// Also run by the constructor for the first fill. The old connections go first, so a Store that
// was replaced no longer drives the bar and attaching the same one again does not double its
// signals.
void ScopeBar::attachStore()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections)) {
        disconnect(connection);
    }
    m_storeConnections.clear();
    m_store = m_controller.store();
    if (m_store != nullptr) {
        // A task's edit changes only the count; the pills follow the lists they name.
        m_storeConnections.append(connect(m_store, &Store::tasksChanged, this, &ScopeBar::refreshCount));
        // The braced list compiles only while these signals have the same signature.
        for (auto signal : {&Store::projectsChanged, &Store::customFiltersChanged, &Store::settingsChanged}) {
            m_storeConnections.append(connect(m_store, signal, this, &ScopeBar::refreshPills));
        }
    }
    refresh();
}

void ScopeBar::refresh()
{
    refreshPills();
    refreshCount();
}

void ScopeBar::refreshCount()
{
    const QString text = openCountText(m_controller);
    // An unchanged text skips the new size and the layout pass it would cause. The label has a
    // fixed size, so it must be measured again after each new text.
    if (text != m_count->text()) {
        m_count->setText(text);
        m_count->setFixedSize(m_count->sizeHint());
    }
}

void ScopeBar::refreshPills()
{
    const QList<PillLook> looks = pills(m_controller);
    // Only the categories and their order decide whether buttons are placed anew. A renamed
    // project keeps its category, so its button stays and just gets the new title below.
    bool same = looks.size() == m_shown.size();
    for (qsizetype i = 0; same && i < looks.size(); ++i) {
        same = looks[i].category == m_shown[i];
    }
    if (!same) {
        placePills(looks);
    }
    for (qsizetype i = 0; i < looks.size(); ++i) {
        Pill *pill = m_pills[i];
        const PillLook &look = looks[i];
        pill->setTitle(look.title);
        pill->setDot(look.dot ? std::optional(Theme::project(*look.dot, palette())) : std::nullopt);
        pill->setGlass(m_glass, look.glassId);
        if (pill->toolTip() != look.toolTip) {
            setPlainToolTip(pill, look.toolTip);
        }
    }
    // Off first, then on, so a glass that moves is handed from one pill to the next in one round.
    for (qsizetype i = 0; i < looks.size(); ++i) {
        if (!looks[i].isOn) {
            m_pills[i]->setOn(false);
        }
    }
    for (qsizetype i = 0; i < looks.size(); ++i) {
        if (looks[i].isOn) {
            m_pills[i]->setOn(true);
        }
    }
}

void ScopeBar::placePills(const QList<PillLook> &looks)
{
    // The present buttons by category. Each one still wanted is taken out in the loop, so what is
    // left afterwards belongs to categories no longer shown.
    QHash<WorkCategory, Pill *> kept;
    kept.reserve(m_pills.size());
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        kept.insert(m_shown[i], m_pills[i]);
    }
    QList<Pill *> pills;
    pills.reserve(looks.size());
    QList<QWidget *> order;
    order.reserve(looks.size() + 1);
    m_shown.clear();
    for (const PillLook &look : looks) {
        Pill *pill = kept.take(look.category);
        if (pill == nullptr) {
            pill = new Pill(look.title, m_strip, m_motion);
            // The lambda keeps its own copy, since the look it came from does not outlive the
            // refresh.
            const WorkCategory category = look.category;
            connect(pill, &QAbstractButton::clicked, this, [this, category] { clicked(category); });
        }
        if (look.dividerBefore) {
            if (m_divider == nullptr) {
                m_divider = new Divider(Qt::Vertical, 1, 12, m_strip);
            }
            order.append(m_divider);
        }
        order.append(pill);
        pills.append(pill);
        m_shown.append(look.category);
    }
    for (Pill *gone : std::as_const(kept)) {
        // Taken off the shared glass first, as the glass outlives the pill.
        gone->setGlass(nullptr, QString());
        delete gone;
    }
    // A deleted widget leaves its layout too, so the places compared below no longer count the
    // divider or the pills that went.
    if (m_divider != nullptr && !order.contains(m_divider)) {
        delete m_divider;
        m_divider = nullptr;
    }
    // Only what is out of place moves; the stretch stays last.
    for (int i = 0; i < order.size(); ++i) {
        // Going from A, B, C to C, A, B places only C: once it stands at 0, A and B are found at 1
        // and 2.
        QWidget *widget = order.at(i);
        // Most stand where they stood: a look at the place spares a search of the row.
        if (QLayoutItem *item = m_row->itemAt(i); item == nullptr || item->widget() != widget) {
            placeRow(*m_row, widget, i, widget == m_divider ? Qt::AlignVCenter : Qt::Alignment());
        }
    }
    m_pills = pills;
    // Tab from the field reaches the pills in their order.
    QWidget *previous = nullptr;
    for (Pill *pill : std::as_const(m_pills)) {
        if (previous != nullptr) {
            setTabOrder(previous, pill);
        }
        previous = pill;
    }
    m_strip->adjustSize();
    // The height follows the strip once its pills are in, so there is nothing to scroll up or
    // down.
    m_scroll->setFixedHeight(m_strip->sizeHint().height());
}

void ScopeBar::clicked(const WorkCategory &category)
{
    // The modifiers held at the moment of the click, as the pointer event may have been queued before them.
    m_controller.applySelection(
        clickResult(m_controller.selection(), category, QGuiApplication::queryKeyboardModifiers()));
}

} // namespace tandro
