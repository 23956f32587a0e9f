// SettingsForm: the grouped form settings panes and sheets are made of: a scrolling column of sections, each a
// rounded box of rows split by hairlines, with an optional header above it and an optional caption below it in the
// secondary colour. Every text is plain.
#pragma once

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tandro {

class TextLabel;

// The rounded box a section's rows sit in; draws the hairline above every visible row but the first.
class SettingsSectionBox final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsSectionBox(QWidget *parent = nullptr);

    static constexpr int Radius = 8;
    // The box's fill in the scheme of `palette`: lighter than the window in light mode and in dark mode alike.
    static QColor fill(const QPalette &palette);
    // Redraws the hairlines whenever `row` is hidden or shown.
    void watchRow(QWidget *row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// One section. Rows are added top to bottom; a row can be hidden and shown again (the hairlines follow).
class SettingsSection final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RowPaddingX = 12;
    static constexpr int RowPaddingY = 8;

    explicit SettingsSection(QWidget *parent = nullptr);

    // A row holding `content` across the section's width; returns the row, which hides and shows it.
    QWidget *addRow(QWidget *content);
    // A row with `label` at the start and `content` at the end; returns the row.
    QWidget *addLabeledRow(const QString &label, QWidget *content);
    // A row of several widgets side by side, `spacing` apart, aligned to the start; returns the row.
    QWidget *addRowOf(const QList<QWidget *> &items, int spacing);
    // Moves `row`, one of this section's rows, to place `index` among them, so a list kept row by row can follow a
    // new order without making its rows again.
    void moveRow(QWidget *row, int index);

    void setHeader(const QString &text);
    void setFooter(const QString &text);
    TextLabel *header() const { return m_header; }
    TextLabel *footer() const { return m_footer; }
    SettingsSectionBox *box() const { return m_box; }

private:
    QWidget *makeRow(int spacing);

    TextLabel *m_header;       // child; hidden until given text
    SettingsSectionBox *m_box; // child
    QVBoxLayout *m_rows;       // the box's layout
    TextLabel *m_footer;       // child; hidden until given text
};

// The form: sections one below the other, 20 px in from the window's edges, the rest of the height left empty.
class SettingsForm final : public QScrollArea
{
    Q_OBJECT

public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A new section at the end, with its header and footer when given.
    SettingsSection *addSection(const std::optional<QString> &header = std::nullopt,
                                const std::optional<QString> &footer = std::nullopt);
    // A section holding `content` alone, such as a pane's header.
    SettingsSection *addSectionWith(QWidget *content);
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column;       // the scrolled widget
    QVBoxLayout *m_sections; // its layout
};

} // namespace tandro
