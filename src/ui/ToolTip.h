// Tooltips that show text exactly as written. Qt renders a tooltip as rich text when it looks like markup, and
// tooltips carry task titles, project and agent names: a title such as "<b>x</b>" must show as typed.
#pragma once

#include <QString>

namespace tandro {

// `text` escaped inside a paragraph that keeps its spacing, so the tooltip always reads as rich text and every
// character of `text` shows as itself.
QString plainToolTip(const QString &text);

} // namespace tandro
