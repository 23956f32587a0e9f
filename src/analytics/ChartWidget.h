// ChartWidget: the base of the painted charts. It lays itself out again when its size, font or palette changes,
// tells screen readers about the elements it draws (a day's column, a heat-map square) as children of its own, and
// lets the keyboard reach the clickable ones: arrow keys move a focus mark, Space or Return clicks it.
#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace tandro {

// A capsule (a rounded rectangle whose corner radius is half its shorter side) filled with `color`.
void fillCapsule(QPainter &painter, const QRectF &rect, const QColor &color);
// A bar's outline: the top corners rounded by `radius`, the bottom ones square.
QPainterPath topRoundedRect(const QRectF &rect, double radius);

// A click on an item of a chart selection: the item's day, or nothing when that day was the selected one.
std::optional<QDate> toggledDaySelection(const std::optional<QDate> &selection, QDate clicked);

// Main thread.
class ChartWidget : public QWidget
{
    Q_OBJECT

public:
    // One drawn thing a screen reader sees: its rectangle in the widget, its name, and whether it is clicked.
    struct Element
    {
        QRectF rect;
        QString name;
        bool isButton = false;

        bool operator==(const Element &) const = default;
    };

    explicit ChartWidget(QWidget *parent = nullptr);

    const QList<Element> &elements() const { return m_elements; }
    // Clicks a button element, as a mouse click on it would; anything else does nothing.
    void pressElement(int index);
    // The element the keyboard is on while the chart has focus, else -1.
    int focusedElement() const;

signals:
    // The keyboard moved to an element, so a scrolling parent can bring it into view.
    void focusedElementMoved(int index);

protected:
    // Computes the layout for the current size, palette and inputs, and sets the elements; then the widget repaints.
    virtual void relayout() = 0;
    virtual void activateElement(int index) = 0;
    // The element an arrow key moves to from `index`: by default the previous or next button element.
    virtual int neighbourElement(int index, int key) const;
    // Where the keyboard starts when the chart takes focus: by default the last button element.
    virtual int initialFocusElement() const;

    void setElements(QList<Element> elements);
    // Calls relayout() and repaints.
    void refresh();
    // The focus mark, for subclasses that draw it: `rect` outlined in the palette's accent.
    void paintFocusMark(QPainter &painter, const QRectF &rect, double radius) const;

    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void moveFocus(int index);

    QList<Element> m_elements;
    int m_focus = -1;
};

} // namespace tandro
