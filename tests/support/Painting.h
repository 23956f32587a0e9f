// What a view paints, for the tests that look at it: the widgets Qt would paint outside an effect around them.
#pragma once

#include <QStringList>

class QWidget;

namespace tandro::test {

// The widgets shown inside `layer` that Qt takes for opaque (a fill of their own in an opaque colour, or painting
// every pixel themselves): Qt paints those straight onto the window, outside any effect `layer` is drawn through, so
// they neither fade nor move with it. Each named by its class, and its object name when it has one.
QStringList opaqueWidgetsIn(const QWidget *layer);

} // namespace tandro::test
