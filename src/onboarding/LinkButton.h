// LinkButton: the plain accent-coloured link of a secondary action on the panel's glass. It presses softly, takes the
// keyboard by Tab and shows a focus ring then.
#pragma once

#include "ui/SoftButtonStyle.h"

namespace tandro {

// The title alone in the callout font and the accent colour; the tertiary label colour while disabled.
class LinkButton final : public SoftButton
{
    Q_OBJECT

public:
    explicit LinkButton(const QString &title, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    void changeEvent(QEvent *event) override;
};

} // namespace tandro
