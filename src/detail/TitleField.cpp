// The detail's title field.
#include "detail/TitleField.h"

#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>

namespace tandro {

// Presents a text editor as a single title whose lines wrap but never break through typing or
// pasting. Text changes reach titleEdited() through the textChanged connection, except while
// setTitle() holds m_setting up. The height follows the text: fit() counts laid-out lines when the
// document's size or the widget's width changes, stores the result in m_height, and both size
// hints report it. Return and Tab become signals instead of text.
TitleField::TitleField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setFont(Theme::systemFont(FontPixels, QFont::DemiBold));
    setPlaceholderText(QStringLiteral("Title"));
    setAccessibleName(QStringLiteral("Title"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_setting) {
            emit titleEdited(title());
        }
    });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &TitleField::fit);
    fit();
}

QString TitleField::oneLine(const QString &text)
{
    // A break with the blanks around it, and any breaks and blanks after it.
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*[\\r\\n\\x{2028}\\x{2029}][\\s\\x{2028}\\x{2029}]*"));
    QString line;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : breaks.globalMatch(text)) {
        line += QStringView(text).sliced(from, match.capturedStart() - from);
        // A break at either end leaves no space: "\nBuy\r\n milk\n" gives three matches, of which
        // only the middle one adds a space, so the result is "Buy milk".
        if (match.capturedStart() > 0 && match.capturedEnd() < text.size()) {
            line += u' ';
        }
        from = match.capturedEnd();
    }
    line += QStringView(text).sliced(from);
    return line;
}

QString TitleField::title() const
{
    // The raw text keeps non-breaking spaces, which toPlainText() would turn into ordinary ones;
    // only the separators between blocks need replacing.
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void TitleField::setTitle(const QString &title)
{
    // Setting the same text again would reset the undo history, so an unchanged title leaves the
    // editor alone.
    if (title == this->title()) {
        return;
    }
    const int position = textCursor().position();
    const bool atEnd = textCursor().atEnd();
    // setPlainText() emits textChanged before it returns, so the flag must be up around exactly
    // this call.
    m_setting = true;
    setPlainText(title);
    m_setting = false;
    QTextCursor cursor = textCursor();
    // characterCount() includes the closing block separator, so the last caret position is one
    // less: for "Milk" it is 5 - 1 = 4, and a caret formerly at 8 lands there. A caret at the end
    // stays at the end of a longer text too.
    cursor.setPosition(atEnd ? int(document()->characterCount() - 1)
                             : std::min(position, int(document()->characterCount() - 1)));
    setTextCursor(cursor);
}

QSize TitleField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), m_height};
}

QSize TitleField::minimumSizeHint() const
{
    return {0, m_height};
}

void TitleField::fit()
{
    QTextDocument *doc = document();
    const int lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock block = doc->begin(); block.isValid() && lines < MaximumLines; block = block.next()) {
        doc->documentLayout()->blockBoundingRect(block); // lays the block out
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    }
    // One wrapped block can take the count past the limit, hence the clamp: six lines at a spacing
    // of 25 give 4 * 25 + 2 = 102.
    const int height = std::clamp(lines, 1, MaximumLines) * lineHeight + 2;
    if (height != m_height) {
        // Stored before setFixedHeight(), whose resize event calls fit() again; that call finds
        // the height unchanged and stops.
        m_height = height;
        setFixedHeight(height);
        updateGeometry();
    }
}

void TitleField::keyPressEvent(QKeyEvent *event)
{
    // Enter on the keypad carries KeypadModifier and must still count as unmodified.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (held == Qt::NoModifier) {
            emit submitted();
        } else {
            event->ignore(); // with a modifier it would break the line
        }
        return;
    }
    if (event->key() == Qt::Key_Tab && held == Qt::NoModifier) {
        emit tabPressed(); // Tab goes to the notes, not along the focus chain
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TitleField::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText()) {
        insertPlainText(oneLine(source->text()));
    }
}

bool TitleField::focusNextPrevChild(bool next)
{
    if (next) {
        emit tabPressed();
        // QWidget asks here before it passes Tab to keyPressEvent(); true ends the key press, so
        // the signal goes out once.
        return true;
    }
    return QPlainTextEdit::focusNextPrevChild(next);
}

void TitleField::resizeEvent(QResizeEvent *event)
{
    // The base class rewraps the text to the new width first, so that fit() counts the new lines.
    QPlainTextEdit::resizeEvent(event);
    fit();
}

} // namespace tandro
