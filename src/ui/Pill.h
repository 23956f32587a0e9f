// Pill: a capsule toggle (the workspace's scope pills): an optional colour dot and a title, primary when on and
// secondary when off. An "on" pill shows glass behind it; pills that share a PillGlass and a glass id let that glass
// slide from pill to pill. An off pill under the pointer shows a faint capsule.
#pragma once

#include "ui/SoftButtonStyle.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

namespace tandro {

class AppearanceSettings;
class Pill;

// The shared place of the pills' glass (the namespace they share). It lies behind the pills, over their common
// parent, and draws one glass capsule per glass id where the pill that holds it is, sliding along the standard
// spring when another pill takes the id. Main thread; made before the pills so it stays beneath them.
class PillGlass final : public QWidget
{
    Q_OBJECT

public:
    // `settings` null: the default glass transparency.
    explicit PillGlass(QWidget *parent, AppearanceSettings *settings = nullptr, ReduceMotion *motion = nullptr);

    // The glass of `glassId` now, in the parent's coordinates; none when no pill holds it.
    std::optional<QRectF> glassRect(const QString &glassId) const;
    // The pill that holds the id.
    Pill *holder(const QString &glassId) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Pill;
    // The pill turned on or off, took another id, or moved.
    void pillChanged(Pill *pill);
    void dropUnheld();

    struct Glass
    {
        QPointer<Pill> holder;
        SpringAnimation *rect = nullptr; // child; QRectF
    };
    QHash<QString, Glass> m_glasses;
    AppearanceSettings *m_settings;
    ReduceMotion *m_motion;
    bool m_dropScheduled = false;
};

// Main thread. A click runs the button's clicked(); the pill does not turn itself on: its owner sets isOn from
// what the click chose. Keyboard: Tab reaches it, Space clicks it; screen readers hear its title and whether it is
// on (a checkable button).
class Pill final : public SoftButton
{
    Q_OBJECT

public:
    Pill(const QString &title, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);

    static QFont font();
    // Padded 10 left and right and 4 above and below; a dot adds 6 and 5 of spacing.
    static QSize sizeFor(const QString &title, bool hasDot);

    QString title() const { return text(); }
    void setTitle(const QString &title);
    bool isOn() const { return isChecked(); }
    void setOn(bool on);
    const std::optional<QColor> &dot() const { return m_dot; }
    void setDot(std::optional<QColor> dot);
    // The shared glass and this pill's id in it; a pill without glass fills its own capsule when on.
    void setGlass(PillGlass *glass, const QString &glassId);
    const QString &glassId() const { return m_glassId; }
    bool isHovered() const { return m_hovered; }
    // The opacity of the hover capsule now (0.45 while an off pill is hovered, animated).
    double hoverOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void tellGlass();

    std::optional<QColor> m_dot;
    QPointer<PillGlass> m_glass;
    QString m_glassId;
    bool m_hovered = false;
    SpringAnimation *m_hover; // child; the hover capsule's opacity
};

} // namespace tandro
