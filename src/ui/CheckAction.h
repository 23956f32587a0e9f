// CheckAction: the one way a check box, a switch or any other checkable button acts on what it shows. It acts on
// every change of its state that a person or an assistive tool makes: a click and the space key, and also the
// accessible Toggle action, which calls QAbstractButton::toggle() and so emits `toggled` but never `clicked`. It
// never acts on a change the code makes while it shows a state it was given (setCheckedQuietly).
#pragma once

#include <functional>

class QAbstractButton;
class QObject;

namespace tandro {

// Main thread. `act` runs with the new state after each change a person or an assistive tool makes, while
// `context` lives.
void whenToggled(QAbstractButton *button, QObject *context, std::function<void(bool checked)> act);

// Shows `checked` without acting: what a pane's apply() uses to show its settings. The button's other listeners
// still hear the change.
void setCheckedQuietly(QAbstractButton *button, bool checked);

} // namespace tandro
