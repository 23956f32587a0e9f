// The alert bound to a failure text.
#include "ui/FailureAlert.h"

#include "ui/Alert.h"

#include <QMessageBox>
#include <QPushButton>

namespace tandro {

// Keeps at most one message box in step with an optional failure text. A text creates the box or
// updates the open one, and no text takes it down silently; when the user closes it, closed()
// drops the box and runs the clear callback.
FailureAlert::FailureAlert(QString title, QWidget *window, std::function<void()> clear)
    : QObject(window)
    , m_title(std::move(title))
    , m_window(window)
    , m_clear(std::move(clear))
{}

FailureAlert::~FailureAlert()
{
    if (m_box) {
        m_box->disconnect(this);
        m_box->deleteLater();
    }
}

void FailureAlert::follow(const std::optional<QString> &message)
{
    if (!message) {
        if (m_box) {
            // Cleared from elsewhere: the alert goes without clearing again.
            QMessageBox *box = m_box;
            // The pointer is emptied and the signals are cut before close(), which would otherwise
            // emit finished and run the clear callback.
            m_box = nullptr;
            box->disconnect(this);
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (!m_box) {
        m_box = new QMessageBox(m_window ? m_window->window() : nullptr);
        m_box->setIcon(QMessageBox::Warning);
        setAlertTexts(m_box, m_title, *message);
        QPushButton *ok = m_box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        m_box->setDefaultButton(ok);
        m_box->setEscapeButton(ok);
        m_box->setWindowModality(Qt::WindowModal);
        connect(m_box, &QMessageBox::finished, this, &FailureAlert::closed);
    }
    setAlertMessage(m_box, *message);
    if (!m_box->isVisible()) {
        m_box->open();
    }
}

void FailureAlert::closed()
{
    if (m_box) {
        // Deleted later, since the box is still emitting finished here. The pointer is emptied
        // before the callback, so a follow() made from it finds no box to close.
        m_box->deleteLater();
        m_box = nullptr;
    }
    if (m_clear) {
        m_clear();
    }
}

} // namespace tandro
