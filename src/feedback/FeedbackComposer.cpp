// The request composer.
#include "feedback/FeedbackComposer.h"

#include "platform/Async.h"
#include "platform/Text.h"
#include "ui/GrowingTextEdit.h"
#include "ui/SettingsForm.h"
#include "ui/Spinner.h"
#include "ui/TextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tandro {

namespace {

// A text that fits comes back unchanged, so a caller can compare the result with its input to see
// whether anything was cut. With a limit of 120, a title of 130 UTF-16 units that make up 118
// characters, as emoji can, is kept whole.
QString limited(const QString &text, int limit)
{
    // Counting every keystroke's text is cheap next to a layout; a text within the limit by UTF-16 units is within
    // it by characters too.
    if (text.size() <= limit || graphemeCount(text) <= limit) {
        return text;
    }
    return stringPrefix(text, limit);
}

// A field with its title before it, the field taking the rest of the row; the title names it for screen readers.
QWidget *titledField(const QString &title, QWidget *field, Qt::Alignment titleAlignment)
{
    // Adding the label and the field to this row's layout makes both children of the row, so
    // whatever takes the row owns them too.
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto *label = new TextLabel(Theme::font(TextStyle::body), Hierarchy::primary);
    label->setText(title);
    label->setMinimumWidth(56);
    line->addWidget(label, 0, titleAlignment);
    line->addWidget(field, 1);
    field->setAccessibleName(title);
    return row;
}

} // namespace

QString feedbackTitleLimited(const QString &title)
{
    return limited(title, FeedbackComposer::TitleLimit);
}

QString feedbackDetailsLimited(const QString &details)
{
    return limited(details, FeedbackComposer::DetailsLimit);
}

std::optional<QString> feedbackComposerProblem(const QString &title, const QString &details)
{
    // Both texts are trimmed as post() trims them, so the check sees exactly what would be sent.
    if (auto problem = feedbackTextTooLarge(trimWhitespace(title), FeedbackTitleLimit)) {
        return problem;
    }
    return feedbackTextTooLarge(trimWhitespace(details), FeedbackBodyLimit);
}

bool feedbackCanPost(const QString &title, bool isPosting, const QString &details)
{
    // Spaces around the title don't count: "  ab " has two characters here and leaves "Post"
    // disabled.
    return !isPosting && graphemeCount(trimWhitespace(title)) >= FeedbackTitleLimit.leastCharacters &&
           !feedbackComposerProblem(title, details);
}

// The arguments are taken by value, so they live in the coroutine itself and outlast the lambda in
// post() that started it. Either QPointer turns null if its object is destroyed meanwhile.
QCoro::Task<> runFeedbackPost(QPointer<FeedbackComposer> composer, QPointer<FeedbackBoard> board, QString title,
                              QString body)
{
    std::optional<QString> failure;
    try {
        if (board) {
            co_await board->createPost(title, body);
        }
    } catch (const std::exception &error) {
        failure = FeedbackBoard::failureText(error);
    }
    // The sheet can be destroyed while the request is awaited, so it is tested only now, after the
    // last suspension.
    if (composer) {
        composer->postEnded(std::move(failure));
    }
}

FeedbackComposer::FeedbackComposer(FeedbackBoard &board, QWidget *parent)
    : SettingsSheet(QSize(Width, Height), parent)
    , m_board(&board)
    , m_titleField(new QLineEdit)
    , m_detailsField(new GrowingTextEdit(5, 10))
    , m_progress(new Spinner(12))
    , m_footerLabel(new QLabel)
{
    setWindowTitle(QStringLiteral("Suggest a Feature"));
    m_titleField->setPlaceholderText(QStringLiteral("What should Tandro do?"));
    m_titleField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_detailsField->setPlaceholderText(QStringLiteral("Why it would help (optional)"));
    m_detailsField->setTabChangesFocus(true);
    m_detailsField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_footerLabel->setTextFormat(Qt::PlainText);
    m_footerLabel->setWordWrap(true);
    m_footerLabel->setFont(Theme::font(TextStyle::caption));
    m_footerLabel->setContentsMargins(SettingsSection::RowPaddingX, 0, SettingsSection::RowPaddingX, 0);
    m_progress->setAccessibleName(QStringLiteral("Posting"));

    auto *form = new SettingsForm;
    SettingsSection *section = form->addSection(QStringLiteral("Suggest a Feature"));
    section->addRow(titledField(QStringLiteral("Title"), m_titleField, Qt::AlignVCenter));
    section->addRow(titledField(QStringLiteral("Details"), m_detailsField, Qt::AlignTop));
    section->layout()->addWidget(m_footerLabel);
    setBody(form);

    bar()->insertWidget(0, m_progress);
    setCancelButton(QStringLiteral("Cancel"));
    setDefaultButton(QStringLiteral("Post"));
    connect(defaultButton(), &QPushButton::clicked, this, &FeedbackComposer::post);
    connect(m_titleField, &QLineEdit::textChanged, this, &FeedbackComposer::limitTitle);
    connect(m_detailsField, &QPlainTextEdit::textChanged, this, &FeedbackComposer::limitDetails);
    // Sets the starting state: an empty title, so "Post" is disabled, the spinner is hidden and
    // the footer shows the hint.
    apply();
}

QString FeedbackComposer::title() const
{
    return m_titleField->text();
}

QString FeedbackComposer::details() const
{
    return m_detailsField->toPlainText();
}

void FeedbackComposer::limitTitle()
{
    const QString text = m_titleField->text();
    const QString cut = feedbackTitleLimited(text);
    if (cut != text) {
        const int cursor = std::min(m_titleField->cursorPosition(), int(cut.size()));
        // setText() emits textChanged and so enters this method again; that inner call finds the
        // text within the limit and changes nothing. It also moves the cursor to the end, hence
        // the position saved before it. Pasting 10 letters at position 5 of a 118-letter title
        // leaves the cursor at 15 while the last 8 letters drop off.
        m_titleField->setText(cut);
        m_titleField->setCursorPosition(cursor);
    }
    apply();
}

void FeedbackComposer::limitDetails()
{
    const QString text = m_detailsField->toPlainText();
    const QString cut = feedbackDetailsLimited(text);
    if (cut != text) {
        m_detailsField->setPlainText(cut);
        // setPlainText() puts the cursor at the start, where further typing would land before the
        // text.
        m_detailsField->moveCursor(QTextCursor::End);
    }
    apply();
}

void FeedbackComposer::post()
{
    // Set before apply(), which then disables "Post", so a second click can't send the request
    // twice.
    m_isPosting = true;
    m_error.reset();
    apply();
    // The texts are copied at the click, so edits made while the post is on its way don't change
    // what is sent.
    TaskHandle::start(
        [composer = QPointer(this), board = m_board, title = trimWhitespace(title()),
         body = trimWhitespace(details())](CancelToken) { return runFeedbackPost(composer, board, title, body); });
}

// No failure means the post succeeded. After a failure the sheet stays open with both texts
// untouched, and apply() enables "Post" again for another try.
void FeedbackComposer::postEnded(std::optional<QString> failure)
{
    if (!failure) {
        accept();
        m_isPosting = false;
        return;
    }
    m_error = std::move(failure);
    m_isPosting = false;
    apply();
}

// Brings the spinner, the button and the footer in line with the fields, m_isPosting and m_error;
// it has to run after a change to any of them while the sheet is in use. An m_error stays in the
// footer through further typing until the next post() clears it.
void FeedbackComposer::apply()
{
    m_progress->setVisible(m_isPosting);
    defaultButton()->setEnabled(feedbackCanPost(title(), m_isPosting, details()));
    // A text too large to store is said before anything is sent, in red where a failed post's reason goes.
    const std::optional<QString> shown = problem() ? problem() : m_error;
    QPalette colors = m_footerLabel->palette();
    colors.setColor(QPalette::WindowText,
                    shown ? Theme::system(SystemColor::red, palette()) : Theme::label(palette(), Hierarchy::secondary));
    m_footerLabel->setPalette(colors);
    m_footerLabel->setText(shown.value_or(QString(Hint)));
}

} // namespace tandro
