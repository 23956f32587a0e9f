// GrowingTextEdit: a plain-text field that grows with what is typed, from a least to a most number of lines, and
// scrolls beyond that.
#pragma once

#include <QPlainTextEdit>

namespace tandro {

// Main thread. Lines count as they show, wrapped lines included. Its accessible name is left to its user (a field
// labelled by its placeholder needs one).
class GrowingTextEdit final : public QPlainTextEdit
{
    Q_OBJECT

public:
    GrowingTextEdit(int minimumLines, int maximumLines, QWidget *parent = nullptr);

    // The lines the text takes now.
    int lineCount() const;
    // The lines the field is tall: lineCount() held to the range.
    int shownLines() const;
    // The height of `lines` lines, frame and margins included.
    int heightForLines(int lines) const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    int m_minimumLines;
    int m_maximumLines;
};

} // namespace tandro
