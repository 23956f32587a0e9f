// The shared words and symbols of the palette lists.
#include "palette/PaletteVocabulary.h"

#include "ui/StatusIcon.h"
#include "workspace/RowMenu.h"

namespace tandro::paletteWords {

// Supplies the wording, symbols and colours of palette rows. Status order and symbols are passed
// through from RowMenu and StatusIcon, so the palette follows any change made there.
QList<TaskStatus> statusOrder()
{
    return RowMenu::statusOrder();
}

QString statusSymbol(TaskStatus status)
{
    return StatusIcon::symbolName(status);
}

QString priorityLabel(const std::optional<TaskPriority> &priority)
{
    if (!priority) {
        return QStringLiteral("None");
    }
    switch (*priority) {
    case TaskPriority::low:
        return QStringLiteral("Low");
    case TaskPriority::medium:
        return QStringLiteral("Medium");
    case TaskPriority::high:
        return QStringLiteral("High");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a priority is added but not named.
    return QStringLiteral("None");
}

QString repeatLabel(const std::optional<Recurrence> &recurrence)
{
    return recurrence ? recurrenceTitle(*recurrence) : QStringLiteral("Never");
}

QList<ProjectColor> projectColors()
{
    const auto all = ProjectColorWords.all();
    return QList<ProjectColor>(all.begin(), all.end());
}

QString colorName(ProjectColor color)
{
    QString word = toWire(color);
    // Indexing an empty string is not allowed, hence the check.
    if (!word.isEmpty()) {
        word[0] = word[0].toUpper();
    }
    return word;
}

PaletteDot projectDot(const Project &project)
{
    return PaletteDot::of(project.displayColor());
}

// Stores the action without calling it; the fields not set here keep PaletteItem's own defaults.
PaletteItem item(QString title, std::optional<QString> subtitle, QString symbol, std::function<void()> run, bool closes)
{
    PaletteItem row;
    row.title = std::move(title);
    row.subtitle = std::move(subtitle);
    row.systemImage = std::move(symbol);
    row.run = std::move(run);
    row.closes = closes;
    return row;
}

} // namespace tandro::paletteWords
