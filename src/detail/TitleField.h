// TitleField: the detail's title, in the system font at 21 pixels, semibold, without border or background; it grows
// from one line to four with its text and then scrolls. Return submits, Tab asks the notes to edit, and every change
// typed is reported at once. A title is one line: nothing typed, pasted or dropped breaks it.
#pragma once

#include <QPlainTextEdit>

namespace tandro {

// Main thread. setTitle() shows a title changed elsewhere without reporting it as typed.
class TitleField final : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qreal FontPixels = 21;
    static constexpr int MaximumLines = 4;

    explicit TitleField(QWidget *parent = nullptr);

    // `text` as one line: each run of line breaks between words one space, none at either end.
    static QString oneLine(const QString &text);

    QString title() const;
    // Replaces the text unless it already reads so; the caret stays where it was, or at the end of a shorter text.
    void setTitle(const QString &title);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void titleEdited(const QString &title);
    void submitted();
    void tabPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    bool m_setting = false;
    int m_height = 0;
};

} // namespace tandro
