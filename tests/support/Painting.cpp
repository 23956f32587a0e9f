// The widgets a fade around a layer would leave out.
#include "support/Painting.h"

#include <QWidget>

namespace tandro::test {

QStringList opaqueWidgetsIn(const QWidget *layer)
{
    QStringList opaque;
    for (const QWidget *widget : layer->findChildren<QWidget *>()) {
        if (widget->isWindow() || !widget->isVisibleTo(layer)) {
            continue;
        }
        // As Qt decides it: painted whole by the widget, or filled with an opaque brush of its background role.
        const QBrush fill = widget->palette().brush(widget->backgroundRole());
        const bool paintsWhole =
            widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->testAttribute(Qt::WA_PaintOnScreen);
        const bool fillsOpaque = widget->autoFillBackground() && fill.style() != Qt::NoBrush && fill.isOpaque();
        if (paintsWhole || fillsOpaque) {
            QString name = QString::fromLatin1(widget->metaObject()->className());
            if (!widget->objectName().isEmpty()) {
                name += u' ' + widget->objectName();
            }
            if (const QWidget *parent = widget->parentWidget(); parent != nullptr && widget->objectName().isEmpty()) {
                name += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
            }
            opaque.append(name);
        }
    }
    return opaque;
}

} // namespace tandro::test
