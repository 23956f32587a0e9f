// The pane table.
#include "ui/SettingsPane.h"

namespace tandro {
namespace {

// Keeps the fixed facts about the settings panes in one constant table and answers lookups from
// it. A pane's enum value is its row number, so the rows must follow the order of the enum: agents
// has the value 4 and finds the row titled "Agents". The accessors reach the table through entry()
// and build a fresh Qt string from the stored C string where they return text.
struct PaneEntry
{
    const char *title;
    const char *symbol;
    SystemColor color;
    int group;
    const char *header; // UTF-8; null: no header text
};

// Index by SettingsPane. The texts are shown as they stand; the desktop's key names replace the other platform's
// key symbols.
constexpr std::array<PaneEntry, 13> Panes{{
    {"Account", "person.fill", SystemColor::gray, 1, nullptr},
    {"Workflow", "list.bullet.indent", SystemColor::blue, 2,
     "How work gets finished, what happens to what isn't, and how tasks that wait on each other are laid out."},
    {"Files", "folder.fill", SystemColor::cyan, 2,
     "Photos, PDFs and anything else attached to a task. Links cost nothing and are always kept."},
    {"Filters", "line.3.horizontal.decrease", SystemColor::orange, 2, nullptr},
    {"Agents", "sparkles", SystemColor::purple, 3,
     "Connect ChatGPT, Claude or any MCP client, and hand tasks to your own agents."},
    {"Delegate Listener", "terminal.fill", SystemColor::indigo, 3,
     "Hand tasks to Claude Code or Codex on this Mac, from \u201cDelegate to AI\u201d on any of your devices. Routes, "
     "models and parameters are set in Settings \u2192 Agents, here or on your iPhone."},
    {"Usage Limits", "gauge.with.dots.needle.50percent", SystemColor::green, 3,
     "How much of your Claude Code and Codex plans is used, on each Mac that runs your Mac routes. Each Mac checks "
     "every few minutes and after every run."},
    {"Appearance", "circle.lefthalf.filled", SystemColor::blue, 4,
     "Light, dark or following your Mac, and how much of the desktop shows through the window\u2019s glass."},
    {"Keyboard Shortcuts", "command", SystemColor::gray, 4,
     "Everything in Tandro is a keystroke away. Click a shortcut to record your own \u2014 esc cancels, Backspace or "
     "\u2715 leaves it empty."},
    {"History", "clock.arrow.circlepath", SystemColor::teal, 4, nullptr},
    {"Feature Requests", "lightbulb.fill", SystemColor::yellow, 4,
     "Suggest what Tandro should do next and vote for the ideas you want most. Everyone using Tandro sees the same "
     "board \u2014 never your name or email."},
    {"Support", "questionmark.bubble.fill", SystemColor::pink, 4,
     "A question, a bug, an idea \u2014 write it here and we'll answer by email."},
    {"About", "info", SystemColor::gray, 4, "The build you're running, updates, what's new, and the fine print."},
}};

const PaneEntry &entry(SettingsPane pane)
{
    // at() checks the index, so a number outside 0 to 12 cast to SettingsPane throws
    // std::out_of_range instead of reading past the table.
    return Panes.at(std::size_t(pane));
}

} // namespace

const std::array<SettingsPane, 13> &allSettingsPanes()
{
    // Static, because the caller gets a reference that must outlive the call. A new pane needs a
    // place here, in the enum and in the table, and a larger size in the array types; a row
    // missing at the end would compile as an entry with null strings.
    static constexpr std::array<SettingsPane, 13> panes{
        SettingsPane::account,   SettingsPane::lists,    SettingsPane::files,    SettingsPane::filters,
        SettingsPane::agents,    SettingsPane::listener, SettingsPane::usage,    SettingsPane::appearance,
        SettingsPane::shortcuts, SettingsPane::history,  SettingsPane::feedback, SettingsPane::support,
        SettingsPane::about};
    return panes;
}

QString settingsPaneTitle(SettingsPane pane)
{
    return QString::fromUtf8(entry(pane).title);
}

QString settingsPaneSymbol(SettingsPane pane)
{
    // The symbol names are plain ASCII, for which Latin-1 and UTF-8 give the same string.
    return QString::fromLatin1(entry(pane).symbol);
}

SystemColor settingsPaneColor(SettingsPane pane)
{
    return entry(pane).color;
}

int settingsPaneGroup(SettingsPane pane)
{
    return entry(pane).group;
}

std::optional<QString> settingsPaneHeaderText(SettingsPane pane)
{
    const char *header = entry(pane).header;
    // Null is told apart from an empty text: filters, row 3, has a null header and returns no
    // value at all.
    if (header == nullptr) {
        return std::nullopt;
    }
    return QString::fromUtf8(header);
}

} // namespace tandro
