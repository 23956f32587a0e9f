// ShareRow: a named share with a proportional bar: a header line (an optional leading view, the name, an optional
// detail and the count) over a 6-point capsule track filled to the share in the row's colour.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tandro {

// The filled part of a share bar whose track is `width` wide: the fraction clamped to 0…1, and at least a 4-point
// sliver so a zero share still shows its colour.
double shareBarFillWidth(double width, double fraction);

// Main thread. One element for screen readers, named by its texts. `leading` may be null; the row owns it.
class ShareRow final : public QWidget
{
    Q_OBJECT

public:
    ShareRow(QString name, qint64 count, double fraction, QColor color, std::optional<QString> detail = std::nullopt,
             QWidget *leading = nullptr, QWidget *parent = nullptr);

    // The bar's track and fill in the widget.
    QRectF trackRect() const;
    QRectF fillRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double headerHeight() const;

    QString m_name;
    qint64 m_count;
    double m_fraction;
    QColor m_color;
    std::optional<QString> m_detail;
    QWidget *m_leading; // child, may be null
};

} // namespace tandro
