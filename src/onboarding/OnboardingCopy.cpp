// The step's copy.
#include "onboarding/OnboardingCopy.h"

#include "onboarding/OnboardingAccessible.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tandro {

// Builds a step's heading and body from wrapping labels that leave measuring to QLabel but paint
// their own text. The colour is looked up from the palette at each paint. The copy widget fixes
// alignment and accessibility once, when it is built.
OnboardingLabel::OnboardingLabel(const QString &text, const QFont &font, Hierarchy level, QWidget *parent)
    : QLabel(text, parent)
    , m_level(level)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void OnboardingLabel::setLevel(Hierarchy level)
{
    m_level = level;
    // The level touches only the colour, so the layout stays as it is.
    update();
}

void OnboardingLabel::paintEvent(QPaintEvent *)
{
    // QLabel lays the text out (its size for a width); the colour is the palette's text at this label's level, so a
    // change between light and dark needs nothing more.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Theme::label(palette(), m_level));
    // Wraps as the label was measured; without the flag the text would run on in one line.
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, text());
}

OnboardingCopy::OnboardingCopy(OnboardingStep step, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_step(step)
    , m_title(new OnboardingLabel(stepTitle(step), Theme::font(TextStyle::title2, QFont::DemiBold), Hierarchy::primary,
                                  this))
    , m_subtitle(new OnboardingLabel(stepSubtitle(step), Theme::font(TextStyle::body), Hierarchy::secondary, this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    // Anything but horizontal centring becomes left: Qt::AlignCenter centres, Qt::AlignRight does
    // not.
    const Qt::Alignment text = horizontal == Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    m_title->setAlignment(text | Qt::AlignTop);
    m_subtitle->setAlignment(text | Qt::AlignTop);
    setAccessibleRole(m_title, QAccessible::Heading);
    // The interface for a marked widget is a plain QAccessibleWidget, which does not read a
    // label's text, so the name is given outright.
    m_title->setAccessibleName(m_title->text());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
}

} // namespace tandro
