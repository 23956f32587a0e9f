// ShortcutsPane: the Keyboard Shortcuts pane: every bindable action, grouped, with its binding; a click on a
// binding records a new one, and each row can be cleared or put back to its default, or every row at once after a
// question. The bindings are the ShortcutStore's; the pane owns the recorder and a one-line note under the row last
// touched.
#pragma once

#include "ui/ConfirmationDialog.h"
#include "ui/ShortcutAction.h"
#include "ui/ShortcutRecorder.h"
#include "ui/ShortcutStore.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;

namespace tandro {

class HotKeyCenter;
class SettingsSection;
class ShortcutField;
class TextLabel;

// The sentence under a row, for the action it was set on.
struct ShortcutNote
{
    ShortcutAction action;
    QString text;

    bool operator==(const ShortcutNote &) const = default;
};

// The footer of "Anywhere", from the show/hide binding.
QString showHideFooter(const std::optional<Shortcut> &binding);
// The note an assign or restore leaves: the taken-from sentence, the refusal's sentence, or none.
std::optional<QString> shortcutNoteText(const AssignOutcome &outcome);
// The restore button's help: "Restore the default (Ctrl+N)", or "(none)" for an action without one.
QString restoreDefaultHelp(ShortcutAction action);
// The remove button's help; show/hide says that nothing is registered over other apps then.
QString removeShortcutHelp(ShortcutAction action);
// The footer of a group, if it has one (the show/hide one depends on the binding and is not here).
std::optional<QString> shortcutGroupFooter(ShortcutGroup group);

// What one recorded input did: whether the recorder goes on, and the note it leaves.
struct RecordedInputResult
{
    bool keepRecording = false;
    std::optional<QString> note;

    bool operator==(const RecordedInputResult &) const = default;
};
// Clear stores an explicit none, cancel changes nothing, a shortcut is assigned (a refusal keeps recording).
RecordedInputResult applyRecordedInput(ShortcutStore &store, ShortcutAction action,
                                       const ShortcutRecorder::Input &input);

// Main thread. The recorder stops on every button of the pane and when the pane hides.
class ShortcutsPane final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1StringView ConfirmationTitle{"Restore every shortcut to its default?"};

    ShortcutsPane(ShortcutStore &shortcuts, HotKeyCenter &hotKeys, QWidget *parent = nullptr);
    ~ShortcutsPane() override;

    struct Row
    {
        ShortcutAction action;
        QWidget *widget;
        TextLabel *title;
        TextLabel *note;
        QToolButton *restore;
        QToolButton *remove;
        ShortcutField *field;
    };
    const Row &row(ShortcutAction action) const;
    SettingsSection *section(ShortcutGroup group) const;
    QPushButton *restoreAllButton() const { return m_restoreAll; }
    ShortcutRecorder &recorder() const { return *m_recorder; }
    const std::optional<ShortcutNote> &note() const { return m_note; }
    ConfirmationDialog *confirmation() const { return m_confirmation; }

    // What a click on the row's field, its restore and its remove button do.
    void startRecording(ShortcutAction action);
    void restoreDefault(ShortcutAction action);
    void removeShortcut(ShortcutAction action);
    // What the confirmation's "Restore Defaults" does.
    void restoreAll();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyIcons();
    void setNote(std::optional<ShortcutNote> note);
    void apply();
    void askToRestoreAll();

    ShortcutStore &m_shortcuts;
    ShortcutRecorder *m_recorder; // child
    std::optional<ShortcutNote> m_note;
    QList<Row> m_rows;                   // in catalogue order
    QList<SettingsSection *> m_sections; // in group order
    QPushButton *m_restoreAll;           // child
    QPointer<ConfirmationDialog> m_confirmation;
};

} // namespace tandro
