// NotesField: the click-to-edit text of a task's notes and of a completion note. Viewing, it draws the note with its
// markup (or the placeholder); a click, an edit request or, once, its first showing turns it into an editor that
// grows with its text up to 240 pixels and then scrolls, and continues a list when Return is typed at the end. The
// text is written back when editing ends, when the window or the application stops being active, and when the
// field goes; in live mode every keystroke is written at once instead.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class NotesText;

// Main thread. The owner decides what a write does (a Store update, a field of its own); the field reads the text
// through `read` whenever it shows it and is told of outside changes by refresh(). There is no cancel: every way out
// of editing keeps what was typed. `onEditingChanged` may delete or replace the field (later, not inside the call).
class NotesField final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int MaximumEditorHeight = 240;

    struct Binding
    {
        std::function<QString()> read;
        std::function<void(const QString &text)> write;
    };

    NotesField(Binding text, QString placeholder, bool startsEditing, bool live,
               std::function<void(bool editing)> onEditingChanged = {}, QWidget *parent = nullptr);
    ~NotesField() override;

    // The rewritten value after a change from `old` to `edited` while editing, when the change is one line feed
    // typed at the very end of a list line: the next marker added, or an empty item's marker taken away with the
    // line feed. Nothing for every other change.
    static std::optional<QString> continueList(const QString &old, const QString &edited);

    // A new value asks to edit: the editor takes the keyboard, or editing begins.
    void setEditRequest(int request);
    int editRequest() const { return m_editRequest; }
    // The owner's text may have changed: shown at once while viewing, and in the editor in live mode; a draft being
    // edited is left alone.
    void refresh();

    bool isEditing() const { return m_isEditing; }
    bool hasStarted() const { return m_hasStarted; }
    bool isLive() const { return m_live; }
    // What is being edited: the owner's text in live mode, else the draft.
    QString editedValue() const;

    void beginEditing();
    // Writes a changed draft; nothing in live mode or when the draft is as it was.
    void commit();
    void endEditing();

    NotesText *view() const { return m_view; }
    QPlainTextEdit *editor() const { return m_editor; }

signals:
    void editingChanged(bool editing);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString editorText() const;
    void loadEditor(const QString &text);
    void edited();
    void fitEditor();
    void watchWindow();

    Binding m_text;
    QString m_placeholder;
    bool m_startsEditing;
    bool m_live;
    std::function<void(bool editing)> m_onEditingChanged;
    int m_editRequest = 0;
    bool m_isEditing = false;
    bool m_hasStarted = false;
    QString m_draft;
    // The draft as editing began or as last committed, read back from the editor (which may store line breaks of
    // its own), so an untouched draft always equals it.
    QString m_original;
    QString m_lastValue; // the editor's text before the change being handled
    bool m_rewriting = false;
    NotesText *m_view;        // child
    QPlainTextEdit *m_editor; // child
    QPointer<QWidget> m_window;
};

} // namespace tandro
