// The stand-in screens.
#include "workspace/WorkspaceStandIns.h"

#include "model/TaskItem.h"
#include "ui/SoftButtonStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandro {
namespace {

// A rounded card over a light scrim, closing on Escape.
class Card final : public QWidget
{
public:
    Card(std::function<void()> close, QWidget *parent)
        : QWidget(parent)
        , m_close(std::move(close))
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }

    // Builds the frame on the first call and returns the same layout afterwards. Until then
    // m_frame is null and paintEvent() draws just the scrim.
    QVBoxLayout *body()
    {
        if (m_body == nullptr) {
            auto *outer = new QVBoxLayout(this);
            outer->setAlignment(Qt::AlignCenter);
            auto *frame = new QWidget(this);
            // Less the side margins of 18 below, this leaves 324 pixels for the content.
            frame->setFixedWidth(360);
            outer->addWidget(frame, 0, Qt::AlignCenter);
            m_body = new QVBoxLayout(frame);
            m_body->setContentsMargins(18, 16, 18, 16);
            m_body->setSpacing(10);
            m_frame = frame;
        }
        return m_body;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Theme::withOpacity(Qt::black, 0.12));
        if (m_frame != nullptr) {
            QPainterPath shape;
            // The frame is a direct child, so its geometry is already in the card's coordinates.
            // The card paints the rounded background for it, as the frame paints none of its own.
            shape.addRoundedRect(QRectF(m_frame->geometry()), 16, 16);
            painter.fillPath(shape, palette().color(QPalette::Window));
            painter.setPen(QPen(Theme::separator(palette()), 1));
            painter.drawPath(shape);
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Arrives here when the card has the focus, or when a focused child ignored the key.
        // Returning without the base call leaves the event accepted, so the Escape goes no further
        // up. Nothing of the card is touched after m_close(), which may take it down.
        if (event->key() == Qt::Key_Escape && m_close) {
            m_close();
            return;
        }
        // The base class ignores the key, which lets it travel on to the parent.
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_close;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_frame = nullptr;
};

QLabel *plainLabel(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Titles and notes are the user's own text: without this, QLabel would guess the format and
    // could render "<b>" as markup instead of showing it.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Theme::font(style));
    label->setWordWrap(true);
    return label;
}

// Returns a page with its header in place and a vertical layout that callers go on filling from
// below it. `close` must hold a function, as the click calls it without a check.
QWidget *screen(const QString &title, const QString &back, std::function<void()> close, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *backButton = new SoftButton(page);
    backButton->setSymbol(QStringLiteral("chevron.left"), 12);
    backButton->setAccessibleName(back);
    backButton->setToolTip(back);
    // With the page as context the connection ends with it, and the lambda keeps its own copy of
    // `close`.
    QObject::connect(backButton, &QAbstractButton::clicked, page, [close] { close(); });
    header->addWidget(backButton);
    // The stretch gives the title the width the button leaves, so a long one wraps there.
    header->addWidget(plainLabel(title, TextStyle::title3, page), 1);
    layout->addLayout(header);
    return page;
}

} // namespace

// The labels take their text from `task` once, so a later change to the task doesn't show in this
// page.
QWidget *makeDetailStandIn(const TaskItem &task, std::function<void()> close, QWidget *parent)
{
    QWidget *page = screen(task.title, QStringLiteral("Back to the list"), std::move(close), parent);
    // The cast holds because screen() installs a QVBoxLayout; changing the layout there means
    // changing this too.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(plainLabel(statusTitle(task.status), TextStyle::callout, page));
    if (!task.notes.isEmpty()) {
        layout->addWidget(plainLabel(task.notes, TextStyle::body, page));
    }
    // Takes up the spare height, keeping the labels together at the top.
    layout->addStretch();
    return page;
}

QWidget *makeCompletionCardStandIn(const TaskItem &task, const QString &note, WorkspaceView::CompleteAction complete,
                                   std::function<void()> close, QWidget *parent)
{
    // `close` is copied, not moved, because both buttons below need it as well as the card's
    // Escape.
    auto *card = new Card(close, parent);
    QVBoxLayout *body = card->body();
    body->addWidget(plainLabel(QStringLiteral("Completion note"), TextStyle::headline, card));
    body->addWidget(plainLabel(task.title, TextStyle::callout, card));
    auto *text = new QPlainTextEdit(note, card);
    text->setAccessibleName(QStringLiteral("Completion note"));
    text->setFixedHeight(90);
    body->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), card);
    auto *done = new QPushButton(QStringLiteral("Complete"), card);
    done->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(done);
    body->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, card, [close] { close(); });
    QObject::connect(done, &QPushButton::clicked, card, [text, complete, close] {
        // Read out before the callbacks run, since closing may take the editor down with the card.
        const QString written = text->toPlainText();
        // A note of nothing but white space is passed as no note. The trim serves that test alone:
        // " sent " is handed over with its spaces.
        complete(written.trimmed().isEmpty() ? std::nullopt : std::optional(written));
        close();
    });
    // The caret starts in the note, so typing can begin at once.
    text->setFocus();
    return card;
}

QWidget *makePaletteStandIn(std::function<void()> close, QWidget *parent)
{
    auto *card = new Card(close, parent);
    QVBoxLayout *body = card->body();
    body->addWidget(plainLabel(QStringLiteral("Actions"), TextStyle::headline, card));
    body->addWidget(plainLabel(QStringLiteral("The command palette is on its way. Press Esc to go back."),
                               TextStyle::callout, card));
    auto *back = new QPushButton(QStringLiteral("Close"), card);
    QObject::connect(back, &QPushButton::clicked, card, [close] { close(); });
    // The alignment keeps the button at its own width instead of filling the row.
    body->addWidget(back, 0, Qt::AlignRight);
    // There is no field to type in, so the card takes the focus itself and Escape reaches its
    // keyPressEvent(). StrongFocus also lets Tab or a click on the card bring the focus back.
    card->setFocusPolicy(Qt::StrongFocus);
    card->setFocus();
    return card;
}

} // namespace tandro
