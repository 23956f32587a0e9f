// The detail's popovers: placement above the anchor and the glass they stand on.
#include "detail/DetailPopover.h"

#include "ui/Appearance.h"
#include "ui/PanelGlass.h"
#include "ui/Theme.h"

#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {
namespace {

constexpr int Gap = 6; // between the anchor and the popover

} // namespace

DetailPopover::DetailPopover(int width, AppearanceSettings &appearance, QWidget *parent, int maximumHeight)
    : Popover(parent)
    , m_appearance(appearance)
    , m_maximumHeight(maximumHeight)
{
    // Solid: a popover is a window of its own, and without a compositor its corners would show black.
    setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void DetailPopover::setContent(QWidget *content, int padding)
{
    if (m_content != nullptr) {
        m_content->deleteLater();
    }
    m_content = content;
    layout()->setContentsMargins(padding, padding, padding, padding);
    layout()->addWidget(content);
}

void DetailPopover::popUp(QWidget *anchor)
{
    layout()->activate();
    // At its own width: content that wraps there (the send editor's time row) takes the lines it needs.
    int height = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (m_maximumHeight > 0) {
        height = std::min(height, m_maximumHeight);
    }
    resize(width(), height);
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 4096, 4096);
    int x = anchorRect.center().x() - width() / 2;
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() - width()));
    int y = anchorRect.top() - Gap - height;
    if (y < available.top()) {
        y = anchorRect.bottom() + Gap;
    }
    open(anchor, QPoint(x, y));
}

void DetailPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    paintPanelGlass(painter, QRectF(rect()), 0,
                    panelGlassLook(m_appearance.glassTransparency(), 1, colorSchemeOf(palette())),
                    palette().color(QPalette::Base));
    painter.setPen(QPen(Theme::separator(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(shape);
}

} // namespace tandro
