// Divider: a one-pixel hairline in the separator colour at a given opacity, across (horizontal) or up and down
// (vertical), drawn from the palette it sits in.
#pragma once

#include <QWidget>

namespace tandro {

// Main thread.
class Divider final : public QWidget
{
    Q_OBJECT

public:
    // `length` 0: it stretches along its orientation.
    Divider(Qt::Orientation orientation, double opacity, int length = 0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};

} // namespace tandro
