// Tooltips that show text exactly as written and reach screen readers as that same plain text. Qt renders a tooltip
// as rich text when it looks like markup, and tooltips carry task titles, project and agent names: a title such as
// "<b>x</b>" must show as typed. Qt also hands a widget's tooltip to screen readers as its description, so a widget
// keeps its tooltip as plain text and the markup that shows it as written is made only while it shows.
#pragma once

#include <QString>

class QWidget;

namespace tandro {

// `text` escaped inside a paragraph that keeps its spacing, so the tooltip always reads as rich text and every
// character of `text` shows as itself. For views that show tooltips themselves (an item model's tooltip role, a
// delegate's help event), which screen readers never read; a widget's own tooltip goes through setPlainToolTip.
QString plainToolTip(const QString &text);

// Gives `widget` the tooltip `text`, kept as the plain text it is (what a screen reader hears as the widget's
// description unless it has one of its own) and shown exactly as written. An empty text takes the tooltip away.
// Main thread.
void setPlainToolTip(QWidget *widget, const QString &text);

} // namespace tandro
