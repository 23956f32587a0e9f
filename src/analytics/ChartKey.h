// ChartKey: a legend entry: a 9-point swatch, a name in the secondary shade and a value in the primary shade.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace tandro {

// Main thread. One element for screen readers that reads its name and value.
class ChartKey final : public QWidget
{
    Q_OBJECT

public:
    ChartKey(QColor color, QString name, QString value, QWidget *parent = nullptr);

    void setValue(const QString &value);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QString m_name;
    QString m_value;
};

} // namespace tandro
