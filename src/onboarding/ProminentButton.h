// ProminentButton: the prominent capsule of a form's one primary action on the panel's glass. It presses softly,
// takes the keyboard by Tab and shows a focus ring then.
#pragma once

#include "ui/SoftButtonStyle.h"

namespace tandro {

// A capsule filled with the accent and the title in white, `ProminentSize` in size; faded while disabled.
class ProminentButton final : public SoftButton
{
    Q_OBJECT

public:
    static constexpr QSize ProminentSize{280, 32};

    explicit ProminentButton(const QString &title, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
};

} // namespace tandro
