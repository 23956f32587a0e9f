// Wrapped text limited to a number of lines.
#include "ui/LineLimitedLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace tandro {
namespace {

// Wraps plain text to a width, caps the number of lines and paints the result. layOut does the
// measuring, and shownText and lineCount each return one half of its answer, so the text drawn and
// the height asked for come from the same wrapping. Nothing is cached: each size query or paint
// lays the text out again with the font and width of that moment. paintText then wraps the already
// shortened string once more, so its wrap mode must stay the same as layOut's.
struct Laid
{
    QString text;
    int lines = 0;
};

// Wraps `text` at `width` and keeps at most `maximum` lines, the last cut to end in "…" when more would follow.
Laid layOut(const QString &text, const QFont &font, int width, int maximum)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    Laid laid;
    qsizetype lastStart = 0;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // One line beyond the limit is created just to learn that text is left over. With a
        // maximum of 2, a valid third line sets `more` and is not counted.
        if (laid.lines == maximum) {
            more = true;
            break;
        }
        line.setLineWidth(std::max(1, width));
        lastStart = line.textStart();
        ++laid.lines;
    }
    layout.endLayout();
    if (!more) {
        laid.text = text;
        return laid;
    }
    const QFontMetricsF metrics(font);
    const QString last = text.mid(lastStart);
    // Everything before the last kept line stays as it is; from there on the whole remainder is
    // elided to one line's width. The added "…" keeps the mark at the end even if the remainder
    // happens to fit.
    laid.text = text.left(lastStart) + metrics.elidedText(last + QStringLiteral("…"), Qt::ElideRight, width);
    // Covers an elided result that does not end in the mark, so that shortened text still shows
    // that it was cut.
    if (!laid.text.endsWith(QStringLiteral("…"))) {
        laid.text += QStringLiteral("…");
    }
    return laid;
}

} // namespace

LineLimitedLabel::LineLimitedLabel(const QFont &font, Hierarchy level, int maximumLines, QWidget *parent)
    : QWidget(parent)
    , m_level(level)
    , m_maximumLines(maximumLines)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TranslucentBackground);
}

void LineLimitedLabel::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QString LineLimitedLabel::shownText(const QString &text, const QFont &font, int width, int maximumLines)
{
    return layOut(text, font, width, maximumLines).text;
}

int LineLimitedLabel::lineCount(const QString &text, const QFont &font, int width, int maximumLines)
{
    return layOut(text, font, width, maximumLines).lines;
}

// Sets no line limit of its own: `shown` is expected to come from shownText with the same font and
// width.
void LineLimitedLabel::paintText(QPainter &painter, const QPointF &origin, const QString &shown, const QFont &font,
                                 int width)
{
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    const qreal leading = QFontMetricsF(font).leading();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // A text line's height leaves out the leading by default. Adding it makes the step agree
        // with the lineSpacing that heightForWidth multiplies by.
        y += line.height() + leading;
    }
    layout.endLayout();
    layout.draw(&painter, origin);
}

QString LineLimitedLabel::shownText(int width) const
{
    return shownText(m_text, font(), width, m_maximumLines);
}

int LineLimitedLabel::lineCount(int width) const
{
    return lineCount(m_text, font(), width, m_maximumLines);
}

int LineLimitedLabel::heightForWidth(int width) const
{
    // Keeps room for at least one line, and the result is rounded up so that no fraction is cut
    // off: 3 lines of 16.4 make 49.2, so 50.
    const int lines = std::max(1, lineCount(width));
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

QSize LineLimitedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // Pairs the width of the text on a single line with the height it needs at the widget's
    // present width, which is not the height for the hinted width.
    return {int(std::ceil(metrics.horizontalAdvance(m_text))), heightForWidth(std::max(1, width()))};
}

QSize LineLimitedLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the label, which then wraps or is cut.
    return {0, heightForWidth(std::max(1, width()))};
}

void LineLimitedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Theme::label(palette(), m_level));
    paintText(painter, QPointF(0, 0), shownText(width()), font(), width());
}

} // namespace tandro
