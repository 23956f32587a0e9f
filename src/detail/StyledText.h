// StyledText: a run of plain characters with inline attributes over ranges of it (strong, emphasis, code,
// strike-through, a link), as the notes markup produces it and the notes views draw it.
#pragma once

#include <QList>
#include <QString>

namespace tandro {

// The attributes of one range. `link` is the address as written or detected; empty means no link.
struct InlineStyle
{
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    QString link;

    bool isPlain() const { return !strong && !emphasis && !code && !strikethrough && link.isEmpty(); }
    bool operator==(const InlineStyle &) const = default;
};

struct StyledSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    InlineStyle style;

    bool operator==(const StyledSpan &) const = default;
};

// A value. Spans are sorted, never overlap and never empty; characters outside every span are plain. Two texts are
// equal when their characters and the attributes of every character are.
struct StyledText
{
    QString text;
    QList<StyledSpan> spans;

    static StyledText plain(QString text) { return {std::move(text), {}}; }

    bool operator==(const StyledText &) const = default;

    // Whether any character of [start, start + length) carries a link.
    bool hasLinkIn(qsizetype start, qsizetype length) const;
    // The same text with [start, start + length) linked to `link`, other attributes kept.
    void setLink(qsizetype start, qsizetype length, const QString &link);
    // The attributes of the character at `position` (plain outside every span).
    InlineStyle styleAt(qsizetype position) const;
    // Appends `piece` with `style`, merging it into the last span when that ends here with the same attributes.
    void append(const QString &piece, const InlineStyle &style);
};

size_t qHash(const InlineStyle &style, size_t seed = 0);
size_t qHash(const StyledText &text, size_t seed = 0);

} // namespace tandro
