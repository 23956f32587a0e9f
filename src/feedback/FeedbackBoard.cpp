// The board's operations and merges.
#include "feedback/FeedbackBoard.h"

#include "backend/BackendClient.h"
#include "backend/RestQuery.h"
#include "model/FeedbackLimits.h"
#include "platform/Errors.h"
#include "platform/Observable.h"

#include <QScopeGuard>
#include <QSet>

#include <qcorosignal.h>

namespace tandro {
namespace {

// Keeps a list of posts with their comments and votes in step with a backend reached through one
// callable, m_call. Coroutines send a procedure name with arguments, decode the answer and merge
// it into m_posts, m_comments and m_commentPaging. The board can change or be destroyed while an
// answer is on its way, so they check for it after waiting, and a page is merged only while its
// cursor is still the current one. Votes are shown before they are written: m_voteGoals holds the
// wish not yet confirmed, and m_voteWrites chains the writes of one post so that they go out in
// turn.
const QString BoardProcedure = QStringLiteral("feedback_board");
const QString PostProcedure = QStringLiteral("feedback_post");
const QString CreateProcedure = QStringLiteral("create_feedback_post");
const QString CommentProcedure = QStringLiteral("add_feedback_comment");
const QString DeleteCommentProcedure = QStringLiteral("delete_feedback_comment");
const QString VoteProcedure = QStringLiteral("set_feedback_vote");
const QString StatusProcedure = QStringLiteral("set_feedback_status");
const QString DeletePostProcedure = QStringLiteral("delete_feedback_post");

// Throws rather than returning an empty object, so a malformed answer takes the same path as a
// failed call: into the caller's catch, or on to whoever awaits createPost() or addComment().
QJsonObject answerObject(const QJsonValue &answer)
{
    if (!answer.isObject()) {
        throw DecodeError(QStringLiteral("The board's answer isn't an object."));
    }
    return answer.toObject();
}

// `votes` moved by one toward `voted`, never below 0.
FeedbackPost withVote(FeedbackPost post, bool voted)
{
    // A post that already reads as wanted keeps its count, so applying the same wish twice is
    // harmless: 4 votes become 5 the first time and stay 5 the second.
    if (post.voted != voted) {
        post.votes = std::max<qint64>(0, post.votes + (voted ? 1 : -1));
        post.voted = voted;
    }
    return post;
}

} // namespace

FeedbackPostModel::FeedbackPostModel(QObject *parent)
    : FeedbackRecordModel<FeedbackPost>(parent)
{}

QVariant FeedbackPostModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= posts().size()) {
        return QVariant();
    }
    const FeedbackPost &post = posts()[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return post.title;
    }
    if (role == PostRole) {
        return QVariant::fromValue(post);
    }
    return QVariant();
}

FeedbackBoard::FeedbackBoard(Call call, QObject *parent)
    : QObject(parent)
    , m_call(std::move(call))
    , m_posts(new FeedbackPostModel(this))
{}

FeedbackBoard::FeedbackBoard(BackendClient &client, QObject *parent)
    : FeedbackBoard(
          [client = QPointer<BackendClient>(&client)](QString procedure, QJsonObject arguments,
                                                      CancelToken token) -> QCoro::Task<QJsonValue> {
              // The client is held weakly, so a call made after it is destroyed fails with a
              // message. After the await below only the coroutine's own data is used, because the
              // captured pointer lives in m_call and may go with the board.
              if (!client) {
                  throw AppError(QStringLiteral("The connection to the board has closed."));
              }
              const RestResponse response = co_await client->rpc(procedure, arguments).execute(token);
              // Every answer of the board is at most a page; anything larger is not decoded at all.
              if (response.body.size() > FeedbackPageMaxBytes) {
                  throw AppError(QStringLiteral("Couldn't read the board's answer: it was larger than a page of the "
                                                "board may be."));
              }
              co_return response.json();
          },
          parent)
{}

FeedbackBoard::~FeedbackBoard() = default;

// Changes the sort without touching the listed posts. A load() or loadMore() still waiting
// compares the sort it was started with against this one and drops its answer when they differ.
void FeedbackBoard::setSort(FeedbackSort sort)
{
    publish(this, m_sort, sort, &FeedbackBoard::sortChanged);
}

void FeedbackBoard::setErrorMessage(std::optional<QString> message)
{
    publish(this, m_errorMessage, std::move(message), &FeedbackBoard::errorMessageChanged);
}

void FeedbackBoard::setLoading(bool loading)
{
    publish(this, m_isLoading, loading, &FeedbackBoard::isLoadingChanged);
}

void FeedbackBoard::setComments(const QUuid &postId, QList<FeedbackComment> comments)
{
    m_comments.insert(postId, std::move(comments));
    emit commentsChanged();
}

// An AppError brings its own message; for any other exception what() is read as UTF-8.
QString FeedbackBoard::failureText(const std::exception &error)
{
    if (const auto *appError = dynamic_cast<const AppError *>(&error)) {
        return appError->message();
    }
    return QString::fromUtf8(error.what());
}

void FeedbackBoard::reportFailure(const std::exception &error)
{
    setErrorMessage(failureText(error));
}

std::optional<FeedbackPost> FeedbackBoard::post(const QUuid &id) const
{
    const int row = m_posts->rowOf(id);
    return row < 0 ? std::nullopt : std::optional<FeedbackPost>(posts()[row]);
}

// A post already listed is replaced in its row whatever its status, so one that has just become
// shipped stays visible where it is. One that isn't listed is appended only if it belongs in this
// view: shipped posts under the shipped sort, the others under the other sorts.
void FeedbackBoard::replacePost(const FeedbackPost &post)
{
    if (const int row = m_posts->rowOf(post.id); row >= 0) {
        m_posts->replace(row, post);
        return;
    }
    if ((m_sort == FeedbackSort::shipped) == (post.status == FeedbackStatus::shipped)) {
        m_posts->insert(int(posts().size()), post);
    }
}

// Whether `wish` is still the vote to be written. It is false both when a later toggle reversed
// the wish and when no goal is left because a write has settled it.
bool FeedbackBoard::holdsVoteGoal(const QUuid &postId, bool wish) const
{
    const auto goal = m_voteGoals.constFind(postId);
    return goal != m_voteGoals.constEnd() && *goal == wish;
}

// An answer may have been made before a vote still on its way was counted. Laying the goal over it
// keeps the shown vote from jumping back: 7 votes without the person's own become 8 with it, while
// an answer that already counts the vote stays as it is.
FeedbackPost FeedbackBoard::applyingPendingVote(FeedbackPost post) const
{
    const auto goal = m_voteGoals.constFind(post.id);
    return goal == m_voteGoals.constEnd() ? post : withVote(std::move(post), *goal);
}

QCoro::Task<> FeedbackBoard::load(CancelToken token)
{
    // The board may be destroyed while the coroutine is suspended, so members may be touched after
    // an await only once this pointer has been checked.
    QPointer<FeedbackBoard> self(this);
    // Remembered because m_sort can change during the call; posts fetched for another sort must
    // not fill the current list.
    const FeedbackSort sort = m_sort;
    setLoading(true);
    try {
        const QJsonValue answer = co_await m_call(BoardProcedure, feedbackArguments::board(sort), token);
        if (!self) {
            co_return;
        }
        const FeedbackBoardAnswer board = FeedbackBoardAnswer::fromJson(answerObject(answer));
        if (m_sort != sort) {
            setLoading(false);
            co_return;
        }
        QList<FeedbackPost> listed;
        listed.reserve(board.posts.size());
        for (const FeedbackPost &post : board.posts) {
            listed.append(applyingPendingVote(post));
        }
        // Replaces the whole list, including pages added by loadMore(), so the cursor below has to
        // start again from this first page.
        m_posts->setRecords(listed);
        if (m_next != board.next || m_hasFailedPage) {
            m_next = board.next;
            m_hasFailedPage = false;
            emit pagingChanged();
        }
        publish(this, m_isAdmin, board.isAdmin, &FeedbackBoard::isAdminChanged);
        publish(this, m_hasLoaded, true, &FeedbackBoard::hasLoadedChanged);
    } catch (const CancelledError &) {
        // A new sort or a hidden pane ended it; nothing to report.
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error);
        }
    }
    if (self) {
        setLoading(false);
    }
}

QCoro::Task<> FeedbackBoard::loadMore(CancelToken token)
{
    // No cursor means there is no page to ask for. The loading flags keep the same page from being
    // requested twice and a page from being requested while the list is being replaced.
    if (!m_next || m_isLoadingMore || m_isLoading) {
        co_return;
    }
    QPointer<FeedbackBoard> self(this);
    const FeedbackSort sort = m_sort;
    const QString after = *m_next;
    m_isLoadingMore = true;
    emit pagingChanged();
    bool failed = false;
    try {
        const QJsonValue answer = co_await m_call(BoardProcedure, feedbackArguments::boardPage(sort, after), token);
        if (!self) {
            co_return;
        }
        const FeedbackBoardAnswer page = FeedbackBoardAnswer::fromJson(answerObject(answer));
        // A new view or a fresh first page since this page was asked for: it no longer follows the list.
        if (m_sort == sort && m_next == after) {
            QList<FeedbackPost> added;
            // rowOf() knows only the posts already in the model, and this page is appended in one
            // go at the end, so repeats within the page need a set of their own.
            QSet<QUuid> seen;
            for (const FeedbackPost &post : page.posts) {
                // A request that moved across the page's edge since the page before stays where it is listed.
                if (m_posts->rowOf(post.id) < 0 && !seen.contains(post.id)) {
                    seen.insert(post.id);
                    added.append(applyingPendingVote(post));
                }
            }
            m_posts->append(added);
            // Advanced only once the page is in. After a failure the old cursor remains, and
            // calling loadMore() again asks for the same page.
            m_next = page.next;
        }
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        failed = true;
        if (self) {
            reportFailure(error);
        }
    }
    if (self) {
        m_isLoadingMore = false;
        // A cancelled call leaves `failed` false: the page simply wasn't loaded, and the cursor is
        // still there to ask again.
        m_hasFailedPage = failed;
        emit pagingChanged();
    }
}

QCoro::Task<> FeedbackBoard::loadPost(QUuid postId, CancelToken token)
{
    QPointer<FeedbackBoard> self(this);
    try {
        const QJsonValue answer = co_await m_call(PostProcedure, feedbackArguments::post(postId), token);
        if (!self) {
            co_return;
        }
        FeedbackDetail detail = FeedbackDetail::fromJson(answerObject(answer));
        replacePost(applyingPendingVote(detail.post));
        // Creates the entry on the first load. isLoadingMore is left as it is, because a
        // loadMoreComments() still running clears it when it ends.
        CommentPaging &paging = m_commentPaging[postId];
        paging.next = detail.next;
        // The answer's comments replace the whole list, so no locally added comment is left
        // standing after the paged ones.
        paging.localTail = 0;
        paging.hasFailed = false;
        setComments(postId, std::move(detail.comments));
        emit commentPagingChanged(postId);
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error);
        }
    }
}

// A post whose details were never loaded has no paging entry and reports false here, as it does in
// the two queries below.
bool FeedbackBoard::hasMoreComments(const QUuid &postId) const
{
    const auto paging = m_commentPaging.constFind(postId);
    return paging != m_commentPaging.constEnd() && paging->next.has_value();
}

bool FeedbackBoard::isLoadingMoreComments(const QUuid &postId) const
{
    const auto paging = m_commentPaging.constFind(postId);
    return paging != m_commentPaging.constEnd() && paging->isLoadingMore;
}

bool FeedbackBoard::hasFailedCommentPage(const QUuid &postId) const
{
    const auto paging = m_commentPaging.constFind(postId);
    return paging != m_commentPaging.constEnd() && paging->hasFailed;
}

QCoro::Task<> FeedbackBoard::loadMoreComments(QUuid postId, CancelToken token)
{
    const auto paging = m_commentPaging.find(postId);
    if (paging == m_commentPaging.end() || !paging->next || paging->isLoadingMore) {
        co_return;
    }
    QPointer<FeedbackBoard> self(this);
    // Copied, because the iterator must not be used after the await: other operations may insert
    // into or remove from the hash meanwhile.
    const QString after = *paging->next;
    paging->isLoadingMore = true;
    emit commentPagingChanged(postId);
    bool failed = false;
    try {
        const QJsonValue answer = co_await m_call(PostProcedure, feedbackArguments::postPage(postId, after), token);
        if (!self) {
            co_return;
        }
        const FeedbackDetail page = FeedbackDetail::fromJson(answerObject(answer));
        // Looked up again: the request may have been loaded afresh or deleted while the page was on its way.
        const auto current = m_commentPaging.find(postId);
        if (current != m_commentPaging.end() && current->next == after) {
            replacePost(applyingPendingVote(page.post));
            // Set before the merge, which reads it to tell whether this was the last page.
            current->next = page.next;
            mergeCommentPage(postId, page.comments);
        }
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        failed = true;
        if (self) {
            reportFailure(error);
        }
    }
    if (self) {
        // deletePost() may have removed the entry while the page was on its way. It is only looked
        // up here, never created, so a deleted post doesn't get paging state again.
        if (const auto current = m_commentPaging.find(postId); current != m_commentPaging.end()) {
            current->isLoadingMore = false;
            current->hasFailed = failed;
        }
        emit commentPagingChanged(postId);
    }
}

// The list is made of the comments from pages, in order, followed by `localTail` comments the
// person added before all pages were in. The page goes in between the two parts. Expects
// paging.next to have been advanced already.
void FeedbackBoard::mergeCommentPage(const QUuid &postId, const QList<FeedbackComment> &page)
{
    CommentPaging &paging = m_commentPaging[postId];
    QList<FeedbackComment> list = m_comments.value(postId);
    QSet<QUuid> shown;
    shown.reserve(list.size());
    for (const FeedbackComment &comment : std::as_const(list)) {
        shown.insert(comment.id);
    }
    // The first row after the paged part. With A, B, X listed, X being local, and the page C, X,
    // D, it starts at 3 - 1 = 2: C goes in at 2, X is found at 3 and leaves the tail, and D
    // follows at 4, giving A, B, C, X, D.
    qsizetype at = list.size() - paging.localTail;
    for (const FeedbackComment &comment : page) {
        if (!shown.contains(comment.id)) {
            list.insert(at++, comment);
            shown.insert(comment.id);
            continue;
        }
        // The person's own comment, shown at the end since they added it, takes its place once a page reaches it; a
        // comment an earlier page listed stays where it is.
        for (qsizetype held = at; held < list.size(); ++held) {
            if (list[held].id == comment.id) {
                list.move(held, at);
                list[at++] = comment;
                --paging.localTail;
                break;
            }
        }
    }
    if (!paging.next) {
        paging.localTail = 0; // every comment is listed, in order
    }
    setComments(postId, std::move(list));
}

// Failures are not caught here but reach the awaiting caller, and errorMessage is left alone. The
// created post is returned even if the board has gone or its view doesn't list it.
QCoro::Task<FeedbackPost> FeedbackBoard::createPost(QString title, QString body)
{
    QPointer<FeedbackBoard> self(this);
    const QJsonValue answer = co_await m_call(CreateProcedure, feedbackArguments::create(title, body), CancelToken());
    const FeedbackPost created = FeedbackPost::fromJson(answerObject(answer));
    if (!self || m_sort == FeedbackSort::shipped) {
        co_return created;
    }
    // A load() that ran during the call may have listed the new post already; removing it first
    // avoids a second row.
    m_posts->removeAll(created.id);
    int row = 0;
    if (m_sort == FeedbackSort::top) {
        // Goes before the first post with no more votes than its own: among 5, 3, 1 and 0 votes, a
        // new post with 1 takes row 2. If every listed post has more, it goes last. Under the
        // remaining sort it goes first.
        row = int(posts().size());
        for (int i = 0; i < posts().size(); ++i) {
            if (posts()[i].votes <= created.votes) {
                row = i;
                break;
            }
        }
    }
    m_posts->insert(row, created);
    co_return created;
}

// Shows the new vote at once, then records it as the goal and starts a write that waits for the
// previous write of the same post. Quick toggles therefore reach the backend one at a time, and
// only the latest wish counts.
void FeedbackBoard::toggleVote(const FeedbackPost &argument)
{
    // The listed post is preferred because the caller's copy may be out of date, and toggling from
    // an old state would repeat the vote instead of reversing it.
    const FeedbackPost current = post(argument.id).value_or(argument);
    const bool wish = !current.voted;
    replacePost(withVote(current, wish));
    m_voteGoals.insert(current.id, wish);
    std::shared_ptr<FeedbackVoteWrite> previous = m_voteWrites.value(current.id);
    auto self = std::make_shared<FeedbackVoteWrite>();
    m_voteWrites.insert(current.id, self);
    writeVote(QPointer<FeedbackBoard>(this), std::move(previous), std::move(self), current.id, wish);
}

// Static in effect: it works through `board`, which may become null at any await. If a vote is
// set, cleared and set again during the first write, that write finds its wish still the goal and
// settles it; the other two then find no goal and send nothing. If it is only set and cleared, the
// first answer is ignored and the second write sends the cleared vote.
QCoro::Task<> FeedbackBoard::writeVote(QPointer<FeedbackBoard> board, std::shared_ptr<FeedbackVoteWrite> previous,
                                       std::shared_ptr<FeedbackVoteWrite> self, QUuid postId, bool wish)
{
    // Whatever happens below, the next write of this request may go once this one is over.
    const auto finish = qScopeGuard([self, board, postId] {
        self->finish();
        if (board) {
            emit board->voteWriteSettled(postId);
        }
    });
    // The previous write may be over already. Its finished signal would then not come again, and
    // waiting for it would hold up this write for good.
    if (previous && !previous->isFinished()) {
        co_await qCoro(previous.get(), &FeedbackVoteWrite::finished);
    }
    // A later toggle has taken over, or an earlier write already settled this wish.
    if (!board || !board->holdsVoteGoal(postId, wish)) {
        co_return;
    }
    std::optional<QString> failure;
    std::optional<FeedbackPost> updated;
    try {
        const QJsonValue answer =
            co_await board->m_call(VoteProcedure, feedbackArguments::vote(postId, wish), CancelToken());
        updated = FeedbackPost::fromJson(answerObject(answer));
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (!board || !board->holdsVoteGoal(postId, wish)) {
        co_return; // a later toggle took over: its own write reports
    }
    // Removed before the post is updated, since the wish is now either confirmed or given up;
    // later loads then show the backend's vote unaltered.
    board->m_voteGoals.remove(postId);
    if (updated) {
        board->replacePost(*updated);
        co_return;
    }
    // Undoes the vote on the post as listed now, not on a copy from before the toggle, so what a
    // load brought meanwhile is kept: if the count went from 4 to 5 and a load then made it 9, the
    // failure leaves 8.
    if (const auto listed = board->post(postId)) {
        board->replacePost(withVote(*listed, !wish));
    }
    board->setErrorMessage(failure);
}

// As in createPost(), failures go to the caller, and nothing is shown until the backend has
// answered with the stored comment.
QCoro::Task<> FeedbackBoard::addComment(QString body, QUuid postId)
{
    QPointer<FeedbackBoard> self(this);
    const QJsonValue answer =
        co_await m_call(CommentProcedure, feedbackArguments::addComment(postId, body), CancelToken());
    const FeedbackComment comment = FeedbackComment::fromJson(answerObject(answer));
    if (!self) {
        co_return;
    }
    QList<FeedbackComment> list = m_comments.value(postId);
    list.append(comment);
    // Shown at once at the end, where it belongs once every page is in; pages still to come go in before it.
    if (const auto paging = m_commentPaging.find(postId); paging != m_commentPaging.end() && paging->next) {
        // Counted only while pages are missing; once the list is complete the end is the comment's
        // proper place and no tail is needed.
        ++paging->localTail;
    }
    setComments(postId, std::move(list));
    if (auto listed = post(postId)) {
        // The answer holds the comment alone, so the post's count is raised here by hand.
        listed->comments += 1;
        replacePost(*listed);
    }
}

QCoro::Task<> FeedbackBoard::deleteComment(QUuid commentId, QUuid postId)
{
    QPointer<FeedbackBoard> self(this);
    try {
        co_await m_call(DeleteCommentProcedure, feedbackArguments::deleteComment(commentId), CancelToken());
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    // A post whose comments were never loaded is skipped, so that it doesn't gain an empty list
    // that looks like a loaded one.
    if (m_comments.contains(postId)) {
        QList<FeedbackComment> list = m_comments.value(postId);
        const auto paging = m_commentPaging.find(postId);
        // Runs from the end so that removing a row doesn't shift the rows still to be visited.
        for (qsizetype row = list.size() - 1; row >= 0; --row) {
            if (list[row].id != commentId) {
                continue;
            }
            // Tested before the removal, while the list's size still matches the tail: with 5
            // comments and a tail of 2, rows 3 and 4 are local. A tail left too long would make
            // the next page go in too early.
            if (paging != m_commentPaging.end() && row >= list.size() - paging->localTail) {
                --paging->localTail;
            }
            list.removeAt(row);
        }
        setComments(postId, std::move(list));
    }
    if (auto listed = post(postId)) {
        listed->comments = std::max<qint64>(0, listed->comments - 1);
        replacePost(*listed);
    }
}

// Gives true once the backend has deleted the post, even if the board is gone by then, and false
// after a failure, which is reported through errorMessage.
QCoro::Task<bool> FeedbackBoard::deletePost(QUuid postId)
{
    QPointer<FeedbackBoard> self(this);
    try {
        co_await m_call(DeletePostProcedure, feedbackArguments::deletePost(postId), CancelToken());
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error);
        }
        co_return false;
    }
    if (self) {
        m_posts->removeAll(postId);
        // Without its entry, a comment page still on its way for this post is dropped by
        // loadMoreComments().
        m_commentPaging.remove(postId);
        if (m_comments.remove(postId) > 0) {
            emit commentsChanged();
        }
    }
    co_return true;
}

// Unlike a vote, a status is not shown in advance: the listed post changes only when the backend
// answers with the updated one, so a failure leaves nothing to undo.
QCoro::Task<> FeedbackBoard::setStatus(FeedbackStatus status, QUuid postId)
{
    QPointer<FeedbackBoard> self(this);
    try {
        const QJsonValue answer =
            co_await m_call(StatusProcedure, feedbackArguments::status(postId, status), CancelToken());
        if (self) {
            replacePost(FeedbackPost::fromJson(answerObject(answer)));
        }
    } catch (const std::exception &error) {
        if (self) {
            reportFailure(error);
        }
    }
}

} // namespace tandro
