// The heading and message of an alert.
#include "ui/Alert.h"

#include <QLabel>
#include <QMessageBox>

namespace tandro {

void setAlertTexts(QMessageBox *box, const QString &heading, const QString &message)
{
    box->setWindowTitle(heading);
    box->setTextFormat(Qt::PlainText);
    box->setText(heading);
    setAlertMessage(box, message);
}

void setAlertMessage(QMessageBox *box, const QString &message)
{
    box->setInformativeText(message);
    // The box's format covers its text only; the informative label guesses unless told.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
}

} // namespace tandro
