// An agent CLI's row of the tray window.
#include "listenerui/AgentRow.h"

#include "listenerui/ListenerMenuLook.h"
#include "listenerui/MenuControls.h"
#include "model/delegation/AgentKey.h"
#include "ui/AgentLogo.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolTip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tandro {
namespace {

// The logo in a 28 × 22 frame at an opacity.
class LogoBox final : public QWidget
{
public:
    // Builds and updates one agent CLI's row: a painted logo and status dot, text labels, and a
    // usage block with a bar. The constructor lays out the widgets once and ends in setState with
    // nothing known. After that, setState takes over a new health and headline limit and leaves
    // the usage figures to refreshUsage, which can also run alone as time passes. applyColors sets
    // the tints of the dot and the usage text, and runs again when the palette changes.
    LogoBox(AIRunner runner, const double &opacity, QWidget *parent)
        : QWidget(parent)
        , m_brand(runner == AIRunner::claude ? AgentBrand::claude : AgentBrand::codex)
        , m_opacity(opacity)
    {
        setFixedSize(28, 22);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        AgentLogo::paint(painter, QRectF(rect()), m_brand, 16, palette());
    }

private:
    AgentBrand m_brand;
    // Refers to the row's m_logoOpacity instead of copying it, so a new value shows at the next
    // paint. The row must call update() after changing it.
    const double &m_opacity;
};

// A filled dot of 5 × 5 in a tint.
class Dot final : public QWidget
{
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(5, 5);
    }
    void setTint(const Tint &tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An outline would reach past the 5 × 5 widget and be cut off.
        painter.setPen(Qt::NoPen);
        // The tint is resolved at each paint, so the dot follows the current palette.
        painter.setBrush(m_tint.resolve(palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    Tint m_tint;
};

} // namespace

// Widgets made here without a parent get one from the layouts below, once these are installed on
// the row or on m_usage; from then on Qt deletes them with the row.
AgentRow::AgentRow(AIRunner runner, QWidget *parent)
    : QWidget(parent)
    , m_runner(runner)
    , m_logo(new LogoBox(runner, m_logoOpacity, this))
    , m_nameLabel(new TextLabel(Theme::systemFont(13, QFont::Medium), Hierarchy::primary))
    , m_versionLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary))
    , m_dot(new Dot(this))
    , m_statusLabel(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary))
    , m_usage(new QWidget)
    , m_usageLabel(new QLabel)
    , m_bar(new MiniBar)
{
    m_nameLabel->setText(displayName(runner));
    m_versionLabel->setElideMode(Qt::ElideRight);
    m_statusLabel->setElideMode(Qt::ElideRight);
    // Without this, QLabel guesses the format and could read a text that looks like markup as rich
    // text.
    m_usageLabel->setTextFormat(Qt::PlainText);
    m_usageLabel->setFont(Theme::font(TextStyle::caption));
    m_usageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->setSpacing(5);
    nameRow->addWidget(m_nameLabel);
    // The version takes the spare width and is elided when space is short; the name keeps its own
    // size.
    nameRow->addWidget(m_versionLabel, 1);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(5);
    statusRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_statusLabel, 1);
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addLayout(nameRow);
    stack->addLayout(statusRow);

    auto *usageStack = new QVBoxLayout(m_usage);
    usageStack->setContentsMargins(0, 0, 0, 0);
    usageStack->setSpacing(3);
    usageStack->addWidget(m_usageLabel, 0, Qt::AlignRight);
    usageStack->addWidget(m_bar, 0, Qt::AlignRight);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(10);
    row->addWidget(m_logo, 0, Qt::AlignVCenter);
    // The stretch gives the texts all the spare width, which keeps the usage block at the right
    // edge.
    row->addLayout(stack, 1);
    row->addSpacing(8);
    row->addWidget(m_usage, 0, Qt::AlignVCenter);
    m_usage->hide();
    setState(std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
}

void AgentRow::setState(const std::optional<CLIHealth> &health, const std::optional<CLIUsage> &usage,
                        const QDateTime &now)
{
    // Kept because applyColors needs it again on a palette change, when no new health is given.
    m_health = health;
    m_logoOpacity = agentLogoOpacity(health);
    m_logo->update();
    const bool hasVersion = health && health->version && !health->version->isEmpty();
    m_versionLabel->setText(hasVersion ? *health->version : QString());
    // A hidden label takes no room in the layout, and versionText() relies on this flag.
    m_versionLabel->setVisible(hasVersion);
    m_statusLabel->setText(agentStatusLine(health).text);
    m_headline = headlineLimit(usage, now);
    m_usage->setVisible(m_headline.has_value());
    // Must follow the new m_health and m_headline, which it reads, and come before the accessible
    // name, which takes the usage text from the label.
    refreshUsage(now);
    setAccessibleName(displayName(m_runner) + QStringLiteral(", ") + statusText() +
                      (showsUsage() ? QStringLiteral(", ") + usageText() : QString()));
}

void AgentRow::refreshUsage(const QDateTime &now)
{
    // Called before the check, so the dot gets its tint even when there is no limit to show.
    applyColors();
    if (!m_headline) {
        return;
    }
    m_percent = shownPercent(*m_headline, now);
    m_usageLabel->setText(tandro::usageText(*m_headline, m_percent));
    setPlainToolTip(m_usage, usageToolTip(*m_headline, now));
    m_bar->setValue(m_percent, m_runner == AIRunner::claude ? std::optional<QColor>(claudeAccent()) : std::nullopt);
    // Needed again: the colour of the usage text depends on the m_percent just computed.
    applyColors();
}

bool AgentRow::showsUsage() const
{
    return m_headline.has_value();
}

QString AgentRow::statusText() const
{
    return m_statusLabel->text();
}

QString AgentRow::versionText() const
{
    // isVisibleTo asks whether the label would show if the row did, so the answer is right even
    // while the window is closed.
    return m_versionLabel->isVisibleTo(this) ? m_versionLabel->text() : QString();
}

QString AgentRow::usageText() const
{
    // The label keeps its last text when the limit goes away, so m_headline decides.
    return m_headline ? m_usageLabel->text() : QString();
}

void AgentRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // This sets the palette of the label, not of the row, so it does not bring the row back
        // here.
        applyColors();
    }
}

void AgentRow::applyColors()
{
    // The header knows the dot only as a QWidget because Dot is local to this file; the cast holds
    // because the constructor makes no other kind.
    static_cast<Dot *>(m_dot)->setTint(agentStatusLine(m_health).dot);
    QPalette colors = m_usageLabel->palette();
    // Resolved against the row's palette, since the label's own already carries the previous tint.
    colors.setColor(QPalette::WindowText, usageTextTint(m_percent).resolve(palette()));
    m_usageLabel->setPalette(colors);
}

} // namespace tandro
