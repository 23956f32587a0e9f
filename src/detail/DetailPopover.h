// DetailPopover: a small window over the detail pane tied to one control (the send times, a send's editor): a
// frameless popup on solid glass that stands above its anchor, closes on Esc or a click outside, and says so.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tandro {

class AppearanceSettings;

// Main thread. Not deleted when it closes; its owner keeps or drops it.
class DetailPopover final : public QWidget
{
    Q_OBJECT

public:
    // `width` is fixed; the height follows the content up to `maximumHeight` (0: no limit).
    DetailPopover(int width, AppearanceSettings &appearance, QWidget *parent, int maximumHeight = 0);

    // The content, padded by `padding` on every side.
    void setContent(QWidget *content, int padding);
    QWidget *content() const { return m_content; }
    // Shows it above `anchor`, centred on it and kept on the anchor's screen; below it when there is no room above.
    void popUp(QWidget *anchor);

signals:
    // Hidden, by its owner or by the desktop (Esc, a click outside).
    void dismissed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AppearanceSettings &m_appearance;
    int m_maximumHeight;
    QPointer<QWidget> m_content;
};

} // namespace tandro
