// The pieces of the run timeline: PhaseBadge, the word of a run's phase on a faint capsule of its tint;
// RunEventList, one run's events as a track of marks joined by a thin line, each with its sentence, time and, for
// some kinds, the Mac's message, the latest step of work in progress shimmering; EarlierRunRow, an earlier attempt
// collapsed to two lines that opens into its own track.
#pragma once

#include "detail/RunTexts.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

namespace tandro {

class ReduceMotion;
class ShimmerSweep;
class SpringAnimation;

// Main thread. Painted in its own font (caption 2, semibold).
class PhaseBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit PhaseBadge(const DelegationRun::Phase &phase, QWidget *parent = nullptr);

    const DelegationRun::Phase &phase() const { return m_phase; }
    void setPhase(const DelegationRun::Phase &phase);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DelegationRun::Phase m_phase;
};

// Main thread. One painted widget however long the track, as tall as its rows at its width; screen readers hear the
// rows' sentences and times. The band of a shimmering row sweeps while the list shows.
class RunEventList final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal SymbolColumn = 16;
    static constexpr qreal ColumnSpacing = 10;
    static constexpr qreal RowGap = 12; // below every row's text but the last
    static constexpr qreal MessageSpacing = 2;
    static constexpr qreal TimeSpacing = 8;

    RunEventList(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                 const std::optional<QString> &macName, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    void setRun(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                const std::optional<QString> &macName);
    const QList<RunEventLook> &rows() const { return m_rows; }
    // "Queued <time>" when the run has no events yet, else empty.
    const QString &queuedLine() const { return m_queuedLine; }
    const ShimmerSweep &sweep() const { return *m_sweep; }
    // Each row's top and height at `width`.
    struct RowBox
    {
        qreal top = 0;
        qreal height = 0;
    };
    QList<RowBox> rowBoxes(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qreal textWidth(int width) const;
    qreal messageHeight(const QString &message, qreal width) const;

    QList<RunEventLook> m_rows;
    QString m_queuedLine;
    ShimmerSweep *m_sweep;                     // child
    mutable QHash<int, QList<RowBox>> m_boxes; // by width, for the rows as they are
};

// Main thread. The header of an earlier run: a button over the whole row whose chevron turns down while it is open.
class EarlierRunButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr qreal Spacing = 8;
    static constexpr qreal LinesSpacing = 1;

    EarlierRunButton(const DelegationRun &run, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    void setRun(const DelegationRun &run);
    const EarlierRunLines &lines() const { return m_lines; }
    bool isOpen() const { return m_isOpen; }
    // Opens or closes along the standard spring (the chevron turns, the second line unfolds).
    void setOpen(bool open);
    // The chevron's turn, 0 (closed, pointing right) … 1 (open, pointing down).
    double turn() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    qreal textLeft() const;
    qreal textWidth(int width) const;
    int secondLineCount(int width) const;

    DelegationRun::Phase m_phase;
    EarlierRunLines m_lines;
    bool m_isOpen = false;
    bool m_keyboardFocus = false;
    SpringAnimation *m_turn; // child
};

// Main thread. Starts closed; the timeline keeps a row while its run stays, so it stays open across updates.
class EarlierRunRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Indent = 24;

    EarlierRunRow(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                  const std::optional<QString> &macName, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    void setRun(const DelegationRun &run, const QList<DelegationRunEvent> &events,
                const std::optional<QString> &macName);
    bool isOpen() const { return m_button->isOpen(); }
    void setOpen(bool open);
    EarlierRunButton *button() const { return m_button; }
    RunEventList *events() const { return m_events; }

private:
    EarlierRunButton *m_button;
    QWidget *m_indented;
    RunEventList *m_events;
};

} // namespace tandro
