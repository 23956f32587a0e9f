// The grouped form, its sections and their boxes.
#include "ui/SettingsForm.h"

#include "ui/Appearance.h"
#include "ui/LayoutRows.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tandro {

// Builds a scrolling form from nested layouts: the form's column stacks sections, each section
// stacks a header, a box and a footer, and the box stacks rows. The methods that add a row get it
// from makeRow, which also has the box watch it. The box stores nothing about its hairlines: it
// works them out at each paint from the layout's current order and the rows' visibility, so a
// change to either has to end in a repaint of the box.
SettingsSectionBox::SettingsSectionBox(QWidget *parent)
    : QWidget(parent)
{
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
}

void SettingsSectionBox::watchRow(QWidget *row)
{
    row->installEventFilter(this);
}

bool SettingsSectionBox::eventFilter(QObject *watched, QEvent *event)
{
    // A row hidden or shown moves the hairlines.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        update();
    }
    // The base filter lets the event through, so the row still handles it itself.
    return QWidget::eventFilter(watched, event);
}

QColor SettingsSectionBox::fill(const QPalette &palette)
{
    return colorSchemeOf(palette) == ColorScheme::dark ? palette.color(QPalette::AlternateBase)
                                                       : palette.color(QPalette::Base);
}

void SettingsSectionBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A box far taller than the part shown (a long list in it) is cut a little beyond that part: its corners out of
    // view are left out, and the shape the painter fills stays the size of the window.
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRect exposed = event->rect();
    const qreal beyond = Radius + 2;
    // Radius + 2 is 10, so when rows 500 to 899 of a very tall box are repainted, the shape runs
    // from 490 to 909 and its 8 px corners curve outside the repainted strip. Near a real end of
    // the box, max and min keep the true edge, and the rounded corner shows there.
    box.setTop(std::max(box.top(), exposed.top() - beyond));
    box.setBottom(std::min(box.bottom(), exposed.bottom() + beyond));
    QPainterPath shape;
    shape.addRoundedRect(box, Radius, Radius);
    painter.fillPath(shape, fill(palette()));
    painter.setPen(QPen(Theme::withOpacity(Theme::separator(palette()), 0.6), 1));
    painter.drawPath(shape);

    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor hairline = Theme::withOpacity(Theme::separator(palette()), 0.8);
    bool first = true;
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget *row = layout()->itemAt(i)->widget();
        // widget() is null for a layout item that holds no widget, such as a stretch.
        if (row == nullptr || row->isHidden()) {
            continue;
        }
        if (!first) {
            painter.fillRect(
                QRect(SettingsSection::RowPaddingX, row->geometry().top(), width() - SettingsSection::RowPaddingX, 1),
                hairline);
        }
        // Only a visible row gets here, so with the first of three rows hidden, the second has no
        // line above it and the third does.
        first = false;
    }
}

// Members are initialised in the order the class declares them, and m_rows reads the layout of
// m_box, so m_box must stay declared before it. The cast relies on the box's constructor
// installing a QVBoxLayout.
SettingsSection::SettingsSection(QWidget *parent)
    : QWidget(parent)
    , m_header(new TextLabel(Theme::font(TextStyle::subheadline, QFont::DemiBold), Hierarchy::secondary, this))
    , m_box(new SettingsSectionBox(this))
    , m_rows(static_cast<QVBoxLayout *>(m_box->layout()))
    , m_footer(new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, this))
{
    m_header->setContentsMargins(RowPaddingX, 0, RowPaddingX, 0);
    m_header->hide();
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(RowPaddingX, 0, RowPaddingX, 0);
    m_footer->hide();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(m_header);
    column->addWidget(m_box);
    column->addWidget(m_footer);
}

QWidget *SettingsSection::addRow(QWidget *content)
{
    QWidget *row = makeRow(0);
    // The layout makes `content` a child of the row, so deleting the row deletes it too.
    row->layout()->addWidget(content);
    return row;
}

QWidget *SettingsSection::addLabeledRow(const QString &label, QWidget *content)
{
    QWidget *row = makeRow(12);
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    auto *title = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary, row);
    title->setText(label);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(content, 0, Qt::AlignVCenter);
    // A screen reader names the control by its row's label unless the control has a name of its own.
    if (content->accessibleName().isEmpty()) {
        content->setAccessibleName(label);
    }
    return row;
}

QWidget *SettingsSection::addRowOf(const QList<QWidget *> &items, int spacing)
{
    QWidget *row = makeRow(spacing);
    auto *line = static_cast<QHBoxLayout *>(row->layout());
    for (QWidget *item : items) {
        line->addWidget(item, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    return row;
}

void SettingsSection::moveRow(QWidget *row, int index)
{
    const int at = m_rows->indexOf(row);
    if (at < 0 || at == index) {
        return; // not a row of this section, or already there
    }
    placeRow(*m_rows, row, index);
    // A move need not hide or show a row, so the event filter can't be relied on to redraw the
    // hairlines.
    m_box->update();
}

// Appends an empty padded row to the box. Callers cast the row's layout to QHBoxLayout without a
// check, so it must stay that type.
QWidget *SettingsSection::makeRow(int spacing)
{
    auto *row = new QWidget(m_box);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(RowPaddingX, RowPaddingY, RowPaddingX, RowPaddingY);
    line->setSpacing(spacing);
    m_box->watchRow(row);
    m_rows->addWidget(row);
    return row;
}

void SettingsSection::setHeader(const QString &text)
{
    m_header->setText(text);
    // A hidden label drops out of the column along with its 6 px of spacing, which an empty but
    // visible one would still take up.
    m_header->setVisible(!text.isEmpty());
}

void SettingsSection::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

SettingsForm::SettingsForm(QWidget *parent)
    : QScrollArea(parent)
    , m_column(new QWidget(this))
    , m_sections(new QVBoxLayout(m_column))
{
    setFrameShape(QFrame::NoFrame);
    // The form itself takes no focus: Tab goes straight to its first control, which the form scrolls into view.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    // setWidget() makes the column fill its own background, and with this role the fill matches
    // the viewport around it.
    m_column->setBackgroundRole(QPalette::Window);
    m_sections->setContentsMargins(20, 20, 20, 20);
    m_sections->setSpacing(18);
    // Must stay the last item: it takes up the spare height, so a few short sections keep to the
    // top instead of being spread out.
    m_sections->addStretch(1);
    setWidget(m_column);
}

SettingsSection *SettingsForm::addSection(const std::optional<QString> &header, const std::optional<QString> &footer)
{
    auto *section = new SettingsSection(m_column);
    if (header) {
        section->setHeader(*header);
    }
    if (footer) {
        section->setFooter(*footer);
    }
    // count() - 1 is the place of the closing stretch: with two sections the layout holds three
    // items, so the new section goes in at 2 and the stretch moves to 3.
    m_sections->insertWidget(m_sections->count() - 1, section);
    return section;
}

SettingsSection *SettingsForm::addSectionWith(QWidget *content)
{
    SettingsSection *section = addSection();
    section->addRow(content);
    return section;
}

} // namespace tandro
