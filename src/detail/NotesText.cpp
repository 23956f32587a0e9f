// Drawing a note: one document block per paragraph and per list item, with the markers painted beside the items.
#include "detail/NotesText.h"

#include "platform/Text.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace tandro {
// Parses a note into blocks, lays them into a fresh text document and paints the list markers over
// the viewport, because the document holds the items' text without them. The setters, the
// constructor and a queued call after a font or palette change all end in rebuild(), which
// replaces the document and records one marker per list item. paintEvent() finds each item again
// by its block number, so the markers and the document must come from the same rebuild.
NotesText::NotesText(QWidget *parent)
    : LinkedTextView(parent)
{
    rebuild();
}

void NotesText::setText(const QString &text)
{
    if (text == m_text && m_built) {
        return;
    }
    m_text = text;
    rebuild();
}

void NotesText::setPlaceholder(const QString &placeholder)
{
    if (placeholder == m_placeholder) {
        return;
    }
    m_placeholder = placeholder;
    // With real text on show the new placeholder is just stored; the next rebuild that finds no
    // blocks picks it up.
    if (showsPlaceholder()) {
        rebuild();
    }
}

bool NotesText::showsPlaceholder() const
{
    return !nonBlank(m_text).has_value();
}

void NotesText::rebuild()
{
    // Cleared here so that a queued call still waiting finds nothing to do when a setter has
    // rebuilt in the meantime.
    m_rebuildQueued = false;
    m_built = true;
    // Built apart from the view and handed over whole: a document without a layout takes its text at no cost, and
    // the view lays it out once.
    auto *doc = new QTextDocument(this);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(font());
    // Emptied before the early return below, so a placeholder is not drawn with the markers of the
    // previous note.
    m_markers.clear();
    m_blocks = notesMarkup::blocks(m_text);
    QTextCursor cursor(doc);
    QTextCharFormat base;
    base.setForeground(Theme::label(palette(), Hierarchy::primary));
    if (m_blocks.isEmpty()) {
        QTextCharFormat placeholder;
        placeholder.setForeground(Theme::label(palette(), Hierarchy::tertiary));
        cursor.insertText(m_placeholder, placeholder);
        adoptDocument(doc);
        return;
    }
    const QFontMetricsF metrics(font());
    bool first = true;
    auto startBlock = [&](const QTextBlockFormat &format) {
        if (first) {
            // A new document already contains one empty block. The first paragraph or item takes
            // that one over; inserting another would leave a blank line at the top.
            cursor.setBlockFormat(format);
            first = false;
        } else {
            cursor.insertBlock(format);
        }
    };
    for (const notesMarkup::Block &block : m_blocks) {
        // Read before startBlock() clears the flag; the first block gets no top margin.
        const bool firstBlock = first;
        if (block.kind == notesMarkup::Block::Kind::paragraph) {
            QTextBlockFormat format;
            format.setTopMargin(firstBlock ? 0 : BlockSpacing);
            startBlock(format);
            insertStyledText(cursor, block.paragraph, base, palette());
            continue;
        }
        for (qsizetype i = 0; i < block.items.size(); ++i) {
            const notesMarkup::ListItem &item = block.items.at(i);
            const qreal indent = notesMarkup::indentPixels(item.indent);
            const qreal markerWidth = std::max<qreal>(MarkerMinimumWidth, metrics.horizontalAdvance(item.marker));
            QTextBlockFormat format;
            format.setTopMargin(i == 0 ? (firstBlock ? 0 : BlockSpacing) : ItemSpacing);
            // With indent 2 and a marker narrower than 14, the marker ends at 16 + 14 = 30 and the
            // text starts at 36.
            format.setLeftMargin(indent + markerWidth + MarkerSpacing);
            startBlock(format);
            insertStyledText(cursor, item.text, base, palette());
            m_markers.append({cursor.blockNumber(), item.marker, indent + markerWidth});
        }
    }
    adoptDocument(doc);
}

void NotesText::rebuildLater()
{
    if (m_rebuildQueued) {
        return;
    }
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_rebuildQueued) {
                rebuild();
            }
        },
        Qt::QueuedConnection);
}

void NotesText::paintEvent(QPaintEvent *event)
{
    LinkedTextView::paintEvent(event);
    if (m_markers.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(Theme::label(palette(), Hierarchy::secondary));
    const QFontMetricsF metrics(font());
    const qreal scroll = verticalScrollBar()->value();
    QTextDocument *doc = document();
    for (const Marker &marker : m_markers) {
        const QTextBlock block = doc->findBlockByNumber(marker.block);
        const QTextLayout *layout = block.layout();
        if (layout == nullptr || layout->lineCount() == 0) {
            continue;
        }
        const QTextLine line = layout->lineAt(0);
        // The layout's position is in document coordinates and the painter works on the viewport,
        // hence the scroll offset. Taking the first line's ascent puts the marker on that line's
        // baseline, so a wrapped item has its marker at the top.
        const qreal baseline = layout->position().y() + line.y() + line.ascent() - scroll;
        painter.drawText(QPointF(marker.rightEdge - metrics.horizontalAdvance(marker.text), baseline), marker.text);
    }
}

void NotesText::changeEvent(QEvent *event)
{
    LinkedTextView::changeEvent(event);
    // The view itself gives the text a new font; only the markers' widths hang on it. Colours are in the text.
    if ((event->type() == QEvent::FontChange && !m_markers.isEmpty()) || event->type() == QEvent::PaletteChange) {
        rebuildLater();
    }
}

} // namespace tandro
