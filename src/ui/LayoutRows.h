// LayoutRows: what a list kept row by row in a box layout needs: a row put at its place in the order, and a row
// taken out at once but deleted only once the event that led there is done.
#pragma once

#include <Qt>

class QBoxLayout;
class QWidget;

namespace tandro {

// Puts `row` at place `index` of `layout`, adding it there when the layout does not hold it yet; a row already at
// its place is left alone, so a new order moves only what moved.
void placeRow(QBoxLayout &layout, QWidget *row, int index, Qt::Alignment alignment = {});
// Takes `row` out of its parent's layout and out of sight now, and deletes it later: a click on one of its own
// buttons may be what led here.
void dropRow(QWidget *row);

} // namespace tandro
