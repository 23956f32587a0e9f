// Read-only text with safe links.
#include "detail/LinkedTextView.h"

#include "ui/ExternalLink.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

namespace tandro {
namespace {

QTextCharFormat charFormat(const InlineStyle &style, const QPalette &palette)
{
    QTextCharFormat format;
    if (style.strong) {
        format.setFontWeight(QFont::Bold);
    }
    if (style.emphasis) {
        format.setFontItalic(true);
    }
    if (style.code) {
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        format.setFontFixedPitch(true);
    }
    if (style.strikethrough) {
        format.setFontStrikeOut(true);
    }
    if (!style.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(style.link);
        format.setForeground(Theme::accent(palette));
    }
    return format;
}

} // namespace

void insertStyledText(QTextCursor &cursor, const StyledText &styled, const QTextCharFormat &base,
                      const QPalette &palette)
{
    QString text = styled.text;
    text.replace(u'\n', QChar::LineSeparator);
    qsizetype at = 0;
    for (const StyledSpan &span : styled.spans) {
        if (span.start > at) {
            cursor.insertText(text.mid(at, span.start - at), base);
        }
        QTextCharFormat format = base;
        format.merge(charFormat(span.style, palette));
        cursor.insertText(text.mid(span.start, span.length), format);
        at = span.start + span.length;
    }
    if (at < text.size()) {
        cursor.insertText(text.mid(at), base);
    }
}

LinkedTextView::LinkedTextView(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openExternalLink(url); });
    adoptDocument(document());
}

void LinkedTextView::adoptDocument(QTextDocument *document)
{
    if (document != this->document()) {
        // The editor deletes a document it made itself; one adopted earlier is ours to let go.
        QPointer<QTextDocument> adopted = this->document()->parent() == this ? this->document() : nullptr;
        document->setParent(this);
        // Taking a document, the editor makes its layout and gives it the view's text options before its width,
        // and each would lay the whole text out. A document without a page is not laid out, so the text is laid
        // out once, at the width the editor gives it last.
        document->setPageSize(QSizeF(0, 0));
        setDocument(document);
        if (adopted != nullptr) {
            adopted->deleteLater();
        }
    }
    document->setDocumentMargin(0);
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &LinkedTextView::contentChanged, Qt::UniqueConnection);
    connect(document, &QTextDocument::contentsChanged, this, &LinkedTextView::forgetHeights, Qt::UniqueConnection);
    forgetHeights();
    contentChanged();
}

void LinkedTextView::forgetHeights()
{
    m_heights.clear();
}

int LinkedTextView::contentHeight(int width) const
{
    // Layouts ask for many widths while they settle; each asked once costs a layout of the whole text, so the
    // answers are kept until the text changes.
    if (const auto known = m_heights.constFind(width); known != m_heights.cend()) {
        return *known;
    }
    // The text is measured in the document. Shown, it wraps at the width it is shown at again afterwards, or a
    // layout asking about a narrower width would leave it wrapped there, taller than the height the view was given.
    // Hidden, it is left where it was measured: each width given back costs a layout of the whole text, and a view
    // is given its width as it shows (the layouts ask their questions just before).
    QTextDocument *doc = document();
    const qreal shown = doc->textWidth();
    if (shown != width) {
        doc->setTextWidth(width);
    }
    const int height = int(std::ceil(doc->size().height()));
    if (shown != width) {
        if (isVisible()) {
            doc->setTextWidth(shown);
        } else {
            m_measuredHidden = true;
        }
    }
    m_heights.insert(width, height);
    return height;
}

int LinkedTextView::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return contentHeight(width - margins.left() - margins.right()) + margins.top() + margins.bottom();
}

QSize LinkedTextView::sizeHint() const
{
    // The width a layout gives is not known before it gives one: until then the height is the last one measured.
    const int height = testAttribute(Qt::WA_Resized) ? heightForWidth(std::max(1, width())) : std::max(0, m_lastHeight);
    return {0, height};
}

QSize LinkedTextView::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

QVariant LinkedTextView::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(name);
    if (type == QTextDocument::ImageResource) {
        return QImage(); // not null as a variant, so the document does not go to the disk itself
    }
    return QByteArray();
}

void LinkedTextView::contentChanged()
{
    if (!isVisible()) {
        // Not laid out yet: measuring now would lay the text out at a width it will never have.
        updateGeometry();
        return;
    }
    const int height = heightForWidth(std::max(1, width()));
    if (height != m_lastHeight) {
        m_lastHeight = height;
        updateGeometry();
    }
}

void LinkedTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedOffLink = event->button() == Qt::LeftButton && anchorAt(event->position().toPoint()).isEmpty();
    QTextBrowser::mousePressEvent(event);
}

void LinkedTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const bool offLink = m_pressedOffLink && event->button() == Qt::LeftButton &&
                         anchorAt(event->position().toPoint()).isEmpty() && !textCursor().hasSelection();
    m_pressedOffLink = false;
    QTextBrowser::mouseReleaseEvent(event);
    if (offLink) {
        emit clicked();
    }
}

void LinkedTextView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool onLink = textCursor().hasSelection() && textCursor().charFormat().isAnchor();
    if (!onLink && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void LinkedTextView::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    contentChanged();
}

void LinkedTextView::showEvent(QShowEvent *event)
{
    // A view resized while hidden had its text laid out at its width on the resize; one shown again at its old
    // size gets no resize, so the text measured meanwhile is put back at the view's width here.
    if (std::exchange(m_measuredHidden, false) && document()->textWidth() != viewport()->width()) {
        document()->setTextWidth(viewport()->width());
    }
    QTextBrowser::showEvent(event);
}

void LinkedTextView::paintEvent(QPaintEvent *event)
{
    QTextBrowser::paintEvent(event);
    if (m_keyboardFocus && hasFocus()) {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(palette()), 0.6), 1.5));
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

void LinkedTextView::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                      event->reason() == Qt::ShortcutFocusReason;
    QTextBrowser::focusInEvent(event);
    viewport()->update();
}

void LinkedTextView::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

void LinkedTextView::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetHeights();
    }
}

} // namespace tandro
