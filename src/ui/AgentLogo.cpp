// Agent logos as neutral monograms, the agent mark and the strip of logos.
#include "ui/AgentLogo.h"

#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace tandro {

// Draws agent brands as rounded tiles with a letter or two, in colours taken from the palette. The
// drawing sits in static paint functions that need only a painter and an area; the widgets' paint
// events call them with their own rectangle. AgentMark starts from a free-text label and draws a
// brand's tile when it finds one, else a sparkles symbol. AgentLogoStrip sets the logos with their
// names in a row that scrolls sideways without a visible bar.
AgentLogo::AgentLogo(AgentBrand brand, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_brand(brand)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setAccessibleName(displayName(brand));
}

QString AgentLogo::monogram(AgentBrand brand)
{
    // Five brands begin with C, so the second letter tells them apart. With no default case the
    // compiler can warn when a new brand lacks its letters.
    switch (brand) {
    case AgentBrand::chatgpt:
        return QStringLiteral("Ch");
    case AgentBrand::claude:
        return QStringLiteral("Cl");
    case AgentBrand::codex:
        return QStringLiteral("Cx");
    case AgentBrand::cursor:
        return QStringLiteral("Cu");
    case AgentBrand::grok:
        return QStringLiteral("Gk");
    case AgentBrand::gemini:
        return QStringLiteral("Gm");
    case AgentBrand::copilot:
        return QStringLiteral("Cp");
    case AgentBrand::perplexity:
        return QStringLiteral("Px");
    case AgentBrand::windsurf:
        return QStringLiteral("Ws");
    case AgentBrand::zed:
        return QStringLiteral("Z");
    case AgentBrand::raycast:
        return QStringLiteral("Rc");
    case AgentBrand::warp:
        return QStringLiteral("W");
    case AgentBrand::vscode:
        return QStringLiteral("VS");
    case AgentBrand::n8n:
        return QStringLiteral("n8");
    case AgentBrand::mistral:
        return QStringLiteral("Mi");
    case AgentBrand::opencode:
        return QStringLiteral("OC");
    case AgentBrand::jetbrains:
        return QStringLiteral("JB");
    }
    return QStringLiteral("?");
}

void AgentLogo::paint(QPainter &painter, const QRectF &area, AgentBrand brand, qreal size, const QPalette &palette)
{
    // Centred in the area and not fitted to it: a size of 20 in an area 30 wide starts 5 from its
    // left edge, and a size above the area's spills over.
    const QRectF tile(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    const qreal radius = 0.26 * size;
    // Paired with the restore at the end, so the caller's pen, font and render hints come back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    painter.fillPath(shape, Theme::label(palette, Hierarchy::quaternary));
    // The outline grows with the tile, 2 wide at size 48, but stays at 0.75 for sizes below 18.
    painter.setPen(QPen(Theme::label(palette, Hierarchy::tertiary), std::max(0.75, size / 24)));
    painter.drawPath(shape);
    const QString letters = monogram(brand);
    // Two letters get a smaller font than one so that they fit the tile: at size 50 that is 21
    // against 25. The floor of 5 pixels below applies to very small tiles.
    QFont font = Theme::systemFont(size * (letters.size() > 1 ? 0.42 : 0.5), QFont::Bold);
    font.setPixelSize(std::max(5, font.pixelSize()));
    painter.setFont(font);
    painter.setPen(Theme::label(palette, Hierarchy::secondary));
    painter.drawText(tile, Qt::AlignCenter, letters);
    painter.restore();
}

QSize AgentLogo::sizeHint() const
{
    // Rounded up so that a fractional size isn't cut off: 17.5 gives a widget of 18, in which the
    // tile is still drawn at 17.5.
    const int side = qCeil(m_size);
    return {side, side};
}

void AgentLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_brand, m_size, palette());
}

AgentMark::AgentMark(const std::optional<QString> &label, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // The brand found here serves the accessible name only; paint looks it up again from the
    // stored label.
    const std::optional<AgentBrand> found = brand(label);
    setAccessibleName(found ? displayName(*found) : QStringLiteral("Agent"));
}

std::optional<AgentBrand> AgentMark::brand(const std::optional<QString> &label)
{
    return detectAgentBrand(label);
}

void AgentMark::paint(QPainter &painter, const QRectF &area, const std::optional<QString> &label, qreal size,
                      const QPalette &palette)
{
    if (const std::optional<AgentBrand> found = brand(label)) {
        AgentLogo::paint(painter, area, *found, size, palette);
        return;
    }
    Symbols::paint(painter, QStringLiteral("sparkles"), area, fallbackSymbolSize(size),
                   Theme::label(palette, Hierarchy::tertiary));
}

QSize AgentMark::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side};
}

void AgentMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_label, m_size, palette());
}

AgentLogoStrip::AgentLogoStrip(const QList<AgentBrand> &brands, qreal logoSize, QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row keeps its own width instead of being squeezed into the viewport; the part that
    // doesn't fit is what can be scrolled.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);

    auto *row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    // One width for all columns, which is also the limit at which a name is shortened.
    const int width = qCeil(columnWidth(logoSize));
    for (const AgentBrand brand : brands) {
        auto *column = new QWidget(row);
        column->setFixedWidth(width);
        auto *stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(7);
        stack->addWidget(new AgentLogo(brand, logoSize, column), 0, Qt::AlignHCenter);
        auto *name = new TextLabel(Theme::font(TextStyle::caption2), Hierarchy::secondary, column);
        name->setAlignment(Qt::AlignHCenter);
        name->setText(name->fontMetrics().elidedText(displayName(brand), Qt::ElideRight, width));
        // The label may show a shortened name, so the tooltip carries the full one.
        setPlainToolTip(name, displayName(brand));
        stack->addWidget(name);
        layout->addWidget(column, 0, Qt::AlignTop);
    }
    // The scroll area won't resize the row, so the row must take its size here, after the last
    // column is in.
    row->adjustSize();
    setWidget(row);
    row->setAutoFillBackground(false); // setWidget fills it; the strip lies on whatever is behind it
    setFixedHeight(row->sizeHint().height());
}

void AgentLogoStrip::wheelEvent(QWheelEvent *event)
{
    // Without a scroll bar the row still moves: a vertical wheel turns into sideways motion.
    const QPoint delta = event->angleDelta();
    // Sideways motion wins when an event has both. A usual mouse notch of 120 moves the row by 30
    // pixels, and the scroll bar holds the value within its range.
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 4);
    // Accepted even when the row is at its end, so the wheel doesn't pass on to a parent that
    // scrolls.
    event->accept();
}

// A fixed colour, about 217, 119, 87 in 8-bit RGB; unlike the tiles it doesn't follow the palette.
QColor claudeAccent()
{
    return QColor::fromRgbF(0.851f, 0.467f, 0.341f, 1.0f);
}

} // namespace tandro
