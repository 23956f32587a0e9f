// The palette's card over the panel: layout, the way in, the keys, the list's updates and the date mode's calendar.
#include "palette/CommandPalette.h"

#include "palette/PaletteActions.h"
#include "palette/PaletteListModel.h"
#include "palette/PaletteListView.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/Appearance.h"
#include "ui/CursorAnchor.h"
#include "ui/Divider.h"
#include "ui/DropShadow.h"
#include "ui/PanelGlass.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "ui/WindowKeys.h"
#include "workspace/WorkspaceController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace tandro {
namespace {

constexpr int HeaderPadding = 16;
constexpr int HeaderSpacing = 9;
constexpr int SymbolWidth = 15;
constexpr qreal SymbolRaise = 1.5;
constexpr int QuerySize = 15;
constexpr int CalendarBottom = 10;
// The card's shadow: black at 18 %, blurred over 24 pixels, 10 pixels down.
constexpr DropShadow PaletteShadow{0.18, 24, 10, int(CommandPalette::CardRadius)};

// The mode's symbol left of the field, raised a little to sit on the text's line.
class SymbolMark final : public QWidget
{
public:
    explicit SymbolMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(SymbolWidth);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setSymbol(const QString &name)
    {
        if (name != m_name) {
            m_name = name;
            update();
        }
    }
    const QString &symbol() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF area = QRectF(rect()).translated(0, -SymbolRaise);
        Symbols::paint(painter, m_name, area, SymbolWidth - 1, Theme::label(palette(), Hierarchy::secondary));
    }

private:
    QString m_name;
};

// The palette's way in, the one effect it draws through: the backdrop fades in where it stands, and the card with
// its shadow grows from 97 % about its top edge while it fades in. The backdrop fades with the panel's layer and the
// card with its own appearance on top of that, as the layer and the card they stand for; both follow the same spring.
class AppearEffect final : public QGraphicsEffect
{
public:
    AppearEffect(QWidget *card, QObject *parent)
        : QGraphicsEffect(parent)
        , m_card(card)
    {}

    void setProgress(double progress)
    {
        m_progress = progress;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF card = m_card->geometry();
        const double shown = std::clamp(m_progress, 0.0, 1.0);
        const double scale = CommandPalette::AppearScale + (1 - CommandPalette::AppearScale) * shown;
        painter->save();
        painter->fillRect(sourceBoundingRect(Qt::LogicalCoordinates),
                          QColor(0, 0, 0, int(std::round(CommandPalette::BackdropOpacity * shown * 255))));
        painter->setOpacity(painter->opacity() * shown * shown);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(card.center().x(), card.top());
        painter->scale(scale, scale);
        painter->translate(-card.center().x(), -card.top());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QWidget *m_card;
    double m_progress = 0;
};

} // namespace

int CommandPalette::listHeight(qsizetype rows)
{
    return int(std::min<qsizetype>(33 * rows + 11, MaxListHeight));
}

CommandPalette::CommandPalette(WorkspaceController &controller, Store &store, std::function<void()> close,
                               std::shared_ptr<PaletteActions> actions, PaletteReadings readings,
                               PaletteEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_store(&store)
    , m_close(std::move(close))
    , m_actions(std::move(actions))
    , m_readings(readings)
    , m_lists(store, controller, *m_actions, std::move(readings))
    , m_motion(environment.motion)
    , m_mode(controller.palette().value_or(PaletteMode::of(PaletteMode::Kind::actions)))
    , m_card(new GlassBackground(
          CardRadius, GlassBoost,
          environment.appearance != nullptr ? *environment.appearance : AppearanceSettings::shared(), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Command palette"));
    m_card->setFixedWidth(CardWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QWidget(m_card);
    header->setFixedSize(CardWidth, HeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(HeaderPadding, 0, HeaderPadding, 0);
    headerRow->setSpacing(HeaderSpacing);
    m_symbol = new SymbolMark(header);
    headerRow->addWidget(m_symbol);
    m_field = new QLineEdit(header);
    m_field->setFrame(false);
    m_field->setFont(Theme::systemFont(QuerySize));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clear = m_field->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(clear);
    headerRow->addWidget(m_field, 1);
    column->addWidget(header);
    m_anchor = new CursorAnchor(m_field);

    m_divider = new Divider(Qt::Horizontal, 0.5, 0, m_card);
    column->addWidget(m_divider);

    m_model = new PaletteListModel(this);
    m_list = new PaletteListView(*m_model, m_motion, m_card);
    m_list->setFixedWidth(CardWidth);
    column->addWidget(m_list);

    m_calendarSection = new QWidget(m_card);
    auto *calendarColumn = new QVBoxLayout(m_calendarSection);
    calendarColumn->setContentsMargins(0, 0, 0, CalendarBottom);
    m_calendar = new QCalendarWidget(m_calendarSection);
    m_calendar->setFixedWidth(CardWidth);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setAccessibleName(QStringLiteral("Due date"));
    m_calendar->setAccessibleDescription(QStringLiteral("Choosing a day sets it as the due date"));
    m_calendar->setLocale(TimeContext::locale());
    styleCalendar();
    calendarColumn->addWidget(m_calendar);
    column->addWidget(m_calendarSection);
    setTabOrder(m_field, m_calendar);

    m_appear = new SpringAnimation(m_card, Spring::standard(), 0.0, m_motion);
    // On the palette itself rather than the card: the workspace sees it and adds no fade of its own around it.
    setGraphicsEffect(new AppearEffect(m_card, this));
    connect(m_appear, &QVariantAnimation::valueChanged, this, &CommandPalette::appearStep);
    connect(m_appear, &QAbstractAnimation::finished, this, &CommandPalette::appearEnded);
    m_listHeight = new SpringAnimation(m_list, Spring::standard(), 0, m_motion);
    connect(m_listHeight, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_list->setFixedHeight(std::max(0, int(std::round(value.toDouble()))));
        placeCard();
    });

    connect(m_field, &QLineEdit::textEdited, this, &CommandPalette::queryEdited);
    connect(m_list, &PaletteListView::rowClicked, this, &CommandPalette::run);
    connect(m_calendar, &QCalendarWidget::clicked, this, &CommandPalette::pickDay);
    connect(&controller, &WorkspaceController::paletteChanged, this, &CommandPalette::controllerModeChanged);
    // What the lists are built from: a change re-reads the rows once the change is done.
    for (auto signal : {&WorkspaceController::selectedIndexChanged, &WorkspaceController::selectionAnchorChanged,
                        &WorkspaceController::editingTaskChanged, &WorkspaceController::filterChanged,
                        &WorkspaceController::sidebarChanged, &WorkspaceController::searchTextChanged}) {
        connect(&controller, signal, this, &CommandPalette::scheduleRefresh);
    }
    for (auto signal : {&Store::tasksChanged, &Store::projectsChanged, &Store::webhooksChanged,
                        &Store::delegationsChanged, &Store::runsChanged, &Store::settingsChanged}) {
        connect(&store, signal, this, &CommandPalette::scheduleRefresh);
    }
    m_card->installEventFilter(this);
    enterMode(m_mode);
}

CommandPalette::~CommandPalette()
{
    stopWatchingKeys();
}

const QList<PaletteItem> &CommandPalette::items() const
{
    return m_model->items();
}

QWidget *CommandPalette::card() const
{
    return m_card;
}

QWidget *CommandPalette::divider() const
{
    return m_divider;
}

double CommandPalette::appearProgress() const
{
    return m_appear->value().toDouble();
}

int CommandPalette::listHeightTarget() const
{
    return m_listHeight->target().toInt();
}

QDate CommandPalette::pickedDay() const
{
    if (m_readings.typedDay && !m_query.trimmed().isEmpty()) {
        if (const std::optional<QDateTime> typed = m_readings.typedDay(m_query)) {
            return TimeContext::toLocal(*typed).date();
        }
    }
    const QList<TaskItem> targets = m_lists.targets();
    if (!targets.isEmpty()) {
        if (const std::optional<QDateTime> due = dueDayOf(targets.first())) {
            return TimeContext::toLocal(*due).date();
        }
    }
    return TimeContext::today();
}

// --- Coming and going

void CommandPalette::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    watchKeys();
    if (m_appear->target().toDouble() < 1.0) {
        m_appear->animateTo(1.0);
        appearEnded(); // at once when motion is reduced
    }
    m_anchor->claimFocus();
}

void CommandPalette::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopWatchingKeys();
}

void CommandPalette::watchKeys()
{
    // A palette on its way out (disabled by the workspace) never takes keys again.
    if (!m_controller.palette() || !isVisible() || !isEnabled()) {
        return;
    }
    // Added last, so it is asked before the panel's own key handling.
    WindowKeys::of(this).add(this, [this](QKeyEvent *event) { return takesKey(event); });
    m_watching = true;
}

void CommandPalette::stopWatchingKeys()
{
    if (m_watching) {
        WindowKeys::of(this).remove(this);
        m_watching = false;
    }
}

void CommandPalette::settle()
{
    m_appear->jumpToEnd();
    m_listHeight->jumpToEnd();
    m_list->settle();
    appearEnded();
}

void CommandPalette::appearStep()
{
    // Gone when the workspace took the palette away while it was still coming in.
    if (auto *effect = dynamic_cast<AppearEffect *>(graphicsEffect())) {
        effect->setProgress(m_appear->value().toDouble());
    }
    update();
}

void CommandPalette::appearEnded()
{
    // Only once the way in is over: on its way the animation passes its end value before it starts.
    if (m_appear->state() != QAbstractAnimation::Running && m_appear->value().toDouble() >= 1.0 &&
        dynamic_cast<AppearEffect *>(graphicsEffect()) != nullptr) {
        setGraphicsEffect(nullptr); // drawing through an effect costs: none once it is in
    }
    update();
}

void CommandPalette::closePalette()
{
    // Held by value: closing may start this palette's removal.
    const std::function<void()> close = m_close;
    if (close) {
        close();
    }
}

// --- Keys

bool CommandPalette::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::LayoutRequest) {
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

bool CommandPalette::takesKey(QKeyEvent *event)
{
    if (!m_watching || !isEnabled()) {
        return false;
    }
    return handleKey(event);
}

bool CommandPalette::handleKey(QKeyEvent *event)
{
    if (!m_controller.palette()) {
        return false;
    }
    if (*m_controller.palette() != m_mode) {
        enterMode(*m_controller.palette());
    }
    // The calendar with the focus moves its own day with the arrows; Return chooses that day.
    const QWidget *focused = QApplication::focusWidget();
    const bool inCalendar = focused != nullptr && (focused == m_calendar || m_calendar->isAncestorOf(focused));
    // Only the key counts: Shift, Ctrl or Alt with it act the same.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (inCalendar) {
            pickDay(m_calendar->selectedDate());
            return true;
        }
        refresh();
        run(m_index);
        return true;
    case Qt::Key_Escape:
        back();
        return true;
    case Qt::Key_Down: {
        if (inCalendar) {
            return false;
        }
        refresh();
        const int last = std::max(0, int(m_model->items().size()) - 1);
        m_index = std::min(m_index + 1, last);
        m_list->setHighlightedRow(m_index, true);
        return true;
    }
    case Qt::Key_Up:
        if (inCalendar) {
            return false;
        }
        m_index = std::max(m_index - 1, 0);
        m_list->setHighlightedRow(m_index, true);
        return true;
    default:
        return false;
    }
}

void CommandPalette::run(int row)
{
    // The row's values are those its list was built with; a row that leads on changes the mode through the
    // controller, and this card follows.
    const QList<PaletteItem> items = m_model->items();
    const std::function<void()> close = m_close;
    runPaletteItem(items, row, close);
}

void CommandPalette::back()
{
    const std::optional<PaletteMode> previous = m_lists.backMode(m_mode);
    if (!previous) {
        closePalette();
        return;
    }
    m_controller.setPalette(previous);
}

void CommandPalette::pickDay(QDate day)
{
    if (!day.isValid()) {
        return;
    }
    m_actions->setDueDate(TimeContext::startOfDay(day));
    closePalette();
}

// --- Modes, query and rows

void CommandPalette::controllerModeChanged()
{
    const std::optional<PaletteMode> &mode = m_controller.palette();
    if (!mode) {
        stopWatchingKeys(); // the palette is on its way out
        m_closed = true;
        return;
    }
    if (!isEnabled()) {
        return; // leaving: the workspace shows a new palette for the new mode
    }
    // Opened again before it went (the workspace makes a new one; a host that keeps it starts it afresh).
    if (*mode != m_mode || m_closed) {
        m_closed = false;
        enterMode(*mode);
        watchKeys();
    }
}

void CommandPalette::enterMode(const PaletteMode &mode)
{
    m_mode = mode;
    m_query.clear();
    {
        const QSignalBlocker quiet(m_field);
        m_field->clear();
    }
    m_index = 0;
    refresh(true);
    m_anchor->setToken(++m_modeToken); // the caret back in the field, at its end
}

void CommandPalette::queryEdited(const QString &text)
{
    if (text == m_query) {
        return;
    }
    m_query = text;
    m_index = 0;
    refresh();
}

void CommandPalette::scheduleRefresh()
{
    if (m_refreshQueued) {
        return;
    }
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshQueued) {
            refresh();
        }
    });
}

void CommandPalette::refresh(bool fresh)
{
    m_refreshQueued = false;
    if (m_store == nullptr) {
        return;
    }
    QList<PaletteItem> items = m_lists.items(m_mode, m_query);
    const qsizetype before = m_model->items().size();
    if (fresh) {
        m_model->reset(std::move(items));
    } else {
        m_model->update(std::move(items));
    }
    updateHeader();
    updateSections(fresh ? -1 : before);
    m_list->setHighlightedRow(m_index, false);
    updateCalendar();
}

void CommandPalette::updateHeader()
{
    const QString prompt = m_lists.placeholder(m_mode);
    if (m_field->placeholderText() != prompt) {
        m_field->setPlaceholderText(prompt);
        m_field->setAccessibleName(prompt);
    }
    static_cast<SymbolMark *>(m_symbol)->setSymbol(PaletteLists::symbol(m_mode));
}

void CommandPalette::updateSections(qsizetype before)
{
    const qsizetype rows = m_model->items().size();
    const bool picksDate = m_mode.kind() == PaletteMode::Kind::pickDate;
    m_divider->setVisible(rows > 0 || picksDate);
    m_calendarSection->setVisible(picksDate);
    const int height = listHeight(rows);
    if (rows == 0) {
        m_list->hide();
        m_listHeight->jumpTo(height);
    } else if (!m_list->isVisibleTo(m_card) || before < 0 || before == 0) {
        m_listHeight->jumpTo(height);
        m_list->show();
    } else if (rows != before) {
        m_listHeight->animateTo(height);
    }
    placeCard();
}

void CommandPalette::updateCalendar()
{
    if (m_mode.kind() != PaletteMode::Kind::pickDate) {
        return;
    }
    const QDate day = pickedDay();
    if (m_calendar->selectedDate() != day) {
        const QSignalBlocker quiet(m_calendar);
        m_calendar->setSelectedDate(day);
    }
    m_calendar->setCurrentPage(day.year(), day.month());
}

void CommandPalette::styleCalendar()
{
    // On the card's glass rather than the widget's own bar: the month and year in the text colour, the two arrows as
    // the app's chevrons, weekends like other days.
    QPalette glass = palette();
    for (const QPalette::ColorRole role :
         {QPalette::Base, QPalette::AlternateBase, QPalette::Window, QPalette::Button}) {
        glass.setColor(role, Qt::transparent);
    }
    glass.setColor(QPalette::ButtonText, glass.color(QPalette::Text));
    glass.setColor(QPalette::HighlightedText, palette().color(QPalette::HighlightedText));
    m_calendar->setPalette(glass);
    if (auto *bar = m_calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        bar->setAutoFillBackground(false);
        QPalette plain = glass;
        plain.setColor(QPalette::HighlightedText, glass.color(QPalette::Text)); // the bar draws its text in it
        bar->setPalette(plain);
        for (auto *button : bar->findChildren<QToolButton *>()) {
            button->setPalette(plain);
            button->setForegroundRole(QPalette::ButtonText);
            button->setAutoRaise(true);
        }
    }
    const qreal ratio = devicePixelRatioF();
    const QColor ink = Theme::label(palette(), Hierarchy::secondary);
    const struct
    {
        const char *name;
        const char *symbol;
        const char *label;
    } arrows[] = {{"qt_calendar_prevmonth", "chevron.left", "Previous month"},
                  {"qt_calendar_nextmonth", "chevron.right", "Next month"}};
    for (const auto &arrow : arrows) {
        if (auto *button = m_calendar->findChild<QToolButton *>(QLatin1StringView(arrow.name))) {
            button->setIcon(QIcon(Symbols::pixmap(QString::fromLatin1(arrow.symbol), 12, ink, ratio)));
            button->setAccessibleName(QLatin1StringView(arrow.label));
        }
    }
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        m_calendar->setWeekdayTextFormat(day, QTextCharFormat());
    }
    QTextCharFormat header;
    header.setForeground(Theme::label(palette(), Hierarchy::tertiary));
    header.setBackground(Qt::transparent);
    m_calendar->setHeaderTextFormat(header);
    if (auto *days = m_calendar->findChild<QAbstractItemView *>()) {
        days->viewport()->setAutoFillBackground(false);
        days->setAutoFillBackground(false);
        days->setFrameShape(QFrame::NoFrame);
    }
}

void CommandPalette::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        styleCalendar();
    }
}

void CommandPalette::placeCard()
{
    m_card->layout()->activate();
    const QSize size = m_card->sizeHint();
    m_card->setGeometry((width() - CardWidth) / 2, CardTop, CardWidth, size.height());
    update();
}

void CommandPalette::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

// --- Backdrop and shadow

void CommandPalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // On its way in the appearance draws the backdrop, unscaled, and this the card's shadow, which grows with it.
    if (dynamic_cast<AppearEffect *>(graphicsEffect()) == nullptr) {
        painter.fillRect(rect(), QColor(0, 0, 0, int(std::round(BackdropOpacity * 255))));
    }
    paintDropShadow(painter, m_card->geometry(), PaletteShadow);
}

bool CommandPalette::focusNextPrevChild(bool)
{
    // Tab stays in the card: the field, and the calendar while it shows; the list behind never gets the keys.
    QWidget *focused = QApplication::focusWidget();
    const bool inCalendar = focused != nullptr && m_calendar->isAncestorOf(focused);
    if (m_calendarSection->isVisible() && !inCalendar) {
        m_calendar->setFocus(Qt::TabFocusReason);
    } else {
        m_field->setFocus(Qt::TabFocusReason);
    }
    return true;
}

void CommandPalette::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed backdrop closes the palette; the card keeps its own clicks.
    if (event->button() == Qt::LeftButton && !m_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        closePalette();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace tandro
