// The segmented picker.
#include "ui/SegmentedPicker.h"

#include "ui/Appearance.h"
#include "ui/CheckAction.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tandro {
namespace {

// Shows a row of checkable buttons as one control: the picker paints the track and its hairlines,
// and each button paints its own raised shape, focus ring and title on top. An exclusive button
// group holds the choice and uses each segment's position as its id, so an index can be passed to
// the group as it is. Turning a segment on emits activated with that index, while a choice made
// from code goes through setCheckedQuietly instead.
constexpr int Inset = 2;
constexpr qreal Radius = 6;

} // namespace

SegmentButton::SegmentButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Theme::font(TextStyle::body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    // Once the title is centred, this leaves 14 px on either side and 5 px above and below; a
    // title 40 px wide asks for 68.
    return {fontMetrics().horizontalAdvance(text()) + 28, fontMetrics().height() + 10};
}

void SegmentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1 px outline on pixel centres, so the whole stroke stays inside the
    // widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool dark = colorSchemeOf(palette()) == ColorScheme::dark;
    if (isChecked()) {
        QPainterPath shape;
        // 6 - 2 = 4: the segment sits 2 px inside the track, and the smaller radius keeps the two
        // curves concentric.
        shape.addRoundedRect(area, Radius - Inset, Radius - Inset);
        painter.fillPath(shape, dark ? QColor(0x63, 0x63, 0x66) : palette().color(QPalette::Base));
        painter.setPen(QPen(Theme::withOpacity(Theme::separator(palette()), dark ? 0.4 : 0.9), 1));
        painter.drawPath(shape);
    } else if (isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(area, Radius - Inset, Radius - Inset);
        painter.fillPath(shape, Theme::withOpacity(Theme::separator(palette()), 0.5));
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QPainterPath ring;
        ring.addRoundedRect(area.adjusted(1, 1, -1, -1), Radius - Inset, Radius - Inset);
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.7), 2));
        painter.drawPath(ring);
    }
    painter.setPen(isEnabled() ? Theme::label(palette(), Hierarchy::primary)
                               : Theme::label(palette(), Hierarchy::tertiary));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SegmentedPicker::SegmentedPicker(const QString &title, const QStringList &options, QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Inset, Inset, Inset, Inset);
    row->setSpacing(0);
    m_group->setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        auto *segment = new SegmentButton(options[i], this);
        m_group->addButton(segment, i);
        row->addWidget(segment);
        // A click, the arrow keys (which click the next segment of an exclusive group) and a screen reader's
        // Toggle all turn a segment on.
        whenToggled(segment, this, [this, i](bool on) {
            // The segment losing the choice toggles as well, so passing on just the "on" half
            // emits activated once per change.
            if (on) {
                emit activated(i);
            }
        });
    }
    connect(m_group, &QButtonGroup::idToggled, this, qOverload<>(&QWidget::update));
}

int SegmentedPicker::currentIndex() const
{
    // This is -1 while no segment is checked, as after construction.
    return m_group->checkedId();
}

void SegmentedPicker::setCurrentIndex(int index)
{
    // An index that belongs to no segment yields null and leaves the choice as it was.
    if (QAbstractButton *button = m_group->button(index)) {
        setCheckedQuietly(button, true);
    }
    // Moves the hairlines without relying on idToggled, which a quiet change need not emit.
    update();
}

QAbstractButton *SegmentedPicker::segment(int index) const
{
    return m_group->button(index);
}

int SegmentedPicker::count() const
{
    return int(m_group->buttons().size());
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Radius, Radius);
    painter.fillPath(track, Theme::withOpacity(Theme::separator(palette()), 0.45));
    // Hairlines between two segments neither of which is chosen.
    const QList<QAbstractButton *> segments = m_group->buttons();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i < segments.size(); ++i) {
        // With four segments and the second chosen, i = 1 and i = 2 are skipped and only the line
        // before the fourth is drawn.
        if (segments[i]->isChecked() || segments[i - 1]->isChecked()) {
            continue;
        }
        const int x = segments[i]->geometry().left();
        painter.fillRect(QRect(x, height() / 4, 1, height() / 2), Theme::separator(palette()));
    }
}

} // namespace tandro
