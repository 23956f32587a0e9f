// CompletionNoteCard: the card laid over the whole main panel when a task is completed with a note, or a note is
// added to a done task: a dimmed backdrop, and on glass the task's title, a note editor that has the keyboard at
// once, short help, and two buttons (Cancel or Skip, Complete or Save; Ctrl+Return is the second).
#pragma once

#include "detail/DetailEnvironment.h"
#include "model/TaskItem.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tandro {

class CursorAnchor;
class LineLimitedLabel;
class NotesField;

// Main thread. The note lives as long as the card: closing it any other way than the primary button drops it.
class CompletionNoteCard final : public QWidget
{
    Q_OBJECT

public:
    using CompleteAction = std::function<void(const std::optional<QString> &note)>;

    static constexpr int CardWidth = 480;

    CompletionNoteCard(const TaskItem &task, const QString &note, CompleteAction complete, std::function<void()> close,
                       DetailEnvironment environment = {}, QWidget *parent = nullptr);

    const QString &note() const { return m_note; }
    // Hands the note over (trimmed; none when blank), then closes.
    void submit();

    QWidget *card() const { return m_card; }
    NotesField *noteField() const { return m_field; }
    LineLimitedLabel *titleLabel() const { return m_title; }
    QPushButton *secondaryButton() const { return m_secondary; }
    QPushButton *primaryButton() const { return m_primary; }
    QWidget *repeatingHelp() const { return m_repeatingHelp; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeCard();

    TaskItem m_task;
    QString m_note;
    CompleteAction m_complete;
    std::function<void()> m_close;
    QWidget *m_card;
    LineLimitedLabel *m_title;
    NotesField *m_field;
    QWidget *m_repeatingHelp;
    QPushButton *m_secondary;
    QPushButton *m_primary;
    CursorAnchor *m_anchor = nullptr;
};

} // namespace tandro
