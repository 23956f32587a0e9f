// The field that grows with its text.
#include "ui/GrowingTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tandro {

// Keeps a text field's fixed height equal to the lines its text takes, held between two bounds.
// Changes of document size, font, style or width all lead to fit(), which sets the height and
// decides whether a scroll bar may show. The bounds are put in order first: a minimum of 0 becomes
// 1, and a maximum below the minimum is raised to it.
GrowingTextEdit::GrowingTextEdit(int minimumLines, int maximumLines, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_minimumLines(std::max(1, minimumLines))
    , m_maximumLines(std::max(m_minimumLines, maximumLines))
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    fit();
}

int GrowingTextEdit::lineCount() const
{
    // The plain-text layout measures the document in lines, wrapped ones counted.
    return std::max(1, int(std::lround(document()->documentLayout()->documentSize().height())));
}

int GrowingTextEdit::shownLines() const
{
    return std::clamp(lineCount(), m_minimumLines, m_maximumLines);
}

int GrowingTextEdit::heightForLines(int lines) const
{
    const QMargins margins = contentsMargins();
    // Three lines of 17 pixels with a document margin of 4, a frame of 1 and no contents margins
    // give 51 + 8 + 2 = 61.
    return lines * fontMetrics().lineSpacing() + int(std::ceil(2 * document()->documentMargin())) + margins.top() +
           margins.bottom() + 2 * frameWidth();
}

void GrowingTextEdit::fit()
{
    const int height = heightForLines(shownLines());
    // Setting the height causes a resize event, which calls fit() again; this comparison ends that
    // loop once the height is right.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
    setVerticalScrollBarPolicy(lineCount() > m_maximumLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void GrowingTextEdit::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        fit();
    }
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fit(); // a new width wraps the lines anew
}

} // namespace tandro
