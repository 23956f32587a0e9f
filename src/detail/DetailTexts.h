// The texts and choices of the task detail that depend only on values: the key hints and tooltips drawn from the
// user's bindings, the breadcrumb's and the suggested-by line's words, the "Blocks" line, the footer's status, and
// the completion note's buttons, section rule and normalisation. The widgets only draw them.
#pragma once

#include "model/TaskItem.h"
#include "model/UserSettings.h"
#include "ui/Shortcut.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tandro {

class ShortcutStore;

namespace detailTexts {

// A binding as the panel's hints show it: "Ctrl+Return", "Ctrl+K".
QString shortcutText(const Shortcut &shortcut);

// The actions button's tooltip, with the palette's binding (or Ctrl+K, its default, when the user removed it).
QString actionsToolTip(const std::optional<Shortcut> &palette);
inline const QString BackToolTip = QStringLiteral("Back to the list (esc)");

struct KeyHintText
{
    QString keys;
    QString label;

    bool operator==(const KeyHintText &) const = default;
};
// The footer's hints, left to right: Back always, then Done and the palette's actions while they have bindings.
QList<KeyHintText> footerHints(const std::optional<Shortcut> &toggleDone, const std::optional<Shortcut> &palette);
QList<KeyHintText> footerHints(const ShortcutStore &shortcuts);

// What the footer's status shows: a notice wins over a send in flight.
enum class FooterStatus { nothing, notice, sending };
FooterStatus footerStatus(const std::optional<QString> &notice, bool isDelegating);

// "Suggested by " and the agent's name, or "an agent" without one; nothing for a task the user made.
std::optional<QString> suggestedBy(const TaskItem &task, const std::optional<QString> &agentName);

// The titles of the blocked tasks joined with " · ".
QString blocksLine(const QStringList &titles);

// The completion-note card's buttons: "Skip" for a done task without a note, else "Cancel"; "Save" for a done
// task, else "Complete".
QString secondaryButtonTitle(const TaskItem &task);
QString primaryButtonTitle(const TaskItem &task);
// The note trimmed of white space and line breaks; nothing when that leaves nothing.
std::optional<QString> normalizedCompletionNote(const QString &note);
// The detail shows its "Completion note" section for a done task while completion notes are on (on without a
// settings row).
bool showsCompletionNoteSection(const TaskItem &task, const std::optional<UserSettings> &settings);

inline const QString CompletionNoteHelp = QStringLiteral(
    "How it went, what was decided, where the result lives. Lists, links and **bold** work as they do in notes.");
inline const QString RepeatingTaskHelp =
    QStringLiteral("This task repeats — the note stays with the occurrence you're finishing.");

} // namespace detailTexts
} // namespace tandro
