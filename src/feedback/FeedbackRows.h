// The small views that draw the board's records: the vote button, the status chip, the meta line under a request,
// the request row of the pane's list and the comment row of the request sheet. They hold no state beyond the
// record they were last given and report a vote through the action their owner supplies.
#pragma once

#include "feedback/FeedbackRecords.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;

namespace tandro {

class LineLimitedLabel;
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

// The vote column: a chevron over the count, in the accent colour on an accent fill once voted. A real button:
// Tab reaches it, Space presses it; its accessible name is feedbackVoteLabel and its value feedbackVoteValue.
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
    // How far the voted look is drawn now: 0 not voted … 1 voted (the quick spring between).
    double votedProgress() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_voted = false;
    qint64 m_votes = 0;
    QString m_countText;
    SpringAnimation *m_look; // child; 0 … 1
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    FeedbackStatus m_status = FeedbackStatus::open;
};

// The line under a request: its chip (unless Open), its comment count (once it has one), its age and "Yours". One
// line; the age gives way first.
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

// A request in the pane's list: the vote button, then the title (wrapping), up to two lines of its body and its
// meta line.
class FeedbackPostRow final : public QWidget
{
    Q_OBJECT

public:
    FeedbackPostRow(const FeedbackPost &post, std::function<void()> onVote, QWidget *parent = nullptr);

    void setPost(const FeedbackPost &post);
    const FeedbackPost &post() const { return m_post; }
    void setOnVote(std::function<void()> onVote) { m_onVote = std::move(onVote); }

    FeedbackVoteButton *voteButton() const { return m_voteButton; }
    TextLabel *titleLabel() const { return m_titleLabel; }
    LineLimitedLabel *bodyLabel() const { return m_bodyLabel; }
    FeedbackPostMeta *meta() const { return m_meta; }

private:
    FeedbackPost m_post;
    std::function<void()> m_onVote;
    FeedbackVoteButton *m_voteButton; // child
    TextLabel *m_titleLabel;          // child
    LineLimitedLabel *m_bodyLabel;    // child
    FeedbackPostMeta *m_meta;         // child
};

// A comment: its badge and age over its text, which can be selected and copied. When given a delete action it has
// a menu holding "Delete Comment", opened by a right click or from the keyboard (the menu key, Shift+F10) while the
// row has the focus.
class FeedbackCommentRow final : public QWidget
{
    Q_OBJECT

public:
    explicit FeedbackCommentRow(const FeedbackComment &comment, QWidget *parent = nullptr);

    void setComment(const FeedbackComment &comment);
    const FeedbackComment &comment() const { return m_comment; }
    // None: the row offers no menu item.
    void setDeleteAction(std::function<void()> action);
    bool offersDelete() const { return bool(m_delete); }

    QLabel *badgeLabel() const { return m_badgeLabel; }
    TextLabel *ageLabel() const { return m_ageLabel; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    // The menu while it is open, else null.
    QMenu *menu() const { return m_menu; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyBadge();
    void openMenu(const QPoint &global);

    FeedbackComment m_comment;
    std::function<void()> m_delete;
    QLabel *m_badgeLabel;  // child
    TextLabel *m_ageLabel; // child
    QLabel *m_bodyLabel;   // child
    QMenu *m_menu = nullptr;
};

} // namespace tandro
