// The dispatches this listener already tried to claim, so a row is not tried twice.
#pragma once

#include <QSet>
#include <QUuid>

namespace tandro {

// An id enters when a claim is tried and leaves only when that claim failed (the queue drain keeps it); the whole
// gate is emptied when the signed-in user changes.
struct DispatchGate
{
    QSet<QUuid> attempted;

    bool operator==(const DispatchGate &) const = default;
};

} // namespace tandro
