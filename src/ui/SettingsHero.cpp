// The pane header.
#include "ui/SettingsHero.h"

#include "ui/SettingsIcon.h"
#include "ui/TextLabel.h"

#include <QVBoxLayout>

namespace tandro {

// Assembles a settings pane's header in its constructor and does nothing after that. The icon,
// title and colour are looked up from the pane, the paragraph comes from the caller, and a
// vertical layout stacks them.
SettingsHero::SettingsHero(SettingsPane pane, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_icon(new SettingsIcon(settingsPaneSymbol(pane), settingsPaneColor(pane), 48, this))
    , m_titleLabel(new TextLabel(Theme::font(TextStyle::title2, QFont::DemiBold), Hierarchy::primary, this))
    , m_textLabel(new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, this))
{
    m_titleLabel->setText(settingsPaneTitle(pane));
    m_titleLabel->setAlignment(Qt::AlignHCenter);
    m_textLabel->setText(text);
    m_textLabel->setAlignment(Qt::AlignHCenter);
    m_textLabel->setWordWrap(true);
    // With an empty text the label is hidden, and the layout then gives it neither height nor
    // spacing.
    m_textLabel->setVisible(!text.isEmpty());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(8);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addWidget(m_titleLabel);
    column->addWidget(m_textLabel);
}

} // namespace tandro
