// Timing a widget benchmark to the frame a person would see: a watch on a widget's paints, and a busy wait for a
// condition such as that paint (the event loop is run without sleeping, so the wait adds no wake-up delay).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tandro::bench {

// Notes each paint of a widget, or of any widget inside it as it stands when the watch starts.
class PaintWatch final : public QObject
{
public:
    enum class Scope { widget, withChildren };

    explicit PaintWatch(QWidget *widget, Scope scope = Scope::widget)
    {
        widget->installEventFilter(this);
        if (scope == Scope::withChildren) {
            for (QWidget *child : widget->findChildren<QWidget *>()) {
                child->installEventFilter(this);
            }
        }
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

// Runs events until `done` holds; false after two seconds.
inline bool until(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 2000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Runs events until `watch` saw a paint; false after two seconds.
inline bool untilPainted(const PaintWatch &watch)
{
    return until([&watch] { return watch.painted; });
}

// The same, sleeping between events instead of spinning, for figures in CPU time: the wait costs none of it.
inline bool untilPaintedAsleep(const PaintWatch &watch)
{
    QCoreApplication::processEvents();
    if (watch.painted) {
        return true;
    }
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (watch.painted) {
            loop.quit();
        }
    });
    look.start(1);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.painted;
}

} // namespace tandro::bench
