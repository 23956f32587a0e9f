// ComposerChip and OptionRow: the two small toggle buttons of the detail. A chip sits in the composer's bottom bar
// (the "Options" chip, the send-time chip); an option row is one choice of an inline list (send times, the Status,
// Priority and Due pickers). Both show a full quaternary fill while on and a fainter one while the pointer is over
// them, and only report the click; the owner decides what it changes. The hover fill comes and goes along the quick
// spring; being turned on or off moves along the spring the owner's change came with. FieldOptionRow is the choice
// of such a list that holds a field (a picked date or time) rather than being one button.
//
// Screen readers hear an option row's state as its checked state and its detail (the time or date it stands for) as
// its description; a chip made checkable by its owner (SoftButton::setCheckedByOwner) says whether it is on.
#pragma once

#include "ui/SoftButtonStyle.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class Spring;
class SpringValue;

// The opacity of the rounded quaternary fill behind a chip or a row: full while on, `hoverOpacity` while the
// pointer is over one that is off, none otherwise.
struct ToggleFill
{
    static double opacity(bool isOn, bool isHovered, double hoverOpacity);
};

// Main thread.
class ComposerChip final : public SoftButton
{
    Q_OBJECT

public:
    static constexpr double HoverOpacity = 0.45;
    static constexpr qreal Height = 24;
    static constexpr qreal CornerRadius = 7;

    // `motion` null: ReduceMotion::shared().
    ComposerChip(const QString &title, const QString &systemImage, QWidget *parent = nullptr,
                 ReduceMotion *motion = nullptr);

    void setTitle(const QString &title);
    const QString &title() const { return m_title; }
    // `spring` null: at once.
    void setOn(bool on, const Spring *spring = nullptr);
    bool isOn() const { return m_on; }
    bool isHovered() const { return m_hovered; }
    // The fill for the chip's state, and the one drawn now on the way there.
    double fillOpacity() const { return ToggleFill::opacity(m_on, m_hovered, HoverOpacity); }
    double shownFillOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    QString m_systemImage;
    bool m_on = false;
    bool m_hovered = false;
    SpringValue *m_fill; // child
};

// Main thread. The icon is painted by the owner into an 18-pixel-wide slot.
class OptionRow final : public SoftButton
{
    Q_OBJECT

public:
    using IconPainter = std::function<void(QPainter &, const QRectF &area, const QPalette &)>;

    static constexpr double HoverOpacity = 0.4;
    static constexpr qreal Height = 34;
    static constexpr qreal CornerRadius = 9;

    // `motion` null: ReduceMotion::shared().
    OptionRow(const QString &title, std::optional<QString> detail, IconPainter icon, QWidget *parent = nullptr,
              ReduceMotion *motion = nullptr);

    const QString &title() const { return m_title; }
    const std::optional<QString> &detail() const { return m_detail; }
    // `spring` null: at once.
    void setOn(bool on, const Spring *spring = nullptr);
    bool isOn() const { return m_on; }
    bool isHovered() const { return m_hovered; }
    // The list draws the chosen row's fill (a ChoiceHighlight, which slides between its rows): the row then draws
    // only its hover.
    void setSharedFill(bool shared);
    double fillOpacity() const { return ToggleFill::opacity(m_on, m_hovered, HoverOpacity); }
    // What the row itself draws now: its hover, and its on fill unless the list draws that.
    double shownFillOpacity() const;
    // The checkmark: shown at full size while on, else hidden at 60 % (it keeps its place either way).
    double checkmarkOpacity() const { return m_on ? 1 : 0; }
    double checkmarkScale() const { return m_on ? 1 : 0.6; }

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override;
    QPainterPath focusShape() const override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double ownFill() const;

    QString m_title;
    std::optional<QString> m_detail;
    IconPainter m_icon;
    bool m_on = false;
    bool m_hovered = false;
    bool m_sharedFill = false;
    SpringValue *m_fill;  // child
    SpringValue *m_check; // child: 0 hidden … 1 shown
};

// Main thread. A row of an inline list of choices whose choice is made in the field it holds: it only draws the
// row's frame and says, to screen readers, whether its choice is the one on; the owner lays out its content.
class FieldOptionRow final : public QWidget
{
    Q_OBJECT

public:
    // `name`: what a screen reader calls the row ("Pick a date").
    FieldOptionRow(const QString &name, QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_on; }

private:
    bool m_on = false;
};

} // namespace tandro
