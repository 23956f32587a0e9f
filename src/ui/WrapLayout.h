// WrapLayout: a row of controls, each at the size its text asks for, that goes on to a new line where the next one
// would not fit; each line centred. Where a row of pills and a field would not fit the width a sheet or popover
// gives them, this keeps every text whole rather than squeezing the controls.
#pragma once

#include <QLayout>
#include <QList>

namespace tandro {

// Main thread. Owns its items, as every QLayout does.
class WrapLayout final : public QLayout
{
public:
    // `spacing` between two controls of a line, and between two lines.
    explicit WrapLayout(int spacing, QWidget *parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect`, placing them when `place`; the height taken.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace tandro
