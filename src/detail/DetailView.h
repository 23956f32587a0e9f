// DetailView: one task in full inside the main panel, in place of the list: the header, a divider, the body and
// the footer. The body's left column scrolls through the title, the run and send lines, the notes, the completion
// note, links and attachments, the tasks this one blocks and the delegation composer; the right column, 248 pixels
// wide, holds the property rows. Files and links dropped anywhere on it are attached (as copies: the source keeps
// its files), and the file dialog opens from it.
#pragma once

#include "detail/DetailEnvironment.h"
#include "model/TaskItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QFileDialog;
class QScrollArea;
class QVBoxLayout;

namespace tandro {

class CompletionNoteSection;
class DelegationComposer;
class LineLimitedLabel;
class WorkspaceController;
class DetailFooter;
class DetailHeader;
class DetailViewState;
class NotesField;
class ScheduledSendLines;
class SpringAnimation;
class TitleField;
class TransitionBox;

// Main thread. Made by the workspace for one task (another task gets a pane of its own) and dropped when the task
// closes. Everything it shows comes from the Store, every edit goes to the Store at once. Appearing and going both
// close an open composer and clear the footer notice; going closes the file dialog too. The composer fades in
// rising from below along the standard spring when it is chosen, and sinks away when it is closed.
class DetailView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RightColumnWidth = 248;

    DetailView(const TaskItem &task, WorkspaceController &controller, std::function<void()> close,
               DetailEnvironment environment = {}, QWidget *parent = nullptr);
    ~DetailView() override;

    DetailViewState &state() const { return *m_state; }
    // Runs the pane's close (the workspace then drops it).
    void close();

    DetailHeader *header() const { return m_header; }
    DetailFooter *footer() const { return m_footer; }
    TitleField *titleField() const { return m_title; }
    NotesField *notesField() const { return m_notes; }
    CompletionNoteSection *completionNoteSection() const { return m_completion; }
    QWidget *blocksSection() const { return m_blocks; }
    LineLimitedLabel *blocksTitles() const { return m_blocksTitles; }
    QScrollArea *leftColumn() const { return m_left; }
    QScrollArea *rightColumn() const { return m_right; }
    // Where the sections of other work go: the run and send lines, links and attachments, the composer, and the
    // property rows. Hidden while empty of their own content.
    QWidget *runLinesHost() const { return m_runLines; }
    QWidget *attachmentsHost() const { return m_attachments; }
    QWidget *composerHost() const { return m_composer; }
    // Where the composer comes and goes.
    TransitionBox *composerTransition() const { return m_composerBox; }
    DelegationComposer *composer() const { return m_composerCard; }
    ScheduledSendLines *sendLines() const { return m_sendLines; }
    QWidget *propertiesHost() const { return m_properties; }
    // The open file dialog while `importingFiles` holds.
    QFileDialog *fileDialog() const;

protected:
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeLeftColumn();
    QWidget *makeRightColumn();
    void taskChanged();
    void refreshBlocks();
    void composerChanged();
    void scrollToComposer();
    void importingFilesChanged();
    // Drops of files and links on anything in the pane, a text input above all, go to the pane, not into the text:
    // `widget`, what it holds and what it is given later.
    void routeDrops(QWidget *widget);
    // Closes the composer and clears the notice, once, when the pane goes.
    void leave();

    QPointer<WorkspaceController> m_controller;
    std::function<void()> m_close;
    DetailEnvironment m_environment;
    DetailViewState *m_state; // child
    DetailHeader *m_header;
    DetailFooter *m_footer;
    QScrollArea *m_left;
    QScrollArea *m_right;
    QVBoxLayout *m_column = nullptr; // the left column's stack
    TitleField *m_title = nullptr;
    QWidget *m_runLines = nullptr;
    NotesField *m_notes = nullptr;
    CompletionNoteSection *m_completion = nullptr;
    QWidget *m_attachments = nullptr;
    QWidget *m_blocks = nullptr;
    LineLimitedLabel *m_blocksTitles = nullptr;
    QWidget *m_composer = nullptr;
    TransitionBox *m_composerBox = nullptr;
    std::optional<QUuid> m_shownComposer; // the controller's choice the composer last followed
    DelegationComposer *m_composerCard = nullptr;
    ScheduledSendLines *m_sendLines = nullptr;
    QWidget *m_properties = nullptr;
    SpringAnimation *m_scroll = nullptr;
    QPointer<QFileDialog> m_fileDialog;
    bool m_shownOnce = false;
    bool m_gone = false;
};

} // namespace tandro
