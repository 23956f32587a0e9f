// ConfirmationMark: the short-lived mark that confirms an action (a copied value, a saved field): shown at once,
// gone 1.5 s later on the steady clock. Each start runs its own timer and none cancels another, so after two starts
// in quick succession the mark goes 1.5 s after the first.
#pragma once

#include "platform/Async.h"

#include <QList>
#include <QObject>

#include <chrono>

namespace tandro {

// Main thread; owned by the view that shows the mark. Its timers end with it.
class ConfirmationMark final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isShowing READ isShowing NOTIFY isShowingChanged)

public:
    static constexpr std::chrono::milliseconds Duration{1500};

    explicit ConfirmationMark(SteadyClock &clock = SteadyClock::system(), QObject *parent = nullptr);
    ~ConfirmationMark() override;

    bool isShowing() const { return m_isShowing; }
    void start();
    // Timers still to run.
    int pendingCount() const { return int(m_timers.size()); }

signals:
    void isShowingChanged();

private:
    void setShowing(bool value);

    SteadyClock &m_clock;
    QList<quint64> m_timers;
    bool m_isShowing = false;
};

} // namespace tandro
