// The key sheet and its copy rows.
#include "agents/RevealedKeySheet.h"

#include "agents/AgentsPaneRules.h"
#include "ui/ConfirmationMark.h"
#include "ui/SettingsForm.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandro {

namespace {

// Builds the sheet that shows a key, and the copy rows it is made of. The sheet makes the key's
// row first, then one row per set-up line, or a sentence when there are none, and chains the copy
// buttons for Tab in that order. A row keeps its value as a string beside the label that draws it.
// A press on its button writes that string to the clipboard and starts the confirmation mark,
// whose change signal makes the row redraw its icon, so the mark alone records whether the tick
// shows.
constexpr int MaxValueLines = 4;

QFont monospacedCaption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(Theme::pixelSize(TextStyle::caption));
    return font;
}

} // namespace

CopyRow::CopyRow(const QString &title, const QString &value, SteadyClock &clock, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_valueLabel(new TextLabel(monospacedCaption(), Hierarchy::primary))
    , m_button(new QToolButton)
    , m_mark(new ConfirmationMark(clock, this))
{
    auto *titleLabel = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    titleLabel->setText(title);
    // Named by its title before it holds the value: Qt's accessibility debug output prints names, and a value may be
    // a key. Screen readers still read the value from the description.
    m_valueLabel->setAccessibleName(title);
    m_valueLabel->setAccessibleDescription(value);
    m_valueLabel->setText(value);
    m_valueLabel->setWordWrap(true);
    m_valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QMargins margins = m_valueLabel->contentsMargins();
    // Caps the label at four lines plus its margins and 4 px of slack: with a line spacing of 14
    // and no margins that is 14 * 4 + 4 = 60 px. A longer value is cut off on screen, but copy()
    // takes m_value, so the clipboard still gets all of it.
    m_valueLabel->setMaximumHeight(QFontMetrics(m_valueLabel->font()).lineSpacing() * MaxValueLines + margins.top() +
                                   margins.bottom() + 2 * m_valueLabel->margin() + 4);
    // A value breaks anywhere: a key or a URL has no spaces to wrap at.
    m_valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(titleLabel);
    column->addWidget(m_valueLabel);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addLayout(column, 1);
    line->addWidget(m_button, 0, Qt::AlignVCenter);

    m_button->setAutoRaise(true);
    m_button->setToolTip(QStringLiteral("Copy"));
    m_button->setAccessibleName(QStringLiteral("Copy ") + title);
    m_button->setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, &CopyRow::copy);
    // The mark reports both its start and its end here, which is how the tick turns back into the
    // copy symbol without a timer in this class.
    connect(m_mark, &ConfirmationMark::isShowingChanged, this, &CopyRow::applyIcon);
    applyIcon();
}

bool CopyRow::copied() const
{
    return m_mark->isShowing();
}

void CopyRow::copy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(m_value, QClipboard::Clipboard);
    m_mark->start();
}

// The icon is a pixmap with the label colour painted in, so a change between light and dark needs
// it drawn again.
void CopyRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyIcon();
    }
}

void CopyRow::applyIcon()
{
    const QString symbol = copied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    m_button->setIcon(
        QIcon(Symbols::pixmap(symbol, 14, Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF())));
}

RevealedKeySheet::RevealedKeySheet(const QString &name, const QString &key, const QUrl &mcpURL, const QUrl &agentAPIURL,
                                   SteadyClock &clock, QWidget *parent)
    : SettingsSheet(Size, parent)
{
    setWindowTitle(name);
    auto *form = new SettingsForm;
    m_keySection = form->addSection(name, QStringLiteral("Copy the key now — it won't be shown again."));
    auto *keyRow = new CopyRow(QStringLiteral("Key"), key, clock);
    m_keySection->addRow(keyRow);
    m_rows.append(keyRow);
    SettingsSection *setUp = form->addSection(QStringLiteral("Set up"));
    const QList<CopyLine> lines = keySetupLines(mcpURL, agentAPIURL, key);
    for (const CopyLine &line : lines) {
        auto *row = new CopyRow(line.title, line.value, clock);
        setUp->addRow(row);
        m_rows.append(row);
    }
    if (lines.isEmpty()) {
        m_unavailable = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
        m_unavailable->setText(NoSetupLinesSentence);
        m_unavailable->setWordWrap(true);
        setUp->addRow(m_unavailable);
    }
    setBody(form);
    connect(setDefaultButton(QStringLiteral("Done")), &QPushButton::clicked, this, &QDialog::accept);
    QWidget *previous = nullptr;
    for (CopyRow *row : m_rows) {
        if (previous != nullptr) {
            setTabOrder(previous, row->copyButton());
        }
        previous = row->copyButton();
    }
    // The key's row is always in m_rows, so previous is a button by now even when there are no
    // set-up lines. With four lines, Tab goes through five copy buttons and then Done.
    setTabOrder(previous, defaultButton());
}

TextLabel *RevealedKeySheet::nameHeader() const
{
    return m_keySection->header();
}

} // namespace tandro
