// LinkedTextView: read-only rich text as tall as its content, whose links go through openExternalLink and whose
// images and other resources are never loaded. A click (or Return or Space) anywhere but on a link is reported, so
// the owner can start editing.
#pragma once

#include "detail/StyledText.h"

#include <QHash>
#include <QTextBrowser>

class QTextCharFormat;
class QTextCursor;

namespace tandro {

// Inserts styled text at the cursor over `base`, links in the palette's accent; line feeds stay inside the block as
// line separators.
void insertStyledText(QTextCursor &cursor, const StyledText &styled, const QTextCharFormat &base,
                      const QPalette &palette);

// Main thread. Links are reachable from the keyboard (Tab moves through them, Return follows one). Owners fill the
// document and may paint over the viewport.
class LinkedTextView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit LinkedTextView(QWidget *parent = nullptr);

    // The text's height when laid out `width` wide.
    int contentHeight(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Never: a note reads no file and fetches nothing (an empty image stands in for every picture).
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    // A press and release on the text away from any link, without selecting, or Return or Space on it.
    void clicked();

protected:
    // The document's content changed: the height may have.
    void contentChanged();
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Shows `document` (taking it over) and follows its size.
    void adoptDocument(QTextDocument *document);

private:
    void forgetHeights();

    mutable QHash<int, int> m_heights; // content height by width, for the text as it is
    bool m_pressedOffLink = false;
    bool m_keyboardFocus = false; // came by Tab: a ring shows where the keyboard is
    int m_lastHeight = -1;
    mutable bool m_measuredHidden = false; // the text was laid out at another width while the view was hidden
};

} // namespace tandro
