// FeedbackPostSheet: one request of the board in a sheet: its vote, title, meta line and body, its comments, a
// field to add one, and for those allowed the status picker, "Delete Request…" and each comment's "Delete Comment".
// Everything it shows is read live from the board; every change goes through a board operation.
#pragma once

#include "feedback/FeedbackBoard.h"
#include "feedback/FeedbackCommentList.h"
#include "model/FeedbackLimits.h"
#include "platform/Async.h"
#include "ui/ConfirmationDialog.h"
#include "ui/SettingsSheet.h"

#include <QHash>
#include <QPointer>
#include <QUuid>

#include <optional>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tandro {

class FailureAlert;
class FeedbackPostMeta;
class FeedbackVoteButton;
class GrowingTextEdit;
class TextLabel;

// Who may do what in the sheet. The service decides in the end; the sheet offers only what it would allow.
struct FeedbackSheetRights
{
    bool canSetStatus = false;
    bool canDeleteRequest = false;

    bool operator==(const FeedbackSheetRights &) const = default;
};
FeedbackSheetRights feedbackSheetRights(bool isAdmin, const std::optional<FeedbackPost> &post);
bool feedbackCanDeleteComment(bool isAdmin, const FeedbackComment &comment);

// What a draft sends: trimmed of white space and line breaks, then its first 1,000 user-perceived characters;
// none when nothing is left. (A text still too large in bytes is held back by the send routine with the service's
// own sentence.)
std::optional<QString> feedbackCommentToSend(const QString &draft);
// The field after its comment went through: emptied while it still holds the draft that was sent; anything typed
// meanwhile stays.
QString feedbackDraftAfterSend(const QString &current, const QString &sent);

// Main thread. Made afresh for each request opened; it loads the request and the first page of its comments once
// shown, the next page whenever the person scrolls near the end of those loaded, and stops loading when it goes.
// Sends, status changes and deletions run to their end even when the sheet has closed.
class FeedbackPostSheet final : public SettingsSheet
{
    Q_OBJECT

public:
    static constexpr int Width = 520;
    static constexpr int Height = 540;
    static constexpr int CommentLimit = FeedbackCommentLimit.mostCharacters;

    FeedbackPostSheet(FeedbackBoard &board, QUuid postId, QWidget *parent);
    ~FeedbackPostSheet() override;

    const QUuid &postId() const { return m_postId; }
    QString draft() const;
    bool isSending() const { return m_isSending; }
    bool hasLoaded() const { return m_hasLoaded; }

    // The send routine of "Send" and of Return in the field.
    void send();

    FeedbackVoteButton *voteButton() const { return m_voteButton; }
    TextLabel *titleLabel() const { return m_titleLabel; }
    FeedbackPostMeta *meta() const { return m_meta; }
    QLabel *bodyLabel() const { return m_bodyLabel; }
    TextLabel *commentsNote() const { return m_commentsNote; }
    TextLabel *absentLabel() const { return m_absentLabel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    FeedbackCommentList *commentList() const { return m_commentList; }
    const QList<FeedbackComment> &shownComments() const { return m_comments->comments(); }
    GrowingTextEdit *commentField() const { return m_commentField; }
    QPushButton *sendButton() const { return m_sendButton; }
    QWidget *commentBar() const { return m_commentBar; }
    QComboBox *statusPicker() const { return m_statusPicker; }
    QPushButton *deleteButton() const { return destructiveButton(); }
    QPushButton *doneButton() const { return defaultButton(); }
    FailureAlert *alert() const { return m_alert; }
    ConfirmationDialog *confirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend QCoro::Task<> runFeedbackSend(QPointer<FeedbackPostSheet> sheet, QPointer<FeedbackBoard> board, QString body,
                                         QUuid postId, QString sent);
    friend QCoro::Task<> runFeedbackPostLoad(QPointer<FeedbackPostSheet> sheet, QPointer<FeedbackBoard> board,
                                             QUuid postId, CancelToken token);
    void apply();
    void applyComments();
    // Asks for the next page of comments once the end of those loaded is near. After a failed page only the
    // person's own scrolling asks again, so a failing service isn't asked over and over.
    void loadMoreIfNear(bool byScrolling);
    void sendEnded(bool sent, const QString &draft);
    void chooseStatus(int index);
    void askToDelete();
    void deleteRequest();

    QPointer<FeedbackBoard> m_board;
    QUuid m_postId;
    bool m_isSending = false;
    bool m_hasLoaded = false;
    bool m_started = false;
    TaskHandle m_load;
    TaskHandle m_paging;

    QScrollArea *m_scroll;
    QWidget *m_header;
    FeedbackVoteButton *m_voteButton;
    TextLabel *m_titleLabel;
    FeedbackPostMeta *m_meta;
    QLabel *m_bodyLabel;
    QWidget *m_divider;
    TextLabel *m_commentsNote;
    FeedbackCommentModel *m_comments; // child
    FeedbackCommentList *m_commentList;
    TextLabel *m_absentLabel;
    QWidget *m_commentBar;
    GrowingTextEdit *m_commentField;
    QPushButton *m_sendButton;
    QComboBox *m_statusPicker;
    FailureAlert *m_alert;
    QPointer<ConfirmationDialog> m_confirmation;
};

} // namespace tandro
