// KeyHint: a keyboard-shortcut hint: an optional label in the secondary style, then the keys on a softly filled
// and outlined key cap, in the caption font at medium weight.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace tandro {

// Main thread. The static functions serve painted rows and bars; the widget serves layouts.
class KeyHint final : public QWidget
{
    Q_OBJECT

public:
    KeyHint(QString keys, std::optional<QString> label = std::nullopt, QWidget *parent = nullptr);

    static QFont font();
    // The hint's size: label, 5 apart, and the cap (keys padded 6 left and right, 2.5 above and below).
    static QSizeF size(const QString &keys, const std::optional<QString> &label);
    // The key cap's rectangle inside a hint whose top left corner is at (0, 0).
    static QRectF capRect(const QString &keys, const std::optional<QString> &label);
    // The hint with its top left corner at `origin`.
    static void paint(QPainter &painter, const QPointF &origin, const QString &keys,
                      const std::optional<QString> &label, const QPalette &palette);

    const QString &keys() const { return m_keys; }
    const std::optional<QString> &label() const { return m_label; }
    void setHint(QString keys, std::optional<QString> label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_keys;
    std::optional<QString> m_label;
};

} // namespace tandro
