// InlineMarkdown: reads the inline part of Markdown (strong, emphasis, code spans, strike-through, links, autolinks,
// backslash escapes) into styled text, keeping every space and line break as typed. Block syntax (headings, quotes,
// list markers, rules, indented code) and HTML are not read: they stay literal text.
#pragma once

#include "detail/StyledText.h"

#include <QString>

namespace tandro {

// Follows CommonMark's inline rules with the strike-through of GitHub's dialect (one or two tildes on both sides).
// An image is shown as its description, without its address; nothing is ever loaded. Entity references stay as
// typed. Never fails: text that is not Markdown comes back as it is.
StyledText parseInlineMarkdown(const QString &text);

} // namespace tandro
