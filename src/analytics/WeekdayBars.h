// WeekdayBars: completions per weekday as seven columns, each a count label (shown only on the top days), a bar and
// the weekday's letter.
#pragma once

#include "analytics/Analytics.h"
#include "analytics/ChartWidget.h"

#include <QList>
#include <QRectF>

namespace tandro {

struct WeekdayBarsLayout
{
    struct Column
    {
        QRectF slot;
        QRectF countRect;
        QString countText; // the count on every day that ties for the top, else one space
        QRectF bar;
        bool isFilled = false; // the user's colour from one completion on, else the quaternary shade
        QRectF letterRect;
        QString letter;
        QString accessibleName;

        bool operator==(const Column &) const = default;
    };

    // The bars are scaled to `height` less the letter row; the count above the tallest bar needs this much more room
    // above that height, and the view is that much taller so the top days' numbers are never cut off.
    double headroom = 0;
    QList<Column> columns;
};

// The room the top days' counts take above `height` with a count row `countHeight` and a letter row `letterHeight`.
double weekdayBarsHeadroom(double countHeight, double letterHeight);
// The columns in a view `width` wide and `height` plus the headroom tall, the count row `countHeight` and the letter
// row `letterHeight` tall.
WeekdayBarsLayout weekdayBarsLayout(const QList<Analytics::WeekdayShare> &days, double width, double height,
                                    double countHeight, double letterHeight);

// Main thread. Each column is one element for screen readers: "<letter>: <count> done".
class WeekdayBars final : public ChartWidget
{
    Q_OBJECT

public:
    explicit WeekdayBars(double height = 110, QWidget *parent = nullptr);

    void setDays(QList<Analytics::WeekdayShare> days);
    const WeekdayBarsLayout &layout() const { return m_layout; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void relayout() override;
    void activateElement(int) override {}
    void paintEvent(QPaintEvent *event) override;

private:
    double m_height;
    QList<Analytics::WeekdayShare> m_days;
    WeekdayBarsLayout m_layout;
};

} // namespace tandro
