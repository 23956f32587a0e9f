// Alert texts: an alert says what it is about in its own text, not only in its window title. A desktop that draws
// no title bar on dialogs (GNOME's default) never shows the title, and a screen reader reads the box's text.
#pragma once

class QMessageBox;
class QString;

namespace tandro {

// Main thread. Makes `heading` the box's window title and its text, and `message` the line under it; both plain
// text, never read as markup (a message may hold whatever a failure or a person put in it).
void setAlertTexts(QMessageBox *box, const QString &heading, const QString &message);
// Changes only the line under the heading.
void setAlertMessage(QMessageBox *box, const QString &message);

} // namespace tandro
