// ChartCard and StatTile: the two containers of the analytics screen. A card holds a titled chart, a tile one
// labelled number; both are filled with the chart card colour in a rounded rectangle.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tandro {

// Main thread. Takes the full width offered; the content sits at the leading edge, 14 below the header.
class ChartCard final : public QWidget
{
    Q_OBJECT

public:
    ChartCard(QString title, std::optional<QString> subtitle, QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *subtitleLabel() const { return m_subtitleLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_subtitleLabel; // hidden without a subtitle
    QWidget *m_content;
};

// Main thread. A label, the value in large type and an optional one-line caption.
class StatTile final : public QWidget
{
    Q_OBJECT

public:
    StatTile(QString label, QString value, std::optional<QString> caption = std::nullopt, QWidget *parent = nullptr);

    void setValue(const QString &value);
    void setCaption(const std::optional<QString> &caption);

    QLabel *labelLabel() const { return m_labelLabel; }
    QLabel *valueLabel() const { return m_valueLabel; }
    QLabel *captionLabel() const { return m_captionLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_labelLabel;
    QLabel *m_valueLabel;
    QLabel *m_captionLabel;
};

// Fills `widget`'s rectangle with the card colour at corner `radius`; shared by the two containers.
void paintCardBackground(QWidget *widget, double radius);

} // namespace tandro
