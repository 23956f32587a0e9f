// PaletteListView: the palette's scrolling list. It never takes the keyboard (the query field keeps it); it draws
// the highlight behind the highlighted row, sliding it from row to row, and scrolls that row into view with the
// least movement. A click on a row is reported, and moves nothing.
#pragma once

#include <QListView>

namespace tandro {

class PaletteListModel;
class ReduceMotion;
class SpringAnimation;

// Main thread.
class PaletteListView final : public QListView
{
    Q_OBJECT

public:
    static constexpr int RowGap = 1;
    static constexpr int Inset = 6; // around the rows
    static constexpr qreal HighlightRadius = 9;

    // `motion` null: ReduceMotion::shared().
    PaletteListView(PaletteListModel &model, ReduceMotion *motion, QWidget *parent = nullptr);

    // Highlights `row` (none when it is outside the rows), sliding there when `slides`, and scrolls it into view.
    void setHighlightedRow(int row, bool slides);
    int highlightedRow() const { return m_row; }
    // The highlight's rectangle in the viewport as drawn now; empty when no row is highlighted.
    QRectF highlightRect() const;
    // The scroll position the view is heading to.
    int scrollTarget() const;
    // Ends the slide and the scroll where they head.
    void settle();

signals:
    void rowClicked(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void scrollToRow(int row);
    QRectF rowRectAt(double position) const;

    PaletteListModel &m_model;
    int m_row = 0;
    int m_pressed = -1;
    SpringAnimation *m_slide;  // child; the highlight's row position
    SpringAnimation *m_scroll; // child; the scroll bar's value
};

} // namespace tandro
