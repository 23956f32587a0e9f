// Acting on a checkable button's changes, and showing a state without acting.
#include "ui/CheckAction.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QList>

namespace tandro {
namespace {

// Set on the button while the code itself changes its state.
constexpr char Quiet[] = "tandro.checkedQuietly";

} // namespace

void whenToggled(QAbstractButton *button, QObject *context, std::function<void(bool checked)> act)
{
    QObject::connect(button, &QAbstractButton::toggled, context, [button, act = std::move(act)](bool checked) {
        if (!button->property(Quiet).toBool()) {
            act(checked);
        }
    });
}

void setCheckedQuietly(QAbstractButton *button, bool checked)
{
    if (button->isChecked() == checked) {
        return;
    }
    // In an exclusive group the button that gives way changes too, and that is the code's change as well.
    QList<QAbstractButton *> changing{button};
    if (QButtonGroup *group = button->group()) {
        changing = group->buttons();
    }
    for (QAbstractButton *each : std::as_const(changing)) {
        each->setProperty(Quiet, true);
    }
    button->setChecked(checked);
    for (QAbstractButton *each : std::as_const(changing)) {
        each->setProperty(Quiet, QVariant());
    }
}

} // namespace tandro
