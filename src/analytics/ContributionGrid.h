// ContributionGrid: the heat map of completed tasks: a column per week, a row per weekday, each past day a square in
// its heat colour, month names above, Monday, Wednesday and Friday beside the rows and a legend from "Less" to
// "More" below. The squares scroll sideways and open at the newest end each time the grid's window shows it. A click on
// a day selects it; a click on the selected day clears it. The selection belongs to the card around the grid.
#pragma once

#include "analytics/Analytics.h"
#include "analytics/ChartWidget.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <optional>

class QScrollArea;

namespace tandro {

class SpringAnimation;

struct ContributionGridLayout
{
    // A past day's square; a future day or a missing one has none and stays transparent.
    struct Square
    {
        QDate date;
        int week = 0;
        int row = 0;
        QRectF rect;
        int level = 0;
        bool isSelected = false;
        QString accessibleName;

        bool operator==(const Square &) const = default;
    };

    struct MonthLabel
    {
        QRectF rect; // at its week's slot, as wide as the name: a long name runs over the next slots
        QString text;

        bool operator==(const MonthLabel &) const = default;
    };

    QList<Square> squares;
    QList<MonthLabel> months;
    QSizeF contentSize;
};

// The squares and month names of `weeks` with squares `cell` wide, `gap` apart, under a month row `monthRow` tall.
ContributionGridLayout contributionGridLayout(const QList<Analytics::Week> &weeks,
                                              const std::optional<QDate> &selection, double cell, double gap,
                                              double monthRow, const QFontMetricsF &monthMetrics);
// The seven row labels for a calendar whose weeks begin on `firstWeekday` (Sunday = 1): the short names of Monday,
// Wednesday and Friday on their rows, empty texts on the others.
QStringList weekdayRowLabels(int firstWeekday, const QStringList &shortWeekdaySymbols);
// "Nothing on …", "1 task on …" or "<count> tasks on …" with the full weekday, month and day.
QString contributionSquareLabel(const Analytics::Day &day);

// The painted squares inside the grid's scrolling area; it takes focus for the keyboard. Main thread.
class ContributionGridCanvas final : public ChartWidget
{
    Q_OBJECT

public:
    ContributionGridCanvas(double cell, double gap, double monthRow, QWidget *parent = nullptr);

    void setWeeks(QList<Analytics::Week> weeks);
    const std::optional<QDate> &selection() const { return m_selection; }
    void setSelection(const std::optional<QDate> &selection);
    const ContributionGridLayout &layout() const { return m_layout; }
    // The outline's opacity now: it fades in along the standard spring when the selection moves.
    double outlineOpacity() const;
    SpringAnimation *outlineFade() const { return m_outlineFade; }

    QSize sizeHint() const override;

signals:
    void selectionChanged(const std::optional<QDate> &selection);
    void painted();

protected:
    void relayout() override;
    void activateElement(int index) override;
    int neighbourElement(int index, int key) const override;
    int initialFocusElement() const override;
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cell;
    double m_gap;
    double m_monthRow;
    QList<Analytics::Week> m_weeks;
    std::optional<QDate> m_selection;
    ContributionGridLayout m_layout;
    QHash<int, int> m_squareAt;     // week * 8 + row -> index of its square
    SpringAnimation *m_outlineFade; // child
};

// Main thread.
class ContributionGrid final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(std::optional<QDate> selection READ selection WRITE setSelection NOTIFY selectionChanged)

public:
    explicit ContributionGrid(double cell = 11, double gap = 3, double monthRow = 13, QWidget *parent = nullptr);

    void setWeeks(QList<Analytics::Week> weeks);
    // The first weekday and short weekday names of the row labels; the user's current calendar until set.
    void setCalendar(const AnalyticsCalendar &calendar);

    const std::optional<QDate> &selection() const;
    void setSelection(const std::optional<QDate> &selection);

    ContributionGridCanvas *canvas() const { return m_canvas; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    const QStringList &rowLabels() const { return m_rowLabels; }

signals:
    void selectionChanged(const std::optional<QDate> &selection);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scrollToEnd();
    double legendHeight() const;

    double m_cell;
    double m_gap;
    double m_monthRow;
    QStringList m_rowLabels;
    QScrollArea *m_scrollArea;          // child
    ContributionGridCanvas *m_canvas;   // inside the scroll area
    bool m_opensAtEnd = true;           // not on screen since the window showed it last
    bool m_scrollsToEndOnPaint = false; // set on show, cleared once the squares have been painted in place
};

} // namespace tandro
