// The card and tile containers.
#include "analytics/ChartCard.h"

#include "analytics/ChartColors.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Builds the rounded containers that frame a chart or a single number. Each container creates its
// labels as its own children, stacks them in a vertical layout and paints its own background. The
// secondary and tertiary shades are written into the labels' palettes as fixed colours, so they
// are set at construction and again on each palette change.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Otherwise QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel *label, const QColor &color)
{
    // Starting from the label's own palette keeps its other roles; setColor without a group sets
    // the active, inactive and disabled colours alike.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

void paintCardBackground(QWidget *widget, double radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ChartColors::cardBackground(widget->palette()));
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

ChartCard::ChartCard(QString title, std::optional<QString> subtitle, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_titleLabel(plainLabel(title, Theme::font(TextStyle::subheadline, QFont::DemiBold), this))
    , m_subtitleLabel(plainLabel(subtitle.value_or(QString()), Theme::font(TextStyle::caption), this))
    , m_content(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Visibility follows the presence of the optional, not its text. A hidden label takes no room
    // in the layout.
    m_subtitleLabel->setVisible(subtitle.has_value());
    m_subtitleLabel->setWordWrap(true);
    setTextColor(m_subtitleLabel, Theme::label(palette(), Hierarchy::secondary));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    auto *header = new QVBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(3);
    header->addWidget(m_titleLabel);
    header->addWidget(m_subtitleLabel);
    column->addLayout(header);
    if (m_content != nullptr) {
        // Adding the content to the layout makes it a child of the card, which then deletes it; a
        // null content leaves just the header.
        column->addWidget(m_content);
    }
}

void ChartCard::paintEvent(QPaintEvent *)
{
    paintCardBackground(this, 16);
}

void ChartCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A colour set on the label overrides the inherited one, so without this the subtitle
        // would keep the old appearance's shade.
        setTextColor(m_subtitleLabel, Theme::label(palette(), Hierarchy::secondary));
    }
}

StatTile::StatTile(QString label, QString value, std::optional<QString> caption, QWidget *parent)
    : QWidget(parent)
    , m_labelLabel(plainLabel(label, Theme::font(TextStyle::caption), this))
    , m_valueLabel(plainLabel(value, Theme::font(TextStyle::title3, QFont::DemiBold), this))
    , m_captionLabel(plainLabel(caption.value_or(QString()), Theme::font(TextStyle::caption2), this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_captionLabel->setVisible(caption.has_value());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(2);
    column->addWidget(m_labelLabel);
    column->addWidget(m_valueLabel);
    column->addWidget(m_captionLabel);
    column->addStretch(1); // a tile beside a taller one keeps its texts at the top
    applyColors();
}

void StatTile::setValue(const QString &value)
{
    m_valueLabel->setText(value);
}

void StatTile::setCaption(const std::optional<QString> &caption)
{
    m_captionLabel->setText(caption.value_or(QString()));
    m_captionLabel->setVisible(caption.has_value());
}

void StatTile::paintEvent(QPaintEvent *)
{
    paintCardBackground(this, 14);
}

void StatTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void StatTile::applyColors()
{
    // The value label is left out because it keeps the inherited text colour and follows palette
    // changes by itself.
    setTextColor(m_labelLabel, Theme::label(palette(), Hierarchy::secondary));
    setTextColor(m_captionLabel, Theme::label(palette(), Hierarchy::tertiary));
}

} // namespace tandro
