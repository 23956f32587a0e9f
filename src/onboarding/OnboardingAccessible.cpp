// A factory that gives marked widgets the role they were marked with.
#include "onboarding/OnboardingAccessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace tandro {
namespace {

constexpr char RoleProperty[] = "tandroAccessibleRole";

// One element: the mock rows of an illustration are not things to read one by one.
class LeafAccessible final : public QAccessibleWidget
{
public:
    LeafAccessible(QWidget *widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface *markedAccessible(const QString &, QObject *object)
{
    if (!object->isWidgetType()) {
        return nullptr;
    }
    const QVariant role = object->property(RoleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    return new LeafAccessible(static_cast<QWidget *>(object), QAccessible::Role(role.toInt()));
}

std::function<void(QObject *)> &alertObserver()
{
    static std::function<void(QObject *)> observer;
    return observer;
}

} // namespace

void postAlert(QObject *object)
{
    if (alertObserver()) {
        alertObserver()(object);
    }
    QAccessibleEvent alert(object, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void setAlertObserverForTesting(std::function<void(QObject *)> observer)
{
    alertObserver() = std::move(observer);
}

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(markedAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(RoleProperty, int(role));
    // An interface made before the mark (a label announces its text as it is built) would stay cached.
    QAccessibleInterface *current = QAccessible::queryAccessibleInterface(widget);
    if (current != nullptr && (dynamic_cast<LeafAccessible *>(current) == nullptr || current->role() != role)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
    }
}

} // namespace tandro
