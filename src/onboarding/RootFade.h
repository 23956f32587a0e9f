// RootFade: the picture of the main panel's page left behind, laid over the new page and faded out along the slow
// spring, so a change of the user's phase reads as a cross-fade while the new page already takes the keyboard and
// the pointer. A fade is no movement, so it runs under reduced motion too.
#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace tandro {

// Main thread. Shows only while it fades: at the end, and when it or its window hides, it drops the picture, stops
// and hides, so nothing runs while nothing changes.
class RootFade final : public QWidget
{
    Q_OBJECT

public:
    explicit RootFade(QWidget *parent);

    // Covers the parent with `picture` and fades it out; a fade under way is replaced. Nothing shows while the
    // parent is off screen.
    void start(const QPixmap &picture);
    bool isRunning() const;
    // How much of the picture shows, 1 … 0.
    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void finish();

    QVariantAnimation *m_opacity; // child
    QPixmap m_picture;
};

} // namespace tandro
