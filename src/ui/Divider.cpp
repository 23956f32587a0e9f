// The hairline divider.
#include "ui/Divider.h"

#include "ui/Theme.h"

#include <QPainter>

namespace tandro {

// Fixes the widget at one pixel thick, and along its length only when that is above zero; painting
// then fills the whole rectangle with the separator colour.
Divider::Divider(Qt::Orientation orientation, double opacity, int length, QWidget *parent)
    : QWidget(parent)
    , m_opacity(opacity)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        if (length > 0) {
            setFixedWidth(length);
        }
    } else {
        setFixedWidth(1);
        if (length > 0) {
            setFixedHeight(length);
        }
    }
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The palette is read at each paint, so no colour is kept that could go stale.
    painter.fillRect(rect(), Theme::withOpacity(Theme::separator(palette()), m_opacity));
}

} // namespace tandro
