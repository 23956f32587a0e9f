// The confirmation mark and its timers.
#include "ui/ConfirmationMark.h"

#include "platform/Observable.h"

#include <QPointer>

#include <memory>

namespace tandro {

// Shows the mark and hides it when a timer runs out; the destructor unschedules whatever is still
// pending.
ConfirmationMark::ConfirmationMark(SteadyClock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{}

ConfirmationMark::~ConfirmationMark()
{
    for (const quint64 id : std::as_const(m_timers)) {
        m_clock.unschedule(id);
    }
}

void ConfirmationMark::start()
{
    setShowing(true);
    const QPointer<ConfirmationMark> self(this);
    // The callback needs its own id to leave the list, but the id exists only once schedule()
    // returns, so both share a box that is filled afterwards.
    auto id = std::make_shared<quint64>(0);
    *id = m_clock.schedule(m_clock.now() + Duration, [self, id] {
        if (self) {
            self->m_timers.removeOne(*id);
            self->setShowing(false);
        }
    });
    m_timers.append(*id);
}

void ConfirmationMark::setShowing(bool value)
{
    publish(this, m_isShowing, value, &ConfirmationMark::isShowingChanged);
}

} // namespace tandro
