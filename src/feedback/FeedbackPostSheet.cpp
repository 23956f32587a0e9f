// The request sheet.
#include "feedback/FeedbackPostSheet.h"

#include "feedback/FeedbackRows.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "ui/ConfirmationDialog.h"
#include "ui/Divider.h"
#include "ui/FailureAlert.h"
#include "ui/GrowingTextEdit.h"
#include "ui/TextLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace tandro {

namespace {

// Shows one feedback request in a sheet and turns the person's input into board operations. apply
// and applyComments copy the board's current post and comments into the widgets, and the model and
// board signals connected in the constructor run them again after a change. The operations run as
// free coroutines holding QPointers to the board, and where needed to the sheet, since either may
// be gone when one resumes. The first showEvent starts the load; once that ends, m_hasLoaded lets
// loadMoreIfNear ask for further pages.
constexpr std::array<FeedbackStatus, 4> Statuses{FeedbackStatus::open, FeedbackStatus::planned,
                                                 FeedbackStatus::inProgress, FeedbackStatus::shipped};

// A position in Statuses is also the picker's index: the constructor adds the items in that order
// and chooseStatus reads the array back by index, so inProgress is 2 in all three. A status
// missing from the array falls back to 0, the place of open.
int statusIndex(FeedbackStatus status)
{
    for (int i = 0; i < int(Statuses.size()); ++i) {
        if (Statuses[i] == status) {
            return i;
        }
    }
    return 0;
}

// The parameters are taken by value because a coroutine keeps its own copies of them, so they
// outlive the lambda that started it. A reference parameter could dangle after the first
// suspension.
QCoro::Task<> runStatusChange(QPointer<FeedbackBoard> board, FeedbackStatus status, QUuid postId)
{
    if (board) {
        co_await board->setStatus(status, postId);
    }
}

QCoro::Task<> runCommentDeletion(QPointer<FeedbackBoard> board, QUuid commentId, QUuid postId)
{
    if (board) {
        co_await board->deleteComment(commentId, postId);
    }
}

// The token lets the sheet's destructor, or a newer paging request, stop this one.
QCoro::Task<> runCommentPaging(QPointer<FeedbackBoard> board, QUuid postId, CancelToken token)
{
    if (board) {
        co_await board->loadMoreComments(postId, token);
    }
}

QCoro::Task<> runRequestDeletion(QPointer<FeedbackBoard> board, QPointer<FeedbackPostSheet> sheet, QUuid postId)
{
    if (!board) {
        co_return;
    }
    // The sheet can close while this waits, so it is tested only afterwards. A deletion that
    // reports false leaves the sheet open with the request still in it.
    const bool deleted = co_await board->deletePost(postId);
    if (deleted && sheet) {
        sheet->accept();
    }
}

} // namespace

// With no post, even an admin gets no rights, which hides the picker and the delete button while
// the request is loading or gone. For a post that is there, its writer without the admin flag gets
// {false, true}: deletion but no status change.
FeedbackSheetRights feedbackSheetRights(bool isAdmin, const std::optional<FeedbackPost> &post)
{
    if (!post) {
        return {};
    }
    return {isAdmin, isAdmin || post->mine};
}

bool feedbackCanDeleteComment(bool isAdmin, const FeedbackComment &comment)
{
    return isAdmin || comment.mine;
}

std::optional<QString> feedbackCommentToSend(const QString &draft)
{
    // Trimming comes before the cut so that outer white space doesn't use up the limit: three
    // spaces and then 1,000 characters send all 1,000, where cutting first would lose the last
    // three.
    const QString trimmed = trimWhitespace(draft);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return stringPrefix(trimmed, FeedbackPostSheet::CommentLimit);
}

// `sent` is the raw field text at the time of sending, not the trimmed body. A draft of "  hi "
// sends "hi", and comparing the field with "hi" would leave the sent text standing.
QString feedbackDraftAfterSend(const QString &current, const QString &sent)
{
    return current == sent ? QString() : current;
}

QCoro::Task<> runFeedbackSend(QPointer<FeedbackPostSheet> sheet, QPointer<FeedbackBoard> board, QString body,
                              QUuid postId, QString sent)
{
    std::optional<QString> failure;
    try {
        if (board) {
            co_await board->addComment(body, postId);
        }
    } catch (const std::exception &error) {
        // Only the text is kept here, and the board and sheet are told after the handler, where
        // one path serves success and failure alike.
        failure = FeedbackBoard::failureText(error);
    }
    if (failure && board) {
        board->setErrorMessage(failure);
    }
    // Runs on failure too, since sendEnded is what clears m_isSending; without it send would
    // refuse every later comment.
    if (sheet) {
        sheet->sendEnded(!failure.has_value(), sent);
    }
}

QCoro::Task<> runFeedbackPostLoad(QPointer<FeedbackPostSheet> sheet, QPointer<FeedbackBoard> board, QUuid postId,
                                  CancelToken token)
{
    if (board) {
        co_await board->loadPost(postId, token);
    }
    if (sheet && !token.isCancelled()) {
        // Set before apply, which reads it to replace "Loading…" with the final wording, and
        // before loadMoreIfNear, which does nothing until it is set.
        sheet->m_hasLoaded = true;
        sheet->apply();
        // A first page shorter than the sheet shows its end at once.
        QTimer::singleShot(0, sheet, [sheet] {
            if (sheet) {
                sheet->loadMoreIfNear(false);
            }
        });
    }
}

// Most widgets are made without a parent and get one when a layout or the scroll area takes them
// in. The comment model sits in no layout, so the sheet is its parent from the start; it is also
// declared before the list, which is built from it. Signals are connected once all widgets exist,
// because apply touches nearly all of them.
FeedbackPostSheet::FeedbackPostSheet(FeedbackBoard &board, QUuid postId, QWidget *parent)
    : SettingsSheet(QSize(Width, Height), parent)
    , m_board(&board)
    , m_postId(postId)
    , m_scroll(new QScrollArea)
    , m_header(new QWidget)
    , m_voteButton(new FeedbackVoteButton)
    , m_titleLabel(new TextLabel(Theme::font(TextStyle::title3, QFont::DemiBold), Hierarchy::primary))
    , m_meta(new FeedbackPostMeta)
    , m_bodyLabel(new QLabel)
    , m_divider(new Divider(Qt::Horizontal, 1))
    , m_commentsNote(new TextLabel(Theme::font(TextStyle::callout), Hierarchy::tertiary))
    , m_comments(new FeedbackCommentModel(this))
    , m_commentList(new FeedbackCommentList(*m_comments))
    , m_absentLabel(new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary))
    , m_commentBar(new QWidget)
    , m_commentField(new GrowingTextEdit(1, 4))
    , m_sendButton(new QPushButton(QStringLiteral("Send")))
    , m_statusPicker(new QComboBox)
    , m_alert(new FailureAlert(QStringLiteral("Feature Requests"), this, [this] {
        if (m_board) {
            m_board->setErrorMessage(std::nullopt);
        }
    }))
{
    setWindowTitle(QStringLiteral("Feature Request"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The body is text people typed. Left to detect the format itself, QLabel would render
    // anything resembling HTML as rich text.
    m_bodyLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel->setWordWrap(true);
    m_bodyLabel->setFont(Theme::font(TextStyle::body));
    m_bodyLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_absentLabel->setAlignment(Qt::AlignHCenter);
    m_absentLabel->setWordWrap(true);
    m_commentField->setPlaceholderText(QStringLiteral("Add a comment"));
    m_commentField->setAccessibleName(QStringLiteral("Add a comment"));
    // Otherwise Tab would type a tab character and the keyboard couldn't move on from the field.
    m_commentField->setTabChangesFocus(true);
    m_commentField->installEventFilter(this);
    m_sendButton->setAutoDefault(false);
    m_statusPicker->setAccessibleName(QStringLiteral("Status"));
    m_statusPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const FeedbackStatus status : Statuses) {
        m_statusPicker->addItem(feedbackStatusTitle(status));
    }

    auto *titleColumn = new QVBoxLayout;
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(6);
    titleColumn->addWidget(m_titleLabel);
    titleColumn->addWidget(m_meta);
    titleColumn->addStretch(1);
    auto *headerLine = new QHBoxLayout(m_header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(14);
    headerLine->addWidget(m_voteButton, 0, Qt::AlignTop);
    headerLine->addLayout(titleColumn, 1);

    m_commentList->setAccessibleName(QStringLiteral("Comments"));

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    stack->addWidget(m_header);
    stack->addWidget(m_bodyLabel);
    stack->addWidget(m_divider);
    stack->addWidget(m_commentsNote);
    stack->addWidget(m_commentList);
    auto *absentBox = new QVBoxLayout;
    absentBox->setContentsMargins(0, 40 - 20 + 6, 0, 0);
    absentBox->addWidget(m_absentLabel);
    stack->addLayout(absentBox);
    stack->addStretch(1);
    m_scroll->setWidget(content);
    // The content follows the viewport's width, so long titles and bodies wrap again; with the
    // horizontal bar off, anything wider would be cut off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);

    auto *barLine = new QHBoxLayout(m_commentBar);
    barLine->setContentsMargins(20, 12, 20, 12);
    barLine->setSpacing(8);
    barLine->addWidget(m_commentField, 1, Qt::AlignBottom);
    barLine->addWidget(m_sendButton, 0, Qt::AlignBottom);

    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    bodyColumn->addWidget(m_scroll, 1);
    bodyColumn->addWidget(new Divider(Qt::Horizontal, 1));
    bodyColumn->addWidget(m_commentBar);
    setBody(body);

    addDestructiveButton(QStringLiteral("Delete Request…"));
    bar()->insertWidget(0, m_statusPicker);
    setDefaultButton(QStringLiteral("Done"));

    connect(m_voteButton, &QAbstractButton::clicked, this, [this] {
        if (!m_board) {
            return;
        }
        // The post is looked up at each click, so the toggle starts from the vote the board holds
        // now rather than from a copy made when the sheet opened.
        if (const auto post = m_board->post(m_postId)) {
            m_board->toggleVote(*post);
        }
    });
    connect(m_sendButton, &QPushButton::clicked, this, &FeedbackPostSheet::send);
    connect(m_commentField, &QPlainTextEdit::textChanged, this, &FeedbackPostSheet::apply);
    // activated comes only from the person's choice, not from setCurrentIndex, so apply can set
    // the picker without sending a status change.
    connect(m_statusPicker, &QComboBox::activated, this, &FeedbackPostSheet::chooseStatus);
    connect(m_commentList, &FeedbackCommentList::deleteRequested, this, [this](const FeedbackComment &comment) {
        // The comment is a reference that may not last beyond the signal, so its id is copied into
        // the task.
        TaskHandle::start([board = m_board, commentId = comment.id, postId = m_postId](CancelToken) {
            return runCommentDeletion(board, commentId, postId);
        });
    });
    // The rule captures the board pointer and reads the admin flag at each call, so a changed flag
    // needs only a repaint, which applyComments asks for.
    m_commentList->setDeletable([board = m_board](const FeedbackComment &comment) {
        return feedbackCanDeleteComment(board && board->isAdmin(), comment);
    });
    // The second call starts from the widget the first ended on, which chains vote button,
    // comments and field. Both come after the layouts have put these widgets in one window, as
    // setTabOrder requires.
    setTabOrder(m_voteButton, m_commentList);
    setTabOrder(m_commentList, m_commentField);
    connect(destructiveButton(), &QPushButton::clicked, this, &FeedbackPostSheet::askToDelete);
    connect(defaultButton(), &QPushButton::clicked, this, &QDialog::accept);

    FeedbackPostModel &model = board.postModel();
    // These signals may concern any post on the board. apply looks its own up by id, so it needs
    // neither the rows they name nor news of a mere move.
    connect(&model, &QAbstractItemModel::dataChanged, this, &FeedbackPostSheet::apply);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &FeedbackPostSheet::apply);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &FeedbackPostSheet::apply);
    connect(&model, &QAbstractItemModel::modelReset, this, &FeedbackPostSheet::apply);
    connect(&board, &FeedbackBoard::isAdminChanged, this, [this] {
        apply();
        applyComments();
    });
    connect(&board, &FeedbackBoard::commentsChanged, this, &FeedbackPostSheet::applyComments);
    // Scrolling toward the end of the comments, the list growing or shrinking, and a page landing may each bring the
    // end near.
    QScrollBar *scroll = m_scroll->verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this, [this] { loadMoreIfNear(true); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this] { loadMoreIfNear(false); });
    connect(&board, &FeedbackBoard::commentPagingChanged, this, [this](const QUuid &postId) {
        if (postId == m_postId) {
            // Put off to the event loop, so a new page isn't requested from inside the board's own
            // signal.
            QTimer::singleShot(0, this, [this] { loadMoreIfNear(false); });
        }
    });
    connect(&board, &FeedbackBoard::errorMessageChanged, this,
            [this] { m_alert->follow(m_board ? m_board->errorMessage() : std::nullopt); });

    apply();
    applyComments();
}

// Loading serves only this sheet and is cancelled. The confirmation is cut off first so that no
// answer from it reaches a sheet being torn down.
FeedbackPostSheet::~FeedbackPostSheet()
{
    m_load.cancel();
    m_paging.cancel();
    if (m_confirmation) {
        m_confirmation->disconnect(this);
        m_confirmation->deleteLater();
    }
}

QString FeedbackPostSheet::draft() const
{
    return m_commentField->toPlainText();
}

void FeedbackPostSheet::showEvent(QShowEvent *event)
{
    SettingsSheet::showEvent(event);
    // A sheet can be shown more than once, for instance after being hidden; only the first time
    // starts the load.
    if (m_started) {
        return;
    }
    m_started = true;
    m_load = TaskHandle::start([sheet = QPointer(this), board = m_board, postId = m_postId](CancelToken token) {
        return runFeedbackPostLoad(sheet, board, postId, token);
    });
    // An error the board already held before this sheet was connected sends no change signal, so
    // it is picked up here.
    if (m_board) {
        m_alert->follow(m_board->errorMessage());
    }
}

bool FeedbackPostSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_commentField && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier; without masking it out, that key would
        // not count as plain and would not send.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        // Return sends, as submitting the field does; Shift+Return starts a new line.
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            send();
            // The key is consumed even when send declines, for example on a blank draft, so Return
            // never adds a line break.
            return true;
        }
    }
    return SettingsSheet::eventFilter(watched, event);
}

void FeedbackPostSheet::send()
{
    const std::optional<QString> body = feedbackCommentToSend(draft());
    // Return in the field gets here even while the Send button is disabled, so the button's
    // conditions are checked again. m_isSending keeps a second Return from posting the comment
    // twice.
    if (!body || m_isSending || !m_board) {
        return;
    }
    // Said here in the service's words rather than after a trip to it; the draft stays for the person to shorten.
    if (const auto tooLarge = feedbackTextTooLarge(*body, FeedbackCommentLimit)) {
        // This returns before m_isSending is set, so there is nothing to undo. The message reaches
        // the alert through errorMessageChanged.
        m_board->setErrorMessage(*tooLarge);
        return;
    }
    // Set before the task starts: if the task ended at once, setting it afterwards would overwrite
    // the reset in sendEnded and block sending for good.
    m_isSending = true;
    apply();
    TaskHandle::start([sheet = QPointer(this), board = m_board, body = *body, postId = m_postId,
                       sent = draft()](CancelToken) { return runFeedbackSend(sheet, board, body, postId, sent); });
}

void FeedbackPostSheet::sendEnded(bool sent, const QString &draft)
{
    if (sent) {
        const QString next = feedbackDraftAfterSend(this->draft(), draft);
        // setPlainText resets the cursor and the undo history, so a field whose text stays as it
        // is must be left alone.
        if (next != this->draft()) {
            m_commentField->setPlainText(next);
        }
    }
    // Emptying the field above already ran apply through textChanged, but with the flag still set.
    // It is cleared here and apply runs again, so the button reflects the end of the send.
    m_isSending = false;
    apply();
}

// Sets each widget from the board's present state, whatever the caller's reason, so it can run at
// any time and any number of times.
void FeedbackPostSheet::apply()
{
    const std::optional<FeedbackPost> post = m_board ? m_board->post(m_postId) : std::nullopt;
    const bool isAdmin = m_board && m_board->isAdmin();
    const FeedbackSheetRights rights = feedbackSheetRights(isAdmin, post);
    const bool present = post.has_value();

    // Without its request the sheet says only that it is gone, whatever comments an earlier opening left.
    m_header->setVisible(present);
    m_divider->setVisible(present);
    m_commentList->setVisible(present && !m_comments->comments().isEmpty());
    m_commentBar->setVisible(present);
    m_absentLabel->setVisible(!present);
    m_absentLabel->setText(m_hasLoaded ? QStringLiteral("This request is no longer on the board.")
                                       : QStringLiteral("Loading…"));
    if (present) {
        m_voteButton->setPost(*post);
        // Setting a label's text drops the person's selection in it, so a change elsewhere in the
        // post, such as its vote count, must not set the same title again.
        if (m_titleLabel->text() != post->title) {
            m_titleLabel->setText(post->title);
        }
        m_meta->setPost(*post);
        if (m_bodyLabel->text() != post->body) {
            m_bodyLabel->setText(post->body);
        }
        const QSignalBlocker blocker(m_statusPicker);
        m_statusPicker->setCurrentIndex(statusIndex(post->status));
    }
    // The order matters: `present` is tested first, so an empty optional is never dereferenced.
    m_bodyLabel->setVisible(present && !post->body.isEmpty());
    const bool noComments = m_comments->comments().isEmpty();
    m_commentsNote->setVisible(present && noComments);
    m_commentsNote->setText(m_hasLoaded ? QStringLiteral("No comments yet.") : QStringLiteral("Loading…"));
    m_statusPicker->setVisible(rights.canSetStatus);
    destructiveButton()->setVisible(rights.canDeleteRequest);
    // Uses the same trimming as feedbackCommentToSend, so the button is disabled for a draft that
    // would send nothing, such as one of spaces alone.
    m_sendButton->setEnabled(!trimWhitespace(draft()).isEmpty() && !m_isSending);
}

void FeedbackPostSheet::applyComments()
{
    // The model is filled before apply runs, since apply decides from it whether to show the list
    // or the note. A request without an entry gives an empty list.
    m_comments->setRecords(m_board ? m_board->comments().value(m_postId) : QList<FeedbackComment>());
    // Who may delete which comment follows the board's admin flag.
    m_commentList->viewport()->update();
    apply();
}

void FeedbackPostSheet::loadMoreIfNear(bool byScrolling)
{
    // Several signals can call this in quick succession, so each reason not to load is checked
    // here. With a failed page, a range change passes false and stops, while a scroll passes true
    // and tries again.
    if (!isVisible() || !m_hasLoaded || !m_board || !m_board->post(m_postId) || !m_board->hasMoreComments(m_postId) ||
        m_board->isLoadingMoreComments(m_postId) || (m_board->hasFailedCommentPage(m_postId) && !byScrolling)) {
        return;
    }
    // A list emptied by deletions, with pages still to come, is at its end.
    if (m_commentList->isVisible() && !m_commentList->isEndNear(m_commentList->height())) {
        return;
    }
    // A page still loading has already returned above, so this does not cut off a page the board
    // reports as under way.
    m_paging.cancel();
    m_paging = TaskHandle::start(
        [board = m_board, postId = m_postId](CancelToken token) { return runCommentPaging(board, postId, token); });
}

void FeedbackPostSheet::chooseStatus(int index)
{
    // The array access below does not check its index, so anything outside 0 to 3 has to stop
    // here.
    if (!m_board || index < 0 || index >= int(Statuses.size())) {
        return;
    }
    TaskHandle::start([board = m_board, status = Statuses[index], postId = m_postId](CancelToken) {
        return runStatusChange(board, status, postId);
    });
    // The picker shows what the board holds until the board has the new status.
    apply();
}

void FeedbackPostSheet::askToDelete()
{
    // One question at a time. The pointer empties itself when the dialog is destroyed, after which
    // the question can be asked again.
    if (m_confirmation) {
        return;
    }
    m_confirmation = new ConfirmationDialog(QStringLiteral("Delete this request?"),
                                            QStringLiteral("Its votes and comments go with it."),
                                            QStringLiteral("Delete Request"), this);
    connect(m_confirmation, &ConfirmationDialog::confirmed, this, &FeedbackPostSheet::deleteRequest);
    m_confirmation->open();
}

void FeedbackPostSheet::deleteRequest()
{
    // The request may have left the board while the question was open, in which case there is
    // nothing to delete.
    if (!m_board || !m_board->post(m_postId)) {
        return;
    }
    TaskHandle::start([board = m_board, sheet = QPointer(this), postId = m_postId](CancelToken) {
        return runRequestDeletion(board, sheet, postId);
    });
}

} // namespace tandro
