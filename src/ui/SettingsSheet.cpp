// The editor sheet and its bottom bar.
#include "ui/SettingsSheet.h"

#include "ui/Divider.h"
#include "ui/Shortcut.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandro {

// Lays out a modal dialog as one column of body, hairline and button bar, and routes the keyboard
// to its buttons. The constructor makes the hairline and the bar; the body and the buttons come
// later through the setters, whose insert positions keep the arrangement. Return and Escape end in
// click() on a button, so a key press and a mouse click run the same slots. present() comes last:
// it opens the sheet and deletes it after it finishes.
SettingsSheet::SettingsSheet(QSize size, QWidget *parent)
    : QDialog(parent)
    , m_column(new QVBoxLayout(this))
    , m_bar(new QHBoxLayout())
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(size);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(new Divider(Qt::Horizontal, 1, 0, this));
    m_bar->setContentsMargins(BarPadding, BarPadding, BarPadding, BarPadding);
    m_bar->setSpacing(8);
    // The stretch divides the bar: widgets inserted at index 0 stay at the start, those added
    // after it move to the end.
    m_bar->addStretch(1);
    m_column->addLayout(m_bar);
}

void SettingsSheet::present(QObject *context, std::function<void()> closed)
{
    // Tied to `context`, so `closed` is not called for a presenter that is gone. The sheet is
    // still emitting its signal here, hence deleteLater(). Call present() once per sheet, as each
    // call adds a connection.
    connect(this, &QDialog::finished, context, [this, closed = std::move(closed)] {
        closed();
        deleteLater();
    });
    open();
}

void SettingsSheet::setBody(QWidget *body)
{
    // The old body is deleted at once, which ends the life of pointers taken from body(). The new
    // one must be a different widget and not null.
    if (m_body != nullptr) {
        m_column->removeWidget(m_body);
        delete m_body;
    }
    m_body = body;
    body->setParent(this);
    m_column->insertWidget(0, body, 1);
}

QPushButton *SettingsSheet::makeButton(const QString &title)
{
    auto *button = new QPushButton(title, this);
    // Return belongs to the default button wherever the focus is, as it does on a sheet; a focused button takes
    // Space.
    button->setAutoDefault(false);
    return button;
}

TextLabel *SettingsSheet::addBarMessage()
{
    if (m_barMessage == nullptr) {
        m_barMessage = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, this);
        m_barMessage->setWordWrap(true);
        // Two lines and 2 px to spare: a line spacing of 15 gives 32 px.
        m_barMessage->setMaximumHeight(2 * m_barMessage->fontMetrics().lineSpacing() + 2);
        m_barMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_barMessage->hide();
        m_bar->insertWidget(0, m_barMessage, 1);
    }
    return m_barMessage;
}

QPushButton *SettingsSheet::addDestructiveButton(const QString &title)
{
    m_destructiveButton = makeButton(title);
    QPalette red = m_destructiveButton->palette();
    red.setColor(QPalette::ButtonText, Theme::system(SystemColor::red, red));
    m_destructiveButton->setPalette(red);
    m_bar->insertWidget(0, m_destructiveButton);
    return m_destructiveButton;
}

QPushButton *SettingsSheet::setCancelButton(const QString &title)
{
    if (m_cancelButton == nullptr) {
        // With the stretch and a default button in the bar, count() is 2 and the index 1, between
        // the two.
        m_cancelButton = makeButton(title);
        // After the stretch and before the default button.
        m_bar->insertWidget(m_bar->count() - (m_defaultButton != nullptr ? 1 : 0), m_cancelButton);
        connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    }
    m_cancelButton->setText(title);
    return m_cancelButton;
}

QPushButton *SettingsSheet::setDefaultButton(const QString &title)
{
    if (m_defaultButton == nullptr) {
        m_defaultButton = makeButton(title);
        m_defaultButton->setDefault(true);
        m_bar->addWidget(m_defaultButton);
    }
    m_defaultButton->setText(title);
    return m_defaultButton;
}

void SettingsSheet::keyPressEvent(QKeyEvent *event)
{
    // Enter on the keypad carries KeypadModifier, which must not make it count as a modified key.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_defaultButton != nullptr && m_defaultButton->isVisible() && m_defaultButton->isEnabled()) {
            m_defaultButton->click();
        }
        // Accepted even when no button could be pressed, so that QDialog does not act on Return
        // itself.
        event->accept();
        return;
    }
    // Ctrl+W closes the sheet's window as Escape does.
    if ((plain && event->key() == Qt::Key_Escape) || isCloseWindowKey(event)) {
        // click() does nothing on a disabled button, so disabling Cancel also keeps these keys
        // from closing the sheet.
        if (m_cancelButton != nullptr) {
            m_cancelButton->click();
        } else {
            reject();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tandro
