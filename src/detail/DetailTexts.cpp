// The detail's texts and choices.
#include "detail/DetailTexts.h"

#include "platform/Text.h"
#include "ui/ShortcutStore.h"

namespace tandro::detailTexts {

// Turns a task, its settings and the key bindings into the words and choices that the detail's
// widgets show. The functions keep no state, so the same values give the same answer, and a caller
// must ask again when a binding or the task changes. Bindings pass through shortcutText, which
// keeps the hints and the tooltip in one spelling.
QString shortcutText(const Shortcut &shortcut)
{
    return shortcut.displayText();
}

QString actionsToolTip(const std::optional<Shortcut> &palette)
{
    const QString keys = palette ? shortcutText(*palette) : QStringLiteral("Ctrl+K");
    return QStringLiteral("Delegate, copy prompt or delete (") + keys + u')';
}

QList<KeyHintText> footerHints(const std::optional<Shortcut> &toggleDone, const std::optional<Shortcut> &palette)
{
    QList<KeyHintText> hints{{QStringLiteral("esc"), QStringLiteral("Back")}};
    // A binding the user removed drops its hint altogether, whereas the tooltip above falls back
    // to a default key.
    if (toggleDone) {
        hints.append({shortcutText(*toggleDone), QStringLiteral("Done")});
    }
    if (palette) {
        hints.append({shortcutText(*palette), QStringLiteral("Delegate · Copy prompt · Delete")});
    }
    return hints;
}

QList<KeyHintText> footerHints(const ShortcutStore &shortcuts)
{
    return footerHints(shortcuts.shortcut(ShortcutAction::toggleDone),
                       shortcuts.shortcut(ShortcutAction::commandPalette));
}

FooterStatus footerStatus(const std::optional<QString> &notice, bool isDelegating)
{
    // Tested first, so a notice that arrives during a send hides the sending line until it clears.
    if (notice) {
        return FooterStatus::notice;
    }
    return isDelegating ? FooterStatus::sending : FooterStatus::nothing;
}

std::optional<QString> suggestedBy(const TaskItem &task, const std::optional<QString> &agentName)
{
    // The creator decides, not the name: a user's task gives nothing even when an agent name is
    // passed.
    if (task.createdBy != QLatin1StringView("agent")) {
        return std::nullopt;
    }
    return QStringLiteral("Suggested by ") + agentName.value_or(QStringLiteral("an agent"));
}

QString blocksLine(const QStringList &titles)
{
    return titles.join(QStringLiteral(" · "));
}

QString secondaryButtonTitle(const TaskItem &task)
{
    // "Skip" needs both conditions: a done task that already has a note gets "Cancel", as does an
    // unfinished one.
    return task.status == TaskStatus::done && !task.completionNote ? QStringLiteral("Skip") : QStringLiteral("Cancel");
}

QString primaryButtonTitle(const TaskItem &task)
{
    return task.status == TaskStatus::done ? QStringLiteral("Save") : QStringLiteral("Complete");
}

std::optional<QString> normalizedCompletionNote(const QString &note)
{
    return trimmedNonEmpty(note);
}

bool showsCompletionNoteSection(const TaskItem &task, const std::optional<UserSettings> &settings)
{
    return task.status == TaskStatus::done && (!settings || settings->completionNotes);
}

} // namespace tandro::detailTexts
