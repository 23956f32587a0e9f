// Styled text: ranges of inline attributes over plain characters.
#include "detail/StyledText.h"

#include <QHashFunctions>

#include <algorithm>

namespace tandro {
namespace {

// Joins neighbouring spans with equal attributes and drops empty ones, so equal texts compare equal.
QList<StyledSpan> normalized(const QList<StyledSpan> &spans)
{
    QList<StyledSpan> out;
    out.reserve(spans.size());
    for (const StyledSpan &span : spans) {
        // Plain spans go as well: setting an empty link over unstyled text makes such spans, and
        // keeping them would set the text apart from one never linked.
        if (span.length <= 0 || span.style.isPlain()) {
            continue;
        }
        // Looks only at the span before, so the input must be in order of start. Equal styles at 0
        // with length 3 and at 3 with length 2 become one span at 0 with length 5.
        if (!out.isEmpty() && out.last().start + out.last().length == span.start && out.last().style == span.style) {
            out.last().length += span.length;
        } else {
            out.append(span);
        }
    }
    return out;
}

} // namespace

bool StyledText::hasLinkIn(qsizetype start, qsizetype length) const
{
    const qsizetype end = start + length;
    // Ends are exclusive, so touching is not overlapping: a link at 2 with length 3 is not in a
    // range that starts at 5.
    return std::any_of(spans.begin(), spans.end(), [&](const StyledSpan &span) {
        return !span.style.link.isEmpty() && span.start < end && start < span.start + span.length;
    });
}

// Goes through the spans once, cutting those that cross an edge of the range, adding the link to
// the parts inside and filling unstyled stretches with link-only spans. The spans must be in order
// and must not overlap, since `covered` only moves forward. Example: strong at 2 with length 4,
// link set at 4 with length 6, gives strong at 2 (length 2), strong and linked at 4 (length 2),
// and link only at 6 (length 4).
void StyledText::setLink(qsizetype start, qsizetype length, const QString &link)
{
    const qsizetype end = start + length;
    QList<StyledSpan> out;
    out.reserve(spans.size() + 2);
    qsizetype covered = start; // inside the range, everything before this is done
    auto linkGapUpTo = [&](qsizetype until) {
        if (covered < until) {
            InlineStyle style;
            style.link = link;
            out.append({covered, until - covered, style});
            covered = until;
        }
    };
    for (const StyledSpan &span : spans) {
        const qsizetype spanEnd = span.start + span.length;
        if (spanEnd <= start || span.start >= end) {
            if (span.start >= end) {
                // The first span past the range closes what is left of it; after that `covered`
                // equals `end`, and further calls add nothing.
                linkGapUpTo(end);
            }
            out.append(span);
            continue;
        }
        if (span.start < start) {
            out.append({span.start, start - span.start, span.style});
        }
        linkGapUpTo(std::max(span.start, start));
        const qsizetype innerStart = std::max(span.start, start);
        const qsizetype innerEnd = std::min(spanEnd, end);
        InlineStyle linked = span.style;
        linked.link = link;
        // An empty range inside a span adds a piece of length 0 here; normalized drops it and
        // joins the two halves again, so the spans end up unchanged.
        out.append({innerStart, innerEnd - innerStart, linked});
        covered = innerEnd;
        if (spanEnd > end) {
            // The part past the range keeps its old style, including a link it already had.
            out.append({end, spanEnd - end, span.style});
        }
    }
    linkGapUpTo(end);
    std::sort(out.begin(), out.end(), [](const StyledSpan &a, const StyledSpan &b) { return a.start < b.start; });
    spans = normalized(out);
}

InlineStyle StyledText::styleAt(qsizetype position) const
{
    for (const StyledSpan &span : spans) {
        if (position >= span.start && position < span.start + span.length) {
            return span.style;
        }
    }
    return {};
}

void StyledText::append(const QString &piece, const InlineStyle &style)
{
    if (piece.isEmpty()) {
        return;
    }
    // Taken before the text grows, as this is where the new piece begins.
    const qsizetype start = text.size();
    text += piece;
    // Plain text gets no span; styleAt answers with the default style for such gaps.
    if (style.isPlain()) {
        return;
    }
    // Extending the last span makes "ab" and then "cd", both strong, store the same single span as
    // "abcd" appended at once.
    if (!spans.isEmpty() && spans.last().start + spans.last().length == start && spans.last().style == style) {
        spans.last().length += piece.size();
        return;
    }
    spans.append({start, piece.size(), style});
}

size_t qHash(const InlineStyle &style, size_t seed)
{
    return qHashMulti(seed, style.strong, style.emphasis, style.code, style.strikethrough, style.link);
}

size_t qHash(const StyledText &text, size_t seed)
{
    seed = qHash(text.text, seed);
    // Spans are hashed as stored, so the same look cut up differently would hash differently; the
    // joining in append and setLink prevents that.
    for (const StyledSpan &span : text.spans) {
        seed = qHashMulti(seed, span.start, span.length, span.style);
    }
    return seed;
}

} // namespace tandro
