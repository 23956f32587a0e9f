// ConfirmationDialog: the question asked before a destructive or sweeping change: a title, a message, the
// destructive action and "Cancel". Return and Escape cancel, so only a deliberate choice destroys anything.
#pragma once

#include <QMessageBox>

namespace tandro {

// Main thread; window-modal over `parent`'s window and deleted once it closes. `confirmed` comes before `finished`
// when the destructive action was chosen; `finished` comes however the dialog ends.
class ConfirmationDialog final : public QMessageBox
{
    Q_OBJECT

public:
    ConfirmationDialog(const QString &title, const QString &message, const QString &destructiveTitle, QWidget *parent);

    QPushButton *destructiveButton() const { return m_destructiveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

signals:
    void confirmed();

private:
    QPushButton *m_destructiveButton;
    QPushButton *m_cancelButton;
};

} // namespace tandro
