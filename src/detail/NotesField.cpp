// The notes field: viewing with the markup, editing in a growing plain-text editor, and list continuation.
#include "detail/NotesField.h"

#include "detail/NotesMarkup.h"
#include "detail/NotesText.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace tandro {

// Keeps two child widgets in one layout, a view that draws the note and a plain-text editor, and
// swaps which of them is shown. beginEditing() loads the owner's text into the editor, edited()
// turns each change into a draft or, in live mode, into a write, and endEditing() commits the
// draft and brings the view back. Focus changes, window and application deactivation and
// destruction also lead to commit(), which writes only when the draft differs from m_original.
// While m_rewriting is set, the field's own changes to the editor are not handled as typing.
NotesField::NotesField(Binding text, QString placeholder, bool startsEditing, bool live,
                       std::function<void(bool editing)> onEditingChanged, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_placeholder(std::move(placeholder))
    , m_startsEditing(startsEditing)
    , m_live(live)
    , m_onEditingChanged(std::move(onEditingChanged))
    , m_view(new NotesText(this))
    , m_editor(new QPlainTextEdit(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view);
    layout->addWidget(m_editor);

    m_view->setPlaceholder(m_placeholder);
    m_view->setAccessibleName(m_placeholder);
    m_view->setText(m_text.read());
    connect(m_view, &LinkedTextView::clicked, this, &NotesField::beginEditing);

    m_editor->setAccessibleName(m_placeholder);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab types a tab into the note, which can indent a list line, instead of moving the focus,
    // which would end editing.
    m_editor->setTabChangesFocus(false);
    m_editor->document()->setDocumentMargin(0);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setBackgroundVisible(false);
    QPalette clear = m_editor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(clear);
    m_editor->installEventFilter(this);
    m_editor->hide();
    connect(m_editor, &QPlainTextEdit::textChanged, this, &NotesField::edited);
    connect(m_editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NotesField::fitEditor);

    // The application going to the background writes what was typed; editing goes on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) {
            commit();
        }
    });
}

// The owner's write function may be called from here, so whatever it captures must still be alive
// when the field is destroyed.
NotesField::~NotesField()
{
    if (m_isEditing) {
        commit(); // the field going (the detail closing) keeps the draft
    }
}

std::optional<QString> NotesField::continueList(const QString &old, const QString &edited)
{
    // Only one line feed typed at the very end; any other change (typing elsewhere, pasting, deleting) is left
    // alone. A line feed is one character however it is counted.
    if (edited.size() != old.size() + 1 || !edited.endsWith(u'\n') || !edited.startsWith(old)) {
        return std::nullopt;
    }
    const qsizetype lastBreak = old.lastIndexOf(u'\n');
    const QString lastLine = lastBreak < 0 ? old : old.mid(lastBreak + 1);
    const std::optional<notesMarkup::Item> item = notesMarkup::listItem(lastLine);
    if (!item) {
        return std::nullopt;
    }
    // With `old` as "- a", Return gives "- a", a line feed and "- ". Return again finds the last
    // line "- " with no content: its two characters are cut from the six of `old`, leaving "- a"
    // and one line feed.
    if (!item->content.isEmpty()) {
        return edited + item->next;
    }
    // An empty item ends the list: its marker and the typed line feed go, leaving its line empty.
    return old.left(old.size() - lastLine.size());
}

void NotesField::setEditRequest(int request)
{
    // The last request starts at 0, so passing 0 to a new field, or the same number twice, asks
    // for nothing.
    if (request == m_editRequest) {
        return;
    }
    m_editRequest = request;
    if (m_isEditing) {
        m_editor->setFocus(Qt::OtherFocusReason);
    } else {
        beginEditing();
    }
}

void NotesField::refresh()
{
    const QString text = m_text.read();
    if (!m_isEditing) {
        m_view->setText(text);
        return;
    }
    // Loading moves the cursor to the end, so an editor that already holds this text is left
    // alone, for example when refresh() follows a keystroke just written.
    if (m_live && text != editorText()) {
        loadEditor(text);
    }
}

QString NotesField::editedValue() const
{
    return m_live ? m_text.read() : m_draft;
}

QString NotesField::editorText() const
{
    // toPlainText() would turn non-breaking spaces into ordinary ones, so the raw text is taken
    // and only its block separators become line feeds.
    QString text = m_editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void NotesField::loadEditor(const QString &text)
{
    // setPlainText() emits textChanged; the flag makes edited() ignore it, so loading neither
    // continues a list nor writes in live mode. That is also why m_lastValue has to be set by hand
    // below.
    m_rewriting = true;
    m_editor->setPlainText(text);
    m_rewriting = false;
    m_editor->moveCursor(QTextCursor::End);
    m_lastValue = editorText();
    fitEditor();
}

void NotesField::beginEditing()
{
    if (m_isEditing) {
        return;
    }
    const QString text = m_text.read();
    loadEditor(text);
    m_draft = m_lastValue;
    m_original = m_lastValue;
    m_isEditing = true;
    m_view->hide();
    m_editor->show();
    watchWindow();
    m_editor->setFocus(Qt::OtherFocusReason);
    // Told last, with the editor shown and m_isEditing set, so a listener that asks the field
    // finds it already editing.
    emit editingChanged(true);
    if (m_onEditingChanged) {
        m_onEditingChanged(true);
    }
}

void NotesField::commit()
{
    if (!m_isEditing || m_live || m_draft == m_original) {
        return;
    }
    // Moved forward before the write: a commit() reached again from inside the owner's write finds
    // nothing changed and does not write twice.
    m_original = m_draft;
    m_text.write(m_draft);
}

void NotesField::endEditing()
{
    if (!m_isEditing) {
        return;
    }
    // Must come before m_isEditing is cleared, as commit() does nothing once editing is over. The
    // view then reads the text back from the owner, so it shows what the owner kept.
    commit();
    m_isEditing = false;
    m_view->setText(m_text.read());
    m_view->show();
    // Asked before hiding, which takes the focus away. When editing ends because the focus went
    // elsewhere this is already false, so the focus is not pulled back. The FocusOut that hiding
    // may cause is ignored by eventFilter(), since m_isEditing is false by now.
    const bool hadFocus = m_editor->hasFocus();
    m_editor->hide();
    if (hadFocus) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
    emit editingChanged(false);
    if (m_onEditingChanged) {
        m_onEditingChanged(false);
    }
}

void NotesField::edited()
{
    if (m_rewriting) {
        return;
    }
    QString value = editorText();
    if (const std::optional<QString> rewritten = continueList(m_lastValue, value)) {
        // Rewritten through the editor's cursor, so the rewrite is one more step of its own undo.
        QTextCursor cursor(m_editor->document());
        m_rewriting = true;
        // Either the next marker is appended, or the tail is cut. For "- a" followed by an empty
        // "- " line and the typed line feed, `value` has seven characters and the rewrite four, so
        // everything from position 4 on is removed.
        if (rewritten->startsWith(value)) {
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(rewritten->mid(value.size()));
        } else {
            cursor.setPosition(int(rewritten->size()));
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        m_rewriting = false;
        value = editorText();
    }
    m_lastValue = value;
    if (m_live) {
        m_text.write(value);
    } else {
        m_draft = value;
    }
}

void NotesField::fitEditor()
{
    // The editor is as tall as its text, up to the maximum; beyond it, it scrolls. Only the blocks that fit are
    // measured, so a long note costs no more than a short one.
    QTextDocument *doc = m_editor->document();
    qreal height = 2 * doc->documentMargin();
    for (QTextBlock block = doc->begin(); block.isValid() && height <= MaximumEditorHeight; block = block.next()) {
        height += doc->documentLayout()->blockBoundingRect(block).height();
    }
    const QMargins margins = m_editor->contentsMargins();
    const int wanted = std::min<int>(MaximumEditorHeight, int(std::ceil(height)) + margins.top() + margins.bottom());
    const int lineHeight = m_editor->fontMetrics().height() + int(2 * doc->documentMargin());
    const int fitted = std::max(wanted, lineHeight);
    // A new fixed height resizes the editor, which leads back here through eventFilter(); changing
    // nothing once the height fits ends that round trip.
    if (m_editor->height() != fitted || m_editor->minimumHeight() != fitted) {
        m_editor->setFixedHeight(fitted);
    }
}

void NotesField::watchWindow()
{
    QWidget *window = this->window();
    if (window == m_window) {
        return;
    }
    // The field may have been moved to another window since it was last edited, so the filter is
    // taken off the old one. The pointer is null if that window is gone.
    if (m_window != nullptr) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    m_window->installEventFilter(this);
}

void NotesField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_startsEditing && !m_hasStarted) {
        m_hasStarted = true;
        beginEditing();
    }
}

bool NotesField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editor && event->type() == QEvent::FocusOut && m_isEditing) {
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::ActiveWindowFocusReason:
            commit(); // the window stopped being active: written, editing goes on
            break;
        case Qt::PopupFocusReason:
            break; // the editor's own menu
        default:
            endEditing();
            break;
        }
    } else if (watched == m_window && event->type() == QEvent::WindowDeactivate) {
        // The filter stays on the window after editing ends; commit() then returns without
        // writing.
        commit();
    } else if (watched == m_editor && event->type() == QEvent::Resize) {
        fitEditor();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tandro
