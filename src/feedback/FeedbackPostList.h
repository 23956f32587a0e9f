// FeedbackPostList: the pane's list of requests, painted from the board's model by FeedbackPostDelegate, with no
// widget per row. It is as tall as its rows, since the form around it scrolls, and paints only what is on screen.
// Requests that come, go or move slide to their places along the quick spring; a vote's look and count move in
// their row alone. Tab walks each row and then its vote button, Up and Down go from row to row, Return or Space opens
// a request or, on its vote button, votes. Screen readers find each row as a button with the action "Open" and its
// vote button as a child button with a press action.
#pragma once

#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackListView.h"
#include "feedback/FeedbackRows.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace tandro {

class ReduceMotion;
class SpringAnimation;

// Paints one request row (FeedbackPostRow) and sizes it to its width.
class FeedbackPostDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // `post` in `rect`, its vote column as `vote` has it, ringed when the keyboard is on the row itself.
    static void paintPost(QPainter &painter, const QRect &rect, const QPalette &palette, const FeedbackPost &post,
                          const FeedbackVoteLook &vote, bool rowFocused);
};

// Main thread.
class FeedbackPostList final : public FeedbackListView
{
    Q_OBJECT

public:
    enum class Part { row, vote };

    // `motion` null: ReduceMotion::shared().
    explicit FeedbackPostList(FeedbackPostModel &model, QWidget *parent = nullptr, ReduceMotion *motion = nullptr);
    ~FeedbackPostList() override;

    FeedbackPostModel &postModel() const { return m_model; }
    int rowCount() const { return int(m_rows.size()); }
    const FeedbackPost &post(int row) const { return m_model.posts()[row]; }

    // Where the keyboard is in the list: a row (-1 for none) and which part of it.
    int focusRow() const;
    Part focusPart() const { return m_focusPart; }
    void setFocusTo(int row, Part part);

    // In the list's coordinates, as shown at this moment of any motion.
    QRect rowRect(int row) const;
    QRect voteRect(int row) const;
    // The list's height once every row is where it is going.
    int contentHeight() const;
    // The vote column of `row` as drawn now.
    FeedbackVoteLook voteLook(int row) const;
    // Rows are still sliding, growing or shrinking into place (a reload's removals, moves and inserts).
    bool isMoving() const;

    // The accessible element of `row` (a button with "Open"), and of its vote button; null for no such row.
    QAccessibleInterface *rowInterface(int row);
    QAccessibleInterface *voteInterface(int row);

    int accessibleRowCount() const override { return rowCount(); }
    QAccessibleInterface *accessibleRow(int row) override { return rowInterface(row); }
    int accessibleRowOf(const QAccessibleInterface *child) const override;
    QAccessibleInterface *accessibleFocus() override;

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void openRequested(const tandro::FeedbackPost &post);
    void voteRequested(const tandro::FeedbackPost &post);

protected:
    int keyboardRow() const override { return focusRow(); }
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;

private:
    friend class FeedbackPostRowAccessible;
    friend class FeedbackPostVoteAccessible;

    struct Row
    {
        QUuid id;
        int height = 0; // at the laid-out width
        double fromTop = 0;
        double fromHeight = 0;
        bool voted = false; // as last drawn, to tell what a change moved
        qint64 votes = 0;
        QString title; // what the height was measured from
        QString body;
    };
    // A row whose request went, shrinking away where it was.
    struct Leaving
    {
        FeedbackPost post;
        int height = 0;
        double fromTop = 0;
        double fromHeight = 0;
        double toTop = 0;
    };
    struct Shown
    {
        double top = 0;
        double height = 0;
    };

    Row rowFor(const FeedbackPost &post) const;
    int measure(int row) const;
    int layoutWidth() const;
    void relayOutAll();
    const std::vector<int> &tops() const;
    double progress() const;
    Shown shown(int row) const;
    Shown shown(const Leaving &leaving) const;
    double shownHeight() const;
    // Every row starts its next move from where it is drawn now.
    void holdPlaces();
    void startMoving();
    void settle();
    void applyHeight();
    int rowAt(const QPoint &point) const;
    void repaintRow(int row);
    void followVote(int row, const FeedbackPost &post);
    void reveal(int row);
    void announceFocus();
    int rowOfId(const QUuid &id) const;
    void act(int row, Part part);
    void rowsAboutToMove(int first, int last, int destination);
    void rowsMovedTo(int first, int last, int destination);
    void rowsRemovedAt(int first, int last);

    FeedbackPostModel &m_model;
    FeedbackPostDelegate *m_delegate; // child
    ReduceMotion *m_motion;
    std::vector<Row> m_rows;
    mutable std::vector<int> m_tops; // each row's top once settled, then the bottom of the last
    mutable bool m_topsStale = true;
    int m_width = -1;
    std::vector<Leaving> m_leaving;
    double m_fromHeight = 0;
    SpringAnimation *m_layout;                  // child; 0 … 1 from the held places to the new ones
    QHash<QUuid, FeedbackVoteMotion *> m_votes; // children; only while one moves
    std::optional<QUuid> m_focusId;
    Part m_focusPart = Part::row;
    std::optional<std::pair<QUuid, Part>> m_pressed;
};

} // namespace tandro
