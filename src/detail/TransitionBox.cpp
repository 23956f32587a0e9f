// The box in which a piece of the detail comes and goes.
#include "detail/TransitionBox.h"

#include "detail/SpringValue.h"
#include "ui/EffectNesting.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tandro {

// Draws a widget faded and shifted up or down, beyond its own rectangle where its parent has room.
class FadeShiftEffect final : public QGraphicsEffect
{
public:
    explicit FadeShiftEffect(QObject *parent)
        : QGraphicsEffect(parent)
    {}

    double opacity() const { return m_opacity; }
    int shift() const { return m_shift; }
    void set(double opacity, int shift)
    {
        if (opacity == m_opacity && shift == m_shift) {
            return;
        }
        m_opacity = opacity;
        m_shift = shift;
        updateBoundingRect();
        update();
    }
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.united(rect.translated(0, m_shift)); }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(painter->opacity() * m_opacity);
        painter->drawPixmap(offset + QPoint(0, m_shift), pixmap);
        painter->restore();
    }

private:
    double m_opacity = 1;
    int m_shift = 0;
};

TransitionBox::TransitionBox(Edge edge, bool followsHeight, ReduceMotion *motion, QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
    , m_followsHeight(followsHeight)
    , m_progress(new SpringValue(this, 0.0, motion))
{
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
    connect(m_progress, &SpringValue::valueChanged, this, &TransitionBox::apply);
    connect(m_progress, &SpringValue::settled, this, [this] {
        apply();
        if (!m_present && !isHidden()) {
            hide();
            emit gone();
        }
    });
}

void TransitionBox::setContent(QWidget *content)
{
    m_content = content;
    content->setParent(this);
    setSizePolicy(content->sizePolicy());
    content->show();
    updateGeometry();
    apply();
}

void TransitionBox::setPresent(bool present, const Spring *spring)
{
    m_present = present;
    setAttribute(Qt::WA_TransparentForMouseEvents, !present);
    if (present) {
        show();
    } else {
        giveUpFocus();
    }
    m_progress->moveTo(present ? 1.0 : 0.0, spring);
}

double TransitionBox::progress() const
{
    return std::clamp(m_progress->value(), 0.0, 1.0);
}

bool TransitionBox::isMoving() const
{
    return m_progress->isMoving();
}

int TransitionBox::contentHeight(int width) const
{
    if (m_content == nullptr) {
        return 0;
    }
    const int natural =
        m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
    return std::max(natural, m_content->minimumSizeHint().height());
}

QSize TransitionBox::sizeHint() const
{
    if (m_content == nullptr) {
        return {};
    }
    const QSize natural = m_content->sizeHint();
    const int height = contentHeight(natural.width());
    return {natural.width(), m_followsHeight ? int(std::round(height * progress())) : height};
}

QSize TransitionBox::minimumSizeHint() const
{
    if (m_content == nullptr) {
        return {};
    }
    const QSize least = m_content->minimumSizeHint();
    return {least.width(), m_followsHeight ? int(std::round(least.height() * progress())) : least.height()};
}

bool TransitionBox::hasHeightForWidth() const
{
    return m_content != nullptr && m_content->hasHeightForWidth();
}

int TransitionBox::heightForWidth(int width) const
{
    const int height = contentHeight(width);
    return m_followsHeight ? int(std::round(height * progress())) : height;
}

bool TransitionBox::event(QEvent *event)
{
    // The content asks for other room: it has no layout above it but this box.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        apply();
    }
    return QWidget::event(event);
}

void TransitionBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

void TransitionBox::apply()
{
    if (m_content == nullptr) {
        return;
    }
    const double shown = progress();
    const int height = contentHeight(width());
    m_content->setGeometry(0, 0, width(), height);
    if (m_followsHeight) {
        updateGeometry();
    }
    // Growing, the content is cut to the room it has, so it shows from under its top or bottom; standing at its
    // full size the box draws it shifted, beyond itself, so a card rising from below is not cut at its foot.
    QWidget *drawn = m_followsHeight ? m_content.data() : this;
    const bool still = !m_progress->isMoving() && (shown == 0 || shown == 1);
    if (still) {
        if (m_fade != nullptr) {
            drawn->setGraphicsEffect(nullptr); // drawing through an effect costs: none at rest
            m_fade = nullptr;
            m_held.release();
        }
        return;
    }
    if (m_fade == nullptr) {
        if (tandro::drawsThroughEffect(drawn->parentWidget())) {
            return; // inside a screen or a box already on its way: this moves without a fade of its own
        }
        m_fade = new FadeShiftEffect(drawn);
        drawn->setGraphicsEffect(m_fade);
        m_held.hold(drawn);
    }
    int shift = 0;
    switch (m_edge) {
    case Edge::none:
        break;
    case Edge::top:
        shift = -int(std::round((1 - shown) * height));
        break;
    case Edge::bottom:
        shift = int(std::round((1 - shown) * height));
        break;
    }
    m_fade->set(shown, shift);
}

double TransitionBox::drawnOpacity() const
{
    return m_fade != nullptr ? m_fade->opacity() : 1.0;
}

int TransitionBox::drawnShift() const
{
    return m_fade != nullptr ? m_fade->shift() : 0;
}

bool TransitionBox::drawsThroughEffect() const
{
    return m_fade != nullptr;
}

void TransitionBox::giveUpFocus()
{
    QWidget *focused = QApplication::focusWidget();
    if (focused == nullptr || !isAncestorOf(focused)) {
        return;
    }
    // Where hiding the box would send it: on along the focus chain, past what is leaving.
    for (QWidget *next = focused->nextInFocusChain(); next != focused; next = next->nextInFocusChain()) {
        if (!isAncestorOf(next) && next->window() == focused->window() && next->isVisible() && next->isEnabled() &&
            (next->focusPolicy() & Qt::TabFocus) != 0) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    focused->clearFocus();
}

} // namespace tandro
