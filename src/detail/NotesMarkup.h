// NotesMarkup: the light markup of task notes and completion notes. Lines that start with a bullet or a number form
// lists, every other line belongs to a paragraph, and inside both the inline Markdown and bare addresses become
// styled text and links. The text is stored as typed; the markup exists only while a note is drawn.
#pragma once

#include "detail/LinkDetector.h"
#include "detail/StyledText.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tandro::notesMarkup {

// The reading of one list line.
struct Item
{
    QString content; // after the marker and the spaces that follow it; may be empty
    QString next;    // what starts the following list line: the indentation as typed, the next marker, one space
    QString marker;  // what is drawn: "•" for every bullet, the number and "." for a numbered line
    int indent = 0;  // spaces + 2 × tabs before the marker

    bool operator==(const Item &) const = default;
};

// One drawn list item.
struct ListItem
{
    QString marker;
    int indent = 0;
    StyledText text;

    bool operator==(const ListItem &) const = default;
};

// A paragraph (its lines joined by line feeds, each kept with its leading white space) or a list.
struct Block
{
    enum class Kind { paragraph, list };

    Kind kind = Kind::paragraph;
    StyledText paragraph;  // a paragraph's text
    QList<ListItem> items; // a list's items

    static Block makeParagraph(StyledText text) { return {Kind::paragraph, std::move(text), {}}; }
    static Block makeList(QList<ListItem> items) { return {Kind::list, {}, std::move(items)}; }
    bool operator==(const Block &) const = default;
};

size_t qHash(const ListItem &item, size_t seed = 0);
size_t qHash(const Block &block, size_t seed = 0);

// The list-line rule, for one line without its line feed. Bullets are "-", "*" and "•"; a number is one to three
// ASCII digits followed by "." or ")". The marker must end the line or be followed by a space (not a tab).
std::optional<Item> listItem(QStringView line);

// The blocks of a note: blank lines (only horizontal white space) end a paragraph and a list; a list line ends a
// paragraph and joins the open list; any other line ends a list and joins the open paragraph.
QList<Block> blocks(const QString &text);

// One paragraph's or item's text styled: inline Markdown with white space kept, then every detected address that
// touches no Markdown link becomes a link.
StyledText styledText(const QString &text);

// The detector styledText uses, made once per process.
const LinkDetector &linkDetector();

// How far a list item is drawn in: min(indent, 8) × 8 pixels.
inline int indentPixels(int indent)
{
    return std::min(indent, 8) * 8;
}

} // namespace tandro::notesMarkup
