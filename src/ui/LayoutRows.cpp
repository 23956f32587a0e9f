// Rows placed in and taken out of box layouts.
#include "ui/LayoutRows.h"

#include <QBoxLayout>
#include <QWidget>

namespace tandro {

// Moves a row within a box layout by taking its item out and inserting the widget again, and
// retires a row by unlinking and hiding it before a deferred delete.
void placeRow(QBoxLayout &layout, QWidget *row, int index, Qt::Alignment alignment)
{
    const int at = layout.indexOf(row);
    if (at == index) {
        return;
    }
    if (at >= 0) {
        // takeAt hands over the layout item, which must be deleted here; the widget itself lives
        // on and is inserted again below.
        delete layout.takeAt(at);
    }
    layout.insertWidget(index, row, 0, alignment);
}

void dropRow(QWidget *row)
{
    if (QWidget *parent = row->parentWidget(); parent != nullptr && parent->layout() != nullptr) {
        parent->layout()->removeWidget(row);
    }
    row->hide();
    row->deleteLater();
}

} // namespace tandro
