// TextLabel: a plain-text label in a text style and a hierarchy level of the text colour, which follows the
// palette it sits in (light or dark) rather than keeping the colour it was made with.
#pragma once

#include "ui/Theme.h"

#include <QLabel>

namespace tandro {

// Main thread. Its text is never read as markup.
class TextLabel final : public QLabel
{
    Q_OBJECT

public:
    TextLabel(const QFont &font, Hierarchy level, QWidget *parent = nullptr);

    Hierarchy level() const { return m_level; }
    void setLevel(Hierarchy level);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();

    Hierarchy m_level;
    bool m_applying = false;
};

} // namespace tandro
