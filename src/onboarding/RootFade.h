// RootFade: the picture of the main panel's page left behind, laid over the new page and faded out along the slow
// spring, so a change of the user's phase reads as a cross-fade while the new page already takes the keyboard and
// the pointer.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// Main thread. Shows only while it fades: at the end, when motion is reduced, and when it or its window hides, it
// drops the picture and hides, so nothing runs while nothing changes.
class RootFade final : public QWidget
{
    Q_OBJECT

public:
    // `motion` null: ReduceMotion::shared().
    explicit RootFade(QWidget *parent, ReduceMotion *motion = nullptr);

    // Covers the parent with `picture` and fades it out; a fade under way is replaced.
    void start(const QPixmap &picture);
    bool isRunning() const;
    // How much of the picture shows, 1 … 0.
    double opacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void stepped();

    SpringAnimation *m_opacity; // child
    QPixmap m_picture;
};

} // namespace tandro
