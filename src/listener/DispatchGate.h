// The dispatches this listener is trying to claim, so a row is not tried twice, and the claims whose answer never
// came.
#pragma once

#include <QSet>
#include <QUuid>

namespace tandro {

// The queue drain keeps it; the whole gate is emptied when the signed-in user changes.
struct DispatchGate
{
    // An id enters when a claim is tried. It leaves when that claim failed, so a later drain tries it again, and once
    // the pass that made the claim is over: a row whose claim was answered is queued no more, so no later read of
    // the queue offers it again.
    QSet<QUuid> attempted;
    // Claims whose answer never came, though the backend may have taken them. Each row is read back (right away and
    // at the start of every later pass) until it shows whether it is this listener's to run.
    QSet<QUuid> inDoubt;

    bool operator==(const DispatchGate &) const = default;
};

} // namespace tandro
