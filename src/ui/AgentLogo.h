// AgentLogo: the mark of an agent brand: a neutral rounded tile with the brand's monogram, drawn here (the app
// carries no brand artwork). AgentMark shows the logo of the brand an agent's name points to, else sparkles.
// AgentLogoStrip lines logos up with their names in a row that scrolls sideways.
#pragma once

#include "model/delegation/AgentKey.h"

#include <QList>
#include <QScrollArea>
#include <QWidget>

#include <optional>

namespace tandro {

// Main thread. The static functions serve painted rows; the widgets name themselves for screen readers.
class AgentLogo final : public QWidget
{
    Q_OBJECT

public:
    AgentLogo(AgentBrand brand, qreal size, QWidget *parent = nullptr);

    // One or two characters that tell the brands apart ("Cl" Claude, "Cx" Codex, "VS" VS Code …).
    static QString monogram(AgentBrand brand);
    // The tile in a square of `size`, centred in `area`.
    static void paint(QPainter &painter, const QRectF &area, AgentBrand brand, qreal size, const QPalette &palette);

    AgentBrand brand() const { return m_brand; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AgentBrand m_brand;
    qreal m_size;
};

// Main thread.
class AgentMark final : public QWidget
{
    Q_OBJECT

public:
    AgentMark(const std::optional<QString> &label, qreal size, QWidget *parent = nullptr);

    // The brand the label names, if any (detectAgentBrand).
    static std::optional<AgentBrand> brand(const std::optional<QString> &label);
    // The symbol shown without a brand: "sparkles", at 0.85 × size in the tertiary style.
    static qreal fallbackSymbolSize(qreal size) { return 0.85 * size; }
    static void paint(QPainter &painter, const QRectF &area, const std::optional<QString> &label, qreal size,
                      const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_label;
    qreal m_size;
};

// Main thread. Never shows a scroll bar; a wheel or a trackpad moves it sideways.
class AgentLogoStrip final : public QScrollArea
{
    Q_OBJECT

public:
    AgentLogoStrip(const QList<AgentBrand> &brands, qreal logoSize, QWidget *parent = nullptr);

    // Each brand's column: logoSize + 30 wide.
    static qreal columnWidth(qreal logoSize) { return logoSize + 30; }

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// The colour of everything that stands for Claude Code: its rows in the listener's window, its usage bars.
QColor claudeAccent();

} // namespace tandro
