// Layout on change, element children for screen readers, and keyboard focus over the clickable elements.
#include "analytics/ChartWidget.h"

#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace tandro {
namespace {

// Gives a chart clickable and focusable parts without a child widget for each. A chart passes
// setElements a list of rectangles, names and button flags, and mouse, keyboard and accessibility
// code all address that list by index. Clicks, keys and screen reader actions end in
// activateElement, the latter two by way of pressElement. m_focus remembers the current element
// even while the chart lacks the keyboard. The accessible objects store just an index and read the
// list afresh, so they follow changes to it.
class ChartElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ChartElementAccessible(ChartWidget *chart, int index)
        : m_chart(chart)
        , m_index(index)
    {}

    // The list may shrink below this index, and the chart may be destroyed first, which clears the
    // QPointer; either makes the interface invalid.
    bool isValid() const override { return m_chart && m_index < m_chart->elements().size(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_chart ? m_chart->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_chart.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? element().name : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        // Rounds outwards to whole pixels so the element is fully covered: a 3 by 3 rectangle at
        // (1.5, 2.5) becomes 4 by 4 at (1, 2).
        const QRect local = element().rect.toAlignedRect();
        return QRect(m_chart->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        return isValid() && element().isButton ? QAccessible::Button : QAccessible::StaticText;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = element().isButton;
        state.focused = m_chart->focusedElement() == m_index;
        state.invisible = !m_chart->isVisible();
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Only buttons offer the action interface, so plain elements are read as text with nothing
        // to press.
        return type == QAccessible::ActionInterface && isValid() && element().isButton
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid()) {
            m_chart->pressElement(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Requires isValid(); the callers check it first, since at() needs an index within the list.
    const ChartWidget::Element &element() const { return m_chart->elements().at(m_index); }

    QPointer<ChartWidget> m_chart;
    int m_index;
};

// The chart with its elements as children. Child interfaces are made on first ask and live as long as this one.
class ChartAccessible final : public QAccessibleWidget
{
public:
    explicit ChartAccessible(ChartWidget *chart)
        : QAccessibleWidget(chart, QAccessible::Chart)
    {}

    ~ChartAccessible() override
    {
        // The children were registered under these ids and are not QObjects of the chart, so they
        // are deleted here through the registry.
        for (const QAccessible::Id id : std::as_const(m_children)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return int(chart()->elements().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        const auto it = m_children.constFind(index);
        if (it != m_children.constEnd()) {
            // Handing out the same interface for an index keeps its identity stable for the screen
            // reader, even after the element's content changes.
            return QAccessible::accessibleInterface(*it);
        }
        auto *element = new ChartElementAccessible(chart(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(element));
        return element;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) {
                // Interfaces from a longer list stay cached: once 3 elements remain, the one made
                // for index 5 reports -1.
                return it.key() < childCount() ? it.key() : -1;
            }
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Accessibility passes screen coordinates, while element rectangles are in the chart's
        // own. On overlap the first element in the list wins, as it does among buttons for the
        // mouse.
        const QPointF local = chart()->mapFromGlobal(QPoint(x, y));
        const QList<ChartWidget::Element> &elements = chart()->elements();
        for (int i = 0; i < elements.size(); ++i) {
            if (elements[i].rect.contains(local)) {
                return child(i);
            }
        }
        return nullptr;
    }

    QAccessibleInterface *focusChild() const override
    {
        const int focused = chart()->focusedElement();
        return focused >= 0 ? child(focused) : nullptr;
    }

private:
    ChartWidget *chart() const { return static_cast<ChartWidget *>(widget()); }

    mutable QHash<int, QAccessible::Id> m_children;
};

QAccessibleInterface *chartAccessible(const QString &, QObject *object)
{
    if (auto *chart = qobject_cast<ChartWidget *>(object)) {
        return new ChartAccessible(chart);
    }
    // Null tells Qt that this factory does not handle the object, so others can be tried.
    return nullptr;
}

} // namespace

void fillCapsule(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const double radius = std::min(rect.width(), rect.height()) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
}

QPainterPath topRoundedRect(const QRectF &rect, double radius)
{
    // Limits the corners so they neither cross nor reach below the base: radius 4 on a bar 6 wide
    // and 2 high gives min(4, 3, 2) = 2.
    const double r = std::min({radius, rect.width() / 2, rect.height()});
    QPainterPath path;
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + r);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + r, rect.top()));
    path.lineTo(rect.right() - r, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + r));
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

std::optional<QDate> toggledDaySelection(const std::optional<QDate> &selection, QDate clicked)
{
    // Clicking the selected day again clears the selection; another day replaces it.
    if (selection == clicked) {
        return std::nullopt;
    }
    return clicked;
}

ChartWidget::ChartWidget(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static runs its initializer once, so the factory is installed with the
    // first chart and not again.
    static const bool installed = [] {
        QAccessible::installFactory(chartAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void ChartWidget::pressElement(int index)
{
    if (index >= 0 && index < m_elements.size() && m_elements[index].isButton) {
        activateElement(index);
    }
}

int ChartWidget::focusedElement() const
{
    return hasFocus() ? m_focus : -1;
}

int ChartWidget::neighbourElement(int index, int key) const
{
    // Left and Up walk back through the list, the other keys forward, whatever the elements'
    // positions on screen. With buttons at 0 and 2, Right from 0 skips to 2, and Right from 2
    // finds nothing and stays at 2.
    const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1;
    for (int i = index + step; i >= 0 && i < m_elements.size(); i += step) {
        if (m_elements[i].isButton) {
            return i;
        }
    }
    return index;
}

int ChartWidget::initialFocusElement() const
{
    // Searches from the end, so keyboard focus starts on the last button; -1 means there is none.
    for (int i = int(m_elements.size()) - 1; i >= 0; --i) {
        if (m_elements[i].isButton) {
            return i;
        }
    }
    return -1;
}

void ChartWidget::setElements(QList<Element> elements)
{
    if (elements == m_elements) {
        return;
    }
    const bool countChanged = elements.size() != m_elements.size();
    m_elements = std::move(elements);
    // The remembered focus must stay on a button or be -1. The size test comes first because the
    // old index may lie past the end of the new list: focus 5 in a list of 3 falls back to the
    // last button.
    if (m_focus >= m_elements.size() || (m_focus >= 0 && !m_elements[m_focus].isButton)) {
        m_focus = initialFocusElement();
    }
    if (countChanged) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void ChartWidget::refresh()
{
    // Layout runs before the repaint is requested, so the paint works from up-to-date geometry.
    relayout();
    update();
}

void ChartWidget::paintFocusMark(QPainter &painter, const QRectF &rect, double radius) const
{
    QPen pen(Theme::accent(palette()), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen is centred on its path; moving the path out by 1 puts the stroke just outside
    // the element, and the radius grows by 1 to keep the corners parallel.
    painter.drawRoundedRect(rect.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
}

void ChartWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ChartWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        refresh();
    }
}

void ChartWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int i = 0; i < m_elements.size(); ++i) {
        if (m_elements[i].isButton && m_elements[i].rect.contains(event->position())) {
            // The focus is stored before activation so that later arrow keys continue from the
            // clicked element. The loop ends right after, since activation may lead to a new
            // element list.
            m_focus = i;
            activateElement(i);
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void ChartWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_focus >= 0) {
            moveFocus(neighbourElement(m_focus, event->key()));
        }
        // Accepted even when the focus cannot move, so the key does not pass on to a parent
        // widget.
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressElement(m_focus);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ChartWidget::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // A focus that is still within the list is kept, so returning to the chart resumes at the same
    // element.
    if (m_focus < 0 || m_focus >= m_elements.size()) {
        m_focus = initialFocusElement();
    }
    moveFocus(m_focus);
}

void ChartWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // m_focus stays as it is; the repaint lets the mark disappear, because focusedElement() now
    // gives -1.
    update();
}

void ChartWidget::moveFocus(int index)
{
    m_focus = index;
    update();
    // The repaint is requested before this check, but the announcement and signal are limited to a
    // real element in a chart that has the keyboard.
    if (index < 0 || !hasFocus()) {
        return;
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // Names the element as the event's subject; without it the event would speak for the whole
        // chart.
        event.setChild(index);
        QAccessible::updateAccessibility(&event);
    }
    emit focusedElementMoved(index);
}

} // namespace tandro
