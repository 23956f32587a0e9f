// The chosen-option fill of a list of choices.
#include "detail/ChoiceHighlight.h"

#include "ui/SpringAnimation.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>

namespace tandro {

// Keeps one filled shape under the chosen row of a list. A new choice goes through follow(), which
// moves the event filters to that row and its enclosing boxes, then either slides the shape from
// its present geometry or puts it there at once. Layout events from those widgets reach place(),
// which corrects the position or redirects a running slide.
ChoiceHighlight::ChoiceHighlight(const QString &group, QWidget *list, ReduceMotion *motion)
    : QWidget(list)
    , m_group(group)
    , m_slide(new SpringAnimation(this, Spring::standard(), QRectF(), motion))
{
    setObjectName(QStringLiteral("choice-") + group);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setGeometry(value.toRectF().toRect()); });
}

// Maps through nested boxes into the list's coordinates: a row at (0, 10) in a box at (5, 40)
// gives a top left of (5, 50). The list must be an ancestor of the row.
QRect ChoiceHighlight::targetRect() const
{
    if (m_chosen == nullptr || parentWidget() == nullptr) {
        return {};
    }
    return QRect(m_chosen->mapTo(parentWidget(), QPoint(0, 0)), m_chosen->size());
}

bool ChoiceHighlight::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

void ChoiceHighlight::follow(QWidget *chosen, bool animated)
{
    if (chosen != nullptr && chosen == m_chosen) {
        lower();
        show();
        if (!isSliding()) {
            place(); // already there, or on its way
        }
        return;
    }
    // Decided before watch() replaces m_chosen and before show() changes visibility; a first
    // choice, with no old row, is therefore placed without sliding.
    const bool moves = animated && isVisible() && m_chosen != nullptr && chosen != nullptr && chosen != m_chosen;
    watch(chosen);
    if (chosen == nullptr) {
        m_slide->jumpTo(QRectF());
        hide();
        return;
    }
    lower(); // under the rows, whatever was added since
    show();
    if (moves) {
        m_slide->animate(QRectF(geometry()), QRectF(targetRect()));
    } else {
        m_slide->jumpTo(QRectF(targetRect()));
        setGeometry(targetRect());
    }
}

void ChoiceHighlight::watch(QWidget *chosen)
{
    for (const QPointer<QWidget> &each : std::as_const(m_watched)) {
        // The pointer is null if the row or box was destroyed while watched.
        if (each != nullptr) {
            each->removeEventFilter(this);
        }
    }
    m_watched.clear();
    m_chosen = chosen;
    // The row moves when the layouts place it or a box it sits in: each is watched up to the list.
    for (QWidget *each = chosen; each != nullptr && each != parentWidget(); each = each->parentWidget()) {
        each->installEventFilter(this);
        m_watched.append(each);
    }
}

void ChoiceHighlight::place()
{
    const QRectF target(targetRect());
    if (isSliding()) {
        m_slide->animate(m_slide->value(), target); // the slide goes on, to where the row is now
    } else {
        m_slide->jumpTo(target);
        setGeometry(target.toRect());
    }
}

bool ChoiceHighlight::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // Qt sends Move and Resize after the geometry has changed, so place() already reads the new
    // position.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        place();
        break;
    default:
        break;
    }
    // The base returns false, so the row still receives its event.
    return QWidget::eventFilter(watched, event);
}

void ChoiceHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::label(palette(), Hierarchy::quaternary));
    painter.drawRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
}

} // namespace tandro
