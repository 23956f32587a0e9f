// Roles for the onboarding's painted widgets: a screen reader hears an illustration as one image, the progress dots
// as one line, a title as a heading; each with the name the widget was given and nothing inside it.
#pragma once

#include <QAccessible>

#include <functional>

class QObject;
class QWidget;

namespace tandro {

// Main thread. The widget keeps its accessible name; its children, if any, are not reported.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// Posts an alert on `object`: this Qt has no announcement event, and an alert is what screen readers speak at once.
// Nothing reaches a screen reader while none listens.
void postAlert(QObject *object);
// Tests: sees every alert posted, whether or not a screen reader listens; an empty function stops it.
void setAlertObserverForTesting(std::function<void(QObject *)> observer);

} // namespace tandro
