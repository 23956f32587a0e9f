// The analytics cards: each places the chart kit's pieces and the texts AnalyticsTexts works out.

#include "analytics/AnalyticsCards.h"

#include "analytics/AnalyticsTexts.h"
#include "analytics/ChartCard.h"
#include "analytics/ChartColors.h"
#include "analytics/ChartKey.h"
#include "analytics/ContributionGrid.h"
#include "analytics/DayBars.h"
#include "analytics/ShareRow.h"
#include "analytics/SplitBar.h"
#include "analytics/WeekdayBars.h"
#include "platform/DateFormat.h"
#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/AgentLogo.h"
#include "ui/Divider.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {
namespace {

// Builds the cards of the analytics screen out of chart widgets and ready-made texts. A
// constructor creates the fixed parts once with placeholder texts, and setAnalytics then fills
// them from a new Analytics value, as often as needed. The day and fortnight cards also keep data
// from that value, because picking a day changes their texts between two refreshes; the selection
// itself lives in the chart. The contributors and projects cards rebuild their rows at each
// refresh, while the day card leaves equal rows in place. Clicks on a completion go out through
// the callbacks given to the day card.
TextLabel *textLabel(const QString &text, TextStyle style, Hierarchy level, QWidget *parent,
                     std::optional<QFont::Weight> weight = std::nullopt)
{
    auto *label = new TextLabel(Theme::font(style, weight), level, parent);
    label->setText(text);
    return label;
}

// Qt 6.4 has no switch for tabular figures; the system UI fonts draw their digits equally wide already.
QFont equalDigits(QFont font)
{
    return font;
}

// The layout is returned without a parent and the caller's addLayout takes it over. The stretch at
// the end keeps both keys at the left.
QHBoxLayout *legendRow(ChartKey *you, ChartKey *agents)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(you, 0, Qt::AlignVCenter);
    row->addWidget(agents, 0, Qt::AlignVCenter);
    row->addStretch();
    return row;
}

// Creating the layout also installs it on `owner`. A widget holds only one layout, so call this
// once per widget and add nested layouts to the result.
QVBoxLayout *stack(QWidget *owner, int spacing)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Empties the layout and destroys its widgets at once. The item does not own its widget, so both
// need a delete; for an item without a widget the first one is a delete of null, which does
// nothing. Callers that keep pointers to the widgets must drop them in the same step.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The 9-point dot of a project's colour, centred in a frame as wide as a CompletionMark.
class ProjectDot final : public QWidget
{
public:
    ProjectDot(ProjectColor color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        setFixedSize(static_cast<int>(CompletionMark::width), 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at each paint, so it follows the widget's current palette.
        painter.setBrush(Theme::project(m_color, palette()));
        // Moves a 9 by 9 square from the origin so that its middle meets the widget's: at a height
        // of 18 the dot's top is 9 - 4.5 = 4.5.
        painter.drawEllipse(
            QRectF(QPointF(0, 0), QSizeF(9, 9)).translated(QRectF(rect()).center() - QPointF(4.5, 4.5)));
    }

private:
    ProjectColor m_color;
};

} // namespace

// CompletionMark

CompletionMark::CompletionMark(bool isAgent, QString name, QWidget *parent)
    : QWidget(parent)
    , m_isAgent(isAgent)
    , m_name(std::move(name))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The mark is only a picture, so a screen reader needs the name as text.
    setAccessibleName(m_isAgent ? m_name : QStringLiteral("You"));
}

// Static so that CompletionRow can draw the mark without a child widget. It leaves the render
// hints alone; both callers switch antialiasing on first.
void CompletionMark::paint(QPainter &painter, const QRectF &area, bool isAgent, const QString &name,
                           const QPalette &palette)
{
    // The mark keeps its width and is centred across the area, while it takes the area's full
    // height.
    const QRectF frame(area.center().x() - width / 2, area.top(), width, area.height());
    if (isAgent) {
        AgentMark::paint(painter, frame, name, 15, palette);
    } else {
        Symbols::paint(painter, QStringLiteral("person.fill"), frame, 12, Theme::label(palette, Hierarchy::secondary));
    }
}

QSize CompletionMark::sizeHint() const
{
    return {static_cast<int>(width), 18};
}

void CompletionMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), m_isAgent, m_name, palette());
}

// AnalyticsHero

AnalyticsHero::AnalyticsHero(QWidget *parent)
    : QWidget(parent)
    , m_number(new QLabel(this))
    , m_caption(textLabel(QString(), TextStyle::subheadline, Hierarchy::secondary, this))
{
    // Plain text stops QLabel from guessing whether a text is rich text.
    m_number->setTextFormat(Qt::PlainText);
    m_number->setFont(Theme::systemFont(54, QFont::DemiBold));
    auto *column = stack(this, 2);
    column->addWidget(m_number, 0, Qt::AlignLeft);
    column->addWidget(m_caption, 0, Qt::AlignLeft);
}

void AnalyticsHero::setAnalytics(const Analytics &analytics)
{
    m_number->setText(QString::number(analytics.total));
    m_caption->setText(analyticsHeroCaption(analytics.total, analytics.since));
    // Read as one element: the number and its caption.
    setAccessibleName(m_number->text() + QLatin1Char(' ') + m_caption->text());
}

// AnalyticsTiles

AnalyticsTiles::AnalyticsTiles(bool inOneRow, QWidget *parent)
    : QWidget(parent)
{
    // The tiles are made empty and get their meaning from their index, in the order analyticsTiles
    // returns the texts.
    for (int i = 0; i < 4; ++i) {
        m_tiles.append(new StatTile(QString(), QString(), QString(), this));
    }
    if (inOneRow) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        for (StatTile *tile : std::as_const(m_tiles)) {
            // The same stretch for each tile makes them share the width evenly.
            row->addWidget(tile, 1, Qt::AlignVCenter);
        }
        // The widget has its layout now; going on would try to install a second one.
        return;
    }
    auto *column = stack(this, 10);
    // Two rows of two: the first takes tiles 0 and 1, the second tiles 2 and 3.
    for (int half = 0; half < 2; ++half) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(m_tiles[half * 2], 1, Qt::AlignVCenter);
        row->addWidget(m_tiles[half * 2 + 1], 1, Qt::AlignVCenter);
        column->addLayout(row);
    }
}

void AnalyticsTiles::setAnalytics(const Analytics &analytics)
{
    const QList<AnalyticsTileText> texts = analyticsTiles(analytics);
    // The loop follows the texts, not the tiles, so analyticsTiles must not return more than the
    // four that exist.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        m_tiles[i]->labelLabel()->setText(texts[i].label);
        m_tiles[i]->setValue(texts[i].value);
        m_tiles[i]->setCaption(texts[i].caption);
        // Joins the parts into one sentence in the form "label: value caption", so that the tile
        // can be read as a whole.
        m_tiles[i]->setAccessibleName(texts[i].label + QStringLiteral(": ") + texts[i].value + QLatin1Char(' ') +
                                      texts[i].caption);
    }
}

// Adds Return and Enter to the keys that press a button. The result says whether the event was
// used; on false the caller has to pass it on to its base class.
bool clickOnReturn(QAbstractButton &button, QKeyEvent *event)
{
    // Enter on the number pad arrives with KeypadModifier, so that one is masked out. Any other
    // modifier, as in Ctrl+Return, leaves the key for someone else.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) {
        return false;
    }
    event->accept();
    // The slots run inside this call and may remove the button, so nothing may touch it
    // afterwards, here or in the caller.
    button.click();
    return true;
}

// CompletionRow

CompletionRow::CompletionRow(Analytics::Completion completion, QWidget *parent)
    : QAbstractButton(parent)
    , m_completion(std::move(completion))
{
    // StrongFocus lets the row take the focus by Tab as well as by a click, which the Return key
    // needs.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The name says in words who finished the task, which the painted row shows only as a mark.
    // timeText reads m_completion, already set by the initialiser list.
    setAccessibleName(m_completion.title + QStringLiteral(", ") + m_completion.who + QStringLiteral(", ") + timeText());
}

QString CompletionRow::timeText() const
{
    return formatLocalizedTime(TimeContext::toLocal(m_completion.at).time());
}

QSize CompletionRow::sizeHint() const
{
    return {240, 22};
}

QSize CompletionRow::minimumSizeHint() const
{
    // The row may become much narrower than its hint, because painting shortens the title to what
    // is left.
    return {80, 22};
}

void CompletionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // The background comes first, so that the mark and the texts lie on top of it. A pressed row
    // is tinted twice as strongly as one under the mouse.
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(palette().color(QPalette::WindowText), isDown() ? 0.08 : 0.04));
        painter.drawRoundedRect(area, 6, 6);
    }
    CompletionMark::paint(painter, QRectF(0, 0, CompletionMark::width, area.height()), m_completion.isAgent,
                          m_completion.who, palette());

    const QFont timeFont = equalDigits(Theme::font(TextStyle::caption2));
    const QString time = timeText();
    // The time is measured before the title is laid out, since it is shown in full and the title
    // gets the rest.
    const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time);
    painter.setFont(timeFont);
    painter.setPen(Theme::label(palette(), Hierarchy::tertiary));
    // Four points wider than the measured text, so that rounding does not clip it; the right
    // alignment keeps it at the edge.
    painter.drawText(QRectF(area.right() - timeWidth - 4, 0, timeWidth + 4, area.height()),
                     Qt::AlignRight | Qt::AlignVCenter, time);

    const QFont titleFont = Theme::font(TextStyle::footnote);
    const double titleLeft = CompletionMark::width + 9;
    // Takes off the time, its 4 points of slack, a gap of 8 and the mark's column. For a row 240
    // wide with a time of 40 that leaves 188 less titleLeft. The lower bound of 0 covers rows too
    // narrow for any title.
    const double titleWidth = std::max(0.0, area.width() - timeWidth - 4 - 8 - titleLeft);
    painter.setFont(titleFont);
    painter.setPen(Theme::label(palette(), Hierarchy::primary));
    painter.drawText(QRectF(titleLeft, 0, titleWidth, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(m_completion.title, Qt::ElideRight, titleWidth));

    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent(palette()), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide reaches 1 to each side of its path, so moving the path in by 1 keeps the
        // ring inside the widget.
        painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), 6, 6);
    }
}

void CompletionRow::keyPressEvent(QKeyEvent *event)
{
    // Keys that did not click the row, Space among them, still get the base class's handling.
    if (!clickOnReturn(*this, event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

// AnalyticsDayCard

AnalyticsDayCard::AnalyticsDayCard(std::function<bool(const QUuid &)> taskExists,
                                   std::function<void(const QUuid &)> openTask, QWidget *parent)
    : QWidget(parent)
    , m_taskExists(std::move(taskExists))
    , m_openTask(std::move(openTask))
{
    auto *content = new QWidget;
    auto *column = stack(content, 12);
    m_grid = new ContributionGrid(11, 3, 13, content);
    column->addWidget(m_grid);
    m_divider = new Divider(Qt::Horizontal, 1, 0, content);
    column->addWidget(m_divider);

    // All that belongs to the picked day sits in this one widget, so a single setVisible shows or
    // hides it.
    m_section = new QWidget(content);
    auto *section = stack(m_section, 10);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_pickedTitle = textLabel(QString(), TextStyle::subheadline, Hierarchy::primary, m_section, QFont::DemiBold);
    m_pickedCount = textLabel(QString(), TextStyle::caption, Hierarchy::secondary, m_section);
    m_pickedCount->setFont(equalDigits(m_pickedCount->font()));
    header->addWidget(m_pickedTitle, 0, Qt::AlignBaseline);
    header->addStretch();
    header->addWidget(m_pickedCount, 0, Qt::AlignBaseline);
    section->addLayout(header);
    m_dayOff = textLabel(QStringLiteral("A day off."), TextStyle::footnote, Hierarchy::tertiary, m_section);
    section->addWidget(m_dayOff);
    // A layout of its own for the rows: clearing it leaves the header, the day-off text and the
    // overflow line alone.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    section->addLayout(m_rowsLayout);
    m_overflow = textLabel(QString(), TextStyle::caption, Hierarchy::tertiary, m_section);
    section->addWidget(m_overflow);
    column->addWidget(m_section);

    m_card = new ChartCard(QStringLiteral("Day by day"),
                           QStringLiteral("Darker is a busier day. ") + QStringLiteral("Click") +
                               QStringLiteral(" one to see what you finished."),
                           content, this);
    stack(this, 0)->addWidget(m_card);
    // A day picked in the grid itself arrives through this signal; setPickedDay is the way in from
    // code.
    connect(m_grid, &ContributionGrid::selectionChanged, this, [this] { showPickedDay(); });
    // Brings the divider and the section in line with the grid's selection before the card is
    // first shown.
    showPickedDay();
}

void AnalyticsDayCard::setAnalytics(const Analytics &analytics)
{
    // Stored before the grid changes, because a selectionChanged sent from setWeeks would run
    // showPickedDay on this value.
    m_analytics = analytics;
    m_grid->setWeeks(analytics.weeks);
    // Needed even if the selection stays the same, since the picked day's count and rows may be
    // new.
    showPickedDay();
}

std::optional<QDate> AnalyticsDayCard::pickedDay() const
{
    return m_grid->selection();
}

void AnalyticsDayCard::setPickedDay(const std::optional<QDate> &day)
{
    m_grid->setSelection(day);
    // Called directly so that the texts do not depend on the grid sending its signal. A second run
    // for the same day keeps the rows.
    showPickedDay();
}

void AnalyticsDayCard::openCompletion(const Analytics::Completion &completion)
{
    // The task is looked up at the time of the click, because it may be gone since the statistics
    // were computed; the click then does nothing. Calling an empty std::function throws, so each
    // callback is tested before its use.
    if (m_taskExists && m_taskExists(completion.taskId) && m_openTask) {
        m_openTask(completion.taskId);
    }
}

// The one place that matches the section to the grid's selection and m_analytics. The constructor,
// both setters and the grid's signal all end here, so it has to bear being run again without a
// change.
void AnalyticsDayCard::showPickedDay()
{
    const std::optional<QDate> day = pickedDay();
    m_divider->setVisible(day.has_value());
    m_section->setVisible(day.has_value());
    if (!day) {
        clearLayout(m_rowsLayout);
        // m_rows holds plain pointers to the widgets just deleted, so the two are emptied
        // together.
        m_rows.clear();
        return;
    }
    const PickedDayText text = pickedDayText(m_analytics, *day);
    m_pickedTitle->setText(text.title);
    m_pickedCount->setText(text.count);
    m_dayOff->setVisible(text.isDayOff);
    m_overflow->setVisible(text.overflow.has_value());
    // The text is emptied as well as hidden, so that no line of another day stays in the label.
    m_overflow->setText(text.overflow.value_or(QString()));
    // The screen recomputes whenever the store moves, mostly to the same day: rows built again would drop a click
    // pressed on one before it lands and take the keyboard's focus (and a screen reader's place) off it.
    const bool sameRows = std::equal(m_rows.cbegin(), m_rows.cend(), text.rows.cbegin(), text.rows.cend(),
                                     [](const CompletionRow *row, const Analytics::Completion &completion) {
                                         // The whole completion is compared, so a renamed task or
                                         // a new finishing time rebuilds the rows. This form of
                                         // std::equal also compares the lengths, so one row more
                                         // or fewer counts as a change.
                                         return row->completion() == completion;
                                     });
    // Title, count and overflow line are already up to date at this point; only the rows are left
    // alone.
    if (sameRows) {
        return;
    }
    clearLayout(m_rowsLayout);
    m_rows.clear();
    for (const Analytics::Completion &completion : text.rows) {
        auto *row = new CompletionRow(completion, m_section);
        // The lambda holds its own copy of the completion, because `text` ends with this function
        // while the row lives on.
        connect(row, &QAbstractButton::clicked, this, [this, completion] { openCompletion(completion); });
        m_rowsLayout->addWidget(row);
        // New rows would join the end of the window's tab chain; they follow the heat map in reading order.
        QWidget::setTabOrder(m_rows.isEmpty() ? static_cast<QWidget *>(m_grid->canvas()) : m_rows.last(), row);
        // Appended only after setTabOrder, which needs last() to be the row before this one. The
        // chain runs from the grid's canvas to the first row and on from row to row.
        m_rows.append(row);
    }
}

// AnalyticsFortnightCard

AnalyticsFortnightCard::AnalyticsFortnightCard(QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = stack(content, 12);
    m_bars = new DayBars(92, content);
    m_bars->setAccessibleName(QStringLiteral("The last fortnight"));
    column->addWidget(m_bars);
    m_youKey = new ChartKey(ChartColors::you(palette()), QStringLiteral("You"), QStringLiteral("0"), content);
    m_agentsKey = new ChartKey(ChartColors::agents(), QStringLiteral("Agents"), QStringLiteral("0"), content);
    column->addLayout(legendRow(m_youKey, m_agentsKey));
    m_card = new ChartCard(QStringLiteral("The last fortnight"), QString(), content, this);
    stack(this, 0)->addWidget(m_card);
    connect(m_bars, &DayBars::selectionChanged, this, [this] { updateSubtitle(); });
    // Sets a first subtitle from the still empty list, so the card has one before any data
    // arrives.
    updateSubtitle();
}

void AnalyticsFortnightCard::setAnalytics(const Analytics &analytics)
{
    // Kept because the subtitle has to be worked out again when another bar is picked, with no new
    // Analytics at hand. It is set before the bars change, since their signal leads to
    // updateSubtitle.
    m_recent = analytics.recent;
    m_bars->setBars(analytics.recent);
    // Summed from the bars shown, so the legend speaks of these 14 days and not of the whole
    // history.
    const auto [you, agents] = fortnightSums(analytics.recent);
    m_youKey->setValue(QString::number(you));
    m_agentsKey->setValue(QString::number(agents));
    updateSubtitle();
}

std::optional<QDate> AnalyticsFortnightCard::pickedBar() const
{
    return m_bars->selection();
}

void AnalyticsFortnightCard::setPickedBar(const std::optional<QDate> &day)
{
    m_bars->setSelection(day);
    // Updates the subtitle here as well, whether or not the chart reports a selection made from
    // code.
    updateSubtitle();
}

void AnalyticsFortnightCard::updateSubtitle()
{
    m_card->subtitleLabel()->setText(fortnightSubtitle(m_recent, pickedBar()));
}

// AnalyticsRhythmCard

AnalyticsRhythmCard::AnalyticsRhythmCard(double height, QWidget *parent)
    : QWidget(parent)
    , m_bars(new WeekdayBars(height))
{
    m_bars->setAccessibleName(QStringLiteral("Your week"));
    // The empty list yields the subtitle for a week without data, which stands until setAnalytics
    // replaces it.
    m_card = new ChartCard(QStringLiteral("Your week"), rhythmSubtitle({}), m_bars, this);
    stack(this, 0)->addWidget(m_card);
}

void AnalyticsRhythmCard::setAnalytics(const Analytics &analytics)
{
    m_bars->setDays(analytics.weekdays);
    m_card->subtitleLabel()->setText(rhythmSubtitle(analytics.weekdays));
}

// AnalyticsContributorsCard

AnalyticsContributorsCard::AnalyticsContributorsCard(QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    auto *column = stack(content, 12);
    m_split = new SplitBar(0, 0, 10, content);
    column->addWidget(m_split);
    m_youKey = new ChartKey(ChartColors::you(palette()), QStringLiteral("You"), QStringLiteral("0"), content);
    m_agentsKey = new ChartKey(ChartColors::agents(), QStringLiteral("Agents"), QStringLiteral("0"), content);
    column->addLayout(legendRow(m_youKey, m_agentsKey));
    // The rows get a nested layout, so clearing them at a refresh keeps the split bar and the
    // legend above.
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(12);
    m_rows->setContentsMargins(0, 2, 0, 0);
    column->addLayout(m_rows);
    m_card = new ChartCard(QStringLiteral("Who did the work"), QString(), content, this);
    stack(this, 0)->addWidget(m_card);
}

void AnalyticsContributorsCard::setAnalytics(const Analytics &analytics)
{
    m_card->subtitleLabel()->setText(contributorsSubtitle(analytics));
    // These totals cover every completion, so agents folded into "Other agents" are part of the
    // bar and the legend too.
    m_split->setCounts(analytics.youTotal, analytics.agentTotal);
    m_youKey->setValue(QString::number(analytics.youTotal));
    m_agentsKey->setValue(QString::number(analytics.agentTotal));
    clearLayout(m_rows);
    QList<qint64> counts;
    for (const Analytics::Contributor &contributor : analytics.contributors) {
        counts.append(contributor.count);
    }
    // Worked out from all the counts together and read below by the contributor's index, so it
    // must hold one value for each count.
    const QList<double> fractions = shareFractions(counts);
    for (qsizetype i = 0; i < analytics.contributors.size(); ++i) {
        const Analytics::Contributor &contributor = analytics.contributors[i];
        const QColor color = contributor.isAgent ? ChartColors::agents() : ChartColors::you(palette());
        // The bar's length comes from `fractions`, while the percentage beside it is the
        // contributor's share of all completions.
        m_rows->addWidget(new ShareRow(contributor.name, contributor.count, fractions[i], color,
                                       formatPercent(contributor.share),
                                       new CompletionMark(contributor.isAgent, contributor.name), m_card->content()));
    }
}

int AnalyticsContributorsCard::rowCount() const
{
    // Only ShareRows are added to this layout, so its item count is the number of rows.
    return m_rows->count();
}

// AnalyticsProjectsCard

AnalyticsProjectsCard::AnalyticsProjectsCard(QWidget *parent)
    : QWidget(parent)
{
    auto *content = new QWidget;
    // Here the rows' layout is the content's only one, with nothing else in it for clearLayout to
    // remove.
    m_rows = stack(content, 12);
    m_card = new ChartCard(QStringLiteral("Where the work went"), QStringLiteral("Finished tasks by project."), content,
                           this);
    stack(this, 0)->addWidget(m_card);
}

void AnalyticsProjectsCard::setAnalytics(const Analytics &analytics)
{
    clearLayout(m_rows);
    QList<qint64> counts;
    for (const Analytics::ProjectShare &share : analytics.projects) {
        counts.append(share.count);
    }
    const QList<double> fractions = shareFractions(counts);
    for (qsizetype i = 0; i < analytics.projects.size(); ++i) {
        const Analytics::ProjectShare &share = analytics.projects[i];
        // The bars share one colour, and the project's own appears only in the dot. These rows
        // pass no percentage, unlike those of the contributors.
        m_rows->addWidget(new ShareRow(share.name, share.count, fractions[i], ChartColors::you(palette()), std::nullopt,
                                       new ProjectDot(share.color, nullptr), m_card->content()));
    }
}

int AnalyticsProjectsCard::rowCount() const
{
    return m_rows->count();
}

// Footnote and empty state

QWidget *makeAnalyticsFootnote(QWidget *parent)
{
    TextLabel *label = textLabel(QStringLiteral("Counted from the tasks you've marked done. Who finished each one "
                                                "comes from your history, so anything older than it reads as yours."),
                                 TextStyle::caption, Hierarchy::tertiary, parent);
    // Lets the long sentence break over several lines instead of forcing the page to its full
    // width.
    label->setWordWrap(true);
    return label;
}

AnalyticsEmptyState::AnalyticsEmptyState(QWidget *parent)
    : QWidget(parent)
    , m_headline(textLabel(QString(), TextStyle::footnote, Hierarchy::tertiary, this))
    , m_explanation(
          textLabel(QStringLiteral("Complete a task \u2014 or delegate one and let an agent complete it "
                                   "\u2014 and this page fills in: a square for every day, and who did what."),
                    TextStyle::footnote, Hierarchy::secondary, this))
{
    m_explanation->setWordWrap(true);
    auto *column = stack(this, 8);
    column->addWidget(m_headline);
    column->addWidget(m_explanation);
    // Starts in the loading state, so that "Nothing finished yet" is not claimed before the data
    // is there. The call comes last because it sets both labels.
    setLoading(true);
}

void AnalyticsEmptyState::setLoading(bool isLoading)
{
    m_headline->setText(isLoading ? QStringLiteral("Loading\u2026") : QStringLiteral("Nothing finished yet"));
    // The hint on how to fill the page belongs to a history known to be empty. While it is hidden,
    // the layout gives it no room.
    m_explanation->setVisible(!isLoading);
}

} // namespace tandro
