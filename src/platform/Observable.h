// Change publishing for controllers: assigning a value equal to the current one stores it without notifying, so
// nothing redraws or re-saves in a loop.
#pragma once

#include <utility>

namespace tandro {

// Stores `value` in `field`; returns whether it differed from what was there (the caller then emits its signal).
template <typename T, typename U>
bool assignIfChanged(T &field, U &&value)
{
    const bool changed = !(field == value);
    field = std::forward<U>(value);
    return changed;
}

// Stores `value` and emits `signal` on `object` only when the value really changed.
template <typename Object, typename T, typename U>
bool publish(Object *object, T &field, U &&value, void (Object::*signal)())
{
    if (!assignIfChanged(field, std::forward<U>(value))) {
        return false;
    }
    (object->*signal)();
    return true;
}

} // namespace tandro
