// The feature-request board's controller: the requests of the current view, the comments of opened requests, and
// the flags the pane shows. It is the only caller of the board's procedures and keeps its lists right after each
// call by merging the answer instead of loading again. Votes change the list at once; their writes follow, one
// at a time per request, skipping any wish a later toggle has replaced. Main thread only.
#pragma once

#include "feedback/FeedbackRecordModel.h"
#include "feedback/FeedbackRecords.h"
#include "platform/Async.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tandro {

class BackendClient;

// The board's requests as a list model: a merge is a dataChanged, a new request an insert, a deletion a removal, and
// a load changes only the rows it changes (removals, moves, inserts), so the list can animate each of them.
class FeedbackPostModel final : public FeedbackRecordModel<FeedbackPost>
{
    Q_OBJECT

public:
    enum Role { PostRole = Qt::UserRole + 1 };

    explicit FeedbackPostModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<FeedbackPost> &posts() const { return records(); }
};

// One vote write of one request; the next write of that request waits for it to finish.
class FeedbackVoteWrite final : public QObject
{
    Q_OBJECT

public:
    bool isFinished() const { return m_finished; }
    void finish()
    {
        m_finished = true;
        emit finished();
    }

signals:
    void finished();

private:
    bool m_finished = false;
};

class FeedbackBoard final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY isAdminChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY errorMessageChanged)

public:
    // Sends one procedure with its arguments and gives its JSON answer; throws on any failure.
    using Call = std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject arguments, CancelToken token)>;

    explicit FeedbackBoard(Call call, QObject *parent = nullptr);
    // Calls through the backend client's remote-procedure call.
    explicit FeedbackBoard(BackendClient &client, QObject *parent = nullptr);
    ~FeedbackBoard() override;

    FeedbackSort sort() const { return m_sort; }
    void setSort(FeedbackSort sort);
    FeedbackPostModel &postModel() { return *m_posts; }
    const QList<FeedbackPost> &posts() const { return m_posts->posts(); }
    const QHash<QUuid, QList<FeedbackComment>> &comments() const { return m_comments; }
    bool isAdmin() const { return m_isAdmin; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }
    // The service has more of the view than the pages loaded so far.
    bool hasMorePosts() const { return m_next.has_value(); }
    bool isLoadingMore() const { return m_isLoadingMore; }
    // The last try at the view's next page failed (and was reported); a fresh first page clears it.
    bool hasFailedPage() const { return m_hasFailedPage; }
    // The service has more of the request's comments than the pages loaded so far, and whether one is loading.
    bool hasMoreComments(const QUuid &postId) const;
    bool isLoadingMoreComments(const QUuid &postId) const;
    // The last try at the request's next page of comments failed (and was reported).
    bool hasFailedCommentPage(const QUuid &postId) const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorText() const { return m_errorMessage.value_or(QString()); }
    void setErrorMessage(std::optional<QString> message);
    // Whether a vote wish for the request still waits for its write to settle.
    bool hasVoteGoal(const QUuid &postId) const { return m_voteGoals.contains(postId); }

    std::optional<FeedbackPost> post(const QUuid &id) const;

    // Loads the first page of the current view; a failure other than cancellation goes to errorMessage.
    QCoro::Task<> load(CancelToken token = CancelToken());
    // Adds the next page of the view after the requests listed, when there is one and no load runs; dropped when the
    // view changed or loaded again meanwhile. Failures as for load.
    QCoro::Task<> loadMore(CancelToken token = CancelToken());
    // Loads the request and the first page of its comments; failures as for load.
    QCoro::Task<> loadPost(QUuid postId, CancelToken token = CancelToken());
    // Adds the next page of the request's comments, when there is one and none is loading, in their place before any
    // the person added meanwhile (those show at the end at once and take their place once a page reaches them).
    // Dropped when the request was loaded again or deleted meanwhile. Failures as for load; nothing shown goes.
    QCoro::Task<> loadMoreComments(QUuid postId, CancelToken token = CancelToken());
    // Failures are thrown to the caller.
    QCoro::Task<FeedbackPost> createPost(QString title, QString body);
    QCoro::Task<> addComment(QString body, QUuid postId);
    // Failures go to errorMessage.
    QCoro::Task<> deleteComment(QUuid commentId, QUuid postId);
    QCoro::Task<bool> deletePost(QUuid postId);
    QCoro::Task<> setStatus(FeedbackStatus status, QUuid postId);
    // Changes the list at once and writes the wish behind the request's previous write.
    void toggleVote(const FeedbackPost &post);

    // The text a failure is shown by: the app's message for its own errors, else the exception's description.
    static QString failureText(const std::exception &error);

signals:
    void sortChanged();
    void commentsChanged();
    void isAdminChanged();
    void isLoadingChanged();
    // A further page began or ended loading, or whether there is one changed.
    void pagingChanged();
    // A further page of the request's comments began or ended loading, or whether there is one changed.
    void commentPagingChanged(QUuid postId);
    void hasLoadedChanged();
    void errorMessageChanged();
    // A vote write has settled (answered, failed or skipped); for tests and progress.
    void voteWriteSettled(QUuid postId);

private:
    void replacePost(const FeedbackPost &post);
    FeedbackPost applyingPendingVote(FeedbackPost post) const;
    bool holdsVoteGoal(const QUuid &postId, bool wish) const;
    void setLoading(bool loading);
    void setComments(const QUuid &postId, QList<FeedbackComment> comments);
    void mergeCommentPage(const QUuid &postId, const QList<FeedbackComment> &page);
    void reportFailure(const std::exception &error);
    static QCoro::Task<> writeVote(QPointer<FeedbackBoard> board, std::shared_ptr<FeedbackVoteWrite> previous,
                                   std::shared_ptr<FeedbackVoteWrite> self, QUuid postId, bool wish);

    Call m_call;
    FeedbackSort m_sort = FeedbackSort::top;
    FeedbackPostModel *m_posts; // child
    QHash<QUuid, QList<FeedbackComment>> m_comments;
    // How far each opened request's comments are loaded.
    struct CommentPaging
    {
        std::optional<QString> next; // where the next page starts
        // The comments at the end of the list that the person added while pages were still to come: pages go in
        // before them.
        qsizetype localTail = 0;
        bool isLoadingMore = false;
        bool hasFailed = false;
    };
    QHash<QUuid, CommentPaging> m_commentPaging;
    bool m_isAdmin = false;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_next; // where the view's next page starts
    bool m_isLoadingMore = false;
    bool m_hasFailedPage = false;
    std::optional<QString> m_errorMessage;
    QHash<QUuid, std::shared_ptr<FeedbackVoteWrite>> m_voteWrites;
    QHash<QUuid, bool> m_voteGoals;
};

} // namespace tandro
