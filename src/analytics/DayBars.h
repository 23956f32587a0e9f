// DayBars: stacked bars of the last days, the user's part below and the agents' above, with the first day's date
// and "Today" under them. A click on a bar selects its day (the card around lists that day); a click on the
// selected bar clears it. The selection belongs to the card: it is set from outside and changed here only by a
// click, the bars' opacities following it along the standard spring.
#pragma once

#include "analytics/Analytics.h"
#include "analytics/ChartWidget.h"

#include <QDate>
#include <QList>
#include <QRectF>

#include <optional>

namespace tandro {

class SpringAnimation;

struct DayBarsLayout
{
    struct Column
    {
        QDate date;
        QRectF slot; // the click target: the column's whole share of the bar area
        std::optional<QRectF> agents;
        std::optional<QRectF> you;
        bool isYouTopRounded = false; // only with no agents' segment on it
        std::optional<QRectF> empty;  // the 2-point capsule of a day with nothing done
        double opacity = 1;
        QString accessibleName;

        bool operator==(const Column &) const = default;
    };

    double scale = 0; // points per completed task
    QList<Column> columns;
    QRectF baseline;
    QRectF labelLine;
    QString firstLabel;
    QString lastLabel;
};

// The bars in a view `width` wide whose bar area is `height` tall, with the label line `labelHeight` tall 8 below.
// A bar is the selected one when it falls on the selected day; the others are drawn at 0.45.
DayBarsLayout dayBarsLayout(const QList<Analytics::DayBar> &bars, const std::optional<QDate> &selection, double width,
                            double height, double labelHeight);

// Main thread.
class DayBars final : public ChartWidget
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QDate> selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    explicit DayBars(double height = 120, QWidget *parent = nullptr);

    const QList<Analytics::DayBar> &bars() const { return m_bars; }
    void setBars(QList<Analytics::DayBar> bars);

    const std::optional<QDate> &selection() const { return m_selection; }
    void setSelection(const std::optional<QDate> &selection);

    const DayBarsLayout &layout() const { return m_layout; }
    // The opacity column `index` is drawn with now: on its way from the last selection's to the current one.
    double drawnOpacity(int index) const;
    SpringAnimation *fade() const { return m_fade; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void selectionChanged(const std::optional<QDate> &selection);

protected:
    void relayout() override;
    void activateElement(int index) override;
    int initialFocusElement() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    double labelHeight() const;

    double m_height;
    QList<Analytics::DayBar> m_bars;
    std::optional<QDate> m_selection;
    DayBarsLayout m_layout;
    QList<double> m_fromOpacities;
    SpringAnimation *m_fade; // child; 0 to 1 from the old opacities to the new
};

} // namespace tandro
