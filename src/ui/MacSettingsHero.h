// MacSettingsHero: the header most settings panes open with: the pane's tile at 48 px, its title and a paragraph on
// what the pane is for, centred.
#pragma once

#include "ui/MacSettingsPane.h"

#include <QWidget>

namespace tandro {

class MacSettingsIcon;
class TextLabel;

// Main thread. The paragraph wraps onto as many lines as it needs.
class MacSettingsHero final : public QWidget
{
    Q_OBJECT

public:
    MacSettingsHero(MacSettingsPane pane, const QString &text, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_titleLabel; }
    TextLabel *textLabel() const { return m_textLabel; }

private:
    MacSettingsIcon *m_icon; // child
    TextLabel *m_titleLabel; // child
    TextLabel *m_textLabel;  // child
};

} // namespace tandro
