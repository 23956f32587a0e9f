// What draws the board's records: the vote column (a button in the request sheet, painted in each row of the pane's
// list), the status chip, the meta line under a request, and the request and comment rows that the lists paint.
// They read only the record they are given; a vote is reported through the action or the list that owns them.
#pragma once

#include "feedback/FeedbackRecords.h"

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QWidget>

#include <memory>

class QLabel;
class QPainter;
class QTextLayout;

namespace tandro {

class ReduceMotion;
class SpringAnimation;
class TextLabel;

// The colour of a status's chip: secondary for Open, then blue, orange and green.
QColor feedbackStatusColor(FeedbackStatus status, const QPalette &palette);
// What a screen reader calls the vote button: "Remove vote" once voted, else "Vote".
QString feedbackVoteLabel(bool voted);
// Its value: "0 votes", "1 vote", "12 votes".
QString feedbackVoteValue(qint64 votes);

enum class FeedbackBadge { none, team, you };
// The team's badge wins over the author's own.
FeedbackBadge feedbackCommentBadge(const FeedbackComment &comment);
QString feedbackBadgeText(FeedbackBadge badge); // "Tandro team", "You", empty
// A moment as a relative phrase from now ("yesterday", "3 hours ago").
QString feedbackAge(const QDateTime &moment);

// The vote column at one moment of its motion.
struct FeedbackVoteLook
{
    double voted = 0;     // 0 not voted … 1 voted
    qint64 votes = 0;     // the count rolling in
    qint64 previous = 0;  // the count rolling out
    double roll = 1;      // 0 … 1: how far the new count has rolled in
    bool focused = false; // the keyboard is on it
};

// The vote column: a chevron over the count, in the accent colour on an accent fill and border once voted; the
// count rolls up to a larger value and down to a smaller one. 44 × 50, drawn in `box`.
void paintFeedbackVote(QPainter &painter, const QRectF &box, const FeedbackVoteLook &look, const QPalette &palette);

// The vote column's motion: the voted look along the quick spring, and the count rolling to each new value. Main
// thread; its springs stop when `watched` hides and jump to their end when motion is reduced.
class FeedbackVoteMotion final : public QObject
{
    Q_OBJECT

public:
    FeedbackVoteMotion(QWidget *watched, bool voted, qint64 votes, ReduceMotion *motion = nullptr);

    // Moves toward `voted` and rolls to `votes`, each only when it changed.
    void follow(bool voted, qint64 votes);
    FeedbackVoteLook look() const;
    bool isMoving() const;

signals:
    void moved();
    // Both at rest.
    void settled();

private:
    void step();

    SpringAnimation *m_voted; // child
    SpringAnimation *m_roll;  // child
    bool m_isVoted;
    qint64 m_votes;
    qint64 m_previous;
};

// The vote column as a button, in the request sheet. Tab reaches it, Space presses it; its accessible name is
// feedbackVoteLabel and its value feedbackVoteValue.
class FeedbackVoteButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int Width = 44;
    static constexpr int Height = 50;

    explicit FeedbackVoteButton(QWidget *parent = nullptr);

    void setPost(const FeedbackPost &post);
    bool isVoted() const { return m_voted; }
    qint64 votes() const { return m_votes; }
    FeedbackVoteLook look() const;
    // How far the voted look is drawn now: 0 not voted … 1 voted (the quick spring between).
    double votedProgress() const { return look().voted; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_voted = false;
    qint64 m_votes = 0;
    FeedbackVoteMotion *m_motion; // child
};

// A status title on a capsule of its colour.
class FeedbackStatusChip final : public QWidget
{
    Q_OBJECT

public:
    explicit FeedbackStatusChip(QWidget *parent = nullptr);

    void setStatus(FeedbackStatus status);
    FeedbackStatus status() const { return m_status; }
    QString text() const { return feedbackStatusTitle(m_status); }

    // The chip's size for `status`, and the chip painted in `box`.
    static QSize sizeFor(FeedbackStatus status);
    static void paint(QPainter &painter, const QRectF &box, FeedbackStatus status, const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FeedbackStatus m_status = FeedbackStatus::open;
};

// The line under a request in the request sheet: its chip (unless Open), its comment count (once it has one), its
// age and "Yours". One line; the age gives way first.
class FeedbackPostMeta final : public QWidget
{
    Q_OBJECT

public:
    explicit FeedbackPostMeta(QWidget *parent = nullptr);

    void setPost(const FeedbackPost &post);

    FeedbackStatusChip *chip() const { return m_chip; }
    QWidget *commentCount() const { return m_commentCount; }
    TextLabel *commentCountLabel() const { return m_commentCountLabel; }
    TextLabel *ageLabel() const { return m_ageLabel; }
    TextLabel *yoursLabel() const { return m_yoursLabel; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    FeedbackStatusChip *m_chip;     // child
    QWidget *m_commentCount;        // child
    QLabel *m_commentSymbol;        // child of m_commentCount
    TextLabel *m_commentCountLabel; // child of m_commentCount
    TextLabel *m_ageLabel;          // child
    TextLabel *m_yoursLabel;        // child
};

// A request in the pane's list, laid out at a width: the vote column, then the title (wrapped in full), up to two
// lines of its body and its meta line, and a chevron at the end. Rectangles are within the row, whose top left is
// (0, 0).
class FeedbackPostRow
{
public:
    static constexpr int PaddingX = 12;
    static constexpr int PaddingY = 8;

    FeedbackPostRow(const FeedbackPost &post, int width);

    // The height of the row of `post` at `width`, without laying out more than that needs.
    static int heightFor(const FeedbackPost &post, int width);

    int height() const { return m_height; }
    QRect voteRect() const;
    QRect titleRect() const { return m_title; }
    QRect bodyRect() const { return m_body; }
    QRect metaRect() const { return m_meta; }
    // The body as shown: at most two lines, the second ending in "…" when more would follow.
    QString shownBody() const;
    // The meta line's items as shown, left to right (the chip's title, the comment count, the age, "Yours").
    QStringList metaTexts() const;

    void paint(QPainter &painter, const QPalette &palette, const FeedbackVoteLook &vote) const;

private:
    const FeedbackPost &m_post;
    int m_width;
    QRect m_title;
    QRect m_body;
    QRect m_meta;
    int m_height = 0;
};

// A comment in the request sheet's list, laid out at a width: its badge and age over its text, which wraps in full.
class FeedbackCommentRow
{
public:
    static constexpr int Padding = 4;

    FeedbackCommentRow(const FeedbackComment &comment, int width);

    static int heightFor(const FeedbackComment &comment, int width);

    int height() const { return m_height; }
    QRect badgeRect() const { return m_badge; }
    QRect bodyRect() const { return m_body; }
    // The body laid out at its rectangle's width, its lines placed from (0, 0); for drawing, hit tests and selection.
    std::unique_ptr<QTextLayout> bodyLayout() const;

    // `selection` is a range of the body's characters to draw selected, if any.
    void paint(QPainter &painter, const QPalette &palette, std::pair<int, int> selection) const;

private:
    const FeedbackComment &m_comment;
    int m_width;
    QRect m_badge;
    QRect m_body;
    int m_height = 0;
};

} // namespace tandro
