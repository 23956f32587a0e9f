// Plain-text tooltips.
#include "ui/ToolTip.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace tandro {
namespace {

// Shows the tooltip of each widget it watches as written, where the widget itself would let Qt guess the format.
class PlainToolTipShower final : public QObject
{
public:
    using QObject::QObject;

    static PlainToolTipShower *shared()
    {
        static QPointer<PlainToolTipShower> shower;
        if (shower == nullptr) {
            shower = new PlainToolTipShower(QCoreApplication::instance());
        }
        return shower;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) {
            return false;
        }
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->toolTip().isEmpty()) {
            return false;
        }
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), plainToolTip(widget->toolTip()), widget,
                           QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

QString plainToolTip(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(text);
    // Installed again, a filter is only moved to the front.
    widget->installEventFilter(PlainToolTipShower::shared());
}

} // namespace tandro
