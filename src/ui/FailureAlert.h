// FailureAlert: the one-button alert of the settings panes and sheets, bound to a failure text the view keeps: it
// opens while the text is set, shows it as it stands, and closing it ("OK", Escape or the window's close) clears
// the text, so it never comes back by itself.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace tandro {

// Main thread; owned by the view it alerts over. The alert is window-modal over `window`'s window.
class FailureAlert final : public QObject
{
    Q_OBJECT

public:
    // `title` names what failed ("Couldn't delete the account"); `clear` sets the bound text to none.
    FailureAlert(QString title, QWidget *window, std::function<void()> clear);
    ~FailureAlert() override;

    // Follows the bound text: opens the alert for a text, updates an open one, closes it for none.
    void follow(const std::optional<QString> &message);

    // The open alert, or null.
    QMessageBox *box() const { return m_box; }

private:
    void closed();

    QString m_title;
    QPointer<QWidget> m_window;
    std::function<void()> m_clear;
    QPointer<QMessageBox> m_box;
};

} // namespace tandro
