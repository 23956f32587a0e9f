// The letter avatar.
#include "settings/Avatar.h"

#include "platform/Text.h"
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tandro {

// Turns an account's e-mail address into one letter and paints it on a shaded circle. The
// constructor starts with "?", setEmail swaps the letter, and paintEvent hands the stored letter
// and size to the static paint, which can also draw with any other painter.
QString avatarLetter(const std::optional<QString> &email)
{
    if (!email || email->isEmpty()) {
        return QStringLiteral("?");
    }
    return stringPrefix(*email, 1).toUpper();
}

Avatar::Avatar(qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_letter(avatarLetter(std::nullopt))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is fixed to the side rounded up to whole pixels, so a size of 28.5 gives a 29 by 29
    // widget and the circle isn't cut off.
    setFixedSize(sizeHint());
}

void Avatar::setEmail(const std::optional<QString> &email)
{
    const QString letter = avatarLetter(email);
    // Another address with the same first letter looks the same, so it causes no repaint.
    if (letter != m_letter) {
        m_letter = letter;
        update();
    }
}

void Avatar::paint(QPainter &painter, const QRectF &area, const QString &letter, qreal size, const QPalette &palette)
{
    const QRectF circle(area.center().x() - size / 2, area.center().y() - size / 2, size, size);
    const QColor gray = Theme::system(SystemColor::gray, palette);
    QLinearGradient shade(circle.topLeft(), circle.bottomLeft());
    shade.setColorAt(0, Theme::withOpacity(gray, 0.65));
    shade.setColorAt(1, gray);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(circle);
    painter.setFont(Theme::systemFont(0.42 * size, QFont::DemiBold));
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, letter);
    painter.restore();
}

QSize Avatar::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_letter, m_size, palette());
}

} // namespace tandro
