// The scope pills and the open count.
#include "workspace/MacScopeBar.h"

#include "store/Store.h"
#include "ui/Divider.h"
#include "ui/Pill.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"
#include "workspace/MacController.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace tandro {
namespace {

// Shows the filters and projects as a scrolling row of pills beside a count of open tasks, and
// turns a click into a new selection. The static pills() derives each pill's look from the
// controller, and refresh() applies those looks by index to the existing widgets, calling
// rebuild() first if the categories differ from those shown. Signals of the controller and of the
// attached Store lead to refresh(); attachStore() moves the Store's connections when the Store
// changes. A click changes no pill directly: it hands a selection to the controller, and the lit
// state is read back from there.
const QString FilterTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a project");
const QString ProjectTip = QStringLiteral("Alt- or Ctrl+Shift-click to combine with a filter");

// The strip scrolls sideways without a bar: a wheel moves it.
class PillScroll final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // A sideways delta wins over a vertical one. A usual wheel notch of 120 moves the strip
        // 120 / 4 = 30 pixels, towards the start when the delta is positive; the scroll bar clamps
        // the value at both ends.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 4);
        event->accept();
    }
};

} // namespace

QList<MacScopeBar::PillLook> MacScopeBar::pills(const MacController &controller)
{
    const Store *store = controller.store();
    // The index where projects begin, so categories() must list as many filters as this, and list
    // them first. Without a Store the boundary is 3.
    const qsizetype filterCount = store != nullptr ? store->sidebarFilters().size() : 3;
    const WorkSelection selection = controller.selection();
    const QList<WorkCategory> categories = controller.categories();
    QList<PillLook> looks;
    looks.reserve(categories.size());
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const WorkCategory &category = categories[i];
        const bool isProject = i >= filterCount;
        // With 4 filters and 2 projects, indexes 4 and 5 are projects and the divider stands
        // before 4; without projects no index reaches the boundary and no divider appears. Filters
        // and projects share one glass id until the selection is combined, when projects get their
        // own and a pill of each group can be lit.
        PillLook look{category,
                      controller.categoryTitle(category),
                      selection.showsCategory(category),
                      controller.categoryColor(category),
                      isProject && selection.isCombined() ? QStringLiteral("pill-project") : QStringLiteral("pill"),
                      isProject ? ProjectTip : FilterTip,
                      i == filterCount};
        looks.append(std::move(look));
    }
    return looks;
}

WorkSelection MacScopeBar::clickResult(const WorkSelection &current, const WorkCategory &category,
                                       Qt::KeyboardModifiers modifiers)
{
    // Ctrl or Shift alone does not combine; such a click replaces the selection like a plain one.
    const bool combines =
        (modifiers & Qt::AltModifier) || ((modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier));
    return combines ? current.combined(category) : category.selection();
}

QString MacScopeBar::openCountText(const MacController &controller)
{
    const Store *store = controller.store();
    const qint64 count = store != nullptr ? store->count(controller.sidebar().scope(),
                                                         {TaskStatus::doing, TaskStatus::todo, TaskStatus::draft})
                                          : 0;
    return QString::number(count) + QStringLiteral(" open");
}

MacScopeBar::MacScopeBar(MacController &controller, QWidget *parent, ReduceMotion *motion)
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
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_row->setContentsMargins(0, 1, 0, 1);
    m_row->setSpacing(6);
    // This stretch stays the last item and keeps the pills to the left; rebuild() inserts
    // everything just before it.
    m_row->addStretch();
    m_scroll->setWidget(m_strip);
    // Has to come after setWidget(), which turns the widget's background filling on. setWidget()
    // also takes ownership of the strip, which was created without a parent.
    m_strip->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_count);

    connect(&controller, &MacController::storeChanged, this, &MacScopeBar::attachStore);
    connect(&controller, &MacController::sidebarChanged, this, &MacScopeBar::refresh);
    connect(&controller, &MacController::filterChanged, this, &MacScopeBar::refresh);
    attachStore();
}

void MacScopeBar::attachStore()
{
    // Dropping the old connections keeps a former Store from driving the bar, and keeps a repeated
    // call from refreshing twice per signal.
    for (const QMetaObject::Connection &connection : std::as_const(m_storeConnections)) {
        disconnect(connection);
    }
    m_storeConnections.clear();
    m_store = m_controller.store();
    if (m_store != nullptr) {
        // The braced list compiles only while these signals share one signature; a signal with
        // other parameters needs its own connect().
        for (auto signal :
             {&Store::tasksChanged, &Store::projectsChanged, &Store::customFiltersChanged, &Store::settingsChanged}) {
            m_storeConnections.append(connect(m_store, signal, this, &MacScopeBar::refresh));
        }
    }
    refresh();
}

void MacScopeBar::refresh()
{
    const QList<PillLook> looks = pills(m_controller);
    QList<WorkCategory> categories;
    for (const PillLook &look : looks) {
        categories.append(look.category);
    }
    // Pills are recreated only when the categories or their order change; a new title or colour is
    // applied to the existing pill. Either way there is one pill per look afterwards, which the
    // indexing below relies on.
    if (categories != m_shown) {
        rebuild(looks);
    }
    for (qsizetype i = 0; i < looks.size(); ++i) {
        Pill *pill = m_pills[i];
        const PillLook &look = looks[i];
        pill->setTitle(look.title);
        pill->setDot(look.dot ? std::optional(Theme::project(*look.dot, palette())) : std::nullopt);
        pill->setGlass(m_glass, look.glassId);
        pill->setToolTip(plainToolTip(look.toolTip));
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
    m_count->setText(openCountText(m_controller));
    // The label's size policy is fixed, so its size must be set again after each text, as when "9
    // open" becomes "10 open".
    m_count->setFixedSize(m_count->sizeHint());
}

void MacScopeBar::rebuild(const QList<PillLook> &looks)
{
    for (Pill *pill : std::as_const(m_pills)) {
        // Taken off the glass while the pill still exists, before the delete.
        pill->setGlass(nullptr, QString());
        delete pill;
    }
    m_pills.clear();
    delete m_divider;
    // Reset because the loop below creates a divider only if there is a project; a stale pointer
    // would be deleted again on the next rebuild.
    m_divider = nullptr;
    m_shown.clear();
    for (const PillLook &look : looks) {
        if (look.dividerBefore) {
            m_divider = new Divider(Qt::Vertical, 1, 12, m_strip);
            m_row->insertWidget(m_row->count() - 1, m_divider, 0, Qt::AlignVCenter);
        }
        auto *pill = new Pill(look.title, m_strip, m_motion);
        // Copied so the click handler owns its category; the looks are a local list of refresh()
        // and are gone by the time of a click.
        const WorkCategory category = look.category;
        connect(pill, &QAbstractButton::clicked, this, [this, category] { clicked(category); });
        m_row->insertWidget(m_row->count() - 1, pill);
        m_pills.append(pill);
        m_shown.append(look.category);
    }
    // Tab from the field reaches the pills in their order.
    QWidget *previous = nullptr;
    // setTabOrder() links two widgets at a time, so the chain is built from neighbours and the
    // first pill has no predecessor to link.
    for (Pill *pill : std::as_const(m_pills)) {
        if (previous != nullptr) {
            setTabOrder(previous, pill);
        }
        previous = pill;
    }
    m_strip->adjustSize();
    // The vertical scroll bar is off, so the area takes the full height of the strip to keep the
    // pills from being cut.
    m_scroll->setFixedHeight(m_strip->sizeHint().height());
}

void MacScopeBar::clicked(const WorkCategory &category)
{
    // The modifiers held at the moment of the click, as the pointer event may have been queued before them.
    m_controller.applySelection(
        clickResult(m_controller.selection(), category, QGuiApplication::queryKeyboardModifiers()));
}

} // namespace tandro
