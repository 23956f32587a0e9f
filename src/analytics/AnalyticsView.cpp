/*
 * Lays out the analytics screen as a fixed header, a scrolling column and a fixed footer, and
 * keeps its cards in step with the store. Nothing is computed until the first show; from then on
 * store signals are gathered into one recompute per turn of the event loop. recompute() builds a
 * new Analytics value and hands over to present(), which switches between the empty state and the
 * cards and passes the value to each card. The cards are built the first time there is data and
 * are afterwards only hidden or shown. The view calls out through two callbacks, one to close the
 * screen and one to open a task.
 */
#include "analytics/AnalyticsView.h"

#include "analytics/AnalyticsCards.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/Divider.h"
#include "ui/KeyHint.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTask>

namespace tandro {

// AnalyticsBackButton

AnalyticsBackButton::AnalyticsBackButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(28, 28);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Back to the list (esc)"));
    setAccessibleName(QStringLiteral("Back to the list"));
}

void AnalyticsBackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so the one-pixel outline, centred on the path, stays inside
    // the widget and is not clipped.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = palette().color(QPalette::WindowText);
    // Pressed is tested before hovered, because the pointer is normally over the button while it
    // is held down.
    const double fill = isDown() ? 0.14 : underMouse() ? 0.10 : 0.06;
    painter.setPen(QPen(Theme::withOpacity(ink, 0.10), 1));
    painter.setBrush(Theme::withOpacity(ink, fill));
    painter.drawEllipse(circle);
    Symbols::paint(painter, QStringLiteral("chevron.left"), QRectF(rect()), 12,
                   Theme::label(palette(), Hierarchy::secondary));
    // The ring is drawn last, over the fill and the symbol. Its 2-wide pen runs along a path 1
    // inside the edge, so it covers the outer 2 pixels exactly.
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void AnalyticsBackButton::keyPressEvent(QKeyEvent *event)
{
    if (!clickOnReturn(*this, event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

// Limits clicks to the drawn circle of radius 14 around (14, 14). A press at (2, 2) is 12 off on
// both axes, and 288 exceeds 196, so the corner does not react; (14, 0) gives exactly 196 and
// does.
bool AnalyticsBackButton::hitButton(const QPoint &pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= 14.0 * 14.0;
}

// AnalyticsView

AnalyticsView::AnalyticsView(Store *store, std::function<void()> close, std::function<void(const QUuid &)> openTask,
                             QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_close(std::move(close))
    , m_openTask(std::move(openTask))
{
    setAutoFillBackground(false);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(52);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(10);
    m_back = new AnalyticsBackButton(header);
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a view made without a close callback ignores
        // the click.
        if (m_close) {
            m_close();
        }
    });
    auto *title = new TextLabel(Theme::font(TextStyle::callout, QFont::DemiBold), Hierarchy::primary, header);
    title->setText(QStringLiteral("Analytics"));
    auto *subtitle = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, header);
    subtitle->setText(QStringLiteral("Everything you've finished, and how much of it an agent did for you."));
    subtitle->setElideMode(Qt::ElideRight);
    headerRow->addWidget(m_back, 0, Qt::AlignVCenter);
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    headerRow->addWidget(subtitle, 0, Qt::AlignVCenter);
    page->addWidget(header);
    page->addWidget(new Divider(Qt::Horizontal, 0.5, 0, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control; the column scrolls to each one it reaches and is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The body follows the viewport's width, so the cards are laid out to the space there is and
    // the missing horizontal bar hides nothing that merely needs to shrink.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below takes ownership of it.
    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(12);
    m_empty = new AnalyticsEmptyState(body);
    m_column->addSpacing(4);
    m_column->addWidget(m_empty);
    // Takes up the spare height, so short content stays at the top of the column.
    m_column->addStretch(1);
    m_scroll->setWidget(body);
    // setWidget() turns the body's own fill on. Filled, it counts as opaque, and Qt paints an opaque widget straight
    // onto the window besides through the fade the screen comes and goes in: while the screen slides, its text
    // stands twice.
    body->setAutoFillBackground(false);
    page->addWidget(m_scroll, 1);

    m_footer = new QWidget(this);
    m_footer->setFixedHeight(32);
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(14, 0, 14, 0);
    footerRow->addStretch(1);
    footerRow->addWidget(new KeyHint(QStringLiteral("esc"), QStringLiteral("Back"), m_footer), 0, Qt::AlignVCenter);
    page->addWidget(new Divider(Qt::Horizontal, 0.5, 0, this));
    page->addWidget(m_footer);

    if (m_store) {
        connect(m_store, &Store::tasksChanged, this, [this] {
            // The revision tells a real change of the tasks from a repeated notice.
            if (m_store->taskRevision() != m_seenTaskRevision) {
                scheduleRecompute();
            }
        });
        // The log and the projects have no revision check here, so each of their signals asks for
        // a recompute; scheduleRecompute() folds those that arrive together into one.
        connect(m_store, &Store::completionLogChanged, this, &AnalyticsView::scheduleRecompute);
        connect(m_store, &Store::projectsChanged, this, &AnalyticsView::scheduleRecompute);
    }
    // Puts the column into a definite state before the first show, without computing anything.
    present();
}

AnalyticsView::~AnalyticsView()
{
    // Stops a log load that showEvent() may have started, so it is not left running on behalf of a
    // view that is gone.
    m_logLoad.cancel();
}

void AnalyticsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Whatever had the keyboard went with the list or a task's pane; a screen on its way out takes nothing.
    if (const QWidget *focus = QApplication::focusWidget(); isEnabled() && (focus == nullptr || !isAncestorOf(focus))) {
        m_back->setFocus(Qt::OtherFocusReason);
    }
    // Later shows stop here: once m_shown is set, the store's signals keep the analytics current
    // even while the view is hidden.
    if (m_shown) {
        return;
    }
    m_shown = true;
    // Runs before the log load starts, so the screen opens on what the store already holds; a
    // completionLogChanged signal then brings in the rest.
    recompute();
    if (m_store) {
        m_logLoad = TaskHandle::start([store = m_store](CancelToken token) -> QCoro::Task<> {
            if (store) {
                co_await store->loadCompletionLog(token);
            }
        });
    }
}

// Folds a burst of store signals into one recompute: three signals in the same turn of the event
// loop start one timer, and the other two return early. Signals before the first show are dropped,
// because showEvent() computes from the store's state at that time anyway.
void AnalyticsView::scheduleRecompute()
{
    if (!m_shown || m_recomputePending) {
        return;
    }
    m_recomputePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a signal that arrives during recompute() can schedule
        // another run instead of being swallowed.
        m_recomputePending = false;
        recompute();
    });
}

void AnalyticsView::recompute()
{
    if (!m_store) {
        return;
    }
    // Remembers which revision this result is based on; the tasksChanged handler compares against
    // it and skips notices that carry no newer tasks.
    m_seenTaskRevision = m_store->taskRevision();
    m_analytics = buildAnalytics(m_store->tasks(), m_store->completionLog(), m_store->projects(), TimeContext::now(),
                                 AnalyticsCalendar::current());
    ++m_computations;
    // The cards are updated before the signal goes out, so whoever listens to recomputed() finds
    // them showing the new value.
    present();
    emit recomputed();
}

// Called by present() only while m_cards is null, so the cards are created once. They start
// without data, and present() fills them straight afterwards.
void AnalyticsView::buildCards()
{
    QWidget *body = m_scroll->widget();
    m_cards = new QWidget(body);
    auto *cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);

    m_hero = new AnalyticsHero(m_cards);
    cards->addWidget(m_hero);
    cards->addSpacing(4);
    m_tiles = new AnalyticsTiles(true, m_cards);
    cards->addWidget(m_tiles);
    // The callback holds a guarded pointer that turns null when the store is destroyed; each task
    // then counts as gone and is not opened.
    QPointer<Store> store = m_store;
    m_dayCard = new AnalyticsDayCard([store](const QUuid &id) { return store && store->task(id).has_value(); },
                                     [this](const QUuid &id) {
                                         if (m_openTask) {
                                             m_openTask(id);
                                         }
                                     },
                                     m_cards);
    cards->addWidget(m_dayCard);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(12);
    m_fortnight = new AnalyticsFortnightCard(m_cards);
    m_rhythm = new AnalyticsRhythmCard(144, m_cards);
    // Equal stretch gives both cards the same share of the width, and the top alignment lets each
    // keep its own height instead of growing to match its neighbour.
    middle->addWidget(m_fortnight, 1, Qt::AlignTop);
    middle->addWidget(m_rhythm, 1, Qt::AlignTop);
    cards->addLayout(middle);

    auto *lower = new QHBoxLayout;
    lower->setSpacing(12);
    m_contributors = new AnalyticsContributorsCard(m_cards);
    m_projects = new AnalyticsProjectsCard(m_cards);
    lower->addWidget(m_contributors, 1, Qt::AlignTop);
    lower->addWidget(m_projects, 1, Qt::AlignTop);
    cards->addLayout(lower);

    cards->addSpacing(6);
    cards->addWidget(makeAnalyticsFootnote(m_cards));
    // Above the empty state, which hides while the cards show.
    m_column->insertWidget(0, m_cards);
}

// Brings the widgets in line with m_analytics and can be called at any time, before the first
// computation as well. When the data goes away the cards are hidden, not deleted, so a picked day
// or bar is still there when they return.
void AnalyticsView::present()
{
    const bool showsCards = hasData();
    if (showsCards && m_cards == nullptr) {
        buildCards();
    }
    if (m_cards != nullptr) {
        m_cards->setVisible(showsCards);
    }
    m_empty->setVisible(!showsCards);
    m_empty->setLoading(isLoading());
    if (!showsCards) {
        return;
    }
    // Reached only when hasData() held, which dereferencing m_analytics relies on.
    const Analytics &analytics = *m_analytics;
    m_hero->setAnalytics(analytics);
    m_tiles->setAnalytics(analytics);
    m_dayCard->setAnalytics(analytics);
    m_fortnight->setAnalytics(analytics);
    m_rhythm->setAnalytics(analytics);
    m_contributors->setAnalytics(analytics);
    m_projects->setAnalytics(analytics);
    // With no project breakdown the contributors card spans the row alone.
    m_projects->setVisible(!analytics.projects.isEmpty());
}

// Tints the strip behind the footer. The view can paint it because a parent paints before its
// children, and because m_footer is a direct child, its geometry is already in the view's
// coordinates.
void AnalyticsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor ink = palette().color(QPalette::WindowText);
    painter.fillRect(m_footer->geometry(), Theme::withOpacity(ink, 0.025));
}

} // namespace tandro
