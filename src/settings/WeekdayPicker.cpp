// The weekday picker.
#include "settings/WeekdayPicker.h"

#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {

namespace {

// Shows seven round day buttons and a row of preset chips over a single set of skipped days. A
// click works out a new set and passes it to edit(), which stores it, animates the change and
// emits skippedEdited; setSkipped takes a set from the owner, without animation or signal. Both go
// through apply(), which pushes the set to the buttons and chips. Each of those runs a spring
// between 0 and 1, and painting derives its opacities from the spring's current value, not from
// the flag.
constexpr int DaySpacing = 6;
constexpr int ChipSpacing = 8;
constexpr int RowSpacing = 10;
constexpr int ChipPaddingX = 10;
constexpr int ChipPaddingY = 5;

// A day button reads as a toggle button: its state checked while skipped, its value the word for that state.
class WeekdayButtonAccessible final : public QAccessibleWidget
{
public:
    explicit WeekdayButtonAccessible(WeekdayButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QString text(QAccessible::Text type) const override
    {
        const auto *button = static_cast<const WeekdayButton *>(widget());
        switch (type) {
        case QAccessible::Name:
            // Days run from 1 to 7 and the list of names from 0, so day 1 reads entry 0.
            return weekdayNames().at(button->day() - 1);
        case QAccessible::Value:
            return button->isSkipped() ? QStringLiteral("Skipped") : QStringLiteral("Open");
        default:
            return QAccessibleWidget::text(type);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const WeekdayButton *>(widget())->isSkipped();
        return state;
    }

    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }

    void doAction(const QString &name) override
    {
        // Both action names end in click(), so assistive technologies take the same path as the
        // mouse: clicked is emitted and the picker edits its set.
        if ((name == pressAction() || name == toggleAction()) && widget()->isEnabled()) {
            static_cast<WeekdayButton *>(widget())->click();
        }
    }
};

QAccessibleInterface *weekdayAccessible(const QString &, QObject *object)
{
    // Qt asks the factory about objects of other classes too; null leaves those to the other
    // factories.
    if (auto *button = qobject_cast<WeekdayButton *>(object)) {
        return new WeekdayButtonAccessible(button);
    }
    return nullptr;
}

void installAccessibleOnce()
{
    // The initialiser of a static local runs once, so the factory is installed one time however
    // many day buttons are created.
    static const bool installed = [] {
        QAccessible::installFactory(weekdayAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

double between(double from, double to, double progress)
{
    // A spring can swing past its target, so progress is clamped: between(0.04, 0.14, 1.2) gives
    // 0.14, and an opacity never leaves its two ends.
    return from + (to - from) * std::clamp(progress, 0.0, 1.0);
}

// The label part of the way from the secondary shade (0) to the primary one (1), which differ only in opacity.
QColor labelBetween(const QPalette &palette, double progress)
{
    QColor color = Theme::label(palette, Hierarchy::secondary);
    color.setAlphaF(float(between(color.alphaF(), Theme::label(palette, Hierarchy::primary).alphaF(), progress)));
    return color;
}

void paintFocusRing(QPainter &painter, const QPainterPath &shape, const QPalette &palette)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Theme::accent(palette), 2));
    painter.drawPath(shape);
}

} // namespace

WeekdaySet toggledDay(WeekdaySet skipped, int day)
{
    // erase reports whether the day was in the set, so one call both tests and removes. From {6,
    // 7}, day 6 gives {7}; from {7}, it gives {6, 7}. The set is a copy, so the caller's stays as
    // it was.
    if (!skipped.erase(day)) {
        skipped.insert(day);
    }
    return skipped;
}

bool isDayEnabled(const WeekdaySet &skipped, int day)
{
    // Keeps one day open: with 1 to 6 skipped, day 7 is disabled and cannot be added. A skipped
    // day stays enabled whatever the size, or it could not be opened again.
    return skipped.contains(day) || skipped.size() < 6;
}

const QList<WeekdayPreset> &weekdayPresets()
{
    // The order counts: the picker builds its chips from this list and later pairs chip and preset
    // by index.
    static const QList<WeekdayPreset> presets = {
        {QStringLiteral("Weekend"), weekendDays()},
        {QStringLiteral("Weekdays"), workdays()},
        {QStringLiteral("None"), WeekdaySet()},
    };
    return presets;
}

WeekdayButton::WeekdayButton(int day, int size, QWidget *parent, ReduceMotion *motion)
    : QAbstractButton(parent)
    , m_day(day)
    , m_size(size)
    , m_look(new SpringAnimation(this, Spring::quick(), 0.0, motion))
{
    installAccessibleOnce();
    connect(m_look, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setFixedSize(size, size);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(weekdayNames().at(day - 1));
}

void WeekdayButton::setSkipped(bool skipped, bool animated)
{
    // Without this return, each apply() would restart springs and announce a change for days that
    // did not change.
    if (skipped == m_skipped) {
        return;
    }
    m_skipped = skipped;
    if (animated) {
        m_look->animateTo(skipped ? 1.0 : 0.0);
    } else {
        m_look->jumpTo(skipped ? 1.0 : 0.0);
    }
    // Announces the same words that the accessible interface returns as its value; change them in
    // both places.
    QAccessibleValueChangeEvent event(this, skipped ? QStringLiteral("Skipped") : QStringLiteral("Open"));
    QAccessible::updateAccessibility(&event);
    update();
}

double WeekdayButton::skippedLook() const
{
    return m_look->value().toDouble();
}

double WeekdayButton::circleOpacity() const
{
    return between(0.04, 0.14, skippedLook());
}

bool WeekdayButton::hitButton(const QPoint &pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const QPointF offset = QPointF(pos) - centre;
    const qreal radius = m_size / 2.0;
    // Only the disc takes clicks, not the corners of the square widget. At size 28 the radius is
    // 14: the point (0, 14) gives 196, which is not above 196, so it hits; the corner (0, 0) gives
    // 392 and misses.
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void WeekdayButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor primary = Theme::label(pal, Hierarchy::primary);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Applies to everything painted below, so a disabled day fades as a whole, letter and strike
    // included.
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    painter.setPen(Qt::NoPen);
    const double look = skippedLook();
    painter.setBrush(Theme::withOpacity(primary, circleOpacity()));
    painter.drawEllipse(circle);

    painter.setFont(Theme::font(TextStyle::subheadline, QFont::DemiBold));
    painter.setPen(labelBetween(pal, look));
    painter.drawText(rect(), Qt::AlignCenter, weekdayNames().at(m_day - 1).left(1));

    // The strike-through fades in and out with the look.
    if (look > 0) {
        // The bar is drawn around the origin after moving it to the centre and turning it, so it
        // rises to the right; at size 40 it is 18 wide. The restore matters because the focus ring
        // below uses unturned coordinates.
        painter.save();
        painter.translate(QRectF(rect()).center());
        painter.rotate(-35);
        const qreal width = 0.45 * m_size;
        painter.fillRect(QRectF(-width / 2, -0.75, width, 1.5), Theme::withOpacity(primary, between(0, 0.5, look)));
        painter.restore();
    }
    if (hasFocus()) {
        QPainterPath ring;
        // The ring is 2 wide and centred on its path, so the path moves in by 1 to keep the outer
        // edge within the widget.
        ring.addEllipse(circle.adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, pal);
    }
}

WeekdayChip::WeekdayChip(const QString &title, QWidget *parent, ReduceMotion *motion)
    : QAbstractButton(parent)
    , m_look(new SpringAnimation(this, Spring::quick(), 0.0, motion))
{
    connect(m_look, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(Theme::font(TextStyle::caption, QFont::Medium));
    setAccessibleName(title);
    // A chip does not toggle itself on a click. Whether it is active follows from the skipped days
    // and arrives through setActive.
    setCheckable(false);
}

void WeekdayChip::setActive(bool active, bool animated)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (animated) {
        m_look->animateTo(active ? 1.0 : 0.0);
    } else {
        m_look->jumpTo(active ? 1.0 : 0.0);
    }
    update();
}

double WeekdayChip::activeLook() const
{
    return m_look->value().toDouble();
}

double WeekdayChip::fillOpacity() const
{
    return between(0.04, 0.1, activeLook());
}

QSize WeekdayChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Measures with the widget's font, which the constructor sets and the painter also starts
    // from, so the text fits the capsule.
    return {metrics.horizontalAdvance(text()) + 2 * ChipPaddingX, metrics.height() + 2 * ChipPaddingY};
}

void WeekdayChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor primary = Theme::label(pal, Hierarchy::primary);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, Theme::withOpacity(primary, fillOpacity()));
    painter.setPen(labelBetween(pal, activeLook()));
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        paintFocusRing(painter, capsule, pal);
    }
}

WeekdayPicker::WeekdayPicker(int size, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(RowSpacing);
    auto *days = new QHBoxLayout;
    days->setSpacing(DaySpacing);
    for (int day = 1; day <= 7; ++day) {
        auto *button = new WeekdayButton(day, size, this, motion);
        m_days.append(button);
        days->addWidget(button);
        // The day is captured by value, as the loop variable is gone by the time of a click;
        // m_skipped is read at the click, so the toggle starts from the current set.
        connect(button, &QAbstractButton::clicked, this, [this, day] { edit(toggledDay(m_skipped, day)); });
    }
    days->addStretch(1);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(ChipSpacing);
    for (const WeekdayPreset &preset : weekdayPresets()) {
        auto *chip = new WeekdayChip(preset.title, this, motion);
        m_chips.append(chip);
        chips->addWidget(chip);
        // Takes its own copy of the preset's days. Clicking a chip whose set is already in place
        // changes nothing, because edit() returns early.
        connect(chip, &QAbstractButton::clicked, this, [this, days = preset.days] { edit(days); });
    }
    chips->addStretch(1);
    column->addLayout(days);
    column->addLayout(chips);
    apply(false);
}

void WeekdayPicker::setSkipped(const WeekdaySet &skipped)
{
    // An owner that answers skippedEdited by handing the same set back ends here, so the running
    // animation is not cut short by apply(false).
    if (skipped == m_skipped) {
        return;
    }
    m_skipped = skipped;
    apply(false);
}

void WeekdayPicker::edit(const WeekdaySet &skipped)
{
    if (skipped == m_skipped) {
        return;
    }
    m_skipped = skipped;
    apply(true);
    // Emitted last, when the set and the widgets already agree, so a listener may call back into
    // the picker.
    emit skippedEdited(m_skipped);
}

void WeekdayPicker::apply(bool animated)
{
    for (WeekdayButton *button : std::as_const(m_days)) {
        button->setSkipped(m_skipped.contains(button->day()), animated);
        // Set for each day, not just the changed one: skipping a sixth day disables the remaining
        // one, and opening one of the six enables it again.
        button->setEnabled(isDayEnabled(m_skipped, button->day()));
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips.at(i)->setActive(isPresetActive(weekdayPresets().at(i), m_skipped), animated);
    }
}

} // namespace tandro
