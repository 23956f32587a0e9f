// DetailPopover: a small window over the detail pane tied to one control (the run's timeline, the send times, a
// send's editor): a popover (ui/Popover: its window, focus and closing rules) on solid glass that stands above its
// anchor.
#pragma once

#include "ui/Popover.h"

#include <QPointer>

namespace tandro {

class AppearanceSettings;

// Main thread. Not deleted when it closes; its owner keeps or drops it.
class DetailPopover final : public Popover
{
    Q_OBJECT

public:
    // `width` is fixed; the height follows the content up to `maximumHeight` (0: no limit).
    DetailPopover(int width, AppearanceSettings &appearance, QWidget *parent, int maximumHeight = 0);

    // The content, padded by `padding` on every side.
    void setContent(QWidget *content, int padding);
    QWidget *content() const { return m_content; }
    // Shows it above `anchor`, centred on it and kept on the anchor's screen; below it when there is no room above.
    // The anchor gets the focus back when it closes. Called while it shows, it only follows its content's height.
    void popUp(QWidget *anchor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppearanceSettings &m_appearance;
    int m_maximumHeight;
    QPointer<QWidget> m_content;
};

} // namespace tandro
