// ShimmerText: a line of secondary text that marks work in progress: a band of light sweeps over its glyphs from
// left to right and starts again, while the line shows and the desktop does not ask for reduced motion.
// ShimmerSweep is the band's clock, shared by every view that draws a shimmering line.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QVariantAnimation;

namespace tandro {

class ReduceMotion;

// Screen readers hear a shimmering line (ShimmerText, DelegatedStatus) as static text rather than a bare widget.
// Idempotent; the widgets call it themselves.
void installShimmerAccessibility();

// The band's phase, 0 … 1, on a linear animation that repeats without reversing. It starts at 0 each time its
// widget comes on screen and stops when the widget hides. While motion is reduced it does not run: reduce motion
// turned on stops it at once, and turned off again it waits for the widget's next show. Main thread; a child of
// the watched widget.
class ShimmerSweep final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultDuration{1700};

    // `motion` null: ReduceMotion::shared().
    ShimmerSweep(QWidget *watched, ReduceMotion *motion = nullptr,
                 std::chrono::milliseconds duration = DefaultDuration);

    bool isSweeping() const;
    // The phase to draw the band at; none while the sweep does not run (then there is no band).
    std::optional<double> phase() const;
    std::chrono::milliseconds duration() const { return m_duration; }

    // Starts from 0 when the widget shows and motion is not reduced; stops otherwise. The watched widget's show
    // and hide call it; a view that shows the band only some of the time calls it with `wanted` false to stop.
    void restart(bool wanted = true);
    void stop();

signals:
    void phaseChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_watched;
    ReduceMotion *m_motion;
    std::chrono::milliseconds m_duration;
    QVariantAnimation *m_animation; // child
};

// Main thread. The static functions serve views that paint the line themselves.
class ShimmerText final : public QWidget
{
    Q_OBJECT

public:
    ShimmerText(QString text, QWidget *parent = nullptr, ReduceMotion *motion = nullptr,
                std::chrono::milliseconds duration = ShimmerSweep::DefaultDuration);

    // Where the band lies for text `textWidth` wide, relative to the text's left edge: half the (at least 1 px)
    // width wide, just left of the text at phase 0 and just right of it at phase 1.
    struct Band
    {
        qreal x = 0;
        qreal width = 0;
    };
    static Band band(qreal textWidth, double phase);
    // The line in `font` with its left edge at `area`'s left, centred in its height: the text in the secondary
    // style and, with a phase, the band lighting up the glyphs it covers.
    static void paint(QPainter &painter, const QRectF &area, const QString &text, const QFont &font,
                      std::optional<double> phase, const QPalette &palette);
    static QSizeF size(const QString &text, const QFont &font);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const ShimmerSweep &sweep() const { return *m_sweep; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ShimmerSweep *m_sweep; // child
};

} // namespace tandro
