// The completion note inside the detail: Markdown to read, a click to edit.
#include "detail/CompletionNoteSection.h"

#include "detail/DetailTexts.h"
#include "detail/DetailViewState.h"
#include "detail/NotesField.h"
#include "platform/Text.h"
#include "store/Store.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tandro {
namespace {

// How far a Markdown list steps in: near the notes' own markers rather than Qt's default of 40.
constexpr qreal ListIndent = 20;

// A layout that lays nothing out. The Markdown is read into a document carrying it, so no picture is ever measured
// (which would read its file) before the pictures are taken out.
class InertLayout final : public QAbstractTextDocumentLayout
{
public:
    explicit InertLayout(QTextDocument *document)
        : QAbstractTextDocumentLayout(document)
    {}
    void draw(QPainter *, const PaintContext &) override {}
    int hitTest(const QPointF &, Qt::HitTestAccuracy) const override { return -1; }
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override { return {}; }
    QRectF frameBoundingRect(QTextFrame *) const override { return {}; }
    QRectF blockBoundingRect(const QTextBlock &) const override { return {}; }

protected:
    // The document calls this after edits, so leaving it empty keeps both the Markdown import and
    // the later replacement of pictures free of any measuring.
    void documentChanged(int, int, int) override {}
};

} // namespace

CompletionNoteMarkdown::CompletionNoteMarkdown(QWidget *parent)
    : LinkedTextView(parent)
{
    // There is no editable flag here: the text can be selected and its links followed, while
    // changes to the note are made in the section's NotesField.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setAccessibleName(QStringLiteral("Completion note"));
}

// Works in three passes on a local document: read the Markdown, list the picture fragments, then
// put text in their place. What is returned is a clone, so the inert layout stays behind with the
// local document and the copy can be laid out normally.
QTextDocument *CompletionNoteMarkdown::markdownDocument(const QString &note, QObject *parent)
{
    QTextDocument read;
    // Has to come before setMarkdown(), or the import would already run against an ordinary
    // layout.
    read.setDocumentLayout(new InertLayout(&read));
    read.setMarkdown(
        note, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    struct Picture
    {
        int position;
        int length;
        QString description;
    };
    // Pictures are collected first and replaced afterwards, because editing the text during the
    // walk would upset the block and fragment iterators.
    QList<Picture> pictures;
    for (QTextBlock block = read.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of characters sharing one format, so its length is recorded
            // instead of being taken as one.
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat()) {
                pictures.append({fragment.position(), fragment.length(),
                                 fragment.charFormat().property(QTextFormat::ImageAltText).toString()});
            }
        }
    }
    QTextCursor cursor(&read);
    // Goes from the last picture to the first so that the recorded positions stay valid. With
    // one-character pictures at 5 and 20, putting "cat" at 5 first would push the other to 22;
    // replacing the one at 20 first leaves 5 where it was.
    for (auto it = pictures.crbegin(); it != pictures.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // Replaces the selected picture. The fresh format keeps the description from inheriting
        // the image format, and a picture with an empty description simply disappears.
        cursor.insertText(it->description, QTextCharFormat());
    }
    return read.clone(parent);
}

void CompletionNoteSection::setEditing(bool editing)
{
    // A report of the state already held ends here, without another refresh().
    if (editing == m_isEditing) {
        return;
    }
    m_isEditing = editing;
    refresh();
}

void CompletionNoteMarkdown::setNote(const QString &note)
{
    // m_built tells "nothing built yet" from "built for an empty note": m_note starts out empty,
    // so comparing the text alone would skip a first call with an empty note.
    if (m_built && note == m_note) {
        return;
    }
    m_note = note;
    m_built = true;
    QTextDocument *document = markdownDocument(note, this);
    // Each note gets a new document that knows nothing of the widget's font, so the font and the
    // indent are applied every time. A note that has not changed keeps the font it was built with.
    document->setDefaultFont(font());
    document->setIndentWidth(ListIndent);
    adoptDocument(document);
}

CompletionNoteSection::CompletionNoteSection(DetailViewState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
    , m_store(state.store())
    , m_title(new TextLabel(Theme::font(TextStyle::footnote, QFont::DemiBold), Hierarchy::secondary, this))
    , m_markdown(new CompletionNoteMarkdown(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(TextStyle::callout));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title->setText(QStringLiteral("Completion note"));
    layout->addWidget(m_title);
    // Set before the first refresh(), since setNote() copies the font into the document it builds.
    m_markdown->setFont(font());
    layout->addWidget(m_markdown);
    connect(m_markdown, &LinkedTextView::clicked, this, [this] { setEditing(true); });
    connect(&state, &DetailViewState::taskChanged, this, &CompletionNoteSection::refresh);
    if (m_store != nullptr) {
        connect(m_store, &Store::settingsChanged, this, &CompletionNoteSection::refresh);
    }
    // If this first pass makes an editor, fieldCreated is emitted before a caller can connect to
    // it; such a field is found through field().
    refresh();
}

// Brings the section in line with the task, the settings and m_isEditing. It ends in one of three
// states: hidden, Markdown, or editor. Clicks, the field's reports, task changes and settings
// changes all lead here, so it must stand being run repeatedly.
void CompletionNoteSection::refresh()
{
    if (m_state == nullptr) {
        return;
    }
    const TaskItem task = m_state->boundTask();
    const bool shows =
        detailTexts::showsCompletionNoteSection(task, m_store != nullptr ? m_store->settings() : std::nullopt);
    setVisible(shows);
    // Returns with m_isEditing and the present field untouched.
    if (!shows) {
        return;
    }
    const QString note = task.completionNote.value_or(QString());
    // A blank note goes on to the editor even when nobody is editing, so the placeholder has
    // somewhere to show.
    if (!m_isEditing && trimmedNonEmpty(note)) {
        m_markdown->setNote(note);
        m_markdown->show();
        if (m_field != nullptr) {
            NotesField *going = m_field;
            // Cleared before hide(), so that a refresh() set off by the hiding finds no field and
            // cannot retire the same one twice.
            m_field = nullptr;
            going->hide();
            going->deleteLater(); // may be the field whose report brought us here
        }
        return;
    }
    m_markdown->hide();
    // An editor already in place is kept and told to read again through its binding; fieldCreated
    // is not emitted for it.
    if (m_field != nullptr) {
        m_field->refresh();
        return;
    }
    // The binding reads and writes the Store by the task's id, never the section, which may be gone when a field
    // still editing writes its draft on its way out.
    NotesField::Binding binding{[store = m_store, fallback = task] {
                                    // The copied task stands in only when the Store is gone or no
                                    // longer has the task. A stored task without a note reads as
                                    // empty, not as the copy's older note.
                                    const std::optional<TaskItem> stored =
                                        store != nullptr ? store->task(fallback.id) : std::nullopt;
                                    return stored.value_or(fallback).completionNote.value_or(QString());
                                },
                                [store = m_store, id = task.id](const QString &text) {
                                    if (store == nullptr) {
                                        return;
                                    }
                                    // Fetches the task afresh and changes only its note, so other
                                    // changes made since the field was created survive. A task
                                    // that has left the Store is not written back.
                                    if (std::optional<TaskItem> stored = store->task(id)) {
                                        stored->completionNote = text;
                                        store->updateTask(*stored);
                                    }
                                }};
    m_field = new NotesField(
        std::move(binding), QStringLiteral("Add a completion note…"), m_isEditing, false,
        [self = QPointer(this)](bool editing) {
            // The guarded pointer covers a field that reports after the section is gone.
            if (self != nullptr) {
                self->setEditing(editing);
            }
        },
        this);
    m_field->setFont(font());
    static_cast<QVBoxLayout *>(layout())->addWidget(m_field);
    emit fieldCreated(m_field);
}

} // namespace tandro
