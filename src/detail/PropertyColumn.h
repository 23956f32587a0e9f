// PropertyColumn: the property rows of the detail's right column. Status, Priority and Due unfold their choices
// under the row (one at a time, closing 0.18 s after a choice); Project, Remind, Repeat and Blocked by open a menu
// built when it opens. The widgets only draw PropertyRows' values and run the chosen write.
#pragma once

#include "detail/PropertyRows.h"
#include "ui/SoftButtonStyle.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QDateEdit;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace tandro {

class MacDetailState;
class OptionRow;

// Draws one row: glyph, label, dot, value and chevron over the hover fill.
void paintPropertyRow(QPainter &painter, const QRectF &bounds, const PropertyRowValue &row, bool isHovered,
                      const QPalette &palette);
// Draws a status, priority or symbol glyph centred in `area`.
void paintPropertyIcon(QPainter &painter, const QRectF &area, const PropertyIcon &icon, const QPalette &palette);

// A row that unfolds a picker. Main thread.
class PropertyRowButton final : public SoftButton
{
    Q_OBJECT

public:
    static constexpr QSize RowSize{224, 36};

    explicit PropertyRowButton(QWidget *parent = nullptr);
    void setRow(const PropertyRowValue &row);
    const PropertyRowValue &row() const { return m_row; }
    QSize sizeHint() const override { return RowSize; }

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    PropertyRowValue m_row;
    bool m_hovered = false;
};

// A row that opens a menu at once when pressed. Main thread.
class PropertyMenuButton final : public QToolButton
{
    Q_OBJECT

public:
    PropertyMenuButton(std::function<QList<PropertyMenuEntry>()> entries, Store *store, QWidget *parent = nullptr);
    void setRow(const PropertyRowValue &row);
    const PropertyRowValue &row() const { return m_row; }
    QSize sizeHint() const override { return PropertyRowButton::RowSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void fillMenu();

    PropertyRowValue m_row;
    std::function<QList<PropertyMenuEntry>()> m_entries;
    QPointer<Store> m_store;
    QMenu *m_menu; // child
};

// The whole column. Main thread; follows the state's task and open picker.
class PropertyColumn final : public QWidget
{
    Q_OBJECT

public:
    explicit PropertyColumn(MacDetailState &state, QWidget *parent = nullptr);

    PropertyRowButton *pickerButton(PropertyPicker picker) const;
    PropertyMenuButton *menuButton(int index) const
    {
        return m_menus.value(index);
    } // Project, Remind, Repeat, Blocked by
    // The options of the open picker, in order (none while closed).
    QList<OptionRow *> options() const;
    QDateEdit *dateField() const { return m_dateField; }
    QWidget *pickDateRow() const { return m_dateRow; }

private:
    void refresh();
    void rebuildOptions();
    QWidget *optionsOf(PropertyPicker picker) const;
    QWidget *makeDateRow(const TaskItem &task);

    MacDetailState &m_state;
    PropertyRowButton *m_buttons[3];
    QWidget *m_options[3];
    QList<PropertyMenuButton *> m_menus;
    QDateEdit *m_dateField = nullptr;
    QWidget *m_dateRow = nullptr;
    QLabel *m_dateCheck = nullptr;
};

} // namespace tandro
