// The confirmation before a destructive change.
#include "ui/ConfirmationDialog.h"

#include "ui/Alert.h"
#include "ui/Theme.h"

#include <QPushButton>

namespace tandro {

// Builds a warning box whose cancel button answers both Return and Escape, and reports the
// destructive choice through its own signal. The box deletes itself on closing, so it must be
// created with new and not be used afterwards.
ConfirmationDialog::ConfirmationDialog(const QString &title, const QString &message, const QString &destructiveTitle,
                                       QWidget *parent)
    : QMessageBox(parent != nullptr ? parent->window() : nullptr)
    , m_destructiveButton(addButton(destructiveTitle, QMessageBox::DestructiveRole))
    , m_cancelButton(addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setIcon(QMessageBox::Warning);
    setAlertTexts(this, title, message);
    // Starts from the button's own palette, so only the text colour changes.
    QPalette red = m_destructiveButton->palette();
    red.setColor(QPalette::ButtonText, Theme::system(SystemColor::red, red));
    m_destructiveButton->setPalette(red);
    setDefaultButton(m_cancelButton);
    setEscapeButton(m_cancelButton);
    setWindowModality(Qt::WindowModal);
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        // Cancel and Escape emit nothing here; callers see them only through finished.
        if (button == m_destructiveButton) {
            emit confirmed();
        }
    });
}

} // namespace tandro
