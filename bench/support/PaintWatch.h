// PaintWatch: notes when a widget paints (or, when asked, any widget inside it as it stands), so a benchmark can time
// a change up to the frame that shows it.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace tandro::bench {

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

// Runs events until `watch` saw a paint; false after two seconds.
inline bool untilPainted(PaintWatch &watch)
{
    QElapsedTimer waited;
    waited.start();
    while (!watch.painted) {
        if (waited.elapsed() > 2000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

} // namespace tandro::bench
