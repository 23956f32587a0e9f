// The phase badge, the event track and the earlier-run rows.
#include "detail/RunEvents.h"

#include "detail/DelegationRunStatus.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ShimmerText.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace tandro {
namespace {

constexpr qreal BadgeHorizontalPadding = 7;
constexpr qreal BadgeVerticalPadding = 2;
constexpr qreal EventSymbolSize = 11;
constexpr qreal EventChevronSize = 8;

QFont sentenceFont()
{
    return Theme::font(TextStyle::subheadline);
}

QFont captionFont()
{
    return Theme::font(TextStyle::caption);
}

} // namespace

// A pill with the phase's label, which is both drawn and read out. The Fixed policies keep it at
// its size hint, so the text decides the width and a layout neither stretches nor squeezes it.
PhaseBadge::PhaseBadge(const DelegationRun::Phase &phase, QWidget *parent)
    : QWidget(parent)
    , m_phase(phase)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(phaseLabel(m_phase));
}

void PhaseBadge::setPhase(const DelegationRun::Phase &phase)
{
    if (phase == m_phase) {
        return;
    }
    m_phase = phase;
    setAccessibleName(phaseLabel(m_phase));
    updateGeometry();
    update();
}

QSize PhaseBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Rounded up so the text is not clipped: an advance of 41.3 plus 14 of padding gives 56.
    return {int(std::ceil(metrics.horizontalAdvance(phaseLabel(m_phase)) + 2 * BadgeHorizontalPadding)),
            int(std::ceil(metrics.height() + 2 * BadgeVerticalPadding))};
}

void PhaseBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = runTintColor(phaseTint(m_phase), palette());
    const QRectF box(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::withOpacity(tint, 0.14));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, phaseLabel(m_phase));
}

// Shows the events of a run as rows that the widget paints itself, without child widgets. The
// sweep is made in the initialiser list because setRun, called at the end, already asks it whether
// it is running; each of its phase changes repaints the list.
RunEventList::RunEventList(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                           const std::optional<QString> &macName, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_sweep(new ShimmerSweep(this, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(m_sweep, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
    setRun(run, events, macName);
}

// Takes over a new state of the run: works out the rows, and if neither they nor the queued line
// differ, keeps the cached boxes and measured widths and repaints nothing. Otherwise the boxes are
// dropped, the widths measured again, the spoken text put together and the sweep started or
// stopped as needed.
void RunEventList::setRun(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                          const std::optional<QString> &macName)
{
    QList<RunEventLook> rows = runEventLooks(run, events, macName);
    const QString queued = events.isEmpty() ? runEvents::queuedLine(run) : QString();
    if (rows == m_rows && queued == m_queuedLine) {
        return;
    }
    m_rows = std::move(rows);
    m_queuedLine = queued;
    m_boxes.clear();
    const QFontMetricsF caption(captionFont());
    m_messageWidths.clear();
    m_messageWidths.reserve(m_rows.size());
    for (const RunEventLook &row : m_rows) {
        // A message with a line break, or no message, gets the largest qreal, so messageHeight
        // does not take its one-line shortcut for it. There is one width per row, at the row's
        // index.
        const bool oneLine = row.message && !row.message->contains(u'\n');
        m_messageWidths.append(oneLine ? caption.horizontalAdvance(*row.message) : std::numeric_limits<qreal>::max());
    }
    QStringList spoken;
    if (!m_queuedLine.isEmpty()) {
        spoken.append(m_queuedLine);
    }
    bool shimmers = false;
    for (const RunEventLook &row : m_rows) {
        // A row with sentence "Started", time "10:42" and message "Ready" is read as "Started,
        // 10:42: Ready"; rows are joined with full stops.
        spoken.append(row.sentence + QStringLiteral(", ") + row.time +
                      (row.message ? QStringLiteral(": ") + *row.message : QString()));
        shimmers = shimmers || row.shimmers;
    }
    setAccessibleName(spoken.join(QStringLiteral(". ")));
    // Acts only when the state changes, so an event that arrives while a row shimmers does not
    // start the running sweep over.
    if (shimmers != m_sweep->isSweeping()) {
        m_sweep->restart(shimmers);
    }
    updateGeometry();
    update();
}

qreal RunEventList::textWidth(int width) const
{
    return std::max<qreal>(1, width - SymbolColumn - ColumnSpacing);
}

qreal RunEventList::messageHeight(const QString &message, qreal naturalWidth, qreal width) const
{
    const QFont font = captionFont();
    const QFontMetricsF metrics(font);
    // Most notes fit on their line (their width on one line is measured once); only the others are laid out to count
    // their lines.
    if (naturalWidth <= width) {
        return metrics.lineSpacing();
    }
    // The width is cut to an int as paintEvent does with it, so the lines are counted for the same
    // width they are painted in. INT_MAX sets no limit on them.
    const int lines = LineLimitedLabel::lineCount(message, font, int(width), INT_MAX);
    return std::max(1, lines) * metrics.lineSpacing();
}

// Places the rows one under another and remembers the result for that width, since heightForWidth
// and each paint ask for it. With a sentence line of 18 and a RowGap of, say, 10, a first row
// without a message is 28 high and the second starts at 28. Boxes, rows and m_messageWidths share
// one index; setRun and changeEvent drop the cache.
QList<RunEventList::RowBox> RunEventList::rowBoxes(int width) const
{
    const auto cached = m_boxes.constFind(width);
    if (cached != m_boxes.constEnd()) {
        return *cached;
    }
    QList<RowBox> boxes;
    boxes.reserve(m_rows.size());
    const qreal sentence = std::max(QFontMetricsF(sentenceFont()).height(), SymbolColumn);
    const qreal text = textWidth(width);
    qreal top = m_queuedLine.isEmpty() ? 0 : QFontMetricsF(sentenceFont()).height();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const RunEventLook &row = m_rows[i];
        qreal height = sentence;
        if (row.message) {
            height += MessageSpacing + messageHeight(*row.message, m_messageWidths[i], text);
        }
        // The gap counts as part of the row, so the connecting line drawn over the box's height
        // reaches the next symbol.
        if (!row.isLast) {
            height += RowGap;
        }
        boxes.append({top, height});
        top += height;
    }
    m_boxes.insert(width, boxes);
    return boxes;
}

int RunEventList::heightForWidth(int width) const
{
    const QList<RowBox> boxes = rowBoxes(width);
    if (boxes.isEmpty()) {
        return int(std::ceil(QFontMetricsF(sentenceFont()).height()));
    }
    return int(std::ceil(boxes.last().top + boxes.last().height));
}

int RunEventList::estimatedHeight() const
{
    // Each row on one line, messages unwrapped: laying out every message is left to the width the list gets.
    const QFontMetricsF sentence(sentenceFont());
    const qreal caption = QFontMetricsF(captionFont()).lineSpacing();
    qreal height = m_queuedLine.isEmpty() ? 0 : sentence.height();
    for (const RunEventLook &row : m_rows) {
        height += std::max(sentence.height(), SymbolColumn) + (row.message ? MessageSpacing + caption : 0) +
                  (row.isLast ? 0 : RowGap);
    }
    return int(std::ceil(height));
}

QSize RunEventList::sizeHint() const
{
    return {300, estimatedHeight()};
}

QSize RunEventList::minimumSizeHint() const
{
    return {int(SymbolColumn + ColumnSpacing) + 40, estimatedHeight()};
}

void RunEventList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_boxes.clear();
        updateGeometry();
    }
}

void RunEventList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    const QFont sentence = sentenceFont();
    const QFont caption = captionFont();
    const QFontMetricsF sentenceMetrics(sentence);
    const QFontMetricsF captionMetrics(caption);
    const qreal lineHeight = std::max(sentenceMetrics.height(), SymbolColumn);
    if (!m_queuedLine.isEmpty()) {
        painter.setFont(sentence);
        painter.setPen(Theme::label(colors, Hierarchy::secondary));
        painter.drawText(QRectF(0, 0, width(), sentenceMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         sentenceMetrics.elidedText(m_queuedLine, Qt::ElideRight, width()));
    }
    const QList<RowBox> boxes = rowBoxes(width());
    const qreal textLeft = SymbolColumn + ColumnSpacing;
    const qreal text = textWidth(width());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const RunEventLook &row = m_rows[i];
        const RowBox &box = boxes[i];
        // Skips rows that lie wholly outside the area to repaint: with that area from 100 to 150,
        // a row from 60 to 90 is left out and one from 90 to 120 is painted.
        if (box.top > event->rect().bottom() || box.top + box.height < event->rect().top()) {
            continue;
        }
        const QRectF symbol(0, box.top, SymbolColumn, SymbolColumn);
        Symbols::paint(painter, row.mark.symbolName, symbol, EventSymbolSize, runTintColor(row.mark.tint, colors));
        if (!row.isLast) {
            painter.fillRect(QRectF(SymbolColumn / 2 - 0.5, symbol.bottom(), 1, box.height - SymbolColumn),
                             Theme::label(colors, Hierarchy::quaternary));
        }
        const QString time = row.time;
        const qreal timeWidth = captionMetrics.horizontalAdvance(time);
        // The time is kept whole and the sentence gives way: with 200 of text width, a time of 36
        // and a TimeSpacing of, say, 8, the sentence is cut to 156 with an ellipsis.
        const qreal sentenceRoom = std::max<qreal>(0, text - timeWidth - TimeSpacing);
        const QString shown = sentenceMetrics.elidedText(row.sentence, Qt::ElideRight, sentenceRoom);
        const QRectF sentenceArea(textLeft, box.top, sentenceRoom, lineHeight);
        if (row.shimmers) {
            ShimmerText::paint(painter, sentenceArea, shown, sentence, m_sweep->phase(), colors);
        } else {
            painter.setFont(sentence);
            painter.setPen(Theme::label(colors, row.isUnsuccessful ? Hierarchy::primary : Hierarchy::secondary));
            painter.drawText(sentenceArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        }
        // Time and sentence share the first line's baseline.
        painter.setFont(caption);
        painter.setPen(Theme::label(colors, Hierarchy::tertiary));
        // The sentence is centred in the line, so its baseline is half the spare height plus its
        // ascent below the row's top: a line of 20 with a sentence height of 16 and an ascent of
        // 12 gives 2 + 12 = 14. Drawing at a QPointF sets the baseline there, which lets the time
        // in its own font line up.
        const qreal baseline = box.top + (lineHeight - sentenceMetrics.height()) / 2 + sentenceMetrics.ascent();
        painter.drawText(QPointF(textLeft + text - timeWidth, baseline), time);
        if (row.message) {
            painter.setPen(Theme::label(colors, Hierarchy::secondary));
            LineLimitedLabel::paintText(painter, QPointF(textLeft, box.top + lineHeight + MessageSpacing), *row.message,
                                        caption, int(text));
        }
    }
}

// A two-line row with a chevron that opens and closes on a click. m_turn runs from 0 when closed
// to 1 when open and only drives the chevron; m_isOpen decides the height and how the second line
// is drawn.
EarlierRunButton::EarlierRunButton(const DelegationRun &run, QWidget *parent, ReduceMotion *motion)
    : QAbstractButton(parent)
    , m_turn(new SpringAnimation(this, Spring::standard(), 0.0, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // Connected in the constructor, so it runs before slots that others connect to clicked;
    // EarlierRunRow relies on this to read the new state.
    connect(this, &QAbstractButton::clicked, this, [this] { setOpen(!m_isOpen); });
    setRun(run);
}

void EarlierRunButton::setRun(const DelegationRun &run)
{
    const EarlierRunLines lines = earlierRunLines(run);
    if (lines == m_lines && run.phase() == m_phase) {
        return;
    }
    m_lines = lines;
    m_phase = run.phase();
    setAccessibleName(m_lines.first + QStringLiteral(". ") + m_lines.second);
    updateGeometry();
    update();
}

// Asks for the new height at once, while the chevron turns over time. It emits no clicked, so a
// caller that shows something along with the button has to do that itself.
void EarlierRunButton::setOpen(bool open)
{
    if (open == m_isOpen) {
        return;
    }
    m_isOpen = open;
    setAccessibleDescription(open ? QStringLiteral("Open") : QString());
    m_turn->animateTo(open ? 1.0 : 0.0);
    updateGeometry();
    update();
}

double EarlierRunButton::turn() const
{
    return m_turn->value().toDouble();
}

qreal EarlierRunButton::textLeft() const
{
    return QFontMetricsF(Theme::font(TextStyle::subheadline)).height() + Spacing;
}

qreal EarlierRunButton::textWidth(int width) const
{
    return std::max<qreal>(1, width - textLeft() - Spacing - EventChevronSize);
}

int EarlierRunButton::secondLineCount(int width) const
{
    if (!m_isOpen) {
        return 1;
    }
    return std::max(1, LineLimitedLabel::lineCount(m_lines.second, captionFont(), int(textWidth(width)), INT_MAX));
}

int EarlierRunButton::heightForWidth(int width) const
{
    const qreal first = QFontMetricsF(Theme::font(TextStyle::subheadline)).height();
    const qreal second = secondLineCount(width) * QFontMetricsF(captionFont()).lineSpacing();
    // The 2 makes room for the inset of 1 at the top and the bottom in paintEvent. Open with a
    // first line of 18, a LinesSpacing of, say, 2 and three lines of 15, the height is 65 + 2 =
    // 67.
    return int(std::ceil(first + LinesSpacing + second)) + 2;
}

QSize EarlierRunButton::sizeHint() const
{
    return {300, heightForWidth(std::max(300, width()))};
}

QSize EarlierRunButton::minimumSizeHint() const
{
    return {int(textLeft() + EventChevronSize) + 40, heightForWidth(std::max(1, width()))};
}

void EarlierRunButton::focusInEvent(QFocusEvent *event)
{
    // The focus ring is for the keyboard: focus gained by Tab or Shift+Tab shows it, focus from a
    // click does not.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void EarlierRunButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void EarlierRunButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette &colors = palette();
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(colors), 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const QFont first = Theme::font(TextStyle::subheadline);
    const QFont second = captionFont();
    const QFontMetricsF firstMetrics(first);
    const qreal symbolSize = firstMetrics.height();
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    Symbols::paint(painter, phaseSymbolName(m_phase), QRectF(area.left(), area.top(), symbolSize, area.height()),
                   symbolSize * 0.9, runTintColor(phaseTint(m_phase), colors));

    const qreal left = area.left() + textLeft();
    const qreal text = textWidth(width());
    painter.setFont(first);
    painter.setPen(Theme::label(colors, Hierarchy::primary));
    painter.drawText(QRectF(left, area.top(), text, firstMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     firstMetrics.elidedText(m_lines.first, Qt::ElideRight, text));
    painter.setPen(Theme::label(colors, Hierarchy::secondary));
    const QPointF secondOrigin(left, area.top() + firstMetrics.height() + LinesSpacing);
    if (m_isOpen) {
        LineLimitedLabel::paintText(painter, secondOrigin, m_lines.second, second, int(text));
    } else {
        const QFontMetricsF secondMetrics(second);
        painter.setFont(second);
        QString oneLine = m_lines.second;
        // Line breaks become spaces before the text is elided, as the closed row has a single line
        // for it.
        oneLine.replace(u'\n', u' ');
        painter.drawText(QRectF(secondOrigin, QSizeF(text, secondMetrics.height())), Qt::AlignLeft | Qt::AlignVCenter,
                         secondMetrics.elidedText(oneLine, Qt::ElideRight, text));
    }

    const QRectF chevron(area.right() - EventChevronSize, area.top(), EventChevronSize, area.height());
    // Turns the chevron about its own centre by moving the origin there, rotating and moving back.
    // A turn of 0.5 gives 45 degrees, and 1 gives 90, where the right-pointing chevron points
    // down; save and restore keep the rotation from anything drawn later.
    painter.save();
    painter.translate(chevron.center());
    painter.rotate(90 * turn());
    painter.translate(-chevron.center());
    Symbols::paint(painter, QStringLiteral("chevron.right"), chevron, EventChevronSize,
                   Theme::label(colors, Hierarchy::tertiary));
    painter.restore();
}

// Puts an EarlierRunButton above the run's event list. The list sits in a wrapper widget, so its
// left margin and its visibility belong to one widget; Qt's parent ownership deletes the children
// with the row.
EarlierRunRow::EarlierRunRow(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                             const std::optional<QString> &macName, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_button(new EarlierRunButton(run, this, motion))
    , m_indented(new QWidget(this))
    , m_events(new RunEventList(run, events, macName, m_indented, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_button);
    auto *indent = new QVBoxLayout(m_indented);
    indent->setContentsMargins(Indent, 0, 0, 0);
    indent->setSpacing(0);
    indent->addWidget(m_events);
    column->addWidget(m_indented);
    m_indented->hide();
    // The button's own slot was connected first and has already flipped isOpen, so the list is
    // shown or hidden by the new state. In the other order it would lag one click behind.
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_indented->setVisible(m_button->isOpen()); });
}

// Leaves the open state alone, and updates the list even while hidden, so that it is current when
// unfolded.
void EarlierRunRow::setRun(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                           const std::optional<QString> &macName)
{
    m_button->setRun(run);
    m_events->setRun(run, events, macName);
}

void EarlierRunRow::setOpen(bool open)
{
    // The clicked slot does not run for a change made in code, so the list is shown or hidden here
    // as well.
    m_button->setOpen(open);
    m_indented->setVisible(open);
}

} // namespace tandro
