// SoftButtonStyle: the press feedback of the panel's buttons: while pressed the label shrinks to 95 % about its
// centre and fades to 80 %, springing back on release. SoftButton is a button drawn that way, showing a symbol or
// whatever a subclass paints; it shows a focus ring while the keyboard has it.
#pragma once

#include "ui/Theme.h"

#include <QAbstractButton>
#include <QPainterPath>
#include <QRectF>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

struct SoftButtonStyle
{
    static constexpr double PressedScale = 0.95;
    static constexpr double PressedOpacity = 0.8;

    // `press` runs from 0 (released) to 1 (pressed); values past the ends, as a spring overshoots, are clamped.
    static double scale(double press);
    static double opacity(double press);
    // Scales the painter about the centre of `bounds` and lowers its opacity for `press`.
    static void apply(QPainter &painter, const QRectF &bounds, double press);
};

// Main thread.
class SoftButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SoftButton(QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    // Shows the symbol `name` at `size` in the `style` level of the text colour, centred.
    void setSymbol(const QString &name, qreal size, Hierarchy style = Hierarchy::secondary);
    // Whether it has the focus from the keyboard, and so shows its focus ring.
    bool hasKeyboardFocus() const { return m_keyboardFocus && hasFocus(); }
    // How pressed the label looks now, 0 … 1 (the spring may overshoot a little).
    double pressProgress() const;
    // Comes and goes growing from, and shrinking to, 60 % of its size while it fades, along the quick spring; it
    // is hidden once gone.
    void setRevealed(bool revealed);
    bool isRevealed() const { return m_revealed; }
    // How far in it is: 0 gone … 1 there.
    double revealProgress() const;
    // Makes it a checkable button whose state only its owner sets (setCheckedQuietly), for a button that shows
    // whether something is on: screen readers hear that as its checked state. A click leaves the state as it was and
    // only reports itself, so the owner decides what it turns on; a screen reader's Toggle, which turns the state over
    // itself, is taken back and counts as that click.
    void setCheckedByOwner();

    QSize sizeHint() const override;

protected:
    // Draws the label in `bounds`; the press feedback is already applied to the painter.
    virtual void paintLabel(QPainter &painter, const QRectF &bounds);
    // Where the focus ring goes: the whole button, rounded.
    virtual QPainterPath focusShape() const;
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    SpringAnimation *m_press;  // child
    SpringAnimation *m_reveal; // child
    bool m_revealed = true;
    QString m_symbol;
    qreal m_symbolSize = 0;
    Hierarchy m_symbolStyle = Hierarchy::secondary;
    bool m_keyboardFocus = false;
    bool m_checkedByOwner = false;
};

} // namespace tandro
