// The run status line: its look, its 30 s tick and its painting.
#include "detail/DelegationRunStatus.h"

#include "platform/TimeContext.h"
#include "ui/AgentLogo.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ShimmerText.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

// Shows a delegation run as a clickable line: a mark, an optional symbol, the status text and a
// chevron, with an optional detail below. setRun() stores the inputs, refresh() turns them and the
// current time into a RunStatusLook, and sizing and painting read only that look. Because the look
// depends on the time, a timer refreshes it while the line is visible and shimmering. It stops
// when the line is hidden, so showing the line again first brings the look up to date.
constexpr qreal StatusChevronSize = 8;

} // namespace

// The switch has no default, so a compiler can warn when a new tint lacks a colour. A value
// outside the enum reaches Q_UNREACHABLE(), which is undefined behaviour.
QColor runTintColor(RunTint tint, const QPalette &palette)
{
    switch (tint) {
    case RunTint::accent:
        return Theme::accent(palette);
    case RunTint::secondary:
        return Theme::label(palette, Hierarchy::secondary);
    case RunTint::faintSecondary:
        return Theme::withOpacity(Theme::label(palette, Hierarchy::secondary), 0.5);
    case RunTint::green:
        return Theme::system(SystemColor::green, palette);
    case RunTint::orange:
        return Theme::system(SystemColor::orange, palette);
    }
    Q_UNREACHABLE();
    return {};
}

DelegationRunStatus::DelegationRunStatus(qreal iconSize, QWidget *parent, ReduceMotion *motion)
    : SoftButton(parent, motion)
    , m_iconSize(iconSize)
    , m_sweep(new ShimmerSweep(this, motion))
    , m_ticker(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_ticker->setInterval(TickInterval);
    connect(m_ticker, &QTimer::timeout, this, &DelegationRunStatus::tick);
    // Each step of the sweep repaints the line. update() has several overloads, and qOverload<>()
    // picks the one without arguments.
    connect(m_sweep, &ShimmerSweep::phaseChanged, this, qOverload<>(&QWidget::update));
}

void DelegationRunStatus::setRun(const DelegationRun &run, const std::optional<QString> &agent,
                                 const std::optional<QString> &macName, bool macOnline)
{
    // Setting the same run again changes nothing, so callers may repeat the call freely without
    // restarting the sweep.
    if (m_run == run && m_agent == agent && m_macName == macName && m_macOnline == macOnline) {
        return;
    }
    m_run = run;
    m_agent = agent;
    m_macName = macName;
    m_macOnline = macOnline;
    // refresh() comes first because followTicks() reads m_look.shimmers, which would otherwise
    // still describe the previous run.
    refresh();
    followTicks();
}

void DelegationRunStatus::tick()
{
    // The run is unchanged here, but the look is worked out against the current time and may
    // differ from the last one.
    refresh();
}

void DelegationRunStatus::refresh()
{
    if (!m_run) {
        return;
    }
    const RunStatusLook look = runStatus::look(*m_run, m_agent, m_macName, m_macOnline, TimeContext::now());
    // An equal look ends it here, so a tick that changes nothing neither repaints nor restarts the
    // sweep.
    if (look == m_look) {
        return;
    }
    // Compared before m_look is overwritten. A new text or detail can change the size, so the
    // layout is asked again for those.
    const bool resized = look.detail != m_look.detail || look.text != m_look.text;
    m_look = look;
    setAccessibleName(m_look.accessibleText);
    m_sweep->restart(m_look.shimmers);
    if (resized) {
        updateGeometry();
    }
    update();
}

void DelegationRunStatus::followTicks()
{
    // The first tick is the moment the line is built; later ones every 30 s while a running run shows.
    if (m_look.shimmers && isVisible()) {
        // Calling start() on a running timer begins its interval anew, so frequent calls to
        // setRun() could keep putting off the next tick.
        if (!m_ticker->isActive()) {
            m_ticker->start();
        }
    } else {
        m_ticker->stop();
    }
}

void DelegationRunStatus::showEvent(QShowEvent *event)
{
    SoftButton::showEvent(event);
    // No ticks arrive while the line is hidden, so the look may be out of date. refresh() returns
    // early when it is not, which is why the sweep is restarted separately below.
    refresh();
    m_sweep->restart(m_look.shimmers);
    followTicks();
}

void DelegationRunStatus::hideEvent(QHideEvent *event)
{
    SoftButton::hideEvent(event);
    m_ticker->stop();
}

void DelegationRunStatus::changeEvent(QEvent *event)
{
    SoftButton::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

qreal DelegationRunStatus::rowHeight() const
{
    // The taller of icon and text sets the row: an icon of 16 beside a font 18.5 high gives 18.5.
    return std::max(m_iconSize, QFontMetricsF(font()).height());
}

QString DelegationRunStatus::shownDetail() const
{
    if (!m_look.detail) {
        return QString();
    }
    // Before a layout, or in a very narrow one, the indent can exceed the width. The floor of 1
    // keeps the width passed on positive.
    const int width = std::max(1, int(this->width() - detailIndent()));
    return LineLimitedLabel::shownText(*m_look.detail, font(), width, DetailLines);
}

int DelegationRunStatus::heightForWidth(int width) const
{
    qreal height = rowHeight();
    if (m_look.detail) {
        const int lines =
            LineLimitedLabel::lineCount(*m_look.detail, font(), std::max(1, int(width - detailIndent())), DetailLines);
        // A detail that is present takes up at least one line, even when the count is 0. For
        // example, a row of 16, a spacing of 2 and two lines of 14 make 46.
        height += LineSpacing + std::max(1, lines) * QFontMetricsF(font()).lineSpacing();
    }
    // The 2 makes up for the pixel that paintLabel() takes off at the top and at the bottom.
    return int(std::ceil(height)) + 2;
}

QSize DelegationRunStatus::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Without a symbol its gap is dropped as well, matching the painting, where the text then
    // starts right after the mark.
    const qreal symbol = m_look.symbolName.isEmpty() ? 0 : metrics.height() + SymbolSpacing;
    const qreal width =
        m_iconSize + Spacing + symbol + metrics.horizontalAdvance(m_look.text) + Spacing + StatusChevronSize;
    const int whole = int(std::ceil(width)) + 2;
    // The height is asked for the same width that is returned, since the number of detail lines
    // depends on it.
    return {whole, heightForWidth(whole)};
}

QSize DelegationRunStatus::minimumSizeHint() const
{
    // The text counts for nothing here because it can be elided away; the mark and the chevron
    // must fit. The height is taken for the current width rather than this minimum, as the detail
    // wraps to the width the line really has.
    return {int(std::ceil(m_iconSize + Spacing + StatusChevronSize)) + 2, heightForWidth(std::max(1, width()))};
}

QPainterPath DelegationRunStatus::focusShape() const
{
    QPainterPath shape;
    // The half-pixel inset keeps a one-pixel outline wholly inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    return shape;
}

void DelegationRunStatus::paintLabel(QPainter &painter, const QRectF &bounds)
{
    const QRectF area = bounds.adjusted(1, 1, -1, -1);
    const qreal row = rowHeight();
    const QRectF line(area.left(), area.top(), area.width(), row);
    const QPalette &colors = palette();
    AgentMark::paint(painter, QRectF(line.left(), line.top(), m_iconSize, row), m_look.markLabel, m_iconSize, colors);

    const QFontMetricsF metrics(font());
    qreal x = line.left() + m_iconSize + Spacing;
    const qreal chevronRoom = Spacing + StatusChevronSize;
    if (!m_look.symbolName.isEmpty()) {
        const qreal size = metrics.height() * 0.9;
        Symbols::paint(painter, m_look.symbolName, QRectF(x, line.top(), size, row), size,
                       runTintColor(m_look.tint, colors));
        x += size + SymbolSpacing;
    }
    // What remains for the text once the chevron and its gap are set aside. With the line ending
    // at 200, x at 24, a gap of 6 and a chevron of 8, the room is 162.
    const qreal room = std::max<qreal>(0, line.right() - chevronRoom - x);
    const QString text = metrics.elidedText(m_look.text, Qt::ElideRight, room);
    const QRectF textArea(x, line.top(), room, row);
    if (m_look.shimmers) {
        ShimmerText::paint(painter, textArea, text, font(), m_sweep->phase(), colors);
    } else {
        painter.save();
        painter.setFont(font());
        painter.setPen(Theme::label(colors, Hierarchy::secondary));
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.restore();
    }
    // The chevron follows the text instead of sitting at the right edge. With those numbers, a
    // text 50 wide puts it at 80; a text that fills the room puts it at 192, so it still ends at
    // 200.
    const qreal chevronX = x + std::min(room, metrics.horizontalAdvance(text)) + Spacing;
    Symbols::paint(painter, QStringLiteral("chevron.right"), QRectF(chevronX, line.top(), StatusChevronSize, row),
                   StatusChevronSize, Theme::label(colors, Hierarchy::tertiary));

    if (m_look.detail) {
        painter.save();
        painter.setPen(Theme::label(colors, Hierarchy::tertiary));
        const int width = std::max(1, int(area.width() - detailIndent()));
        // The detail starts below the whole row, indented from the left edge, and uses the
        // line-limited text from shownDetail().
        LineLimitedLabel::paintText(painter, QPointF(area.left() + detailIndent(), line.bottom() + LineSpacing),
                                    shownDetail(), font(), width);
        painter.restore();
    }
}

} // namespace tandro
