// OnboardingButton: the onboarding's buttons: the prominent capsule of the one action that moves on, the glass
// capsule of the ones beside it, and plain text buttons. A capsule may end in the Return glyph or a spinner; a new
// title cross-fades from the old one.
#pragma once

#include "ui/SoftButtonStyle.h"

#include <QString>

class QVariantAnimation;

namespace tandro {

class ShimmerSweep;

// Main thread. The title is the button's text, so screen readers hear it.
class OnboardingButton final : public SoftButton
{
    Q_OBJECT

public:
    enum class Style { prominent, glass, plain };
    enum class Trailing { none, returnGlyph, spinner };

    static constexpr int CapsuleHeight = 32;
    static constexpr qreal ReturnGlyphOpacity = 0.6;

    OnboardingButton(Style style, const QString &title, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    void setTitle(const QString &title);
    Trailing trailing() const { return m_trailing; }
    void setTrailing(Trailing trailing);
    // Plain buttons: the colour of their text (secondary unless set); the accent when `accent` is true.
    void setPlainColor(Hierarchy level, bool accent = false);
    // The label is laid out at least this wide, centred.
    void setMinimumLabelWidth(qreal width);
    bool isSpinning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSizeF labelSize(const QString &title) const;
    QColor textColor() const;

    Style m_style;
    QString m_previousTitle;
    Trailing m_trailing = Trailing::none;
    Hierarchy m_plainLevel = Hierarchy::secondary;
    bool m_plainAccent = false;
    qreal m_minimumLabelWidth = 0;
    QVariantAnimation *m_titleFade; // child; 0 … 1 from the previous title to the current
    ShimmerSweep *m_turn;           // child; the spinner's turn
};

} // namespace tandro
