// FeedbackCommentList: the request sheet's comments, painted from a model by FeedbackCommentDelegate with no widget
// per comment. It is as tall as its comments (the sheet scrolls). A comment's text is selected by dragging over it
// (a double click takes a word) and copied with Ctrl+C or its menu. A comment that offers "Delete Comment" opens that
// menu with a right click, the menu key or Shift+F10 while the keyboard is on it; Up and Down move between comments.
// Screen readers find each comment as an item named by its text, with "Delete Comment" among its actions where it is
// offered.
#pragma once

#include "feedback/FeedbackListView.h"
#include "feedback/FeedbackRecordModel.h"
#include "feedback/FeedbackRecords.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tandro {

// One request's comments, in the board's order.
class FeedbackCommentModel final : public FeedbackRecordModel<FeedbackComment>
{
    Q_OBJECT

public:
    enum Role { CommentRole = Qt::UserRole + 1 };

    explicit FeedbackCommentModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const QList<FeedbackComment> &comments() const { return records(); }
};

// Paints one comment (FeedbackCommentRow) and sizes it to its width.
class FeedbackCommentDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Main thread.
class FeedbackCommentList final : public FeedbackListView
{
    Q_OBJECT

public:
    static constexpr int Spacing = 14;
    static constexpr QLatin1StringView DeleteAction{"Delete Comment"};

    explicit FeedbackCommentList(FeedbackCommentModel &model, QWidget *parent = nullptr);
    ~FeedbackCommentList() override;

    FeedbackCommentModel &commentModel() const { return m_model; }
    int rowCount() const { return int(m_heights.size()); }
    const FeedbackComment &comment(int row) const { return m_model.comments()[row]; }

    // Which comments offer "Delete Comment"; asked again whenever the list draws or opens a menu.
    void setDeletable(std::function<bool(const FeedbackComment &)> deletable);
    bool offersDelete(int row) const;

    // The comment the keyboard is on, -1 for none.
    int focusRow() const;
    void setFocusRow(int row);
    QRect rowRect(int row) const;
    // The rectangle of a comment's text, in the list's coordinates.
    QRect bodyRect(int row) const;

    // The selected part of a comment's text, and which comment holds it (-1 for none).
    QString selectedText() const;
    int selectionRow() const;
    // The selected characters of a comment's text, as a range; empty for a comment without the selection.
    std::pair<int, int> selectionIn(int row) const;
    // Copies the selection, or the whole text of the comment the keyboard is on when nothing is selected.
    void copy() const;
    // Opens the comment's menu ("Delete Comment") at `global`; nothing for a comment that offers none.
    void openMenu(int row, const QPoint &global);
    // The menu while it is open, else null.
    QMenu *menu() const { return m_menu; }

    QAccessibleInterface *rowInterface(int row);

    int accessibleRowCount() const override { return rowCount(); }
    QAccessibleInterface *accessibleRow(int row) override { return rowInterface(row); }
    int accessibleRowOf(const QAccessibleInterface *child) const override;
    QAccessibleInterface *accessibleFocus() override { return rowInterface(focusRow()); }

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void deleteRequested(const tandro::FeedbackComment &comment);

protected:
    int keyboardRow() const override { return focusRow(); }
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    void rowsInserted(const QModelIndex &parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void reset() override;

private:
    friend class FeedbackCommentAccessible;

    struct Selection
    {
        QUuid id;
        int anchor = 0;
        int cursor = 0;
    };

    int measure(int row) const;
    void relayOut();
    const std::vector<int> &tops() const;
    void applyHeight();
    int rowAt(const QPoint &point) const;
    // The character of a comment's text at `point`, or none when the point is not on its text.
    std::optional<int> textPosition(int row, const QPoint &point, bool nearest) const;
    void clearSelection();
    void repaintRow(int row);
    void reveal(int row);
    void rowsRemovedAt(int first, int last);
    int rowOfId(const QUuid &id) const;
    void openTextMenu(int row, const QPoint &global);
    void showMenu(QMenu *menu, const QPoint &global);
    void deleteAt(int row);

    FeedbackCommentModel &m_model;
    FeedbackCommentDelegate *m_delegate; // child
    std::function<bool(const FeedbackComment &)> m_deletable;
    std::vector<int> m_heights; // each comment's own height at the laid-out width
    mutable std::vector<int> m_tops;
    mutable bool m_topsStale = true;
    int m_width = -1;
    std::optional<QUuid> m_focusId;
    std::optional<Selection> m_selection;
    bool m_selecting = false;
    QMenu *m_menu = nullptr;
};

} // namespace tandro
