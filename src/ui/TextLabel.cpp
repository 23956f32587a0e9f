// A label coloured by its hierarchy level.
#include "ui/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace tandro {

// Keeps a label's colour, shortening and wrapped height in step with its surroundings. The
// constructor, the level and tint setters and palette changes all lead to applyColor, which
// derives the colour afresh from the parent's palette. With an elide mode set, paintEvent draws
// shownText itself instead of leaving the text to QLabel. Wrapped heights go through a small cache
// that heightForWidth fills.
TextLabel::TextLabel(const QFont &font, Hierarchy level, QWidget *parent)
    : QLabel(parent)
    , m_level(level)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    // Inside an item view a child would take the view's text role; the label draws with its own.
    setForegroundRole(QPalette::WindowText);
    applyColor();
}

void TextLabel::setLevel(Hierarchy level)
{
    if (level != m_level) {
        m_level = level;
        applyColor();
    }
}

void TextLabel::setTint(std::optional<SystemColor> tint)
{
    if (tint != m_tint) {
        m_tint = tint;
        applyColor();
    }
}

void TextLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_elideMode) {
        return;
    }
    m_elideMode = mode;
    // Shortening works on a single line, so wrapping is switched off; going back to ElideNone does
    // not switch it on again.
    if (mode != Qt::ElideNone) {
        setWordWrap(false);
    }
    updateGeometry();
    update();
}

QString TextLabel::shownText() const
{
    if (m_elideMode == Qt::ElideNone) {
        return text();
    }
    // Subtracts the same margins as paintEvent, so the text is shortened to the width it is drawn
    // in.
    return fontMetrics().elidedText(text(), m_elideMode, contentsRect().width() - 2 * margin());
}

QSize TextLabel::minimumSizeHint() const
{
    const QSize own = QLabel::minimumSizeHint();
    if (m_elideMode == Qt::ElideNone) {
        return own;
    }
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2 * margin(), own.height()};
}

int TextLabel::heightForWidth(int width) const
{
    if (!wordWrap()) {
        return QLabel::heightForWidth(width);
    }
    const QString shown = text();
    // Stands for all the spacing that affects the height; it is compared as a key and not used for
    // layout. Text and font are compared too, so a change to them needs no clearing of the cache.
    const QMargins margins = contentsMargins() + QMargins(margin() + indent(), margin(), margin(), margin());
    for (const Height &known : m_heights) {
        if (known.width == width && known.margins == margins && known.text == shown && known.font == font()) {
            return known.height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    m_heights[size_t(m_nextHeight)] = {width, shown, font(), margins, height};
    // Goes round the four slots and overwrites the oldest entry. Unused slots have width -1, which
    // no real width matches.
    m_nextHeight = (m_nextHeight + 1) % int(m_heights.size());
    return height;
}

void TextLabel::paintEvent(QPaintEvent *event)
{
    if (m_elideMode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // setPalette in applyColor sends this same event before it returns; the flag keeps that from
    // starting applyColor again.
    if (event->type() == QEvent::PaletteChange && !m_applying) {
        applyColor();
    }
}

void TextLabel::applyColor()
{
    // The text colour comes from the surroundings (the parent's palette, else the application's).
    const QPalette surroundings = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    const QColor wanted = m_tint ? Theme::system(*m_tint, surroundings) : Theme::label(surroundings, m_level);
    if (palette().color(QPalette::WindowText) == wanted) {
        return;
    }
    m_applying = true;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, wanted);
    setPalette(own);
    m_applying = false;
}

} // namespace tandro
