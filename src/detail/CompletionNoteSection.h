// CompletionNoteSection: the "Completion note" of a done task in the detail pane: the note drawn as full Markdown,
// which a click turns into an editor, or an editor with a placeholder while the note is blank. It shows nothing for
// a task that is not done, or while the user has completion notes off. CompletionNoteMarkdown draws the note.
#pragma once

#include "detail/LinkedTextView.h"

#include <QPointer>
#include <QWidget>

namespace tandro {

class DetailViewState;
class NotesField;
class Store;
class TextLabel;

// A note read as GitHub Markdown without HTML: headings, lists and the rest, its text selectable and its links
// followed through openExternalLink. Pictures are never shown: each becomes its description, so nothing is read
// from the disk or the network.
class CompletionNoteMarkdown final : public LinkedTextView
{
    Q_OBJECT

public:
    explicit CompletionNoteMarkdown(QWidget *parent = nullptr);

    const QString &note() const { return m_note; }
    void setNote(const QString &note);

    // The note's document, pictures replaced by their descriptions; owned by the caller.
    static QTextDocument *markdownDocument(const QString &note, QObject *parent);

private:
    QString m_note;
    bool m_built = false;
};

// Main thread. Reads and writes the task through the pane's state (so through the Store's updateTask).
class CompletionNoteSection final : public QWidget
{
    Q_OBJECT

public:
    explicit CompletionNoteSection(DetailViewState &state, QWidget *parent = nullptr);

    bool isEditing() const { return m_isEditing; }
    CompletionNoteMarkdown *markdown() const { return m_markdown; }
    // The editor shown in place of the Markdown; none while the Markdown shows.
    NotesField *field() const { return m_field; }

signals:
    // A new editor was made (the pane routes drops on it).
    void fieldCreated(tandro::NotesField *field);

private:
    void refresh();
    void setEditing(bool editing);

    QPointer<DetailViewState> m_state;
    QPointer<Store> m_store;
    TextLabel *m_title;
    CompletionNoteMarkdown *m_markdown;
    QPointer<NotesField> m_field;
    bool m_isEditing = false;
};

} // namespace tandro
