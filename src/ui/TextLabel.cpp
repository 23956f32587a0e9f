// A label coloured by its hierarchy level.
#include "ui/TextLabel.h"

#include <QEvent>

namespace tandro {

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

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_applying) {
        applyColor();
    }
}

void TextLabel::applyColor()
{
    // The text colour comes from the surroundings (the parent's palette, else the application's).
    const QPalette surroundings = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    const QColor wanted = Theme::label(surroundings, m_level);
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
