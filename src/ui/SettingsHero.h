// SettingsHero: the header most settings panes open with: the pane's tile at 48 px, its title and a paragraph on
// what the pane is for, centred.
#pragma once

#include "ui/SettingsPane.h"

#include <QWidget>

namespace tandro {

class SettingsIcon;
class TextLabel;

// Main thread. The paragraph wraps onto as many lines as it needs.
class SettingsHero final : public QWidget
{
    Q_OBJECT

public:
    SettingsHero(SettingsPane pane, const QString &text, QWidget *parent = nullptr);

    TextLabel *titleLabel() const { return m_titleLabel; }
    TextLabel *textLabel() const { return m_textLabel; }

private:
    SettingsIcon *m_icon;    // child
    TextLabel *m_titleLabel; // child
    TextLabel *m_textLabel;  // child
};

} // namespace tandro
