// The detail's footer bar.
#include "detail/DetailFooter.h"

#include "ui/KeyHint.h"
#include "ui/ShortcutStore.h"
#include "ui/Spinner.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace tandro {
namespace {

// The notice's tick, in the caption size and the secondary style.
class Tick final : public QWidget
{
public:
    explicit Tick(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(Theme::pixelSize(TextStyle::caption), Theme::pixelSize(TextStyle::caption));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Symbols::paint(painter, QStringLiteral("checkmark"), QRectF(rect()), width(),
                       Theme::label(palette(), Hierarchy::secondary));
    }
};

// A bare horizontal row without margins. refreshHints casts the layout of such a row back to
// QHBoxLayout, so the layout type must not change here alone.
QWidget *row(QWidget *parent, int spacing)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

// The two refresh calls come last because they use the labels, the hint row and the animation
// built above them.
DetailFooter::DetailFooter(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent,
                           ReduceMotion *motion)
    : QWidget(parent)
    , m_controller(&controller)
    , m_shortcuts(shortcuts)
    , m_statusArea(new QWidget(this))
{
    setFixedHeight(Height);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(14);
    // The stretch gives the status area all the spare width, which pushes the hints to the right
    // edge.
    layout->addWidget(m_statusArea, 1);

    // The status area has no layout: placeNotice positions the notice and the sending line by
    // hand, so that the notice can slide.
    m_notice = row(m_statusArea, 4);
    m_notice->layout()->addWidget(new Tick(m_notice));
    m_noticeText = new TextLabel(Theme::font(TextStyle::caption, QFont::Medium), Hierarchy::secondary, m_notice);
    m_notice->layout()->addWidget(m_noticeText);
    // placeNotice casts the notice's graphics effect to this type without a check, so the notice
    // must keep an opacity effect.
    m_notice->setGraphicsEffect(new QGraphicsOpacityEffect(m_notice));
    m_notice->hide();

    m_sending = row(m_statusArea, 6);
    m_spinner = new Spinner(10, m_sending);
    m_sending->layout()->addWidget(m_spinner);
    auto *sendingText = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, m_sending);
    sendingText->setText(QStringLiteral("Sending…"));
    m_sending->layout()->addWidget(sendingText);
    m_sending->hide();

    m_hintArea = row(this, 14);
    layout->addWidget(m_hintArea);

    m_noticeMotion = new SpringAnimation(this, Spring::standard(), 0.0, motion);
    connect(m_noticeMotion, &QVariantAnimation::valueChanged, this, &DetailFooter::placeNotice);
    // The end of the animation places the notice once more, so that the resting value is applied
    // and a faded-out notice gets hidden.
    connect(m_noticeMotion, &QAbstractAnimation::finished, this, &DetailFooter::placeNotice);

    connect(&controller, &WorkspaceController::detailNoticeChanged, this, &DetailFooter::refreshStatus);
    connect(&shortcuts, &ShortcutStore::overridesChanged, this, &DetailFooter::refreshHints);
    refreshHints();
    refreshStatus();
}

void DetailFooter::setDelegating(bool delegating)
{
    if (delegating == m_delegating) {
        return;
    }
    m_delegating = delegating;
    refreshStatus();
}

QList<KeyHint *> DetailFooter::hints() const
{
    return m_hintArea->findChildren<KeyHint *>(QString(), Qt::FindDirectChildrenOnly);
}

void DetailFooter::refreshStatus()
{
    // m_controller is a QPointer, so it turns null when the controller is destroyed; the footer
    // then behaves as if there were no notice.
    const std::optional<QString> notice = m_controller != nullptr ? m_controller->detailNotice() : std::nullopt;
    m_status = detailTexts::footerStatus(notice, m_delegating);
    m_sending->setVisible(m_status == detailTexts::FooterStatus::sending);
    // Without a notice the old text stays in the label, so the line still has its words while it
    // fades out.
    if (notice) {
        m_noticeText->setText(*notice);
        m_notice->adjustSize();
        m_notice->show();
    }
    // A notice comes up from the bottom edge while fading in, and goes back down fading out.
    m_noticeMotion->animateTo(notice ? 1.0 : 0.0);
    // Placed at once as well, because a new text can change the notice's size while the animation
    // already rests at its target.
    placeNotice();
}

// Turns the animation's value into a position and an opacity. With an area 32 high and a notice 16
// high, the centred y is 8: a value of 1 gives 8, 0.5 gives 24, and 0 gives 40, which is below the
// bar.
void DetailFooter::placeNotice()
{
    const double shown = m_noticeMotion->value().toDouble();
    const int y = (m_statusArea->height() - m_notice->height()) / 2;
    m_notice->move(0, y + int(std::round((1 - shown) * m_statusArea->height())));
    // A spring can run past its ends, and an opacity must stay between 0 and 1; only the position
    // follows the overshoot.
    static_cast<QGraphicsOpacityEffect *>(m_notice->graphicsEffect())->setOpacity(std::clamp(shown, 0.0, 1.0));
    // The status is checked too, because a notice that has just arrived still has the value 0 and
    // would otherwise be hidden before it could rise.
    if (shown <= 0 && m_status != detailTexts::FooterStatus::notice) {
        m_notice->hide();
    }
    m_sending->adjustSize();
    m_sending->move(0, (m_statusArea->height() - m_sending->height()) / 2);
}

void DetailFooter::refreshHints()
{
    // Deleted at once, not later, so the old hints leave the layout before the new ones are added
    // and hints() never returns both sets.
    qDeleteAll(hints());
    auto *layout = static_cast<QHBoxLayout *>(m_hintArea->layout());
    for (const detailTexts::KeyHintText &hint : detailTexts::footerHints(m_shortcuts)) {
        auto *widget = new KeyHint(hint.keys, hint.label, m_hintArea);
        widget->setAccessibleName(hint.label + QStringLiteral(": ") + hint.keys);
        layout->addWidget(widget);
    }
}

void DetailFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(palette().color(QPalette::Text), 0.025));
    QColor line = Theme::separator(palette());
    painter.fillRect(QRectF(0, 0, width(), 1), Theme::withOpacity(line, 0.5));
}

void DetailFooter::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The positions depend on the status area's height, so a resize needs a new placement even
    // when no animation runs.
    placeNotice();
}

} // namespace tandro
