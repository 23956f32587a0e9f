// PropertyColumn: the property rows of the detail's right column. Status, Priority and Due unfold their choices
// under the row (one at a time, closing 0.18 s after a choice): they fade in moving down from under the row, the
// rows below making room along the same spring, and the chosen choice's fill slides to a new choice. Project,
// Remind, Repeat and Blocked by open a menu built when it opens. The widgets only draw PropertyRows' values and run
// the chosen write.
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

class ChoiceHighlight;
class DetailViewState;
class FieldOptionRow;
class OptionRow;
class ReduceMotion;
class Spring;
class SpringValue;
class TransitionBox;

// Draws one row: glyph, label, dot, value and chevron over the hover fill; `hoverLayer` is the fill's opacity,
// `turn` how far the chevron has turned over (0 … 1, while the picker opens).
void paintPropertyRow(QPainter &painter, const QRectF &bounds, const PropertyRowValue &row, double hoverLayer,
                      double turn, const QPalette &palette);
// Draws a status, priority or symbol glyph centred in `area`.
void paintPropertyIcon(QPainter &painter, const QRectF &area, const PropertyIcon &icon, const QPalette &palette);

// The hover fill's opacity of a row: the pointer over it, or its picker open.
inline constexpr double PropertyRowHoverOpacity = 0.45;

// A row that unfolds a picker. Main thread. The hover fill follows the pointer along the quick spring; opening and
// closing its picker turns the chevron and holds the fill along the spring the change came with.
class PropertyRowButton final : public SoftButton
{
    Q_OBJECT

public:
    static constexpr QSize RowSize{224, 36};

    explicit PropertyRowButton(QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    // `spring` null: at once.
    void setRow(const PropertyRowValue &row, const Spring *spring = nullptr);
    const PropertyRowValue &row() const { return m_row; }
    QSize sizeHint() const override { return RowSize; }
    // The hover fill's opacity and the chevron's turn drawn now.
    double shownHoverLayer() const;
    double shownTurn() const;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double hoverTarget() const;

    PropertyRowValue m_row;
    bool m_hovered = false;
    SpringValue *m_hover; // child
    SpringValue *m_turn;  // child
};

// A row that opens a menu at once when pressed. Main thread. The hover fill follows the pointer along the quick
// spring.
class PropertyMenuButton final : public QToolButton
{
    Q_OBJECT

public:
    PropertyMenuButton(std::function<QList<PropertyMenuEntry>()> entries, Store *store, QWidget *parent = nullptr,
                       ReduceMotion *motion = nullptr);
    void setRow(const PropertyRowValue &row);
    const PropertyRowValue &row() const { return m_row; }
    QSize sizeHint() const override { return PropertyRowButton::RowSize; }
    // The hover fill's opacity drawn now.
    double shownHoverLayer() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void fillMenu();

    PropertyRowValue m_row;
    std::function<QList<PropertyMenuEntry>()> m_entries;
    QPointer<Store> m_store;
    QMenu *m_menu;        // child
    SpringValue *m_hover; // child
};

// The whole column. Main thread; follows the state's task and open picker, animating what changes inside a spring
// (the Store's animation hook: a picker toggled or a choice made).
class PropertyColumn final : public QWidget
{
    Q_OBJECT

public:
    // `motion` null: ReduceMotion::shared().
    explicit PropertyColumn(DetailViewState &state, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    ~PropertyColumn() override;

    PropertyRowButton *pickerButton(PropertyPicker picker) const;
    PropertyMenuButton *menuButton(int index) const
    {
        return m_menus.value(index);
    } // Project, Remind, Repeat, Blocked by
    // The options of the open picker, in order (none while closed).
    QList<OptionRow *> options() const;
    QDateEdit *dateField() const { return m_dateField; }
    QWidget *pickDateRow() const;
    // The box a picker's choices come and go in (still there, folding away, for a moment after it closed), and the
    // fill behind its chosen choice.
    TransitionBox *optionsBox(PropertyPicker picker) const;
    ChoiceHighlight *highlight(PropertyPicker picker) const;

private:
    void refresh(const Spring *spring);
    void refreshRows(const Spring *spring);
    void refreshChoices(const Spring *spring);
    void openPickerChanged();
    void fillOptions(PropertyPicker picker);
    void choose(const PropertyWrite &choose);
    QWidget *listOf(PropertyPicker picker) const;
    FieldOptionRow *makeDateRow(const TaskItem &task);

    DetailViewState &m_state;
    ReduceMotion *m_motion;
    PropertyRowButton *m_buttons[3];
    TransitionBox *m_options[3];
    ChoiceHighlight *m_highlights[3];
    QList<PropertyMenuButton *> m_menus;
    QDateEdit *m_dateField = nullptr;
    FieldOptionRow *m_dateRow = nullptr;
    QLabel *m_dateCheck = nullptr;
    // The closes that follow choices; they wait on the Store's clock, so they must not outlive the column.
    QList<TaskHandle> m_closes;
};

} // namespace tandro
