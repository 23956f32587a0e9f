// The Usage Limits pane.
#include "agents/UsagePane.h"

#include "agents/UsageRules.h"
#include "listener/DelegateListenerController.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/SettingsForm.h"
#include "ui/SettingsHero.h"
#include "ui/Spinner.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace tandro {

namespace {

using namespace std::chrono_literals;

// The timers only work out texts and bars again from data already held; neither asks the Store for
// anything.
constexpr auto HeaderEvery = 30s;
constexpr auto BarsEvery = 60s;
// Shared by sizeHint() and paintEvent(), which must agree on the layout.
constexpr qreal BarHeight = 6;

// Red and orange override the accent. The accent tone leaves the switch and takes the given
// colour, or the primary label colour when there is none, as for Codex.
QColor toneColor(BarTone tone, const std::optional<QColor> &accent, const QPalette &palette)
{
    switch (tone) {
    case BarTone::red:
        return Theme::system(SystemColor::red, palette);
    case BarTone::orange:
        return Theme::system(SystemColor::orange, palette);
    case BarTone::accent:
        break;
    }
    return accent.value_or(Theme::label(palette, Hierarchy::primary));
}

// The bar as one element with a value, its painted parts hidden.
class UsageLimitBarAccessible final : public QAccessibleWidget
{
public:
    explicit UsageLimitBarAccessible(UsageLimitBar *bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar)
    {}

    QString text(QAccessible::Text t) const override
    {
        // The cast holds because barAccessible creates this object only for a UsageLimitBar.
        auto *bar = static_cast<UsageLimitBar *>(widget());
        if (t == QAccessible::Name) {
            return bar->limit().title;
        }
        if (t == QAccessible::Value) {
            return bar->accessibleValue();
        }
        return QAccessibleWidget::text(t);
    }
    // The title, percentage and track are painted, not child widgets, so a screen reader gets one
    // element.
    int childCount() const override { return 0; }
};

// Qt offers this factory objects of other classes as well; null lets it go on to another one. The
// class name must include the namespace, as the meta-object reports it.
QAccessibleInterface *barAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("tandro::UsageLimitBar") && object && object->isWidgetType()) {
        return new UsageLimitBarAccessible(static_cast<UsageLimitBar *>(object));
    }
    return nullptr;
}

// The online dot: green while online, else the secondary colour at 40 %.
class StatusDot final : public QWidget
{
public:
    StatusDot() { setFixedSize(6, 6); }
    void setOnline(bool online)
    {
        // Repaints only on a real change, since each header tick calls this even when the Mac's
        // state is the same.
        if (online != m_online) {
            m_online = online;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_online ? Theme::system(SystemColor::green, palette())
                                  : Theme::withOpacity(Theme::label(palette(), Hierarchy::secondary), 0.4));
        painter.drawEllipse(rect());
    }

private:
    bool m_online = false;
};

// The plan's name on a faint capsule.
class PlanTag final : public QWidget
{
public:
    explicit PlanTag(QString text)
        : m_text(std::move(text))
    {
        setAccessibleName(m_text);
    }
    // Leaves 8 pixels on either side of the text and 2 above and below: a text of 30 × 14 asks for
    // 46 × 18. It measures with the widget's own font, so the font set by the caller counts.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + 16, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::label(palette(), Hierarchy::primary), 0.06));
        // A radius of half the height makes the ends full half circles.
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.setPen(Theme::label(palette(), Hierarchy::secondary));
        painter.drawText(area, Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

} // namespace

// Keeps a copy of the limit and the time to judge it by. What the bar shows is worked out from
// those two on demand, so a new time is enough to bring it up to date.
UsageLimitBar::UsageLimitBar(const UsageLimit &limit, const QDateTime &now, std::optional<QColor> accent,
                             QWidget *parent)
    : QWidget(parent)
    , m_limit(limit)
    , m_now(now)
    , m_accent(std::move(accent))
{
    // A static local is initialised once per process, so the factory is installed with the first
    // bar and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(barAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // The bar stretches to the width of the pane, but its height stays at that of sizeHint().
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(limit.title);
}

// A repaint is enough: the height depends on whether the limit has a reset time, not on the
// current time, so the layout needn't run again.
void UsageLimitBar::setNow(const QDateTime &now)
{
    m_now = now;
    update();
}

// The painted percentage, the colour and the accessible value all come from here, so they agree
// for the same m_now.
double UsageLimitBar::used() const
{
    return usedPercent(m_limit, m_now);
}

QString UsageLimitBar::accessibleValue() const
{
    return barAccessibleValue(used(), resetText(m_limit, m_now));
}

QColor UsageLimitBar::barColor() const
{
    return toneColor(barTone(used()), m_accent, palette());
}

// Must follow the rows that paintEvent() draws. With a title height of 16 and a caption height of
// 14, the bar asks for 16 + 6 + 6 = 28 pixels, or 28 + 6 + 14 = 48 with a reset line.
QSize UsageLimitBar::sizeHint() const
{
    const QFontMetrics subheadline(Theme::font(TextStyle::subheadline));
    const QFontMetrics caption(Theme::font(TextStyle::caption));
    int height = subheadline.height() + 6 + int(BarHeight);
    if (m_limit.resetsAt) {
        height += 6 + caption.height();
    }
    return {200, height};
}

void UsageLimitBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // Read once, so the number, the fill and the opacity of one painting rest on the same value.
    const double share = used();
    const QFont subheadline = Theme::font(TextStyle::subheadline);
    const QFontMetrics titleMetrics(subheadline);
    // The system font's digits are of one width already; Qt 6.4 offers no font feature to ask for it.
    const QFont number = Theme::font(TextStyle::subheadline, QFont::Medium);
    const QString percent = QString::number(shownPercent(share)) + u'%';
    const int numberWidth = QFontMetrics(number).horizontalAdvance(percent);
    // The number is measured first and the title gets what is left, less a gap of 8. At a width of
    // 300 and a number 30 wide, the title has 262 pixels and the number starts at 270. A longer
    // title is cut with an ellipsis.
    const QRect titleRect(0, 0, width() - numberWidth - 8, titleMetrics.height());
    painter.setFont(subheadline);
    painter.setPen(Theme::label(pal, Hierarchy::primary));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_limit.title, Qt::ElideRight, titleRect.width()));
    painter.setFont(number);
    painter.setPen(percentTakesTone(share) ? barColor() : Theme::label(pal, Hierarchy::primary));
    painter.drawText(QRect(width() - numberWidth, 0, numberWidth, titleMetrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, percent);

    const QRectF track(0, titleMetrics.height() + 6, width(), BarHeight);
    const qreal radius = BarHeight / 2;
    painter.setPen(Qt::NoPen);
    // The track is a faint form of the bar's own accent, or of the label colour when the bar has
    // none.
    painter.setBrush(m_accent ? Theme::withOpacity(*m_accent, 0.18)
                              : Theme::withOpacity(Theme::label(pal, Hierarchy::primary), 0.08));
    painter.drawRoundedRect(track, radius, radius);
    const qreal fill = barFillWidth(share, track.width());
    // With no width to fill, only the track is drawn.
    if (fill > 0) {
        painter.setBrush(Theme::withOpacity(barColor(), barFillOpacity(share, m_accent.has_value())));
        painter.drawRoundedRect(QRectF(track.left(), track.top(), fill, BarHeight), radius, radius);
    }
    if (const std::optional<QString> reset = resetText(m_limit, m_now)) {
        const QFont caption = Theme::font(TextStyle::caption);
        painter.setFont(caption);
        painter.setPen(Theme::label(pal, Hierarchy::secondary));
        // QRectF::bottom() is the exact lower edge, unlike that of QRect. With a title 16 high,
        // the track runs from 22 to 28 and this line starts at 34.
        painter.drawText(QRectF(0, track.bottom() + 6, width(), QFontMetrics(caption).height()),
                         Qt::AlignLeft | Qt::AlignVCenter, *reset);
    }
}

// Builds the fixed frame of the pane: the hero, a host for the Mac sections and the row with the
// check button. Only the host's content is replaced later, by rebuild(). The listener may be null;
// no Mac is then marked as this one and the check row stays hidden.
UsagePane::UsagePane(WorkspaceController &controller, DelegateListenerController *listener, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_listener(listener)
    , m_sections(new QVBoxLayout)
    , m_checkRow(new QWidget)
    , m_checkButton(new QPushButton(QStringLiteral("Check This Mac Now")))
    , m_spinner(new Spinner(14))
    , m_headerTimer(new QTimer(this))
    , m_barTimer(new QTimer(this))
{
    auto *form = new SettingsForm;
    form->addSectionWith(new SettingsHero(
        SettingsPane::usage,
        QStringLiteral("How much of your Claude Code and Codex plans is used, on each Mac that runs your Mac routes. "
                       "Each Mac checks every few minutes and after every run.")));
    auto *host = new QWidget;
    m_sections->setContentsMargins(0, 0, 0, 0);
    m_sections->setSpacing(18);
    host->setLayout(m_sections);
    // The cast isn't checked at run time, so the form's column must keep a QVBoxLayout. The host
    // goes in just before the last item of that layout.
    auto *formColumn = static_cast<QVBoxLayout *>(form->column()->layout());
    formColumn->insertWidget(formColumn->count() - 1, host);
    auto *checkLine = new QHBoxLayout(m_checkRow);
    checkLine->setContentsMargins(0, 0, 0, 0);
    checkLine->addStretch(1);
    checkLine->addWidget(m_checkButton);
    checkLine->addWidget(m_spinner);
    checkLine->addStretch(1);
    m_checkButton->setAutoDefault(false);
    m_spinner->hide();
    SettingsSection *checkSection = form->addSectionWith(m_checkRow);
    // Remembers the section around the row, so that rebuild() can hide all of it and not just the
    // button.
    m_checkRow->setProperty("section", QVariant::fromValue<QObject *>(checkSection));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(form);

    // Only the intervals are set here; the timers run between showEvent() and hideEvent().
    m_headerTimer->setInterval(HeaderEvery);
    m_barTimer->setInterval(BarsEvery);
    connect(m_headerTimer, &QTimer::timeout, this, [this] { tickHeaders(TimeContext::now()); });
    connect(m_barTimer, &QTimer::timeout, this, [this] { tickBars(TimeContext::now()); });
    connect(m_checkButton, &QPushButton::clicked, this, &UsagePane::checkNow);
    if (m_listener) {
        connect(m_listener, &DelegateListenerController::isEnabledChanged, this, &UsagePane::rebuild);
    }
    connect(&controller, &WorkspaceController::storeChanged, this, &UsagePane::attachStore);
    attachStore();
}

QList<TextLabel *> UsagePane::statusLabels() const
{
    QList<TextLabel *> labels;
    for (const auto &status : m_statuses) {
        labels.append(status.first);
    }
    return labels;
}

QList<UsageLimitBar *> UsagePane::bars() const
{
    return m_bars;
}

// Runs at construction and whenever the controller changes its Store. The comparison prevents a
// second connection to the same Store, which would rebuild the pane twice for each change. The
// pane is rebuilt even when there is no Store, so that old Macs disappear.
void UsagePane::attachStore()
{
    Store *current = m_controller ? m_controller->store() : nullptr;
    if (current != m_store) {
        if (m_store) {
            m_store->disconnect(this);
        }
        m_store = current;
        if (m_store) {
            connect(m_store, &Store::listenersChanged, this, &UsagePane::rebuild);
        }
    }
    rebuild();
}

// Discards the sections and makes them anew from the Store's list. The two times are set first
// because macSection() and runnerBlock() read them.
void UsagePane::rebuild()
{
    const QDateTime now = TimeContext::now();
    m_headerNow = now;
    m_barNow = now;
    const QList<DelegateListener> macs = m_store ? m_store->usageListeners() : QList<DelegateListener>();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget is hidden now and deleted once control is back in the event loop.
    while (QLayoutItem *item = m_sections->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These lists point into the sections just discarded. They must be emptied in the same call,
    // before a timer can tick and use a deleted widget.
    m_statuses.clear();
    m_dots.clear();
    m_bars.clear();
    m_shown = macs;
    m_empty = nullptr;
    if (macs.isEmpty()) {
        m_empty = new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary);
        m_empty->setText(
            QStringLiteral("No Mac is listening. Turn on the Delegate Listener to see this Mac's limits."));
        m_empty->setWordWrap(true);
        auto *section = new SettingsSection;
        section->addRow(m_empty);
        m_sections->addWidget(section);
    }
    // Without a listener this is a null id, which matches no Mac that has a real one.
    const QUuid thisMac = m_listener ? m_listener->listenerId() : QUuid();
    for (const DelegateListener &mac : macs) {
        m_sections->addWidget(macSection(mac, mac.id == thisMac));
    }
    // The button checks this Mac, so its section shows only while the listener here is enabled.
    const bool enabled = m_listener && m_listener->isEnabled();
    if (QObject *section = m_checkRow->property("section").value<QObject *>()) {
        static_cast<QWidget *>(section)->setVisible(enabled);
    }
    m_checkButton->setEnabled(!m_isChecking);
}

// Besides building the section, it adds the section's labels, dots and bars to the lists the ticks
// walk through, so it must run once for each section shown.
QWidget *UsagePane::macSection(const DelegateListener &mac, bool isThisMac)
{
    auto *section = new SettingsSection;
    auto *header = new QWidget;
    auto *line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    auto *symbol = new QLabel;
    symbol->setPixmap(
        Symbols::pixmap(u"macbook", 16, Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF()));
    headerRow->addWidget(symbol);
    auto *name = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary);
    name->setText(mac.name);
    name->setElideMode(Qt::ElideRight);
    // The name takes the spare width and is cut with an ellipsis when too long, so the status
    // beside it keeps its room.
    headerRow->addWidget(name, 1);
    headerRow->addSpacing(8);
    auto *dot = new StatusDot;
    dot->setOnline(mac.isOnline(m_headerNow));
    auto *status = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    status->setText(usageStatusText(mac, m_headerNow));
    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    statusLine->addWidget(dot, 0, Qt::AlignVCenter);
    statusLine->addWidget(status);
    headerRow->addLayout(statusLine);
    line->addLayout(headerRow, 1);
    if (isThisMac) {
        auto *here = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary);
        here->setText(QStringLiteral("This Mac"));
        line->addWidget(here);
    }
    section->addRow(header);
    // The Mac is stored with its label, so a tick can word the status again without the Store.
    // m_statuses and m_dots share their indexes, so both must grow here together.
    m_statuses.append({status, mac});
    m_dots.append(dot);

    auto *limits = new QWidget;
    auto *column = new QVBoxLayout(limits);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(18);
    // No name stands for this Mac; the text functions below get a name only for another one.
    const std::optional<QString> macName = isThisMac ? std::nullopt : std::optional<QString>(mac.name);
    if (const std::optional<QString> none = noRunnerText(mac.health, macName)) {
        auto *text = new TextLabel(Theme::font(TextStyle::footnote), Hierarchy::secondary);
        text->setText(*none);
        text->setWordWrap(true);
        column->addWidget(text);
    }
    for (const AIRunner runner : shownRunners(mac.health)) {
        column->addWidget(runnerBlock(runner, mac.health.entry(runner), macName));
    }
    section->addRow(limits);
    return section;
}

QWidget *UsagePane::runnerBlock(AIRunner runner, const std::optional<CLIHealth> &health,
                                const std::optional<QString> &macName)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new AgentLogo(runner == AIRunner::claude ? AgentBrand::claude : AgentBrand::codex, 16));
    auto *name = new TextLabel(Theme::font(TextStyle::subheadline, QFont::DemiBold), Hierarchy::primary);
    name->setText(displayName(runner));
    title->addWidget(name);
    title->addStretch(1);
    // The tag needs a health report with usage and a plan that has a display name; if one is
    // missing, the title stands alone.
    if (health && health->usage) {
        if (const std::optional<QString> plan = planDisplayName(*health->usage)) {
            auto *tag = new PlanTag(*plan);
            tag->setFont(Theme::font(TextStyle::caption, QFont::Medium));
            title->addWidget(tag);
        }
    }
    column->addLayout(title);
    // The loop below reads health->usage without a check of its own, so runnerShowsBars may be
    // true only when both the report and its usage exist.
    if (runnerShowsBars(health)) {
        // Codex gets no accent, so its track and its normal fill take the neutral label colour.
        const std::optional<QColor> accent =
            runner == AIRunner::claude ? std::optional<QColor>(claudeAccent()) : std::nullopt;
        for (const UsageLimit &limit : health->usage->limits) {
            auto *bar = new UsageLimitBar(limit, m_barNow, accent);
            column->addWidget(bar);
            m_bars.append(bar);
        }
    } else {
        auto *message = new TextLabel(Theme::font(TextStyle::footnote), Hierarchy::secondary);
        message->setText(runnerMessage(runner, health, macName));
        message->setWordWrap(true);
        column->addWidget(message);
    }
    return block;
}

// Time alone can change a status: a Mac that has sent nothing new may turn from online to offline
// between two ticks.
void UsagePane::tickHeaders(const QDateTime &now)
{
    m_headerNow = now;
    for (int i = 0; i < m_statuses.size(); ++i) {
        const auto &[label, mac] = m_statuses.at(i);
        label->setText(usageStatusText(mac, now));
        // The list holds only the StatusDot objects added by macSection(), so the cast is valid; a
        // dot that is gone is skipped.
        if (auto *dot = static_cast<StatusDot *>(m_dots.at(i).data())) {
            dot->setOnline(mac.isOnline(now));
        }
    }
}

// Updates m_barNow as well as the bars, so that the stored time matches what they show.
void UsagePane::tickBars(const QDateTime &now)
{
    m_barNow = now;
    for (UsageLimitBar *bar : std::as_const(m_bars)) {
        bar->setNow(now);
    }
}

void UsagePane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QDateTime now = TimeContext::now();
    // The timers stood still while the pane was hidden, so the texts are brought up to date now
    // rather than after the first 30 or 60 seconds.
    tickHeaders(now);
    tickBars(now);
    m_headerTimer->start();
    m_barTimer->start();
    // Ends a load from an earlier showing. The new one returns nothing to the pane;
    // listenersChanged triggers the rebuild.
    m_loading.cancel();
    m_loading = TaskHandle::start([store = m_store](CancelToken token) -> QCoro::Task<> {
        if (store) {
            co_await store->loadListeners(token);
        }
    });
}

// Nothing needs to tick while the pane is out of sight, and showEvent() catches up when it
// returns.
void UsagePane::hideEvent(QHideEvent *event)
{
    m_headerTimer->stop();
    m_barTimer->stop();
    m_loading.cancel();
    QWidget::hideEvent(event);
}

// The flag, the button and the spinner change together here, so a check in progress is both shown
// and kept from starting twice.
void UsagePane::setChecking(bool checking)
{
    m_isChecking = checking;
    m_checkButton->setEnabled(!checking);
    m_spinner->setVisible(checking);
}

void UsagePane::checkNow()
{
    if (m_isChecking) {
        return;
    }
    setChecking(true);
    // `self` is a QPointer because the pane may be destroyed while the check is awaited.
    // hideEvent() cancels only m_loading, not this task.
    TaskHandle::start([self = QPointer(this), listener = m_listener, store = m_store](CancelToken) -> QCoro::Task<> {
        if (listener) {
            co_await listener->checkUsage(true);
        }
        if (store) {
            // Loaded after the check has finished, so the list can include what it reported.
            co_await store->loadListeners();
        }
        // Reached with or without a listener or Store, so the button becomes usable again in those
        // cases too.
        if (self) {
            self->setChecking(false);
        }
    });
}

} // namespace tandro
