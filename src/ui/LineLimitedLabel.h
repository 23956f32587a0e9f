// LineLimitedLabel: plain text that wraps onto at most a given number of lines, the last one ending in "…" when the
// text needs more; in a text style and a hierarchy level of the palette's text colour.
#pragma once

#include "ui/Theme.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace tandro {

// Main thread. Its text is never read as markup.
class LineLimitedLabel final : public QWidget
{
    Q_OBJECT

public:
    LineLimitedLabel(const QFont &font, Hierarchy level, int maximumLines, QWidget *parent = nullptr);

    // The same wrapping for views that paint such text themselves: what shows of `text` at `width`, the lines it
    // takes (no more than the limit), and the shown text drawn with its top left at `origin`.
    static QString shownText(const QString &text, const QFont &font, int width, int maximumLines);
    static int lineCount(const QString &text, const QFont &font, int width, int maximumLines);
    static void paintText(QPainter &painter, const QPointF &origin, const QString &shown, const QFont &font, int width);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at `width`: whole, or cut after the last line that fits with "…" added.
    QString shownText(int width) const;
    // Lines the text takes at `width`, counting no further than the limit.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Hierarchy m_level;
    int m_maximumLines;
};

} // namespace tandro
