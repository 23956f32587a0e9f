// TextLabel: a plain-text label in a text style and a hierarchy level of the text colour, which follows the
// palette it sits in (light or dark) rather than keeping the colour it was made with; on one line it can shorten
// itself with an ellipsis where it is too narrow.
#pragma once

#include "ui/Theme.h"

#include <QLabel>

#include <array>

#include <optional>

namespace tandro {

// Main thread. Its text is never read as markup.
class TextLabel final : public QLabel
{
    Q_OBJECT

public:
    TextLabel(const QFont &font, Hierarchy level, QWidget *parent = nullptr);

    Hierarchy level() const { return m_level; }
    void setLevel(Hierarchy level);
    // A named colour in place of the level's (a failure in red, a success in green); none goes back to the level.
    std::optional<SystemColor> tint() const { return m_tint; }
    void setTint(std::optional<SystemColor> tint);

    // Anything but Qt::ElideNone keeps the text on one line, shortened where the label is narrower than it (the
    // whole text stays its accessible name), and lets the label shrink below its text's width.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    // What the label shows now: the text, or its shortened form.
    QString shownText() const;

    QSize minimumSizeHint() const override;
    // Wrapped text is laid out once per width: the form's layouts ask again and again while they settle.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();

    Hierarchy m_level;
    std::optional<SystemColor> m_tint;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
    bool m_applying = false;

    // The last few heights asked for, with what they were worked out from.
    struct Height
    {
        int width = -1;
        QString text;
        QFont font;
        QMargins margins;
        int height = 0;
    };
    mutable std::array<Height, 4> m_heights;
    mutable int m_nextHeight = 0;
};

} // namespace tandro
