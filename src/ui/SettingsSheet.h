// SettingsSheet: the editor sheets of the settings panes: a window-modal dialog of fixed size whose body ends in a
// hairline and a bottom bar padded 14 px: an optional destructive button at the start, then the cancel button and
// the default one at the end. Return presses the default button (only while it is enabled), Escape and Ctrl+W the
// cancel one.
#pragma once

#include <QDialog>
#include <QSize>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace tandro {

class TextLabel;

// Main thread. The sheet does nothing on its own when a button is pressed except Cancel, which rejects it: the
// presenting pane connects the default and destructive buttons to its actions (and closes the sheet itself).
class SettingsSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int BarPadding = 14;

    SettingsSheet(QSize size, QWidget *parent);

    // Opens the sheet window-modal; once it closes, `closed` runs (while `context` lives) and the sheet is let go.
    void present(QObject *context, std::function<void()> closed);

    // Puts `body` above the hairline, taking the height the bar leaves.
    void setBody(QWidget *body);
    QWidget *body() const { return m_body; }

    // A caption in the secondary colour at the start of the bar, taking the room the buttons leave, two lines at
    // most; it hides itself while it has no text.
    TextLabel *addBarMessage();
    TextLabel *barMessage() const { return m_barMessage; }

    // At the start of the bar, in the destructive colour.
    QPushButton *addDestructiveButton(const QString &title);
    // The button Escape and Ctrl+W press; it rejects the sheet. A sheet without one is rejected by those keys.
    QPushButton *setCancelButton(const QString &title);
    // The button Return presses while it is enabled.
    QPushButton *setDefaultButton(const QString &title);

    // The bar itself, for a sheet that puts more than buttons into it (a picker, a progress indicator).
    QHBoxLayout *bar() const { return m_bar; }

    QPushButton *destructiveButton() const { return m_destructiveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *defaultButton() const { return m_defaultButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *makeButton(const QString &title);

    QVBoxLayout *m_column;
    QHBoxLayout *m_bar;
    QWidget *m_body = nullptr;
    QPushButton *m_destructiveButton = nullptr;
    TextLabel *m_barMessage = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_defaultButton = nullptr;
};

} // namespace tandro
