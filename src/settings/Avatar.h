// Avatar: the round letter avatar of the signed-in account: the first letter of its e-mail address in white on a
// grey circle shaded from top to bottom; "?" without an address.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tandro {

// The first user-perceived character of `email`, upper-cased ("ada@…" gives "A", "7…" gives "7"); "?" for none or
// an empty address.
QString avatarLetter(const std::optional<QString> &email);

// Main thread. Decoration: the address shows beside it, so screen readers skip it.
class Avatar final : public QWidget
{
    Q_OBJECT

public:
    explicit Avatar(qreal size, QWidget *parent = nullptr);

    void setEmail(const std::optional<QString> &email);
    const QString &letter() const { return m_letter; }

    // Paints a circle of `size` centred in `area` with `letter` on it.
    static void paint(QPainter &painter, const QRectF &area, const QString &letter, qreal size,
                      const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QString m_letter;
};

} // namespace tandro
