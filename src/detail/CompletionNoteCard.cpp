// The completion-note card over the panel.
#include "detail/CompletionNoteCard.h"

#include "detail/DetailTexts.h"
#include "detail/NotesField.h"
#include "ui/Appearance.h"
#include "ui/CursorAnchor.h"
#include "ui/DropShadow.h"
#include "ui/LineLimitedLabel.h"
#include "ui/PanelGlass.h"
#include "ui/StatusIcon.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {
namespace {

constexpr qreal NoteCardRadius = 18;
// There is no blur behind the glass here, so the card is made solid enough that the pane under it cannot show
// through its text.
constexpr double CardGlassBoost = 0.25;
constexpr int ButtonHeight = 24;
// Black at 18 %, blurred over 24 pixels, 10 pixels down; the backdrop around the card leaves it room on every side.
constexpr DropShadow NoteCardShadow{0.18, 24, 10, int(NoteCardRadius)};

// A capsule button at the small control size: soft glass for the secondary one, filled with the accent for the
// prominent one; a focus ring while the keyboard has it.
class CardButton final : public QPushButton
{
public:
    CardButton(const QString &title, bool prominent, QWidget *parent)
        : QPushButton(title, parent)
        , m_prominent(prominent)
    {
        setFont(Theme::font(TextStyle::callout, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(ButtonHeight);
    }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 2 * 12, ButtonHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath capsule;
        capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        const QColor ink = palette().color(QPalette::Text);
        if (m_prominent) {
            painter.fillPath(capsule, isDown() ? Theme::accent(palette()).darker(115) : Theme::accent(palette()));
        } else {
            painter.fillPath(capsule, Theme::withOpacity(ink, isDown() ? 0.14 : 0.08));
            painter.setPen(QPen(Theme::separator(palette()), 0.75));
            painter.drawPath(capsule);
        }
        if (hasFocus()) {
            painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.6), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), height() / 2.0, height() / 2.0);
        }
        painter.setPen(m_prominent ? palette().color(QPalette::HighlightedText)
                                   : Theme::label(palette(), Hierarchy::primary));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_prominent;
};

} // namespace

CompletionNoteCard::CompletionNoteCard(const TaskItem &task, const QString &note, CompleteAction complete,
                                       std::function<void()> close, DetailEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_task(task)
    , m_note(note)
    , m_complete(std::move(complete))
    , m_close(std::move(close))
    , m_card(new GlassBackground(NoteCardRadius, CardGlassBoost, environment.appearanceSettings(), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_card->setFixedWidth(CardWidth);

    auto *layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);

    // The editor: the task, the note, the help.
    auto *heading = new QWidget(m_card);
    auto *headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(9);
    headingLayout->addWidget(new StatusIcon(TaskStatus::done, 16, heading, environment.motion), 0, Qt::AlignTop);
    m_title = new LineLimitedLabel(Theme::font(TextStyle::title3, QFont::DemiBold), Hierarchy::primary, 2, heading);
    m_title->setText(task.title);
    headingLayout->addWidget(m_title, 1);
    layout->addWidget(heading);

    m_field = new NotesField({[this] { return m_note; }, [this](const QString &text) { m_note = text; }},
                             QStringLiteral("Completion note (optional)"), true, true, {}, m_card);
    m_field->setFont(Theme::font(TextStyle::callout));
    layout->addWidget(m_field);
    m_anchor = new CursorAnchor(m_field->editor());

    auto *help = new QWidget(m_card);
    auto *helpLayout = new QVBoxLayout(help);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(4);
    auto *howItWent = new TextLabel(Theme::font(TextStyle::footnote), Hierarchy::secondary, help);
    howItWent->setWordWrap(true);
    howItWent->setText(detailTexts::CompletionNoteHelp);
    helpLayout->addWidget(howItWent);
    auto *repeating = new TextLabel(Theme::font(TextStyle::footnote), Hierarchy::tertiary, help);
    repeating->setWordWrap(true);
    repeating->setText(detailTexts::RepeatingTaskHelp);
    repeating->setVisible(task.recurrence.has_value());
    m_repeatingHelp = repeating;
    helpLayout->addWidget(repeating);
    layout->addWidget(help);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_secondary = new CardButton(detailTexts::secondaryButtonTitle(task), false, m_card);
    m_primary = new CardButton(detailTexts::primaryButtonTitle(task), true, m_card);
    buttons->addWidget(m_secondary);
    buttons->addWidget(m_primary);
    layout->addLayout(buttons);
    connect(m_secondary, &QAbstractButton::clicked, this, [this] {
        if (m_close) {
            m_close();
        }
    });
    connect(m_primary, &QAbstractButton::clicked, this, &CompletionNoteCard::submit);
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this, this, &CompletionNoteCard::submit);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    }
    // The panel's key handling closes the card on Esc first; this serves where none runs.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] {
        if (m_close) {
            m_close();
        }
    });
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    setTabOrder(m_field->editor(), m_secondary);
    setTabOrder(m_secondary, m_primary);
    m_card->installEventFilter(this); // the card grows with the note
    placeCard();
}

bool CompletionNoteCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card && event->type() == QEvent::LayoutRequest) {
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void CompletionNoteCard::submit()
{
    const std::optional<QString> note = detailTexts::normalizedCompletionNote(m_note);
    // Held by value: the close may delete this card.
    const CompleteAction complete = m_complete;
    const std::function<void()> close = m_close;
    if (complete) {
        complete(note);
    }
    if (close) {
        close();
    }
}

void CompletionNoteCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::round(0.18 * 255))));
    paintDropShadow(painter, QRectF(m_card->geometry()), NoteCardShadow);
}

void CompletionNoteCard::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed backdrop closes the card and drops the note; the card itself keeps its clicks.
    if (event->button() == Qt::LeftButton && !m_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        if (m_close) {
            const std::function<void()> close = m_close;
            close();
        }
        return;
    }
    QWidget::mousePressEvent(event);
}

void CompletionNoteCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCard();
}

void CompletionNoteCard::placeCard()
{
    const int cardHeight = m_card->layout()->heightForWidth(CardWidth) > 0 ? m_card->layout()->heightForWidth(CardWidth)
                                                                           : m_card->sizeHint().height();
    // Centred, and never so tall or so low that its shadow meets the panel's edge.
    const QMargins room = NoteCardShadow.reach();
    const int height = std::min(cardHeight, std::max(0, this->height() - room.top() - room.bottom()));
    const int top = std::clamp((this->height() - height) / 2, room.top(),
                               std::max(room.top(), this->height() - room.bottom() - height));
    m_card->setGeometry((width() - CardWidth) / 2, top, CardWidth, height);
    update(); // the shadow goes with the card
}

} // namespace tandro
