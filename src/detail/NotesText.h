// NotesText: a note drawn read-only from its blocks: paragraphs with their line breaks, and lists whose markers end
// at the same place, indented 8 pixels per step. Links are followed through openExternalLink. An empty or blank note
// shows the placeholder in the tertiary style.
#pragma once

#include "detail/LinkedTextView.h"
#include "detail/NotesMarkup.h"

#include <QList>
#include <QString>

namespace tandro {

// Main thread. Rebuilds its document only when the text, the placeholder, the font or the palette change.
class NotesText final : public LinkedTextView
{
    Q_OBJECT

public:
    static constexpr int BlockSpacing = 8;
    static constexpr int ItemSpacing = 3;
    static constexpr int MarkerMinimumWidth = 14;
    static constexpr int MarkerSpacing = 6;

    explicit NotesText(QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QString &placeholder() const { return m_placeholder; }
    void setPlaceholder(const QString &placeholder);
    // The placeholder shows: the text is empty or white space and line breaks only.
    bool showsPlaceholder() const;

    // A list marker as drawn: its text and the right edge it ends at, in document coordinates.
    struct Marker
    {
        int block = 0; // the document block of its item
        QString text;
        qreal rightEdge = 0;
    };
    const QList<Marker> &markers() const { return m_markers; }
    // The blocks last drawn.
    const QList<notesMarkup::Block> &blocks() const { return m_blocks; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    // Once, from the event loop: a font or palette change often comes with others.
    void rebuildLater();

    QString m_text;
    QString m_placeholder;
    QList<notesMarkup::Block> m_blocks;
    QList<Marker> m_markers;
    bool m_rebuildQueued = false;
    bool m_built = false;
};

} // namespace tandro
